/*
 * Turns the parsed manifest into a map of releases by project key, then picks from that map, or
 * from the built-in versions, the version a game should carry.
 */
#include "engine/versions_manifest.h"

namespace qm::engine {

std::optional<std::string> read_patch_sha256(const JsonValue* member) {
    if (member == nullptr)
        return std::nullopt;
    // An object without a "sha256" text gives "", not nullopt, so callers can tell a member that
    // is there without a digest from one that is missing.
    return member->get_str("sha256").value_or(std::string());
}

std::optional<VersionsManifest> manifest_from_json(const JsonValue& root) {
    const JsonValue* projects = root.get("projects");
    // An empty "projects" object passes and gives an empty manifest, with which expected_version
    // falls back to the built-in version for every game.
    if (projects == nullptr || projects->as_object() == nullptr)
        return std::nullopt;
    VersionsManifest manifest;
    for (const auto& [key, project] : *projects->as_object()) {
        auto version = project.get_str("version");
        // Only this project is dropped; the others still load.
        if (!version)
            continue;
        manifest.emplace(key, ProjectRelease{
                                  .version = std::move(*version),
                                  .patch_url = project.get_str("patch_url"),
                                  .patch_vanilla_url = project.get_str("patch_vanilla_url"),
                                  .patch_linux_url = project.get_str("patch_linux_url"),
                                  .repack_url = project.get_str("repack_url"),
                                  .repack_linux_url = project.get_str("repack_linux_url"),
                                  .assets_url = project.get_str("assets_url"),
                                  .patch_sha256 = read_patch_sha256(project.get("patch")),
                                  .patch_linux_sha256 = read_patch_sha256(project.get("patch_linux")),
                              });
    }
    return manifest;
}

std::string expected_version(const VersionsManifest* manifest, GameId game) {
    if (manifest != nullptr) {
        // An entry that is found wins even when its version text is empty.
        if (auto entry = manifest->find(std::string(project_key(game))); entry != manifest->end())
            return entry->second.version;
    }
    return std::string(builtin_version(game));
}

} // namespace qm::engine
