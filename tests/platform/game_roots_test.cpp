/*
 * Checks where the platform layer looks for game folders. Outside Windows the lists are derived
 * from environment variables, which the tests replace for the length of a scope. On Windows the
 * Steam folders come from registry values, so a temporary key is filled, read through the function
 * under test and deleted again. Both sides compare order as well as content.
 */
#include "platform/game_roots.h"

#include "support/sandbox.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/text.h"

#include <windows.h>

#include <string>
#endif

namespace {
namespace fs = std::filesystem;
using qm::test::ScopedEnv;

#ifndef _WIN32
TEST(GameRoots, SteamStandInsFollowHomeAndXdgDataHome) {
    ScopedEnv home("HOME", "/home/joueur");
    {
        ScopedEnv data("XDG_DATA_HOME", std::nullopt);
        // Vector equality makes the order part of the contract. Index 2, used below, is the one
        // entry that depends on XDG_DATA_HOME.
        const std::vector<fs::path> expected = {
            "/home/joueur/.steam/steam",
            "/home/joueur/.steam/root",
            "/home/joueur/.local/share/Steam",
            "/home/joueur/.var/app/com.valvesoftware.Steam/.local/share/Steam",
            "/home/joueur/snap/steam/common/.local/share/Steam",
        };
        EXPECT_EQ(qm::platform::steam_roots(), expected);
    }
    {
        // The variable replaces the whole "$HOME/.local/share" part, so only "Steam" is appended
        // to it.
        ScopedEnv data("XDG_DATA_HOME", "/data/joueur");
        EXPECT_EQ(qm::platform::steam_roots().at(2), fs::path("/data/joueur/Steam"));
    }
    {
        // A relative XDG folder is not to be used.
        ScopedEnv data("XDG_DATA_HOME", "relative");
        EXPECT_EQ(qm::platform::steam_roots().at(2), fs::path("/home/joueur/.local/share/Steam"));
    }
}

TEST(GameRoots, CommonRootsAndProfileFolder) {
    {
        ScopedEnv home("HOME", "/home/joueur");
        ScopedEnv profile("USERPROFILE", std::nullopt);
        const std::vector<fs::path> expected = {"/home/joueur/Games", "/home/joueur/GOG Games",
                                                "/home/joueur/.config/itch/apps"};
        EXPECT_EQ(qm::platform::common_game_roots(), expected);
        EXPECT_EQ(qm::platform::user_profile_folder(), fs::path("/home/joueur"));
    }
    {
        ScopedEnv home("HOME", "/home/joueur");
        // USERPROFILE wins over HOME when both are set; the first block showed HOME as the
        // fallback.
        ScopedEnv profile("USERPROFILE", "/profil");
        EXPECT_EQ(qm::platform::user_profile_folder(), fs::path("/profil"));
    }
    {
        // Without a home folder nothing is made up: no root becomes relative.
        ScopedEnv home("HOME", "");
        ScopedEnv profile("USERPROFILE", std::nullopt);
        ScopedEnv data("XDG_DATA_HOME", std::nullopt);
        // An empty HOME counts as no home. Joining "" with "Games" would give the relative path
        // "Games", which would be looked up in whatever folder is current.
        EXPECT_TRUE(qm::platform::common_game_roots().empty());
        EXPECT_TRUE(qm::platform::steam_roots().empty());
        EXPECT_EQ(qm::platform::user_profile_folder(), std::nullopt);
    }
}
#endif

#ifdef _WIN32
// A key of its own under HKEY_CURRENT_USER, deleted with its values at the end.
class TestRegistryKey {
public:
    // The process id in the name keeps test processes that run at the same time from sharing a
    // key. RegCreateKeyExW also creates the missing parent keys. A constructor cannot return the
    // outcome, so the test has to ask created() before it uses the key.
    TestRegistryKey()
        : path_(L"Software\\QuillmoorTest\\Steam" + std::to_wstring(qm::platform::process_id())) {
        created_ = RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                   &key_, nullptr) == ERROR_SUCCESS;
    }
    ~TestRegistryKey() {
        if (!created_)
            return;
        // The handle is closed before the key is deleted. RegDeleteTreeW removes the key itself
        // together with its values. After a failed creation there is nothing to close or delete,
        // hence the early return.
        RegCloseKey(key_);
        RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
        // The shared parent goes once empty; while another test's key is there this fails.
        RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\QuillmoorTest");
    }
    // A copy would close the same handle and delete the same key a second time.
    TestRegistryKey(const TestRegistryKey&) = delete;
    TestRegistryKey& operator=(const TestRegistryKey&) = delete;

    bool created() const { return created_; }
    // The lookup names its key in narrow text; fs::path serves here only as the step from wide
    // text to UTF-8.
    std::string key_utf8() const { return qm::platform::path_to_utf8(fs::path(path_)); }

    bool set_text(const wchar_t* name, DWORD type, const std::wstring& text) const {
        // The registry wants the size in bytes with the terminating null counted: L"abc" gives (3
        // + 1) * 2 = 8.
        return RegSetValueExW(key_, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    bool set_number(const wchar_t* name, DWORD number) const {
        return RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                              sizeof(number)) == ERROR_SUCCESS;
    }

private:
    std::wstring path_;
    // Open from a successful constructor until the destructor; stays null when creation failed.
    HKEY key_ = nullptr;
    bool created_ = false;
};

TEST(GameRoots, SteamRootsFromRegistryValues) {
    using qm::platform::RegistryHive;
    using qm::platform::RegistryValueName;
    TestRegistryKey key;
    ASSERT_TRUE(key.created());
    ASSERT_TRUE(key.set_text(L"SteamPath", REG_SZ, L"c:/program files (x86)/steam"));
    ASSERT_TRUE(key.set_text(L"InstallPath", REG_EXPAND_SZ, L"D:\\Jeux\\Steam"));
    ASSERT_TRUE(key.set_text(L"Accents", REG_SZ, L"E:/Téléchargements/日本語/Steam"));
    ASSERT_TRUE(key.set_number(L"Number", 42));
    const std::string test_key = key.key_utf8();
    // Three of the six lookups find text. The failing ones sit between them to show that a miss is
    // skipped without ending the search or leaving an empty entry.
    const RegistryValueName values[] = {
        {RegistryHive::CurrentUser, test_key, "SteamPath"},
        {RegistryHive::CurrentUser, test_key, "Number"},                  // not text: counts as missing
        {RegistryHive::CurrentUser, test_key, "Absent"},                  // missing value
        {RegistryHive::CurrentUser, test_key + "\\Nowhere", "SteamPath"}, // missing key
        {RegistryHive::CurrentUser, test_key, "InstallPath"},
        {RegistryHive::CurrentUser, test_key, "Accents"},
    };
    // The three values found come first, in lookup order and with slashes turned into backslashes,
    // then two fixed folders. The first and fourth entries differ only in letter case and are both
    // expected, so the list is not reduced by a comparison that ignores case.
    const std::vector<fs::path> expected = {
        L"c:\\program files (x86)\\steam", L"D:\\Jeux\\Steam",          L"E:\\Téléchargements\\日本語\\Steam",
        L"C:\\Program Files (x86)\\Steam", L"C:\\Program Files\\Steam",
    };
    const std::vector<fs::path> roots = qm::platform::steam_roots(values);
    // Stops here on a length mismatch, because the loop indexes expected with the positions of
    // roots.
    ASSERT_EQ(roots.size(), expected.size());
    // Native strings are compared because path equality on Windows treats "/" and "\" as the same
    // separator and would miss an unconverted one.
    for (std::size_t i = 0; i < roots.size(); ++i)
        EXPECT_EQ(roots[i].native(), expected[i].native()) << i; // the separators too
}
#endif

} // namespace
