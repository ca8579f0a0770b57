/*
 * Reads a regular file through one buffer of fixed size, refilled until a read returns no bytes.
 * One function passes each chunk to a callback and keeps nothing; the other gathers the chunks
 * into a string and refuses text that is too large or malformed.
 */
#include "engine/file_reading.h"

#include "platform/file_io.h"
#include "platform/text.h"

#include <vector>

namespace qm::engine {

bool read_file_chunks(const std::filesystem::path& file,
                      const std::function<void(std::span<const std::byte>)>& consume) {
    auto in = platform::InputFile::open(file);
    if (!in)
        return false;
    std::vector<std::byte> buffer(file_chunk_size);
    for (;;) {
        const auto count = in->read(buffer);
        if (!count)
            return false;
        if (*count == 0)
            return true;
        // The span points into the buffer that the next read overwrites, so a consumer that needs
        // the bytes later must copy them.
        consume(std::span(buffer).first(*count));
    }
}

std::optional<std::string> read_utf8_file(const std::filesystem::path& file, std::size_t limit) {
    auto in = platform::InputFile::open(file);
    if (!in)
        return std::nullopt;
    std::string text;
    std::vector<std::byte> buffer(file_chunk_size);
    for (;;) {
        const auto count = in->read(buffer);
        if (!count)
            return std::nullopt;
        if (*count == 0)
            break;
        // A larger file is refused before it is held whole.
        if (*count > limit - text.size())
            return std::nullopt;
        text.append(reinterpret_cast<const char*>(buffer.data()), *count);
    }
    // Checked on the whole text, since a character of several bytes may be split between two
    // chunks.
    if (!platform::is_valid_utf8(text))
        return std::nullopt;
    return text;
}

} // namespace qm::engine
