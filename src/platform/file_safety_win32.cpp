#include "platform/file_safety.h"

#include <windows.h>

namespace qm::platform {
namespace {
std::error_code last_error() {
    return {static_cast<int>(GetLastError()), std::system_category()};
}
} // namespace

std::expected<void, std::error_code> check_private_folder(const std::filesystem::path& folder) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return std::unexpected(last_error());
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return std::unexpected(std::error_code(ERROR_CANT_ACCESS_FILE, std::system_category()));
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::unexpected(std::error_code(ERROR_DIRECTORY, std::system_category()));
    return {};
}

std::expected<void, std::error_code> sync_file(const std::filesystem::path& file) {
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::unexpected(last_error());
    const BOOL flushed = FlushFileBuffers(handle);
    const std::error_code error = flushed ? std::error_code() : last_error();
    CloseHandle(handle);
    if (!flushed)
        return std::unexpected(error);
    return {};
}

std::expected<void, std::error_code> sync_folder(const std::filesystem::path&) {
    return {};
}

} // namespace qm::platform
