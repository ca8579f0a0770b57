// Fixture patches, made by the xdelta3 command-line tool built from the same
// source as the decoder (never the system's own xdelta3).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qm::test {

// The tool built with the project.
std::filesystem::path xdelta_tool();

// Runs the tool with `arguments`; returns its exit code.
int run_xdelta_tool(const std::vector<std::string>& arguments);

// Encodes `target` against `source` into `patch` with the extra `options` (such as
// {"-S", "djw"}); throws when the tool fails.
void make_patch(const std::filesystem::path& source, const std::filesystem::path& target,
                const std::filesystem::path& patch, const std::vector<std::string>& options = {});

// Where each window of a VCDIFF patch ends, as offsets into the patch, in order: a patch
// cut at one of them is itself a valid, shorter patch. Throws on a malformed patch.
std::vector<std::size_t> vcdiff_window_ends(const std::string& patch);

// `size` pseudo-random bytes, the same for the same seed.
std::string random_bytes(std::size_t size, std::uint64_t seed);

// A new version of `original`: a few bytes changed here and there, some regions
// swapped with others and a short run inserted, the way a translated data file
// differs from the original.
std::string edited_copy(const std::string& original, std::uint64_t seed);

} // namespace qm::test
