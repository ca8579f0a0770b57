/*
 * Gives one job exclusive use of a folder through a lock file, and clears temporary files at both
 * ends of that hold. Taking the hold locks first and sweeps second; destroying it sweeps first and
 * unlocks second, so both sweeps run under the lock. The sweep walks the tree and lets a test on
 * the name alone decide what may go, so any new kind of temporary file must be known to that test.
 */
#include "engine/folder_hold.h"

#include "engine/game_catalogue.h"
#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/text.h"

#include <algorithm>
#include <system_error>

namespace qm::engine {
namespace fs = std::filesystem;

namespace {

constexpr const char* folder_in_use =
    "Une autre installation est déjà en cours dans ce dossier : attendez qu'elle se termine, puis "
    "réessayez.";
constexpr const char* lock_failure = "Impossible de verrouiller le dossier du jeu : ";

constexpr std::string_view temporary_suffixes[] = {".xdelta_tmp", ".copy_tmp", ".dl_part"};
constexpr std::string_view partial_entry_marker = ".qm_part";

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

fs::path folder_or_current(const fs::path& folder) {
    return folder.empty() ? fs::path(".") : folder;
}

} // namespace

bool is_job_temporary_name(std::string_view name) {
    for (std::string_view suffix : temporary_suffixes) {
        // The name must be longer than the suffix: "runner.dl_part" counts, a file called just
        // ".dl_part" does not.
        if (name.size() > suffix.size() && name.ends_with(suffix))
            return true;
    }
    if (name == std::string(state_file_name) + ".tmp")
        return true;
    // An archive entry being extracted: its name, ".qm_part" and a number.
    const std::size_t marker = name.rfind(partial_entry_marker);
    if (marker == std::string_view::npos || marker == 0)
        return false;
    // "data.win.qm_part12" leaves "12" and counts; "data.win.qm_part" leaves nothing and
    // "data.win.qm_part1a" has a letter, so neither does.
    const std::string_view number = name.substr(marker + partial_entry_marker.size());
    return !number.empty() && std::all_of(number.begin(), number.end(), is_digit);
}

void remove_job_leftovers(const fs::path& folder) {
    std::error_code error;
    auto it = fs::recursive_directory_iterator(folder_or_current(folder),
                                               fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!is_job_temporary_name(platform::path_to_utf8(it->path().filename())))
            continue;
        // The entry's own kind: a link is removed as a link, a folder never.
        std::error_code kind_error;
        if (it->symlink_status(kind_error).type() == fs::file_type::directory || kind_error)
            continue;
        (void)platform::remove_file_or_link(it->path());
    }
}

std::expected<FolderHold, std::string> FolderHold::take(const fs::path& folder) {
    auto lock = platform::FileLock::take(folder / platform::path_from_utf8(folder_lock_name));
    if (!lock) {
        if (lock.error().held_elsewhere)
            return std::unexpected(std::string(folder_in_use));
        return std::unexpected(lock_failure + platform::os_error_text(lock.error().error));
    }
    // Only once the lock is held: before that, these files could belong to a job still running.
    remove_job_leftovers(folder);
    return FolderHold(folder, std::move(*lock));
}

FolderHold::FolderHold(FolderHold&& other) noexcept
    : folder_(std::move(other.folder_)), lock_(std::move(other.lock_)), active_(other.active_) {
    // The moved-from hold must not sweep when it is destroyed, since the new one may already be in
    // use.
    other.active_ = false;
}

FolderHold::~FolderHold() {
    // The body of a destructor runs before the members are destroyed, so the lock is still held
    // during this sweep.
    if (active_)
        remove_job_leftovers(folder_);
}

} // namespace qm::engine
