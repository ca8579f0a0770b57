// The program's entry point: finds the games, fills the shared record, starts the manifest
// thread, prepares the window's settings and the renderer, and runs the event loop until the
// window is closed. A failed run ends with one line on the standard error stream.
#include "engine/game_detection.h"
#include "engine/manifest_fetch.h"
#include "engine/state_file.h"
#include "platform/environment.h"
#include "platform/thread.h"
#include "renderer/cpu_features.h"
#include "ui/app_records.h"
#include "ui/graphics.h"
#include "ui/repaint.h"
#include "ui/runner.h"
#include "ui/startup.h"

#include "platform/http_client.h"

#include <cstdio>
#include <cstdlib>
#include <set>

namespace {

constexpr std::size_t manifest_stack_bytes = 2 * 1024 * 1024;

void write_fatal_line(const qm::ui::RunnerError& error) {
    const std::string line = "Erreur fatale GUI : " + qm::ui::runner_error_debug(error) + "\n";
    // A windowed program started from the desktop has no standard error: the line is dropped.
    if (stderr != nullptr) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
}

// Everything the program owns is released in here: the window, its surface, the event loop.
int run_program() {
    using namespace qm;
    namespace toolkit = qm::ui::toolkit;
    platform::http_global_init();

    const engine::DetectedFolders detected = engine::detect_games();
    const std::set<engine::GameId> current = engine::current_games(detected, nullptr);
    engine::SharedState initial =
        ui::initial_shared_state(detected, [&current](engine::GameId game, const std::filesystem::path&) {
            return current.contains(game);
        });
    const engine::SharedHandle shared(std::move(initial));
    {
        const engine::SharedLock state = shared.lock();
        ui::apply_preview(*state, platform::get_env(ui::preview_variable));
    }
    // Detached and never joined; the program does not go on without it.
    if (!platform::start_detached_thread([shared] { engine::fetch_versions_manifest(shared); },
                                         manifest_stack_bytes)) {
        write_fatal_line(ui::RunnerError{ui::EventLoopError{"impossible de démarrer le fil du manifeste"}});
        return 0;
    }

    ui::ViewportSettings settings = ui::main_viewport_settings(ui::decode_window_icon());
    renderer::SoftwareRenderer software;
    software.options.simd_level = renderer::detect_simd_level();

    auto loop = toolkit::EventLoop<ui::RepaintRequest>::create();
    if (!loop) {
        write_fatal_line(ui::RunnerError{ui::EventLoopError{loop.error()}});
        return 0;
    }
    auto gui = std::make_shared<toolkit::GuiContext>();
    gui->set_request_repaint_callback(ui::request_repaint_callback(loop->create_proxy()));

    ui::AppRunner runner = ui::NotStarted{std::move(software), std::move(settings), gui, shared};
    const int code = loop->run_app([&runner](ui::LoopEvent& event, toolkit::ActiveEventLoop& active) {
        ui::dispatch_event(runner, event, active);
    });

    std::optional<ui::RunnerError> result;
    const ui::Failed* failed = std::get_if<ui::Failed>(&runner);
    if (code == 0 && failed != nullptr) {
        result = failed->error;
    } else if (code != 0) {
        const std::string loop_error =
            "la boucle d'événements s'est terminée avec le code " + std::to_string(code);
        if (failed != nullptr) {
            result = ui::RunnerError{ui::SuppressedEventLoopError{
                loop_error, std::make_shared<const ui::RunnerError>(failed->error)}};
        } else {
            result = ui::RunnerError{ui::EventLoopError{loop_error}};
        }
    }
    // The window, the surface and the textures go before the loop's video subsystem.
    runner = ui::Failed{};
    if (result) {
        write_fatal_line(*result);
    }
    return 0;
}
} // namespace

int main() {
    const int code = run_program();
    // A job's thread and the manifest thread are detached and may still be running when the
    // window closes. Ending here, without destroying the statics they use, lets them stop with
    // the process instead of crashing it; the files they were writing are safe, since every
    // one is a temporary renamed into place only when whole.
    std::fflush(nullptr);
    std::_Exit(code);
}
