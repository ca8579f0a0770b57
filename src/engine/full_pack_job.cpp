// The full standalone pack: a complete translated build of the second or third game,
// taken from the user's archive, a local folder or the download server, and unpacked
// into the destination folder.
#include "engine/job_modes.h"

#include "engine/folder_hold.h"
#include "engine/job_report.h"
#include "engine/job_steps.h"
#include "engine/zip_extract.h"
#include "platform/files.h"
#include "platform/text.h"

#include <system_error>

namespace qm::engine {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view second_game_archives[] = {"Quillmoor.Ambrel.v1_1PatchFr.zip",
                                                     "quillmoor-ambrel-repack.zip", "repack.zip"};
constexpr std::string_view third_game_archives[] = {"Quillmoor.Red.and.Ambrel.v2.1.4.FR.Windows.zip",
                                                    "Quillmoor.Red.and.Ambrel.v2.1.4.FR.Linux.zip",
                                                    "va-repack.zip"};
constexpr std::string_view archive_folders[] = {".", "./downloads"};

struct PackNames {
    std::span<const std::string_view> local_archives;
    std::string_view default_path;
};

PackNames pack_names(GameId game) {
    if (game == GameId::Qma)
        return {second_game_archives, "/downloads/Quillmoor.Ambrel.v1_1PatchFr.zip"};
    return {third_game_archives, "/downloads/Quillmoor.Red.and.Ambrel.v2.1.4.FR.Windows.zip"};
}

std::optional<fs::path> local_archive(const JobRequest& request, const PackNames& names) {
    if (request.local_archive) {
        std::error_code error;
        if (fs::exists(*request.local_archive, error))
            return request.local_archive;
    }
    return first_existing(archive_folders, names.local_archives);
}

// The destination itself when it is a game folder, else its first sub-folder that is one.
std::optional<fs::path> find_install_folder(const fs::path& destination) {
    if (is_game_folder(destination))
        return destination;
    std::error_code error;
    for (auto it = fs::directory_iterator(destination, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        std::error_code entry_error;
        if (it->is_directory(entry_error) && !entry_error && is_game_folder(it->path()))
            return it->path();
    }
    return std::nullopt;
}

} // namespace

void run_full_pack_job(const JobContext& job) {
    const JobRequest& request = job.request;
    const PackNames names = pack_names(request.game);
    const fs::path destination =
        request.destination.empty() ? default_install_dir(request.game) : request.destination;

    std::error_code error;
    fs::create_directories(destination, error);
    if (error)
        return SharedState::fail(job.shared,
                                 "Impossible de créer le dossier : " + platform::os_error_text(error));
    // The destination exists now, so its lock file can be made there.
    const auto hold = FolderHold::take(destination);
    if (!hold)
        return SharedState::fail(job.shared, hold.error());

    fs::path archive;
    if (auto local = local_archive(request, names)) {
        archive = *local;
        set_progress(job.shared, "Extraction de l'archive locale...", 0.55f);
    } else {
        archive = job.temp_folder / "repack.zip";
        const std::string url =
            job.entry && job.entry->repack_url ? *job.entry->repack_url : job.server_url(names.default_path);
        set_progress(job.shared, "Téléchargement du pack complet...", 0.1f);
        if (!download_checked(job, url, archive, 0.1f, 0.72f, "Échec du téléchargement : ", std::nullopt))
            return;
    }

    set_progress(job.shared, "Décompression des fichiers du jeu...", 0.78f);
    if (auto extracted = extract_zip(archive, destination); !extracted)
        return SharedState::fail(job.shared, "Échec d'extraction : " + extracted.error());

    // An archive without any game folder has installed nothing that can be played: saying
    // otherwise would send the player to a folder with no game in it. What it unpacked stays.
    const auto install_folder = find_install_folder(destination);
    if (!install_folder)
        return SharedState::fail(job.shared, "L'archive " + platform::path_to_utf8(archive.filename()) +
                                                 " ne contient aucun dossier de jeu reconnu.");
    finish_install(job.shared, request.game, *install_folder, std::nullopt, request.desktop_shortcut,
                   request.expected_version, "Installation complète terminée avec succès !");
}

} // namespace qm::engine
