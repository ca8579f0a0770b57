#include "platform/environment.h"
#include "platform/text.h"

#include <windows.h>

#include <system_error>
#include <vector>

namespace qm::platform {
namespace {

std::optional<std::wstring> get_env_wide(std::string_view name) {
    const std::u16string wide_name16 = utf8_to_utf16(name);
    const std::wstring wide_name(wide_name16.begin(), wide_name16.end());
    SetLastError(ERROR_SUCCESS);
    DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0)
        return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::wstring>(L"");
    // The value can change between the two calls: retry until it fits.
    for (;;) {
        std::vector<wchar_t> buffer(size);
        const DWORD written = GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), size);
        if (written == 0)
            return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::wstring>(L"");
        if (written < size)
            return std::wstring(buffer.data(), written);
        size = written;
    }
}

} // namespace

std::optional<std::string> get_env(std::string_view name) {
    const auto value = get_env_wide(name);
    if (!value)
        return std::nullopt;
    const std::u16string_view units(reinterpret_cast<const char16_t*>(value->data()), value->size());
    if (!is_valid_utf16(units))
        return std::nullopt;
    return utf16_to_utf8(units);
}

std::optional<std::filesystem::path> get_env_path(std::string_view name) {
    const auto value = get_env_wide(name);
    if (!value)
        return std::nullopt;
    const std::u16string_view units(reinterpret_cast<const char16_t*>(value->data()), value->size());
    if (!is_valid_utf16(units))
        return std::nullopt;
    return std::filesystem::path(*value);
}

std::optional<std::filesystem::path> current_dir() {
    std::error_code error;
    auto path = std::filesystem::current_path(error);
    if (error)
        return std::nullopt;
    return path;
}

} // namespace qm::platform
