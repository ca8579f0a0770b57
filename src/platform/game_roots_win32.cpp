/*
 * Gathers candidate folders from the registry, from fixed paths on the usual drives and from
 * environment variables. The Steam search goes through a list of registry value names: each is
 * opened, read as text and turned into a path, and one that fails is passed over without stopping
 * the rest. The fixed Steam folders are appended last, so that list is never empty.
 */
#include "platform/game_roots.h"

#include "platform/environment.h"
#include "platform/text.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace qm::platform {
namespace fs = std::filesystem;

namespace {

// Copies unit for unit, which loses nothing because wchar_t is a 16-bit UTF-16 unit on Windows.
std::wstring wide(std::string_view text) {
    const std::u16string units = utf8_to_utf16(text);
    return std::wstring(units.begin(), units.end());
}

class RegistryKey {
public:
    RegistryKey(HKEY hive, const std::wstring& path) {
        if (RegOpenKeyExW(hive, path.c_str(), 0, KEY_READ, &handle_) != ERROR_SUCCESS)
            handle_ = nullptr;
    }
    ~RegistryKey() {
        if (handle_ != nullptr)
            RegCloseKey(handle_);
    }
    // A copy would close the same handle a second time.
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    HKEY handle() const { return handle_; }

private:
    HKEY handle_ = nullptr;
};

// The value as text when it is REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ. The text ends at
// its first NUL: the terminator, or for REG_MULTI_SZ the end of its first string.
std::optional<std::wstring> read_registry_text(const RegistryValueName& name) {
    const HKEY hive = name.hive == RegistryHive::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    const RegistryKey key(hive, wide(name.key));
    if (key.handle() == nullptr)
        return std::nullopt;
    const std::wstring value_name = wide(name.value);
    DWORD type = 0;
    DWORD size = 0;
    // With no data buffer this call only reports the size in bytes, which sets the first
    // allocation below.
    if (RegQueryValueExW(key.handle(), value_name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::vector<wchar_t> buffer;
    // The value can grow between two calls: ask again with the size the last call gave.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // One spare unit keeps an odd byte count and a missing terminator inside the buffer.
        buffer.assign(size / sizeof(wchar_t) + 1, L'\0');
        DWORD written = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        const LSTATUS status = RegQueryValueExW(key.handle(), value_name.c_str(), nullptr, &type,
                                                reinterpret_cast<BYTE*>(buffer.data()), &written);
        if (status == ERROR_MORE_DATA) {
            size = written;
            continue;
        }
        // The type is tested after the read that filled the buffer, because the value may have
        // been replaced since the size query.
        if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ))
            return std::nullopt;
        // `written` counts bytes. For "abc" with its terminator it is 8, so the buffer has 8 / 2 +
        // 1 = 5 units, the search covers the first 4, and the NUL at index 3 leaves "abc". With 7
        // bytes the half unit at the end is dropped.
        const auto end = buffer.begin() + static_cast<std::ptrdiff_t>(written / sizeof(wchar_t));
        return std::wstring(buffer.begin(), std::find(buffer.begin(), end, L'\0'));
    }
    // A value that outgrew the buffer on all eight attempts is treated like an unreadable one.
    return std::nullopt;
}

} // namespace

std::vector<RegistryValueName> steam_registry_values() {
    return {
        {RegistryHive::CurrentUser, "Software\\Valve\\Steam", "SteamPath"},
        {RegistryHive::LocalMachine, "SOFTWARE\\WOW6432Node\\Valve\\Steam", "InstallPath"},
        {RegistryHive::LocalMachine, "SOFTWARE\\Valve\\Steam", "InstallPath"},
    };
}

// Duplicates are kept: a registry value naming one of the fixed folders puts that folder in the
// list twice.
std::vector<fs::path> steam_roots(std::span<const RegistryValueName> registry_values) {
    std::vector<fs::path> roots;
    for (const RegistryValueName& name : registry_values) {
        auto text = read_registry_text(name);
        if (!text)
            continue;
        std::replace(text->begin(), text->end(), L'/', L'\\');
        roots.emplace_back(std::move(*text));
    }
    roots.emplace_back(L"C:\\Program Files (x86)\\Steam");
    roots.emplace_back(L"C:\\Program Files\\Steam");
    return roots;
}

std::vector<fs::path> steam_roots() {
    return steam_roots(steam_registry_values());
}

std::vector<fs::path> common_game_roots() {
    return {L"C:\\Games",        L"D:\\Games",     L"E:\\Games",
            L"C:\\GOG Games",    L"D:\\GOG Games", L"C:\\Program Files (x86)",
            L"C:\\Program Files"};
}

std::optional<fs::path> default_games_folder() {
    // USERPROFILE is consulted only when LOCALAPPDATA yields nothing.
    for (const char* variable : {"LOCALAPPDATA", "USERPROFILE"}) {
        if (auto base = get_env_path(variable))
            return *base / "Games";
    }
    return std::nullopt;
}

std::optional<fs::path> user_profile_folder() {
    return get_env_path("USERPROFILE");
}

} // namespace qm::platform
