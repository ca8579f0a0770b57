#include "engine/file_reading.h"

#include "platform/text.h"

#include <fstream>
#include <vector>

namespace qm::engine {

bool read_file_chunks(const std::filesystem::path& file,
                      const std::function<void(std::span<const std::byte>)>& consume) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::vector<char> buffer(file_chunk_size);
    for (;;) {
        // A read error sets badbit (the stream catches the buffer's own exception);
        // the end of the file only sets eofbit and failbit.
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.bad())
            return false;
        const auto count = static_cast<std::size_t>(in.gcount());
        if (count > 0)
            consume(std::as_bytes(std::span(buffer.data(), count)));
        if (!in)
            return true;
    }
}

std::optional<std::string> read_utf8_file(const std::filesystem::path& file) {
    std::string text;
    const bool read = read_file_chunks(file, [&](std::span<const std::byte> chunk) {
        text.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    });
    if (!read || !platform::is_valid_utf8(text))
        return std::nullopt;
    return text;
}

} // namespace qm::engine
