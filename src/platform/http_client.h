// A small HTTP/1.1 client: GET requests with headers and a bound on the whole
// exchange, redirects followed by the client itself, and bodies read as a stream.
//
// Every address, the first one and each redirect target, must be https, or plain
// http to a loopback host (127.0.0.0/8, ::1, localhost); anything else fails
// before a connection is made. TLS certificates are always verified.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::platform {

// Prepares the HTTP library for the process. Call once in main before any other
// thread starts (tests call it in their main or fixture).
void http_global_init();

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpRequest {
    explicit HttpRequest(std::string target_url) : url(std::move(target_url)) {}

    // Sets a header, replacing every earlier header of that name (compared ignoring ASCII case).
    HttpRequest& set_header(std::string_view name, std::string_view value);

    std::string url;
    std::vector<HttpHeader> headers;
    // Bounds the whole exchange: connecting, every redirect, the headers and the entire body.
    std::chrono::seconds timeout{120};
};

// At most this many redirects are followed for one request.
inline constexpr int max_redirects = 10;

// The address rule of the whole client: https anywhere, plain http only to a
// loopback host. `host` is the host part as the URL parser gives it (IPv6
// literals with or without brackets).
bool is_transport_allowed(std::string_view scheme, std::string_view host);

// The first header of `headers` named `name`, ignoring ASCII case.
std::optional<std::string_view> find_header(const std::vector<HttpHeader>& headers, std::string_view name);

// How the end of a response's body is marked (whether the client checks that mark is
// HttpResponse::end_is_checked).
enum class BodyEnd {
    // The announced Content-Length.
    Length,
    // The last chunk of a chunked body.
    Chunked,
    // Only the closing of the connection, which a body cut short ends with too.
    ConnectionClose,
};

// The body's end as the final response's headers give it: a Transfer-Encoding whose last
// coding is chunked, else one that is not (then the body runs to the close), else a
// Content-Length of decimal digits, else nothing but the close.
BodyEnd body_end_from_headers(const std::vector<HttpHeader>& headers);

// A received response: the status and headers of the last response of the
// redirect chain, and its body, read piece by piece.
class HttpResponse {
public:
    struct Transfer;

    HttpResponse(int status, std::vector<HttpHeader> headers, std::unique_ptr<Transfer> transfer);
    HttpResponse(HttpResponse&&) noexcept;
    HttpResponse& operator=(HttpResponse&&) noexcept;
    ~HttpResponse();

    int status() const { return status_; }
    const std::vector<HttpHeader>& headers() const { return headers_; }
    BodyEnd body_end() const { return body_end_from_headers(headers_); }
    // True when a body cut short before its end fails while it is read, so that a read
    // that reaches the end has shown the body whole. Never for a body that ends with the
    // connection; with WinHTTP only for a Content-Length, since a chunked body that loses
    // its last chunk may end there as if complete.
    bool end_is_checked() const;

    // Reads the next bytes of the body into `buffer`: a count above zero, zero at
    // the end of the body, or the failure's text (a cut connection, the time bound...).
    std::expected<std::size_t, std::string> read(std::span<std::byte> buffer);

private:
    int status_;
    std::vector<HttpHeader> headers_;
    std::unique_ptr<Transfer> transfer_;
};

// Sends a GET request and waits for the final response's headers. A failure
// (refused address, connection, TLS, timeout, too many redirects) comes back as a text.
std::expected<HttpResponse, std::string> http_get(const HttpRequest& request);

struct HttpBody {
    int status = 0;
    std::vector<HttpHeader> headers;
    std::string body;
};

// Sends a GET request and reads the whole body into memory, for small documents: a body
// of more than `limit` bytes is a failure, read no further than the limit.
std::expected<HttpBody, std::string> http_get_body(const HttpRequest& request, std::size_t limit);

} // namespace qm::platform
