// find_files_named on small folder trees: the name rule, the depth-first order
// of the system's listing, missing folders, and folder links that loop.
#include "engine/file_search.h"

#include "platform/text.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using qm::engine::find_files_named;
using qm::test::Sandbox;

std::vector<fs::path> search(const fs::path& folder, std::string_view name) {
    std::vector<fs::path> found;
    find_files_named(folder, name, found);
    return found;
}

TEST(FileSearch, MatchesFilesByNameIgnoringAsciiCaseOnly) {
    // No two names here differ by case alone, so the tree is the same on the file systems
    // that ignore case (Windows) and those that do not.
    Sandbox sandbox;
    sandbox.write("PATCH.XDELTA", "");
    sandbox.write("patch.xdelta.bak", "");
    sandbox.write("xpatch.xdelta", "");
    sandbox.write("sub/patch.xdelta/inside.txt", ""); // a folder of that name is searched, not matched
    sandbox.write("Été/mus_ohyes.ogg", "");
    sandbox.write("autre/MUS_OHYES.OGG", "");
    sandbox.write("autre/été.txt", "");
    EXPECT_EQ(search(sandbox.root(), "patch.xdelta"), std::vector<fs::path>{sandbox / "PATCH.XDELTA"});
    EXPECT_EQ(search(sandbox.root(), "inside.txt"),
              std::vector<fs::path>{sandbox / "sub/patch.xdelta/inside.txt"});
    auto music = search(sandbox.root(), "mus_ohyes.ogg");
    std::sort(music.begin(), music.end());
    std::vector<fs::path> expected{sandbox / "Été/mus_ohyes.ogg", sandbox / "autre/MUS_OHYES.OGG"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(music, expected);
    // Accented letters must be identical; only A to Z fold.
    EXPECT_TRUE(search(sandbox.root(), "ÉTÉ.txt").empty());
    EXPECT_EQ(search(sandbox.root(), "été.TXT"), std::vector<fs::path>{sandbox / "autre/été.txt"});
}

TEST(FileSearch, SubfolderContentsComeAtTheirPlaceInTheListing) {
    Sandbox sandbox;
    sandbox.write("a.xdelta", "");
    sandbox.write("sub/deeper/a.xdelta", "");
    sandbox.write("sub/a.xdelta", "");
    sandbox.write("z/a.xdelta", "");
    // The expected order follows the system's own listing, depth first.
    std::vector<fs::path> expected;
    const auto walk = [&](const auto& self, const fs::path& folder) -> void {
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.is_directory())
                self(self, entry.path());
            else if (entry.path().filename() == "a.xdelta")
                expected.push_back(entry.path());
        }
    };
    walk(walk, sandbox.root());
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_EQ(search(sandbox.root(), "a.xdelta"), expected);
}

TEST(FileSearch, MissingFoldersAndFilesGiveNothing) {
    Sandbox sandbox;
    const fs::path file = sandbox.write("patch.xdelta", "");
    EXPECT_TRUE(search(sandbox / "absent", "patch.xdelta").empty());
    EXPECT_TRUE(search(file, "patch.xdelta").empty());
    // Results are appended to what the list already holds.
    std::vector<fs::path> found{"earlier"};
    find_files_named(sandbox.root(), "patch.xdelta", found);
    EXPECT_EQ(found, (std::vector<fs::path>{"earlier", file}));
}

#ifndef _WIN32
TEST(FileSearch, NamesThatAreNotUnicodeNeverMatch) {
    Sandbox sandbox;
    const std::string invalid = "patch\xff.xdelta";
    qm::test::write_file(sandbox.root() / fs::path(invalid), "");
    EXPECT_TRUE(search(sandbox.root(), invalid).empty());
}

TEST(FileSearch, FollowsFolderLinksButNeverLoops) {
    Sandbox sandbox;
    sandbox.write("tree/sub/patch.xdelta", "");
    sandbox.write("elsewhere/patch.xdelta", "");
    fs::create_directory_symlink(sandbox / "tree", sandbox / "tree/sub/up");
    fs::create_directory_symlink(sandbox / "elsewhere", sandbox / "tree/other");
    auto found = search(sandbox / "tree", "patch.xdelta");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<fs::path>{sandbox / "tree/other/patch.xdelta",
                                            sandbox / "tree/sub/patch.xdelta"}));
}
#endif

} // namespace
