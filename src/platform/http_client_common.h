// Pieces shared by the HTTP client's system back ends; not for other callers.
#pragma once

#include "platform/http_client.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::platform::http_detail {

// The failure text for a request that must not be sent, or nothing when it may.
std::optional<std::string> invalid_request_text(const HttpRequest& request);

// The failure text for an address that the transport rule refuses.
std::string refused_address_text(std::string_view url);

// The failure text once more than max_redirects redirects were met.
std::string too_many_redirects_text();

// The failure text for a redirect whose target cannot be read.
std::string bad_redirect_text();

// The failure text once the bound on the whole exchange is reached.
std::string timeout_text(std::chrono::seconds timeout);

// True for the statuses whose Location the client follows.
bool is_followed_redirect(int status);

// Reads one header line of a response (its line break may still be attached).
// A status line ("HTTP/...") empties `headers`, so that only the last response's
// headers are kept; obsolete folded lines continue the previous value.
void parse_header_line(std::string_view line, std::vector<HttpHeader>& headers);

} // namespace qm::platform::http_detail
