// The manifest thread: fetches "versions.json" once at start-up, stores it in the
// shared state and marks the detected games that already carry the announced version.
#pragma once

#include "engine/shared_state.h"
#include "engine/versions_manifest.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::engine {

// The two places of the file, in the order they are tried: the download server's
// "/downloads/versions.json", then the raw-file mirror's ".../main/patches/versions.json".
std::vector<std::string> manifest_urls(std::string_view server_base, std::string_view mirror_prefix);

// One attempt: GET with the program's User-Agent and a 10-second bound, status exactly 200,
// a UTF-8 JSON body with a "projects" object. Nothing on any failure.
std::optional<VersionsManifest> fetch_manifest_from(const std::string& url);

// The detected games that already carry what a new manifest announces, judged outside the
// lock: hashing the data files takes seconds for large games.
struct ManifestVerdict {
    // The detected folders the verdict was made for, and the games' counts of job starts
    // and reports when it was begun.
    DetectedFolders folders;
    std::map<GameId, std::uint64_t> files_generation;
    std::set<GameId> current;
};
ManifestVerdict judge_detected_games(const SharedHandle& shared, const VersionsManifest& manifest);

// In one hold of the lock: marks the games the verdict found current, for the folders that
// are still the detected ones and that no job has written since, and stores the manifest.
void store_manifest(const SharedHandle& shared, VersionsManifest manifest, const ManifestVerdict& verdict);

// The thread's body: the first good copy of the file, the verdict on the detected games,
// then both stored. Every failure is silent; `manifest` stays none when both places fail.
void fetch_versions_manifest(const SharedHandle& shared, std::span<const std::string> urls);
void fetch_versions_manifest(const SharedHandle& shared);

} // namespace qm::engine
