// The parts of the HTTP client that do not depend on the system's HTTP library.
#include "platform/http_client.h"
#include "platform/text.h"

#include "platform/http_client_common.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace qm::platform {

namespace {

// The result is a view into `text`, so it lives no longer than the caller's characters. Text made
// only of blanks gives an empty view.
std::string_view trim_blanks(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Four decimal parts from 0 to 255 without leading zeros, the first one 127.
bool is_loopback_ipv4(std::string_view host) {
    std::array<unsigned, 4> parts{};
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const std::size_t end = std::min(host.find('.'), host.size());
        const std::string_view part = host.substr(0, end);
        // At most three characters reach the conversion, so it cannot overflow. Refusing a leading
        // zero avoids the ambiguity of forms such as "010", which some parsers read as octal.
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part.front() == '0'))
            return false;
        const auto [rest, error] = std::from_chars(part.data(), part.data() + part.size(), parts[index]);
        // The conversion must consume the whole part, so "1a" fails, and so does "-1" because the
        // target is unsigned.
        if (error != std::errc() || rest != part.data() + part.size() || parts[index] > 255)
            return false;
        const bool last = index + 1 == parts.size();
        // The text must run out exactly at the fourth part. "127.1" ends at index 1, too early,
        // and "127.0.0.1.5" still has a dot at index 3; both are refused.
        if (last != (end == host.size()))
            return false;
        host.remove_prefix(last ? end : end + 1);
    }
    return parts[0] == 127;
}

bool is_loopback_host(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host == "[::1]";
    return equal_ignoring_ascii_case(host, "localhost") || host == "::1" || is_loopback_ipv4(host);
}

bool has_control_character(std::string_view text) {
    // Covers only CR, LF and NUL: the first two end a header line, and a NUL would cut the text
    // short where it is passed on as a C string. A tab passes.
    return std::any_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

} // namespace

HttpRequest& HttpRequest::set_header(std::string_view name, std::string_view value) {
    // The old entries go before the new one is copied in, so `name` and `value` must not be views
    // into `headers`. The replaced header moves to the end of the list.
    std::erase_if(headers,
                  [&](const HttpHeader& header) { return equal_ignoring_ascii_case(header.name, name); });
    headers.push_back({std::string(name), std::string(value)});
    return *this;
}

bool is_transport_allowed(std::string_view scheme, std::string_view host) {
    if (equal_ignoring_ascii_case(scheme, "https"))
        return true;
    return equal_ignoring_ascii_case(scheme, "http") && is_loopback_host(host);
}

// The returned view points into `headers` and is valid only while that vector and its strings are
// unchanged.
std::optional<std::string_view> find_header(const std::vector<HttpHeader>& headers, std::string_view name) {
    for (const HttpHeader& header : headers) {
        if (equal_ignoring_ascii_case(header.name, name))
            return header.value;
    }
    return std::nullopt;
}

BodyEnd body_end_from_headers(const std::vector<HttpHeader>& headers) {
    if (const auto codings = find_header(headers, "transfer-encoding")) {
        // Only the last coding frames the body: "gzip, chunked" gives " chunked", which is trimmed
        // and matches, while "chunked, gzip" runs to the close. A Content-Length beside either one
        // is ignored.
        const std::size_t comma = codings->rfind(',');
        const std::string_view last = comma == std::string_view::npos ? *codings : codings->substr(comma + 1);
        return equal_ignoring_ascii_case(trim_blanks(last), "chunked") ? BodyEnd::Chunked
                                                                       : BodyEnd::ConnectionClose;
    }
    if (const auto length = find_header(headers, "content-length")) {
        const std::string_view digits = trim_blanks(*length);
        if (!digits.empty() &&
            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return BodyEnd::Length;
    }
    return BodyEnd::ConnectionClose;
}

// The status is not judged here: a 404 comes back as a success with its body, and the caller must
// look at `status`.
std::expected<HttpBody, std::string> http_get_body(const HttpRequest& request, std::size_t limit) {
    auto response = http_get(request);
    if (!response)
        return std::unexpected(std::move(response.error()));
    HttpBody result{response->status(), response->headers(), {}};
    std::array<std::byte, 65536> buffer;
    for (;;) {
        const auto count = response->read(buffer);
        if (!count)
            return std::unexpected(std::move(count.error()));
        if (*count == 0)
            return result;
        // The body never exceeds `limit`, so the subtraction cannot wrap, whereas adding the sizes
        // could. With a limit of 100000 and 65536 bytes held, 34464 more are accepted and 34465
        // fail; a body of exactly `limit` bytes succeeds.
        if (*count > limit - result.body.size())
            return std::unexpected("document trop volumineux (plus de " + std::to_string(limit) + " octets)");
        result.body.append(reinterpret_cast<const char*>(buffer.data()), *count);
    }
}

namespace http_detail {

std::optional<std::string> invalid_request_text(const HttpRequest& request) {
    for (const HttpHeader& header : request.headers) {
        // A line break or a colon in the wrong place would let a value add headers of its own.
        if (header.name.empty() || header.name.find(':') != std::string::npos ||
            has_control_character(header.name) || has_control_character(header.value))
            return "en-tête de requête invalide : " + header.name;
    }
    return std::nullopt;
}

std::string refused_address_text(std::string_view url) {
    return "adresse refusée : " + std::string(url) +
           " (seul https est accepté, http uniquement vers la boucle locale)";
}

std::string too_many_redirects_text() {
    return "trop de redirections (plus de " + std::to_string(max_redirects) + ")";
}

std::string bad_redirect_text() {
    return "redirection sans adresse lisible";
}

std::string timeout_text(std::chrono::seconds timeout) {
    return "délai de " + std::to_string(timeout.count()) + " s dépassé";
}

bool is_followed_redirect(int status) {
    // Since the client sends only GET, the five statuses need no distinction of method. Others
    // such as 300 and 304 go to the caller as final responses.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void parse_header_line(std::string_view line, std::vector<HttpHeader>& headers) {
    if (line.starts_with("HTTP/")) {
        headers.clear();
        return;
    }
    // This test comes before the search for a colon, since a folded continuation may contain one
    // and would otherwise become a header of its own. After "X: a", the line "  b" makes the value
    // "a b"; with no header before it, it is dropped.
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        const std::string_view more = trim_blanks(line);
        if (!headers.empty() && !more.empty()) {
            headers.back().value += ' ';
            headers.back().value += more;
        }
        return;
    }
    const std::size_t colon = line.find(':');
    // The blank line that closes a header block also ends here.
    if (colon == std::string_view::npos)
        return;
    // Only the first colon separates, so a value such as "host:8080" keeps its own. Trimming also
    // removes the attached line break.
    headers.push_back(
        {std::string(trim_blanks(line.substr(0, colon))), std::string(trim_blanks(line.substr(colon + 1)))});
}

} // namespace http_detail

} // namespace qm::platform
