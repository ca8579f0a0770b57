#include "engine/safe_copy.h"

#include "platform/file_io.h"
#include "platform/file_safety.h"
#include "platform/files.h"

namespace qm::engine {
namespace fs = std::filesystem;

std::expected<void, std::error_code> copy_file_replacing(const fs::path& from, const fs::path& to) {
    fs::path temporary = to;
    temporary += ".copy_tmp";
    // A leftover of an interrupted copy is ours to discard; removing a link removes the link only,
    // and a folder at the name is left for the exclusive creation to fail on.
    (void)platform::remove_file_or_link(temporary);
    std::error_code error;
    if (!fs::copy_file(from, temporary, fs::copy_options::none, error) || error) {
        std::error_code ignored;
        if (error != std::errc::file_exists)
            fs::remove(temporary, ignored);
        return std::unexpected(error ? error : std::make_error_code(std::errc::io_error));
    }
    auto result = platform::sync_file(temporary);
    if (result)
        result = platform::replace_file(temporary, to);
    if (!result) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return result;
    }
    // The new name too. The copy is whole on the disk already, so a failure here does not fail
    // it: a power cut could at worst bring back what the name held before.
    (void)platform::sync_folder(to.parent_path());
    return result;
}

} // namespace qm::engine
