/*
 * Listens on a loopback port and answers each request with the reply stored for its target. One
 * acceptor thread polls the listener and starts a thread per client, which reads the request head,
 * logs it, copies the matching reply and sends it. These threads share one `State`: a mutex guards
 * the routes and the log, and an atomic flag asks the loops to end. Socket waits are cut into
 * short polls, so destruction can join every thread without a client having to act. Generated
 * bodies are slices of a repeating pattern, so a body of any size needs only one prepared block.
 */
#include "support/http_server.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace qm::test {

namespace {

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket no_socket = INVALID_SOCKET;
constexpr int send_flags = 0;
void close_socket(Socket socket) {
    closesocket(socket);
}
int poll_sockets(pollfd* fds, unsigned count, int timeout_ms) {
    return WSAPoll(fds, count, timeout_ms);
}
// The static is initialised once even if several threads arrive together. Its result is kept, so
// after a failed start each later call throws as well.
void start_sockets() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started)
        throw std::runtime_error("WSAStartup failed");
}
#else
using Socket = int;
constexpr Socket no_socket = -1;
// A client that hangs up must not kill the test process with SIGPIPE.
constexpr int send_flags = MSG_NOSIGNAL;
void close_socket(Socket socket) {
    ::close(socket);
}
int poll_sockets(pollfd* fds, unsigned count, int timeout_ms) {
    return ::poll(fds, count, timeout_ms);
}
void start_sockets() {}
#endif

constexpr int poll_interval_ms = 50;
constexpr std::size_t pattern_period = 251;
constexpr std::size_t send_block = 256 * 1024;

// 97 is odd, so the 251 bytes of a period all differ: index 0 gives 13, 1 gives 110, 2 gives 207,
// 3 gives 304 - 256 = 48, and index 251 gives 13 again.
unsigned char pattern_byte(std::uint64_t index) {
    return static_cast<unsigned char>((index % pattern_period) * 97 + 13);
}

// The pattern repeated over a whole send block plus one period, so that any
// block of the body is one contiguous slice of it.
const std::string& pattern_block() {
    static const std::string block = [] {
        // 262144 + 251 = 262395 bytes. A slice starts at 250 at the latest and is at most 262144
        // long, so it ends within the block.
        std::string bytes(send_block + pattern_period, '\0');
        for (std::size_t index = 0; index < bytes.size(); ++index)
            bytes[index] = static_cast<char>(pattern_byte(index));
        return bytes;
    }();
    return block;
}

// Binds to port 0, which lets the system choose, then reads the chosen number back into `port`.
// The caller owns the returned socket; on failure it is closed here before the throw.
Socket listen_on_loopback(std::uint16_t& port) {
    start_sockets();
    const Socket listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == no_socket)
        throw std::runtime_error("cannot create a socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close_socket(listener);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return listener;
}

std::string reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

// Changes only A to Z, whatever the locale, and accepts negative char values, which std::tolower
// does not.
char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), ascii_lower);
    return text;
}

} // namespace

HttpReply HttpReply::text(std::string body, int status) {
    HttpReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

HttpReply HttpReply::redirect(int status, std::string location) {
    HttpReply reply;
    reply.status = status;
    reply.headers.emplace_back("Location", std::move(location));
    reply.body = "moved";
    return reply;
}

// A size of 0 counts as not generated: the empty `body` is then sent.
HttpReply HttpReply::generated(std::uint64_t size) {
    HttpReply reply;
    reply.generated_size = size;
    return reply;
}

std::string generated_body(std::uint64_t size) {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    for (std::size_t index = 0; index < bytes.size(); ++index)
        bytes[index] = static_cast<char>(pattern_byte(index));
    return bytes;
}

std::uint16_t closed_port() {
    std::uint16_t port = 0;
    close_socket(listen_on_loopback(port));
    return port;
}

// `listener` and `port` are set before the acceptor starts and stay unchanged while threads run.
// `mutex` guards `routes` and `log`; `connections` grows only in the acceptor, so it can be walked
// without the lock once that thread is joined.
struct HttpServer::State {
    Socket listener = no_socket;
    std::uint16_t port = 0;
    std::atomic<bool> stopping{false};
    std::thread acceptor;
    mutable std::mutex mutex;
    std::vector<std::pair<std::string, HttpReply>> routes;
    std::vector<LoggedRequest> log;
    std::vector<std::thread> connections;

    // Waits until the socket is ready for `events`; false once the server stops.
    bool wait_for(Socket socket, short events) const {
        // A poll that times out returns 0 and loops, so a stop is noticed after about 50 ms at
        // most. A hang-up or socket error also counts as ready; the recv or send that follows then
        // reports it.
        while (!stopping) {
            pollfd entry{};
            entry.fd = socket;
            entry.events = events;
            const int ready = poll_sockets(&entry, 1, poll_interval_ms);
            if (ready > 0)
                return true;
            if (ready < 0)
                return false;
        }
        return false;
    }

    bool send_all(Socket socket, std::string_view bytes) const {
        while (!bytes.empty()) {
            if (!wait_for(socket, POLLOUT))
                return false;
            // send may take fewer bytes than offered, so the loop drops what went out and goes on.
            // The 1 MiB limit keeps the length within the int that Windows expects.
            const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
            const auto sent = ::send(socket, bytes.data(), chunk, send_flags);
            if (sent <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    // Waits `delay` in short steps so that a stopping server is not held up.
    bool pause(std::chrono::milliseconds delay) const {
        // A zero delay returns true at once. A delay of 120 ms is slept in steps of 50, so the
        // wait lasts at least the delay and may pass it by part of a step.
        const auto until = std::chrono::steady_clock::now() + delay;
        while (std::chrono::steady_clock::now() < until) {
            if (stopping)
                return false;
            std::this_thread::sleep_for(
                std::min<std::chrono::milliseconds>(delay, std::chrono::milliseconds(poll_interval_ms)));
        }
        return true;
    }

    // Reads up to the blank line that ends the headers; a request body is not interpreted. Gives
    // nullopt when the client closes early, the head grows past the limit, the server stops or the
    // request line lacks its two spaces.
    std::optional<LoggedRequest> read_request(Socket socket) const {
        std::string received;
        while (received.find("\r\n\r\n") == std::string::npos) {
            if (received.size() > 65536 || !wait_for(socket, POLLIN))
                return std::nullopt;
            char buffer[4096];
            const auto count = ::recv(socket, buffer, sizeof(buffer), 0);
            if (count <= 0)
                return std::nullopt;
            received.append(buffer, static_cast<std::size_t>(count));
        }
        LoggedRequest request;
        std::size_t line_end = received.find("\r\n");
        const std::string line = received.substr(0, line_end);
        const std::size_t first_space = line.find(' ');
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from
        // 4. With no space at all, npos + 1 wraps to 0 and this search finds nothing either.
        const std::size_t second_space = line.find(' ', first_space + 1);
        if (first_space == std::string::npos || second_space == std::string::npos)
            return std::nullopt;
        request.method = line.substr(0, first_space);
        request.target = line.substr(first_space + 1, second_space - first_space - 1);
        // `line_end` moves inside the loop, so `continue` also steps to the next line. An empty
        // line, where the end equals the start, closes the headers.
        for (std::size_t start = line_end + 2;; start = line_end + 2) {
            line_end = received.find("\r\n", start);
            if (line_end == start || line_end == std::string::npos)
                break;
            const std::string header = received.substr(start, line_end - start);
            const std::size_t colon = header.find(':');
            if (colon == std::string::npos)
                continue;
            std::string value = header.substr(colon + 1);
            // For a value made only of blanks the search gives npos, and the erase empties it.
            // Trailing blanks stay.
            value.erase(0, value.find_first_not_of(" \t"));
            request.headers.emplace_back(header.substr(0, colon), value);
            if (lowercase(header.substr(0, colon)) == "user-agent")
                request.user_agent = value;
        }
        return request;
    }

    // Sends `size` bytes of the body starting at `offset`, in chunk framing when asked.
    bool send_body_piece(Socket socket, const HttpReply& reply, std::uint64_t offset,
                         std::size_t size) const {
        // The pattern repeats every 251 bytes, so only the remainder of the offset matters: offset
        // 262144 starts at 100 in the block. `size` must not exceed `send_block`, or the slice
        // could come out short.
        std::string_view piece;
        if (reply.generated_size != 0)
            piece = std::string_view(pattern_block())
                        .substr(static_cast<std::size_t>(offset % pattern_period), size);
        else
            piece = std::string_view(reply.body).substr(static_cast<std::size_t>(offset), size);
        if (reply.framing != Framing::Chunked)
            return send_all(socket, piece);
        // Chunk sizes are hexadecimal: 262144 bytes are announced as 40000. A piece must not be
        // empty, since a chunk of size 0 ends the body.
        char size_line[32];
        std::snprintf(size_line, sizeof(size_line), "%zx\r\n", piece.size());
        return send_all(socket, size_line) && send_all(socket, piece) && send_all(socket, "\r\n");
    }

    void reply_to(Socket socket, const HttpReply& reply) const {
        // This wait does not watch `stopping`: the promise must be set or destroyed before the
        // server is, or the destructor waits in join.
        if (reply.hold.valid())
            reply.hold.wait();
        if (!pause(reply.header_delay))
            return;
        const std::uint64_t size = reply.generated_size != 0 ? reply.generated_size : reply.body.size();
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
        head += "Connection: close\r\n";
        if (reply.framing == Framing::Chunked)
            head += "Transfer-Encoding: chunked\r\n";
        // An explicit `content_length` is sent with any framing, and as text, so it need not match
        // the body or even be a number.
        if (reply.framing == Framing::ContentLength || reply.content_length)
            head += "Content-Length: " + reply.content_length.value_or(std::to_string(size)) + "\r\n";
        for (const auto& [name, value] : reply.headers)
            head += name + ": " + value + "\r\n";
        head += "\r\n";
        if (!send_all(socket, head))
            return;
        // Zero means whole blocks. Larger requests are capped at `send_block`, the longest slice
        // the pattern block can supply.
        const std::size_t piece_size =
            std::min(reply.piece_size != 0 ? reply.piece_size : send_block, send_block);
        // With a body of 10 bytes, `cut_after` 4 sends 4 and `cut_after` 20 sends all 10; in both
        // cases a chunked body gets no last chunk.
        const std::uint64_t sent_size = std::min(size, reply.cut_after.value_or(size));
        for (std::uint64_t offset = 0; offset < sent_size;) {
            const std::size_t piece =
                static_cast<std::size_t>(std::min<std::uint64_t>(piece_size, sent_size - offset));
            if (!pause(reply.piece_delay) || !send_body_piece(socket, reply, offset, piece))
                return;
            offset += piece;
        }
        if (reply.framing == Framing::Chunked && !reply.cut_after)
            send_all(socket, "0\r\n\r\n");
    }

    void serve(Socket socket) {
        if (auto request = read_request(socket)) {
            HttpReply reply = HttpReply::text("not found", 404);
            {
                // The request is logged before its reply starts, so a client that has an answer
                // finds its request in the log. The reply is copied, so a slow or held one is sent
                // without the lock and a later `route` does not alter it.
                std::lock_guard lock(mutex);
                log.push_back(*request);
                const auto route = std::find_if(routes.begin(), routes.end(), [&](const auto& entry) {
                    return entry.first == request->target;
                });
                if (route != routes.end())
                    reply = route->second;
            }
            reply_to(socket, reply);
        }
#ifdef _WIN32
        ::shutdown(socket, SD_SEND);
#else
        ::shutdown(socket, SHUT_WR);
#endif
        // Reached after every outcome, failed reads and sends included, so the connection is
        // closed here alone.
        close_socket(socket);
    }

    void accept_loop() {
        while (wait_for(listener, POLLIN)) {
            const Socket client = ::accept(listener, nullptr, nullptr);
            // The client may be gone between poll and accept; the loop just waits for the next
            // one.
            if (client == no_socket)
                continue;
            std::lock_guard lock(mutex);
            connections.emplace_back([this, client] { serve(client); });
        }
    }
};

// The socket already listens before the thread starts, so clients can connect as soon as the
// constructor returns. If listening fails, no thread has been started.
HttpServer::HttpServer() : state_(std::make_unique<State>()) {
    state_->listener = listen_on_loopback(state_->port);
    state_->acceptor = std::thread([state = state_.get()] { state->accept_loop(); });
}

HttpServer::~HttpServer() {
    // Must come before the joins: the loops end only when they see this flag or a socket fails.
    state_->stopping = true;
    state_->acceptor.join();
    // No new connection can start now that the acceptor has ended.
    for (std::thread& connection : state_->connections)
        connection.join();
    // Closed last, because the acceptor polls this socket until it is joined.
    close_socket(state_->listener);
}

std::uint16_t HttpServer::port() const {
    return state_->port;
}

std::string HttpServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(state_->port) + std::string(path);
}

void HttpServer::route(std::string path, HttpReply reply) {
    std::lock_guard lock(state_->mutex);
    // Removing and adding under one lock keeps one entry per path, and no request can meet a 404
    // in between.
    std::erase_if(state_->routes, [&](const auto& entry) { return entry.first == path; });
    state_->routes.emplace_back(std::move(path), std::move(reply));
}

std::vector<LoggedRequest> HttpServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

} // namespace qm::test
