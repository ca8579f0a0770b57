// Patch application against the xdelta3 command-line tool.
//
// Builds a data file (200 MiB unless a size in MiB is given) and a translated
// version of it (rewritten strings all over, swapped regions, an insertion), makes one patch per
// secondary compressor with the tool, then decodes each patch with
// apply_xdelta_patch and with "xdelta3 -d -s", best of three runs with the files in
// the page cache. The module holds a single 64 KiB source block and re-reads it on
// every request; the source bytes it read (from /proc/self/io) and the time that
// many seek-and-read calls take on their own show what that design costs.
#include "engine/native/native_module.h"

#include "platform/process.h"
#include "platform/text.h"
#include "support/xdelta_tool.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string utf8(const fs::path& path) {
    return qm::platform::path_to_utf8(path);
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Mostly compressible records, as game data files are, with incompressible runs.
std::string data_file(std::size_t size) {
    std::string bytes = qm::test::random_bytes(size, 1);
    for (std::size_t i = 0; i + 4096 <= size; i += 8192) {
        for (std::size_t j = 0; j < 4096; ++j)
            bytes[i + j] = static_cast<char>("sprite_frame_"[j % 13] + (i / 8192) % 7);
    }
    return bytes;
}

// The translated version: strings rewritten every 16 KiB on average (new bytes of
// varied lengths), then the scattered edits, swapped regions and insertion of the
// test fixtures on top.
std::string translated(const std::string& original) {
    std::string bytes = original;
    const std::string replacement = qm::test::random_bytes(1 << 20, 3);
    std::uint64_t state = 5;
    for (std::size_t at = 0; at + 256 < bytes.size();) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const std::size_t length = 32 + (state >> 33) % 128;
        bytes.replace(at, length, replacement, (state >> 13) % (replacement.size() - 256), length);
        at += 8192 + (state >> 40) % 16384;
    }
    return qm::test::edited_copy(bytes, 2);
}

// Bytes read by this process so far ("rchar" of /proc/self/io), or 0 where unknown.
std::uint64_t bytes_read() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:")
            return value;
    }
    return 0;
}

double best_of_three(const std::function<void()>& run) {
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

// Time of `requests` seeks and 64 KiB reads spread over the source, as the module serves them.
double block_reads_time(const fs::path& source, std::uint64_t requests) {
    FILE* file = std::fopen(utf8(source).c_str(), "rb");
    if (file == nullptr)
        return 0;
    std::fseek(file, 0, SEEK_END);
    const std::uint64_t blocks = static_cast<std::uint64_t>(ftello(file)) / 65536 + 1;
    std::array<char, 65536> buffer{};
    const auto start = Clock::now();
    for (std::uint64_t i = 0; i < requests; ++i) {
        fseeko(file, static_cast<off_t>((i * 7919 % blocks) * 65536), SEEK_SET);
        if (std::fread(buffer.data(), 1, buffer.size(), file) == 0 && std::ferror(file))
            break;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::fclose(file);
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t mebibytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
    const fs::path folder = fs::temp_directory_path() / ("qm_patch_bench_" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path source = folder / "data.win";
    const fs::path target = folder / "data.translated";
    const fs::path output = folder / "data.xdelta_tmp";

    std::printf("data file: %zu MiB; building it and its new version...\n", mebibytes);
    const std::string original = data_file(mebibytes << 20);
    write_file(source, original);
    write_file(target, translated(original));
    const auto source_size = static_cast<double>(original.size());

    std::printf("%-6s %10s %11s %11s %7s %12s %12s\n", "-S", "patch KiB", "module s", "tool s", "ratio",
                "source read", "reads s");
    for (const char* secondary : {"djw", "fgk", "lzma", "none"}) {
        const fs::path patch = folder / (std::string(secondary) + ".xdelta");
        // A source window that holds the whole file, so moved regions are found.
        qm::test::make_patch(
            source, target, patch,
            {"-S", secondary, "-B", std::to_string(std::max<std::size_t>(mebibytes, 64) << 20)});

        // xdelta3 3.0.11's FGK decoder refuses some of its encoder's patches ("secondary
        // decoder finished with unused input"); such a patch is reported, not timed.
        char message[512] = {};
        const auto decode = [&] {
            return apply_xdelta_patch(utf8(source).c_str(), utf8(patch).c_str(), utf8(output).c_str(),
                                      message, sizeof message) == 0;
        };
        if (!decode()) {
            const bool tool_decodes =
                qm::test::run_xdelta_tool({"-d", "-f", "-s", utf8(source), utf8(patch), utf8(output)}) == 0;
            std::printf("%-6s %10ju   not decoded: %s%s\n", secondary,
                        static_cast<std::uintmax_t>(fs::file_size(patch) / 1024), message,
                        tool_decodes ? " (the tool decodes it!)" : " (the tool refuses it too)");
            continue;
        }
        std::uint64_t read_by_module = 0;
        const double module_seconds = best_of_three([&] {
            const std::uint64_t before = bytes_read();
            decode();
            read_by_module = bytes_read() - before;
        });
        const double tool_seconds = best_of_three([&] {
            if (qm::test::run_xdelta_tool({"-d", "-f", "-s", utf8(source), utf8(patch), utf8(output)}) != 0) {
                std::fprintf(stderr, "the tool failed to decode\n");
                std::exit(1);
            }
        });
        const std::uint64_t source_bytes =
            read_by_module - std::min<std::uint64_t>(read_by_module, fs::file_size(patch));
        const double reads_seconds = block_reads_time(source, source_bytes / 65536);
        std::printf("%-6s %10ju %11.3f %11.3f %7.2f %11.2fx %12.3f\n", secondary,
                    static_cast<std::uintmax_t>(fs::file_size(patch) / 1024), module_seconds, tool_seconds,
                    module_seconds / tool_seconds, static_cast<double>(source_bytes) / source_size,
                    reads_seconds);
    }
    std::printf("ratio: module time / tool time (below 1: the module is faster).\n"
                "source read: bytes of the source the module read, as a multiple of its size;\n"
                "reads s: the time that many 64 KiB seek-and-read calls take alone.\n");
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
