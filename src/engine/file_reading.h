// Whole-file reads shared by the engine's modules: through one buffer of fixed size,
// so that memory use does not grow with the file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace qm::engine {

inline constexpr std::size_t file_chunk_size = 65536;

// Hands the file's bytes to `consume` in chunks of at most file_chunk_size bytes, in
// order. False when the file cannot be opened or a read fails.
bool read_file_chunks(const std::filesystem::path& file,
                      const std::function<void(std::span<const std::byte>)>& consume);

// The whole file when it can be read and is valid UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& file);

} // namespace qm::engine
