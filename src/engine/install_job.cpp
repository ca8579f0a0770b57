#include "engine/install_job.h"

#include "engine/digest_cache.h"
#include "engine/folder_hold.h"
#include "engine/job_modes.h"
#include "engine/job_report.h"
#include "engine/job_steps.h"
#include "engine/safe_copy.h"
#include "engine/shell_services.h"
#include "engine/state_file.h"
#include "platform/file_safety.h"
#include "platform/files.h"
#include "platform/text.h"

#include <system_error>

namespace qm::engine {
namespace fs = std::filesystem;

namespace {

constexpr const char* temp_folder_failure = "Impossible de créer le dossier temporaire : ";
constexpr const char* no_data_file = "Aucun fichier de jeu (data.win / game.unx) trouvé dans ce dossier.";
constexpr const char* restore_no_data_file = "Dossier du jeu invalide ou introuvable.";
constexpr const char* restore_no_backup = "Aucune sauvegarde originale (.bak) trouvée dans ce dossier.";
constexpr const char* restore_failure = "Échec de restauration : ";
constexpr const char* restored_message = "Le jeu a été restauré dans sa version originale (anglaise).";
constexpr const char* game_folder_has_nul =
    "Le dossier du jeu contient un caractère nul (U+0000) : ce chemin ne peut pas être utilisé.";
constexpr const char* destination_has_nul =
    "Le dossier d'installation contient un caractère nul (U+0000) : ce chemin ne peut pas être utilisé.";

constexpr const char* restore_backup_not_a_file =
    "Échec de restauration : la sauvegarde originale (.bak) n'est pas un fichier ordinaire.";
constexpr const char* restore_backup_empty =
    "Échec de restauration : la sauvegarde originale (.bak) est vide, elle ne peut pas remplacer le jeu.";

struct CopiedRequest {
    JobRequest request;
    // Set when the folder text that the chosen mode works on holds a NUL, which every system
    // call would take for the end of the name: the job then stops before touching anything.
    const char* refusal = nullptr;
};

// Text fields typed by the user lose their surrounding white space before they become paths.
// The same hold marks the game's files as being written.
CopiedRequest copy_request(const SharedHandle& shared) {
    auto state = shared.lock();
    state->begin_game_writes(state->selected_game);
    CopiedRequest copied;
    JobRequest& request = copied.request;
    request.expected_version = pack_version(*state, state->selected_game);
    request.game = state->selected_game;
    request.full_pack = state->full_pack_mode;
    const auto game_folder = platform::path_from_text(platform::trim_white_space(state->game_folder_text));
    const auto destination = platform::path_from_text(platform::trim_white_space(state->destination_text));
    request.game_folder = game_folder.value_or(fs::path());
    request.destination = destination.value_or(fs::path());
    request.local_archive = state->local_archive;
    request.make_backup = state->make_backup;
    request.desktop_shortcut = state->desktop_shortcut;
    request.restore_mode = state->restore_mode;
    request.force_reinstall = state->force_reinstall;
    request.manifest = state->manifest;
    const bool full_pack_job = !request.restore_mode && request.full_pack && request.game != GameId::Qm;
    if (full_pack_job && !destination)
        copied.refusal = destination_has_nul;
    else if (!full_pack_job && !game_folder)
        copied.refusal = game_folder_has_nul;
    return copied;
}

// The folder is created with its parents; an existing folder is reused, but only when it
// is a real folder of this user.
std::expected<fs::path, std::string> make_temp_folder(std::uint64_t job_number) {
    const fs::path folder = platform::temp_directory() /
                            platform::path_from_utf8("qm_patcher_" + std::to_string(platform::process_id()) +
                                                     "_" + std::to_string(job_number));
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return std::unexpected(temp_folder_failure + platform::os_error_text(error));
    if (auto safe = platform::check_private_folder(folder); !safe)
        return std::unexpected(temp_folder_failure + platform::os_error_text(safe.error()));
    return folder;
}

// Only a regular file with something in it can stand for the original data file: a link could
// bring any other file in, and an empty backup is what an interrupted copy leaves.
std::optional<const char*> unusable_backup(const fs::path& backup) {
    std::error_code error;
    if (fs::symlink_status(backup, error).type() != fs::file_type::regular || error)
        return restore_backup_not_a_file;
    if (fs::file_size(backup, error) == 0 && !error)
        return restore_backup_empty;
    return std::nullopt;
}

void restore(const JobContext& job) {
    const JobRequest& request = job.request;
    const auto data = find_game_data(request.game_folder);
    if (!data)
        return SharedState::fail(job.shared, restore_no_data_file);
    const fs::path backup = backup_path(data->data_file);
    if (!something_exists(backup))
        return SharedState::fail(job.shared, restore_no_backup);
    const auto hold = FolderHold::take(request.game_folder);
    if (!hold)
        return SharedState::fail(job.shared, hold.error());
    if (const auto refused = unusable_backup(backup))
        return SharedState::fail(job.shared, *refused);
    if (auto copied = copy_file_replacing(backup, data->data_file); !copied)
        return SharedState::fail(job.shared, restore_failure + platform::os_error_text(copied.error()));
    // The restored file is hashed here, on the worker, rather than by the next frame that asks.
    (void)data_file_digest(data->data_file);
    std::error_code ignored;
    fs::remove(request.game_folder / platform::path_from_utf8(state_file_name), ignored);
    finish_job(job.shared, request.game, request.game_folder, InstallOutcome::Restored,
               request.expected_version, restored_message);
}

void patch_game_folder(const JobContext& job) {
    const JobRequest& request = job.request;
    const auto data = find_game_data(request.game_folder);
    if (!data)
        return SharedState::fail(job.shared, no_data_file);
    const VersionsManifest* manifest = request.manifest ? &*request.manifest : nullptr;
    if (!request.force_reinstall && is_up_to_date(request.game, request.game_folder, manifest)) {
        if (request.desktop_shortcut)
            (void)create_desktop_shortcut(request.game, request.game_folder);
        std::string message = "Votre jeu " + std::string(engine_title(request.game)) +
                              " possède déjà la dernière traduction française (v" + request.expected_version +
                              ").";
        return finish_job(job.shared, request.game, request.game_folder, InstallOutcome::AlreadyCurrent,
                          request.expected_version, std::move(message));
    }
    // Reading the folder needs no hold; from here on the job writes in it.
    const auto hold = FolderHold::take(request.game_folder);
    if (!hold)
        return SharedState::fail(job.shared, hold.error());
    const fs::path backup = backup_path(data->data_file);
    if (request.game == GameId::Qm)
        run_official_patch_job(job, *data, backup);
    else
        run_differential_patch_job(job, *data, backup);
}

} // namespace

void clear_job_path(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

void run_install_job(const SharedHandle& shared, std::string_view server_base) {
    CopiedRequest copied = copy_request(shared);
    JobContext job{shared, std::move(copied.request), {}, std::nullopt, std::string(server_base)};
    const std::uint64_t job_number = job_counter.fetch_add(1);
    if (copied.refusal != nullptr)
        return SharedState::fail(shared, copied.refusal);
    auto folder = make_temp_folder(job_number);
    if (!folder)
        return SharedState::fail(shared, std::move(folder.error()));
    job.temp_folder = std::move(*folder);
    if (job.request.manifest) {
        if (auto entry = job.request.manifest->find(std::string(project_key(job.request.game)));
            entry != job.request.manifest->end())
            job.entry = entry->second;
    }

    if (job.request.restore_mode)
        return restore(job);
    if (job.request.game != GameId::Qm && job.request.full_pack)
        return run_full_pack_job(job);
    patch_game_folder(job);
}

} // namespace qm::engine
