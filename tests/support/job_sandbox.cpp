/*
 * Prepares surroundings for an install job, fills in its request and runs it on the calling thread
 * against the loopback server. Construction redirects the environment first, then the current
 * folder; members are destroyed in reverse, so both are restored before the sandbox folder is
 * removed.
 */
#include "support/job_sandbox.h"

#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/text.h"

namespace qm::test {
namespace fs = std::filesystem;

namespace {
// Makes the folder and gives its path as UTF-8, the form `ScopedEnv` takes. Repeated calls for one
// folder are harmless.
std::string prepared(const Sandbox& sandbox, std::string_view folder) {
    return platform::path_to_utf8(sandbox.make_dir(folder));
}
} // namespace

JobSandbox::JobSandbox()
    : work_(sandbox_.make_dir("work")), temp_(sandbox_.make_dir("tmp")),
      tmpdir_("TMPDIR", prepared(sandbox_, "tmp")), tmp_("TMP", prepared(sandbox_, "tmp")),
      temp_env_("TEMP", prepared(sandbox_, "tmp")), home_("HOME", prepared(sandbox_, "home")),
      profile_("USERPROFILE", prepared(sandbox_, "home")), local_app_data_("LOCALAPPDATA", std::nullopt),
      app_data_("APPDATA", std::nullopt), xdg_data_("XDG_DATA_HOME", std::nullopt) {
    // Set after the member initialisers, once `work_` exists.
    current_dir_.emplace(work_);
    platform::http_global_init();
}

void JobSandbox::request(engine::GameId game, const fs::path& game_folder) {
    auto state = shared_.lock();
    state->selected_game = game;
    state->game_folder_text = platform::path_to_utf8(game_folder);
    state->busy = true;
    state->screen = engine::Screen::Processing;
    state->progress = 0.05f;
    state->status_text = "Préparation de l'installation...";
}

void JobSandbox::run_job() {
    engine::run_install_job(shared_, server_.url(""));
}

// Follows the pattern qm_patcher_PROCESS_NUMBER and only builds the path, without creating the
// folder.
fs::path JobSandbox::job_folder(std::uint64_t number) const {
    return platform::temp_directory() /
           ("qm_patcher_" + std::to_string(platform::process_id()) + "_" + std::to_string(number));
}

engine::SharedState JobSandbox::snapshot() const {
    return *shared_.lock();
}

} // namespace qm::test
