// The data files' digests are read once per version of each file, whoever asks: start-up,
// the manifest thread, the jobs; a changed file is read again, and a job's written file is
// never read back for its digest.
#include "engine/digest_cache.h"

#include "engine/manifest_fetch.h"
#include "engine/state_file.h"
#include "platform/files.h"
#include "platform/text.h"
#include "support/job_sandbox.h"
#include "support/sandbox.h"
#include "support/xdelta_tool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {
using namespace qm::engine;
namespace fs = std::filesystem;
using qm::test::HttpReply;
using qm::test::JobSandbox;
using qm::test::Sandbox;
using qm::test::write_file;

// The digest cache is asked five times for one file under different spellings. The read counter
// takes no argument and is shared by the whole process, so this test and the others compare it
// with a value taken beforehand instead of a fixed number.
TEST(DataFileDigest, OneReadForTheSameVersionHoweverTheFileIsNamed) {
    Sandbox sandbox;
    const fs::path file = sandbox.write("game/data.win", "data");
    // The last spelling goes through sub/.., which some systems resolve only if the folder exists.
    sandbox.make_dir("game/sub");
    const std::uint64_t before = data_file_hash_count();
    const auto digest = data_file_digest(file);
    ASSERT_TRUE(digest);
    // sha256_file_hex is the reference computed outside the cache. It does not raise the counter,
    // or the total of one read checked at the end could not hold.
    EXPECT_EQ(digest, sha256_file_hex(file));
    const std::string folder_text = qm::platform::path_to_utf8(sandbox / "game");
    for (const std::string& other : {folder_text + "/data.win", folder_text + "//data.win",
                                     folder_text + "/./data.win", folder_text + "/sub/../data.win"}) {
        EXPECT_EQ(data_file_digest(qm::platform::path_from_utf8(other)), digest) << other;
    }
    EXPECT_EQ(data_file_hash_count(), before + 1);
}

// The changes run in order on one file, each starting from the version the previous one left. The
// cache must notice every one of them, then answer a repeated question without reading again.
TEST(DataFileDigest, ANewVersionOfTheFileIsReadAgain) {
    Sandbox sandbox;
    const fs::path file = sandbox.write("data.win", "first content");
    const fs::path elsewhere = sandbox.write("other", "other content");
    // Each change keeps everything but one part of the file's version.
    struct Change {
        const char* name;
        std::function<void()> make;
        std::string content;
    };
    // Runs a write and then puts the earlier modification time back, so that neither size nor time
    // tells the new version from the old.
    const auto same_time = [&](const std::function<void()>& write) {
        std::error_code error;
        const auto time = fs::last_write_time(file, error);
        write();
        fs::last_write_time(file, time, error);
        // ASSERT macros return from the enclosing function, which here is the lambda: a failure is
        // reported but the test body goes on.
        ASSERT_FALSE(error) << error.message();
    };
    const Change changes[] = {
        {"new size", [&] { write_file(file, "longer first content"); }, "longer first content"},
        {"same size, new time",
         [&] {
             // The double space is deliberate: it keeps the text at 20 bytes, the length of
             // "longer first content". The two later contents have 20 bytes as well.
             write_file(file, "other  first content");
             std::error_code error;
             fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1), error);
         },
         "other  first content"},
        {"same size and time, written in place",
         [&] { same_time([&] { write_file(file, "xther  first content"); }); }, "xther  first content"},
        {"same size and time, another file renamed over it",
         [&] {
             // The content is written to a second file, given the current file's time and renamed
             // over it. Size and time match the old version, but it is a different file on disk.
             write_file(elsewhere, "yther  first content");
             std::error_code error;
             fs::last_write_time(elsewhere, fs::last_write_time(file), error);
             ASSERT_TRUE(qm::platform::replace_file(elsewhere, file));
         },
         "yther  first content"},
    };
    // Fills the cache with the first version, so that the first change has an old answer to
    // replace.
    ASSERT_TRUE(data_file_digest(file));
    for (const Change& change : changes) {
        const std::uint64_t before = data_file_hash_count();
        change.make();
        const fs::path copy = sandbox.write("expected", change.content);
        // The expected digest comes from a separate copy hashed outside the cache. Asking twice
        // and counting one read shows that the new version is kept as well as noticed.
        EXPECT_EQ(data_file_digest(file), sha256_file_hex(copy)) << change.name;
        EXPECT_EQ(data_file_digest(file), sha256_file_hex(copy)) << change.name;
        EXPECT_EQ(data_file_hash_count(), before + 1) << change.name;
    }
}

// Six threads ask for an uncached file of 8 MiB, long enough to read that their requests are
// likely to overlap. A thread that arrives late finds the kept answer, so the count is one with or
// without overlap.
TEST(DataFileDigest, ThreadsAskingAtOnceShareOneRead) {
    Sandbox sandbox;
    const fs::path file = sandbox.write("data.win", qm::test::random_bytes(8 << 20, 3));
    const auto expected = sha256_file_hex(file);
    const std::uint64_t before = data_file_hash_count();
    // The slots exist before any thread starts, so the references stay valid. Each thread writes
    // only its own slot, and the slots are read after the joins.
    std::vector<std::optional<std::string>> answers(6);
    std::vector<std::thread> threads;
    for (auto& answer : answers)
        threads.emplace_back([&answer, &file] { answer = data_file_digest(file); });
    for (auto& thread : threads)
        thread.join();
    for (const auto& answer : answers)
        EXPECT_EQ(answer, expected);
    EXPECT_EQ(data_file_hash_count(), before + 1);
}

TEST(DataFileDigest, AFileThatCannotBeReadIsNeverKept) {
    Sandbox sandbox;
    EXPECT_EQ(data_file_digest(sandbox / "missing"), std::nullopt);
    const fs::path file = sandbox / "late";
    // The same path fails first and succeeds once the file exists: a remembered failure would show
    // up in the last check.
    EXPECT_EQ(data_file_digest(file), std::nullopt);
    write_file(file, "now here");
    EXPECT_EQ(data_file_digest(file), sha256_file_hex(file));
}

// The temporary file is hashed first, renamed onto the target, and its digest then recorded under
// the target's name. That order lets the record step compare the renamed file with the version
// that was hashed.
TEST(WrittenDigest, IsTakenForTheRenamedFileOnlyWhileItIsUnchanged) {
    Sandbox sandbox;
    const fs::path target = sandbox.write("data.win", "old");
    const fs::path temporary = sandbox.write("data.xdelta_tmp", "patched");
    const auto written = hash_written_file(temporary);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->digest, sha256_file_hex(temporary));
    ASSERT_TRUE(qm::platform::replace_file(temporary, target));
    record_written_digest(target, *written);
    // Taken after hash_written_file, which does raise the counter, so the next question has to
    // cost nothing.
    const std::uint64_t before = data_file_hash_count();
    EXPECT_EQ(data_file_digest(target), written->digest);
    EXPECT_EQ(data_file_hash_count(), before);

    // Rewritten between the hash and the rename: the digest is not recorded.
    const fs::path next = sandbox.write("next.xdelta_tmp", "patched again");
    const auto stale = hash_written_file(next);
    ASSERT_TRUE(stale);
    // The file grows from 13 to 34 bytes after its hash, so the digest in `stale` belongs to
    // content that is gone.
    write_file(next, "something longer written meanwhile");
    ASSERT_TRUE(qm::platform::replace_file(next, target));
    record_written_digest(target, *stale);
    EXPECT_EQ(data_file_digest(target), sha256_file_hex(target));
    EXPECT_EQ(data_file_hash_count(), before + 2); // the written file's hash, then the target's
}

// Start-up, the manifest thread and a patch job that writes the data file, all on three games:
// each version of each data file is read once.
TEST(DataFileDigest, OneReadPerVersionFromStartUpToTheEndOfAJob) {
    JobSandbox jobs;
    const std::string original = qm::test::random_bytes(1 << 20, 11);
    const std::string translated = qm::test::edited_copy(original, 12);
    const fs::path fixture = jobs.sandbox().make_dir("fixture");
    write_file(fixture / "original", original);
    write_file(fixture / "translated", translated);
    qm::test::make_patch(fixture / "original", fixture / "translated", fixture / "patch");
    jobs.server().route("/downloads/qma-fr-v0.5.0.xdelta",
                        HttpReply::text(qm::test::read_file(fixture / "patch")));
    jobs.server().route("/server/downloads/versions.json",
                        HttpReply::text(R"({"projects": {"qma-fr": {"version": "0.5.0"}}})"));

    DetectedFolders detected;
    for (GameId game : all_games) {
        const std::string name = "game" + std::to_string(game_index(game));
        // Only the Qma folder gets the file the patch applies to; the others hold their own folder
        // name as content.
        jobs.sandbox().write(name + "/data.win", game == GameId::Qma ? original : name);
        detected[game] = jobs.sandbox() / name;
    }
    jobs.shared().lock()->detected_folders = detected;
    const std::uint64_t before = data_file_hash_count();

    // No folder has a state file yet, so no game is current, but the three data files are read all
    // the same.
    EXPECT_TRUE(current_games(detected, nullptr).empty());
    EXPECT_EQ(data_file_hash_count(), before + 3);
    fetch_versions_manifest(jobs.shared(),
                            manifest_urls(jobs.server().url("/server"), jobs.server().url("/m")));
    ASSERT_TRUE(jobs.shared().lock()->manifest);
    EXPECT_EQ(data_file_hash_count(), before + 3);

    // The job tests the folder, chooses its patch and writes the state file: one more read,
    // that of the file it wrote.
    jobs.request(GameId::Qma, *detected[GameId::Qma]);
    jobs.run_job();
    const SharedState state = jobs.snapshot();
    ASSERT_EQ(state.screen, Screen::Done) << state.error_text;
    EXPECT_EQ(qm::test::read_file(*detected[GameId::Qma] / "data.win"), translated);
    // Three reads from start-up plus one for the file the job wrote. Testing the folder and
    // choosing the patch reuse the digest of the original.
    EXPECT_EQ(data_file_hash_count(), before + 4);
    EXPECT_EQ(current_games(detected, nullptr), std::set<GameId>{GameId::Qma});
    EXPECT_EQ(data_file_hash_count(), before + 4);
}

TEST(DataFileDigest, ARestoredFileIsHashedByTheJobNotByTheNextFrame) {
    JobSandbox jobs;
    const fs::path folder = jobs.sandbox().make_dir("game");
    jobs.sandbox().write("game/data.win", "translated");
    jobs.sandbox().write("game/data.win.bak", "original");
    jobs.request(GameId::Qma, folder);
    jobs.shared().lock()->restore_mode = true;
    jobs.run_job();
    ASSERT_EQ(jobs.snapshot().outcome, InstallOutcome::Restored) << jobs.snapshot().error_text;
    // Taken once the job is over, so a digest the job had not recorded would appear as an extra
    // read below.
    const std::uint64_t after_job = data_file_hash_count();
    EXPECT_EQ(data_file_digest(folder / "data.win"), sha256_file_hex(folder / "data.win.bak"));
    EXPECT_EQ(data_file_hash_count(), after_job);
}

TEST(CurrentGames, AnswersAsTheOneByOneTest) {
    Sandbox sandbox;
    const fs::path current = sandbox.write("current/data.win", "translated");
    write_state_file(sandbox / "current", GameId::Va, builtin_version(GameId::Va), current);
    sandbox.write("stale/data.win", "translated");
    sandbox.make_dir("empty");
    // The cases are no folder at all, a mix where only one folder has a state file, and a map that
    // lacks the other games.
    const std::pair<DetectedFolders, std::set<GameId>> cases[] = {
        {{{GameId::Qm, std::nullopt}, {GameId::Qma, std::nullopt}, {GameId::Va, std::nullopt}}, {}},
        {{{GameId::Qm, sandbox / "empty"},
          {GameId::Qma, sandbox / "stale"},
          {GameId::Va, sandbox / "current"}},
         {GameId::Va}},
        {{{GameId::Va, sandbox / "current"}}, {GameId::Va}},
    };
    for (const auto& [detected, expected] : cases)
        EXPECT_EQ(current_games(detected, nullptr), expected);
}

} // namespace
