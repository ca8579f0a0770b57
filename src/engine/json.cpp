/*
 * Reads a JSON text into a tree of JsonValue by recursive descent, and writes a text as a quoted
 * JSON string. One JsonCursor goes by reference through all the parsers, each of which leaves it
 * just past what it has read. parse_json_value picks a parser by the first byte, and the array and
 * object parsers call it again for their contents. The first failure stops the reading, and its
 * message is handed up unchanged to the caller of parse_json.
 */
#include "engine/json.h"

#include "platform/text.h"

#include <charconv>
#include <limits>

namespace qm::engine {
namespace {

using ValueResult = std::expected<JsonValue, std::string>;
using StringResult = std::expected<std::string, std::string>;

constexpr std::string_view unexpected_token_prefix = "JSON token inattendu: ";
constexpr std::string_view invalid_literal = "Littéral JSON invalide";
constexpr std::string_view invalid_number = "Nombre JSON non analysable";
constexpr std::string_view array_separator_expected = "Virgule ou ']' attendu dans tableau JSON";
constexpr std::string_view object_separator_expected = "Virgule ou '}' attendu dans objet JSON";
constexpr std::string_view colon_expected = "':' attendu dans objet JSON";
constexpr std::string_view string_expected = "Chaîne JSON attendue";
constexpr std::string_view unterminated_string = "Chaîne JSON non fermée";
constexpr std::string_view truncated_escape = "Échappement JSON tronqué";
constexpr std::string_view short_unicode_escape = "Séquence \\u invalide";
constexpr std::string_view unicode_escape_not_utf8 = "UTF-8 invalide";
constexpr std::string_view unicode_escape_not_hex = "Hex \\u invalide";
constexpr std::string_view string_not_utf8 = "UTF-8 invalide dans chaîne JSON";
constexpr std::string_view nesting_too_deep = "Imbrication JSON trop profonde";

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

std::unexpected<std::string> failure(std::string_view message) {
    return std::unexpected(std::string(message));
}

// A view of the text and the offset of the next unread byte. byte() does no bounds check, so
// at_end() must have been ruled out first.
struct JsonCursor {
    std::string_view text;
    std::size_t position = 0;

    bool at_end() const { return position >= text.size(); }
    unsigned char byte() const { return static_cast<unsigned char>(text[position]); }
};

// Writes one to three bytes: U+00E9 becomes 0xC3 0xA9, since 0xE9 >> 6 is 3 and 0xE9 & 0x3F is
// 0x29. Callers pass no code point above U+FFFF and no surrogate.
void append_utf8(std::string& out, std::uint32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        // A \u escape never reaches beyond U+FFFF.
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

// The character of code point `byte` (U+0000 to U+00FF) between single quotes, with
// the escapes of the reader's historical message format.
std::string quoted_character(unsigned char byte) {
    std::string out = "'";
    if (byte == 0) {
        out += "\\0";
    } else if (byte == '\'' || byte == '\\') {
        out += '\\';
        out += static_cast<char>(byte);
    } else if (byte < 0x20 || (byte >= 0x7F && byte <= 0xA0) || byte == 0xAD) {
        constexpr char digits[] = "0123456789abcdef";
        out += "\\u{";
        if (byte >= 0x10)
            out += digits[byte >> 4];
        out += digits[byte & 0x0F];
        out += '}';
    } else {
        // The byte is taken as a code point, so a stray "é" in the text, whose first byte is 0xC3,
        // is reported as 'Ã'.
        append_utf8(out, byte);
    }
    out += '\'';
    return out;
}

// Form feed (0x0C) counts as white space here, beyond the four characters of the JSON standard;
// vertical tab does not.
bool is_json_whitespace(unsigned char byte) {
    return byte == 0x09 || byte == 0x0A || byte == 0x0C || byte == 0x0D || byte == 0x20;
}

void skip_json_whitespace(JsonCursor& cursor) {
    while (!cursor.at_end() && is_json_whitespace(cursor.byte()))
        ++cursor.position;
}

// Moves past white space but not past the byte it returns, so the caller must step over that byte
// itself. The result is empty at the end of the text.
std::optional<unsigned char> peek_json_byte(JsonCursor& cursor) {
    skip_json_whitespace(cursor);
    if (cursor.at_end())
        return std::nullopt;
    return cursor.byte();
}

ValueResult parse_json_literal(JsonCursor& cursor, std::string_view literal, JsonValue value) {
    // Only the literal's own length is compared. In "[truex]" the x is left to the array, which
    // refuses it as a separator.
    if (!cursor.text.substr(cursor.position).starts_with(literal))
        return failure(invalid_literal);
    cursor.position += literal.size();
    return value;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The decimal exponent of the leading significant digit of a literal that from_chars
// found out of range: positive for a value too large, negative for one too small.
// Every count saturates, so an exponent of any length is safe.
bool literal_overflows(std::string_view literal) {
    // An exponent below the cap grows to less than ten times the cap before it is held, which is
    // far inside the range of long long.
    constexpr long long cap = 1'000'000'000'000LL;
    std::size_t i = literal.starts_with('-') ? 1 : 0;
    long long magnitude = 0;
    bool significant = false;
    for (; i < literal.size() && is_digit(literal[i]); ++i) {
        if (literal[i] != '0')
            significant = true;
        // Leading zeros are not counted, so "0012" has a magnitude of 2 here, as "12" does.
        if (significant && magnitude < cap)
            ++magnitude;
    }
    if (significant) {
        --magnitude; // "12" is 1.2e1
    } else if (i < literal.size() && literal[i] == '.') {
        magnitude = -1;
        // For "0.001" the point gives -1 and the two zeros bring it to -3, as 0.001 is 1e-3.
        for (++i; i < literal.size() && literal[i] == '0'; ++i)
            magnitude = magnitude > -cap ? magnitude - 1 : magnitude;
    }
    // The remaining digits cannot move the leading one, so they are skipped up to the exponent.
    while (i < literal.size() && literal[i] != 'e' && literal[i] != 'E')
        ++i;
    long long exponent = 0;
    bool negative_exponent = false;
    if (i < literal.size()) {
        ++i;
        if (i < literal.size() && (literal[i] == '+' || literal[i] == '-'))
            negative_exponent = literal[i++] == '-';
        // Only digits can be left, because decimal_to_double calls this after from_chars has
        // accepted the literal to its end.
        for (; i < literal.size(); ++i)
            exponent = exponent < cap ? exponent * 10 + (literal[i] - '0') : cap;
    }
    // The sign alone decides, since an out-of-range literal lies hundreds of powers of ten away
    // from 1: "1e400" gives 400 and overflows, "0.001e-400" gives -403 and does not.
    return magnitude + (negative_exponent ? -exponent : exponent) > 0;
}

std::optional<double> decimal_to_double(std::string_view literal) {
    const char* const end = literal.data() + literal.size();
    double value = 0.0;
    // from_chars ignores the locale, so the decimal separator is a point whatever the user's
    // settings are.
    const auto [stop, error] = std::from_chars(literal.data(), end, value, std::chars_format::general);
    // The whole span must be one literal: "1.2.3", "1-2" or "1e" stop early.
    if (stop != end)
        return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // from_chars leaves the value untouched: the result rounds to infinity or to zero.
        const double magnitude = literal_overflows(literal) ? std::numeric_limits<double>::infinity() : 0.0;
        // The sign is kept in both cases: "-1e400" gives minus infinity and "-1e-400" gives -0.0.
        return literal.starts_with('-') ? -magnitude : magnitude;
    }
    // An empty literal gets past the test on `stop`, as its start is its end, and is refused here.
    if (error != std::errc{})
        return std::nullopt;
    return value;
}

ValueResult parse_json_number(JsonCursor& cursor) {
    const std::size_t start = cursor.position;
    if (cursor.byte() == '-')
        ++cursor.position;
    // Takes the whole run of number characters, even misplaced ones, and leaves the grammar to
    // decimal_to_double. So "1-2" fails as one bad number, while "01" is read as 1. With no
    // letters but e and E let in, the "inf" and "nan" that from_chars knows cannot reach it.
    while (!cursor.at_end()) {
        const unsigned char byte = cursor.byte();
        if (!is_digit(static_cast<char>(byte)) && byte != '+' && byte != '-' && byte != '.' && byte != 'e' &&
            byte != 'E')
            break;
        ++cursor.position;
    }
    const auto value = decimal_to_double(cursor.text.substr(start, cursor.position - start));
    if (!value)
        return failure(invalid_number);
    return JsonValue(*value);
}

std::optional<unsigned> hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

// The four bytes after "\u": a hexadecimal number, optionally behind one '+'. Each
// half of a surrogate pair is dropped on its own, so a pair adds nothing.
std::expected<void, std::string> append_unicode_escape(JsonCursor& cursor, std::string& out) {
    // The subtraction cannot wrap, because the cursor never moves past the end of the text.
    if (cursor.text.size() - cursor.position < 4)
        return failure(short_unicode_escape);
    std::string_view digits = cursor.text.substr(cursor.position, 4);
    cursor.position += 4;
    // Four bytes may cut a longer character in two, as when three digits are followed by "é". That
    // has its own message, apart from whole characters that are not hexadecimal.
    if (!platform::is_valid_utf8(digits))
        return failure(unicode_escape_not_utf8);
    if (digits.starts_with('+'))
        digits.remove_prefix(1);
    std::uint32_t code_point = 0;
    for (char c : digits) {
        const auto digit = hex_digit(c);
        if (!digit)
            return failure(unicode_escape_not_hex);
        // "0041" builds up 0, 0, 4 and then 4 * 16 + 1 = 65, the letter A. Four digits give at
        // most 0xFFFF.
        code_point = code_point * 16 + *digit;
    }
    // UTF-8 has no valid form for the surrogates U+D800 to U+DFFF, so writing one would break the
    // encoding of the result.
    if (code_point < 0xD800 || code_point > 0xDFFF)
        append_utf8(out, code_point);
    return {};
}

// The length of the UTF-8 character that starts at the cursor, or 0 when the bytes
// there are not one well-formed character.
std::size_t utf8_character_length(const JsonCursor& cursor) {
    const unsigned char lead = cursor.byte();
    // The lead byte only suggests a length, and the validity test decides. A stray continuation
    // byte such as 0x80 is tried with 2 and refused, and a character cut off by the end of the
    // text is refused because substr returns fewer bytes.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    return platform::is_valid_utf8(cursor.text.substr(cursor.position, length)) ? length : 0;
}

char escaped_character(unsigned char letter) {
    switch (letter) {
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    default:
        // '"', '\\', '/' and every letter outside the JSON set stand for themselves.
        return static_cast<char>(letter);
    }
}

// Serves both keys and string values. It starts on the opening quote, without skipping white
// space, and ends just past the closing one. The result is well-formed UTF-8, since raw characters
// are checked and escapes are encoded; an unescaped control character, such as a line break, is
// kept as it is.
StringResult parse_json_string(JsonCursor& cursor) {
    if (cursor.at_end() || cursor.byte() != '"')
        return failure(string_expected);
    ++cursor.position;
    std::string out;
    for (;;) {
        if (cursor.at_end())
            return failure(unterminated_string);
        const unsigned char byte = cursor.byte();
        if (byte == '"') {
            ++cursor.position;
            return out;
        }
        if (byte == '\\') {
            ++cursor.position;
            if (cursor.at_end())
                return failure(truncated_escape);
            const unsigned char letter = cursor.byte();
            // The letter is passed first because append_unicode_escape expects the cursor on the
            // first of its four digits.
            ++cursor.position;
            if (letter == 'u') {
                if (auto appended = append_unicode_escape(cursor, out); !appended)
                    return std::unexpected(std::move(appended.error()));
            } else if (letter >= 0x80) {
                // The byte stands for the character of that code point (U+0080 to U+00FF).
                append_utf8(out, letter);
            } else {
                out += escaped_character(letter);
            }
        } else if (byte < 0x80) {
            out += static_cast<char>(byte);
            ++cursor.position;
        } else {
            const std::size_t length = utf8_character_length(cursor);
            if (length == 0)
                return failure(string_not_utf8);
            out.append(cursor.text.substr(cursor.position, length));
            cursor.position += length;
        }
    }
}

// Declared ahead because it and the two container parsers call each other.
ValueResult parse_json_value(JsonCursor& cursor, std::size_t depth);

// `depth` already counts this array and goes to its elements unchanged: in "[[1]]" the outer array
// runs with 1, the inner one with 2.
ValueResult parse_json_array(JsonCursor& cursor, std::size_t depth) {
    ++cursor.position; // '['
    JsonValue::Array elements;
    // The only place where ']' may come without an element before it. After a comma a value is
    // required, so "[1,]" fails on the ']' as an unexpected token.
    if (peek_json_byte(cursor) == ']') {
        ++cursor.position;
        return ValueResult(std::in_place, std::move(elements));
    }
    for (;;) {
        auto element = parse_json_value(cursor, depth);
        if (!element)
            return element;
        elements.push_back(std::move(*element));
        // At the end of the text `next` is empty and differs from both characters, so an unclosed
        // array fails with the separator message.
        const auto next = peek_json_byte(cursor);
        if (next != ',' && next != ']')
            return failure(array_separator_expected);
        ++cursor.position;
        if (next == ']')
            return ValueResult(std::in_place, std::move(elements));
    }
}

ValueResult parse_json_object(JsonCursor& cursor, std::size_t depth) {
    ++cursor.position; // '{'
    JsonValue::Object members;
    if (peek_json_byte(cursor) == '}') {
        ++cursor.position;
        return ValueResult(std::in_place, std::move(members));
    }
    for (;;) {
        // parse_json_string does not skip white space itself, so a key on a new line needs this.
        // After a comma a '}' is refused there, since a key must follow.
        skip_json_whitespace(cursor);
        auto key = parse_json_string(cursor);
        if (!key)
            return std::unexpected(std::move(key.error()));
        if (peek_json_byte(cursor) != ':')
            return failure(colon_expected);
        ++cursor.position;
        auto value = parse_json_value(cursor, depth);
        if (!value)
            return value;
        // The last of several members with one key wins.
        members.insert_or_assign(std::move(*key), std::move(*value));
        const auto next = peek_json_byte(cursor);
        if (next != ',' && next != '}')
            return failure(object_separator_expected);
        ++cursor.position;
        if (next == '}')
            return ValueResult(std::in_place, std::move(members));
    }
}

// `depth` counts the arrays and objects that enclose the value.
ValueResult parse_json_value(JsonCursor& cursor, std::size_t depth) {
    // The cursor now stands on the value's first byte, where each parser below expects it.
    const auto next = peek_json_byte(cursor);
    // Reached for an empty text, and also when the text stops where a value is due, as in "[1,".
    if (!next)
        return failure(std::string(unexpected_token_prefix) + "None");
    const unsigned char byte = *next;
    if (byte == '"') {
        auto text = parse_json_string(cursor);
        if (!text)
            return std::unexpected(std::move(text.error()));
        return JsonValue(std::move(*text));
    }
    if (byte == '-' || is_digit(static_cast<char>(byte)))
        return parse_json_number(cursor);
    if (byte == '[' || byte == '{') {
        // Tested before going down a level, which bounds the recursion and so the stack it uses.
        // The outermost value has depth 0, so json_max_depth nested containers are accepted and
        // one more is refused.
        if (depth >= json_max_depth)
            return failure(nesting_too_deep);
        return byte == '[' ? parse_json_array(cursor, depth + 1) : parse_json_object(cursor, depth + 1);
    }
    if (byte == 't')
        return parse_json_literal(cursor, "true", JsonValue(true));
    if (byte == 'f')
        return parse_json_literal(cursor, "false", JsonValue(false));
    if (byte == 'n')
        return parse_json_literal(cursor, "null", JsonValue());
    // For the text "x" the message ends in Some('x').
    return failure(std::string(unexpected_token_prefix) + "Some(" + quoted_character(byte) + ")");
}

} // namespace

// Gives nullptr both when this value is not an object and when the key is absent. The pointer
// leads into this value's own members, so it must not be kept longer than the value.
const JsonValue* JsonValue::get(std::string_view key) const {
    const Object* members = as_object();
    if (members == nullptr)
        return nullptr;
    const auto member = members->find(std::string(key));
    return member == members->end() ? nullptr : &member->second;
}

// A member of another type counts as absent: for {"version": 3}, asking for "version" gives
// nothing. The text returned is a copy that does not depend on the tree.
std::optional<std::string> JsonValue::get_str(std::string_view key) const {
    const JsonValue* member = get(key);
    if (member == nullptr || member->as_string() == nullptr)
        return std::nullopt;
    return *member->as_string();
}

std::expected<JsonValue, std::string> parse_json(std::string_view text) {
    // Only the byte-order marks at the very start are skipped, however many there are.
    while (text.starts_with(byte_order_mark))
        text.remove_prefix(byte_order_mark.size());
    JsonCursor cursor{text};
    return parse_json_value(cursor, 0);
}

// The counterpart of parse_json_string, which reads the result back to the same text when that
// text is valid UTF-8. Bytes from 0x80 up are copied without a check, so the output is only as
// well-formed as the input.
std::string json_quote(std::string_view text) {
    constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for
        // control characters below without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += digits[byte >> 4];
            out += digits[byte & 0x0F];
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

} // namespace qm::engine
