/*
 * Checks the file helpers: the text made from an error code, replacing one file by another, and
 * splitting a path into its root and components. The first two meet in the replacement test, which
 * recognises the reason of a failure by the code at the end of its text. Path splitting is pure
 * text work, driven by a table that differs by system.
 */
#include "platform/files.h"

#include "platform/text.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using namespace qm::platform;

TEST(OsErrorText, NamesTheCodeAfterTheDescription) {
#ifdef _WIN32
    const std::error_code not_found(2, std::system_category()); // ERROR_FILE_NOT_FOUND
#else
    const std::error_code not_found(ENOENT, std::system_category());
#endif
    const std::string text = os_error_text(not_found);
    EXPECT_TRUE(text.ends_with(" (os error 2)")) << text;
    // The description depends on the system and its language, so the test asks only that something
    // stands before the suffix.
    EXPECT_GT(text.size(), std::string(" (os error 2)").size());
}

TEST(OsErrorText, AnErrnoValueKeepsTheRuntimeDescription) {
    // On Windows errno 13 and Win32 error 13 mean different things.
    const std::error_code denied(EACCES, std::generic_category());
    // The description has to come from the error's own category: looked up as a Win32 code, 13
    // would be described as invalid data instead of denied access.
    EXPECT_EQ(os_error_text(denied), std::generic_category().message(EACCES) + " (os error 13)");
}

TEST(ReplaceFile, ReplacesAnExistingTargetAndReportsFailures) {
    qm::test::Sandbox sandbox;
    const auto from = sandbox.write("new.tmp", "new");
    const auto to = sandbox.write("data.win", "old");
    ASSERT_TRUE(replace_file(from, to));
    EXPECT_EQ(qm::test::read_file(to), "new");
    // The source must be gone, which tells a move from a copy.
    EXPECT_FALSE(std::filesystem::exists(from));

    // A missing source is error 2 on both systems (ENOENT, ERROR_FILE_NOT_FOUND).
    const auto missing = replace_file(sandbox / "absent", to);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(os_error_text(missing.error()).ends_with(" (os error 2)")) << os_error_text(missing.error());
    // A failed replacement leaves the target as the first, successful one made it.
    EXPECT_EQ(qm::test::read_file(to), "new");
}

TEST(SplitRoot, KeepsTheRootWholeAndListsTheComponents) {
    // The root is expected exactly as spelled in the path, separators included, and is empty for a
    // relative path.
    struct Case {
        std::string path;
        std::string root;
        std::vector<std::string> components;
    };
    // In "//nas/jeux/a/b" the server and the share both belong to the root, which leaves "a" and
    // "b" as components. "C:Jeux" is relative to the drive's current folder, so its root has no
    // separator. Repeated and trailing separators yield no empty components, while "." and ".."
    // are listed and not resolved.
    const Case cases[] = {
#ifdef _WIN32
        {R"(C:\Jeux\Quillmoor)", R"(C:\)", {"Jeux", "Quillmoor"}},
        {R"(c:/Jeux//Quillmoor/)", "c:/", {"Jeux", "Quillmoor"}},
        {"C:Jeux", "C:", {"Jeux"}},
        {R"(\Jeux\Quillmoor)", R"(\)", {"Jeux", "Quillmoor"}},
        {R"(\\nas\jeux\Quillmoor Ambrel FR)", R"(\\nas\jeux\)", {"Quillmoor Ambrel FR"}},
        {"//nas/jeux/a/b", "//nas/jeux/", {"a", "b"}},
        {R"(\\nas\jeux)", R"(\\nas\jeux)", {}},
        {R"(\\?\C:\Jeux\Quillmoor)", R"(\\?\C:\)", {"Jeux", "Quillmoor"}},
        // Only backslashes separate after the verbatim prefix.
        {R"(\\?\C:\a/b\c)", R"(\\?\C:\)", {"a/b", "c"}},
        {R"(\\?\UNC\nas\jeux\Quillmoor)", R"(\\?\UNC\nas\jeux\)", {"Quillmoor"}},
        {R"(\\?\unc\nas\jeux)", R"(\\?\unc\nas\jeux)", {}},
        {R"(\\?\Volume{d1}\Jeux)", R"(\\?\Volume{d1}\)", {"Jeux"}},
        {R"(\??\C:\Jeux)", R"(\??\C:\)", {"Jeux"}},
        {R"(\\.\C:\Jeux)", R"(\\.\C:\)", {"Jeux"}},
        {R"(\\.\UNC\nas\jeux\a)", R"(\\.\UNC\nas\jeux\)", {"a"}},
        {R"(Jeux\..\Quillmoor\.)", "", {"Jeux", "..", "Quillmoor", "."}},
#else
        {"/home/joueur/Games/Quillmoor", "/", {"home", "joueur", "Games", "Quillmoor"}},
        {"//home//joueur/", "/", {"home", "joueur"}},
        {"Games/../Quillmoor/.", "", {"Games", "..", "Quillmoor", "."}},
        // A backslash is part of a name here.
        {R"(\\nas\jeux)", "", {R"(\\nas\jeux)"}},
#endif
        {"", "", {}},
    };
    for (const Case& c : cases) {
        // Paths are converted from UTF-8 and back, so one table type serves wide and narrow native
        // paths alike.
        const RootedPath split = split_root(path_from_utf8(c.path));
        EXPECT_EQ(path_to_utf8(split.root), c.root) << c.path;
        std::vector<std::string> components;
        for (const auto& component : split.components)
            components.push_back(path_to_utf8(component));
        EXPECT_EQ(components, c.components) << c.path;
    }
}

} // namespace
