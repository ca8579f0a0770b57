// The versions manifest once read: per project key, the current translation
// version and where its downloads lie.
#pragma once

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

} // namespace qm::engine
