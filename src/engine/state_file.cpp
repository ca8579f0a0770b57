#include "engine/state_file.h"

#include "engine/digest_cache.h"
#include "engine/file_reading.h"
#include "engine/json.h"
#include "platform/file_io.h"
#include "platform/file_safety.h"
#include "platform/files.h"
#include "platform/sha256.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <system_error>
#include <thread>

namespace qm::engine {
namespace fs = std::filesystem;

namespace {

// Placeholders: the translation project has yet to publish the digests of the data
// files it distributes already translated (two of the second game, six of the third).
constexpr std::array<std::string_view, 2> qma_translated_digests = {
    "0000000000000000000000000000000000000000000000000000000000000101",
    "0000000000000000000000000000000000000000000000000000000000000102",
};
constexpr std::array<std::string_view, 6> va_translated_digests = {
    "0000000000000000000000000000000000000000000000000000000000000201",
    "0000000000000000000000000000000000000000000000000000000000000202",
    "0000000000000000000000000000000000000000000000000000000000000203",
    "0000000000000000000000000000000000000000000000000000000000000204",
    "0000000000000000000000000000000000000000000000000000000000000205",
    "0000000000000000000000000000000000000000000000000000000000000206",
};

// The lists can be replaced while other threads test folders, hence the lock.
struct KnownDigests {
    std::mutex mutex;
    std::array<std::vector<std::string>, 3> lists{
        std::vector<std::string>{},
        std::vector<std::string>(qma_translated_digests.begin(), qma_translated_digests.end()),
        std::vector<std::string>(va_translated_digests.begin(), va_translated_digests.end()),
    };
};

// Never destroyed, for the detached job that may still read it while the program ends.
KnownDigests& known_digests() {
    static KnownDigests& digests = *new KnownDigests;
    return digests;
}

bool is_known_translated(GameId game, const std::string& digest) {
    KnownDigests& known = known_digests();
    const std::lock_guard lock(known.mutex);
    const auto& list = known.lists[game_index(game)];
    return std::find(list.begin(), list.end(), digest) != list.end();
}

std::string to_hex(const platform::Sha256Digest& digest) {
    constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(digest.size() * 2);
    for (std::uint8_t byte : digest) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    return hex;
}

// The text goes to a file created anew under the temporary name (never through a link left
// there) and reaches the disk before it is renamed over the state file.
bool write_whole_file(const fs::path& file, std::string_view text) {
    auto out = platform::OutputFile::create(file, platform::CreateMode::Fresh);
    if (!out)
        return false;
    bool written = out->write(std::as_bytes(std::span(text.data(), text.size()))).has_value();
    written = written && out->sync().has_value();
    return out->close().has_value() && written;
}

fs::path state_file_path(const fs::path& game_folder) {
    return game_folder / platform::path_from_utf8(state_file_name);
}

} // namespace

std::optional<std::string> sha256_file_hex(const fs::path& file) {
    platform::Sha256 sha256;
    if (!read_file_chunks(file, [&sha256](std::span<const std::byte> chunk) { sha256.update(chunk); }))
        return std::nullopt;
    const auto digest = sha256.finish();
    if (!digest)
        return std::nullopt;
    return to_hex(*digest);
}

void write_state_file(const fs::path& game_folder, GameId game, std::string_view version,
                      const fs::path& data_file) {
    const auto digest = data_file_digest(data_file);
    if (!digest)
        return;
    const std::string text = "{\n  \"project\": " + json_quote(project_key(game)) +
                             ",\n  \"version\": " + json_quote(version) +
                             ",\n  \"sha256\": " + json_quote(*digest) + "\n}\n";
    const fs::path target = state_file_path(game_folder);
    fs::path temporary = target;
    temporary += ".tmp";
    if (write_whole_file(temporary, text) && platform::replace_file(temporary, target)) {
        // The new name too; a failure here leaves at worst the earlier state file after a power cut.
        (void)platform::sync_folder(game_folder);
        return;
    }
    std::error_code ignored;
    fs::remove(temporary, ignored);
}

bool is_up_to_date(GameId game, const fs::path& game_folder, const VersionsManifest* manifest) {
    const auto data = find_game_data(game_folder);
    if (!data)
        return false;
    const auto digest = data_file_digest(data->data_file);
    if (!digest)
        return false;
    // A data file distributed already translated needs no state file, whatever the version.
    if (game != GameId::Qm && is_known_translated(game, *digest))
        return true;
    const auto text = read_utf8_file(state_file_path(game_folder));
    if (!text)
        return false;
    const auto state = parse_json(*text);
    if (!state)
        return false;
    const auto project = state->get_str("project");
    const auto version = state->get_str("version");
    const auto recorded_digest = state->get_str("sha256");
    if (!project || !version || !recorded_digest)
        return false;
    return *project == project_key(game) && *version == expected_version(manifest, game) &&
           platform::equal_ignoring_ascii_case(*recorded_digest, *digest);
}

std::set<GameId> current_games(const DetectedFolders& folders, const VersionsManifest* manifest) {
    std::array<bool, 3> current{};
    std::vector<std::thread> testers;
    for (GameId game : all_games) {
        const auto found = folders.find(game);
        if (found == folders.end() || !found->second)
            continue;
        const auto test = [&current, game, &folder = *found->second, manifest] {
            current[game_index(game)] = is_up_to_date(game, folder, manifest);
        };
        try {
            testers.emplace_back(test);
        } catch (const std::system_error&) {
            test(); // no thread to spare: this one reads the file itself
        }
    }
    for (std::thread& tester : testers)
        tester.join();
    std::set<GameId> games;
    for (GameId game : all_games) {
        if (current[game_index(game)])
            games.insert(game);
    }
    return games;
}

std::vector<std::string> known_translated_digests(GameId game) {
    KnownDigests& known = known_digests();
    const std::lock_guard lock(known.mutex);
    return known.lists[game_index(game)];
}

void set_known_translated_digests(GameId game, std::vector<std::string> digests) {
    KnownDigests& known = known_digests();
    const std::lock_guard lock(known.mutex);
    known.lists[game_index(game)] = std::move(digests);
}

} // namespace qm::engine
