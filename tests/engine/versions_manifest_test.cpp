/*
 * Checks how JSON text becomes a map from project name to release, and how the version expected
 * for a game is then chosen. Each text goes through `parsed` into `manifest_from_json`, and the
 * outcome is compared as a whole value with a map built from `release`. The last two tests call
 * the digest reader and the version lookup directly, on values made by hand.
 */
#include "engine/versions_manifest.h"

#include <gtest/gtest.h>

namespace {
using namespace qm::engine;

// A release with a version and the two digests; every address absent.
ProjectRelease release(std::string version, std::optional<std::string> patch_sha256 = std::nullopt,
                       std::optional<std::string> patch_linux_sha256 = std::nullopt) {
    ProjectRelease result;
    result.version = std::move(version);
    result.patch_sha256 = std::move(patch_sha256);
    result.patch_linux_sha256 = std::move(patch_linux_sha256);
    return result;
}

// Uses EXPECT because an ASSERT cannot return from a function with a result. After a parse failure
// the caller gets a default value, so the test goes on with the failure already recorded.
JsonValue parsed(std::string_view text) {
    auto result = parse_json(text);
    EXPECT_TRUE(result.has_value()) << text;
    return result ? std::move(*result) : JsonValue();
}

TEST(ManifestFromJson, NeedsAProjectsObject) {
    // All of these are valid JSON, so a refusal comes from the shape alone. "Projects" shows that
    // the key is case-sensitive.
    for (std::string_view text : {"{}", R"({"projects": []})", R"({"projects": "x"})",
                                  R"({"projects": null})", R"({"Projects": {}})", "[]", R"("projects")"})
        EXPECT_EQ(manifest_from_json(parsed(text)), std::nullopt) << text;
    // An empty object is a manifest with no project, which differs from having no manifest at all.
    EXPECT_EQ(manifest_from_json(parsed(R"({"projects": {}, "other": 1})")), VersionsManifest{});
}

TEST(ManifestFromJson, ReadsEveryMember) {
    const auto manifest = manifest_from_json(parsed(R"({"projects": {"va-fr": {
        "version": "2.2.0",
        "patch_url": "https://example.org/p", "patch_vanilla_url": "https://example.org/v",
        "patch_linux_url": "https://example.org/l", "repack_url": "https://example.org/r",
        "repack_linux_url": "https://example.org/rl", "assets_url": "https://example.org/a",
        "patch": {"sha256": "AB12", "size": 3}, "patch_linux": {"sha256": " cd "},
        "unknown": {"version": "9"}}}})"));
    ASSERT_TRUE(manifest.has_value());
    // Digests are kept as written: "AB12" is not lowercased and " cd " keeps its spaces.
    ProjectRelease expected = release("2.2.0", "AB12", " cd ");
    expected.patch_url = "https://example.org/p";
    expected.patch_vanilla_url = "https://example.org/v";
    expected.patch_linux_url = "https://example.org/l";
    expected.repack_url = "https://example.org/r";
    expected.repack_linux_url = "https://example.org/rl";
    expected.assets_url = "https://example.org/a";
    EXPECT_EQ(*manifest, (VersionsManifest{{"va-fr", expected}}));
}

// Each member's type is tested on its own: a wrong type makes that member absent,
// or, for the digests, empty; a project without a text version is left out alone.
TEST(ManifestFromJson, PerMemberTypeRules) {
    struct Case {
        std::string_view project;
        std::optional<ProjectRelease> expected;
    };
    // A missing "patch" leaves the digest at nullopt, while a "patch" without a usable "sha256"
    // gives "". An empty version is still text, so its project is kept.
    const Case cases[] = {
        {R"({"version": "1.8.0"})", release("1.8.0")},
        {R"({"version": 1.8})", std::nullopt},
        {R"({"version": null})", std::nullopt},
        {R"({"patch_url": "https://example.org/p"})", std::nullopt},
        {R"("1.8.0")", std::nullopt},
        {R"({"version": ""})", release("")},
        {R"({"version": "1", "patch_url": null, "repack_url": 5, "assets_url": ["u"], "patch_linux_url": {}})",
         release("1")},
        {R"({"version": "1", "patch": {}})", release("1", "")},
        {R"({"version": "1", "patch": "abc"})", release("1", "")},
        {R"({"version": "1", "patch": null})", release("1", "")},
        {R"({"version": "1", "patch": {"sha256": 12}})", release("1", "")},
        {R"({"version": "1", "patch_linux": []})", release("1", std::nullopt, "")},
        {R"({"version": "1", "patch": {"sha256": "ab"}, "patch_linux": 0})", release("1", "ab", "")},
    };
    for (const Case& c : cases) {
        // The valid "qma-fr" follows the project under test. With `"version": 1.8` the result must
        // hold "qma-fr" alone, which shows that one bad project does not cost its neighbours.
        const std::string text = std::string(R"({"projects": {"qm-fr": )") + std::string(c.project) +
                                 R"(, "qma-fr": {"version": "0.6.0"}}})";
        const auto manifest = manifest_from_json(parsed(text));
        ASSERT_TRUE(manifest.has_value()) << c.project;
        VersionsManifest expected{{"qma-fr", release("0.6.0")}};
        if (c.expected)
            expected.emplace("qm-fr", *c.expected);
        EXPECT_EQ(*manifest, expected) << c.project;
    }
}

TEST(ReadPatchSha256, AbsentTextOrEmpty) {
    EXPECT_EQ(read_patch_sha256(nullptr), std::nullopt);
    const JsonValue member = parsed(R"({"sha256": "x"})");
    EXPECT_EQ(read_patch_sha256(&member), "x");
}

TEST(ExpectedVersion, ManifestEntryElseBuiltIn) {
    // Qm is looked up as "qm-fr". Qma has no entry here, so it falls back to the built-in version,
    // as does Va with no manifest.
    const VersionsManifest manifest{{"qm-fr", release("1.9.0")}, {"other", release("7")}};
    EXPECT_EQ(expected_version(&manifest, GameId::Qm), "1.9.0");
    EXPECT_EQ(expected_version(&manifest, GameId::Qma), "0.5.0");
    EXPECT_EQ(expected_version(nullptr, GameId::Va), "2.1.4");
}

} // namespace
