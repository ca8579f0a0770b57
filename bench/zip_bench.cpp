// extract_zip against the unzip command-line tool on the same archive of
// deflated files, extracted into fresh folders of the same file system. Prints
// both times and their ratio (ours / unzip's; below 1 means faster).
#include "bench_process.h"

#include "engine/zip_extract.h"
#include "platform/text.h"
#include "support/sandbox.h"
#include "support/zip_maker.h"

#include <cstdio>
#include <filesystem>
#include <random>

int main() {
    constexpr int file_count = 48;
    constexpr std::size_t file_size = 4 * 1024 * 1024;
    constexpr int runs = 3;
    qm::test::Sandbox sandbox;

    // Game-like data: runs of structured bytes mixed with noise, so that deflate
    // has real work on both sides.
    std::mt19937 random(1234);
    qm::test::ZipMaker maker;
    for (int index = 0; index < file_count; ++index) {
        std::string content(file_size, '\0');
        for (std::size_t at = 0; at < content.size(); ++at)
            content[at] = (at / 64) % 3 == 0 ? static_cast<char>(random()) : static_cast<char>(at / 7);
        maker.file("data/part" + std::to_string(index) + ".bin", std::move(content));
    }
    const auto archive = sandbox / "pack.zip";
    maker.write(archive);

    int run_number = 0;
    bool ok = true;
    const auto fresh = [&](const char* who) {
        return sandbox / (std::string(who) + std::to_string(run_number++));
    };
    const double ours =
        qm::bench::best_seconds(runs, [&] { ok = ok && qm::engine::extract_zip(archive, fresh("ours")); });
    const std::string archive_text = qm::platform::path_to_utf8(archive);
    const double unzip = qm::bench::best_seconds(runs, [&] {
        ok = ok && qm::bench::run_program({"unzip", "-q", "-o", archive_text, "-d",
                                           qm::platform::path_to_utf8(fresh("unzip"))}) == 0;
    });
    if (!ok) {
        std::fprintf(stderr, "an extraction failed\n");
        return 1;
    }
    const double mib = static_cast<double>(file_count) * file_size / (1024 * 1024);
    std::printf("archive: %d files, %.0f MiB uncompressed, %.0f MiB compressed\n", file_count, mib,
                static_cast<double>(std::filesystem::file_size(archive)) / (1024 * 1024));
    std::printf("extract_zip: %.3f s (%.0f MiB/s)\n", ours, mib / ours);
    std::printf("unzip      : %.3f s (%.0f MiB/s)\n", unzip, mib / unzip);
    std::printf("ratio extract_zip / unzip: %.2f\n", ours / unzip);
    return 0;
}
