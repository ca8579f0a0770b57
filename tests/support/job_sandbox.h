// A sandbox for install jobs: the temporary folder, the home and user folders and
// the current folder all inside one test folder, a loopback download server, and a
// shared state ready for a request.
#pragma once

#include "engine/install_job.h"
#include "engine/shared_state.h"
#include "support/http_server.h"
#include "support/sandbox.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qm::test {

class JobSandbox {
public:
    JobSandbox();

    const Sandbox& sandbox() const { return sandbox_; }
    HttpServer& server() { return server_; }
    engine::SharedHandle& shared() { return shared_; }
    // The folder jobs run in (their current folder).
    const std::filesystem::path& work() const { return work_; }
    // The system temporary folder as the jobs see it.
    const std::filesystem::path& temp() const { return temp_; }

    // Fills the request fields as the interface would before starting a job.
    void request(engine::GameId game, const std::filesystem::path& game_folder);
    // Runs one job to its end on this thread, against the loopback server.
    void run_job();
    // The temporary folder of job `number` of this process.
    std::filesystem::path job_folder(std::uint64_t number) const;

    engine::SharedState snapshot() const;

private:
    Sandbox sandbox_;
    std::filesystem::path work_;
    std::filesystem::path temp_;
    // TMPDIR on POSIX, TMP and TEMP on Windows.
    ScopedEnv tmpdir_;
    ScopedEnv tmp_;
    ScopedEnv temp_env_;
    ScopedEnv home_;
    ScopedEnv profile_;
    ScopedEnv local_app_data_;
    ScopedEnv app_data_;
    ScopedEnv xdg_data_;
    std::optional<ScopedCurrentDir> current_dir_;
    HttpServer server_;
    engine::SharedHandle shared_;
};

} // namespace qm::test
