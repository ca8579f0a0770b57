// End-to-end install jobs: the first game's official patch, the differential patch of the
// second and third games and the full standalone pack, against a loopback download server,
// with game folders in a sandbox and patches made by the xdelta3 tool.
#include "engine/differential_patch.h"
#include "engine/install_job.h"
#include "engine/state_file.h"
#include "platform/text.h"
#include "support/irregular_files.h"
#include "support/job_sandbox.h"
#ifndef _WIN32
#include "support/small_disk.h"
#endif
#include "support/xdelta_tool.h"
#include "support/zip_maker.h"

#include <gtest/gtest.h>

namespace {
using namespace qm::engine;
namespace fs = std::filesystem;
using qm::test::HttpReply;
using qm::test::JobSandbox;
using qm::test::read_file;
using qm::test::ZipMaker;

// Compared byte for byte with what the loopback server records, so a change to the user agent the
// engine sends must be made here too.
constexpr const char* user_agent = "QuillmoorHalvernPatcher/1.0.0 (Tarvin-Morlek)";

// One original data file, its translated version and the patch between them.
struct PatchFixture {
    std::string original;
    std::string translated;
    std::string patch;
};

// The seed decides everything: the original comes from `seed`, the edits from `seed + 1`, and the
// folder is named after it, so seed 10 writes `fixture10/original`, `fixture10/translated` and
// `fixture10/patch`. The files stay in the sandbox, and the third game's table test reads
// `fixture10/original` again by that name. Two calls with one seed in the same sandbox would write
// over each other.
PatchFixture make_fixture(const qm::test::Sandbox& sandbox, std::size_t size, std::uint64_t seed) {
    PatchFixture fixture;
    fixture.original = qm::test::random_bytes(size, seed);
    fixture.translated = qm::test::edited_copy(fixture.original, seed + 1);
    const fs::path folder = sandbox.make_dir("fixture" + std::to_string(seed));
    qm::test::write_file(folder / "original", fixture.original);
    qm::test::write_file(folder / "translated", fixture.translated);
    qm::test::make_patch(folder / "original", folder / "translated", folder / "patch");
    fixture.patch = read_file(folder / "patch");
    return fixture;
}

// ZipMaker writes to a path while the server's routes and the sandbox's files take content, so the
// archive goes through a file in the sandbox and is read back.
std::string zip_bytes(const qm::test::Sandbox& sandbox, const ZipMaker& maker) {
    // Static, so it keeps counting across calls: two archives made in one sandbox get different
    // names, such as archive0.zip and archive1.zip, and neither overwrites the other.
    static int counter = 0;
    const fs::path archive = sandbox / ("archive" + std::to_string(counter++) + ".zip");
    maker.write(archive);
    return read_file(archive);
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own sandbox,
// server and shared state. Tests that loop over cases make a further JobSandbox per case for the
// same reason, and use `jobs` mainly as a place to build patches and archives.
class InstallModes : public ::testing::Test {
protected:
    JobSandbox jobs;

    // A game folder holding `data_name` with the given content.
    fs::path game_folder(const std::string& data_name, const std::string& content) {
        const fs::path folder = jobs.sandbox().make_dir("game");
        jobs.sandbox().write("game/" + data_name, content);
        return folder;
    }

    // Options such as `make_backup` or `manifest` are set through `jobs.shared()` before the call.
    // The result is a snapshot taken once the job has run, so a later run on the same sandbox
    // doesn't change what the caller is checking.
    SharedState run(GameId game, const fs::path& folder) {
        jobs.request(game, folder);
        jobs.run_job();
        return jobs.snapshot();
    }

    // An empty request list passes this loop, so it shows that requests were well identified but
    // not that there were any. The target is printed to tell which download lacked the agent.
    void expect_all_requests_identified() {
        for (const auto& request : jobs.server().requests())
            EXPECT_EQ(request.user_agent, user_agent) << request.target;
    }

    // The job writes this file at the root of the game folder on success. Its absence is what
    // other tests check after a failure or a restore.
    static std::string state_file(const fs::path& folder) {
        return read_file(folder / ".quillmoor_fr_state.json");
    }
};

// Both builds of the first game share one patch fixture: only the data file's place, the archive
// and the patch name inside it differ. Each row names all three, so picking the wrong archive ends
// in a 404 and picking the wrong patch inside the archive fails to decode.
TEST_F(InstallModes, FirstGameFromTheServerForBothBuilds) {
    const PatchFixture fixture = make_fixture(jobs.sandbox(), 3 << 20, 1);
    struct Build {
        std::string data_name;
        std::string archive_path;
        std::string patch_name;
    };
    for (const Build& build :
         {Build{"data.win", "/downloads/QM_FR_win_V1.8.zip", "qm-fr-win-v1.8.xdelta"},
          Build{"assets/game.unx", "/downloads/QM_FR_lin_V1.8.zip", "qm-fr-linux-v1.8.xdelta"}}) {
        // A new sandbox and server per build, so that the count of one request below covers this
        // build alone and the second build doesn't find the first one's game folder.
        JobSandbox local;
        const fs::path folder = local.sandbox().make_dir("game");
        const fs::path data = local.sandbox().write("game/" + build.data_name, fixture.original);
        // The archive holds a decoy: `patch.xdelta` is a name the job accepts when nothing better
        // is there, as the wrong source case further down shows. Here the build's own patch name
        // must win over it, since the decoy's text is not a patch. The subfolder shows that files
        // are found below the archive's root.
        local.server().route(
            build.archive_path,
            HttpReply::text(zip_bytes(local.sandbox(), ZipMaker()
                                                           .file("QM FR/" + build.patch_name, fixture.patch)
                                                           .file("QM FR/patch.xdelta", "not this one")
                                                           .file("QM FR/mus_ohyes.ogg", "music"))));
        local.request(GameId::Qm, folder);
        local.run_job();
        const SharedState state = local.snapshot();
        // An assertion rather than an expectation: if the job failed, the checks on files below
        // would only add noise. The error text is printed as the cause.
        ASSERT_EQ(state.screen, Screen::Done) << state.error_text;
        EXPECT_EQ(state.outcome, InstallOutcome::Installed);
        EXPECT_EQ(state.result_message, "Quillmoor a été traduit en français avec succès !");
        // No manifest is set in this test, so the version comes from the engine's own knowledge of
        // the release and not from the server.
        EXPECT_EQ(state.installed_version, "1.8.0");
        EXPECT_EQ(state.install_folder, folder);
        EXPECT_TRUE(state.up_to_date_games.contains(GameId::Qm));
        EXPECT_EQ(read_file(data), fixture.translated);
        // The backup must hold the bytes from before the patch, since a restore or a forced
        // install starts from it.
        EXPECT_EQ(read_file(backup_path(data)), fixture.original);
        EXPECT_EQ(read_file(folder / "mus_ohyes.ogg"), "music");
        // The music lands beside the data in the game folder for both builds, and a second time
        // under `assets` for the Linux one. With `data.win` the right side is false, so the copy
        // under `assets` must not exist; with `assets/game.unx` it must.
        EXPECT_EQ(fs::exists(folder / "assets/mus_ohyes.ogg"), build.data_name != "data.win");
        EXPECT_TRUE(is_up_to_date(GameId::Qm, folder, nullptr));
        // Asserted before the list is indexed, because `requests()[0]` on an empty list would be
        // undefined behaviour.
        ASSERT_EQ(local.server().requests().size(), 1u);
        EXPECT_EQ(local.server().requests()[0].target, build.archive_path);
        EXPECT_EQ(local.server().requests()[0].user_agent, user_agent);
    }
}

// Each row puts the patch in one of the places searched under the work folder, either bare or
// inside the archive the server would have given. No route is set, so a job that went to the
// server would get a 404 and also leave a request behind.
TEST_F(InstallModes, FirstGameFromLocalFilesMakesNoRequest) {
    const PatchFixture fixture = make_fixture(jobs.sandbox(), 1 << 20, 2);
    struct Local {
        std::string path;
        bool archive;
    };
    for (const Local& local :
         {Local{"patches/qm-fr-win-v1.8.xdelta", false}, Local{"downloads/qm-fr-win-v1.8.xdelta", false},
          Local{"QM_FR_win_V1.8.zip", true}, Local{"patches/QM_FR_win_V1.8.zip", true}}) {
        JobSandbox sandbox_jobs;
        const fs::path folder = sandbox_jobs.sandbox().make_dir("game");
        const fs::path data = sandbox_jobs.sandbox().write("game/data.win", fixture.original);
        // The name inside the archive is in capitals and two folders deep, so finding it must
        // depend neither on letter case nor on depth. A bare patch is written as it is.
        const std::string content =
            local.archive ? zip_bytes(sandbox_jobs.sandbox(),
                                      ZipMaker().file("deep/er/QM-FR-WIN-V1.8.XDELTA", fixture.patch))
                          : fixture.patch;
        sandbox_jobs.sandbox().write("work/" + local.path, content);
        sandbox_jobs.request(GameId::Qm, folder);
        sandbox_jobs.run_job();
        const SharedState state = sandbox_jobs.snapshot();
        EXPECT_EQ(state.screen, Screen::Done) << local.path << ": " << state.error_text;
        EXPECT_EQ(read_file(data), fixture.translated) << local.path;
        EXPECT_TRUE(sandbox_jobs.server().requests().empty()) << local.path;
    }
}

// A manifest entry with its own `patch_url` replaces the archive by a bare patch file, and its
// digest then decides. The same job runs twice with only the digest changed, so the success of the
// second run shows that the digest alone caused the first refusal.
TEST_F(InstallModes, FirstGameBareDownloadIsCheckedAgainstTheManifestDigest) {
    const PatchFixture fixture = make_fixture(jobs.sandbox(), 1 << 20, 3);
    const fs::path folder = game_folder("data.win", fixture.original);
    jobs.server().route("/cdn/qm.xdelta", HttpReply::text(fixture.patch));
    ProjectRelease release;
    release.version = "1.8.1";
    release.patch_url = jobs.server().url("/cdn/qm.xdelta");
    // A digest of the right length that doesn't match, with blanks around it. The message must
    // quote twelve letters A with no leading space, which shows that the blanks are trimmed before
    // the comparison and the shortening.
    release.patch_sha256 = "  " + std::string(64, 'A') + " ";
    jobs.shared().lock()->manifest = VersionsManifest{{"qm-fr", release}};
    SharedState state = run(GameId::Qm, folder);
    EXPECT_EQ(state.screen, Screen::Report);
    EXPECT_TRUE(state.error_text.starts_with("Intégrité SHA-256 invalide (attendu AAAAAAAAAAAA, reçu "))
        << state.error_text;
    // The digest is checked before anything is applied, so a refused download leaves the game as
    // it was.
    EXPECT_EQ(read_file(folder / "data.win"), fixture.original);

    // `sha256_file_hex` works on a file, so the patch is written out once more to get its true
    // digest for the second run.
    const fs::path patch_copy = jobs.sandbox().write("patch-copy", fixture.patch);
    (*jobs.shared().lock()->manifest)["qm-fr"].patch_sha256 = *sha256_file_hex(patch_copy);
    state = run(GameId::Qm, folder);
    ASSERT_EQ(state.screen, Screen::Done) << state.error_text;
    // The version reported is the manifest's, 1.8.1, and not the 1.8.0 that an install without a
    // manifest gives.
    EXPECT_EQ(state.installed_version, "1.8.1");
    EXPECT_EQ(read_file(folder / "data.win"), fixture.translated);
    expect_all_requests_identified();
}

// Both blocks use the local patch written here and differ in what the game folder holds when the
// job starts. Each has its own folder so that neither sees the other's backup.
TEST_F(InstallModes, BackupRules) {
    const PatchFixture fixture = make_fixture(jobs.sandbox(), 1 << 20, 4);
    jobs.sandbox().write("work/patches/qm-fr-win-v1.8.xdelta", fixture.patch);
    {
        // Backup off and none present: the data file is its own source and no backup appears.
        const fs::path folder = jobs.sandbox().make_dir("no-backup");
        jobs.sandbox().write("no-backup/data.win", fixture.original);
        // The object returned by `lock()` dies at the end of the statement, so the lock is no
        // longer held when `run` starts the job.
        jobs.shared().lock()->make_backup = false;
        EXPECT_EQ(run(GameId::Qm, folder).screen, Screen::Done);
        EXPECT_EQ(read_file(folder / "data.win"), fixture.translated);
        EXPECT_FALSE(fs::exists(folder / "data.win.bak"));
    }
    {
        // A backup left by an earlier job is the source even with the option off.
        const fs::path folder = jobs.sandbox().make_dir("old-backup");
        // These bytes can't be the patch's source, so a translated result can only have come from
        // the backup.
        jobs.sandbox().write("old-backup/data.win", "modified by someone");
        jobs.sandbox().write("old-backup/data.win.bak", fixture.original);
        jobs.shared().lock()->make_backup = false;
        EXPECT_EQ(run(GameId::Qm, folder).screen, Screen::Done);
        EXPECT_EQ(read_file(folder / "data.win"), fixture.translated);
        // The existing backup must also survive: copying the current data file over it would
        // replace the last good original with the modified one.
        EXPECT_EQ(read_file(folder / "data.win.bak"), fixture.original);
    }
}

TEST_F(InstallModes, FirstGameFailureRoadsLeaveTheDataFileUnchanged) {
    const PatchFixture fixture = make_fixture(jobs.sandbox(), 1 << 20, 5);
    // As long as the original, 1,048,576 bytes, but from another seed, so the refusal comes from
    // the content and not from a difference in size.
    const std::string wrong_source = qm::test::random_bytes(1 << 20, 99);
    // A case without a reply leaves the route unset, and the server then answers 404.
    // `message_end` may be empty, and since any text ends with the empty string, such a case
    // checks only how the message starts.
    struct Case {
        const char* name;
        std::optional<HttpReply> reply;
        std::string data;
        std::string message_start; // the archive's URL follows when it ends with "pour "
        std::string message_end;
    };
    const Case cases[] = {
        {"not found", std::nullopt, fixture.original, "Échec du téléchargement : Serveur HTTP 404 pour ", ""},
        {"not an archive", HttpReply::text("garbage"), fixture.original,
         "Échec d'extraction du patch : ", ""},
        {"no patch inside", HttpReply::text(zip_bytes(jobs.sandbox(), ZipMaker().file("readme.txt", "x"))),
         fixture.original, "Aucun fichier .xdelta compatible trouvé dans l'archive Quillmoor FR.", ""},
        {"wrong source",
         HttpReply::text(zip_bytes(jobs.sandbox(), ZipMaker().file("patch.xdelta", fixture.patch))),
         wrong_source,
         "Échec du patch xdelta3 Quillmoor FR :\nLes fichiers sources du jeu ne correspondent pas",
         "\nAssurez-vous que votre copie Steam d'Quillmoor (v1.08) n'est pas déjà modifiée."},
    };
    // The cases stop the job at successive points: the download, the unpacking, the search for a
    // patch and the patching itself. Whatever the point, the data file must be unchanged and no
    // state file written, or the game would later pass for translated.
    for (const Case& c : cases) {
        JobSandbox local;
        const std::string archive_path = "/downloads/QM_FR_win_V1.8.zip";
        if (c.reply)
            local.server().route(archive_path, *c.reply);
        const fs::path folder = local.sandbox().make_dir("game");
        local.sandbox().write("game/data.win", c.data);
        local.request(GameId::Qm, folder);
        local.run_job();
        const SharedState state = local.snapshot();
        EXPECT_EQ(state.screen, Screen::Report) << c.name;
        // The archive's URL depends on the server of this case, which doesn't exist yet when the
        // table is built. The table therefore stops at "pour " and the address is appended here.
        std::string expected = c.message_start;
        if (expected.ends_with("pour "))
            expected += local.server().url(archive_path);
        EXPECT_TRUE(state.error_text.starts_with(expected)) << c.name << ": " << state.error_text;
        EXPECT_TRUE(state.error_text.ends_with(c.message_end)) << c.name << ": " << state.error_text;
        EXPECT_EQ(read_file(folder / "data.win"), c.data) << c.name;
        EXPECT_FALSE(fs::exists(folder / ".quillmoor_fr_state.json")) << c.name;
    }
}

// Four manifest digests are tried against one patch. None at all and one made only of blanks both
// mean that there is nothing to compare; the true digest passes in capitals with blanks around it;
// a wrong one refuses the download.
TEST_F(InstallModes, SecondGameDownloadAndItsDigestCheck) {
    const PatchFixture fixture = make_fixture(jobs.sandbox(), 2 << 20, 6);
    const fs::path patch_copy = jobs.sandbox().write("patch-copy", fixture.patch);
    const std::string digest = *sha256_file_hex(patch_copy);
    // `toupper` takes an int that must fit an unsigned char, hence the cast before the call.
    // Hexadecimal digits 0 to 9 come out unchanged.
    std::string upper = digest;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::optional<std::string> expected_digest;
        bool succeeds;
    };
    // The last digest has 16 characters instead of 64. It isn't ignored as malformed: it counts as
    // a mismatch, and the message quotes its first twelve.
    const Case cases[] = {
        {std::nullopt, true}, {" " + upper + "\t", true}, {"   ", true}, {"0123456789abcdef", false}};
    for (const Case& c : cases) {
        JobSandbox local;
        // The file name keeps 0.5.0 although the manifest announces 0.6.0. With no `patch_url` in
        // the release the job asks for this fixed name, while the installed version and the state
        // file take the manifest's number.
        local.server().route("/downloads/qma-fr-v0.5.0.xdelta", HttpReply::text(fixture.patch));
        const fs::path folder = local.sandbox().make_dir("game");
        local.sandbox().write("game/data.win", fixture.original);
        ProjectRelease release;
        release.version = "0.6.0";
        release.patch_sha256 = c.expected_digest;
        local.shared().lock()->manifest = VersionsManifest{{"qma-fr", release}};
        local.request(GameId::Qma, folder);
        local.run_job();
        const SharedState state = local.snapshot();
        const std::string label = c.expected_digest.value_or("none");
        if (c.succeeds) {
            ASSERT_EQ(state.screen, Screen::Done) << label << ": " << state.error_text;
            EXPECT_EQ(state.result_message, "QUILLMOOR AMBREL a été traduit en français avec succès !");
            EXPECT_EQ(state.installed_version, "0.6.0");
            EXPECT_EQ(read_file(folder / "data.win"), fixture.translated);
            EXPECT_EQ(read_file(folder / "data.win.bak"), fixture.original);
            // This looks for the text as written, including the space after the colon, so a change
            // in the JSON's layout fails here even if the value is right.
            EXPECT_NE(state_file(folder).find("\"version\": \"0.6.0\""), std::string::npos);
        } else {
            EXPECT_EQ(state.screen, Screen::Report);
            // The whole message is compared. The received digest is shown by its first twelve
            // characters in lower case, just as `sha256_file_hex` gives them.
            EXPECT_EQ(state.error_text, "Intégrité SHA-256 invalide (attendu 0123456789ab, reçu " +
                                            digest.substr(0, 12) +
                                            "). Téléchargement potentiellement corrompu.");
            EXPECT_EQ(read_file(folder / "data.win"), fixture.original);
        }
        // The second game never fetches extra assets or a runner.
        EXPECT_EQ(local.server().requests().size(), 1u) << label;
    }
}

TEST_F(InstallModes, SecondGameLocalPatchIsUsedWithoutDigestCheck) {
    const PatchFixture fixture = make_fixture(jobs.sandbox(), 1 << 20, 7);
    jobs.sandbox().write("patches/qma-fr-v0.5.0.xdelta", fixture.patch); // "../patches" from the work folder
    const fs::path folder = game_folder("data.win", fixture.original);
    ProjectRelease release;
    release.version = "0.5.0";
    // A digest that the patch doesn't have. Had the local file been checked against it the job
    // would have failed, so reaching the Done screen proves that only downloads are compared.
    release.patch_sha256 = std::string(64, 'f');
    jobs.shared().lock()->manifest = VersionsManifest{{"qma-fr", release}};
    const SharedState state = run(GameId::Qma, folder);
    ASSERT_EQ(state.screen, Screen::Done) << state.error_text;
    EXPECT_EQ(read_file(folder / "data.win"), fixture.translated);
    EXPECT_TRUE(jobs.server().requests().empty());
}

// The third game's patch table, one row per test, since each large row takes seconds under
// Wine. Small data files always take the untranslated-release row; the other rows need files
// of at least 75,000,000 bytes.
enum class ReferenceMatch { None, UntranslatedRelease, OlderTranslation };

// One expected choice of patch. The row gives the build, the size class and the matching digest as
// inputs, and `patch_path` as the result.
struct ThirdGameRow {
    const char* name;
    const char* data_name;
    // True gives a data file of exactly 75,000,000 bytes, the smallest size at which the digests
    // are consulted; false gives one of 1 MiB.
    bool large;
    // Which of the two reference digests is the data file's own.
    ReferenceMatch match;
    // Serves twice: it is the only patch routed on the server, and the target the first request
    // must have. A wrong choice therefore gets a 404 instead of quietly installing another patch.
    const char* patch_path;
    bool backup_present;
};

// Names the row in the test list rather than its bytes.
void PrintTo(const ThirdGameRow& row, std::ostream* out) {
    *out << row.name;
}

// Derives from InstallModes to keep `jobs` and `run`, and adds the parameter that TEST_P needs.
class ThirdGamePatchTable : public InstallModes, public testing::WithParamInterface<ThirdGameRow> {};

// Builds a data file of the row's size, makes its digest match the reference the row names, runs
// the job and checks which patch was asked for first. Extras are routed too, so that the number of
// requests can be exact.
TEST_P(ThirdGamePatchTable, TakesItsRow) {
    const ThirdGameRow& row = GetParam();
    PatchFixture fixture;
    if (row.large) {
        // Mostly zeros, with random bytes only in the first MiB. That reaches the size threshold
        // while the patch tool has little real content to compare.
        fixture.original.assign(75'000'000, '\0');
        const std::string head = qm::test::random_bytes(1 << 20, 8);
        // Replaces as many bytes as it inserts, so the length stays at 75,000,000. An insertion
        // would lengthen the file, and a shorter range would move it off the exact threshold.
        fixture.original.replace(0, head.size(), head);
        // Only the source's size decides the row: a small patched file keeps the row quick.
        fixture.translated = qm::test::edited_copy(head, 9);
        const fs::path folder = jobs.sandbox().make_dir("large");
        qm::test::write_file(folder / "original", fixture.original);
        qm::test::write_file(folder / "translated", fixture.translated);
        qm::test::make_patch(folder / "original", folder / "translated", folder / "patch");
        fixture.patch = read_file(folder / "patch");
    } else {
        fixture = make_fixture(jobs.sandbox(), 1 << 20, 10);
    }
    // The digest is taken from the original as it lies on disk, in the folder of the branch used
    // above. The name `fixture10` follows from the seed passed to `make_fixture`, and both must
    // change together.
    const std::string digest =
        *sha256_file_hex(jobs.sandbox() / (row.large ? "large" : "fixture10") / "original");
    // The accessor gives access to values that outlive a single test, so the tests that patch the
    // third game set both before the job and don't depend on what an earlier test left there.
    third_game_reference_digests() = {row.match == ReferenceMatch::UntranslatedRelease ? digest : "",
                                      row.match == ReferenceMatch::OlderTranslation ? digest : ""};

    jobs.server().route(row.patch_path, HttpReply::text(fixture.patch));
    jobs.server().route(
        "/downloads/va-assets.zip",
        HttpReply::text(zip_bytes(jobs.sandbox(), ZipMaker().file("mus_options_ambrel.ogg", "m"))));
    jobs.server().route("/downloads/runner", HttpReply::text("runner program"));
    const fs::path folder = jobs.sandbox().make_dir("game");
    const std::string data_name = row.data_name;
    const fs::path data = jobs.sandbox().write("game/" + data_name, fixture.original);
    // For the older translation the data file itself is the source, even beside a backup.
    if (row.backup_present)
        jobs.sandbox().write("game/" + data_name + ".bak", "a backup that must not be used");
    const SharedState state = run(GameId::Va, folder);
    ASSERT_EQ(state.screen, Screen::Done) << state.error_text;
    EXPECT_EQ(state.result_message, "QUILLMOOR RED & AMBREL a été traduit en français avec succès !");
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both contents, about a megabyte
    // each, on a mismatch.
    EXPECT_TRUE(read_file(data) == fixture.translated);
    const auto requests = jobs.server().requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].target, row.patch_path);
    const bool linux_build = data_name != "data.win";
    // The Linux build reads its music from `assets`, the Windows build from the game folder
    // itself.
    const fs::path assets = linux_build ? folder / "assets" : folder;
    EXPECT_EQ(read_file(assets / "mus_options_ambrel.ogg"), "m");
    EXPECT_EQ(fs::exists(folder / "runner"), linux_build);
    // Patch, assets and runner make three requests for Linux; Windows needs no runner and stops at
    // two. An extra or repeated download would show here.
    EXPECT_EQ(requests.size(), linux_build ? 3u : 2u);
}

// The last argument names each test after its row, as in
// `Rows/ThirdGamePatchTable.TakesItsRow/small_file`. GoogleTest wants these names unique and made
// of letters, digits and underscores. The first row gives the Linux file the untranslated
// release's digest on purpose, to show that the build is looked at before the digests; the last is
// a large file that matches neither.
INSTANTIATE_TEST_SUITE_P(
    Rows, ThirdGamePatchTable,
    testing::Values(
        // The Linux build takes its own row, whatever its digest says.
        ThirdGameRow{"linux_build", "assets/game.unx", false, ReferenceMatch::UntranslatedRelease,
                     "/downloads/va-fr-linux-v2.1.4.xdelta", false},
        ThirdGameRow{"small_file", "data.win", false, ReferenceMatch::None,
                     "/downloads/va-fr-vanilla-v2.2.0.xdelta", false},
        ThirdGameRow{"untranslated_release", "data.win", true, ReferenceMatch::UntranslatedRelease,
                     "/downloads/va-fr-vanilla-v2.2.0.xdelta", false},
        ThirdGameRow{"older_translation", "data.win", true, ReferenceMatch::OlderTranslation,
                     "/downloads/va-fr-update-from-old-v2.2.0.xdelta", true},
        ThirdGameRow{"current_release", "data.win", true, ReferenceMatch::None,
                     "/downloads/va-fr-v2.2.0.xdelta", false}),
    [](const testing::TestParamInfo<ThirdGameRow>& info) { return std::string(info.param.name); });

TEST_F(InstallModes, ThirdGameLocalPatchesAndExtras) {
    third_game_reference_digests() = {"", ""};
    const PatchFixture fixture = make_fixture(jobs.sandbox(), 1 << 20, 11);
    // A small file takes the untranslated-release patch; its local name is looked for in order.
    jobs.sandbox().write("work/va-fr-vanilla-v2.2.0.xdelta", fixture.patch);
    const fs::path folder = game_folder("data.win", fixture.original);
    // Only the presence of the file counts: its content is not what the assets archive would
    // bring, and still nothing is downloaded.
    jobs.sandbox().write("game/mus_options_ambrel.ogg", "already there");
    const SharedState state = run(GameId::Va, folder);
    ASSERT_EQ(state.screen, Screen::Done) << state.error_text;
    EXPECT_EQ(read_file(folder / "data.win"), fixture.translated);
    // The music was there: no assets download; a Windows build needs no runner.
    EXPECT_TRUE(jobs.server().requests().empty());
}

// Only the patch has a route, so the assets and the runner both get a 404. The job must still end
// as a success, because the data file is translated without them.
TEST_F(InstallModes, ThirdGameFailingExtrasStillSucceed) {
    third_game_reference_digests() = {"", ""};
    const PatchFixture fixture = make_fixture(jobs.sandbox(), 1 << 20, 12);
    jobs.server().route("/downloads/va-fr-linux-v2.1.4.xdelta", HttpReply::text(fixture.patch));
    // Here `game.unx` lies directly in the game folder and not under `assets`. This layout must be
    // recognised as the Linux build too, or the job would ask for another patch and fail.
    const fs::path folder = game_folder("game.unx", fixture.original);
    const SharedState state = run(GameId::Va, folder);
    ASSERT_EQ(state.screen, Screen::Done) << state.error_text;
    EXPECT_EQ(read_file(folder / "game.unx"), fixture.translated);
    EXPECT_FALSE(fs::exists(folder / "runner"));
    // The patch and the two failed extras: the count shows that both were tried, and not skipped.
    EXPECT_EQ(jobs.server().requests().size(), 3u);
    expect_all_requests_identified();
}

// The same kinds of failure as for the first game, on the road that takes a bare patch. The
// messages differ, and the cases also fix the order of the steps: download, then backup, then
// patch.
TEST_F(InstallModes, DifferentialFailureRoads) {
    third_game_reference_digests() = {"", ""};
    const PatchFixture fixture = make_fixture(jobs.sandbox(), 1 << 20, 13);
    const std::string wrong_source = qm::test::random_bytes(1 << 20, 98);
    struct Case {
        const char* name;
        bool route_patch;
        std::string data;
        bool block_backup;
        std::string message_start;
    };
    const Case cases[] = {
        {"download fails", false, fixture.original, false,
         "Échec du téléchargement du patch :\nServeur HTTP 404 pour "},
        {"backup impossible", true, fixture.original, true, "Sauvegarde .bak impossible : "},
        {"wrong source", true, wrong_source, false,
         "Les fichiers sources du jeu ne correspondent pas au patch attendu."},
    };
    for (const Case& c : cases) {
        JobSandbox local;
        if (c.route_patch)
            local.server().route("/downloads/va-fr-vanilla-v2.2.0.xdelta", HttpReply::text(fixture.patch));
        const fs::path folder = local.sandbox().make_dir("game");
        local.sandbox().write("game/data.win", c.data);
        // A folder in the way of the backup's temporary copy makes the copy fail.
        if (c.block_backup)
            local.sandbox().write("game/data.win.bak.copy_tmp/x", "x");
        local.request(GameId::Va, folder);
        local.run_job();
        const SharedState state = local.snapshot();
        EXPECT_EQ(state.screen, Screen::Report) << c.name;
        EXPECT_TRUE(state.error_text.starts_with(c.message_start)) << c.name << ": " << state.error_text;
        EXPECT_EQ(read_file(folder / "data.win"), c.data) << c.name;
        // The backup is made before the patch, so only a failed patch leaves one, a copy of the data file.
        if (std::string_view(c.name) == "wrong source") {
            EXPECT_EQ(read_file(folder / "data.win.bak"), c.data);
        } else {
            // In the first case this shows that the download comes before the backup, since
            // nothing was copied when it failed. In the second, the failed copy must not leave a
            // partial file under the backup's final name.
            EXPECT_FALSE(fs::exists(folder / "data.win.bak")) << c.name;
        }
    }
}

// A patch that no digest protects counts only when the server announces where it ends: VCDIFF
// may end after any window, so a patch cut at a window's end would apply as a shorter success.
TEST_F(InstallModes, APatchThatCannotBeShownWholeIsNotApplied) {
    const fs::path fixture_folder = jobs.sandbox().make_dir("windows");
    // Built by hand instead of with `make_fixture`, because the patch needs an extra option for
    // the tool.
    const std::string original = qm::test::random_bytes(1 << 20, 21);
    const std::string translated = qm::test::edited_copy(original, 22);
    qm::test::write_file(fixture_folder / "original", original);
    qm::test::write_file(fixture_folder / "translated", translated);
    // Windows of 65,536 bytes split a source of 1,048,576 bytes into about sixteen. With the
    // tool's larger default the patch could be a single window, and there would be no inner
    // boundary to cut at.
    qm::test::make_patch(fixture_folder / "original", fixture_folder / "translated", fixture_folder / "patch",
                         {"-W", "65536"});
    const std::string patch = read_file(fixture_folder / "patch");
    const std::vector<std::size_t> ends = qm::test::vcdiff_window_ends(patch);
    // The two assertions check the test's own material: enough windows for a cut in the middle,
    // and a last end that meets the patch's size, which shows that the boundaries were read
    // correctly.
    ASSERT_GE(ends.size(), 4u);
    ASSERT_EQ(ends.back(), patch.size());
    // Ends exactly on a boundary, so the decoder can't notice that anything is missing. With
    // sixteen windows, index 8 keeps the first nine.
    const std::string cut = patch.substr(0, ends[ends.size() / 2]);
    // The digest of the whole patch. It is also given to the cut one, which must then be refused
    // for its content.
    const std::string digest = *sha256_file_hex(jobs.sandbox().write("whole", patch));

    const std::string refusal = "Le serveur n'annonce pas de fin vérifiable pour ";
    // WinHTTP does not vouch for the last chunk of a chunked body.
#ifdef _WIN32
    const std::string chunked_outcome = "Échec du téléchargement du patch :\n" + refusal;
#else
    // Left empty, which in this table means success: on this platform a chunked body that reaches
    // its last chunk counts as whole.
    const std::string chunked_outcome;
#endif
    // A reply is described by its body and by how its end is announced. The digest, when given,
    // becomes a manifest entry; without one the job has no manifest from this test.
    struct Case {
        const char* name;
        GameId game;
        const char* path;
        std::string body;
        qm::test::Framing framing;
        std::optional<std::string> digest;
        std::string message_start; // empty: the job succeeds
    };
    // Without a digest the framing decides: a length passes and an end by closing is refused, even
    // when the patch happens to be whole. With a digest that applies, the second game accepts the
    // same closing reply or refuses it on its hash. The untranslated release's patch ignores the
    // manifest's digest, so an entry doesn't rescue it.
    const Case cases[] = {
        {"cut at a window's end, no digest", GameId::Qma, "/downloads/qma-fr-v0.5.0.xdelta", cut,
         qm::test::Framing::CloseDelimited, std::nullopt, "Échec du téléchargement du patch :\n" + refusal},
        {"whole but ended by the close, no digest", GameId::Qma, "/downloads/qma-fr-v0.5.0.xdelta", patch,
         qm::test::Framing::CloseDelimited, std::nullopt, "Échec du téléchargement du patch :\n" + refusal},
        {"the untranslated release has no digest even with an entry", GameId::Va,
         "/downloads/va-fr-vanilla-v2.2.0.xdelta", patch, qm::test::Framing::CloseDelimited, digest,
         "Échec du téléchargement du patch :\n" + refusal},
        {"chunked, no digest", GameId::Qma, "/downloads/qma-fr-v0.5.0.xdelta", patch,
         qm::test::Framing::Chunked, std::nullopt, chunked_outcome},
        {"a length, no digest", GameId::Qma, "/downloads/qma-fr-v0.5.0.xdelta", patch,
         qm::test::Framing::ContentLength, std::nullopt, ""},
        {"ended by the close, the digest decides", GameId::Qma, "/downloads/qma-fr-v0.5.0.xdelta", patch,
         qm::test::Framing::CloseDelimited, digest, ""},
        {"cut and ended by the close, the digest refuses", GameId::Qma, "/downloads/qma-fr-v0.5.0.xdelta",
         cut, qm::test::Framing::CloseDelimited, digest, "Intégrité SHA-256 invalide"},
    };
    third_game_reference_digests() = {"", ""};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobSandbox local;
        HttpReply reply = HttpReply::text(c.body);
        // Changed after `text` has built the reply and before the route is set, as the route is
        // given this reply.
        reply.framing = c.framing;
        local.server().route(c.path, reply);
        const fs::path folder = local.sandbox().make_dir("game");
        local.sandbox().write("game/data.win", original);
        // Some assets already there: the third game then asks for nothing more than its patch.
        local.sandbox().write("game/mus_options_ambrel.ogg", "music");
        if (c.digest) {
            ProjectRelease release;
            release.version = "1.0.0";
            release.patch_sha256 = c.digest;
            // The entry is filed under the key of the case's own game, because the table mixes the
            // second and the third.
            local.shared().lock()->manifest = VersionsManifest{{std::string(project_key(c.game)), release}};
        }
        local.request(c.game, folder);
        local.run_job();
        const SharedState state = local.snapshot();
        if (c.message_start.empty()) {
            ASSERT_EQ(state.screen, Screen::Done) << state.error_text;
            EXPECT_TRUE(read_file(folder / "data.win") == translated);
            continue;
        }
        EXPECT_EQ(state.screen, Screen::Report);
        EXPECT_TRUE(state.error_text.starts_with(c.message_start)) << state.error_text;
        // A refused patch stops the job before its first change to the folder: the data is intact,
        // and there is neither a state file nor a backup.
        EXPECT_TRUE(read_file(folder / "data.win") == original);
        EXPECT_FALSE(fs::exists(folder / ".quillmoor_fr_state.json"));
        EXPECT_FALSE(fs::exists(folder / "data.win.bak"));
    }
}

// Each file a job reads must be a regular file: in the place of the state file, the data file,
// the backup, a local patch or a local archive, a folder, a pipe or a device fails the job
// with its cause (or, for the state file, only means "not current"), and nothing waits.
TEST_F(InstallModes, JobsReadOnlyRegularFiles) {
    // Only 262,144 bytes, as the test runs one job for each kind of special file in each of the
    // six places.
    const PatchFixture fixture = make_fixture(jobs.sandbox(), 256 << 10, 23);
    const std::string not_regular = "Ce n'est pas un fichier ordinaire (dossier, tube nommé ou périphérique)";
    enum class Mode { Patch, Restore, FullPack };
    struct Place {
        const char* name;
        const char* path; // inside the sandbox
        Mode mode;
        std::string message; // exact; empty: the job succeeds
    };
    // The cause named depends on which step opens the file first. A data file that isn't regular
    // fails during the backup, before any patching. A `.bak` already in place is taken as the
    // patch's source, so the error speaks of the source. An unreadable state file costs only the
    // shortcut of being current, and the patch goes on.
    const Place places[] = {
        {"state file", "game/.quillmoor_fr_state.json", Mode::Patch, ""},
        {"data file", "game/data.win", Mode::Patch, "Sauvegarde .bak impossible : " + not_regular},
        {"backup", "game/data.win.bak", Mode::Patch,
         "Erreur de décodage xdelta3 : Impossible d'ouvrir le fichier source"},
        {"local patch", "work/patches/qma-fr-v0.5.0.xdelta", Mode::Patch,
         "Erreur de décodage xdelta3 : Impossible d'ouvrir le fichier patch"},
        {"backup to restore", "game/data.win.bak", Mode::Restore,
         "Échec de restauration : la sauvegarde originale (.bak) n'est pas un fichier ordinaire."},
        {"local archive", "chosen.zip", Mode::FullPack,
         "Échec d'extraction : Ouverture ZIP impossible : " + not_regular},
    };
    for (const qm::test::SpecialFile kind : qm::test::special_files) {
        for (const Place& place : places) {
            SCOPED_TRACE(std::string(qm::test::special_file_name(kind)) + " as the " + place.name);
            JobSandbox local;
            const fs::path folder = local.sandbox().make_dir("game");
            local.sandbox().write("game/data.win", fixture.original);
            local.sandbox().write("work/patches/qma-fr-v0.5.0.xdelta", fixture.patch);
            // Comes after the regular files because it takes the place of one of them in several
            // rows. It lives until the end of the iteration, so it is still there during the job
            // and can be asked afterwards whether a reader got stuck.
            const qm::test::SpecialFileAt special(local.sandbox() / place.path, kind);
            local.request(GameId::Qma, folder);
            {
                // The inner block ends the lock before `run_job`, which works on the same shared
                // state. Holding it across the job could block the job for good.
                auto state = local.shared().lock();
                state->restore_mode = place.mode == Mode::Restore;
                state->full_pack_mode = place.mode == Mode::FullPack;
                state->local_archive = local.sandbox() / "chosen.zip";
                state->destination_text = qm::platform::path_to_utf8(local.sandbox() / "pack");
            }
            local.run_job();
            const SharedState state = local.snapshot();
            // Opening a named pipe for reading normally waits until someone writes to it, and here
            // nobody does. The job must have noticed the file's type without such a wait.
            EXPECT_FALSE(special.reader_waited());
            if (place.message.empty()) {
                EXPECT_EQ(state.screen, Screen::Done) << state.error_text;
                EXPECT_TRUE(read_file(folder / "data.win") == fixture.translated);
                continue;
            }
            EXPECT_EQ(state.screen, Screen::Report);
            EXPECT_EQ(state.error_text, place.message);
            // When the data file itself is the special one there is no content to compare, and
            // reading it here could make the test wait on the pipe.
            if (std::string_view(place.path) != "game/data.win") {
                EXPECT_TRUE(read_file(folder / "data.win") == fixture.original);
            }
            EXPECT_FALSE(fs::exists(folder / ".quillmoor_fr_state.json"));
        }
    }
}

#ifndef _WIN32
// A disk that fills up during the backup or the restore is named as such, with the system's
// own text, and the data file stays as it was. Not a fixture test: the small disk needs a
// process that has no other thread yet.
TEST(FullDisk, TheBackupAndTheRestoreNameTheFullDisk) {
    const qm::test::Sandbox outer;
    const fs::path disk = outer.make_dir("disk");
    // Mounting may be refused by the system, for instance without the needed rights. The returned
    // text is then the reason, and the test is skipped instead of failed; an empty text means that
    // the disk is there.
    if (const std::string refused = qm::test::mount_small_disk(disk, 1 << 20); !refused.empty())
        GTEST_SKIP() << "no small disk here: " << refused;
    // The system's text for error 28, as Linux words it. The messages below are compared whole, so
    // this wording is part of the check.
    const std::string full = "No space left on device (os error 28)";
    struct Case {
        const char* name;
        bool restore;
        std::size_t data_size;
        std::string message;
    };
    // The sizes are chosen against a disk of 1024 KiB. A data file of about 600 KiB fits once, but
    // its backup would bring the total to about 1200. For the restore, data and backup take about
    // 800 KiB together, and the temporary third copy of 400 no longer fits.
    const Case cases[] = {
        {"backup", false, 600 << 10, "Sauvegarde .bak impossible : " + full},
        {"restore", true, 400 << 10, "Échec de restauration : " + full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobSandbox local;
        const PatchFixture fixture = make_fixture(local.sandbox(), c.data_size, 24);
        // The patch lies in the ordinary sandbox and only the game folder is on the small disk, so
        // the space there is taken by the game's files alone.
        local.sandbox().write("work/patches/qma-fr-v0.5.0.xdelta", fixture.patch);
        const fs::path folder = disk / "game";
        fs::create_directories(folder);
        // Translated content also serves the backup case: the job stops at the copy, before the
        // patch would read its source. For the restore it must differ from the backup, or an
        // overwritten data file would go unnoticed.
        qm::test::write_file(folder / "data.win", fixture.translated);
        if (c.restore)
            qm::test::write_file(folder / "data.win.bak", fixture.original);
        local.request(GameId::Qma, folder);
        local.shared().lock()->restore_mode = c.restore;
        local.run_job();
        const SharedState state = local.snapshot();
        EXPECT_EQ(state.screen, Screen::Report);
        EXPECT_EQ(state.error_text, c.message);
        EXPECT_TRUE(read_file(folder / "data.win") == fixture.translated);
        // The copies are made under a temporary name. A partial one left behind would keep the
        // disk full after the failure.
        EXPECT_FALSE(fs::exists(folder / "data.win.copy_tmp"));
        EXPECT_FALSE(fs::exists(folder / "data.win.bak.copy_tmp"));
        // Frees the space for the next case, whose sizes are reckoned from an empty disk.
        fs::remove_all(folder);
    }
    // Must come before `outer` is destroyed, since the disk is mounted inside its folder. The loop
    // uses only expectations, which don't leave the test early, so a failed check still gets here.
    qm::test::unmount_small_disk(disk);
}
#endif

// Follows one folder through install, repeat, forced install and restore. The second round starts
// from what the restore left and must behave like the first.
TEST_F(InstallModes, InstallRestoreInstallAgain) {
    const PatchFixture fixture = make_fixture(jobs.sandbox(), 2 << 20, 14);
    jobs.sandbox().write("work/patches/qma-fr-v0.5.0.xdelta", fixture.patch);
    const fs::path folder = game_folder("data.win", fixture.original);
    for (int round = 0; round < 2; ++round) {
        SharedState state = run(GameId::Qma, folder);
        ASSERT_EQ(state.screen, Screen::Done) << round << ": " << state.error_text;
        EXPECT_EQ(read_file(folder / "data.win"), fixture.translated);
        EXPECT_EQ(read_file(folder / "data.win.bak"), fixture.original);

        // Installed and current: a second install changes nothing.
        state = run(GameId::Qma, folder);
        EXPECT_EQ(state.outcome, InstallOutcome::AlreadyCurrent);

        // Forced, it patches again from the backup and gives the same bytes.
        jobs.shared().lock()->force_reinstall = true;
        state = run(GameId::Qma, folder);
        jobs.shared().lock()->force_reinstall = false;
        // By now the data file is translated and no longer matches the patch's source, so this
        // success depends on reading the backup. The flag is cleared after the run because the
        // shared state is kept for the next one.
        EXPECT_EQ(state.outcome, InstallOutcome::Installed);
        EXPECT_EQ(read_file(folder / "data.win"), fixture.translated);

        jobs.shared().lock()->restore_mode = true;
        state = run(GameId::Qma, folder);
        jobs.shared().lock()->restore_mode = false;
        ASSERT_EQ(state.outcome, InstallOutcome::Restored);
        // The restore copies the backup and doesn't move it, so both files hold the original
        // afterwards and a later install still has its source.
        EXPECT_EQ(read_file(folder / "data.win"), fixture.original);
        EXPECT_EQ(read_file(folder / "data.win.bak"), fixture.original);
        // If the state file stayed, the next round's install could take the restored game for a
        // current one and leave it untranslated.
        EXPECT_FALSE(fs::exists(folder / ".quillmoor_fr_state.json"));
    }
}

TEST_F(InstallModes, FullPackFromTheServerIntoTheDefaultDestination) {
    jobs.server().route(
        "/downloads/Quillmoor.Ambrel.v1_1PatchFr.zip",
        HttpReply::text(zip_bytes(jobs.sandbox(), ZipMaker()
                                                      .file("Quillmoor Ambrel/data.win", "pack data")
                                                      .file("Quillmoor Ambrel/readme.txt", "lisez-moi"))));
    {
        auto state = jobs.shared().lock();
        state->full_pack_mode = true;
        // Blanks alone count as no choice, so the job falls back to its default destination under
        // the home folder.
        state->destination_text = "  ";
    }
    // A full pack brings its own game, so no existing folder is given.
    const SharedState state = run(GameId::Qma, "");
    ASSERT_EQ(state.screen, Screen::Done) << state.error_text;
    // The archive's top folder is kept below the default destination. The install folder reported
    // is the one that holds `data.win`, not the destination that was unpacked into.
    const fs::path installed = jobs.sandbox() / "home/Games/Quillmoor Ambrel FR/Quillmoor Ambrel";
    EXPECT_EQ(state.install_folder, installed);
    EXPECT_EQ(state.result_message, "Installation complète terminée avec succès !");
    EXPECT_EQ(read_file(installed / "data.win"), "pack data");
    EXPECT_TRUE(is_up_to_date(GameId::Qma, installed, nullptr));
    // Nothing was patched, so there is no earlier data file to save.
    EXPECT_FALSE(fs::exists(installed / "data.win.bak"));
    // The default destination is among the folders detection searches.
    EXPECT_EQ(state.detected_folders.at(GameId::Qma), installed);
    expect_all_requests_identified();
}

TEST_F(InstallModes, FullPackFromLocalArchives) {
    // With `game.unx` at the archive's root, the destination itself becomes the install folder,
    // unlike the pack with a top folder.
    const std::string archive = zip_bytes(jobs.sandbox(), ZipMaker().file("game.unx", "linux pack"));
    jobs.sandbox().write("work/downloads/Quillmoor.Red.and.Ambrel.v2.1.4.FR.Linux.zip", archive);
    const fs::path destination = jobs.sandbox().make_dir("dest");
    {
        auto state = jobs.shared().lock();
        state->full_pack_mode = true;
        // The blanks around the path must be trimmed; otherwise the pack would go to another
        // folder than the one checked below.
        state->destination_text = " " + qm::platform::path_to_utf8(destination) + " ";
        state->local_archive = jobs.sandbox() / "deleted-since.zip"; // passed over
    }
    const SharedState state = run(GameId::Va, "");
    ASSERT_EQ(state.screen, Screen::Done) << state.error_text;
    EXPECT_EQ(state.install_folder, destination);
    EXPECT_EQ(read_file(destination / "game.unx"), "linux pack");
    EXPECT_TRUE(jobs.server().requests().empty());
}

// A missing archive leaves the route unset and gives a 404; the other two download correctly and
// fail later, at the unpacking or at the search for a game.
TEST_F(InstallModes, FullPackFailureRoads) {
    struct Case {
        const char* name;
        std::optional<std::string> archive;
        std::string message_start;
    };
    // The last message names `repack.zip` and not the file asked of the server, because that is
    // the name under which the job reports its download.
    const Case cases[] = {
        {"download fails", std::nullopt, "Échec du téléchargement : Serveur HTTP 404 pour "},
        {"not an archive", "garbage", "Échec d'extraction : "},
        {"no game inside", zip_bytes(jobs.sandbox(), ZipMaker().file("docs/readme.txt", "x")),
         "L'archive repack.zip ne contient aucun dossier de jeu reconnu."},
    };
    for (const Case& c : cases) {
        JobSandbox local;
        if (c.archive)
            local.server().route("/downloads/Quillmoor.Ambrel.v1_1PatchFr.zip", HttpReply::text(*c.archive));
        const fs::path destination = local.sandbox().make_dir("dest");
        {
            auto state = local.shared().lock();
            state->full_pack_mode = true;
            state->destination_text = qm::platform::path_to_utf8(destination);
        }
        local.request(GameId::Qma, "");
        local.run_job();
        const SharedState state = local.snapshot();
        EXPECT_EQ(state.screen, Screen::Report) << c.name;
        EXPECT_TRUE(state.error_text.starts_with(c.message_start)) << c.name << ": " << state.error_text;
        // What an archive without a game unpacked stays where it is.
        if (std::string_view(c.name) == "no game inside") {
            EXPECT_EQ(read_file(destination / "docs/readme.txt"), "x");
        }
    }
}

} // namespace
