// Steps that several job modes share: local look-ups, downloads with their digest
// check, and copies that never leave a half-written file.
#pragma once

#include "engine/install_job.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qm::engine {

// The first of folder / name that exists, folders outermost, names in order.
std::optional<std::filesystem::path> first_existing(std::span<const std::string_view> folders,
                                                    std::span<const std::string_view> names);

// True when the file system knows something at the path (a dangling link included).
bool something_exists(const std::filesystem::path& path);

// Downloads `url` to `target` inside the job's temporary folder, clearing whatever an earlier
// process left there first, and checks the file against `expected_digest` when that is a
// non-empty text. A patch file (".xdelta") with no digest to check must come with an end
// announced by the server (see DownloadEnd). On failure the job is reported failed (a download error behind
// `failure_prefix`) and false is returned.
bool download_checked(const JobContext& job, std::string_view url, const std::filesystem::path& target,
                      float from, float to, std::string_view failure_prefix,
                      const std::optional<std::string>& expected_digest);

// Compares a downloaded file with its expected SHA-256 (trimmed, ASCII case ignored); an empty
// expectation means no check. On a mismatch or an unreadable file the job is reported failed.
bool check_download_digest(const JobContext& job, const std::filesystem::path& file,
                           const std::optional<std::string>& expected_digest);

} // namespace qm::engine
