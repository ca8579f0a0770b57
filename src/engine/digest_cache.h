// The SHA-256 of the games' data files, computed once per version of each file and shared by
// every thread that asks (start-up, the manifest thread, the Options screen, the jobs). A data
// file runs to gigabytes; reading it again for the same answer would freeze the window and
// double the start-up's reads.
#pragma once

#include "platform/file_version.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qm::engine {

// The digest `sha256_file_hex` gives for the file, taken from what an earlier call or a job
// recorded for the file's canonical path when the file is still the same version (identity,
// size and times); otherwise the file is hashed once, other callers asking for the same
// version meanwhile wait for that one reading. None when the file cannot be read.
std::optional<std::string> data_file_digest(const std::filesystem::path& file);

// The digest of a file a job has just written whole, and the file's version when it was hashed.
struct WrittenDigest {
    std::string digest;
    platform::FileVersion version;
};

// Hashes a file that was just written, before it is renamed into place. None when it cannot be
// read or changed while it was read.
std::optional<WrittenDigest> hash_written_file(const std::filesystem::path& file);

// Records the digest for the file now at `file` when it is still the one that was hashed (a
// rename keeps the identity, the size and the modification time).
void record_written_digest(const std::filesystem::path& file, const WrittenDigest& written);

// How many times this process has read a data file whole to hash it (for tests).
std::uint64_t data_file_hash_count();

} // namespace qm::engine
