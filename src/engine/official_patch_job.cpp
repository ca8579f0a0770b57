// The first game's official patch: an archive holding a VCDIFF patch and a music file
// (or the bare patch file), taken locally or downloaded, applied to the data file.
#include "engine/job_modes.h"

#include "engine/file_search.h"
#include "engine/job_report.h"
#include "engine/job_steps.h"
#include "engine/patch_apply.h"
#include "engine/safe_copy.h"
#include "engine/zip_extract.h"
#include "platform/text.h"

#include <vector>

namespace qm::engine {
namespace fs = std::filesystem;

namespace {

// Relative paths, so they are looked up from the process's working directory, not from the game
// folder.
constexpr std::string_view local_folders[] = {"./patches", "./downloads", "."};
constexpr std::string_view music_file_name = "mus_ohyes.ogg";

// The two names view string literals and need no owner; the address and the digest are copies,
// independent of the entry they may come from.
struct OfficialPatchNames {
    std::string url;
    std::string_view patch_name;
    std::string_view archive_name;
    std::optional<std::string> expected_digest;
};

// The address falls back to the server's own when there is no entry or the entry has none, while
// the file names stay fixed whatever the address.
OfficialPatchNames official_patch_names(const JobContext& job, bool linux_build) {
    const auto& entry = job.entry;
    if (linux_build)
        return {entry && entry->patch_linux_url ? *entry->patch_linux_url
                                                : job.server_url("/downloads/QM_FR_lin_V1.8.zip"),
                "qm-fr-linux-v1.8.xdelta", "QM_FR_lin_V1.8.zip",
                entry ? entry->patch_linux_sha256 : std::nullopt};
    return {entry && entry->patch_url ? *entry->patch_url : job.server_url("/downloads/QM_FR_win_V1.8.zip"),
            "qm-fr-win-v1.8.xdelta", "QM_FR_win_V1.8.zip", entry ? entry->patch_sha256 : std::nullopt};
}

std::optional<fs::path> first_found(const fs::path& folder, std::string_view name) {
    std::vector<fs::path> found;
    find_files_named(folder, name, found);
    if (found.empty())
        return std::nullopt;
    return found.front();
}

// The patch file: a local one, or one from the local or downloaded archive.
std::optional<fs::path> obtain_patch(const JobContext& job, const OfficialPatchNames& names,
                                     const fs::path& extraction_folder) {
    const std::string_view patch_name[] = {names.patch_name};
    // A local patch is used where it lies, without extraction, so the extraction folder stays
    // empty and the job later finds no music to install.
    if (auto local_patch = first_existing(local_folders, patch_name))
        return local_patch;

    // The test is on the end of the whole address and minds case: "/a.xdelta" keeps the patch name
    // for the target, while "/a.xdelta?x=1" gives qm_patch.zip.
    const bool bare_patch = std::string_view(names.url).ends_with(".xdelta");
    const fs::path target =
        job.temp_folder /
        platform::path_from_utf8(bare_patch ? names.patch_name : std::string_view("qm_patch.zip"));
    const std::string_view archive_name[] = {names.archive_name};
    if (auto local_archive = first_existing(local_folders, archive_name)) {
        // The copy's result is dropped, so the old target goes first: a failed copy then leaves no
        // earlier job's file to be taken for this one.
        clear_job_path(target);
        (void)copy_file_replacing(*local_archive, target);
    } else {
        set_progress(job.shared, "Téléchargement du patch officiel Quillmoor FR...", 0.2f);
        if (!download_checked(job, names.url, target, 0.2f, 0.65f,
                              "Échec du téléchargement : ", names.expected_digest))
            return std::nullopt;
    }

    if (target.extension() == ".xdelta")
        return target;
    if (auto extracted = extract_zip(target, extraction_folder); !extracted) {
        SharedState::fail(job.shared, "Échec d'extraction du patch : " + extracted.error());
        return std::nullopt;
    }
    // The name for this build is tried before the generic one, so an archive holding both yields
    // the build's own patch.
    auto patch = first_found(extraction_folder, names.patch_name);
    if (!patch)
        patch = first_found(extraction_folder, "patch.xdelta");
    if (!patch)
        SharedState::fail(job.shared, "Aucun fichier .xdelta compatible trouvé dans l'archive Quillmoor FR.");
    return patch;
}

// The job's extraction folder, cleared of what an earlier job of the same number left and
// removed when the job ends: it holds a second copy of the patch and the music.
struct ExtractionFolder {
    explicit ExtractionFolder(fs::path folder) : path(std::move(folder)) {
        clear_job_path(path);
        std::error_code ignored;
        fs::create_directories(path, ignored);
    }
    ~ExtractionFolder() { clear_job_path(path); }
    // A copy's destructor would remove the folder while the other object still names it.
    ExtractionFolder(const ExtractionFolder&) = delete;
    ExtractionFolder& operator=(const ExtractionFolder&) = delete;

    fs::path path;
};

} // namespace

void run_official_patch_job(const JobContext& job, const GameData& data, const fs::path& backup) {
    const JobRequest& request = job.request;
    const OfficialPatchNames names = official_patch_names(job, data.linux_build);
    // Must outlive the patch and music steps: the path from obtain_patch may lie in this folder,
    // which the destructor removes on every return.
    const ExtractionFolder extraction(job.temp_folder / "qm_ext");
    const fs::path& extraction_folder = extraction.path;

    const auto patch = obtain_patch(job, names, extraction_folder);
    if (!patch)
        return;

    // An existing backup is kept, because on a second run the data file is already patched and
    // would overwrite the original.
    if (request.make_backup && !something_exists(backup))
        (void)copy_file_replacing(data.data_file, backup);
    // Asked again, since the copy may have been skipped or have failed. With a backup, a repeated
    // install decodes from it and not from the already patched data file, even when make_backup is
    // off.
    const fs::path& source = something_exists(backup) ? backup : data.data_file;

    set_progress(job.shared, "Application du patch xdelta3 Quillmoor FR...", 0.8f);
    if (auto applied = apply_patch_file(source, *patch, data.data_file); !applied)
        return SharedState::fail(job.shared,
                                 "Échec du patch xdelta3 Quillmoor FR :\n" + applied.error() +
                                     "\nAssurez-vous que votre copie Steam d'Quillmoor (v1.08) n'est "
                                     "pas déjà modifiée.");

    // Music comes after the patch, so a failed patch leaves the game's music alone. It is
    // optional: failing to find or copy it does not stop the install.
    if (auto music = first_found(extraction_folder, music_file_name)) {
        const fs::path music_name = platform::path_from_utf8(music_file_name);
        if (data.linux_build)
            (void)copy_file_replacing(*music, request.game_folder / "assets" / music_name);
        (void)copy_file_replacing(*music, request.game_folder / music_name);
    }

    finish_install(job.shared, GameId::Qm, request.game_folder, data.data_file, request.desktop_shortcut,
                   request.expected_version, "Quillmoor a été traduit en français avec succès !");
}

} // namespace qm::engine
