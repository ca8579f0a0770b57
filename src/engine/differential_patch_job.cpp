// The differential patch of the second and third games. The third game's data file can be
// in several states (untranslated release, older translation, current release, Linux build),
// each with its own patch; the file's digest and size tell them apart.
#include "engine/differential_patch.h"

#include "engine/digest_cache.h"
#include "engine/download.h"
#include "engine/job_modes.h"
#include "engine/job_report.h"
#include "engine/job_steps.h"
#include "engine/patch_apply.h"
#include "engine/safe_copy.h"
#include "engine/state_file.h"
#include "engine/zip_extract.h"
#include "platform/file_safety.h"
#include "platform/files.h"
#include "platform/text.h"

#include <chrono>
#include <thread>

namespace qm::engine {
namespace fs = std::filesystem;

namespace {

// Placeholders until the translation project publishes the two reference digests.
ThirdGameDigests reference_digests = {
    "0000000000000000000000000000000000000000000000000000000000000000",
    "1111111111111111111111111111111111111111111111111111111111111111",
};

// The comparison is strict: a file of 74,999,999 bytes counts as small, one of exactly 75,000,000
// does not.
constexpr std::uintmax_t small_data_file_bytes = 75'000'000;
constexpr std::string_view local_patch_folders[] = {"./patches", "../patches", "."};

constexpr std::string_view second_game_patches[] = {"qma-fr-v0.5.0.xdelta"};
constexpr std::string_view third_linux_patches[] = {"va-fr-linux-v2.1.4.xdelta"};
constexpr std::string_view third_vanilla_patches[] = {"va-fr-vanilla-v2.2.0.xdelta"};
constexpr std::string_view third_update_patches[] = {"va-fr-update-from-old-v2.2.0.xdelta"};
// Two names are accepted beside the program, while the built-in download path in choose_patch
// names v2.2.0 only. A new release has to change both places.
constexpr std::string_view third_current_patches[] = {"va-fr-v2.2.0.xdelta", "va-fr-v2.1.4.xdelta"};

// Where one patch comes from: the names to look for on disk, and the address and digest used only
// when none of them is found. `local_names` is a view of the constant arrays above, which live as
// long as the program, so returning a choice by value is sound; a span over a local array would
// dangle.
struct PatchChoice {
    std::string url;
    std::optional<std::string> expected_digest;
    std::span<const std::string_view> local_names;
};

// What choose_patch needs to know about the data file, read before the job changes it.
struct DataFileFacts {
    std::string digest;
    bool small = true;
};

DataFileFacts data_file_facts(const fs::path& data_file) {
    DataFileFacts facts;
    facts.digest = data_file_digest(data_file).value_or("");
    std::error_code error;
    const std::uintmax_t size = fs::file_size(data_file, error);
    // A failed size query counts as small. Without the test on `error`, the huge value that
    // file_size returns on failure would make the file look large.
    facts.small = error || size < small_data_file_bytes;
    return facts;
}

// The order of the tests decides. The second game returns first, then the Linux build, whatever
// the digest or size: a Linux data file of 60,000,000 bytes gets the Linux patch although it is
// small. Next, a small file takes the vanilla patch before the older translation's digest is
// compared. What matches nothing is treated as the current release.
PatchChoice choose_patch(const JobContext& job, const GameData& data, const DataFileFacts& facts) {
    const auto& entry = job.entry;
    const auto url_or = [&](const std::optional<std::string>& url, std::string_view default_path) {
        return url ? *url : job.server_url(default_path);
    };
    // Passed on by the two branches that read `patch_url`; the Linux build has a digest field of
    // its own.
    const std::optional<std::string> patch_digest = entry ? entry->patch_sha256 : std::nullopt;
    if (job.request.game == GameId::Qma)
        return {url_or(entry ? entry->patch_url : std::nullopt, "/downloads/qma-fr-v0.5.0.xdelta"),
                patch_digest, second_game_patches};
    if (data.linux_build)
        return {url_or(entry ? entry->patch_linux_url : std::nullopt, "/downloads/va-fr-linux-v2.1.4.xdelta"),
                entry ? entry->patch_linux_sha256 : std::nullopt, third_linux_patches};
    if (facts.digest == reference_digests.untranslated_release || facts.small)
        return {
            url_or(entry ? entry->patch_vanilla_url : std::nullopt, "/downloads/va-fr-vanilla-v2.2.0.xdelta"),
            std::nullopt, third_vanilla_patches};
    if (facts.digest == reference_digests.older_translation)
        return {job.server_url("/downloads/va-fr-update-from-old-v2.2.0.xdelta"), std::nullopt,
                third_update_patches};
    return {url_or(entry ? entry->patch_url : std::nullopt, "/downloads/va-fr-v2.2.0.xdelta"), patch_digest,
            third_current_patches};
}

// The third game's extra music and sprites, and the Linux build's runner, when they are
// missing. Nothing here can fail the job.
void fetch_third_game_extras(const JobContext& job, const GameData& data) {
    // This one file stands for the whole archive: when it exists, nothing is fetched. When a
    // download fails it stays missing, so the next install tries again.
    const fs::path& game_folder = job.request.game_folder;
    const fs::path assets_folder = data.linux_build ? game_folder / "assets" : game_folder;
    std::error_code error;
    if (!fs::exists(assets_folder / "mus_options_ambrel.ogg", error)) {
        set_progress(job.shared, "Téléchargement des musiques & sprites Red & Ambrel...", 0.9f);
        const std::string url = job.entry && job.entry->assets_url
                                    ? *job.entry->assets_url
                                    : job.server_url("/downloads/va-assets.zip");
        const fs::path archive = job.temp_folder / "va-assets.zip";
        clear_job_path(archive);
        if (download_file(url, archive, job.shared, 0.9f, 0.96f))
            (void)extract_zip(archive, assets_folder);
    }
    if (!data.linux_build)
        return;
    const fs::path runner = game_folder / "runner";
    if (!fs::exists(runner, error))
        (void)download_file(job.server_url("/downloads/runner"), runner, job.shared, 0.96f, 0.99f);
    // A download keeps no mode, and earlier installs left the runner without one: the game
    // cannot start unless it is executable.
    (void)platform::make_executable(runner);
}

} // namespace

// Hands out the object itself, not a copy. A job reads it in choose_patch and again when it picks
// the source to patch, so a replacement must be in place before the job starts.
ThirdGameDigests& third_game_reference_digests() {
    return reference_digests;
}

// Runs the steps in a fixed order: identify the file, get the patch, make the backup, apply, fetch
// extras, finish. The facts are taken first because applying the patch rewrites the file they
// describe. A failure up to and including the patch returns early, so finish_install is reached
// only after a patch was applied.
void run_differential_patch_job(const JobContext& job, const GameData& data, const fs::path& backup) {
    const JobRequest& request = job.request;
    const DataFileFacts facts = data_file_facts(data.data_file);
    const PatchChoice choice = choose_patch(job, data, facts);

    fs::path patch;
    // A patch found on disk wins over the download. The folders are relative, so they depend on
    // the process's current directory.
    if (auto local = first_existing(local_patch_folders, choice.local_names)) {
        patch = *local;
    } else {
        patch = job.temp_folder / "patch.xdelta";
        set_progress(job.shared, "Téléchargement du patch différentiel...", 0.2f);
        if (!download_checked(job, choice.url, patch, 0.2f, 0.72f, "Échec du téléchargement du patch :\n",
                              choice.expected_digest))
            return;
    }

    // An existing backup is never overwritten, so a second install does not replace the first copy
    // with an already patched file. A failed copy stops the job before the data file is touched.
    if (request.make_backup && !something_exists(backup)) {
        set_progress(job.shared, "Création d'une sauvegarde originale (.bak)...", 0.75f);
        if (auto copied = copy_file_replacing(data.data_file, backup); !copied)
            return SharedState::fail(job.shared, "Sauvegarde .bak impossible : " +
                                                     platform::os_error_text(copied.error()));
    }

    // A backup made just above already exists here, so it becomes the source. Without one, the
    // data file is both the source and the destination of apply_patch_file.
    set_progress(job.shared, "Application du patch xdelta3...", 0.82f);
    // The older translation is patched from the data file itself, never from a backup.
    const bool from_data_file =
        !something_exists(backup) || facts.digest == reference_digests.older_translation;
    if (auto applied = apply_patch_file(from_data_file ? data.data_file : backup, patch, data.data_file);
        !applied)
        return SharedState::fail(job.shared, std::move(applied.error()));

    // Runs once the data file is patched; its downloads move the progress from 0.9 to 0.99, after
    // the 0.82 set for the patch.
    if (request.game == GameId::Va)
        fetch_third_game_extras(job, data);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    finish_install(job.shared, request.game, request.game_folder, data.data_file, request.desktop_shortcut,
                   request.expected_version,
                   std::string(engine_title(request.game)) + " a été traduit en français avec succès !");
}

} // namespace qm::engine
