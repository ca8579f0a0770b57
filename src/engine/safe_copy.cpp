#include "engine/safe_copy.h"

#include "engine/file_reading.h"
#include "platform/file_safety.h"
#include "platform/files.h"

#include <vector>

namespace qm::engine {
namespace fs = std::filesystem;

std::expected<void, std::error_code> copy_file_contents(const fs::path& from, platform::OutputFile& to) {
    auto in = platform::InputFile::open(from);
    if (!in)
        return std::unexpected(in.error());
    std::vector<std::byte> buffer(file_chunk_size * 16);
    for (;;) {
        const auto count = in->read(buffer);
        if (!count)
            return std::unexpected(count.error());
        if (*count == 0)
            return {};
        if (auto written = to.write(std::span(buffer).first(*count)); !written)
            return written;
    }
}

std::expected<void, std::error_code> copy_file_replacing(const fs::path& from, const fs::path& to) {
    fs::path temporary = to;
    temporary += ".copy_tmp";
    // A leftover of an interrupted copy is ours to discard, a file or a link (the link only); a
    // folder there is not ours and stays, and the copy then fails on it.
    (void)platform::remove_file_or_link(temporary);
    auto output = platform::OutputFile::create(temporary, platform::CreateMode::Exclusive);
    if (!output)
        return std::unexpected(output.error());
    auto result = copy_file_contents(from, *output);
    // The file is closed in every case; a failed close can mean lost data.
    if (auto closed = output->close(); result && !closed)
        result = closed;
    if (result)
        result = platform::sync_file(temporary);
    if (result)
        result = platform::replace_file(temporary, to);
    if (!result)
        (void)platform::remove_file_or_link(temporary);
    return result;
}

} // namespace qm::engine
