/*
 * Checks, repairs and converts text between UTF-8 and UTF-16, trims and compares it, and turns it
 * into file system paths and back. The UTF-8 readers walk the bytes with decode_one, which says
 * how far to advance even on bad input, so their loops always move on. The path functions build on
 * those conversions: on Windows a path passes through UTF-16, elsewhere its bytes are only
 * repaired. No state is kept between calls.
 */
#include "platform/text.h"

#include <algorithm>
#include <cstdint>

namespace qm::platform {
namespace {

constexpr char32_t replacement_character = 0xFFFD;

// Decodes one scalar value at `text[index]`; on ill-formed input it consumes the
// maximal subpart (at least one byte) and reports failure.
struct Decoded {
    char32_t code_point;
    std::size_t length;
    bool valid;
};

// Needs an index below text.size(). The lead byte fixes the length and the range allowed for the
// second byte, then each continuation byte adds six bits: E2 82 AC builds 0x2, 0x82, 0x20AC.
Decoded decode_one(std::string_view text, std::size_t index) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(index);
    if (lead < 0x80)
        return {lead, 1, true};

    std::size_t length = 0;
    char32_t value = 0;
    // Narrowing the second byte's range is enough to refuse overlong three- and four-byte forms,
    // surrogates and values above U+10FFFF.
    std::uint8_t lower = 0x80, upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        // E0 9F BF would spell U+07FF, which fits in two bytes.
        if (lead == 0xE0)
            lower = 0xA0;
        // ED A0 80 would spell the surrogate U+D800.
        if (lead == 0xED)
            upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        // F0 8F BF BF would spell U+FFFF, which fits in three bytes.
        if (lead == 0xF0)
            lower = 0x90;
        // F4 90 80 80 would spell U+110000.
        if (lead == 0xF4)
            upper = 0x8F;
    } else {
        // Stray continuation bytes, C0 and C1 (which could only begin overlong forms) and F5 to
        // FF.
        return {replacement_character, 1, false};
    }

    for (std::size_t i = 1; i < length; ++i) {
        if (index + i >= text.size())
            return {replacement_character, i, false};
        const std::uint8_t continuation = byte(index + i);
        const std::uint8_t low = i == 1 ? lower : 0x80;
        const std::uint8_t high = i == 1 ? upper : 0xBF;
        // The refused byte is not counted, so the next call reads it as a lead: E2 82 41 gives a
        // failure of length 2, then the letter A.
        if (continuation < low || continuation > high)
            return {replacement_character, i, false};
        value = (value << 6) | (continuation & 0x3F);
    }
    return {value, length, true};
}

// Does not check its argument: callers must pass a scalar value, with surrogates already replaced.
void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

} // namespace

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const Decoded decoded = decode_one(text, i);
        if (!decoded.valid)
            return false;
        i += decoded.length;
    }
    return true;
}

std::string sanitize_utf8(std::string_view text) {
    std::string out;
    // Only a starting size: one bad byte grows to the three bytes EF BF BD.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Decoded decoded = decode_one(text, i);
        if (decoded.valid)
            out.append(text.substr(i, decoded.length));
        else
            append_utf8(out, replacement_character);
        i += decoded.length;
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    // Enough for any input, since no sequence yields more units than it has bytes.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Decoded decoded = decode_one(text, i);
        i += decoded.length;
        const char32_t c = decoded.code_point;
        // U+1F600 leaves 0xF600 after the subtraction; its top ten bits, 0x3D, give D83D and its
        // low ten, 0x200, give DE00.
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // Takes one unit only, so whatever follows an unpaired high surrogate is still read in
            // its own right.
            append_utf8(out, replacement_character);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

bool is_valid_utf16(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return false;
            // Skips the low half, which would otherwise be refused as unpaired on the next turn.
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

namespace {

// The UTF-8 encodings of the Unicode White_Space characters beyond ASCII.
constexpr std::string_view wide_white_space[] = {
    "\xC2\x85", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007",   "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

} // namespace

std::string_view trim_white_space(std::string_view text) {
    const auto ascii_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    // Repeats until a whole pass removes nothing, because ASCII and wider spaces can alternate.
    // The result is a view into the caller's text, not a copy.
    for (bool trimmed = true; trimmed && !text.empty();) {
        trimmed = false;
        if (ascii_space(text.front())) {
            text.remove_prefix(1);
            trimmed = true;
        } else if (ascii_space(text.back())) {
            text.remove_suffix(1);
            trimmed = true;
        }
        // The text may be empty by now; no entry matches then, as none is empty.
        for (std::string_view space : wide_white_space) {
            if (text.starts_with(space)) {
                text.remove_prefix(space.size());
                trimmed = true;
            }
            if (text.ends_with(space)) {
                text.remove_suffix(space.size());
                trimmed = true;
            }
        }
    }
    return text;
}

std::string ascii_lowercase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // The size test comes first because std::equal reads as many bytes from b as a holds.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

#ifdef _WIN32
// The functions below read wchar_t text as UTF-16 units one for one.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::wstring& native = path.native();
    return utf16_to_utf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
}

std::filesystem::path path_from_utf8(std::string_view text) {
    const std::u16string wide = utf8_to_utf16(text);
    return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
}

bool path_is_valid_unicode(const std::filesystem::path& path) {
    const std::wstring& native = path.native();
    return is_valid_utf16(
        std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
}
#else
std::string path_to_utf8(const std::filesystem::path& path) {
    return sanitize_utf8(path.native());
}

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(sanitize_utf8(text));
}

// When this is false, path_to_utf8 has replaced bytes, and its text no longer leads back to the
// same path.
bool path_is_valid_unicode(const std::filesystem::path& path) {
    return is_valid_utf8(path.native());
}
#endif

std::optional<std::filesystem::path> path_from_text(std::string_view text) {
    // Tested here because the conversion keeps a NUL, which is valid UTF-8.
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    return path_from_utf8(text);
}

} // namespace qm::platform
