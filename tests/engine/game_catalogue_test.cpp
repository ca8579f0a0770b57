/*
 * Checks how a game's files are found and where its pack is installed, using temporary folders and
 * temporary environment variables. Backup names and install folders are plain tables of input and
 * expected path. The folder tests build small trees and put two questions to them: whether a
 * folder looks like a game at all, and which data file it holds. The answers can differ, since a
 * folder may show signs of a game without having a data file.
 */
#include "engine/game_catalogue.h"

#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {
using namespace qm::engine;
namespace fs = std::filesystem;
using qm::test::Sandbox;
using qm::test::ScopedEnv;

// A name without an extension is treated as if it ended in .win, so datafile becomes
// datafile.win.bak. With several dots, .bak simply goes at the end.
TEST(BackupPath, AppendsBakToTheExtension) {
    const std::pair<fs::path, fs::path> cases[] = {
        {"game/data.win", "game/data.win.bak"},
        {"game/assets/game.unx", "game/assets/game.unx.bak"},
        {"game.unx", "game.unx.bak"},
        {"game/datafile", "game/datafile.win.bak"},
        {"a.b.c", "a.b.c.bak"},
    };
    for (const auto& [data, backup] : cases)
        EXPECT_EQ(backup_path(data), backup) << data;
#ifndef _WIN32
    // An extension that is not valid Unicode is handled like a missing one and replaced by
    // .win.bak.
    EXPECT_EQ(backup_path(fs::path(std::string("x/data.\xFF"))), fs::path("x/data.win.bak"));
#endif
}

TEST(DefaultInstallDir, TheSystemsGamesFolderElseTheCurrentFolder) {
    // An empty optional stands for a variable that is not set. An empty HOME gives the same result
    // as an unset one: a folder under the current one.
    struct Case {
        std::optional<std::string> local_app_data;
        std::optional<std::string> user_profile;
        std::optional<std::string> home;
        GameId game;
        fs::path expected;
    };
    const Case cases[] = {
#ifdef _WIN32
        {"C:\\Users\\joueur\\AppData\\Local", "C:\\Users\\joueur", std::nullopt, GameId::Qm,
         "C:\\Users\\joueur\\AppData\\Local\\Games\\Quillmoor FR"},
        {std::nullopt, "C:\\Users\\joueur", std::nullopt, GameId::Va,
         "C:\\Users\\joueur\\Games\\Quillmoor Red & Ambrel FR"},
        {std::nullopt, std::nullopt, std::nullopt, GameId::Va, ".\\Quillmoor Red & Ambrel FR"},
#else
        // The Windows variables mean nothing here: the pack goes where detection looks.
        {"/home/joueur/AppData/Local", "/home/joueur/profil", "/home/joueur", GameId::Qm,
         "/home/joueur/Games/Quillmoor FR"},
        {std::nullopt, std::nullopt, "/home/joueur", GameId::Qma, "/home/joueur/Games/Quillmoor Ambrel FR"},
        {std::nullopt, "/home/joueur", std::nullopt, GameId::Va, "./Quillmoor Red & Ambrel FR"},
        {std::nullopt, std::nullopt, "", GameId::Va, "./Quillmoor Red & Ambrel FR"},
        // A value that is not valid Unicode counts as unset.
        {std::nullopt, std::nullopt, std::string("/bad\xFF"), GameId::Qma, "./Quillmoor Ambrel FR"},
#endif
    };
    for (const Case& c : cases) {
        // All three variables are set or cleared for each case, so the result does not depend on
        // the environment of whoever runs the tests.
        const ScopedEnv local("LOCALAPPDATA", c.local_app_data);
        const ScopedEnv profile("USERPROFILE", c.user_profile);
        const ScopedEnv home("HOME", c.home);
        EXPECT_EQ(default_install_dir(c.game), c.expected) << c.expected;
    }
}

// The two tests look for the same names in different orders: is_game_folder for a sign of a
// game, find_game_data for the data file, which prefers the Linux build.
TEST(GameFolder, BothTestOrders) {
    struct Case {
        std::vector<std::string> files;
        bool is_game;
        std::optional<std::string> data;
        bool linux_build;
    };
    // The data file is sought as assets/game.unx, then game.unx, then data.win, so a folder with
    // all three gives the first. A runner alone marks a game but provides no data file.
    const Case cases[] = {
        {{}, false, std::nullopt, false},
        {{"runner"}, true, std::nullopt, false},
        {{"data.win"}, true, "data.win", false},
        {{"game.unx"}, true, "game.unx", true},
        {{"assets/game.unx"}, true, "assets/game.unx", true},
        {{"data.win", "game.unx"}, true, "game.unx", true},
        {{"game.unx", "assets/game.unx", "data.win"}, true, "assets/game.unx", true},
        {{"other.txt", "assets/other"}, false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        Sandbox sandbox;
        for (const auto& file : c.files)
            sandbox.write(file, "x");
        EXPECT_EQ(is_game_folder(sandbox.root()), c.is_game) << testing::PrintToString(c.files);
        const auto data = find_game_data(sandbox.root());
        // Stops on a mismatch, so that the expected value is present when it is dereferenced
        // below.
        ASSERT_EQ(data.has_value(), c.data.has_value()) << testing::PrintToString(c.files);
        if (data) {
            EXPECT_EQ(data->data_file, sandbox / *c.data);
            EXPECT_EQ(data->linux_build, c.linux_build);
        }
    }
}

// The folder test asks only whether the name exists, not whether it is a regular file.
TEST(GameFolder, AFolderNamedLikeTheDataFileCounts) {
    Sandbox sandbox;
    sandbox.make_dir("data.win");
    EXPECT_TRUE(is_game_folder(sandbox.root()));
}

TEST(GameFolder, EmptyPathLooksInTheCurrentFolder) {
    Sandbox sandbox;
    sandbox.write("data.win", "x");
    qm::test::ScopedCurrentDir here(sandbox.root());
    const auto data = find_game_data("");
    ASSERT_TRUE(data);
    // The result stays relative, without a leading dot: paths compare element by element, so
    // ./data.win would not be equal.
    EXPECT_EQ(data->data_file, fs::path("data.win"));
    EXPECT_TRUE(is_game_folder(""));
}

} // namespace
