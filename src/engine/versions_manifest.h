// The versions manifest once read: per project key, the current translation
// version and where its downloads lie.
#pragma once

#include "engine/game_catalogue.h"
#include "engine/json.h"

#include <map>
#include <optional>
#include <string>

namespace qm::engine {

struct ProjectRelease {
    std::string version;
    std::optional<std::string> patch_url;
    std::optional<std::string> patch_vanilla_url;
    std::optional<std::string> patch_linux_url;
    std::optional<std::string> repack_url;
    std::optional<std::string> repack_linux_url;
    std::optional<std::string> assets_url;
    // Expected SHA-256 of the patch download as hexadecimal text; empty means no check.
    std::optional<std::string> patch_sha256;
    std::optional<std::string> patch_linux_sha256;

    bool operator==(const ProjectRelease&) const = default;
};

// Project key ("qm-fr", "qma-fr", "va-fr", or any other key the file holds) to its release.
using VersionsManifest = std::map<std::string, ProjectRelease>;

// The manifest held by a parsed "versions.json": none when the root has no "projects"
// object. Every project whose "version" is a string enters it; members of the wrong
// type count as absent.
std::optional<VersionsManifest> manifest_from_json(const JsonValue& root);

// The expected digest held by a project's "patch" or "patch_linux" member: none when
// the member is absent, its "sha256" text when that is a string, else an empty text.
std::optional<std::string> read_patch_sha256(const JsonValue* member);

// The translation version a game should carry: the manifest's entry for its project
// key when there is one, else the built-in version.
std::string expected_version(const VersionsManifest* manifest, GameId game);

} // namespace qm::engine
