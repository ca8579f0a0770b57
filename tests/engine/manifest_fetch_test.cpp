#include "engine/manifest_fetch.h"

#include "engine/install_job.h"
#include "engine/state_file.h"
#include "platform/http_client.h"
#include "support/http_server.h"
#include "support/job_sandbox.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>

namespace {
using namespace qm::engine;
using qm::test::HttpReply;
using qm::test::HttpServer;

constexpr const char* good_manifest = R"({"projects": {
    "qm-fr": {"version": "1.8.0", "patch_url": null, "patch": {"sha256": " ABC "}},
    "qma-fr": {"version": 0.6, "patch_url": "https://x/qma"},
    "va-fr": {"version": "2.2.0", "assets_url": "https://x/assets", "patch": {}, "patch_linux": "nope"}}})";

class ManifestFetch : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qm::platform::http_global_init(); }

    HttpServer server;
    SharedHandle shared;

    std::vector<std::string> urls() const {
        return manifest_urls(server.url("/server"), server.url("/mirror"));
    }
    void fetch() { fetch_versions_manifest(shared, urls()); }
};

TEST_F(ManifestFetch, TheMirrorIsTriedWhenTheServerGivesNothingUsable) {
    const std::optional<HttpReply> first_replies[] = {
        std::nullopt,                                     // 404
        HttpReply::text("<html>not json</html>"),         // not JSON
        HttpReply::text(R"({"version": "1"})"),           // no "projects"
        HttpReply::text(R"({"projects": []})"),           // "projects" is not an object
        HttpReply::text("{\"projects\": {\"\xFF\": 1}}"), // not UTF-8
        HttpReply::text(good_manifest, 500),              // status other than 200
    };
    for (const auto& first : first_replies) {
        HttpServer local;
        if (first)
            local.route("/server/downloads/versions.json", *first);
        local.route("/mirror/main/patches/versions.json", HttpReply::text(good_manifest));
        SharedHandle handle;
        fetch_versions_manifest(handle, manifest_urls(local.url("/server"), local.url("/mirror")));
        const auto manifest = handle.lock()->manifest;
        ASSERT_TRUE(manifest);
        EXPECT_EQ(manifest->size(), 2u); // the project whose version is a number is left out
        EXPECT_EQ(local.requests().size(), 2u);
    }
}

// The manifest is read up to 1 MiB: a larger copy, or a body without end, is refused without
// being held in memory, and the next place is tried.
TEST_F(ManifestFetch, AManifestAboveItsLimitIsRefused) {
    const std::string small = R"({"projects": {"qm-fr": {"version": "9.0.0"}}})";
    const std::size_t limit = 1 << 20;
    const std::string at_limit = small + std::string(limit - small.size(), ' ');
    server.route("/fits", HttpReply::text(at_limit));
    const auto fits = fetch_manifest_from(server.url("/fits"));
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->at("qm-fr").version, "9.0.0");

    server.route("/over", HttpReply::text(at_limit + " "));
    EXPECT_FALSE(fetch_manifest_from(server.url("/over")));

    HttpReply endless = HttpReply::generated(std::uint64_t{1} << 40);
    endless.framing = qm::test::Framing::CloseDelimited;
    server.route("/server/downloads/versions.json", endless);
    server.route("/mirror/main/patches/versions.json", HttpReply::text(small));
    fetch();
    ASSERT_TRUE(shared.lock()->manifest);
    EXPECT_EQ(shared.lock()->manifest->at("qm-fr").version, "9.0.0");
}

TEST_F(ManifestFetch, StoresTheFirstGoodCopyWithItsMemberRules) {
    server.route("/server/downloads/versions.json", HttpReply::text(good_manifest));
    fetch();
    const auto manifest = shared.lock()->manifest;
    ASSERT_TRUE(manifest);
    const ProjectRelease& qm = manifest->at("qm-fr");
    EXPECT_EQ(qm.version, "1.8.0");
    EXPECT_FALSE(qm.patch_url);
    EXPECT_EQ(qm.patch_sha256, " ABC ");
    const ProjectRelease& va = manifest->at("va-fr");
    EXPECT_EQ(va.assets_url, "https://x/assets");
    EXPECT_EQ(va.patch_sha256, "");
    EXPECT_EQ(va.patch_linux_sha256, "");
    EXPECT_FALSE(manifest->contains("qma-fr"));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].user_agent, "QuillmoorHalvernPatcher/1.0.0 (Tarvin-Morlek)");
}

TEST_F(ManifestFetch, AnEmptyProjectListIsASuccess) {
    server.route("/server/downloads/versions.json", HttpReply::text(R"({"projects": {}})"));
    server.route("/mirror/main/patches/versions.json", HttpReply::text(good_manifest));
    fetch();
    const auto manifest = shared.lock()->manifest;
    ASSERT_TRUE(manifest);
    EXPECT_TRUE(manifest->empty());
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ManifestFetch, BothPlacesFailingLeavesNoManifestAndNoMessage) {
    fetch();
    const SharedState state = *shared.lock();
    EXPECT_FALSE(state.manifest);
    EXPECT_TRUE(state.error_text.empty());
    EXPECT_EQ(state.screen, Screen::Library);
}

TEST_F(ManifestFetch, MarksCurrentGamesAndNeverUnmarks) {
    qm::test::Sandbox sandbox;
    const auto qm_folder = sandbox.make_dir("qm");
    const auto va_folder = sandbox.make_dir("va");
    // The first game carries the announced version, not its built-in one.
    write_state_file(qm_folder, GameId::Qm, "1.9.0", sandbox.write("qm/data.win", "translated"));
    // The third game was current at start-up; the manifest announces a newer version.
    write_state_file(va_folder, GameId::Va, "2.1.4", sandbox.write("va/data.win", "old translation"));
    {
        auto state = shared.lock();
        state->detected_folders = {
            {GameId::Qm, qm_folder}, {GameId::Qma, std::nullopt}, {GameId::Va, va_folder}};
        state->up_to_date_games = {GameId::Va};
    }
    server.route(
        "/server/downloads/versions.json",
        HttpReply::text(R"({"projects": {"qm-fr": {"version": "1.9.0"}, "va-fr": {"version": "2.2.0"}}})"));
    fetch();
    const SharedState state = *shared.lock();
    ASSERT_TRUE(state.manifest);
    EXPECT_EQ(state.up_to_date_games, (std::set<GameId>{GameId::Qm, GameId::Va}));
}

// The thread hashes outside the lock. A restore that ends between its hash and its marks has
// put the original data file back and cleared the game's mark: the verdict made before the
// restore must not mark the game again.
TEST(ManifestVerdict, AJobThatWroteTheGameFolderMeanwhileVoidsIt) {
    qm::test::JobSandbox jobs;
    // Under the profile's Games folder, so that the restore's rescan finds the same folder.
    const auto folder = jobs.sandbox().make_dir("home/Games/Quillmoor Ambrel");
    const auto data = jobs.sandbox().write("home/Games/Quillmoor Ambrel/data.win", "translated");
    jobs.sandbox().write("home/Games/Quillmoor Ambrel/data.win.bak", "original");
    write_state_file(folder, GameId::Qma, "0.6.0", data);
    jobs.shared().lock()->detected_folders = {
        {GameId::Qm, std::nullopt}, {GameId::Qma, folder}, {GameId::Va, std::nullopt}};
    VersionsManifest manifest;
    manifest["qma-fr"].version = "0.6.0";

    const ManifestVerdict verdict = judge_detected_games(jobs.shared(), manifest);
    ASSERT_EQ(verdict.current, std::set<GameId>{GameId::Qma});
    jobs.request(GameId::Qma, folder);
    jobs.shared().lock()->restore_mode = true;
    jobs.run_job();
    ASSERT_EQ(jobs.snapshot().outcome, InstallOutcome::Restored) << jobs.snapshot().error_text;
    ASSERT_EQ(jobs.snapshot().detected_folders.at(GameId::Qma), folder);
    store_manifest(jobs.shared(), manifest, verdict);

    const SharedState state = jobs.snapshot();
    EXPECT_EQ(state.manifest, manifest);
    EXPECT_FALSE(state.up_to_date_games.contains(GameId::Qma));
    EXPECT_FALSE(is_up_to_date(GameId::Qma, folder, &manifest));

    // A verdict made after the restore holds.
    write_state_file(folder, GameId::Qma, "0.6.0", data);
    store_manifest(jobs.shared(), manifest, judge_detected_games(jobs.shared(), manifest));
    EXPECT_TRUE(jobs.snapshot().up_to_date_games.contains(GameId::Qma));
}

} // namespace
