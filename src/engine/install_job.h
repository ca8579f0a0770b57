// The frame of every install job: the copy of the request, the job's temporary
// folder, the choice of mode, the already-current test, and the restore.
#pragma once

#include "engine/game_catalogue.h"
#include "engine/shared_state.h"
#include "engine/versions_manifest.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qm::engine {

// The job's copy of the request, taken in one hold of the lock at its start.
struct JobRequest {
    std::string expected_version;
    GameId game = GameId::Qm;
    bool full_pack = false;
    std::filesystem::path game_folder;
    std::filesystem::path destination;
    std::optional<std::filesystem::path> local_archive;
    bool make_backup = true;
    bool desktop_shortcut = true;
    bool restore_mode = false;
    bool force_reinstall = false;
    std::optional<VersionsManifest> manifest;
};

// Everything a job mode receives from the frame.
struct JobContext {
    SharedHandle shared;
    JobRequest request;
    std::filesystem::path temp_folder;
    // The manifest's entry under the game's project key, when there is one.
    std::optional<ProjectRelease> entry;
    // The download server's address ("https://host"), which default download paths are joined to.
    std::string server_base;

    std::string server_url(std::string_view path) const { return server_base + std::string(path); }
};

// The body of every install worker thread. Ends with exactly one report:
// SharedState::fail or finish_job (directly or through finish_install).
void run_install_job(const SharedHandle& shared, std::string_view server_base);

// Makes room for a file or folder the job is about to create in its temporary folder:
// whatever an earlier process left at that path (a file, a link, a folder) is removed,
// so the job never writes through something it did not create itself.
void clear_job_path(const std::filesystem::path& path);

} // namespace qm::engine
