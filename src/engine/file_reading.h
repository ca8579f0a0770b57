// Whole-file reads shared by the engine's modules: through one buffer of fixed size,
// so that memory use does not grow with the file. Only regular files are read (see
// platform::InputFile): a pipe or a device in a file's place never holds a reader up.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace qm::engine {

inline constexpr std::size_t file_chunk_size = 65536;

// The most that a small text file of ours may hold (a state file, a Steam library list):
// far more than any real one, and little enough to read into memory whole.
inline constexpr std::size_t small_text_file_limit = 1 << 20;

// Hands the file's bytes to `consume` in chunks of at most file_chunk_size bytes, in
// order. False when the file cannot be opened (it is not a regular file, for one) or a
// read fails.
bool read_file_chunks(const std::filesystem::path& file,
                      const std::function<void(std::span<const std::byte>)>& consume);

// The whole file when it can be read, holds at most `limit` bytes and is valid UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& file,
                                          std::size_t limit = small_text_file_limit);

} // namespace qm::engine
