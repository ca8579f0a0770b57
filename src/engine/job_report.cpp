/*
 * Starts an install or restore job on a detached thread and publishes its end in the shared state.
 * The state is marked busy before the thread exists, and the job later ends through
 * SharedState::fail or finish_job, reached directly or by way of finish_install. Each step here
 * changes the state in one hold of the lock, so a reader holding that lock never sees half a
 * change.
 */
#include "engine/job_report.h"

#include "engine/download.h"
#include "engine/game_detection.h"
#include "engine/install_job.h"
#include "engine/shell_services.h"
#include "engine/state_file.h"
#include "platform/files.h"
#include "platform/thread.h"

namespace qm::engine {
namespace {

constexpr std::size_t worker_stack_bytes = 2 * 1024 * 1024;
constexpr const char* thread_failure_prefix = "Impossible de démarrer la tâche d'installation : ";

} // namespace

void start_worker(const SharedHandle& shared, bool restore, std::string_view status, float progress,
                  std::string server_base) {
    {
        // Set before the thread starts, or a quick job's Done could be overwritten by Processing.
        // The block then releases the lock, which the job takes in its first step.
        auto state = shared.lock();
        state->restore_mode = restore;
        state->busy = true;
        state->progress = progress;
        state->status_text = status;
        state->screen = Screen::Processing;
    }
    // The closure owns its handle and address, since the detached thread can outlive this call.
    auto started = platform::start_detached_thread(
        [shared, server_base = std::move(server_base)] { run_install_job(shared, server_base); },
        worker_stack_bytes);
    if (!started)
        SharedState::fail(shared, thread_failure_prefix + platform::os_error_text(started.error()));
}

void start_worker(const SharedHandle& shared, bool restore, std::string_view status, float progress) {
    start_worker(shared, restore, status, progress, std::string(download_server_base()));
}

void finish_job(const SharedHandle& shared, GameId game, std::optional<std::filesystem::path> install_folder,
                InstallOutcome outcome, std::string version, std::string message) {
    DetectedFolders detected = detect_games();
    auto state = shared.lock();
    state->end_game_writes();
    state->detected_folders = std::move(detected);
    // AlreadyCurrent marks the game just as Installed does.
    if (outcome == InstallOutcome::Restored)
        state->up_to_date_games.erase(game);
    else
        state->up_to_date_games.insert(game);
    state->install_folder = std::move(install_folder);
    state->outcome = outcome;
    state->installed_version = std::move(version);
    state->result_message = std::move(message);
    state->progress = 1.0f;
    state->screen = Screen::Done;
    state->busy = false;
}

void finish_install(const SharedHandle& shared, GameId game, const std::filesystem::path& game_folder,
                    const std::optional<std::filesystem::path>& data_file, bool desktop_shortcut,
                    std::string version, std::string message) {
    if (data_file) {
        // The version is still needed by finish_job, so it is moved only in the last call.
        write_state_file(game_folder, game, version, *data_file);
    } else if (auto found = find_game_data(game_folder)) {
        write_state_file(game_folder, game, version, found->data_file);
    }
    if (desktop_shortcut)
        (void)create_desktop_shortcut(game, game_folder);
    finish_job(shared, game, game_folder, InstallOutcome::Installed, std::move(version), std::move(message));
}

} // namespace qm::engine
