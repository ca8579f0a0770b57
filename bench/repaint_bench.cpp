// What the window costs when little moves: the program's real event loop, runner, window and
// presenter, with every present counted. Three cases:
//
//   job             a full-pack job whose download comes from a loopback server that sends
//                   64 KiB every 200 ms (the progress moves 5 times a second), 10 s measured;
//   minimised       the same job with the window minimised, 5 s measured, then restored;
//   text field      the Options screen's folder field focused, no job, 5 s measured.
//
// For each: presents per second, the program's processor share (user and system time over
// wall time; the server runs in a child process and is not counted) and the longest gap
// between two presents.
//
//   repaint_bench          SDL's offscreen driver (it cannot minimise: that case is skipped)
//   repaint_bench --xvfb   the X11 window on an Xvfb display with openbox, both started here
//
// Run by hand; not part of the test suite.
#include "engine/game_catalogue.h"
#include "engine/job_report.h"
#include "renderer/cpu_features.h"
#include "support/http_server.h"
#include "ui/app_records.h"
#include "ui/graphics.h"
#include "ui/repaint.h"
#include "ui/runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Runs the real window through timed scripts and turns cumulative counters into rates. main forks
// the server, starts the virtual display if asked for, then runs job_case and text_field_case,
// which each build a Session, queue steps with at() and call run(). During the run
// CountingPresenter appends an instant to the session's list for each successful present, and
// steps take named Marks of that list's length and the processor time so far. After the run,
// report() subtracts one Mark from another, so a script has to take every mark that its case later
// reads.
extern char** environ;

namespace {

namespace engine = qm::engine;
namespace ui = qm::ui;
namespace toolkit = qm::ui::toolkit;
namespace renderer = qm::renderer;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The server answers on this route, and job_case hands the worker only the server's base address,
// so this has to equal the path the engine requests for the full pack of the game chosen there.
constexpr std::string_view pack_path = "/downloads/Quillmoor.Red.and.Ambrel.v2.1.4.FR.Windows.zip";
constexpr std::size_t piece_bytes = 65536;
// 64 KiB every 200 ms is 320 KiB/s. job_case's second measured span ends 17 s after the worker
// starts, so a shorter delay or fewer pieces could let the download end inside a measurement.
constexpr auto piece_delay = 200ms;
// 100 pieces: a download of about 20 s.
constexpr std::uint64_t pack_bytes = 100 * piece_bytes;
// The Options screen's folder field for the first game, in window pixels at scale 1.
constexpr int folder_field_x = 660;
// text_field_case clicks these coordinates blindly, so they have to follow any change in the
// layout of the Options screen; a click that lands elsewhere measures a screen without the focused
// field.
constexpr int folder_field_y = 373;

// The loopback server, in a child process so that its processor time is not the program's.
class ServerProcess {
public:
    // Two pipes join the processes: the child sends its port number through one, and the other
    // carries no data, its closing being the signal to stop. The constructor returns only once the
    // port has arrived, so base() is valid from then on.
    ServerProcess() {
        int port_pipe[2];
        int stop_pipe[2];
        if (pipe(port_pipe) != 0 || pipe(stop_pipe) != 0) {
            std::perror("pipe");
            std::exit(1);
        }
        child_ = fork();
        if (child_ == 0) {
            close(port_pipe[0]);
            // The child has to drop its own copy of the write end, or its read below would never
            // see end of file and the server would outlive the benchmark.
            close(stop_pipe[1]);
            qm::test::HttpServer server;
            qm::test::HttpReply reply = qm::test::HttpReply::generated(pack_bytes);
            reply.piece_size = piece_bytes;
            reply.piece_delay = std::chrono::duration_cast<std::chrono::milliseconds>(piece_delay);
            server.route(std::string(pack_path), reply);
            const std::uint16_t port = server.port();
            (void)!write(port_pipe[1], &port, sizeof port);
            char byte = 0;
            // Blocks until every write end of the stop pipe is closed, when read returns 0; the
            // server answers requests meanwhile.
            while (read(stop_pipe[0], &byte, 1) > 0) {
            }
            // _exit skips the exit handlers and stdio buffers copied from the parent by fork,
            // which would otherwise run or be flushed twice.
            _exit(0);
        }
        // With the parent's write end closed, a child that dies before sending its port makes the
        // read below return 0 instead of blocking for good.
        close(port_pipe[1]);
        close(stop_pipe[0]);
        stop_ = stop_pipe[1];
        if (read(port_pipe[0], &port_, sizeof port_) != sizeof port_) {
            std::fprintf(stderr, "the loopback server did not start\n");
            std::exit(1);
        }
        close(port_pipe[0]);
    }
    ~ServerProcess() {
        close(stop_);
        waitpid(child_, nullptr, 0);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    pid_t child_ = -1;
    int stop_ = -1;
    std::uint16_t port_ = 0;
};

// Starts a program found through PATH and returns its process id, which the caller has to kill and
// reap. The child gets the current environment, so variables set earlier with setenv reach it, and
// it inherits open descriptors, which the -displayfd argument of Xvfb relies on.
pid_t spawn(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        // posix_spawnp wants char* but does not write to the strings; the pointers stay good
        // because the arguments outlive the call.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // Their chatter (openbox's missing menu file, Xvfb's log) is not the benchmark's.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    return child;
}

// Xvfb on a free display number, with openbox, for as long as the object lives.
class VirtualDisplay {
public:
    // Xvfb picks the display number itself and writes it, with a newline, to the descriptor named
    // by -displayfd. Reading up to that newline also waits until the server is ready for openbox.
    VirtualDisplay() {
        int display_pipe[2];
        if (pipe(display_pipe) != 0) {
            std::perror("pipe");
            std::exit(1);
        }
        xvfb_ = spawn({"Xvfb", "-displayfd", std::to_string(display_pipe[1]), "-screen", "0", "1920x1080x24",
                       "-nolisten", "tcp"});
        // Leaves Xvfb as the holder of the write end, so if it exits early the loop below ends
        // with an empty number rather than hanging.
        close(display_pipe[1]);
        std::string number;
        char c = 0;
        while (read(display_pipe[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(display_pipe[0]);
        if (number.empty()) {
            std::fprintf(stderr, "Xvfb did not start\n");
            std::exit(1);
        }
        // Set before openbox starts and before SDL opens its video, since both find the display
        // through this variable: number 99 gives ":99".
        setenv("DISPLAY", (":" + number).c_str(), 1);
        // Minimising a window under X11 is a request that a window manager carries out, so the
        // minimised case needs one running.
        openbox_ = spawn({"openbox", "--sm-disable"});
        // openbox takes the screen within a few hundred milliseconds.
        std::this_thread::sleep_for(1500ms);
    }
    // The client goes before its server, and each waitpid reaps the process so that no zombie is
    // left.
    ~VirtualDisplay() {
        kill(openbox_, SIGTERM);
        waitpid(openbox_, nullptr, 0);
        kill(xvfb_, SIGTERM);
        waitpid(xvfb_, nullptr, 0);
    }
    pid_t server() const { return xvfb_; }

private:
    pid_t xvfb_ = -1;
    pid_t openbox_ = -1;
};

// Sums all threads of this process, the job's worker included. Children are not part of
// RUSAGE_SELF, which keeps the server, Xvfb and openbox out of the figure.
double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// User and system time of another process, in seconds.
double other_cpu_seconds(pid_t pid) {
    std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (file == nullptr) {
        return 0.0;
    }
    char line[1024] = {};
    const bool read_line = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    // The second field of the line is the program's name in parentheses, which may itself hold
    // spaces or parentheses, so the numbered fields are counted from the last ')'.
    const char* rest = read_line ? std::strrchr(line, ')') : nullptr;
    unsigned long user = 0;
    unsigned long system = 0;
    // rest + 2 skips the ") ". The pattern then drops eleven fields, the state letter and ten
    // numbers, to reach user and system time, fields 14 and 15 of the line.
    if (rest == nullptr ||
        std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2) {
        return 0.0;
    }
    // The kernel gives these times in clock ticks: at 100 ticks a second, 200 user and 50 system
    // ticks make 2.5 s.
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Counts the presents of the real presenter it wraps.
class CountingPresenter final : public toolkit::Presenter {
public:
    CountingPresenter(std::unique_ptr<toolkit::Presenter> inner, std::vector<Clock::time_point>& presents)
        : inner_(std::move(inner)), presents_(presents) {}
    std::expected<void, std::string> resize(std::uint32_t width, std::uint32_t height) override {
        return inner_->resize(width, height);
    }
    std::span<std::uint32_t> pixels() override { return inner_->pixels(); }
    std::uint32_t width() const override { return inner_->width(); }
    std::uint32_t height() const override { return inner_->height(); }
    // The instant is taken after the inner present returns, so time spent blocked in it counts
    // towards the gap before this frame. A failed present is passed on and not counted.
    std::expected<void, std::string> present() override {
        auto presented = inner_->present();
        if (presented) {
            presents_.push_back(Clock::now());
        }
        return presented;
    }

private:
    std::unique_ptr<toolkit::Presenter> inner_;
    std::vector<Clock::time_point>& presents_;
};

// A snapshot of running totals, meaningful only as a difference from another. presents is also an
// index: the first present after the mark is stored at that position in the session's list.
struct Mark {
    Clock::time_point time;
    std::size_t presents = 0;
    double cpu = 0.0;
    double display_server_cpu = 0.0;
};

// One run of the program's loop. Steps run on the loop's thread at their time (a helper thread
// wakes the loop with an event of the benchmark's own, which the loop passes over).
class Session {
public:
    using Action = std::function<void(Session&)>;

    Session(std::string driver, engine::SharedState state, pid_t display_server)
        : driver_(std::move(driver)), shared_(std::move(state)), display_server_(display_server) {}

    // All steps have to be queued before run(), which sorts them and lets the waker thread read
    // them without a lock; a step must not add another.
    void at(double seconds, Action action) { steps_.push_back({seconds, std::move(action)}); }

    void run() {
        auto created = toolkit::EventLoop<ui::RepaintRequest>::create(driver_);
        if (!created) {
            std::fprintf(stderr, "the event loop does not start: %s\n", created.error().c_str());
            std::exit(1);
        }
        auto& loop = *created;
        // A type reserved from SDL at run time cannot clash with an event type that SDL or the
        // interface uses.
        const std::uint32_t wake_type = SDL_RegisterEvents(1);
        auto gui = std::make_shared<toolkit::GuiContext>();
        gui->set_request_repaint_callback(ui::request_repaint_callback(loop.create_proxy()));
        renderer::SoftwareRenderer software;
        software.options.simd_level = renderer::detect_simd_level();
        ui::Platform platform;
        platform.create_surface = [this](const std::shared_ptr<toolkit::Window>& window)
            -> std::expected<std::unique_ptr<toolkit::Presenter>, std::string> {
            auto inner = toolkit::create_window_presenter(window);
            if (!inner) {
                return std::unexpected(inner.error());
            }
            return std::make_unique<CountingPresenter>(std::move(*inner), presents_);
        };
        runner_ = ui::NotStarted{std::move(software), ui::main_viewport_settings(ui::decode_window_icon()),
                                 gui, shared_};
        // The sort is not stable, so two steps given the same time may run in either order.
        std::sort(steps_.begin(), steps_.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        // The zero of every step's time, set before the waker starts because both threads read it.
        start_ = Clock::now();

        std::mutex mutex;
        std::condition_variable stop;
        bool stopped = false;
        std::thread waker([&] {
            std::unique_lock lock(mutex);
            for (const auto& step : steps_) {
                // True means the run has stopped; false means the step's time has come, and the
                // pushed event gets an idle loop to turn once more. Without it a step would wait
                // for whatever event came next, and an idle window may have none for seconds.
                if (stop.wait_until(lock, start_ + seconds(step.first), [&] { return stopped; })) {
                    return;
                }
                SDL_Event event{};
                event.type = wake_type;
                SDL_PushEvent(&event);
            }
        });
        // The runner handles each event first, so that steps act on the state it leaves behind;
        // app() throws if the runner does not hold a RunningApp by then.
        loop.run_app([&](ui::LoopEvent& event, toolkit::ActiveEventLoop& active) {
            ui::dispatch_event(runner_, event, active, platform);
            if (std::holds_alternative<toolkit::AboutToWait>(event) ||
                std::holds_alternative<toolkit::Resumed>(event)) {
                active_ = &active;
                run_due_steps();
            }
        });
        {
            // The flag changes under the mutex so that the waker cannot miss the notification
            // between testing it and going to sleep. It matters when the loop ends before the last
            // step, as the join would otherwise wait for that step's time.
            std::lock_guard lock(mutex);
            stopped = true;
        }
        stop.notify_one();
        waker.join();
        // The window and its surface go before the loop's video.
        runner_ = ui::Failed{};
    }

    // Step helpers, on the loop's thread.
    ui::RunningApp& app() { return std::get<ui::RunningApp>(runner_); }
    engine::SharedHandle& shared() { return shared_; }
    void redraw() { active_->request_redraw(app().window->id()); }
    void exit() { active_->exit(); }
    // Records the actual instant, not the planned one, so a step that runs late still gives
    // correct rates. Reusing a name overwrites the earlier mark.
    void mark(const std::string& name) {
        marks_[name] = Mark{Clock::now(), presents_.size(), process_cpu_seconds(),
                            display_server_ > 0 ? other_cpu_seconds(display_server_) : 0.0};
    }
    // Only queues the move, press and release; the loop handles them after the current step has
    // returned, so their effect has to be measured from a later step.
    void click(int x, int y) {
        const std::uint32_t id = app().window->id();
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = id;
        event.motion.x = x;
        event.motion.y = y;
        SDL_PushEvent(&event);
        for (const bool down : {true, false}) {
            event = {};
            event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            event.button.windowID = id;
            event.button.button = SDL_BUTTON_LEFT;
            event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
            event.button.x = x;
            event.button.y = y;
            SDL_PushEvent(&event);
        }
    }

    const Mark& marked(const std::string& name) const { return marks_.at(name); }
    const std::vector<Clock::time_point>& presents() const { return presents_; }
    bool minimised() const {
        return (SDL_GetWindowFlags(std::get<ui::RunningApp>(runner_).window->sdl()) & SDL_WINDOW_MINIMIZED) !=
               0;
    }

    // Presents per second, processor share and the longest gap between presents from one mark
    // to another.
    void report(const char* label, const std::string& from, const std::string& to) const {
        // The from mark has to be the earlier one, as the present counts are unsigned. 50 presents
        // over 10 s print as 5.0 frames/s, and 0.5 s of processor time over the same span as 0.050
        // of a core.
        const Mark& a = marked(from);
        const Mark& b = marked(to);
        const double wall = std::chrono::duration<double>(b.time - a.time).count();
        const std::size_t count = b.presents - a.presents;
        double gap = 0.0;
        Clock::time_point previous = a.time;
        for (std::size_t i = a.presents; i < b.presents; ++i) {
            gap = std::max(gap, std::chrono::duration<double, std::milli>(presents_[i] - previous).count());
            previous = presents_[i];
        }
        // The stretches before the first present and after the last one count as gaps too:
        // presents at 100 and 300 ms of a 1000 ms span give 700 ms, and a span without presents
        // gives its whole length.
        gap = std::max(gap, std::chrono::duration<double, std::milli>(b.time - previous).count());
        std::printf("  %-12s %6.1f s  %6zu presents  %8.1f frames/s  %6.3f of a core", label, wall, count,
                    static_cast<double>(count) / wall, (b.cpu - a.cpu) / wall);
        if (display_server_ > 0) {
            std::printf("  (X server %5.3f)", (b.display_server_cpu - a.display_server_cpu) / wall);
        }
        std::printf("  longest gap %7.1f ms\n", gap);
    }

private:
    // The waker and run_due_steps both convert through this, so a step is already due by the time
    // its wake event is handled.
    static Clock::duration seconds(double value) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(value));
    }

    // Runs every step whose time has passed, in order, so a loop that was held up from 11.4 s to
    // 12.6 s runs the 11.5 s and 12.5 s steps back to back.
    void run_due_steps() {
        while (next_step_ < steps_.size() && Clock::now() >= start_ + seconds(steps_[next_step_].first)) {
            steps_[next_step_++].second(*this);
        }
    }

    std::string driver_;
    engine::SharedHandle shared_;
    pid_t display_server_ = -1;
    ui::AppRunner runner_;
    toolkit::ActiveEventLoop* active_ = nullptr;
    std::vector<std::pair<double, Action>> steps_;
    std::size_t next_step_ = 0;
    Clock::time_point start_;
    std::vector<Clock::time_point> presents_;
    std::map<std::string, Mark> marks_;
};

engine::SharedState nothing_detected() {
    engine::SharedState state;
    for (const engine::GameId game : engine::all_games) {
        state.detected_folders[game] = std::nullopt;
    }
    return state;
}

// How often the job's progress moved between two instants, sampled every 20 ms (the progress
// moves every 200 ms); the sampling costs the program less than 0.001 of a core.
class ProgressWatch {
public:
    explicit ProgressWatch(engine::SharedHandle shared)
        : thread_([this, shared] {
              // Lies outside the range of progress, so the first sample is recorded as a change;
              // job_case starts the watch before the run, and that entry falls before its first
              // mark.
              float last = -1.0f;
              while (!stop_) {
                  const float progress = shared.lock()->progress;
                  if (progress != last) {
                      last = progress;
                      std::lock_guard lock(mutex_);
                      changes_.push_back(Clock::now());
                  }
                  std::this_thread::sleep_for(20ms);
              }
          }) {}
    ~ProgressWatch() {
        stop_ = true;
        thread_.join();
    }
    // Counts from inclusive to exclusive. With five moves a second, a 10 s span should give about
    // 50, each seen up to roughly 20 ms late.
    std::size_t changes_between(Clock::time_point from, Clock::time_point to) {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count_if(
            changes_.begin(), changes_.end(), [&](Clock::time_point t) { return t >= from && t < to; }));
    }

private:
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Clock::time_point> changes_;
    // Has to stay the last member: members are built in order of declaration, and the thread uses
    // the flag, the mutex and the list as soon as it starts.
    std::thread thread_;
};

void job_case(const std::string& driver, const std::string& server, const std::filesystem::path& home,
              pid_t display_server) {
    engine::SharedState state = nothing_detected();
    state.selected_game = engine::GameId::Va;
    state.full_pack_mode = true;
    state.destination_text = (home / "pack").string();
    state.screen = engine::Screen::Options;
    Session session(driver, std::move(state), display_server);
    const bool can_minimise = driver != "offscreen";
    session.at(0.0, [](Session& s) { s.redraw(); });
    // The worker is started directly from the step, not through the interface, so the step asks
    // for the redraw itself.
    session.at(0.5, [server](Session& s) {
        engine::start_worker(s.shared(), false, "Préparation de l'installation...", 0.05f, server);
        s.redraw();
    });
    session.at(1.5, [](Session& s) { s.mark("job"); });
    // The mark comes before the minimise call, which keeps that call's cost out of the job
    // figures. The marks are taken on the offscreen driver too, because report() reads "restored"
    // in both cases.
    session.at(11.5, [can_minimise](Session& s) {
        s.mark("job end");
        if (can_minimise) {
            SDL_MinimizeWindow(s.app().window->sdl());
        }
    });
    // One second after the request, so the window manager's work and the last frames before
    // minimising are not measured.
    session.at(12.5, [](Session& s) { s.mark("minimised"); });
    session.at(17.5, [can_minimise](Session& s) {
        s.mark("minimised end");
        if (can_minimise) {
            std::printf("  (the window %s minimised)\n", s.minimised() ? "was" : "was NOT");
            SDL_RestoreWindow(s.app().window->sdl());
        }
    });
    session.at(18.0, [](Session& s) { s.mark("restored"); });
    // The download ends near 20.5 s; the job then fails on the generated (non-ZIP) body.
    session.at(24.0, [](Session& s) {
        s.mark("end");
        s.exit();
    });
    std::optional<ProgressWatch> watch;
    watch.emplace(session.shared());
    session.run();
    const std::size_t moves =
        watch->changes_between(session.marked("job").time, session.marked("job end").time);
    watch.reset();
    std::printf("job (progress moved %zu times in the measured 10 s; screen at the end: %s)\n", moves,
                session.shared().lock()->screen == engine::Screen::Report ? "Report" : "not Report");
    session.report("job", "job", "job end");
    if (can_minimise) {
        session.report("minimised", "minimised", "minimised end");
        // The "minimised end" mark is taken just before SDL_RestoreWindow and so stands for the
        // moment of the restore; the mark called "restored" comes half a second later.
        const Mark& restored = session.marked("minimised end");
        const auto& presents = session.presents();
        const auto first = std::find_if(presents.begin(), presents.end(),
                                        [&](Clock::time_point t) { return t > restored.time; });
        if (first == presents.end()) {
            std::printf("  restored     no present after the restore\n");
        } else {
            std::printf("  restored     first present %.1f ms after the restore\n",
                        std::chrono::duration<double, std::milli>(*first - restored.time).count());
        }
    } else {
        std::printf("  minimised    skipped: SDL's offscreen driver cannot minimise\n");
    }
    // Spans 18 s to 24 s: about the last 2.5 s of the download, then the job's failure and the
    // still window after it.
    session.report("after job", "restored", "end");
}

void text_field_case(const std::string& driver, pid_t display_server) {
    engine::SharedState state = nothing_detected();
    state.selected_game = engine::GameId::Qm;
    state.screen = engine::Screen::Options;
    Session session(driver, std::move(state), display_server);
    session.at(0.0, [](Session& s) { s.redraw(); });
    // Half a second lets the window show its first frames before the click, and the mark a second
    // later leaves the focus change out of the figures.
    session.at(0.5, [](Session& s) { s.click(folder_field_x, folder_field_y); });
    session.at(1.5, [](Session& s) { s.mark("focused"); });
    session.at(6.5, [](Session& s) {
        s.mark("focused end");
        s.exit();
    });
    session.run();
    std::printf("text field (focused, no job)\n");
    session.report("text field", "focused", "focused end");
}

} // namespace

int main(int argc, char** argv) {
    const bool xvfb = argc > 1 && std::string(argv[1]) == "--xvfb";
    if (argc > 2 || (argc == 2 && !xvfb)) {
        std::fprintf(stderr, "usage: repaint_bench [--xvfb]\n");
        return 2;
    }
    // Before any thread exists.
    ServerProcess server;
    // Declared after the server so that it is destroyed first: Xvfb and openbox inherit the write
    // end of the server's stop pipe, and the server sees end of file only once they have gone too.
    std::optional<VirtualDisplay> display;
    if (xvfb) {
        display.emplace();
    }
    // Worked out before TMPDIR changes, since temp_directory_path reads that variable. The process
    // id keeps simultaneous runs apart.
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("qm_repaint_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("TMPDIR", home.c_str(), 1);
    const std::string driver = xvfb ? "x11" : "offscreen";
    // -1 means there is no X server to measure, which leaves its column out of the report.
    const pid_t display_server = display ? display->server() : -1;
    std::printf("The window's cost on the %s driver (presents counted at the presenter)\n", driver.c_str());
    job_case(driver, server.base(), home, display_server);
    text_field_case(driver, display_server);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
