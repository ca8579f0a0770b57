#include "platform/game_roots.h"

#include "support/sandbox.h"

#include <gtest/gtest.h>

namespace {
namespace fs = std::filesystem;
using qm::test::ScopedEnv;

#ifndef _WIN32
TEST(GameRoots, SteamStandInsFollowHomeAndXdgDataHome) {
    ScopedEnv home("HOME", "/home/joueur");
    {
        ScopedEnv data("XDG_DATA_HOME", std::nullopt);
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
        ScopedEnv profile("USERPROFILE", "/profil");
        EXPECT_EQ(qm::platform::user_profile_folder(), fs::path("/profil"));
    }
    {
        // Without a home folder nothing is made up: no root becomes relative.
        ScopedEnv home("HOME", "");
        ScopedEnv profile("USERPROFILE", std::nullopt);
        ScopedEnv data("XDG_DATA_HOME", std::nullopt);
        EXPECT_TRUE(qm::platform::common_game_roots().empty());
        EXPECT_TRUE(qm::platform::steam_roots().empty());
        EXPECT_EQ(qm::platform::user_profile_folder(), std::nullopt);
    }
}
#endif

} // namespace
