// Hashes one large file with sha256_file_hex and with `openssl dgst -sha256`, and
// prints the best of three wall-clock times of each and their ratio. The file is
// written first and read from the page cache by both, so the figures compare the
// reading and hashing loops, not the disk.
//
// Usage: sha256_bench [size in MiB, default 1024] [folder, default the temporary folder]
#include "engine/state_file.h"
#include "platform/files.h"
#include "platform/text.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool write_test_file(const fs::path& file, std::uint64_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::vector<std::uint64_t> block(1 << 17); // 1 MiB
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::uint64_t written = 0; written < size && out;) {
        for (std::uint64_t& word : block) {
            // xorshift64: cheap bytes that no compressor or deduplication can shortcut.
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        const std::uint64_t count = std::min<std::uint64_t>(size - written, block.size() * sizeof(block[0]));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(count));
        written += count;
    }
    out.close();
    return !out.fail();
}

// The digest that `openssl dgst -sha256 -r FILE` prints, started without a shell.
std::optional<std::string> openssl_digest(const fs::path& file) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    std::string program = "openssl", command = "dgst", algorithm = "-sha256", reverse = "-r";
    std::string path = file.native();
    char* arguments[] = {program.data(), command.data(), algorithm.data(),
                         reverse.data(), path.data(),    nullptr};
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "openssl", &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    std::string output;
    char buffer[256];
    for (ssize_t count; spawned == 0 && (count = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(count));
    close(pipe_ends[0]);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0 || output.size() < 64)
        return std::nullopt;
    return output.substr(0, 64);
}

template <typename Run>
double best_seconds(int rounds, Run run) {
    double best = 1e300;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    const std::uint64_t mebibytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const fs::path folder = argc > 2 ? fs::path(argv[2]) : qm::platform::temp_directory();
    const fs::path file = folder / ("qm_sha256_bench_" + std::to_string(qm::platform::process_id()) + ".bin");
    if (mebibytes == 0 || !write_test_file(file, mebibytes << 20)) {
        std::fprintf(stderr, "cannot write %s\n", qm::platform::path_to_utf8(file).c_str());
        return 1;
    }

    std::optional<std::string> ours, theirs;
    // One untimed pass each brings the whole file into the page cache.
    ours = qm::engine::sha256_file_hex(file);
    theirs = openssl_digest(file);
    const double our_time = best_seconds(3, [&] { ours = qm::engine::sha256_file_hex(file); });
    const double their_time = best_seconds(3, [&] { theirs = openssl_digest(file); });
    std::error_code ignored;
    fs::remove(file, ignored);

    if (!ours || !theirs) {
        std::fprintf(stderr, "a digest failed (ours: %s, openssl: %s)\n", ours ? "ok" : "failed",
                     theirs ? "ok" : "failed");
        return 1;
    }
    const double size = static_cast<double>(mebibytes);
    std::printf("file: %llu MiB, best of 3 runs each\n", static_cast<unsigned long long>(mebibytes));
    std::printf("sha256_file_hex       %.3f s  %7.0f MiB/s  %s\n", our_time, size / our_time, ours->c_str());
    std::printf("openssl dgst -sha256  %.3f s  %7.0f MiB/s  %s\n", their_time, size / their_time,
                theirs->c_str());
    std::printf("ratio (ours / openssl): %.3f\n", our_time / their_time);
    if (*ours != *theirs) {
        std::fprintf(stderr, "the digests differ\n");
        return 1;
    }
    return 0;
}
