#include "platform/environment.h"
#include "platform/text.h"

#include <windows.h>

#include <vector>

namespace qm::platform {

std::optional<std::wstring> get_env_native(std::string_view name) {
    const std::wstring wide_name = path_from_utf8(name).native();
    std::vector<wchar_t> buffer(256);
    // A value that does not fit gives the size it needs, its NUL included; since the value
    // can change between two calls, ask again until it fits.
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD length =
            GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        // 0 stands both for an empty value and for a failure (mostly: no such variable);
        // only the error code tells them apart.
        if (length == 0)
            return GetLastError() == ERROR_SUCCESS ? std::optional<std::wstring>(L"") : std::nullopt;
        if (length < buffer.size())
            return std::wstring(buffer.data(), length);
        buffer.resize(length);
    }
}

} // namespace qm::platform
