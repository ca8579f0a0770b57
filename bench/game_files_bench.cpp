// What large game data files cost the real program: the time from its start to its first
// present with three detected games against an empty home, the bytes it reads until it is
// idle with a manifest served on loopback, and the longest gap between presents from a click
// on a detected game's card to its Options screen.
//
//   game_files_bench PROGRAM PROBE [MiB per game, 200] [runs, 5] [port, 47391]
//
// PROGRAM must be built with QM_DOWNLOAD_SERVER=http://127.0.0.1:PORT (the manifest is served
// there), PROBE is build/.../bench/libqm_present_probe.so. Needs an X display (DISPLAY, for
// example from xvfb-run or Xvfb with openbox) and xdotool on PATH. Each run starts the program
// with HOME in a sandbox: an empty one, then one holding the three games under ~/Games, whose
// files are read once beforehand so that the page cache is warm.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* game_folders[] = {"Quillmoor", "Quillmoor Ambrel", "Quillmoor Red & Ambrel"};
constexpr const char* manifest_body =
    R"({"projects": {"qm-fr": {"version": "1.8.0"}, "qma-fr": {"version": "0.5.0"}, "va-fr": {"version": "2.1.4"}}})";
// The second game's card on the library screen, in window coordinates.
constexpr int card_x = 590;
constexpr int card_y = 345;

// These values are subtracted from the times in the present log, which another process writes.
// Both sides must therefore use the same system-wide clock, and one that does not jump when the
// wall time is set.
std::int64_t now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void sleep_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Answers every request on 127.0.0.1:port with the manifest, and counts them.
class ManifestServer {
public:
    explicit ManifestServer(std::uint16_t port) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Lets a new run bind the port while connections of an earlier run are still in TIME_WAIT.
        const int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0) {
            std::perror("manifest server");
            std::exit(2);
        }
        // Started last, once the socket is listening, because serve() goes straight to accept on
        // it.
        thread_ = std::thread([this] { serve(); });
    }
    // The shutdown is what wakes a thread blocked in accept: the call fails, serve() returns and
    // the join can finish. Closing the descriptor alone would not reliably wake it.
    ~ManifestServer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    int requests() const { return requests_; }

private:
    void serve() {
        for (;;) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0)
                return;
            std::string request;
            char buffer[4096];
            // The headers may arrive in several pieces, so this reads on until the blank line that
            // ends them. What was asked for is not looked at: any path gets the manifest.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            const std::string body = manifest_body;
            const std::string reply =
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            (void)::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(client);
            // Counted after the reply was sent, so idle_io does not see a request as served while
            // its answer is still being written.
            ++requests_;
        }
    }

    int listener_ = -1;
    // Written by the server thread and read by the main thread, hence atomic.
    std::atomic<int> requests_{0};
    std::thread thread_;
};

// rchar counts the bytes returned by read calls even when they come from the page cache;
// read_bytes counts only what was fetched from storage. With warm files, rchar is the one that
// shows how much the program reads.
struct Io {
    std::uint64_t rchar = 0;
    std::uint64_t read_bytes = 0;
};

// The file holds pairs such as "rchar: 1234"; other keys are read and skipped. Both fields stay 0
// if it cannot be opened.
Io read_io(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    Io io;
    std::string key;
    std::uint64_t value = 0;
    while (in >> key >> value) {
        if (key == "rchar:")
            io.rchar = value;
        else if (key == "read_bytes:")
            io.read_bytes = value;
    }
    return io;
}

// Reads the whole log afresh on each call, one integer per present in the order written. A log
// that does not exist yet gives an empty list, which the waiting loops take as no present so far.
std::vector<std::int64_t> presents(const fs::path& log) {
    std::vector<std::int64_t> times;
    std::ifstream in(log);
    std::int64_t time = 0;
    while (in >> time)
        times.push_back(time);
    return times;
}

// Runs the command through the shell, so pipes and quotes work, and its arguments must already be
// fit for a command line. The exit status is dropped: a failed command shows only as missing
// output.
std::string run_capture(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            output += buffer;
        ::pclose(pipe);
    }
    return output;
}

// One run of the measured program: the constructor starts it, and the destructor stops and reaps
// it, so its scope decides how long it lives.
class Program {
public:
    Program(const fs::path& program, const fs::path& probe, const fs::path& home, const fs::path& log) {
        // This is the child's whole environment, not an addition to ours. Setting the XDG folders
        // as well as HOME keeps the user's real configuration out of the measurement. The probe is
        // preloaded and finds its log path in QM_PRESENT_LOG.
        std::vector<std::string> variables = {
            "HOME=" + home.string(),
            "XDG_CONFIG_HOME=" + (home / ".config").string(),
            "XDG_DATA_HOME=" + (home / ".local/share").string(),
            "XDG_CACHE_HOME=" + (home / ".cache").string(),
            "LD_PRELOAD=" + probe.string(),
            "QM_PRESENT_LOG=" + log.string(),
            "PATH=/usr/bin:/bin",
        };
        if (const char* display = std::getenv("DISPLAY"))
            variables.push_back(std::string("DISPLAY=") + display);
        // env points into the strings of variables, so it is built only after the last push_back:
        // a reallocation would leave the pointers dangling.
        std::vector<char*> env;
        for (std::string& variable : variables)
            env.push_back(variable.data());
        env.push_back(nullptr);
        std::string program_text = program.string();
        char* argv[] = {program_text.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
        // Taken before the spawn, so that creating and loading the process counts towards the
        // first present.
        started_ = now_ns();
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, env.data()) != 0) {
            std::perror("posix_spawn");
            std::exit(2);
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        ::kill(pid_, SIGTERM);
        // Allows 100 polls of 20 ms, about 2 s, for a normal exit before SIGKILL. Either way
        // waitpid reaps the child, so no zombie is left for the next run.
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_)
                return;
            sleep_ms(20);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }
    std::int64_t started() const { return started_; }

private:
    pid_t pid_ = 0;
    std::int64_t started_ = 0;
};

// Waits until the log holds at least one present; the time from the start, in ms.
double first_present_ms(const Program& program, const fs::path& log) {
    for (int i = 0; i < 3000; ++i) {
        const auto times = presents(log);
        // Nanoseconds to milliseconds: a start at 5,000,000,000 and a first present at
        // 5,180,000,000 give 180.
        if (!times.empty())
            return static_cast<double>(times.front() - program.started()) / 1e6;
        sleep_ms(1);
    }
    std::fprintf(stderr, "no present within 3 s\n");
    std::exit(1);
}

// Waits until the manifest was served and the program's reads stopped for a second.
Io idle_io(const Program& program, const ManifestServer& server, int served_before) {
    Io last = read_io(program.pid());
    auto quiet_since = Clock::now();
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        sleep_ms(50);
        const Io now = read_io(program.pid());
        // Any growth of rchar restarts the quiet second, so a pause shorter than that between two
        // reads does not end the wait.
        if (now.rchar != last.rchar) {
            last = now;
            // Silence alone is not enough: the program could pause before it fetches the manifest.
            // A request beyond served_before shows that this run has got that far.
            quiet_since = Clock::now();
        } else if (server.requests() > served_before &&
                   Clock::now() - quiet_since > std::chrono::seconds(1)) {
            return now;
        }
    }
    // After 30 s the last counters are still returned, so the run goes on with a figure that may
    // be incomplete.
    std::fprintf(stderr, "the program never went idle\n");
    return last;
}

// Waits until no present came for `quiet_ms`.
void wait_quiet(const fs::path& log, int quiet_ms) {
    // Compares the number of presents every 20 ms and restarts the wait whenever it changed. If
    // none come at all, it returns after quiet_ms.
    std::size_t count = presents(log).size();
    auto since = Clock::now();
    while (Clock::now() - since < std::chrono::milliseconds(quiet_ms)) {
        sleep_ms(20);
        const std::size_t now = presents(log).size();
        if (now != count) {
            count = now;
            since = Clock::now();
        }
    }
}

// Clicks the second game's card; the longest gap, in ms, between the click and the presents
// that follow it until the window is quiet, and how many presents there were.
std::pair<double, std::size_t> click_gap_ms(const fs::path& log) {
    const std::string window = run_capture("xdotool search --name 'Quillmoor Halvern Patcher' | head -n 1");
    if (window.empty()) {
        std::fprintf(stderr, "window not found\n");
        std::exit(1);
    }
    // The trailing newline has to go, because the id is placed in the middle of the next command.
    const std::string id = window.substr(0, window.find('\n'));
    (void)run_capture("xdotool mousemove --window " + id + " " + std::to_string(card_x) + " " +
                      std::to_string(card_y));
    // Moving onto the card can itself cause redraws; they must be over before the click time is
    // taken, or they would be counted as answers to the click.
    wait_quiet(log, 500);
    // Taken before xdotool starts, so the first gap includes the time that tool needs to deliver
    // the click.
    const std::int64_t clicked = now_ns();
    (void)run_capture("xdotool click 1");
    wait_quiet(log, 800);
    // Starting from the click makes the wait for the first present count as a gap. With a click at
    // 1000 ms and presents at 1030, 1046 and 1120, the gaps are 30, 16 and 74, and the result is
    // 74 with a count of 3. No present at all gives 0 and 0.
    std::int64_t previous = clicked;
    std::int64_t longest = 0;
    std::size_t count = 0;
    for (const std::int64_t time : presents(log)) {
        if (time <= clicked)
            continue;
        longest = std::max(longest, time - previous);
        previous = time;
        ++count;
    }
    return {static_cast<double>(longest) / 1e6, count};
}

void write_game_file(const fs::path& file, std::uint64_t bytes, unsigned seed) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::vector<char> block(1 << 20);
    // The shifts and xors below would keep a zero state at zero for ever; seed + 1 avoids that for
    // seed 0. Each seed gives a file with different contents.
    std::uint64_t state = 0x9E3779B97F4A7C15ULL * (seed + 1);
    // Counts in whole blocks, and the write clips the last one: 2.5 MiB is written as 1, 1 and 0.5
    // MiB.
    for (std::uint64_t written = 0; written < bytes; written += block.size()) {
        for (char& byte : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            byte = static_cast<char>(state);
        }
        out.write(block.data(),
                  static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), bytes - written)));
    }
}

void warm(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> block(1 << 20);
    // A short last block makes read fail but leaves gcount above 0, so the loop goes round once
    // more and stops when nothing is left.
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    }
}

// Takes a copy because sorting reorders it. An even count gives the upper of the two middle
// values: 10, 20, 30, 40 gives 30. No values, as with 0 runs, gives 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Creates the folders that Program names in the XDG variables, so that they exist before the first
// start.
fs::path make_home(const fs::path& root, const char* name) {
    const fs::path home = root / name;
    for (const char* sub : {".config", ".local/share", ".cache"})
        fs::create_directories(home / sub);
    return home;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PROGRAM PROBE [MiB per game] [runs] [port]\n", argv[0]);
        return 2;
    }
    // Made absolute because the child changes to its home folder before the program is executed,
    // where a relative path would no longer lead to it.
    const fs::path program = fs::absolute(argv[1]);
    const fs::path probe = fs::absolute(argv[2]);
    const std::uint64_t mib = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 200;
    const int runs = argc > 4 ? std::atoi(argv[4]) : 5;
    const auto port = static_cast<std::uint16_t>(argc > 5 ? std::atoi(argv[5]) : 47391);
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "DISPLAY is not set: run under xvfb-run or an X server\n");
        return 2;
    }

    // A writable array, since mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/qm_game_files_bench_XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    const fs::path empty_home = make_home(root, "empty");
    const fs::path games_home = make_home(root, "games");
    const std::uint64_t bytes = mib << 20;
    unsigned seed = 0;
    for (const char* folder : game_folders) {
        const fs::path file = games_home / "Games" / folder / "data.win";
        write_game_file(file, bytes, seed++);
        warm(file);
    }
    ManifestServer server(port);

    std::vector<double> empty_first;
    std::vector<double> games_first;
    std::vector<double> read_ratio;
    std::vector<double> storage_mib;
    std::vector<double> click_gap;
    std::size_t click_presents = 0;
    for (int run = 0; run < runs; ++run) {
        // A new log for each start: presents left from an earlier run would otherwise be taken for
        // the first one.
        const fs::path empty_log = root / ("empty" + std::to_string(run) + ".log");
        {
            // The inner scope stops this program before the one with the games starts, so the two
            // do not compete for the processor or the display.
            const Program started(program, probe, empty_home, empty_log);
            empty_first.push_back(first_present_ms(started, empty_log));
            sleep_ms(300);
        }
        // Repeated in every run, because the system may have dropped pages from the cache since
        // the last one.
        for (const char* folder : game_folders)
            warm(games_home / "Games" / folder / "data.win");
        const fs::path games_log = root / ("games" + std::to_string(run) + ".log");
        // Read before the start, so that even a very early request of this run counts as new.
        const int served_before = server.requests();
        const Program started(program, probe, games_home, games_log);
        games_first.push_back(first_present_ms(started, games_log));
        // Must come before the click: it keeps the click's own reads out of the ratio, and the
        // start-up work out of the click gap.
        const Io io = idle_io(started, server, served_before);
        // The 3 must match the number of entries in game_folders. At 200 MiB per game the files
        // hold 600 MiB, so 630 MiB read gives 1.05.
        read_ratio.push_back(static_cast<double>(io.rchar) / static_cast<double>(3 * bytes));
        storage_mib.push_back(static_cast<double>(io.read_bytes) / (1 << 20));
        const auto [gap, count] = click_gap_ms(games_log);
        click_gap.push_back(gap);
        // Overwritten by each run: the summary shows the last run's count beside medians of the
        // other figures.
        click_presents = count;
        std::printf(
            "run %d: first present %.0f ms (empty home %.0f ms), read %.2f x the files, click gap %.0f ms\n",
            run + 1, games_first.back(), empty_first.back(), read_ratio.back(), gap);
        std::fflush(stdout);
    }
    std::printf("\nthree games of %llu MiB, medians of %d runs\n", static_cast<unsigned long long>(mib),
                runs);
    // The last figure is the difference of the two medians, not the median of the differences
    // within each run.
    std::printf("start to first present: %.0f ms with the games, %.0f ms with an empty home: %.0f ms more "
                "(goal at most 250)\n",
                median(games_first), median(empty_first), median(games_first) - median(empty_first));
    std::printf("bytes read until idle (rchar): %.2f x the three files (goal at most 1.1); from the disk "
                "(read_bytes): %.1f MiB\n",
                median(read_ratio), median(storage_mib));
    std::printf("click on a detected game's card: longest gap between presents %.0f ms (goal at most 50), "
                "%zu presents until quiet\n",
                median(click_gap), click_presents);
    // With an error code, a failed clean-up neither throws nor changes the exit status.
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
