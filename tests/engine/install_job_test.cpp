/*
 * Runs whole install and restore jobs against a sandbox and reads the outcome from the shared
 * record. A test prepares a game folder, fills in the request under the record's lock, runs the
 * job, then checks a snapshot of the record together with the files on disk. Most tests run the
 * job directly; the last starts many on worker threads beside a reader. The lock must be released
 * before a job runs, since the job reports through the same record. A job ends on the Done or the
 * Report screen, and a failed restore must leave the game's data file as it was.
 */
#include "engine/install_job.h"

#include "engine/job_report.h"
#include "engine/state_file.h"
#include "platform/text.h"
#include "support/job_sandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {
using namespace qm::engine;
namespace fs = std::filesystem;
using qm::test::JobSandbox;
using qm::test::read_file;

// The game folder does not exist, but the temporary folder is expected all the same. The second
// run on the same record takes the next number instead of using the first folder again.
TEST(InstallJob, EachJobGetsItsOwnNumberedTemporaryFolder) {
    JobSandbox jobs;
    jobs.request(GameId::Qm, jobs.sandbox() / "absent");
    jobs.run_job();
    jobs.run_job();
    EXPECT_TRUE(fs::is_directory(jobs.job_folder(0)));
    EXPECT_TRUE(fs::is_directory(jobs.job_folder(1)));
    EXPECT_EQ(jobs.job_folder(0).parent_path(), jobs.temp());
}

// Both modes start from a folder that lacks a file they need. Each row has its own message, so the
// text shows which check stopped the job.
TEST(InstallJob, FailureRowsOfTheFrameAndTheRestore) {
    struct Case {
        const char* name;
        // Chooses the mode, and with it the message: a missing data file is reported differently
        // by a patch and by a restore.
        bool restore;
        std::vector<std::string> files;
        const char* message;
    };
    const Case cases[] = {
        {"patch without data file",
         false,
         {"readme.txt"},
         "Aucun fichier de jeu (data.win / game.unx) trouvé dans ce dossier."},
        {"restore without data file", true, {"data.win.bak"}, "Dossier du jeu invalide ou introuvable."},
        {"restore without backup",
         true,
         {"data.win"},
         "Aucune sauvegarde originale (.bak) trouvée dans ce dossier."},
    };
    for (const Case& c : cases) {
        JobSandbox jobs;
        const fs::path game = jobs.sandbox().make_dir("game");
        for (const auto& file : c.files)
            jobs.sandbox().write("game/" + file, "x");
        jobs.request(GameId::Qma, game);
        // The guard returned by lock() is a temporary that dies at the end of the statement, so
        // the record is free again when the job starts.
        jobs.shared().lock()->restore_mode = c.restore;
        jobs.run_job();
        const SharedState state = jobs.snapshot();
        EXPECT_EQ(state.screen, Screen::Report) << c.name;
        EXPECT_EQ(state.error_text, c.message) << c.name;
        EXPECT_FALSE(state.busy) << c.name;
        // A failure keeps the status and progress of the step that failed.
        EXPECT_EQ(state.status_text, "Préparation de l'installation...") << c.name;
        EXPECT_EQ(state.progress, 0.05f) << c.name;
    }
}

TEST(InstallJob, TemporaryFolderThatCannotBeMadeFailsTheJob) {
    JobSandbox jobs;
    // A plain file stands where the temporary folder's parent should be. No folder can be created
    // beneath a file, so this fails whatever rights the user has.
    const fs::path blocker = jobs.sandbox().write("tmp-file", "not a folder");
    // TMPDIR on POSIX; Windows' GetTempPathW reads TMP, then TEMP.
    qm::test::ScopedEnv tmpdir("TMPDIR", qm::platform::path_to_utf8(blocker));
    qm::test::ScopedEnv tmp("TMP", qm::platform::path_to_utf8(blocker));
    qm::test::ScopedEnv temp("TEMP", qm::platform::path_to_utf8(blocker));
    // This game folder is never created. The error expected below is about the temporary folder,
    // which shows that it is made before the game folder is looked at.
    jobs.request(GameId::Qm, jobs.sandbox() / "game");
    jobs.run_job();
    const SharedState state = jobs.snapshot();
    EXPECT_EQ(state.screen, Screen::Report);
    // Only the two ends of the message are fixed here; the part between them is left open and
    // printed on failure.
    EXPECT_TRUE(state.error_text.starts_with("Impossible de créer le dossier temporaire : "))
        << state.error_text;
    EXPECT_TRUE(state.error_text.ends_with(")")) << state.error_text;
}

#ifndef _WIN32
// The link leads to a real, empty folder, so merely checking that a folder exists at the path
// would accept it. The job has to tell a folder it made itself from one that was already there.
TEST(InstallJob, ATemporaryFolderPlacedAsALinkIsRefused) {
    JobSandbox jobs;
    const fs::path elsewhere = jobs.sandbox().make_dir("elsewhere");
    // Job numbers start at 0 in a new sandbox, so the path the first job will choose is known
    // before it runs.
    fs::create_directory_symlink(elsewhere, jobs.job_folder(0));
    const fs::path game = jobs.sandbox().make_dir("game");
    jobs.sandbox().write("game/data.win", "original");
    jobs.request(GameId::Qm, game);
    jobs.run_job();
    const SharedState state = jobs.snapshot();
    EXPECT_EQ(state.screen, Screen::Report);
    EXPECT_TRUE(state.error_text.starts_with("Impossible de créer le dossier temporaire : "))
        << state.error_text;
    // The folder behind the link must still be empty: refusing it after writing something through
    // the link would not be enough.
    EXPECT_TRUE(fs::is_empty(elsewhere));
}
#endif

// The backup sits beside the data file, in assets for the second layout, while the state file
// stays in the game folder itself. A restore has to find the first and remove the second in each
// case.
TEST(InstallJob, RestorePutsTheBackupBackForBothLayouts) {
    for (const std::string data_name : {"data.win", "assets/game.unx", "game.unx"}) {
        JobSandbox jobs;
        const fs::path game = jobs.sandbox().make_dir("game");
        const fs::path data = jobs.sandbox().write("game/" + data_name, "translated");
        jobs.sandbox().write("game/" + data_name + ".bak", "original");
        jobs.sandbox().write("game/.quillmoor_fr_state.json", "{}");
        jobs.request(GameId::Va, game);
        {
            // The inner block ends the guard's life before run_job(), which needs the lock itself.
            auto state = jobs.shared().lock();
            state->restore_mode = true;
            state->full_pack_mode = true; // not looked at by a restore
            // Only the restored game may leave this set. The first game is there to show that the
            // others are kept.
            state->up_to_date_games = {GameId::Va, GameId::Qm};
        }
        jobs.run_job();
        const SharedState state = jobs.snapshot();
        EXPECT_EQ(state.screen, Screen::Done) << data_name;
        EXPECT_EQ(state.outcome, InstallOutcome::Restored);
        EXPECT_EQ(state.result_message, "Le jeu a été restauré dans sa version originale (anglaise).");
        EXPECT_EQ(state.installed_version, "2.1.4");
        EXPECT_EQ(state.install_folder, game);
        EXPECT_EQ(state.progress, 1.0f);
        EXPECT_FALSE(state.busy);
        EXPECT_EQ(state.up_to_date_games, std::set<GameId>{GameId::Qm});
        EXPECT_EQ(read_file(data), "original") << data_name;
        // The backup is copied, not moved, so the same folder can be restored again later.
        EXPECT_EQ(read_file(backup_path(data)), "original");
        EXPECT_FALSE(fs::exists(game / ".quillmoor_fr_state.json"));
        // The restore writes to this name beside the data file first, and none of it may remain.
        // The += works on a temporary copy of the path and adds to the file name without a
        // separator, giving data.win.copy_tmp.
        EXPECT_FALSE(fs::exists(fs::path(data) += ".copy_tmp"));
    }
}

// The backup's name exists but cannot be used. The data file must keep its old content in full, so
// nothing may be removed or emptied before the replacement is ready.
TEST(InstallJob, FailedRestoreLeavesTheDataFileWhole) {
    JobSandbox jobs;
    const fs::path game = jobs.sandbox().make_dir("game");
    const fs::path data = jobs.sandbox().write("game/data.win", "translated");
    jobs.sandbox().make_dir("game/data.win.bak"); // a folder cannot be copied as a file
    jobs.request(GameId::Qma, game);
    jobs.shared().lock()->restore_mode = true;
    jobs.run_job();
    const SharedState state = jobs.snapshot();
    EXPECT_EQ(state.screen, Screen::Report);
    EXPECT_TRUE(state.error_text.starts_with("Échec de restauration : ")) << state.error_text;
    EXPECT_EQ(read_file(data), "translated");
}

// What an interrupted copy may have left beside the data file: a file or a link is removed
// (the link only, not what it points to); a folder never is, even an empty one, and the
// restore then fails with the data file whole.
TEST(InstallJob, RestoreRemovesALeftoverFileOrLinkButNeverAFolder) {
    // The three things that may already occupy the temporary name. The first two must not stop the
    // restore, the third must.
    enum class Leftover { File, Link, EmptyFolder };
    for (const Leftover leftover : {Leftover::File, Leftover::Link, Leftover::EmptyFolder}) {
        JobSandbox jobs;
        const fs::path game = jobs.sandbox().make_dir("game");
        const fs::path data = jobs.sandbox().write("game/data.win", "translated");
        jobs.sandbox().write("game/data.win.bak", "original");
        // Lies outside the game folder and is where the link points. It is checked in all three
        // cases, and would change if the restore wrote through the link instead of removing it.
        const fs::path target = jobs.sandbox().write("elsewhere.txt", "not ours");
        const fs::path temporary = fs::path(data) += ".copy_tmp";
        if (leftover == Leftover::File) {
            jobs.sandbox().write("game/data.win.copy_tmp", "half");
        } else if (leftover == Leftover::Link) {
            // With an error code the call does not throw, so a system that refuses to make links
            // skips this case instead of failing the test.
            std::error_code error;
            fs::create_symlink(target, temporary, error);
            if (error)
                continue; // Windows without the right to make links
        } else {
            fs::create_directory(temporary);
        }
        jobs.request(GameId::Qma, game);
        jobs.shared().lock()->restore_mode = true;
        jobs.run_job();
        const SharedState state = jobs.snapshot();
        // An enum class has no printed form of its own, so its number is used to label failures: 0
        // for the file, 1 for the link, 2 for the folder.
        const int index = static_cast<int>(leftover);
        EXPECT_EQ(read_file(target), "not ours") << index;
        if (leftover == Leftover::EmptyFolder) {
            EXPECT_EQ(state.screen, Screen::Report) << index;
            EXPECT_TRUE(state.error_text.starts_with("Échec de restauration : ")) << state.error_text;
            // The folder is still there after the failure. Even an empty one may belong to the
            // user, so the job does not clear it away to make room.
            EXPECT_TRUE(fs::is_directory(temporary));
            EXPECT_EQ(read_file(data), "translated");
        } else {
            EXPECT_EQ(state.screen, Screen::Done) << index << ": " << state.error_text;
            EXPECT_EQ(read_file(data), "original") << index;
            // symlink_status looks at the entry itself and does not follow it, so a link left
            // behind is noticed whether or not its target exists.
            EXPECT_FALSE(fs::exists(fs::symlink_status(temporary))) << index;
        }
    }
}

// A folder text holding a NUL would name the folder before it on every system call: the job
// refuses it before it creates or changes anything, in each mode, for the text that mode uses.
TEST(InstallJob, AFolderTextHoldingANulIsRefused) {
    struct Case {
        const char* name;
        GameId game;
        // The two mode flags can both be set. The rows fix which one counts: a restore ignores the
        // pack flag, and so does the first game.
        bool restore;
        bool full_pack;
        const char* message;
    };
    // Both folder texts get the same bad value below, so the message is what tells them apart:
    // "dossier du jeu" for the game folder, "dossier d'installation" for the destination. Only the
    // full pack of a game other than the first uses the destination.
    const Case cases[] = {
        {"patch", GameId::Qma, false, false,
         "Le dossier du jeu contient un caractère nul (U+0000) : ce chemin ne peut pas être utilisé."},
        {"first game with the pack flag", GameId::Qm, false, true,
         "Le dossier du jeu contient un caractère nul (U+0000) : ce chemin ne peut pas être utilisé."},
        {"restore", GameId::Va, true, true,
         "Le dossier du jeu contient un caractère nul (U+0000) : ce chemin ne peut pas être utilisé."},
        {"full pack", GameId::Va, false, true,
         "Le dossier d'installation contient un caractère nul (U+0000) : ce chemin ne peut pas être "
         "utilisé."},
    };
    for (const Case& c : cases) {
        JobSandbox jobs;
        // An empty folder, which the text before the NUL names.
        const fs::path empty = jobs.sandbox().make_dir("Joueur");
        // The NUL is added as a one-character string because a literal converted from a char
        // pointer would end at it, and the rest of the text would be lost.
        const std::string text = qm::platform::path_to_utf8(empty) + std::string(1, '\0') + "/data.win";
        jobs.request(c.game, empty);
        {
            // Replaces the valid folder given to request(), so the bad text reaches the job
            // exactly as it is written here.
            auto state = jobs.shared().lock();
            state->game_folder_text = text;
            state->destination_text = text;
            state->restore_mode = c.restore;
            state->full_pack_mode = c.full_pack;
        }
        jobs.run_job();
        const SharedState state = jobs.snapshot();
        EXPECT_EQ(state.screen, Screen::Report) << c.name;
        EXPECT_EQ(state.error_text, c.message) << c.name;
        EXPECT_TRUE(fs::is_directory(empty)) << c.name;
        EXPECT_TRUE(fs::is_empty(empty)) << c.name;
        // Not even the job's own temporary folder may exist, so the text has to be checked before
        // that folder is made.
        EXPECT_TRUE(fs::is_empty(jobs.temp())) << c.name;
        EXPECT_TRUE(jobs.server().requests().empty()) << c.name;
    }
}

// A backup that cannot be the original data file is refused before anything is copied: an
// empty one is what an interrupted copy leaves, and anything but a regular file (a link
// bringing in some other file, a pipe that would never end) is no backup of ours.
TEST(InstallJob, RestoreRefusesABackupThatCannotBeTheOriginal) {
    // One value for each way a backup can be wrong. The link and the pipe have rows only outside
    // Windows, though the values exist on every platform to keep the switch whole.
    enum class Backup { Empty, Folder, Link, Pipe };
    struct Case {
        const char* name;
        Backup backup;
        const char* message;
    };
    // Shared by the rows whose backup is not a regular file: the message does not depend on what
    // was found instead.
    const char* not_a_file =
        "Échec de restauration : la sauvegarde originale (.bak) n'est pas un fichier ordinaire.";
    const Case cases[] = {
        {"empty", Backup::Empty,
         "Échec de restauration : la sauvegarde originale (.bak) est vide, elle ne peut pas remplacer le "
         "jeu."},
        {"folder", Backup::Folder, not_a_file},
#ifndef _WIN32
        {"link to a file", Backup::Link, not_a_file},
        {"named pipe", Backup::Pipe, not_a_file},
#endif
    };
    for (const Case& c : cases) {
        JobSandbox jobs;
        const fs::path game = jobs.sandbox().make_dir("game");
        const fs::path data = jobs.sandbox().write("game/data.win", "translated");
        const fs::path backup = game / "data.win.bak";
        switch (c.backup) {
        case Backup::Empty:
            jobs.sandbox().write("game/data.win.bak", "");
            break;
        case Backup::Folder:
            fs::create_directory(backup);
            break;
        case Backup::Link:
            // The target is a regular file with content, so a check that followed the link would
            // find nothing wrong and copy that file over the game.
            fs::create_symlink(jobs.sandbox().write("elsewhere", "some other file"), backup);
            break;
        case Backup::Pipe:
#ifndef _WIN32
            // ASSERT leaves the test at once: without the pipe the job would fail for lack of a
            // backup, and the checks below would blame the wrong thing.
            ASSERT_EQ(mkfifo(backup.c_str(), 0600), 0);
#endif
            break;
        }
        jobs.request(GameId::Qma, game);
        jobs.shared().lock()->restore_mode = true;
        jobs.run_job();
        const SharedState state = jobs.snapshot();
        EXPECT_EQ(state.screen, Screen::Report) << c.name;
        EXPECT_EQ(state.error_text, c.message) << c.name;
        // Whatever the backup was, the data file keeps the content it had before the job.
        EXPECT_EQ(read_file(data), "translated") << c.name;
    }
}

// Runs the same record twice. The first run must stop early without touching disk or network; the
// second, with the force flag, must go past that point.
TEST(InstallJob, AlreadyCurrentFolderIsLeftAloneUnlessForced) {
    JobSandbox jobs;
    const fs::path game = jobs.sandbox().make_dir("game");
    const fs::path data = jobs.sandbox().write("game/data.win", "translated data");
    // Comes after the data file is written, because the state is recorded for that file as it
    // stands. Changing the file afterwards could make the folder look out of date.
    write_state_file(game, GameId::Qm, "1.8.0", data);
    // Kept so that the state file can be compared word for word after the job: writing it again
    // with other content would be caught.
    const std::string state_file = read_file(game / ".quillmoor_fr_state.json");
    jobs.request(GameId::Qm, game);
    jobs.shared().lock()->full_pack_mode = true; // ignored for the first game
    jobs.run_job();
    SharedState state = jobs.snapshot();
    EXPECT_EQ(state.screen, Screen::Done);
    EXPECT_EQ(state.outcome, InstallOutcome::AlreadyCurrent);
    EXPECT_EQ(state.result_message,
              "Votre jeu QUILLMOOR possède déjà la dernière traduction française (v1.8.0).");
    EXPECT_TRUE(state.up_to_date_games.contains(GameId::Qm));
    EXPECT_EQ(read_file(data), "translated data");
    EXPECT_EQ(read_file(game / ".quillmoor_fr_state.json"), state_file);
    // A backup is made only when there is something to patch. Here the data is already translated,
    // and a copy of it would later pass for the original.
    EXPECT_FALSE(fs::exists(game / "data.win.bak"));
    EXPECT_TRUE(jobs.server().requests().empty());

    // Forced, the job goes on to the patch: here the download, which the loopback server refuses.
    jobs.shared().lock()->force_reinstall = true;
    jobs.run_job();
    state = jobs.snapshot();
    EXPECT_EQ(state.screen, Screen::Report);
    // Exactly one request shows both that the job got as far as the download and that a refused
    // download is not tried again.
    EXPECT_EQ(jobs.server().requests().size(), 1u);
}

// The text of three spaces set below counts as empty, so the job must trim it before deciding. The
// game is then found in the work folder, which serves as the current one.
TEST(InstallJob, EmptyGameFolderTextMeansTheCurrentFolder) {
    JobSandbox jobs;
    jobs.sandbox().write("work/data.win", "translated");
    jobs.sandbox().write("work/data.win.bak", "original");
    jobs.request(GameId::Qma, "");
    jobs.shared().lock()->game_folder_text = "   ";
    jobs.shared().lock()->restore_mode = true;
    jobs.run_job();
    EXPECT_EQ(jobs.snapshot().screen, Screen::Done);
    EXPECT_EQ(read_file(jobs.work() / "data.win"), "original");
}

// Jobs on worker threads beside a reader that copies the record the way the
// interface does on every frame: each job ends in exactly one report, and the
// screen, busy flag and progress only move forward.
TEST(StartWorker, ConcurrentJobsEachEndInOneReport) {
    // Each job has its own record, so the jobs share no lock with one another. What they do share
    // is the numbering of temporary folders, checked at the end.
    JobSandbox jobs;
    constexpr int job_count = 12;
    std::vector<SharedHandle> handles(job_count);
    for (int i = 0; i < job_count; ++i) {
        const std::string name = "game" + std::to_string(i);
        const fs::path game = jobs.sandbox().make_dir(name);
        jobs.sandbox().write(name + "/data.win", "translated");
        // Jobs with an even number get a backup and succeed; the six odd ones have none and fail.
        // Both endings therefore happen side by side.
        if (i % 2 == 0)
            jobs.sandbox().write(name + "/data.win.bak", "original");
        auto state = handles[i].lock();
        state->selected_game = GameId::Qma;
        state->game_folder_text = qm::platform::path_to_utf8(game);
    }

    // Written by one thread while another reads, hence atomic. The other values the reader keeps
    // are its own and need no lock.
    std::atomic<bool> stop{false};
    std::atomic<int> regressions{0};
    // Starts before the jobs, so it also sees the records as they were at first and the change
    // made by start_worker.
    std::thread reader([&] {
        std::vector<float> last_progress(job_count, 0.0f);
        std::vector<bool> ended(job_count, false);
        while (!stop) {
            for (int i = 0; i < job_count; ++i) {
                auto state = handles[i].lock();
                const bool finished = state->screen == Screen::Done || state->screen == Screen::Report;
                // Three things count as a step back: progress that falls, an end screen that is
                // left again, and an end screen shown while the job is still marked busy. The last
                // one requires the screen and the busy flag to change under one hold of the lock.
                if (state->progress < last_progress[i] || (ended[i] && !finished) ||
                    (finished && state->busy))
                    ++regressions;
                last_progress[i] = state->progress;
                ended[i] = ended[i] || finished;
            }
        }
    });
    for (int i = 0; i < job_count; ++i)
        start_worker(handles[i], true, "Restauration des fichiers originaux (.bak)...", 0.25f,
                     jobs.server().url(""));

    // One deadline for all jobs together, not one for each. When it passes, the loops end and the
    // checks on the busy flag fail, so a stuck job does not hang the test here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; i < job_count; ++i) {
        // This wait relies on busy being set by the time start_worker returns; otherwise it could
        // end before a job has begun. The lock is held only while the condition is evaluated, not
        // during the sleep.
        while (handles[i].lock()->busy && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The reader must be stopped and joined before its count is final, and a std::thread destroyed
    // while still joinable would end the program.
    stop = true;
    reader.join();

    EXPECT_EQ(regressions.load(), 0);
    for (int i = 0; i < job_count; ++i) {
        const SharedState state = *handles[i].lock();
        EXPECT_FALSE(state.busy) << i;
        EXPECT_EQ(state.screen, i % 2 == 0 ? Screen::Done : Screen::Report) << i;
        EXPECT_EQ(state.progress, i % 2 == 0 ? 1.0f : 0.25f) << i;
    }
    // Every job took its own number, hence its own folder.
    for (int i = 0; i < job_count; ++i)
        EXPECT_TRUE(fs::is_directory(jobs.job_folder(i))) << i;
}

} // namespace
