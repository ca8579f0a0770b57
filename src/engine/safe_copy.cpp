#include "engine/safe_copy.h"

#include "engine/file_reading.h"
#include "platform/file_io.h"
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
    // A leftover of an interrupted copy is ours to discard: a file or a link there is removed
    // (the link only) and the copy made anew; a folder there is not ours and the copy fails on it.
    auto output = platform::OutputFile::create(temporary, platform::CreateMode::Fresh);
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
    if (!result) {
        (void)platform::remove_file_or_link(temporary);
        return result;
    }
    // The new name too. The copy is whole on the disk already, so a failure here does not fail
    // it: a power cut could at worst bring back what the name held before.
    (void)platform::sync_folder(to.parent_path());
    return result;
}

} // namespace qm::engine
