// The HTTP client over libcurl. The multi interface drives one transfer at a
// time so that the body can be pulled by the caller: received bytes wait in a
// small queue, and the transfer is paused while the queue is full.
#include "platform/http_client.h"

#include "platform/http_client_common.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

namespace qm::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes received but not yet read before the transfer is paused.
constexpr std::size_t queue_limit = 256 * 1024;
// The size of libcurl's receive buffer, and so of each piece it hands over.
constexpr long receive_buffer_size = 128 * 1024;

} // namespace

void http_global_init() {
    // Without this call, curl_easy_init would do the global setup on first use, which libcurl does
    // not promise to be thread-safe in every build.
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

// The state of one exchange, shared between the code that pulls and the libcurl callbacks. libcurl
// keeps raw pointers to this object and its error buffer, so it must not change address: it is
// held by unique_ptr, and moving an HttpResponse moves only that pointer.
struct HttpResponse::Transfer {
    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    // The easy handle leaves the multi handle before either is destroyed, and the header list and
    // URL are freed last because the easy handle refers to them without owning them. The null
    // tests matter when start_transfer gives up halfway.
    ~Transfer() {
        if (multi != nullptr && easy != nullptr)
            curl_multi_remove_handle(multi, easy);
        if (easy != nullptr)
            curl_easy_cleanup(easy);
        if (multi != nullptr)
            curl_multi_cleanup(multi);
        curl_slist_free_all(request_headers);
        if (url != nullptr)
            curl_url_cleanup(url);
    }

    std::size_t queued() const { return queue.size() - queue_start; }

    std::string failure_text() const {
        // libcurl does not write a detailed message for every error, so the generic text for the
        // code is the fallback.
        return error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(result));
    }

    // Runs the transfer until `ready` holds or the transfer has ended.
    template <typename Ready>
    std::expected<void, std::string> pump_until(Ready ready) {
        // `ready` is tested first, so a condition that already holds costs no network work.
        // Success means only that the loop stopped: the transfer may have ended, even with an
        // error, before `ready` held, and callers must then look at `done` and `result`. The error
        // return is for failures of the multi interface itself.
        while (!ready() && !done) {
            int running = 0;
            // The callbacks run inside this call, on the caller's thread, and change the state
            // that `ready` examines.
            CURLMcode code = curl_multi_perform(multi, &running);
            if (code != CURLM_OK)
                return std::unexpected(std::string(curl_multi_strerror(code)));
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg == CURLMSG_DONE) {
                    done = true;
                    result = message->data.result;
                }
            }
            // Testing again before the poll avoids sleeping for up to a second when the wanted
            // data has just arrived.
            if (ready() || done)
                break;
            code = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
            if (code != CURLM_OK)
                return std::unexpected(std::string(curl_multi_strerror(code)));
        }
        return {};
    }

    // Any return value other than the full length makes libcurl abort the transfer, so ignored
    // lines report `length` too. The data has no terminating NUL, hence the view with an explicit
    // size.
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
        auto& self = *static_cast<Transfer*>(user);
        const std::size_t length = size * count;
        // Lines after the final response's headers are trailers of a chunked body.
        if (self.headers_complete)
            return length;
        const std::string_view line(data, length);
        if (line == "\r\n" || line == "\n") {
            long status = 0;
            curl_easy_getinfo(self.easy, CURLINFO_RESPONSE_CODE, &status);
            // An interim 1xx block is followed by the real response.
            self.headers_complete = status >= 200;
            return length;
        }
        http_detail::parse_header_line(line, self.headers);
        return length;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
        auto& self = *static_cast<Transfer*>(user);
        const std::size_t length = size * count;
        // Body bytes prove that the headers are over, and the flag makes on_header treat later
        // lines as trailers.
        self.headers_complete = true;
        // An empty queue takes a piece of any size; otherwise one larger than the limit could
        // never be delivered. With pieces of 131072 bytes, two fill the queue to exactly 262144
        // and are accepted, and the third pauses. libcurl keeps a refused piece and delivers it
        // again, so it must not be queued here.
        if (self.queued() > 0 && self.queued() + length > queue_limit) {
            self.paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        // Bytes already read are removed only when new ones arrive, so that read() just advances
        // an index instead of shifting the queue each time.
        self.queue.erase(self.queue.begin(),
                         self.queue.begin() + static_cast<std::ptrdiff_t>(self.queue_start));
        self.queue_start = 0;
        self.queue.insert(self.queue.end(), data, data + length);
        return length;
    }

    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    CURLU* url = nullptr;
    curl_slist* request_headers = nullptr;
    char error_buffer[CURL_ERROR_SIZE] = {};
    std::vector<HttpHeader> headers;
    bool headers_complete = false;
    std::vector<char> queue;
    // Index of the first unread byte, never beyond queue.size(); everything before it has been
    // handed to the caller.
    std::size_t queue_start = 0;
    bool paused = false;
    bool done = false;
    // Meaningful only once `done` is true; until then it holds its initial CURLE_OK.
    CURLcode result = CURLE_OK;
};

namespace {

using Transfer = HttpResponse::Transfer;

// Parses the address, applies the transport rule, and starts one GET exchange.
std::expected<std::unique_ptr<Transfer>, std::string>
start_transfer(const std::string& url, const HttpRequest& request,
               std::optional<Clock::time_point> deadline) {
    // Ownership starts here, so each early return below releases whatever has been created so far
    // through the destructor.
    auto transfer = std::make_unique<Transfer>();
    transfer->url = curl_url();
    if (transfer->url == nullptr)
        return std::unexpected(std::string(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
    // The handle parsed here is the one later given to CURLOPT_CURLU, so the address that is
    // checked and the one that is contacted come from the same parse.
    if (const CURLUcode code = curl_url_set(transfer->url, CURLUPART_URL, url.c_str(), 0); code != CURLUE_OK)
        return std::unexpected(std::string(curl_url_strerror(code)) + " : " + url);

    char* scheme = nullptr;
    char* host = nullptr;
    curl_url_get(transfer->url, CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(transfer->url, CURLUPART_HOST, &host, 0);
    const bool allowed = scheme != nullptr && host != nullptr && is_transport_allowed(scheme, host);
    // True only for a loopback host, since the rule admits http for nothing else. It must be
    // computed before `scheme` is freed.
    const bool plain_http = allowed && std::strcmp(scheme, "http") == 0;
    curl_free(scheme);
    curl_free(host);
    if (!allowed)
        return std::unexpected(http_detail::refused_address_text(url));

    long timeout_ms = 0;
    // The deadline is fixed once for the whole redirect chain, and each exchange gets what is
    // left: after 30 s of a 120 s bound, the next starts with at most 90000 ms. A remainder under
    // one millisecond truncates to 0 and counts as expired, because libcurl would read 0 as no
    // limit.
    if (deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
        if (left.count() <= 0)
            return std::unexpected(http_detail::timeout_text(request.timeout));
        timeout_ms = static_cast<long>(left.count());
    }

    for (const HttpHeader& header : request.headers) {
        const std::string line = header.name + ": " + header.value;
        // A failed append returns null and leaves the existing list alone, so the member is
        // replaced only after the test; assigning directly would leak the list.
        curl_slist* extended = curl_slist_append(transfer->request_headers, line.c_str());
        if (extended == nullptr)
            return std::unexpected(std::string(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
        transfer->request_headers = extended;
    }

    transfer->easy = curl_easy_init();
    transfer->multi = curl_multi_init();
    if (transfer->easy == nullptr || transfer->multi == nullptr)
        return std::unexpected(std::string(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
    CURL* easy = transfer->easy;
    curl_easy_setopt(easy, CURLOPT_CURLU, transfer->url);
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    // Redirects are followed here, one exchange at a time, so that each target passes the
    // transport rule before any connection; the protocol lists are a second guard.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Worker threads must never receive signals from libcurl's resolver.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A loopback exchange never goes through a proxy named in the environment.
    if (plain_http)
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    // The total limit covers the body as well, so time the caller spends between reads counts
    // against it. The connection limit is set too because libcurl's default of 300 s would
    // otherwise cut in first for longer bounds.
    if (timeout_ms > 0) {
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeout_ms);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    }
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, receive_buffer_size);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->request_headers);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error_buffer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    // This only registers the handle; nothing is sent until pump_until runs.
    if (const CURLMcode code = curl_multi_add_handle(transfer->multi, easy); code != CURLM_OK)
        return std::unexpected(std::string(curl_multi_strerror(code)));
    return transfer;
}

// The redirect target: `location` resolved against the current address, as libcurl
// itself resolves it when it follows redirects (which it only knows once the
// redirect's body has been read to its end).
std::expected<std::string, std::string> resolve_location(CURLU* current, std::string_view location) {
    // A copy is resolved because the running transfer still uses `current`. Setting a relative
    // reference on a handle that holds a URL resolves it: from path /a/b, "c" gives /a/c. The
    // transport rule is not applied here but by start_transfer on the next exchange.
    CURLU* next = curl_url_dup(current);
    if (next == nullptr)
        return std::unexpected(std::string(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
    std::expected<std::string, std::string> result = std::unexpected(http_detail::bad_redirect_text());
    char* absolute = nullptr;
    if (curl_url_set(next, CURLUPART_URL, std::string(location).c_str(),
                     CURLU_URLENCODE | CURLU_ALLOW_SPACE) == CURLUE_OK &&
        curl_url_get(next, CURLUPART_URL, &absolute, 0) == CURLUE_OK)
        result = std::string(absolute);
    curl_free(absolute);
    curl_url_cleanup(next);
    return result;
}

} // namespace

HttpResponse::HttpResponse(int status, std::vector<HttpHeader> headers, std::unique_ptr<Transfer> transfer)
    : status_(status), headers_(std::move(headers)), transfer_(std::move(transfer)) {}
// The special members are defined here because unique_ptr needs the complete Transfer to destroy
// it. A moved-from response has no transfer, so read() must not be called on it.
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

// libcurl fails a transfer that ends before its Content-Length or its last chunk.
bool HttpResponse::end_is_checked() const {
    return body_end() != BodyEnd::ConnectionClose;
}

std::expected<std::size_t, std::string> HttpResponse::read(std::span<std::byte> buffer) {
    Transfer& transfer = *transfer_;
    // Reading into an empty buffer would return 0, which callers take for the end of the body.
    if (buffer.empty())
        return std::unexpected(std::string("tampon de lecture vide"));
    for (;;) {
        // Queued bytes go out before the end or a failure is reported, so nothing received is
        // lost. If the transfer is done with 10 bytes queued, a 4-byte buffer receives 4, 4 and 2,
        // and then the result decides between 0 and an error.
        if (const std::size_t queued = transfer.queued(); queued > 0) {
            const std::size_t count = std::min(queued, buffer.size());
            std::memcpy(buffer.data(), transfer.queue.data() + transfer.queue_start, count);
            transfer.queue_start += count;
            return count;
        }
        // The flag is cleared before resuming because on_body may pause again during that very
        // call; clearing it afterwards would erase the new pause and leave the transfer stalled.
        if (transfer.paused) {
            // Resuming hands the held-back bytes to on_body at once.
            transfer.paused = false;
            if (const CURLcode code = curl_easy_pause(transfer.easy, CURLPAUSE_CONT); code != CURLE_OK)
                return std::unexpected(std::string(curl_easy_strerror(code)));
            continue;
        }
        if (transfer.done) {
            if (transfer.result == CURLE_OK)
                return 0;
            return std::unexpected(transfer.failure_text());
        }
        auto pumped = transfer.pump_until([&] { return transfer.queued() > 0 || transfer.paused; });
        if (!pumped)
            return std::unexpected(std::move(pumped.error()));
    }
}

std::expected<HttpResponse, std::string> http_get(const HttpRequest& request) {
    // One check serves the whole chain, since every exchange sends the same headers.
    if (auto invalid = http_detail::invalid_request_text(request))
        return std::unexpected(std::move(*invalid));
    std::optional<Clock::time_point> deadline;
    // A timeout of zero or less sets no deadline, and the exchange as a whole is then unbounded.
    if (request.timeout.count() > 0)
        deadline = Clock::now() + request.timeout;

    std::string url = request.url;
    for (int redirects = 0;; ++redirects) {
        auto started = start_transfer(url, request, deadline);
        if (!started)
            return std::unexpected(std::move(started.error()));
        Transfer& transfer = **started;
        auto pumped = transfer.pump_until([&] { return transfer.headers_complete; });
        if (!pumped)
            return std::unexpected(std::move(pumped.error()));
        // An error after the headers are complete is not reported here: the caller gets the
        // response, and read() returns the failure once the queued bytes are consumed.
        if (!transfer.headers_complete && transfer.result != CURLE_OK)
            return std::unexpected(transfer.failure_text());

        long status = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
        const auto location = find_header(transfer.headers, "location");
        // A redirect status without a Location header is returned as an ordinary final response.
        if (http_detail::is_followed_redirect(static_cast<int>(status)) && location) {
            // Ten redirects lead to an eleventh request; only if that one redirects as well does
            // the call fail.
            if (redirects == max_redirects)
                return std::unexpected(http_detail::too_many_redirects_text());
            auto target = resolve_location(transfer.url, *location);
            if (!target)
                return std::unexpected(std::move(target.error()));
            url = std::move(*target);
            // Leaving this pass destroys the transfer and drops the redirect's unread body. `url`
            // is already a separate string, so nothing refers to the old exchange.
            continue;
        }
        // The headers are taken out first, so the result does not depend on the order in which the
        // constructor's arguments are evaluated. Body bytes that arrived with the headers stay
        // queued in the transfer and are the first that read() returns.
        std::vector<HttpHeader> headers = std::move(transfer.headers);
        return HttpResponse(static_cast<int>(status), std::move(headers), std::move(*started));
    }
}

} // namespace qm::platform
