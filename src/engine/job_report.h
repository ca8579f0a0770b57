// Starting an install job and the two ways it reports that it has ended.
#pragma once

#include "engine/shared_state.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qm::engine {

// Under the lock: restore flag, busy on, progress, status and the Processing screen;
// then runs `run_install_job` on a new detached thread. Returns at once. When the
// thread cannot be created the job is reported as failed, so the screen never stays
// on Processing with nothing running. `server_base` is the download server's
// address ("https://host"); tests point it at a loopback server.
void start_worker(const SharedHandle& shared, bool restore, std::string_view status, float progress,
                  std::string server_base);
void start_worker(const SharedHandle& shared, bool restore, std::string_view status, float progress);

// Rescans the games outside the lock, then reports the finished job: detected folders,
// up-to-date set, install folder, outcome, version, message, progress 1.0, Done, busy off.
void finish_job(const SharedHandle& shared, GameId game, std::optional<std::filesystem::path> install_folder,
                InstallOutcome outcome, std::string version, std::string message);

// Records a successful installation in the game folder (state file, desktop shortcut,
// both silent on failure) and reports it as Installed.
void finish_install(const SharedHandle& shared, GameId game, const std::filesystem::path& game_folder,
                    const std::optional<std::filesystem::path>& data_file, bool desktop_shortcut,
                    std::string version, std::string message);

} // namespace qm::engine
