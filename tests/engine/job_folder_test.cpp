// The game folder as shared ground: one job at a time writes in it, across processes too;
// its temporary files are never written through a link; what an interrupted job left is
// cleared; and what a job reports as done has been flushed to the disk.
#include "engine/folder_hold.h"
#include "engine/install_job.h"
#include "engine/job_report.h"
#include "engine/state_file.h"
#include "platform/process.h"
#include "platform/text.h"
#include "support/flush_recorder.h"
#include "support/job_sandbox.h"
#include "support/xdelta_tool.h"
#include "support/zip_maker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {
using namespace qm::engine;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qm::test::HttpReply;
using qm::test::JobSandbox;
using qm::test::read_file;
using qm::test::ZipMaker;

constexpr const char* folder_in_use =
    "Une autre installation est déjà en cours dans ce dossier : attendez qu'elle se termine, puis "
    "réessayez.";

// A second game's data file, its translation, and the patch between them in "./patches".
struct PatchedGame {
    std::string original;
    std::string translated;
    fs::path folder;
    fs::path data;
};

PatchedGame patched_game(JobSandbox& jobs, std::uint64_t seed) {
    PatchedGame game;
    game.original = qm::test::random_bytes(256 << 10, seed);
    game.translated = qm::test::edited_copy(game.original, seed + 1);
    const fs::path original = jobs.sandbox().write("fixture/original", game.original);
    const fs::path translated = jobs.sandbox().write("fixture/translated", game.translated);
    fs::create_directories(jobs.work() / "patches");
    qm::test::make_patch(original, translated, jobs.work() / "patches" / "qma-fr-v0.5.0.xdelta");
    game.folder = jobs.sandbox().make_dir("game");
    game.data = jobs.sandbox().write("game/data.win", game.original);
    return game;
}

SharedState run(JobSandbox& jobs, GameId game, const fs::path& folder, bool restore = false) {
    jobs.request(game, folder);
    jobs.shared().lock()->restore_mode = restore;
    jobs.run_job();
    return jobs.snapshot();
}

bool wait_for(const std::function<bool()>& condition, std::chrono::seconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::vector<std::string> temporaries_below(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = qm::platform::path_to_utf8(entry.path().filename());
        if (is_job_temporary_name(name))
            found.push_back(qm::platform::path_to_utf8(fs::relative(entry.path(), folder)));
    }
    return found;
}

TEST(JobFolder, ASecondJobFailsAtOnceWhileTheFirstWrites) {
    JobSandbox jobs;
    const PatchedGame game = patched_game(jobs, 1);
    // No local patch: the first job holds the folder while it waits for its download.
    const fs::path local_patch = jobs.work() / "patches" / "qma-fr-v0.5.0.xdelta";
    HttpReply reply = HttpReply::text(read_file(local_patch));
    reply.header_delay = 1500ms;
    jobs.server().route("/downloads/qma-fr-v0.5.0.xdelta", reply);
    fs::remove(local_patch);
    SharedHandle first;
    {
        auto state = first.lock();
        state->selected_game = GameId::Qma;
        state->game_folder_text = qm::platform::path_to_utf8(game.folder);
    }
    start_worker(first, false, "Préparation de l'installation...", 0.05f, jobs.server().url(""));
    ASSERT_TRUE(wait_for([&] { return !jobs.server().requests().empty(); }));

    // A restore and a patch of the same folder meanwhile: both refused, nothing touched. The
    // backup is the original, so that the first job may use it when its download arrives.
    jobs.sandbox().write("game/data.win.bak", game.original);
    for (const bool restore : {true, false}) {
        const SharedState second = run(jobs, GameId::Qma, game.folder, restore);
        EXPECT_EQ(second.screen, Screen::Report) << restore;
        EXPECT_EQ(second.error_text, folder_in_use) << restore;
        EXPECT_EQ(read_file(game.data), game.original) << restore;
        EXPECT_EQ(read_file(game.folder / "data.win.bak"), game.original);
    }

    ASSERT_TRUE(wait_for([&] { return !first.lock()->busy; }));
    const SharedState state = *first.lock();
    ASSERT_EQ(state.screen, Screen::Done) << state.error_text;
    EXPECT_EQ(read_file(game.data), game.translated);
    EXPECT_TRUE(is_up_to_date(GameId::Qma, game.folder, nullptr));
    // Once the first job has ended the folder is free again.
    EXPECT_EQ(run(jobs, GameId::Qma, game.folder, true).screen, Screen::Done);
}

fs::path this_program() {
#ifdef _WIN32
    std::wstring name(32768, L'\0');
    name.resize(GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size())));
    return name;
#else
    return fs::read_symlink("/proc/self/exe");
#endif
}

// Run by JobFolder.AnotherProcessHoldingTheFolderBlocksTheJob in a process of its own: holds the
// folder named by the environment until told to let it go.
TEST(FolderHolder, HoldsTheFolderUntilReleased) {
    const char* folder = std::getenv("QM_TEST_HELD_FOLDER");
    const char* signals = std::getenv("QM_TEST_HOLDER_SIGNALS");
    if (folder == nullptr || signals == nullptr)
        GTEST_SKIP() << "started by another test only";
    const fs::path signal_folder = qm::platform::path_from_utf8(signals);
    {
        auto hold = FolderHold::take(qm::platform::path_from_utf8(folder));
        ASSERT_TRUE(hold) << hold.error();
        qm::test::write_file(signal_folder / "held", "");
        ASSERT_TRUE(wait_for([&] { return fs::exists(signal_folder / "release"); }, 60s));
    }
    qm::test::write_file(signal_folder / "released", "");
}

TEST(JobFolder, AnotherProcessHoldingTheFolderBlocksTheJob) {
    JobSandbox jobs;
    const PatchedGame game = patched_game(jobs, 3);
    const fs::path signals = jobs.sandbox().make_dir("signals");
    {
        qm::test::ScopedEnv held("QM_TEST_HELD_FOLDER", qm::platform::path_to_utf8(game.folder));
        qm::test::ScopedEnv signal("QM_TEST_HOLDER_SIGNALS", qm::platform::path_to_utf8(signals));
        ASSERT_TRUE(qm::platform::start_process(this_program(),
                                                {"--gtest_filter=FolderHolder.HoldsTheFolderUntilReleased"}));
    }
    ASSERT_TRUE(wait_for([&] { return fs::exists(signals / "held"); }));

    SharedState state = run(jobs, GameId::Qma, game.folder);
    EXPECT_EQ(state.screen, Screen::Report);
    EXPECT_EQ(state.error_text, folder_in_use);
    EXPECT_EQ(read_file(game.data), game.original);
    EXPECT_FALSE(fs::exists(game.folder / "data.win.bak"));

    qm::test::write_file(signals / "release", "");
    ASSERT_TRUE(wait_for([&] { return fs::exists(signals / "released"); }));
    state = run(jobs, GameId::Qma, game.folder);
    ASSERT_EQ(state.screen, Screen::Done) << state.error_text;
    EXPECT_EQ(read_file(game.data), game.translated);
}

// What stands at a temporary name is replaced, never written through: not a symbolic link
// (POSIX), not a hard link to a file elsewhere (both systems).
TEST(JobFolder, LinksAtTheTemporaryNamesAreNeverWrittenThrough) {
    const std::string temporaries[] = {"data.xdelta_tmp", "data.win.bak.copy_tmp",
                                       ".quillmoor_fr_state.json.tmp"};
    for (const bool symbolic : {false, true}) {
#ifdef _WIN32
        if (symbolic)
            continue; // creating symbolic links takes a privilege that tests do not have
#endif
        JobSandbox jobs;
        const PatchedGame game = patched_game(jobs, 5);
        std::vector<fs::path> outside;
        for (const std::string& name : temporaries) {
            const fs::path victim = jobs.sandbox().write("outside/" + name, "not the job's");
            outside.push_back(victim);
            if (symbolic)
                fs::create_symlink(victim, game.folder / name);
            else
                fs::create_hard_link(victim, game.folder / name);
        }
        const SharedState state = run(jobs, GameId::Qma, game.folder);
        ASSERT_EQ(state.screen, Screen::Done) << state.error_text;
        for (const fs::path& victim : outside)
            EXPECT_EQ(read_file(victim), "not the job's") << symbolic << " " << victim;
        EXPECT_EQ(fs::symlink_status(game.data).type(), fs::file_type::regular);
        EXPECT_EQ(read_file(game.data), game.translated);
        EXPECT_EQ(read_file(game.folder / "data.win.bak"), game.original);
        EXPECT_TRUE(is_up_to_date(GameId::Qma, game.folder, nullptr));
        EXPECT_EQ(temporaries_below(game.folder), std::vector<std::string>{});
    }
}

// An interrupted job's temporaries go when the next job takes the folder, and a job leaves
// none, whether it succeeds or fails. Folders and names that only look alike stay.
TEST(JobFolder, LeftoversOfAnInterruptedJobAreCleared) {
    for (const bool patch_applies : {true, false}) {
        JobSandbox jobs;
        const PatchedGame game = patched_game(jobs, 7);
        if (!patch_applies)
            jobs.sandbox().write("game/data.win", "a data file that the patch was not made from");
        for (const char* leftover : {"data.xdelta_tmp", "data.win.copy_tmp", "data.win.bak.copy_tmp",
                                     "data.win.qm_part0", "data.win.qm_part1", ".quillmoor_fr_state.json.tmp",
                                     "assets/sprites/hero.png.qm_part12", "runner.dl_part"})
            jobs.sandbox().write(std::string("game/") + leftover, std::string(4096, 'x'));
        jobs.sandbox().make_dir("game/saves.copy_tmp");
        jobs.sandbox().write("game/notes.qm_partial", "mine");
        jobs.sandbox().write("game/.copy_tmp", "mine too");

        const SharedState state = run(jobs, GameId::Qma, game.folder);
        EXPECT_EQ(state.screen, patch_applies ? Screen::Done : Screen::Report) << state.error_text;
        EXPECT_EQ(temporaries_below(game.folder), std::vector<std::string>{"saves.copy_tmp"});
        EXPECT_EQ(read_file(game.folder / "notes.qm_partial"), "mine");
        EXPECT_EQ(read_file(game.folder / ".copy_tmp"), "mine too");
    }
}

TEST(JobFolder, AKilledFullPackLeavesNoPartialEntryBehind) {
    JobSandbox jobs;
    const fs::path destination = jobs.sandbox().make_dir("dest");
    jobs.sandbox().write("dest/Pack/data.win.qm_part0", std::string(8192, 'x'));
    jobs.sandbox().write("dest/Pack/lang/fr.json.qm_part0", "{");
    jobs.sandbox().write("work/repack.zip", [&] {
        const fs::path archive = jobs.sandbox() / "pack.zip";
        ZipMaker().file("Pack/data.win", "pack data").file("Pack/lang/fr.json", "{}").write(archive);
        return read_file(archive);
    }());
    {
        auto state = jobs.shared().lock();
        state->full_pack_mode = true;
        state->destination_text = qm::platform::path_to_utf8(destination);
    }
    const SharedState state = run(jobs, GameId::Qma, "");
    ASSERT_EQ(state.screen, Screen::Done) << state.error_text;
    EXPECT_EQ(read_file(destination / "Pack/data.win"), "pack data");
    EXPECT_EQ(temporaries_below(destination), std::vector<std::string>{});
}

TEST(JobFolder, TheFirstGamesExtractionFolderGoesWithItsJob) {
    JobSandbox jobs;
    const PatchedGame game = patched_game(jobs, 9);
    const fs::path patch = jobs.sandbox() / "qm.xdelta";
    qm::test::make_patch(jobs.sandbox() / "fixture/original", jobs.sandbox() / "fixture/translated", patch);
    const fs::path archive = jobs.work() / "QM_FR_win_V1.8.zip";
    ZipMaker().file("qm-fr-win-v1.8.xdelta", read_file(patch)).file("mus_ohyes.ogg", "music").write(archive);
    const SharedState state = run(jobs, GameId::Qm, game.folder);
    ASSERT_EQ(state.screen, Screen::Done) << state.error_text;
    EXPECT_EQ(read_file(game.folder / "mus_ohyes.ogg"), "music");
    const fs::path job_folder = jobs.job_folder(job_counter.load() - 1);
    EXPECT_TRUE(fs::is_directory(job_folder));
    EXPECT_FALSE(fs::exists(job_folder / "qm_ext"));
}

// True when a recorded flush names `wanted`: the same file or folder, or for a temporary
// file renamed since, the same name in the same folder.
bool names(const fs::path& recorded, const fs::path& wanted) {
    std::error_code error;
    if (fs::exists(wanted, error))
        return fs::equivalent(recorded, wanted, error);
    return recorded.filename() == wanted.filename() &&
           fs::equivalent(recorded.parent_path(), wanted.parent_path(), error);
}

// The index of the first flush of `path` at or after `from`, or the record's size.
std::size_t flush_of(const std::vector<fs::path>& flushed, const fs::path& path, std::size_t from = 0) {
    for (std::size_t at = from; at < flushed.size(); ++at) {
        if (names(flushed[at], path))
            return at;
    }
    return flushed.size();
}

#ifndef _WIN32
// Windows keeps renames in its file system's journal and has no folder flush: there the
// folder rows of these tests do not apply.
TEST(JobFolder, TheRestoredDataFileAndTheMusicKeepTheirNamesOnTheDisk) {
    JobSandbox jobs;
    const fs::path folder = jobs.sandbox().make_dir("game");
    jobs.sandbox().write("game/assets/game.unx", "translated");
    jobs.sandbox().write("game/assets/game.unx.bak", "original");
    qm::test::FlushRecorder recorder;
    ASSERT_EQ(run(jobs, GameId::Qma, folder, true).screen, Screen::Done);
    std::vector<fs::path> flushed = recorder.flushed();
    const std::size_t copy = flush_of(flushed, folder / "assets/game.unx.copy_tmp");
    ASSERT_LT(copy, flushed.size());
    EXPECT_LT(flush_of(flushed, folder / "assets", copy + 1), flushed.size());
}

TEST(JobFolder, TheMusicCopyKeepsItsNameOnTheDisk) {
    JobSandbox jobs;
    const PatchedGame game = patched_game(jobs, 11);
    // The Linux build: the data file lies in "assets", so only the music is renamed in the game folder.
    fs::create_directory(game.folder / "assets");
    fs::rename(game.data, game.folder / "assets/game.unx");
    const fs::path patch = jobs.sandbox() / "qm.xdelta";
    qm::test::make_patch(jobs.sandbox() / "fixture/original", jobs.sandbox() / "fixture/translated", patch);
    ZipMaker()
        .file("qm-fr-linux-v1.8.xdelta", read_file(patch))
        .file("mus_ohyes.ogg", "music")
        .write(jobs.work() / "QM_FR_lin_V1.8.zip");
    qm::test::FlushRecorder recorder;
    const SharedState state = run(jobs, GameId::Qm, game.folder);
    ASSERT_EQ(state.screen, Screen::Done) << state.error_text;
    const std::vector<fs::path> flushed = recorder.flushed();
    const std::size_t copy = flush_of(flushed, game.folder / "mus_ohyes.ogg.copy_tmp");
    ASSERT_LT(copy, flushed.size());
    // Its folder right after it, before the state file's own flushes.
    ASSERT_LT(copy + 1, flushed.size());
    EXPECT_TRUE(names(flushed[copy + 1], game.folder));
}
#endif

// The state file and every extracted file reach the disk before the job reports Done.
TEST(JobFolder, AFullPackIsOnTheDiskBeforeDone) {
    JobSandbox jobs;
    const fs::path destination = jobs.sandbox().make_dir("dest");
    const char* entries[] = {"Pack/data.win", "Pack/lang/fr.json", "Pack/runner"};
    ZipMaker maker;
    for (const char* entry : entries)
        maker.file(entry, std::string("content of ") + entry);
    maker.write(jobs.work() / "repack.zip");
    {
        auto state = jobs.shared().lock();
        state->full_pack_mode = true;
        state->destination_text = qm::platform::path_to_utf8(destination);
    }
    qm::test::FlushRecorder recorder;
    const SharedState state = run(jobs, GameId::Qma, "");
    ASSERT_EQ(state.screen, Screen::Done) << state.error_text;
    const std::vector<fs::path> flushed = recorder.flushed();
#ifdef _WIN32
    for (const char* entry : entries)
        EXPECT_LT(flush_of(flushed, destination / (std::string(entry) + ".qm_part0")), flushed.size())
            << entry;
#else
    // Linux flushes the destination's file system once, after the last entry.
    EXPECT_LT(flush_of(flushed, destination), flushed.size());
#endif
    const std::size_t state_file = flush_of(flushed, destination / "Pack/.quillmoor_fr_state.json.tmp");
    EXPECT_LT(state_file, flushed.size());
#ifndef _WIN32
    EXPECT_LT(flush_of(flushed, destination / "Pack", state_file + 1), flushed.size());
#endif
}

#ifndef _WIN32
TEST(JobFolder, TheThirdGamesLinuxRunnerEndsExecutable) {
    for (const bool present : {false, true}) {
        JobSandbox jobs;
        const std::string original = qm::test::random_bytes(64 << 10, 13);
        const std::string translated = qm::test::edited_copy(original, 14);
        const fs::path source = jobs.sandbox().write("fixture/original", original);
        const fs::path target = jobs.sandbox().write("fixture/translated", translated);
        fs::create_directories(jobs.work() / "patches");
        qm::test::make_patch(source, target, jobs.work() / "patches" / "va-fr-linux-v2.1.4.xdelta");
        const fs::path folder = jobs.sandbox().make_dir("game");
        jobs.sandbox().write("game/assets/game.unx", original);
        jobs.sandbox().write("game/assets/mus_options_ambrel.ogg", "m");
        if (present)
            jobs.sandbox().write("game/runner", "runner left by an earlier install");
        jobs.server().route("/downloads/runner", HttpReply::text("runner program"));
        const SharedState state = run(jobs, GameId::Va, folder);
        ASSERT_EQ(state.screen, Screen::Done) << state.error_text;
        EXPECT_NE(fs::status(folder / "runner").permissions() & fs::perms::owner_exec, fs::perms::none)
            << present;
    }
}
#endif

} // namespace
