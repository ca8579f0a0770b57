// A game installed under folders with accented and Japanese names, carried through
// detection, the patch, the file digest and the state file: every step must reach the
// same files, whatever the system's own encoding of names.
#include "engine/game_detection.h"
#include "engine/patch_apply.h"
#include "engine/state_file.h"
#include "engine/versions_manifest.h"

#include "platform/text.h"
#include "support/sandbox.h"
#include "support/xdelta_tool.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {
namespace fs = std::filesystem;
using namespace qm::engine;
using qm::test::read_file;
using qm::test::Sandbox;
using qm::test::ScopedCurrentDir;
using qm::test::ScopedEnv;

TEST(NonAsciiPaths, DetectionPatchDigestAndStateFile) {
    Sandbox sandbox;
    // Only the search roots below may lead to a game.
    ScopedEnv local("LOCALAPPDATA", std::nullopt);
    ScopedEnv roaming("APPDATA", std::nullopt);
    ScopedEnv profile("USERPROFILE", std::nullopt);
    ScopedEnv home("HOME", qm::platform::path_to_utf8(sandbox.make_dir("home")));
    ScopedCurrentDir current(sandbox.make_dir("cwd"));

    // The fixture patch is made under plain names: the xdelta3 tool is not under test.
    const std::string original = qm::test::random_bytes(200 * 1024, 11);
    const std::string translated = qm::test::edited_copy(original, 12);
    const fs::path fixture_source = sandbox.write("fixture/source.bin", original);
    const fs::path fixture_target = sandbox.write("fixture/target.bin", translated);
    qm::test::make_patch(fixture_source, fixture_target, sandbox / "fixture/patch.xdelta");

    const fs::path root = sandbox.make_dir("Téléchargements/日本語");
    const fs::path data = sandbox.write("Téléchargements/日本語/Quillmoor/data.win", original);
    const fs::path patch = sandbox.write("Téléchargements/日本語/Quillmoor/patch_été.xdelta",
                                         read_file(sandbox / "fixture/patch.xdelta"));

    const DetectedFolders detected = detect_games([&root] { return PlatformRoots{{}, {root}}; });
    ASSERT_EQ(detected.at(GameId::Qm), data.parent_path());
    const fs::path game = *detected.at(GameId::Qm);

    ASSERT_TRUE(apply_patch_file(data, patch, data));
    EXPECT_TRUE(read_file(data) == translated);

    const auto digest = sha256_file_hex(data);
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest, sha256_file_hex(fixture_target));

    write_state_file(game, GameId::Qm, "1.8.0", data);
    ProjectRelease release;
    release.version = "1.8.0";
    const VersionsManifest manifest{{"qm-fr", release}};
    EXPECT_TRUE(is_up_to_date(GameId::Qm, game, &manifest));
    EXPECT_NE(read_file(game / ".quillmoor_fr_state.json").find(*digest), std::string::npos);
}

} // namespace
