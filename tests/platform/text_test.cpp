/*
 * Checks the conversions between UTF-8, UTF-16 and native paths. Valid text must survive a round
 * trip unchanged, while malformed input is either reported by a validity check or repaired with
 * U+FFFD. Text from outside takes a stricter way into a path, which refuses an embedded NUL.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

namespace {
using namespace qm::platform;

// input may be malformed; sanitized is the exact repair expected, and equals input when valid is
// true.
struct Utf8Case {
    const char* name;
    std::string input;
    bool valid;
    std::string sanitized;
};

// U+FFFD, the replacement character, encoded in UTF-8.
const std::string fffd = "\xEF\xBF\xBD";

TEST(Utf8, ValidityAndReplacementFollowTheMaximalSubpartRule) {
    // A truncated but so far correct sequence is replaced as a whole: E2 82 gives one U+FFFD.
    // Where the second byte cannot follow the first, each byte is replaced alone: after ED, A0
    // would start a surrogate, so ED A0 80 gives three.
    const Utf8Case cases[] = {
        {"ascii", "abc", true, "abc"},
        {"two bytes", "\xC3\xA9", true, "\xC3\xA9"},
        {"four bytes", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
        {"lone continuation",
         "a\x80"
         "b",
         false, "a" + fffd + "b"},
        {"overlong", "\xC0\xAF", false, fffd + fffd},
        {"surrogate", "\xED\xA0\x80", false, fffd + fffd + fffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},
        {"truncated three bytes", "\xE2\x82", false, fffd},
        {"truncated then ascii", "\xE2\x82z", false, fffd + "z"},
        {"invalid lead", "\xFF", false, fffd},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.input), c.valid) << c.name;
        EXPECT_EQ(sanitize_utf8(c.input), c.sanitized) << c.name;
    }
}

TEST(Utf16, RoundTripAndUnpairedSurrogates) {
    const std::string text = "T\xC3\xA9l\xC3\xA9"
                             "chargements \xE6\x97\xA5\xF0\x9F\x98\x80";
    EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(text)), text);
    // A character above U+FFFF takes two UTF-16 units, here D83D DE00.
    EXPECT_EQ(utf8_to_utf16("\xF0\x9F\x98\x80"), std::u16string(u"\U0001F600"));

    // A high surrogate followed by a letter, and a low one at the very end: each becomes one
    // U+FFFD and the letters stay.
    const std::u16string unpaired = {u'a', char16_t(0xD800), u'b', char16_t(0xDC00)};
    EXPECT_FALSE(is_valid_utf16(unpaired));
    EXPECT_EQ(utf16_to_utf8(unpaired), "a" + fffd + "b" + fffd);
    EXPECT_TRUE(is_valid_utf16(u"\U0001F600"));
}

TEST(PathText, ConvertsBothWays) {
    const std::string name = "T\xC3\xA9l\xC3\xA9"
                             "chargements/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";
    EXPECT_EQ(path_to_utf8(path_from_utf8(name)), name);
    EXPECT_TRUE(path_is_valid_unicode(path_from_utf8(name)));
#ifdef _WIN32
    const std::filesystem::path raw(std::wstring{L'b', L'a', L'd', wchar_t(0xDC00), L'n', L'a', L'm', L'e'});
#else
    const std::filesystem::path raw(std::string("bad\xFFname"));
#endif
    EXPECT_FALSE(path_is_valid_unicode(raw));
    // The repair loses the original unit or byte, so the text no longer leads back to the same
    // path; path_is_valid_unicode tells beforehand.
    EXPECT_EQ(path_to_utf8(raw), "bad" + fffd + "name");
}

TEST(PathText, TextsFromOutsideKeepCharactersAboveTheBasicPlaneAndRefuseNul) {
    const std::string home = "/home/Joueur \xF0\x9F\x8E\xAE/jeu";
    const std::optional<std::filesystem::path> path = path_from_text(home);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path_to_utf8(*path), home);
    // The length is given because the constructor would otherwise stop at the NUL: 7 + 1 + 9 = 17.
    EXPECT_FALSE(path_from_text(std::string("dossier\0/data.win", 17)).has_value());
    EXPECT_FALSE(path_from_text(std::string("\0", 1)).has_value());
    // Empty text is accepted and gives an empty path, which is not the same as a refusal.
    EXPECT_EQ(path_from_text(""), std::filesystem::path());
}

} // namespace
