#include "engine/manifest_fetch.h"

#include "engine/download.h"
#include "engine/json.h"
#include "engine/state_file.h"
#include "platform/http_client.h"
#include "platform/text.h"

#include <chrono>

namespace qm::engine {

namespace {

// Far more than the file will ever hold, and little enough to keep in memory: a server that
// sends without end must not make the program grow with it.
constexpr std::size_t manifest_size_limit = 1 << 20;

} // namespace

std::vector<std::string> manifest_urls(std::string_view server_base, std::string_view mirror_prefix) {
    return {std::string(server_base) + "/downloads/versions.json",
            std::string(mirror_prefix) + "/main/patches/versions.json"};
}

std::optional<VersionsManifest> fetch_manifest_from(const std::string& url) {
    platform::HttpRequest request = with_user_agent(platform::HttpRequest(url));
    request.timeout = std::chrono::seconds(10);
    const auto response = platform::http_get_body(request, manifest_size_limit);
    if (!response || response->status != 200 || !platform::is_valid_utf8(response->body))
        return std::nullopt;
    const auto root = parse_json(response->body);
    if (!root)
        return std::nullopt;
    return manifest_from_json(*root);
}

ManifestVerdict judge_detected_games(const SharedHandle& shared, const VersionsManifest& manifest) {
    ManifestVerdict verdict;
    {
        auto state = shared.lock();
        verdict.folders = state->detected_folders;
        verdict.files_generation = state->files_generation;
    }
    verdict.current = current_games(verdict.folders, &manifest);
    return verdict;
}

void store_manifest(const SharedHandle& shared, VersionsManifest manifest, const ManifestVerdict& verdict) {
    auto state = shared.lock();
    for (GameId game : verdict.current) {
        const auto counted = verdict.files_generation.find(game);
        const std::uint64_t then = counted == verdict.files_generation.end() ? 0 : counted->second;
        if (state->detected_folders[game] == verdict.folders.at(game) &&
            state->files_generation[game] == then)
            state->up_to_date_games.insert(game);
    }
    state->manifest = std::move(manifest);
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
    // The data files are hashed before the lock is taken; the marks and the manifest then
    // appear together in one short hold.
    const ManifestVerdict verdict = judge_detected_games(shared, *manifest);
    store_manifest(shared, std::move(*manifest), verdict);
}

void fetch_versions_manifest(const SharedHandle& shared) {
    const auto urls = manifest_urls(download_server_base(), manifest_mirror_base());
    fetch_versions_manifest(shared, urls);
}

} // namespace qm::engine
