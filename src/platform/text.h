// UTF-8 and UTF-16 conversions shared by every layer that handles outside text.
//
// Invalid input never stops a conversion: each maximal ill-formed subsequence
// becomes one U+FFFD, the same substitution that Windows' MultiByteToWideChar
// and most decoders make.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qm::platform {

// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The text with every ill-formed sequence replaced by U+FFFD.
std::string sanitize_utf8(std::string_view text);

// UTF-8 to UTF-16 with U+FFFD for ill-formed input.
std::u16string utf8_to_utf16(std::string_view text);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// True when the UTF-16 text holds no unpaired surrogate.
bool is_valid_utf16(std::u16string_view text);

// A path as UTF-8 text; whatever cannot be represented becomes U+FFFD.
std::string path_to_utf8(const std::filesystem::path& path);

// A path from UTF-8 text (ill-formed input becomes U+FFFD). For the program's own names,
// which hold no NUL; a text from outside goes through path_from_text.
std::filesystem::path path_from_utf8(std::string_view text);

// A path from a text that the user typed, picked or that a record holds, or nothing when the
// text holds a NUL: every system call would end the name there and reach another file (the
// folder before it, for "folder\0/data.win").
std::optional<std::filesystem::path> path_from_text(std::string_view text);

// The text without the white space at its ends: ASCII tab to carriage return and space, and
// the other Unicode White_Space characters.
std::string_view trim_white_space(std::string_view text);

// The text with ASCII letters A to Z in lower case; every other byte unchanged.
std::string ascii_lowercase(std::string_view text);

// Equal lengths and equal bytes, ASCII letters compared without regard to case.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// True when the path holds valid Unicode (UTF-8 bytes on POSIX, UTF-16 on Windows).
bool path_is_valid_unicode(const std::filesystem::path& path);

} // namespace qm::platform
