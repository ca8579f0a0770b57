// The HTTP client against the loopback server: the address rule, redirects,
// body framings, the bound on the whole exchange and cut bodies.
#include "platform/http_client.h"

#include "support/http_server.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace qm::platform;
using qm::test::Framing;
using qm::test::HttpReply;
using qm::test::HttpServer;

// WinHTTP may end a chunked body that lost its last chunk as if it were complete.
#ifdef _WIN32
constexpr bool chunked_end_checked = false;
#else
// Used both as the expected answer of end_is_checked() for chunked bodies and to decide whether a
// missing last chunk must be reported.
constexpr bool chunked_end_checked = true;
#endif

// GoogleTest builds a new fixture for each test, so a test starts with its own server, without the
// routes or the request log of another.
class HttpClient : public testing::Test {
protected:
    // Runs once, before the first test of this suite and so before its first request.
    static void SetUpTestSuite() { http_global_init(); }
    HttpServer server;
};

// Reads until a count of 0, which marks the end, or until an error. In both cases it returns the
// bytes received so far. On success failure is left untouched, so callers pass an empty string and
// test whether it is still empty.
std::string read_all(HttpResponse& response, std::string* failure = nullptr) {
    std::string body;
    std::array<std::byte, 5000> buffer; // not a power of two, so reads straddle the server's pieces
    for (;;) {
        auto count = response.read(buffer);
        if (!count) {
            // Without a failure pointer, a broken body looks the same to the caller as a complete
            // one.
            if (failure != nullptr)
                *failure = count.error();
            return body;
        }
        if (*count == 0)
            return body;
        body.append(reinterpret_cast<const char*>(buffer.data()), *count);
    }
}

TEST(TransportRule, HttpsAnywherePlainHttpOnlyToLoopback) {
    struct Case {
        const char* scheme;
        const char* host;
        bool allowed;
    };
    const Case cases[] = {
        {"https", "downloads.example", true},
        {"HTTPS", "192.0.2.1", true},
        {"http", "127.0.0.1", true},
        {"http", "127.255.3.9", true},
        {"http", "localhost", true},
        {"http", "LocalHost", true},
        {"http", "[::1]", true},
        {"http", "::1", true},
        {"http", "128.0.0.1", false},
        {"http", "126.255.255.255", false},
        {"http", "127.0.0.1.example.com", false},
        {"http", "127.0.0", false},
        {"http", "127.1", false},
        {"http", "0127.0.0.1", false},
        {"http", "127.0.0.256", false},
        {"http", "localhost.example.com", false},
        {"http", "[::2]", false},
        {"http", "[::ffff:127.0.0.1]", false},
        {"http", "192.168.1.1", false},
        {"http", "", false},
        {"ftp", "127.0.0.1", false},
        {"file", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_transport_allowed(c.scheme, c.host), c.allowed) << c.scheme << "://" << c.host;
}

TEST_F(HttpClient, RefusedAddressesFailBeforeAnyConnection) {
    server.route("/away", HttpReply::redirect(302, "http://192.0.2.1/x"));
    server.route("/to-file", HttpReply::redirect(302, "file:///etc/passwd"));
    const std::string urls[] = {"http://192.0.2.1/patch.zip", "http://example.invalid/patch.zip",
                                "ftp://127.0.0.1/patch.zip",  "file:///etc/passwd",
                                server.url("/away"),          server.url("/to-file")};
    for (const std::string& url : urls) {
        auto response = http_get(HttpRequest(url));
        ASSERT_FALSE(response) << url;
        EXPECT_NE(response.error().find("adresse refusée"), std::string::npos)
            << url << ": " << response.error();
    }
    // Only the two loopback requests reached the server; the redirect targets did not.
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(HttpClient, FollowsRedirectsAndKeepsOnlyTheLastResponsesHeaders) {
    HttpReply first = HttpReply::redirect(301, "/second");
    first.headers.emplace_back("X-Hop", "1");
    server.route("/first", first);
    // The first redirect gives a bare path and this one a full URL, so both forms of target have
    // to be resolved.
    server.route("/second", HttpReply::redirect(307, server.url("/final")));
    HttpReply final_reply = HttpReply::text("arrivé");
    final_reply.headers.emplace_back("X-Final", "yes");
    server.route("/final", final_reply);

    HttpRequest request(server.url("/first"));
    request.set_header("User-Agent", "first");
    // Same header in another case: the second call replaces the first value, and the server must
    // see "tester" on each hop.
    request.set_header("user-agent", "tester");
    auto response = http_get(request);
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status(), 200);
    EXPECT_EQ(find_header(response->headers(), "x-final"), "yes");
    EXPECT_FALSE(find_header(response->headers(), "X-Hop"));
    // The length counts bytes, not letters: "arrivé" has six letters but takes 7 bytes in UTF-8.
    EXPECT_EQ(find_header(response->headers(), "CONTENT-LENGTH"),
              std::to_string(std::string("arrivé").size()));
    EXPECT_EQ(read_all(*response), "arrivé");

    const auto requests = server.requests();
    // Must hold before requests[1] is read.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].target, "/second");
    for (const auto& logged : requests)
        EXPECT_EQ(logged.user_agent, "tester");
}

TEST_F(HttpClient, StopsAfterTheRedirectLimit) {
    server.route("/loop", HttpReply::redirect(302, "/loop"));
    auto response = http_get(HttpRequest(server.url("/loop")));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), "trop de redirections (plus de 10)");
    // The first request counts as well: with the limit of 10 named in the message, the server sees
    // 11 requests before the client gives up.
    EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(max_redirects + 1));
}

TEST_F(HttpClient, ReadsEveryFramingWhole) {
    struct Case {
        Framing framing;
        std::uint64_t size;
        std::size_t piece;
    };
    // The sizes avoid round numbers so that the last read is a partial one. For example, 3 * 1024
    // * 1024 + 7 is 3145735 bytes, which leaves 735 after 629 full reads of 5000. The empty bodies
    // check that the first read can already report the end.
    const Case cases[] = {
        {Framing::ContentLength, 0, 0},
        {Framing::ContentLength, 3 * 1024 * 1024 + 7, 0},
        {Framing::Chunked, 1, 0},
        {Framing::Chunked, 700 * 1024 + 3, 10000},
        {Framing::CloseDelimited, 0, 0},
        {Framing::CloseDelimited, 1024 * 1024 + 1, 0},
        // One byte at a time on the wire. Kept to a few KiB: under Wine each of those bytes
        // costs a round trip to the Wine server.
        {Framing::ContentLength, 3 * 1024 + 5, 1},
    };
    for (const Case& c : cases) {
        HttpReply reply = HttpReply::generated(c.size);
        reply.framing = c.framing;
        reply.piece_size = c.piece;
        // The cases share one address, so this relies on a new route taking the place of the old
        // one.
        server.route("/body", reply);
        auto response = http_get(HttpRequest(server.url("/body")));
        ASSERT_TRUE(response) << response.error();
        std::string failure;
        const std::string body = read_all(*response, &failure);
        EXPECT_EQ(failure, "");
        // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing megabytes of body;
        // the two sizes are enough to see what happened.
        EXPECT_TRUE(body == qm::test::generated_body(c.size)) << "size " << c.size << ", got " << body.size();
    }
}

TEST_F(HttpClient, ACutBodyFailsAfterItsLastBytes) {
    HttpReply reply = HttpReply::text("abc");
    // Announces 100 bytes while the body has 3, so the connection ends 97 bytes early.
    reply.content_length = "100";
    server.route("/cut", reply);
    auto response = http_get(HttpRequest(server.url("/cut")));
    ASSERT_TRUE(response) << response.error();
    std::string failure;
    // The bytes that did arrive are handed over first, and the error comes from a later read. A
    // caller that stores data as it arrives must therefore be ready to discard it.
    EXPECT_EQ(read_all(*response, &failure), "abc");
    EXPECT_FALSE(failure.empty());
}

TEST_F(HttpClient, TellsHowTheBodyEnds) {
    // length overrides the Content-Length the server sends, end is what the client should conclude
    // from the headers, and checked tells whether it can notice a body that was cut.
    struct Case {
        const char* name;
        Framing framing;
        std::optional<std::string> length;
        std::vector<std::pair<std::string, std::string>> headers;
        BodyEnd end;
        bool checked;
    };
    // A Transfer-Encoding takes precedence over a length. Chunked beside "5" still ends with its
    // last chunk, and with gzip the 5 is ignored too, so just the close of the connection marks
    // the end. A close looks the same after a whole body and after a cut one, hence false in those
    // rows.
    const Case cases[] = {
        {"a length", Framing::ContentLength, std::nullopt, {}, BodyEnd::Length, true},
        {"chunks", Framing::Chunked, std::nullopt, {}, BodyEnd::Chunked, chunked_end_checked},
        {"chunks beside a length", Framing::Chunked, "5", {}, BodyEnd::Chunked, chunked_end_checked},
        {"nothing but the close", Framing::CloseDelimited, std::nullopt, {}, BodyEnd::ConnectionClose, false},
        {"a coding other than chunked",
         Framing::CloseDelimited,
         "5",
         {{"Transfer-Encoding", "gzip"}},
         BodyEnd::ConnectionClose,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpReply reply = HttpReply::text("hello");
        reply.framing = c.framing;
        reply.content_length = c.length;
        reply.headers = c.headers;
        server.route("/body", reply);
        auto response = http_get(HttpRequest(server.url("/body")));
        ASSERT_TRUE(response) << response.error();
        EXPECT_EQ(response->body_end(), c.end);
        EXPECT_EQ(response->end_is_checked(), c.checked);
    }
    // Chunked counts as the last coding of a list, whatever its case and surrounding spaces.
    EXPECT_EQ(body_end_from_headers({{"Transfer-Encoding", "gzip, Chunked "}}), BodyEnd::Chunked);
    EXPECT_EQ(body_end_from_headers({{"content-length", " 12 "}}), BodyEnd::Length);
    // A length that is not a number is treated as absent, which leaves the close as the end.
    EXPECT_EQ(body_end_from_headers({{"Content-Length", "a lot"}}), BodyEnd::ConnectionClose);
}

// Where the client vouches for a chunked body's end, one without its last chunk fails.
TEST_F(HttpClient, AChunkedBodyWithoutItsLastChunkFails) {
    // The cuts fall before any data, between two pieces (30000 is three pieces of 10000) and
    // inside the seventh piece, which covers bytes 60000 to 70000.
    for (const std::uint64_t cut : {0u, 30000u, 65536u}) {
        SCOPED_TRACE(cut);
        HttpReply reply = HttpReply::generated(200000);
        reply.framing = Framing::Chunked;
        reply.piece_size = 10000;
        reply.cut_after = cut;
        server.route("/cut", reply);
        auto response = http_get(HttpRequest(server.url("/cut")));
        ASSERT_TRUE(response) << response.error();
        ASSERT_EQ(response->end_is_checked(), chunked_end_checked);
        std::string failure;
        const std::string body = read_all(*response, &failure);
        // Where the end is not vouched for, a cut body may pass as complete, so just the size
        // bound below applies there.
        if (chunked_end_checked) {
            EXPECT_FALSE(failure.empty()) << body.size() << " bytes read";
        }
        // Holds on both systems: no more bytes may come out than the server let through.
        EXPECT_LE(body.size(), cut);
    }
}

TEST_F(HttpClient, AWholeBodyIsReadUpToItsLimit) {
    const std::size_t limit = 100000;
    // The limit is inclusive: exactly 100000 bytes pass, and 100001 fail below.
    server.route("/fits", HttpReply::generated(limit));
    auto fits = http_get_body(HttpRequest(server.url("/fits")), limit);
    ASSERT_TRUE(fits) << fits.error();
    EXPECT_EQ(fits->body.size(), limit);

    server.route("/over", HttpReply::generated(limit + 1));
    auto over = http_get_body(HttpRequest(server.url("/over")), limit);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "document trop volumineux (plus de 100000 octets)");

    // A body without end: the reading stops at the limit.
    HttpReply endless = HttpReply::generated(std::uint64_t{1} << 40);
    // This framing announces no length, so the client cannot refuse up front and has to count the
    // bytes as they arrive. Collecting the whole terabyte first would never finish.
    endless.framing = Framing::CloseDelimited;
    server.route("/endless", endless);
    auto stopped = http_get_body(HttpRequest(server.url("/endless")), limit);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), "document trop volumineux (plus de 100000 octets)");
}

TEST_F(HttpClient, TheTimeoutBoundsTheWholeExchange) {
    // Bytes keep arriving, but the whole body would take ten seconds.
    HttpReply drip = HttpReply::generated(100);
    // 100 pieces of one byte, 100 ms apart, take about 10 s, so a timeout of 1 s lets through
    // roughly ten bytes. A timeout that restarted with each byte received would never fire here.
    drip.piece_size = 1;
    drip.piece_delay = std::chrono::milliseconds(100);
    server.route("/drip", drip);
    HttpRequest request(server.url("/drip"));
    request.timeout = std::chrono::seconds(1);
    const auto start = std::chrono::steady_clock::now();
    auto response = http_get(request);
    // The headers arrive in time, so the request itself succeeds and the timeout shows up later,
    // as a read error.
    ASSERT_TRUE(response) << response.error();
    std::string failure;
    const std::string body = read_all(*response, &failure);
    EXPECT_FALSE(failure.empty());
    EXPECT_LT(body.size(), 100u);
    // Generous towards slow machines, yet still below the 10 s that the full body would need.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));

    // The bound also holds while waiting for the headers.
    HttpReply silent = HttpReply::text("late");
    silent.header_delay = std::chrono::seconds(5);
    server.route("/silent", silent);
    // The request is reused and keeps its timeout of 1 s, which runs out well before the headers
    // are due after 5 s. This time http_get itself fails.
    request.url = server.url("/silent");
    EXPECT_FALSE(http_get(request));
}

TEST_F(HttpClient, ConnectionFailuresAndBadHeadersAreTexts) {
    auto refused =
        http_get(HttpRequest("http://127.0.0.1:" + std::to_string(qm::test::closed_port()) + "/x"));
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().empty());

    HttpRequest injected(server.url("/x"));
    // Written out as it is, the line break would end the header and make "X-Evil: 1" a header of
    // its own. set_header reports nothing here; the error comes from http_get and names the header
    // without repeating its value.
    injected.set_header("X-Note", "a\r\nX-Evil: 1");
    auto response = http_get(injected);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), "en-tête de requête invalide : X-Note");
    // The header is checked before anything is sent.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClient, WholeBodyKeepsTheStatus) {
    server.route("/gone", HttpReply::text("absent", 404));
    auto body = http_get_body(HttpRequest(server.url("/gone")), 1000);
    // An HTTP error status is not a failure of the exchange: the result holds a value, and callers
    // must look at status themselves.
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(body->status, 404);
    EXPECT_EQ(body->body, "absent");
}

} // namespace
