// shell_open's checks, the same on every system: only web addresses and existing
// paths reach the system's opener.
#include "engine/native/native_internal.h"

#include "platform/text.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// Only web addresses are handed over as addresses: any other scheme could name a
// program or a protocol handler that the user never meant to start.
bool is_web_address(std::string_view text) {
    for (std::string_view scheme : {std::string_view("https://"), std::string_view("http://")}) {
        if (starts_with_ignoring_case(text, scheme) && text.size() > scheme.size())
            return true;
    }
    return false;
}

bool is_existing_path(std::string_view text) {
    std::error_code error;
    return std::filesystem::exists(qm::platform::path_from_utf8(text), error);
}

} // namespace

extern "C" {

int32_t shell_open(const char* path_or_url) {
    if (path_or_url == nullptr)
        return -1;
    const std::string_view text(path_or_url);
    // A leading dash would reach the opener as an option rather than as a name.
    if (text.empty() || text.front() == '-')
        return -1;
    if (!is_web_address(text) && !is_existing_path(text))
        return -1;
    return native_shell_open(path_or_url);
}

} // extern "C"
