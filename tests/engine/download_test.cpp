// download_file against the loopback server: every failure row with its exact
// text and what it leaves on disk, the framings and lengths that steer the
// progress, redirects, and the partial file's rename onto the target.
#include "engine/download.h"

#include "platform/files.h"
#include "support/http_server.h"
#include "support/os_errors.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace qm::engine;
using qm::platform::os_error_text;
using qm::test::Framing;
using qm::test::HttpReply;
using qm::test::HttpServer;
using qm::test::read_file;

// Bounds given to download_file, which maps the received share of the body onto them: half of it
// would give 0.2 + 0.45 * 0.5 = 0.425. The starting value equals the lower bound, so progress that
// never moved reads 0.2.
constexpr float from = 0.2f;
constexpr float to = 0.65f;
constexpr float start_progress = 0.2f;
const std::string program_agent = "QuillmoorHalvernPatcher/1.0.0 (Tarvin-Morlek)";

using qm::test::system_error_text;

// Gives each test its own server, folder and shared state. The HTTP layer is initialised once,
// before the first test of the suite.
class Download : public testing::Test {
protected:
    static void SetUpTestSuite() { qm::platform::http_global_init(); }

    // Resets the progress before each download, because tests that loop over cases reuse one
    // shared state and would otherwise see the previous case's final value.
    std::expected<void, std::string> download(const std::string& url, const fs::path& target) {
        shared.lock()->progress = start_progress;
        return download_file(url, target, shared, from, to);
    }
    float progress() { return shared.lock()->progress; }

    HttpServer server;
    qm::test::Sandbox sandbox;
    SharedHandle shared;
};

// Blanks around the number, one leading plus and leading zeros are accepted. The largest 64-bit
// value passes and one more overflows to no value. Zero also counts as no length, which leaves the
// progress where it was in the body tests below.
TEST(DownloadRules, ContentLengthValues) {
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"12", 12},
        {" 12 ", 12},
        {"\t+7\r\n", 7},
        {"00012", 12},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"0", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-1", std::nullopt},
        {"1 2", std::nullopt},
        {"0x10", std::nullopt},
        {"++1", std::nullopt},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(parse_content_length(value), expected) << '"' << value << '"';
}

// Only the last extension is replaced, so pack.tar.gz keeps its .tar. Targets in one folder that
// differ by extension alone, such as patch.zip and patch.xdelta, share a partial file and must not
// be downloaded at the same time.
TEST(DownloadRules, PartialPathReplacesTheExtension) {
    EXPECT_EQ(partial_download_path("tmp/qm_patch.zip"), fs::path("tmp/qm_patch.dl_part"));
    EXPECT_EQ(partial_download_path("tmp/patch.xdelta"), fs::path("tmp/patch.dl_part"));
    EXPECT_EQ(partial_download_path("tmp/runner"), fs::path("tmp/runner.dl_part"));
    EXPECT_EQ(partial_download_path("tmp/pack.tar.gz"), fs::path("tmp/pack.tar.dl_part"));
}

// Header names are matched without regard to case: the lowercase entry is replaced, not joined by
// a second one, and the list stays at two.
TEST(DownloadRules, UserAgentReplacesAnEarlierValue) {
    qm::platform::HttpRequest request("https://downloads.example/x");
    request.headers.push_back({"user-agent", "other"});
    request.headers.push_back({"Accept", "*/*"});
    const auto result = with_user_agent(request);
    ASSERT_EQ(result.headers.size(), 2u);
    EXPECT_EQ(qm::platform::find_header(result.headers, "User-Agent"), program_agent);
    EXPECT_EQ(qm::platform::find_header(result.headers, "accept"), "*/*");
}

TEST(DownloadRules, ServerSettingsAreHttpsBasesWithoutTrailingSlash) {
    for (const std::string_view base : {download_server_base(), manifest_mirror_base()}) {
        EXPECT_TRUE(base.starts_with("https://")) << base;
        EXPECT_FALSE(base.ends_with("/")) << base;
    }
}

TEST_F(Download, EveryFailureHasItsTextAndLeavesWhatItShould) {
    // Announces 200000 bytes but sends 70000, so the connection ends before the body does.
    HttpReply cut = HttpReply::generated(70000);
    cut.content_length = "200000";
    server.route("/cut", cut);
    server.route("/missing", HttpReply::text("no", 404));
    server.route("/broken", HttpReply::text("oops", 503));
    // The redirect leads to an address reserved for documentation. The expected text is a refusal
    // of the address, not a connection error.
    server.route("/away", HttpReply::redirect(302, "http://192.0.2.1/patch.zip"));
    server.route("/file", HttpReply::text("contenu"));
    const std::string closed = "http://127.0.0.1:" + std::to_string(qm::test::closed_port()) + "/x";

    // What may remain at the partial path after a failure. Among these cases only the body cut
    // short keeps its partial file; the failed rename removes it.
    enum class Left { Nothing, Partial };
    struct Case {
        std::string name;
        std::string url;
        std::string target;
        bool target_is_folder;
        std::string message; // exact text, or its beginning when `prefix_only`
        bool prefix_only;
        Left left;
    };
    const Case cases[] = {
        {"status 404", server.url("/missing"), "patch.zip", false,
         "Serveur HTTP 404 pour " + server.url("/missing"), false, Left::Nothing},
        {"status 503", server.url("/broken"), "patch.zip", false,
         "Serveur HTTP 503 pour " + server.url("/broken"), false, Left::Nothing},
        {"connection refused", closed, "patch.zip", false, "Erreur réseau (" + closed + ") : ", true,
         Left::Nothing},
        {"scheme refused",
         "ftp://127.0.0.1/patch.zip",
         "patch.zip",
         {},
         "Erreur réseau (ftp://127.0.0.1/patch.zip) : adresse refusée",
         true,
         Left::Nothing},
        {"plain http to another host",
         "http://192.0.2.1/patch.zip",
         "patch.zip",
         {},
         "Erreur réseau (http://192.0.2.1/patch.zip) : adresse refusée",
         true,
         Left::Nothing},
        {"redirect to another host over http",
         server.url("/away"),
         "patch.zip",
         {},
         "Erreur réseau (" + server.url("/away") + ") : adresse refusée : http://192.0.2.1/patch.zip",
         true,
         Left::Nothing},
        {"partial file in a missing folder", server.url("/file"), "absent/patch.zip", false,
         "Création fichier impossible : " + system_error_text(qm::test::error_missing_folder), false,
         Left::Nothing},
        {"body cut short", server.url("/cut"), "patch.zip", false, "Erreur de lecture réseau : ", true,
         Left::Partial},
        {"rename onto a folder", server.url("/file"), "folder.zip", true,
         "Finalisation du téléchargement impossible : " + system_error_text(qm::test::error_is_a_folder),
         false, Left::Nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qm::test::Sandbox folder;
        const fs::path target = folder / c.target;
        // Puts a file inside a folder that bears the target's name, so the download itself
        // succeeds and the final rename fails.
        if (c.target_is_folder)
            folder.write(c.target + "/inside.txt", "x");
        const auto result = download(c.url, target);
        ASSERT_FALSE(result);
        if (c.prefix_only) {
            EXPECT_TRUE(result.error().starts_with(c.message)) << result.error();
            // The message must go on after the fixed beginning, since the cause that follows
            // depends on the system and is not compared.
            EXPECT_GT(result.error().size(), c.message.size());
        } else {
            EXPECT_EQ(result.error(), c.message);
        }
        EXPECT_EQ(fs::exists(partial_download_path(target)), c.left == Left::Partial);
        // Tests for a regular file instead of mere existence, because in the rename case the
        // target exists as a folder.
        EXPECT_FALSE(fs::is_regular_file(target));
        if (c.left == Left::Partial) {
            // How many bytes reached the disk before the cut is not fixed, so the kept bytes are
            // compared with a beginning of the body of the same length.
            const std::string kept = read_file(partial_download_path(target));
            EXPECT_EQ(kept, qm::test::generated_body(70000).substr(0, kept.size()));
        }
    }
}

TEST_F(Download, BodiesArriveWholeAndTheLengthSteersTheProgress) {
    // Written with the full share of 1 to follow the progress formula; the result is the upper
    // bound.
    const float end = from + (to - from) * 1.0f;
    struct Case {
        std::string name;
        HttpReply reply;
        float final_progress;
    };
    // Sets the length header independently of the framing, so a chunked reply can carry a length
    // that is zero or too small.
    const auto framed = [](std::uint64_t size, Framing framing, std::optional<std::string> length) {
        HttpReply reply = HttpReply::generated(size);
        reply.framing = framing;
        reply.content_length = std::move(length);
        return reply;
    };
    // The sizes sit around the 65536-byte chunk: exactly one, one byte more, and five with a
    // remainder. In the last case 300000 bytes arrive for 1000 announced; without a cap the
    // progress would reach 0.2 + 0.45 * 300 = 135.2 instead of 0.65.
    const Case cases[] = {
        {"empty body", HttpReply::text(""), start_progress},
        {"exactly one chunk", HttpReply::generated(65536), end},
        {"one byte past a chunk", HttpReply::generated(65537), end},
        {"several chunks", HttpReply::generated(5 * 65536 + 123), end},
        {"chunked without a length", framed(200000, Framing::Chunked, std::nullopt), start_progress},
        {"closed without a length", framed(200000, Framing::CloseDelimited, std::nullopt), start_progress},
        {"a length of zero counts as none", framed(100000, Framing::Chunked, "0"), start_progress},
        {"more than announced stops at the upper bound", framed(300000, Framing::Chunked, "1000"), end},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("/body", c.reply);
        const fs::path target = sandbox / "qm_patch.zip";
        const auto result = download(server.url("/body"), target);
        ASSERT_TRUE(result) << result.error();
        // A generated size of zero means the reply carries a literal body, as the empty case does.
        const std::string expected =
            c.reply.generated_size != 0 ? qm::test::generated_body(c.reply.generated_size) : c.reply.body;
        // Compared inside EXPECT_TRUE so that a mismatch does not print hundreds of kilobytes.
        EXPECT_TRUE(read_file(target) == expected);
        EXPECT_FALSE(fs::exists(sandbox / "qm_patch.dl_part"));
        EXPECT_FLOAT_EQ(progress(), c.final_progress);
    }
}

// With DownloadEnd::Announced a reply is accepted only if its framing lets a complete body be told
// from a cut one. A refusal must leave the old target in place and no partial file.
TEST_F(Download, AnAnnouncedEndIsRequiredWhenAsked) {
    const std::string body = qm::test::generated_body(150000);
    const Framing framings[] = {Framing::ContentLength, Framing::Chunked, Framing::CloseDelimited};
    for (const Framing framing : framings) {
        SCOPED_TRACE(static_cast<int>(framing));
        HttpReply reply = HttpReply::text(body);
        reply.framing = framing;
        server.route("/patch", reply);
        qm::test::Sandbox folder;
        const fs::path target = folder.write("patch.xdelta", "old patch");
        const auto result =
            download_file(server.url("/patch"), target, shared, from, to, DownloadEnd::Announced);
        // WinHTTP does not vouch for the last chunk of a chunked body.
#ifdef _WIN32
        const bool refused = framing != Framing::ContentLength;
#else
        // A body delimited by the closing of the connection looks the same whether it is complete
        // or cut, while a chunked body ends with a chunk of its own.
        const bool refused = framing == Framing::CloseDelimited;
#endif
        if (refused) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), "Le serveur n'annonce pas de fin vérifiable pour " +
                                          server.url("/patch") +
                                          " : un téléchargement coupé ne pourrait pas être reconnu.");
            EXPECT_EQ(read_file(target), "old patch");
            EXPECT_FALSE(fs::exists(partial_download_path(target)));
        } else {
            ASSERT_TRUE(result) << result.error();
            EXPECT_TRUE(read_file(target) == body);
        }
    }
}

// The redirect's location is a path without a host and is resolved against the same server. Both
// requests must carry the agent, so it has to survive the redirect.
TEST_F(Download, FollowsARedirectWithTheProgramsUserAgent) {
    server.route("/downloads/QM_FR_win_V1.8.zip", HttpReply::redirect(302, "/mirror/QM_FR_win_V1.8.zip"));
    server.route("/mirror/QM_FR_win_V1.8.zip", HttpReply::text("archive"));
    const fs::path target = sandbox / "qm_patch.zip";
    ASSERT_TRUE(download(server.url("/downloads/QM_FR_win_V1.8.zip"), target));
    EXPECT_EQ(read_file(target), "archive");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests)
        EXPECT_EQ(request.user_agent, program_agent);
}

TEST_F(Download, ReplacesTheTargetAndEmptiesAnOldPartialFile) {
    server.route("/runner", HttpReply::text("new runner"));
    const fs::path target = sandbox.write("runner", "old runner");
    // The leftover is far longer than the ten bytes of the new body; if it were not emptied, its
    // tail would end up in the target.
    sandbox.write("runner.dl_part", std::string(100000, 'j'));
    ASSERT_TRUE(download(server.url("/runner"), target));
    EXPECT_EQ(read_file(target), "new runner");
    EXPECT_FALSE(fs::exists(sandbox / "runner.dl_part"));

    // A failed download leaves the old target as it was.
    server.route("/cut", [] {
        HttpReply reply = HttpReply::text("partial");
        reply.content_length = "1000";
        return reply;
    }());
    ASSERT_FALSE(download(server.url("/cut"), target));
    EXPECT_EQ(read_file(target), "new runner");
}

// The body of 786432 bytes goes out in about 20 pieces 15 ms apart, some 300 ms in all, while a
// second thread samples the progress every 200 microseconds or so.
TEST_F(Download, ProgressNeverGoesBack) {
    HttpReply drip = HttpReply::generated(12 * 65536);
    drip.piece_size = 40000;
    drip.piece_delay = std::chrono::milliseconds(15);
    server.route("/drip", drip);
    // Set before the watcher starts, so that its first sample is already the starting value.
    shared.lock()->progress = start_progress;
    std::atomic<bool> finished{false};
    std::vector<float> seen;
    std::thread watcher([&] {
        while (!finished) {
            seen.push_back(progress());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const auto result = download_file(server.url("/drip"), sandbox / "pack.zip", shared, from, to);
    // The flag must be set before the join or the watcher would never stop. The result is checked
    // only after the join, because an ASSERT that returned earlier would destroy a running thread
    // and end the program.
    finished = true;
    watcher.join();
    ASSERT_TRUE(result) << result.error();
    // The watcher may stop before it sees the last value, so it is added here. The vector is free
    // to use once the thread has been joined.
    seen.push_back(progress());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GT(std::count_if(seen.begin(), seen.end(), [](float p) { return p > from && p < to; }), 0)
        << "the progress moved between the bounds";
    EXPECT_FLOAT_EQ(seen.back(), to);
}

#ifndef _WIN32
// The partial name is already a link to another file. Opening it as it stands would overwrite that
// file, so the link has to give way to a new file.
TEST_F(Download, ALinkAtThePartialNameIsNotWrittenThrough) {
    server.route("/patch", HttpReply::text("patch bytes"));
    const fs::path victim = sandbox.write("victim.txt", "precious");
    fs::create_symlink(victim, sandbox / "patch.dl_part");
    ASSERT_TRUE(download(server.url("/patch"), sandbox / "patch.xdelta"));
    EXPECT_EQ(read_file(sandbox / "patch.xdelta"), "patch bytes");
    EXPECT_EQ(read_file(victim), "precious");
}

// SIGXFSZ is ignored because its default action ends the process; with it ignored, the write
// returns an error that download_file can report.
TEST_F(Download, AWriteFailureKeepsThePartialFile) {
    // A file size limit makes the second chunk's write fail with EFBIG.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Only the soft limit is lowered; keeping the hard limit lets the process raise it again. The
    // first 65536 bytes fit under 100000, and the second chunk would reach 131072.
    const rlimit limit{100000, saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    server.route("/big", HttpReply::generated(300000));
    const fs::path target = sandbox / "pack.zip";
    const auto result = download(server.url("/big"), target);
    // Restored before any assertion, since the limit covers the whole process and an early return
    // would pass it on to later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Erreur d'écriture disque : " + system_error_text(EFBIG));
    EXPECT_TRUE(fs::exists(sandbox / "pack.dl_part"));
    EXPECT_FALSE(fs::exists(target));
}
#endif

} // namespace
