// The HTTP client over WinHTTP in synchronous mode. Redirects are followed here,
// one exchange at a time, so that each target passes the transport rule before
// any connection. WinHTTP's timeouts bound single operations only, so a deadline
// for the whole exchange is checked around every read and narrows the receive
// timeout of each one.
#include "platform/http_client.h"

#include "platform/files.h"
#include "platform/http_client_common.h"
#include "platform/text.h"

#include <windows.h>

#include <shlwapi.h>
#include <winhttp.h>

#include <algorithm>
#include <charconv>
#include <climits>

namespace qm::platform {

namespace {

using Clock = std::chrono::steady_clock;

std::wstring to_wide(std::string_view text) {
    const std::u16string wide = utf8_to_utf16(text);
    return std::wstring(wide.begin(), wide.end());
}

std::string from_wide(std::wstring_view text) {
    return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

// WinHTTP's own codes (12001 and up) are described by winhttp.dll, not by the system's table.
std::string winhttp_error_text(DWORD code) {
    const HMODULE module = GetModuleHandleW(L"winhttp.dll");
    if (code < WINHTTP_ERROR_BASE || code > WINHTTP_ERROR_LAST || module == nullptr)
        return os_error_text(std::error_code(static_cast<int>(code), std::system_category()));
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring_view text;
    if (length != 0 && buffer != nullptr)
        text = std::wstring_view(buffer, length);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.remove_suffix(1);
    std::string description = from_wide(text);
    if (buffer != nullptr)
        LocalFree(buffer);
    if (description.empty())
        description = "WinHTTP error";
    return description + " (os error " + std::to_string(code) + ")";
}

std::string last_winhttp_error_text() {
    return winhttp_error_text(GetLastError());
}

class InternetHandle {
public:
    InternetHandle() = default;
    explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
    InternetHandle(InternetHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    InternetHandle& operator=(InternetHandle&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    ~InternetHandle() {
        if (handle_ != nullptr)
            WinHttpCloseHandle(handle_);
    }
    HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HINTERNET handle_ = nullptr;
};

std::optional<DWORD> milliseconds_left(std::optional<Clock::time_point> deadline) {
    if (!deadline)
        return static_cast<DWORD>(0); // WinHTTP reads 0 as no limit
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    if (left <= 0)
        return std::nullopt;
    return static_cast<DWORD>(std::min<long long>(left, INT_MAX));
}

std::optional<std::uint64_t> read_length(std::string_view value) {
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error != std::errc() || end != value.data() + value.size())
        return std::nullopt;
    return length;
}

std::expected<std::vector<HttpHeader>, std::string> response_headers(HINTERNET request) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return std::unexpected(last_winhttp_error_text());
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                             raw.data(), &size, WINHTTP_NO_HEADER_INDEX))
        return std::unexpected(last_winhttp_error_text());
    raw.resize(size / sizeof(wchar_t));
    const std::string text = from_wide(raw);
    std::vector<HttpHeader> headers;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find("\r\n", start), text.size());
        const std::string_view line = std::string_view(text).substr(start, end - start);
        if (!line.empty())
            http_detail::parse_header_line(line, headers);
        start = end + 2;
    }
    return headers;
}

std::expected<std::string, std::string> resolve_location(const std::string& base, std::string_view location) {
    const std::wstring wide_base = to_wide(base);
    const std::wstring wide_location = to_wide(location);
    std::wstring combined(2084, L'\0'); // the classic longest URL; grown on demand
    for (int attempt = 0; attempt < 2; ++attempt) {
        DWORD length = static_cast<DWORD>(combined.size());
        const HRESULT result =
            UrlCombineW(wide_base.c_str(), wide_location.c_str(), combined.data(), &length, 0);
        if (SUCCEEDED(result)) {
            combined.resize(length);
            return from_wide(combined);
        }
        if (result != E_POINTER)
            break;
        combined.assign(length + 1, L'\0');
    }
    return std::unexpected(http_detail::bad_redirect_text());
}

} // namespace

void http_global_init() {
    // WinHTTP needs no process-wide preparation.
}

struct HttpResponse::Transfer {
    // Closed in the reverse order: request, connection, session.
    InternetHandle session;
    InternetHandle connection;
    InternetHandle request;
    std::optional<Clock::time_point> deadline;
    std::chrono::seconds timeout{0};
    // Set when the body is delimited by Content-Length, to tell a cut body from a complete one.
    std::optional<std::uint64_t> expected_length;
    std::uint64_t received = 0;
};

namespace {

using Transfer = HttpResponse::Transfer;

// Parses the address, applies the transport rule, and runs one exchange up to the response headers.
std::expected<std::unique_ptr<Transfer>, std::string>
open_exchange(const std::string& url, const HttpRequest& request, std::optional<Clock::time_point> deadline) {
    const std::wstring wide_url = to_wide(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide_url.c_str(), static_cast<DWORD>(wide_url.size()), 0, &parts)) {
        // WinHTTP parses http and https only: any other scheme (ftp, file...) is one that
        // the transport rule refuses, and is reported as such.
        if (GetLastError() == ERROR_WINHTTP_UNRECOGNIZED_SCHEME)
            return std::unexpected(http_detail::refused_address_text(url));
        return std::unexpected(last_winhttp_error_text() + " : " + url);
    }
    const std::string scheme = from_wide(std::wstring_view(parts.lpszScheme, parts.dwSchemeLength));
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    if ((!secure && parts.nScheme != INTERNET_SCHEME_HTTP) || !is_transport_allowed(scheme, from_wide(host)))
        return std::unexpected(http_detail::refused_address_text(url));

    const std::optional<DWORD> left = milliseconds_left(deadline);
    if (!left)
        return std::unexpected(http_detail::timeout_text(request.timeout));

    auto transfer = std::make_unique<Transfer>();
    transfer->deadline = deadline;
    transfer->timeout = request.timeout;
    // A loopback exchange never goes through the system's proxy.
    const DWORD access = secure ? WINHTTP_ACCESS_TYPE_DEFAULT_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY;
    // No agent name here: the request's own User-Agent header is the one sent.
    transfer->session =
        InternetHandle(WinHttpOpen(nullptr, access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!transfer->session)
        return std::unexpected(last_winhttp_error_text());
    const int timeout_ms = static_cast<int>(*left);
    if (!WinHttpSetTimeouts(transfer->session.get(), timeout_ms, timeout_ms, timeout_ms, timeout_ms))
        return std::unexpected(last_winhttp_error_text());

    transfer->connection =
        InternetHandle(WinHttpConnect(transfer->session.get(), host.c_str(), parts.nPort, 0));
    if (!transfer->connection)
        return std::unexpected(last_winhttp_error_text());
    const std::wstring object = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                                std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    transfer->request = InternetHandle(
        WinHttpOpenRequest(transfer->connection.get(), L"GET", object.c_str(), nullptr, WINHTTP_NO_REFERER,
                           WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0));
    if (!transfer->request)
        return std::unexpected(last_winhttp_error_text());
    HINTERNET handle = transfer->request.get();

    // The wait for the response headers has its own limit, apart from the receive timeout.
    DWORD response_timeout = *left;
    if (!WinHttpSetOption(handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_timeout,
                          sizeof(response_timeout)))
        return std::unexpected(last_winhttp_error_text());
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    if (!WinHttpSetOption(handle, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy)))
        return std::unexpected(last_winhttp_error_text());
    for (const HttpHeader& header : request.headers) {
        const std::wstring line = to_wide(header.name + ": " + header.value);
        if (!WinHttpAddRequestHeaders(handle, line.c_str(), static_cast<DWORD>(line.size()),
                                      WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
            return std::unexpected(last_winhttp_error_text());
    }
    if (!WinHttpSendRequest(handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
        return std::unexpected(last_winhttp_error_text());
    if (!WinHttpReceiveResponse(handle, nullptr))
        return std::unexpected(last_winhttp_error_text());
    return transfer;
}

} // namespace

HttpResponse::HttpResponse(int status, std::vector<HttpHeader> headers, std::unique_ptr<Transfer> transfer)
    : status_(status), headers_(std::move(headers)), transfer_(std::move(transfer)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

// The Content-Length is checked here, by counting; a chunked body cut before its last chunk
// may end without an error from WinHTTP (Wine's does so), so its end is not vouched for.
bool HttpResponse::end_is_checked() const {
    return transfer_->expected_length.has_value();
}

std::expected<std::size_t, std::string> HttpResponse::read(std::span<std::byte> buffer) {
    Transfer& transfer = *transfer_;
    if (buffer.empty())
        return std::unexpected(std::string("tampon de lecture vide"));
    const std::optional<DWORD> left = milliseconds_left(transfer.deadline);
    if (!left)
        return std::unexpected(http_detail::timeout_text(transfer.timeout));
    DWORD receive_timeout = *left;
    WinHttpSetOption(transfer.request.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, &receive_timeout,
                     sizeof(receive_timeout));
    const auto failure = [&transfer](DWORD error) {
        if (error == ERROR_WINHTTP_TIMEOUT)
            return http_detail::timeout_text(transfer.timeout);
        return winhttp_error_text(error);
    };
    // WinHttpReadData may wait until it has filled the whole buffer (Wine's does), which a
    // server sending a byte at a time would stretch past any deadline. Waiting for data
    // first and reading no more than what has arrived keeps each call within the receive
    // timeout, so the deadline is checked again after every piece.
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(transfer.request.get(), &available))
        return std::unexpected(failure(GetLastError()));
    DWORD count = 0;
    if (available != 0) {
        const DWORD request = static_cast<DWORD>(std::min<std::size_t>({buffer.size(), available, 1u << 30}));
        if (!WinHttpReadData(transfer.request.get(), buffer.data(), request, &count))
            return std::unexpected(failure(GetLastError()));
    }
    if (count == 0) {
        if (transfer.expected_length && transfer.received < *transfer.expected_length)
            return std::unexpected("transfert interrompu : " + std::to_string(transfer.received) +
                                   " octets reçus sur " + std::to_string(*transfer.expected_length) +
                                   " annoncés");
        return 0;
    }
    transfer.received += count;
    return static_cast<std::size_t>(count);
}

std::expected<HttpResponse, std::string> http_get(const HttpRequest& request) {
    if (auto invalid = http_detail::invalid_request_text(request))
        return std::unexpected(std::move(*invalid));
    std::optional<Clock::time_point> deadline;
    if (request.timeout.count() > 0)
        deadline = Clock::now() + request.timeout;

    std::string url = request.url;
    for (int redirects = 0;; ++redirects) {
        auto opened = open_exchange(url, request, deadline);
        if (!opened)
            return std::unexpected(std::move(opened.error()));
        Transfer& transfer = **opened;
        DWORD status = 0;
        DWORD size = sizeof(status);
        if (!WinHttpQueryHeaders(transfer.request.get(),
                                 WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
            return std::unexpected(last_winhttp_error_text());
        auto headers = response_headers(transfer.request.get());
        if (!headers)
            return std::unexpected(std::move(headers.error()));

        const auto location = find_header(*headers, "location");
        if (http_detail::is_followed_redirect(static_cast<int>(status)) && location) {
            if (redirects == max_redirects)
                return std::unexpected(http_detail::too_many_redirects_text());
            auto target = resolve_location(url, *location);
            if (!target)
                return std::unexpected(std::move(target.error()));
            url = std::move(*target);
            continue;
        }
        if (!find_header(*headers, "transfer-encoding")) {
            if (const auto length = find_header(*headers, "content-length"))
                transfer.expected_length = read_length(*length);
        }
        return HttpResponse(static_cast<int>(status), std::move(*headers), std::move(*opened));
    }
}

} // namespace qm::platform
