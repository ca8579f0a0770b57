// An HTTP/1.1 server inside the test process, on 127.0.0.1 with a port chosen
// by the system. Each path is given a scripted reply: a status, headers, a body
// framed by Content-Length, chunks or the closing of the connection, optionally
// cut short, sent in slow pieces, or generated on the fly at any size. Every
// request is logged. One request per connection; each connection has its thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::test {

enum class Framing {
    ContentLength,  // a Content-Length header (see HttpReply::content_length)
    Chunked,        // Transfer-Encoding: chunked
    CloseDelimited, // no length: the body ends when the connection closes
};

struct HttpReply {
    int status = 200;
    // Extra headers, sent as given after the server's own.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // When non-zero, the body is generated_body(generated_size) instead of `body`,
    // produced while sending, never held whole.
    std::uint64_t generated_size = 0;
    Framing framing = Framing::ContentLength;
    // The Content-Length value to announce instead of the body's size. With
    // ContentLength framing a larger value cuts the body short: the server closes
    // after the real bytes. With Chunked framing it is sent beside the chunks.
    std::optional<std::string> content_length;
    // When set, the connection closes after this many bytes of the body, without the rest of
    // its framing (no last chunk): a body cut short however it is framed.
    std::optional<std::uint64_t> cut_after;
    // When non-zero, the body goes out in pieces of this size, each after `piece_delay`.
    std::size_t piece_size = 0;
    std::chrono::milliseconds piece_delay{0};
    // A wait before anything of the response is sent.
    std::chrono::milliseconds header_delay{0};
    // When valid, nothing of the response is sent before it is ready: the test decides when,
    // whatever the machine's speed (a promise that is set, or destroyed unset).
    std::shared_future<void> hold;

    static HttpReply text(std::string body, int status = 200);
    static HttpReply redirect(int status, std::string location);
    static HttpReply generated(std::uint64_t size);
};

struct LoggedRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    // The User-Agent header's value, empty when there was none.
    std::string user_agent;
};

class HttpServer {
public:
    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:PORT" followed by `path`.
    std::string url(std::string_view path) const;
    // Sets the reply for requests whose target is exactly `path`; other paths get 404.
    void route(std::string path, HttpReply reply);
    // The requests received so far, in order of arrival.
    std::vector<LoggedRequest> requests() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The bytes of a generated body of `size` bytes: a pattern whose period (251)
// does not divide any power of two, so a piece lost, doubled or shifted shows.
std::string generated_body(std::uint64_t size);

// A loopback port with nothing listening on it (bound, then released).
std::uint16_t closed_port();

} // namespace qm::test
