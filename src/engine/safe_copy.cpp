#include "engine/safe_copy.h"

#include "platform/file_safety.h"
#include "platform/files.h"

namespace qm::engine {
namespace fs = std::filesystem;

std::expected<void, std::error_code> copy_file_replacing(const fs::path& from, const fs::path& to) {
    fs::path temporary = to;
    temporary += ".copy_tmp";
    std::error_code error;
    // A leftover of an interrupted copy is ours to discard, a file or a link (the link only); a
    // folder there is not ours and stays, and the copy then fails on it.
    (void)platform::remove_file_or_link(temporary);
    if (!fs::copy_file(from, temporary, fs::copy_options::none, error) || error) {
        if (error != std::errc::file_exists)
            (void)platform::remove_file_or_link(temporary);
        return std::unexpected(error ? error : std::make_error_code(std::errc::io_error));
    }
    auto result = platform::sync_file(temporary);
    if (result)
        result = platform::replace_file(temporary, to);
    if (!result) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
    }
    return result;
}

} // namespace qm::engine
