#include "platform/files.h"
#include "platform/text.h"

#include <windows.h>

#include <string_view>

namespace qm::platform {

namespace {

// The system's own description of a Win32 error code, in the user's language.
std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::u16string_view text;
    if (length != 0 && buffer != nullptr)
        text = std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length);
    // The system's texts end with a line break.
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' '))
        text.remove_suffix(1);
    std::string description = utf16_to_utf8(text);
    if (buffer != nullptr)
        LocalFree(buffer);
    return description.empty() ? "Unknown error" : description;
}

// The parts of a Windows path that the system reads as its root.
class RootReader {
public:
    explicit RootReader(std::wstring_view text)
        : text_(text), verbatim_(text.starts_with(L"\\\\?\\") || text.starts_with(L"\\??\\")) {}

    // True when a separator stands at `at`: after a verbatim prefix only a backslash is one.
    bool separates(std::size_t at) const {
        return at < text_.size() && (text_[at] == L'\\' || (!verbatim_ && text_[at] == L'/'));
    }

    // Past the component that starts at `at` and the separator that ends it, if any.
    std::size_t past_component(std::size_t at) const {
        at = component_end(at);
        return separates(at) ? at + 1 : at;
    }

    std::size_t component_end(std::size_t at) const {
        while (at < text_.size() && !separates(at))
            ++at;
        return at;
    }

    // The root's length, with the separator that ends it.
    std::size_t root_length() const {
        const bool device =
            separates(0) && separates(1) && text_.size() > 2 && text_[2] == L'.' && separates(3);
        if (verbatim_ || device) {
            // After the prefix comes the volume: a drive, UNC\server\share or a volume's name.
            constexpr std::size_t volume = 4;
            if (names_unc(volume))
                return past_component(past_component(volume + 4));
            return past_component(volume);
        }
        if (separates(0) && separates(1))
            return past_component(past_component(2));
        if (text_.size() >= 2 && is_ascii_letter(text_[0]) && text_[1] == L':')
            return separates(2) ? 3 : 2;
        return separates(0) ? 1 : 0;
    }

private:
    static bool is_ascii_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

    // "UNC" in any case, then a separator.
    bool names_unc(std::size_t at) const {
        const auto upper = [](wchar_t c) {
            return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c;
        };
        return text_.size() > at + 3 && upper(text_[at]) == L'U' && upper(text_[at + 1]) == L'N' &&
               upper(text_[at + 2]) == L'C' && separates(at + 3);
    }

    std::wstring_view text_;
    bool verbatim_;
};

} // namespace

RootedPath split_root(const std::filesystem::path& path) {
    const std::wstring_view text = path.native();
    const RootReader reader(text);
    const std::size_t root_length = reader.root_length();
    RootedPath split{std::filesystem::path(std::wstring(text.substr(0, root_length))), {}};
    for (std::size_t at = root_length; at < text.size();) {
        const std::size_t end = reader.component_end(at);
        if (end > at)
            split.components.emplace_back(std::wstring(text.substr(at, end - at)));
        at = end + 1;
    }
    return split;
}

std::string os_error_text(const std::error_code& error) {
    if (error.category() == file_kind_category())
        return error.message();
    // Win32 codes come in the system category. The C runtime, and std::filesystem on top of
    // it, also report errno values in the generic category, which Win32 would misname
    // (errno 13 is "access denied", Win32 error 13 "the data is invalid").
    const std::string description = error.category() == std::system_category()
                                        ? system_message(static_cast<DWORD>(error.value()))
                                        : error.message();
    return description + " (os error " + std::to_string(error.value()) + ")";
}

std::error_code last_os_error() {
    return {static_cast<int>(GetLastError()), std::system_category()};
}

std::expected<void, std::error_code> replace_file(const std::filesystem::path& from,
                                                  const std::filesystem::path& to) {
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return std::unexpected(last_os_error());
    return {};
}

std::filesystem::path temp_directory() {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD length = GetTempPathW(MAX_PATH + 2, buffer);
    if (length == 0 || length > MAX_PATH + 1)
        return std::filesystem::path(L"C:\\Windows\\Temp");
    return std::filesystem::path(std::wstring(buffer, length));
}

unsigned long process_id() {
    return GetCurrentProcessId();
}

} // namespace qm::platform
