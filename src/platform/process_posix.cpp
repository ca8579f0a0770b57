/*
 * Runs other programs through posix_spawnp and finds them by name, in PATH or in a short list of
 * system folders. Both ways of running a program meet in spawn, which prepares the child's
 * streams, folder and argument array. They differ in who collects the exit status: start_process
 * leaves that to a detached thread, while run_process drains a pipe to its end and then waits
 * itself. The folder list is the one piece of state kept between calls.
 */
#include "platform/process.h"

#include "platform/environment.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program. spawn passes it on, so the child gets our
// environment.
extern char** environ;

namespace qm::platform {
namespace fs = std::filesystem;

namespace {

// Takes the number as a parameter because the posix_spawn functions return their error instead of
// setting errno.
std::error_code errno_code(int value) {
    return {value, std::system_category()};
}

// Owns the list of steps that the child carries out before the new program runs. It is destroyed
// only if its initialisation succeeded, and cannot be copied, since two owners would destroy the
// same list.
class SpawnActions {
public:
    SpawnActions() { valid_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnActions() {
        if (valid_)
            posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    bool valid() const { return valid_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
    bool valid_ = false;
};

// Starts the program with its standard input and error on the null device and
// its standard output on `output` (the null device when negative).
std::expected<pid_t, std::error_code> spawn(const fs::path& program,
                                            const std::vector<std::string>& arguments,
                                            const fs::path& working_folder, int output) {
    SpawnActions actions;
    if (!actions.valid())
        return std::unexpected(errno_code(ENOMEM));
    // OR-ing the results keeps only whether one of them was nonzero; the mixed number means
    // nothing, so ENOMEM is reported for them all.
    int failed = posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    if (output >= 0)
        failed |= posix_spawn_file_actions_adddup2(actions.get(), output, 1);
    else
        failed |= posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
    failed |= posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    // The folder changes in the child alone and before the program is executed, so a relative
    // program path with a slash is resolved from working_folder.
    if (!working_folder.empty())
        failed |= posix_spawn_file_actions_addchdir_np(actions.get(), working_folder.c_str());
    if (failed != 0)
        return std::unexpected(errno_code(ENOMEM));

    // The pointers in argv lead into these strings, so they are taken once storage is complete: a
    // later reallocation would leave them dangling. One argument gives two strings and three
    // pointers, the last one null.
    std::vector<std::string> storage;
    storage.reserve(arguments.size() + 1);
    storage.push_back(program.native());
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int result = posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
    if (result != 0)
        return std::unexpected(errno_code(result));
    return pid;
}

// Retries when a signal interrupts the wait. A child killed by a signal is reported the way shells
// do it: signal 9 gives 128 + 9 = 137. A failed wait gives -1.
int wait_for_exit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// The regular file test matters because on a folder X_OK means the right to enter it.
bool is_executable_file(const fs::path& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

} // namespace

// Success means that the child was started, not that it ended well: the thread drops the exit
// code. It holds its own copy of the pid because it can outlive this call.
std::expected<void, std::error_code> start_process(const fs::path& program,
                                                   const std::vector<std::string>& arguments,
                                                   const fs::path& working_folder) {
    const auto pid = spawn(program, arguments, working_folder, -1);
    if (!pid)
        return std::unexpected(pid.error());
    // Nobody waits for the program, but its exit status must still be collected
    // or it would stay behind as a zombie for as long as we run.
    std::thread([child = *pid] { wait_for_exit(child); }).detach();
    return {};
}

std::expected<ProcessOutput, std::error_code> run_process(const fs::path& program,
                                                          const std::vector<std::string>& arguments) {
    int pipe_ends[2];
    // The flag is set as the pipe is created, so a program started meanwhile by another thread
    // cannot carry off the write end and keep the pipe open. The dup2 in spawn gives the child a
    // descriptor 1 without the flag.
    if (pipe2(pipe_ends, O_CLOEXEC) != 0)
        return std::unexpected(errno_code(errno));
    const auto pid = spawn(program, arguments, {}, pipe_ends[1]);
    // Closed whether or not the start succeeded: while we hold a write end, read never reports the
    // end of the output.
    close(pipe_ends[1]);
    if (!pid) {
        close(pipe_ends[0]);
        return std::unexpected(pid.error());
    }

    ProcessOutput result;
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(pipe_ends[0], buffer, sizeof buffer);
        if (count > 0)
            result.standard_output.append(buffer, static_cast<std::size_t>(count));
        else if (count == 0 || errno != EINTR)
            break;
    }
    close(pipe_ends[0]);
    // Waiting comes after reading, because a child that fills the pipe blocks until somebody
    // empties it and would never exit.
    result.exit_code = wait_for_exit(*pid);
    return result;
}

// Returns the list itself, so a change made through the reference applies to the next
// find_system_program.
std::vector<fs::path>& system_program_folders() {
    static std::vector<fs::path> folders{"/usr/bin", "/bin", "/usr/local/bin"};
    return folders;
}

std::optional<fs::path> find_system_program(std::string_view name) {
    // A slash is refused so that a name such as "../x" cannot lead out of the listed folders.
    if (name.empty() || name.find('/') != std::string_view::npos)
        return std::nullopt;
    for (const fs::path& folder : system_program_folders()) {
        const fs::path candidate = folder / std::string(name);
        if (is_executable_file(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<fs::path> find_program(std::string_view name) {
    if (name.empty())
        return std::nullopt;
    if (name.find('/') != std::string_view::npos) {
        const fs::path path{std::string(name)};
        return is_executable_file(path) ? std::optional<fs::path>(path) : std::nullopt;
    }
    const std::optional<std::string> search = get_env("PATH");
    if (!search)
        return std::nullopt;
    std::string_view rest = *search;
    // Takes one entry per turn. "/a:" gives "/a", then an empty entry, since the text after the
    // last colon counts as well; without a colon, substr takes all that remains.
    for (;;) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        // An empty entry stands for the current folder.
        const fs::path candidate = fs::path(folder.empty() ? "." : std::string(folder)) / std::string(name);
        if (is_executable_file(candidate))
            return candidate;
        if (colon == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

} // namespace qm::platform
