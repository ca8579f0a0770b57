#include "platform/files.h"
#include "platform/text.h"

#include <windows.h>

#include <string_view>

namespace qm::platform {

namespace {

// The system's own description of a Win32 error code, in the user's language.
std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::u16string_view text;
    if (length != 0 && buffer != nullptr)
        text = std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length);
    // The system's texts end with a line break.
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' '))
        text.remove_suffix(1);
    std::string description = utf16_to_utf8(text);
    if (buffer != nullptr)
        LocalFree(buffer);
    return description.empty() ? "Unknown error" : description;
}

} // namespace

std::string os_error_text(const std::error_code& error) {
    // Win32 codes come in the system category. The C runtime, and std::filesystem on top of
    // it, also report errno values in the generic category, which Win32 would misname
    // (errno 13 is "access denied", Win32 error 13 "the data is invalid").
    const std::string description = error.category() == std::system_category()
                                        ? system_message(static_cast<DWORD>(error.value()))
                                        : error.message();
    return description + " (os error " + std::to_string(error.value()) + ")";
}

std::error_code last_os_error() {
    return {static_cast<int>(GetLastError()), std::system_category()};
}

std::expected<void, std::error_code> replace_file(const std::filesystem::path& from,
                                                  const std::filesystem::path& to) {
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return std::unexpected(last_os_error());
    return {};
}

std::filesystem::path temp_directory() {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD length = GetTempPathW(MAX_PATH + 2, buffer);
    if (length == 0 || length > MAX_PATH + 1)
        return std::filesystem::path(L"C:\\Windows\\Temp");
    return std::filesystem::path(std::wstring(buffer, length));
}

unsigned long process_id() {
    return GetCurrentProcessId();
}

} // namespace qm::platform
