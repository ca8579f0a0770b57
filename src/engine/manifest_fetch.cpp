#include "engine/manifest_fetch.h"

#include "engine/download.h"
#include "engine/json.h"
#include "engine/state_file.h"
#include "platform/http_client.h"
#include "platform/text.h"

#include <array>
#include <chrono>

namespace qm::engine {

std::vector<std::string> manifest_urls(std::string_view server_base, std::string_view mirror_prefix) {
    return {std::string(server_base) + "/downloads/versions.json",
            std::string(mirror_prefix) + "/main/patches/versions.json"};
}

std::optional<VersionsManifest> fetch_manifest_from(const std::string& url) {
    platform::HttpRequest request = with_user_agent(platform::HttpRequest(url));
    request.timeout = std::chrono::seconds(10);
    const auto response = platform::http_get_body(request);
    if (!response || response->status != 200 || !platform::is_valid_utf8(response->body))
        return std::nullopt;
    const auto root = parse_json(response->body);
    if (!root)
        return std::nullopt;
    return manifest_from_json(*root);
}

void fetch_versions_manifest(const SharedHandle& shared, std::span<const std::string> urls) {
    std::optional<VersionsManifest> manifest;
    for (const std::string& url : urls) {
        manifest = fetch_manifest_from(url);
        if (manifest)
            break;
    }
    if (!manifest)
        return;

    // Hashing the data files takes seconds for large games: it runs before the lock is taken,
    // and the results are applied in one short hold together with the manifest, for the
    // folders that are still the detected ones by then.
    DetectedFolders folders = shared.lock()->detected_folders;
    std::array<bool, all_games.size()> current{};
    for (GameId game : all_games) {
        const auto& folder = folders[game];
        current[game_index(game)] = folder && is_up_to_date(game, *folder, &*manifest);
    }

    auto state = shared.lock();
    for (GameId game : all_games) {
        if (current[game_index(game)] && state->detected_folders[game] == folders[game])
            state->up_to_date_games.insert(game);
    }
    state->manifest = std::move(manifest);
}

void fetch_versions_manifest(const SharedHandle& shared) {
    const auto urls = manifest_urls(download_server_base(), manifest_mirror_base());
    fetch_versions_manifest(shared, urls);
}

} // namespace qm::engine
