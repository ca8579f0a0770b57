// download_file against the curl command-line tool: the same 500 MiB body from
// the same loopback server, written into the same folder. Prints both times and
// their ratio (ours / curl's; below 1 means faster).
#include "bench_process.h"

#include "engine/download.h"
#include "platform/text.h"
#include "support/http_server.h"
#include "support/sandbox.h"

#include <cstdio>
#include <filesystem>

int main() {
    constexpr std::uint64_t size = 500ull * 1024 * 1024;
    constexpr int runs = 3;
    qm::platform::http_global_init();
    qm::test::HttpServer server;
    server.route("/downloads/pack.zip", qm::test::HttpReply::generated(size));
    const std::string url = server.url("/downloads/pack.zip");
    qm::test::Sandbox sandbox;
    qm::engine::SharedHandle shared;

    // Both timed lambdas clear this on a failed transfer or a wrong file size, and nothing sets it
    // again, so one bad run suppresses all the figures.
    bool ok = true;
    const double ours = qm::bench::best_seconds(runs, [&] {
        // The result is tested before file_size, which would throw if the failed download had left
        // no file.
        const auto result = qm::engine::download_file(url, sandbox / "ours.zip", shared, 0.1f, 0.72f);
        ok = ok && result && std::filesystem::file_size(sandbox / "ours.zip") == size;
    });
    const std::string curl_target = qm::platform::path_to_utf8(sandbox / "curl.zip");
    // Once ok is false the short circuit skips curl, so its time means nothing; the check below
    // returns before it could be printed. With -f, curl exits non-zero on an HTTP error.
    const double curl = qm::bench::best_seconds(runs, [&] {
        ok = ok && qm::bench::run_program({"curl", "-s", "-f", "-o", curl_target, url}) == 0 &&
             std::filesystem::file_size(sandbox / "curl.zip") == size;
    });
    if (!ok) {
        std::fprintf(stderr, "a download failed\n");
        return 1;
    }
    // 500 here, so a best time of 2 s prints as 250 MiB/s.
    const double mib = static_cast<double>(size) / (1024 * 1024);
    std::printf("download_file: %.3f s (%.0f MiB/s)\n", ours, mib / ours);
    std::printf("curl         : %.3f s (%.0f MiB/s)\n", curl, mib / curl);
    std::printf("ratio download_file / curl: %.2f\n", ours / curl);
    return 0;
}
