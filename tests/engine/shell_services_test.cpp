// Shell services: the game's program file, the desktop shortcut and its folder
// rules, the pickers and opening web addresses.
#include "engine/shell_services.h"

#include "platform/text.h"
#include "support/fake_programs.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <objbase.h>
#include <objidl.h>
#include <shlguid.h>
#include <shobjidl.h>
#endif

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace fs = std::filesystem;
using qm::engine::GameId;
using qm::test::read_file;
using qm::test::Sandbox;
using qm::test::ScopedEnv;

// Gives a path as UTF-8 text, the form that the environment values, the expected file contents and
// the failure messages below are built from.
std::string utf8(const fs::path& path) {
    return qm::platform::path_to_utf8(path);
}

// The lists are compared as sequences, so swapping two names fails the test. The order decides
// which program wins when a folder holds several of them.
TEST(GameExecutableNames, InTheOrderTheyAreTried) {
    using Names = std::vector<std::string_view>;
    const auto names = [](GameId game) {
        // A span has no equality operator, so its names are copied into a vector that can be
        // compared and printed.
        const auto span = qm::engine::game_executable_names(game);
        return Names(span.begin(), span.end());
    };
    EXPECT_EQ(names(GameId::Qm), (Names{"QUILLMOOR.exe", "quillmoor.exe"}));
    EXPECT_EQ(names(GameId::Qma), (Names{"Quillmoor Ambrel.exe", "QuillmoorAmbrel.exe"}));
    EXPECT_EQ(names(GameId::Va), (Names{"Quillmoor Red and Ambrel.exe", "QUILLMOOR.exe", "quillmoor.exe"}));
}

// Each row fills a new folder and names the one program that must be found. In the row with
// unins000.exe, CrashHandler.exe, QuillmoorPatcher.exe and Game.exe, the first three are passed
// over as helpers and Game.exe is left. The capitals in UNINS001.EXE and PATCHER.exe show that
// helpers are recognised in any case, and SETUP.EXE shows the same for the extension.
TEST(FindGameExecutable, KnownNamesFirstThenAnyProgramThatIsNotAHelper) {
    const struct {
        GameId game;
        std::vector<const char*> files;
        const char* expected; // nullptr: none
    } cases[] = {
        {GameId::Va, {"QUILLMOOR.exe", "Other.exe"}, "QUILLMOOR.exe"},
        {GameId::Va, {"quillmoor.exe", "Quillmoor Red and Ambrel.exe"}, "Quillmoor Red and Ambrel.exe"},
        {GameId::Qma, {"QuillmoorAmbrel.exe"}, "QuillmoorAmbrel.exe"},
        {GameId::Qm, {"unins000.exe", "CrashHandler.exe", "QuillmoorPatcher.exe", "Game.exe"}, "Game.exe"},
        {GameId::Qm, {"readme.txt", "SETUP.EXE"}, "SETUP.EXE"},
        {GameId::Qm, {"Tool.exe/"}, "Tool.exe"}, // a folder qualifies as well
        {GameId::Qm, {".exe", "game.exe.bak", "data.win"}, nullptr},
        {GameId::Qm, {"UNINS001.EXE", "crash.exe", "PATCHER.exe"}, nullptr},
    };
    for (const auto& c : cases) {
        Sandbox sandbox;
        const fs::path folder = sandbox.make_dir("game");
        for (const char* file : c.files) {
            const std::string name(file);
            // A trailing slash in the table marks a folder, so "Tool.exe/" becomes a directory and
            // not an empty file.
            if (name.ends_with('/'))
                sandbox.make_dir("game/" + name);
            else
                sandbox.write("game/" + name, "");
        }
        const auto found = qm::engine::find_game_executable(c.game, folder);
        if (c.expected == nullptr) {
            // The message is evaluated only when the expectation fails, that is when a program was
            // found, so the dereference never meets an empty result.
            EXPECT_FALSE(found) << utf8(*found);
        } else {
            ASSERT_TRUE(found) << c.expected;
            EXPECT_EQ(*found, folder / c.expected);
        }
    }
    Sandbox sandbox;
    // A folder that does not exist must give no program, just as a folder without a match does.
    EXPECT_FALSE(qm::engine::find_game_executable(GameId::Qm, sandbox / "missing folder"));
}

// A user profile with a game folder holding the second game's program file.
struct Profile {
    // The sandbox has to stay the first member: members are initialised in the order they are
    // declared, and the paths below are created through it. For the same reason home comes before
    // profile, which reads it.
    Sandbox sandbox;
    fs::path game = sandbox.make_dir("Jeux/Quillmoor Ambrel");
    fs::path program = sandbox.write("Jeux/Quillmoor Ambrel/Quillmoor Ambrel.exe", "");
    fs::path home = sandbox.make_dir("home");
    // USERPROFILE points into the sandbox, so the shortcut is looked for and written there and not
    // on the real desktop of whoever runs the tests. It is used on every platform, not only on
    // Windows.
    ScopedEnv profile{"USERPROFILE", utf8(home)};
};

#ifdef _WIN32
// The file name is the same on both systems except for the extension, which follows the kind of
// shortcut that is written.
constexpr const char* shortcut_name = "Quillmoor Ambrel FR.lnk";
#else
constexpr const char* shortcut_name = "Quillmoor Ambrel FR.desktop";
#endif

// With both folders present "Desktop" wins, and "Bureau" serves only when it stands alone. Each
// row starts from a new profile, so a shortcut from an earlier row cannot satisfy a later one.
TEST(CreateDesktopShortcut, ChoosesDesktopThenBureau) {
    const struct {
        std::vector<const char*> folders;
        const char* chosen;
    } cases[] = {
        {{"Bureau"}, "Bureau"},
        {{"Desktop", "Bureau"}, "Desktop"},
        {{"Desktop"}, "Desktop"},
    };
    for (const auto& c : cases) {
        Profile profile;
        for (const char* folder : c.folders)
            fs::create_directory(profile.home / folder);
        ASSERT_TRUE(qm::engine::create_desktop_shortcut(GameId::Qma, profile.game)) << c.chosen;
        EXPECT_TRUE(fs::exists(profile.home / c.chosen / shortcut_name)) << c.chosen;
        for (const char* folder : c.folders) {
            // The string_view makes this a comparison of the text; two plain char pointers would
            // be compared by address. Only the row with both folders gets past this test, and
            // there "Bureau" must have stayed without a shortcut.
            if (std::string_view(folder) != c.chosen) {
                EXPECT_FALSE(fs::exists(profile.home / folder / shortcut_name));
            }
        }
    }
}

#ifdef _WIN32
// What a shell link file holds, read back through the shell's own interfaces.
struct LinkFields {
    std::wstring target;
    std::wstring working_folder;
    std::wstring icon;
    std::wstring description;
};

// Loads the link through IPersistFile and reads it through IShellLinkW, two interfaces of one COM
// object. The result is filled only when every call succeeds, so a caller gets all four fields or
// nothing.
std::optional<LinkFields> read_shell_link(const fs::path& file) {
    // A successful CoInitializeEx, including the S_FALSE of a thread that is already initialised,
    // must be matched by one CoUninitialize. A failed one must not be, so the outcome is kept for
    // the end of the function.
    const bool com_ready = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    std::optional<LinkFields> fields;
    // Both pointers start as null because the chain of calls below may stop at any point; the
    // clean-up then releases just what was obtained.
    IShellLinkW* link = nullptr;
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link))) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))) &&
        SUCCEEDED(persist->Load(file.c_str(), STGM_READ))) {
        std::wstring target(MAX_PATH, L'\0'), folder(MAX_PATH, L'\0'), icon(MAX_PATH, L'\0'),
            description(1024, L'\0');
        int icon_index = -1;
        // SLGP_RAWPATH: the path as stored, without resolving the target again.
        if (SUCCEEDED(link->GetPath(target.data(), MAX_PATH, nullptr, SLGP_RAWPATH)) &&
            SUCCEEDED(link->GetWorkingDirectory(folder.data(), MAX_PATH)) &&
            SUCCEEDED(link->GetIconLocation(icon.data(), MAX_PATH, &icon_index)) &&
            SUCCEEDED(link->GetDescription(description.data(), 1024))) {
            // The buffers keep their full length after the calls, so each text is cut at its first
            // NUL. Without this the padding would count as part of the text and the comparisons
            // would fail.
            const auto trimmed = [](const std::wstring& text) { return std::wstring(text.c_str()); };
            fields = LinkFields{trimmed(target), trimmed(folder), trimmed(icon), trimmed(description)};
        }
    }
    // The interfaces are released before CoUninitialize, since they may not be used once COM is
    // closed on the thread.
    if (persist != nullptr)
        persist->Release();
    if (link != nullptr)
        link->Release();
    if (com_ready)
        CoUninitialize();
    return fields;
}

TEST(CreateDesktopShortcut, LaunchesTheProgramInTheGameFolder) {
    Profile profile;
    fs::create_directory(profile.home / "Desktop");
    ASSERT_TRUE(qm::engine::create_desktop_shortcut(GameId::Qma, profile.game));
    const auto fields = read_shell_link(profile.home / "Desktop" / shortcut_name);
    ASSERT_TRUE(fields);
    // The target and the icon are both the program file, while the working folder is the game
    // folder that holds it.
    EXPECT_EQ(fs::path(fields->target), profile.program);
    EXPECT_EQ(fs::path(fields->working_folder), profile.game);
    EXPECT_EQ(fs::path(fields->icon), profile.program);
    // The description is UTF-8 text and the link holds UTF-16, so it is converted through a path,
    // whose native form on Windows is a wide string.
    EXPECT_EQ(fields->description,
              qm::platform::path_from_utf8(qm::engine::shortcut_description(GameId::Qma)).native());
}
#else
TEST(CreateDesktopShortcut, LaunchesTheProgramInTheGameFolder) {
    Profile profile;
    fs::create_directory(profile.home / "Desktop");
    ASSERT_TRUE(qm::engine::create_desktop_shortcut(GameId::Qma, profile.game));
    const std::string text = read_file(profile.home / "Desktop" / shortcut_name);
    // Each search includes the line breaks on both sides, so a key matches only as a whole line:
    // "Name=" cannot be found inside a longer key, and extra text after the value fails too.
    EXPECT_NE(text.find("\nName=Quillmoor Ambrel FR\n"), std::string::npos) << text;
    // The program's path contains blanks, so Exec carries it in double quotes. Path and Icon hold
    // a single value to the end of the line and stay unquoted.
    EXPECT_NE(text.find("\nExec=\"" + utf8(profile.program) + "\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nPath=" + utf8(profile.game) + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=" + utf8(profile.program) + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nComment=" + std::string(qm::engine::shortcut_description(GameId::Qma)) + "\n"),
              std::string::npos)
        << text;
}
#endif

// Each block builds its own profile and removes one condition, so that the message can be tied to
// a single cause.
TEST(CreateDesktopShortcut, Failures) {
    {
        Profile profile;
        // Neither folder exists: "Desktop" is chosen but not created, so nothing can be saved.
        const auto created = qm::engine::create_desktop_shortcut(GameId::Qma, profile.game);
        ASSERT_FALSE(created);
        EXPECT_EQ(created.error(), "Échec de création du raccourci Windows");
        EXPECT_FALSE(fs::exists(profile.home / "Desktop"));
    }
    {
        Profile profile;
        // The desktop folder exists here, which leaves the missing program as the only reason to
        // fail.
        fs::create_directory(profile.home / "Desktop");
        const auto created =
            qm::engine::create_desktop_shortcut(GameId::Qma, profile.sandbox.make_dir("empty"));
        ASSERT_FALSE(created);
        EXPECT_EQ(created.error(), "Exécutable introuvable pour le raccourci");
    }
    {
        Profile profile;
        // Removes the variable that the profile has just set. It is declared after the profile and
        // so destroyed before it, which undoes the two changes in reverse order.
        ScopedEnv unset("USERPROFILE", std::nullopt);
        const auto created = qm::engine::create_desktop_shortcut(GameId::Qma, profile.game);
        ASSERT_FALSE(created);
        EXPECT_EQ(created.error(), "USERPROFILE introuvable");
    }
}

#ifndef _WIN32
// GoogleTest builds a new fixture object for each test, so programs installed by one test are not
// there for the next.
class FakeDesktop : public testing::Test {
protected:
    qm::test::FakePrograms desktop;
};

// The picker prints the path with a line break at its end, which must not become part of the
// answer.
TEST_F(FakeDesktop, FolderPickerAnswersTheChosenFolder) {
    desktop.install("zenity", "/home/joueur/Jeux/Quillmoor Ambrel\n");
    EXPECT_EQ(qm::engine::pick_game_folder(), fs::path("/home/joueur/Jeux/Quillmoor Ambrel"));
    EXPECT_EQ(desktop.arguments(), (std::vector<std::string>{"--file-selection", "--directory",
                                                             "--title=Sélectionnez le dossier du jeu"}));
}

TEST_F(FakeDesktop, ArchivePickerFiltersZipFiles) {
    desktop.install("zenity", "/home/joueur/Téléchargements/repack.zip\n");
    EXPECT_EQ(qm::engine::pick_archive_file(), fs::path("/home/joueur/Téléchargements/repack.zip"));
    EXPECT_EQ(desktop.arguments(),
              (std::vector<std::string>{"--file-selection", "--title=Sélectionnez l'archive ZIP du repack",
                                        "--file-filter=Archive ZIP | *.zip"}));
}

// Only kdialog is installed, so its own argument form is expected: the title is a separate
// argument and not joined with an equals sign as for zenity.
TEST_F(FakeDesktop, KdialogServesWhenZenityIsMissing) {
    desktop.install("kdialog", "/jeux/va\n");
    EXPECT_EQ(qm::engine::pick_game_folder(), fs::path("/jeux/va"));
    EXPECT_EQ(desktop.arguments(), (std::vector<std::string>{"--title", "Sélectionnez le dossier du jeu",
                                                             "--getexistingdirectory"}));
}

TEST_F(FakeDesktop, CancelledOrMissingPickerAnswersNothing) {
    EXPECT_FALSE(qm::engine::pick_game_folder()) << "no picker installed";
    EXPECT_FALSE(qm::engine::pick_archive_file()) << "no picker installed";
    desktop.install("zenity", "", 1);
    EXPECT_FALSE(qm::engine::pick_game_folder()) << "cancelled";
    // This zenity prints a path and still exits with 5, so the exit status must be checked before
    // the output is believed.
    desktop.install("zenity", "/ignored\n", 5);
    EXPECT_FALSE(qm::engine::pick_archive_file()) << "failed";
}

// The pickers, like the opener, come from the system's program folders only: a zenity
// found through PATH (where an empty entry would mean the current folder) never runs.
TEST_F(FakeDesktop, PickersNeverComeFromThePath) {
    const fs::path elsewhere = desktop.sandbox().make_dir("ailleurs");
    const fs::path picker = desktop.sandbox().write("ailleurs/zenity", "#!/bin/sh\nprintf '/ailleurs'\n");
    // The script is made executable so that file permissions cannot be the reason it does not run.
    fs::permissions(picker, fs::perms::owner_all);
    qm::test::ScopedEnv path("PATH", qm::platform::path_to_utf8(elsewhere) + "::");
    EXPECT_FALSE(qm::engine::pick_game_folder());
    EXPECT_FALSE(qm::engine::pick_archive_file());
}

TEST_F(FakeDesktop, OpenUrlHandsTheAddressToTheOpener) {
    desktop.install("xdg-open", "");
    qm::engine::open_url("https://example.org/invite");
    EXPECT_EQ(desktop.arguments(), (std::vector<std::string>{"https://example.org/invite"}));
    // Clears what the first call recorded, so that ran() below speaks only for the two refused
    // addresses.
    desktop.forget();
    // The explicit length keeps the NUL in the string: 20 characters of address, the NUL and 4
    // characters after it make 25. Built from the literal alone, the string would end at the NUL
    // and be an ordinary address.
    qm::engine::open_url(std::string("https://example.org/\0--evil", 25));
    // An address that starts with dashes could be taken as an option by the opener.
    qm::engine::open_url("--version");
    // Gives an opener that was started by mistake time to leave its trace before its absence is
    // checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(desktop.ran());
}
#endif

} // namespace
