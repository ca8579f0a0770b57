/*
 * Checks the search for installed games from the inside out. The first tests feed plain text to
 * the Steam library parser and plain names to the keyword rules. The next ones build a sandbox and
 * compare the whole ordered list of roots to search. The last group runs detection itself over
 * folders made for the purpose, through a fixture that swaps the platform's roots and points the
 * environment and current folder into the sandbox. Order matters throughout, since an earlier root
 * or an earlier pass decides which folder is reported.
 */
#include "engine/game_detection.h"

#include "platform/text.h"
#include "support/irregular_files.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>

namespace {
using namespace qm::engine;
namespace fs = std::filesystem;
using qm::platform::path_to_utf8;
using qm::test::Sandbox;
using qm::test::ScopedCurrentDir;
using qm::test::ScopedEnv;
using Paths = std::vector<std::string>;

// Each row pairs a file's text with the exact list of paths expected from it. The parser is held
// to one rule per line: a line counts only if it starts, after white space, with the quoted
// lower-case key "path" and has a value that is not empty.
TEST(SteamLibraryPaths, OldAndNewFormats) {
    // The "label" and "apps" entries must add nothing, and the nesting by braces plays no part: a
    // bare "path" line further down the table, with no block around it, is accepted too.
    const std::string new_format =
        "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n"
        "\t\t\"path\"\t\t\"C:\\\\Program Files (x86)\\\\Steam\"\n"
        "\t\t\"label\"\t\t\"\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"1234\"\t\t\"5678\"\n\t\t}\n\t}\n"
        "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"D:\\\\SteamLibrary\"\n\t}\n}\n";
    // Here the library stands under a number instead of "path", so the expected result is an empty
    // list even though a real folder is written in the text.
    const std::string old_format = "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1690000000\"\n"
                                   "\t\"ContentStatsID\"\t\t\"-123\"\n\t\"1\"\t\t\"D:\\\\SteamLibrary\"\n}\n";
    // The same text with CRLF line ends must give the same paths, so the CR before each LF may not
    // end up in a value.
    std::string crlf;
    for (char c : new_format)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const Paths both = {"C:\\Program Files (x86)\\Steam", "D:\\SteamLibrary"};
    // Worked example for the backslash rows: the value a\\\b holds three. Read from the left, the
    // first two become one and the third has no partner and stays, which leaves a\\b. A single
    // one, as in a\b, is kept as it is.
    const std::pair<std::string, Paths> cases[] = {
        {new_format, both},
        {crlf, both},
        {old_format, {}},
        {"", {}},
        {"\t\"path\"\t\t\"/home/joueur/.local/share/Steam\"", {"/home/joueur/.local/share/Steam"}},
        {"\"path\"\t\t\"\"", {}},
        {"\"path\"", {}},
        {"\"Path\"\t\t\"D:\\\\Lib\"", {}},
        {"\"pathx\"\t\"D:\\\\Lib\"", {}},
        {"path\t\"D:\\\\Lib\"", {}},
        {"x \"path\" \"D:\\\\Lib\"", {}},
        // Stray quotes: every quote at either end goes, those inside stay.
        {"\"path\" \"\"D:\\\\Lib\"\"", {"D:\\Lib"}},
        {"\"path\"\"D:\\\\Lib\"", {"D:\\Lib"}},
        {"\"path\" D:\\\\Lib", {"D:\\Lib"}},
        {"\"path\" \"D:\\\\Lib\" \"extra\"", {"D:\\Lib\" \"extra"}},
        // Backslashes: each pair becomes one, from the left.
        {"\"path\" \"\\\\\\\\server\\\\share\"", {"\\\\server\\share"}},
        {"\"path\" \"a\\\\\\b\"", {"a\\\\b"}},
        {"\"path\" \"a\\b\"", {"a\\b"}},
        // White space around lines and values, Unicode spaces included; a lone CR ends no line.
        {"  \"path\" \t \"E:\\\\Jeux\" \t\r\n", {"E:\\Jeux"}},
        {"\"path\"\u00A0\"E:\\\\Jeux\"\u3000", {"E:\\Jeux"}},
        {"\"path\" \"A\"\r\"path\" \"B\"", {"A\"\r\"path\" \"B"}},
        {"\"path\" \"É:\\\\Données\"", {"É:\\Données"}},
    };
    // PrintToString escapes control characters, so a failing row shows its tabs and line ends
    // instead of breaking up the output.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(steam_library_paths(text), expected) << testing::PrintToString(text);
}

// Each name is put to all three games, so a rule that grows too wide fails here even when the
// right game still matches.
TEST(MatchesGameKeywords, RulesPerGame) {
    struct Case {
        std::string_view name;
        // The answers expected for the three games, in the order of the checks below. No row has
        // more than one true: the rules are meant to exclude each other on these names.
        bool qm, qma, va;
    };
    // "Ambrel" alone matches nothing; with "Quillmoor" it goes to the second game, and adding
    // "Red" moves it to the third. Near misses matter as much: "QMA" matches but "qma2" does not,
    // and "QUILLMOOR_FR" matches but "Quillmoor-FR" does not.
    const Case cases[] = {
        {"Quillmoor", true, false, false},
        {"quillmoor fr", true, false, false},
        {"QUILLMOOR_FR", true, false, false},
        {"Quillmoor Saves", false, false, false},
        {"Quillmoor-FR", false, false, false},
        {"Quillmoor Ambrel", false, true, false},
        {"QMA", false, true, false},
        {"qma2", false, false, false},
        {"My quillmoor.AMBREL copy", false, true, false},
        {"Quillmoor Ambrel Red", false, false, true},
        {"Red Ambrel", false, false, true},
        {"Ambrel", false, false, false},
        {"Quillmoor Red & Ambrel", false, false, true},
        {"QuillmoorRedAndAmbrel", false, false, true},
        // Only ASCII letters change case.
        {"QUILLMOÖR AMBREL", false, false, false},
        {"Ｑma", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matches_game_keywords(GameId::Qm, c.name), c.qm) << c.name;
        EXPECT_EQ(matches_game_keywords(GameId::Qma, c.name), c.qma) << c.name;
        EXPECT_EQ(matches_game_keywords(GameId::Va, c.name), c.va) << c.name;
    }
}

// The text of a Steam library file naming `folder`, backslashes doubled as Steam writes them.
std::string library_file(const fs::path& folder) {
    // Going byte by byte is correct for UTF-8: the bytes of a multi-byte character are all above
    // 0x7F, so none of them can be taken for a backslash.
    std::string text;
    for (char c : path_to_utf8(folder))
        text += c == '\\' ? std::string("\\\\") : std::string(1, c);
    // The result is a complete block, so several can be joined to make a file that names several
    // libraries in a known order.
    return "\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + text + "\"\n\t}\n}\n";
}

// The list must come out as Steam folders first, then the common roots, then the folders under the
// three user variables, then the current folder.
TEST(SearchRoots, OrderOfEverySource) {
    Sandbox sandbox;
    const fs::path steam = sandbox.make_dir("steam");
    sandbox.make_dir("steam/steamapps/common");
    sandbox.make_dir("libA/steamapps/common");
    sandbox.make_dir("libB/steamapps/common");
    sandbox.make_dir("libD/steamapps/common");
    // libE exists but has no steamapps/common, so being named in the library file must not be
    // enough to make it a root.
    sandbox.make_dir("libE");
    // Steam lists its own folder too: it is added once.
    sandbox.write("steam/steamapps/libraryfolders.vdf", library_file(steam) + library_file(sandbox / "libA") +
                                                            library_file(sandbox / "missing") +
                                                            library_file(sandbox / "libE"));
    // This second file is read after the one in steamapps, hence libB after libA in the expected
    // list. It names the Steam folder once more, which must not add it again.
    sandbox.write("steam/config/libraryfolders.vdf", library_file(sandbox / "libB") + library_file(steam));
    // A library file that is not UTF-8 is skipped whole.
    sandbox.write("other/steamapps/libraryfolders.vdf", library_file(sandbox / "libD") + "\xFF");
    const fs::path cwd = sandbox.make_dir("cwd");

    // None of these three folders is created, yet their subfolders are expected below. User
    // folders are listed without a check that they exist, unlike Steam libraries.
    ScopedEnv local("LOCALAPPDATA", path_to_utf8(sandbox / "local"));
    ScopedEnv roaming("APPDATA", path_to_utf8(sandbox / "roaming"));
    ScopedEnv profile("USERPROFILE", path_to_utf8(sandbox / "profile"));
    ScopedCurrentDir current(cwd);
    // Both lists hold a repeat on purpose. The second "steam" must vanish, while "games" is
    // expected twice: duplicates are dropped among Steam libraries but not among common roots.
    const PlatformRoots platform{
        .steam_roots = {steam, sandbox / "absent", sandbox / "other", steam},
        .common_roots = {sandbox / "games", sandbox / "games"},
    };
    // Comparing whole vectors checks order, count and repeats at once. A new source of roots needs
    // its entry here at its exact place.
    const std::vector<fs::path> expected = {
        sandbox / "steam/steamapps/common",
        sandbox / "libA/steamapps/common",
        sandbox / "libB/steamapps/common",
        sandbox / "games",
        sandbox / "games",
        sandbox / "local/Games",
        sandbox / "local/Programs",
        sandbox / "local/GameJoltClient/Games",
        sandbox / "roaming/itch/apps",
        sandbox / "profile",
        sandbox / "profile/Games",
        sandbox / "profile/Desktop",
        sandbox / "profile/Downloads",
        sandbox / "profile/Documents",
        sandbox / "profile/Bureau",
        sandbox / "profile/Téléchargements",
        cwd,
    };
    EXPECT_EQ(search_roots(platform), expected);
}

// A library list that is no regular file is passed over at once, and so is one above 1 MiB.
TEST(SearchRoots, LibraryListsThatAreNotSmallRegularFilesAreSkipped) {
    Sandbox sandbox;
    const fs::path steam = sandbox.make_dir("steam");
    sandbox.make_dir("steam/steamapps/common");
    sandbox.make_dir("libA/steamapps/common");
    // The same valid list is used at both sizes below, so only the file's length can change the
    // outcome.
    const std::string list = library_file(sandbox / "libA");
    ScopedCurrentDir current(sandbox.make_dir("cwd"));
    const PlatformRoots platform{.steam_roots = {steam}, .common_roots = {}};
    // Only the first two roots are kept, because the user variables are not replaced in this test
    // and what follows differs between machines. Taking two needs at least two roots: Steam's own
    // folder and the current folder supply them.
    const auto roots_of = [&] {
        const auto roots = search_roots(platform);
        return std::vector<fs::path>(roots.begin(), roots.begin() + 2);
    };
    const fs::path list_path = sandbox / "steam/steamapps/libraryfolders.vdf";
    // Padding brings the file to exactly 1 MiB, 1048576 bytes, the largest size still read. Blank
    // lines name no library, so they change nothing but the length.
    sandbox.write("steam/steamapps/libraryfolders.vdf", list + std::string((1 << 20) - list.size(), '\n'));
    EXPECT_EQ(roots_of()[1], sandbox / "libA/steamapps/common");
    // One byte more, 1048577, and the list is ignored. The second root is then whatever source
    // comes next, so the check can only say that it is not libA.
    sandbox.write("steam/steamapps/libraryfolders.vdf",
                  list + std::string((1 << 20) - list.size() + 1, '\n'));
    EXPECT_NE(roots_of()[1], sandbox / "libA/steamapps/common");
    // Each kind of special file takes the list's place in turn. Steam's own folder must still come
    // first, since it does not depend on the list.
    for (const qm::test::SpecialFile kind : qm::test::special_files) {
        SCOPED_TRACE(qm::test::special_file_name(kind));
        const qm::test::SpecialFileAt special(list_path, kind);
        EXPECT_EQ(roots_of()[0], sandbox / "steam/steamapps/common");
        EXPECT_NE(roots_of()[1], sandbox / "libA/steamapps/common");
        // Opening a named pipe for reading blocks until something writes to it, so the file's kind
        // has to be known before the search tries to read it.
        EXPECT_FALSE(special.reader_waited());
    }
}

TEST(SearchRoots, UnsetVariablesAddNothing) {
    Sandbox sandbox;
    ScopedEnv local("LOCALAPPDATA", std::nullopt);
    ScopedEnv roaming("APPDATA", std::nullopt);
    ScopedEnv profile("USERPROFILE", std::nullopt);
    // HOME is set but empty, unlike the three removed above. It must count as unset: joined to
    // subfolder names, an empty base would give relative paths.
    ScopedEnv home("HOME", "");
    ScopedCurrentDir current(sandbox.root());
    EXPECT_EQ(search_roots(PlatformRoots{}), std::vector<fs::path>{sandbox.root()});
}

// Detection over a sandbox: the platform's roots are replaced and the environment and
// the current folder point into the sandbox, so nothing of the machine is seen.
class Detection : public testing::Test {
protected:
    // HOME gets an empty folder of its own instead of being removed, so any root derived from it
    // exists inside the sandbox and holds no game.
    Detection()
        : local_("LOCALAPPDATA", std::nullopt), roaming_("APPDATA", std::nullopt),
          profile_("USERPROFILE", std::nullopt), home_("HOME", path_to_utf8(sandbox_.make_dir("home"))),
          current_(sandbox_.make_dir("cwd")) {}

    // Names are relative to the sandbox and need not exist. The roots are handed over through a
    // callable that refers to a local variable, which is valid only while this call runs.
    DetectedFolders detect(std::vector<std::string> steam, std::vector<std::string> common) {
        PlatformRoots roots;
        for (const auto& name : steam)
            roots.steam_roots.push_back(sandbox_ / name);
        for (const auto& name : common)
            roots.common_roots.push_back(sandbox_ / name);
        return detect_games([&roots] { return roots; });
    }

    // Creates each entry: a name ending in '/' is a folder, any other a file.
    void make(const std::vector<std::string>& entries) {
        // Parent folders need no entry of their own: writing a file is enough to create the path
        // to it. The one-byte content is enough because these tests tell game folders by file
        // names.
        for (const std::string& entry : entries) {
            if (entry.ends_with('/'))
                sandbox_.make_dir(entry);
            else
                sandbox_.write(entry, "x");
        }
    }

    // Returns an optional so that it can stand beside std::nullopt in a conditional expression. It
    // only joins the path and does not look at the disk.
    std::optional<fs::path> at(std::string_view relative) const { return sandbox_ / relative; }

    // Must stay the first member. Members are initialised in this order and the constructor makes
    // folders in the sandbox for the ones below; destruction runs in reverse, so the sandbox
    // outlives the variables and current folder that point into it.
    Sandbox sandbox_;
    ScopedEnv local_, roaming_, profile_, home_;
    ScopedCurrentDir current_;
};

// Two passes are pinned down here. Known folder names are tried in every root first, and keywords
// only afterwards, so a known name in a later root wins over a keyword match in an earlier one.
TEST_F(Detection, PassesAndRoots) {
    struct Case {
        std::string_view name;
        std::vector<std::string> entries;
        // Steam library files, each naming one library.
        std::vector<std::pair<std::string, std::string>> library_files;
        // Roots handed to detect(), relative to the sandbox. Some rows name folders that do not
        // exist, which must be skipped without error.
        std::vector<std::string> steam;
        std::vector<std::string> common;
        // Expected folders relative to the sandbox; one left unset means that the game must be
        // reported as not found.
        std::optional<std::string> qm, qma, va;
    };
    // The folder reported is the one holding the data file, not the one whose name matched: for
    // games/Quillmoor/v1.08/runner the answer is games/Quillmoor/v1.08. A matching name without
    // such a file, as with a lone readme.txt, does not end the search.
    const Case cases[] = {
        {"nothing anywhere", {"games/"}, {}, {"steam"}, {"games", "absent"}, {}, {}, {}},
        {"first root wins",
         {"steam/steamapps/common/Quillmoor/data.win", "games/Quillmoor/data.win"},
         {},
         {"steam"},
         {"games"},
         "steam/steamapps/common/Quillmoor",
         {},
         {}},
        {"library named by the library file",
         {"lib/steamapps/common/Quillmoor Ambrel/assets/game.unx", "games/Quillmoor Ambrel/data.win"},
         {{"steam/config/libraryfolders.vdf", "lib"}},
         {"steam"},
         {"games"},
         {},
         "lib/steamapps/common/Quillmoor Ambrel",
         {}},
        {"game folder one level down",
         {"games/Quillmoor/v1.08/runner"},
         {},
         {},
         {"games"},
         "games/Quillmoor/v1.08",
         {},
         {}},
#ifdef _WIN32
        // Names that differ by case alone are one entry on Windows: a folder found under
        // the table's first spelling is reported with that spelling.
        {"known name that is a file",
         {"games/Quillmoor", "games/Quillmoor FR/data.win"},
         {},
         {},
         {"games"},
         "games/Quillmoor FR",
         {},
         {}},
        {"known names in table order",
         {"games/Quillmoor FR/data.win", "games/QUILLMOOR/data.win"},
         {},
         {},
         {"games"},
         "games/Quillmoor",
         {},
         {}},
#else
        {"known name that is a file",
         {"games/Quillmoor", "games/QUILLMOOR/data.win"},
         {},
         {},
         {"games"},
         "games/QUILLMOOR",
         {},
         {}},
        {"known names in table order",
         {"games/Quillmoor FR/data.win", "games/QUILLMOOR/data.win"},
         {},
         {},
         {"games"},
         "games/QUILLMOOR",
         {},
         {}},
#endif
        {"known folder without a game, next root",
         {"games/Quillmoor/saves/", "games/Quillmoor/readme.txt", "more/Quillmoor/data.win"},
         {},
         {},
         {"games", "more"},
         "more/Quillmoor",
         {},
         {}},
        {"keyword pass",
         {"games/QMA/data.win", "games/Quillmoor Ambrel Red/data.win", "games/Quillmoor Saves/data.win"},
         {},
         {},
         {"games"},
         {},
         "games/QMA",
         "games/Quillmoor Ambrel Red"},
        {"second game's folder is never the first game's",
         {"games/Quillmoor Ambrel/data.win"},
         {},
         {},
         {"games"},
         {},
         "games/Quillmoor Ambrel",
         {}},
        {"keyword folder with the game one level down",
         {"games/my quillmoor-ambrel copy/v2/data.win"},
         {},
         {},
         {"games"},
         {},
         "games/my quillmoor-ambrel copy/v2",
         {}},
        {"keyword for the first game",
         {"games/QUILLMOOR_FR/game.unx"},
         {},
         {},
         {"games"},
         "games/QUILLMOOR_FR",
         {},
         {}},
        {"known names beat keywords of an earlier root",
         {"games/QMA/data.win", "more/QuillmoorAmbrel/data.win"},
         {},
         {},
         {"games", "more"},
         {},
         "more/QuillmoorAmbrel",
         {}},
        {"keyword folder that is not a game folder",
         {"games/Red Ambrel/readme.txt"},
         {},
         {},
         {"games"},
         {},
         {},
         {}},
    };
    for (const Case& c : cases) {
        make(c.entries);
        for (const auto& [file, library] : c.library_files)
            sandbox_.write(file, library_file(sandbox_ / library));
        // A game that is not found still has its entry, with an empty value. Leaving the key out
        // would make the comparison fail.
        const DetectedFolders expected = {
            {GameId::Qm, c.qm ? at(*c.qm) : std::nullopt},
            {GameId::Qma, c.qma ? at(*c.qma) : std::nullopt},
            {GameId::Va, c.va ? at(*c.va) : std::nullopt},
        };
        EXPECT_EQ(detect(c.steam, c.common), expected) << c.name;
        // All rows share one sandbox, so a folder left behind would be found by the next row. A
        // row that uses another top folder must add it to this list.
        for (const char* top : {"steam", "lib", "games", "more"})
            fs::remove_all(sandbox_ / top);
    }
}

TEST_F(Detection, UserFoldersAndCurrentFolder) {
    // These override the fixture's unset variables for this test only. Being locals, they are
    // destroyed before the fixture's own members.
    ScopedEnv local("LOCALAPPDATA", path_to_utf8(sandbox_ / "local"));
    ScopedEnv profile("USERPROFILE", path_to_utf8(sandbox_ / "profile"));
    // Each game sits under a different source, and no Steam or common root is passed below, so
    // each of the three sources has to work by itself.
    make({"local/Games/Quillmoor/data.win", "profile/Téléchargements/QuillmoorRedAndAmbrel/data.win",
          "cwd/Quillmoor_Ambrel/data.win"});
    const DetectedFolders expected = {
        {GameId::Qm, at("local/Games/Quillmoor")},
        {GameId::Qma, at("cwd/Quillmoor_Ambrel")},
        {GameId::Va, at("profile/Téléchargements/QuillmoorRedAndAmbrel")},
    };
    EXPECT_EQ(detect({}, {}), expected);
}

#ifndef _WIN32
TEST_F(Detection, FolderNamesThatAreNotUnicodeAreSkipped) {
    // The byte 0xFF never occurs in UTF-8. The rest of the name would match the second game's
    // keywords and the folder does hold a data file, so that byte alone is what rules it out.
    const fs::path folder = sandbox_.root() / "games" / fs::path(std::string("quillmoor ambrel \xFF"));
    fs::create_directories(folder);
    qm::test::write_file(folder / "data.win", "x");
    EXPECT_EQ(detect({}, {"games"}).at(GameId::Qma), std::nullopt);
}
#endif

// Without an argument detection uses the platform's real roots, so a game installed on the machine
// may be found. Only the presence of the three entries is checked, not their values.
TEST_F(Detection, PlatformRootsAlwaysGiveThreeEntries) {
    const DetectedFolders folders = detect_games();
    EXPECT_EQ(folders.size(), 3u);
    for (GameId game : all_games)
        EXPECT_TRUE(folders.contains(game));
}

} // namespace
