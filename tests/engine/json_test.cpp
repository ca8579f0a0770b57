/*
 * Checks the JSON reader and writer by running tables of inputs through parse_json and json_quote.
 * Reader tests compare either the exact error text or the whole resulting value, with numbers
 * compared bit by bit, and the expected trees are built by two small helpers. Lookups of object
 * members are tested on one parsed document. The two directions then meet in a round trip, where
 * quoted text must parse back to the same string. The last test feeds oversized and truncated
 * input, where ending with a value or a non-empty error is what counts. The tests share no state,
 * so their order does not matter.
 */
#include "engine/json.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {
using qm::engine::json_quote;
using qm::engine::JsonValue;
using qm::engine::parse_json;
using namespace std::string_literals;

// Takes pairs with a const key so that a nested brace list can be written straight in a table row;
// object({}) gives an empty object.
JsonValue object(std::initializer_list<std::pair<const std::string, JsonValue>> members) {
    return JsonValue(JsonValue::Object(members));
}
// Wraps its list in one array level: array({}) is [] and array({x}) is [x]. The nesting loop in
// the Values test relies on exactly one level being added per call.
JsonValue array(std::initializer_list<JsonValue> elements) {
    return JsonValue(JsonValue::Array(elements));
}

// Pins the French messages word for word, so rewording one in the parser means changing its rows
// here.
TEST(ParseJson, ErrorTexts) {
    // One level more than the 128 that the Values test accepts, so the two tests together fix the
    // limit from both sides.
    const std::string too_deep(129, '[');
    std::string too_deep_objects;
    // The limit counts objects as well as arrays; each level needs a key, since an object can only
    // nest as a member's value.
    for (int i = 0; i < 129; ++i)
        too_deep_objects += "{\"a\":";
    const std::pair<std::string, std::string> cases[] = {
        {"", "JSON token inattendu: None"},
        {" \t\n\r\f", "JSON token inattendu: None"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF  ", "JSON token inattendu: None"},
        {"[1,", "JSON token inattendu: None"},
        // A byte-order mark counts only at the very start.
        {" \xEF\xBB\xBF{}", "JSON token inattendu: Some('ï')"},
        {"+1", "JSON token inattendu: Some('+')"},
        {"\x0B", "JSON token inattendu: Some('\\u{b}')"},
        {"\x01", "JSON token inattendu: Some('\\u{1}')"},
        {"\x1F", "JSON token inattendu: Some('\\u{1f}')"},
        {"\x7F", "JSON token inattendu: Some('\\u{7f}')"},
        {"\xA0", "JSON token inattendu: Some('\\u{a0}')"},
        {"\xAD", "JSON token inattendu: Some('\\u{ad}')"},
        {"\xA1", "JSON token inattendu: Some('¡')"},
        {"\xC3\xA9", "JSON token inattendu: Some('Ã')"},
        {"\0"s, "JSON token inattendu: Some('\\0')"},
        {"'", "JSON token inattendu: Some('\\'')"},
        {"\\", "JSON token inattendu: Some('\\\\')"},
        {"}", "JSON token inattendu: Some('}')"},
        {"[1,]", "JSON token inattendu: Some(']')"},
        {"tru", "Littéral JSON invalide"},
        {"nul", "Littéral JSON invalide"},
        {"False", "JSON token inattendu: Some('F')"},
        {"fals", "Littéral JSON invalide"},
        {"-", "Nombre JSON non analysable"},
        {"1.2.3", "Nombre JSON non analysable"},
        {"1-2", "Nombre JSON non analysable"},
        {"1e", "Nombre JSON non analysable"},
        {"1e+", "Nombre JSON non analysable"},
        {"--1", "Nombre JSON non analysable"},
        {"-+1", "Nombre JSON non analysable"},
        {"1..", "Nombre JSON non analysable"},
        {"[1 2]", "Virgule ou ']' attendu dans tableau JSON"},
        {"[1", "Virgule ou ']' attendu dans tableau JSON"},
        {"{\"a\":1,}", "Chaîne JSON attendue"},
        {"{a:1}", "Chaîne JSON attendue"},
        {"{\"a\" 1}", "':' attendu dans objet JSON"},
        {"{\"a\"", "':' attendu dans objet JSON"},
        {"{\"a\":1", "Virgule ou '}' attendu dans objet JSON"},
        {"{\"a\":1 \"b\":2}", "Virgule ou '}' attendu dans objet JSON"},
        {"\"abc", "Chaîne JSON non fermée"},
        {"\"abc\\", "Échappement JSON tronqué"},
        {"\"\\u12\"", "Séquence \\u invalide"},
        {"\"\\u", "Séquence \\u invalide"},
        {"\"\\u12zz\"", "Hex \\u invalide"},
        {"\"\\u-123\"", "Hex \\u invalide"},
        {"\"\\u++12\"", "Hex \\u invalide"},
        {"\"\\u 123\"", "Hex \\u invalide"},
        {"\"\\u000\xC3\xA9\"", "UTF-8 invalide"},
        {"\"\\u\xFF\x30\x30\x30\"", "UTF-8 invalide"},
        {"\"\\\xC3\xA9\"", "UTF-8 invalide dans chaîne JSON"},
        {"\"\xFF\"", "UTF-8 invalide dans chaîne JSON"},
        {"\"\xC3\"", "UTF-8 invalide dans chaîne JSON"},
        {"\"\xE2\x82\"", "UTF-8 invalide dans chaîne JSON"},
        {"\"\xED\xA0\x80\"", "UTF-8 invalide dans chaîne JSON"},
        {"\"\xC0\xAF\"", "UTF-8 invalide dans chaîne JSON"},
        {too_deep, "Imbrication JSON trop profonde"},
        {too_deep_objects, "Imbrication JSON trop profonde"},
    };
    for (const auto& [text, message] : cases) {
        const auto result = parse_json(text);
        // Stops the test when a row parses, because error() may only be read after a failure.
        // PrintToString keeps control bytes and broken UTF-8 readable in the report.
        ASSERT_FALSE(result.has_value()) << testing::PrintToString(text);
        EXPECT_EQ(result.error(), message) << testing::PrintToString(text);
    }
}

TEST(ParseJson, Values) {
    const std::string deepest = std::string(128, '[') + std::string(128, ']');
    JsonValue nested;
    // The first pass makes [] and the other 127 each wrap it once, giving 128 levels like the text
    // above. Wrapping from the first pass would leave a null in the innermost array.
    for (int i = 0; i < 128; ++i)
        nested = i == 0 ? array({}) : array({nested});
    const std::pair<std::string, JsonValue> cases[] = {
        {"\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF \n{}", object({})},
        {"1 2", JsonValue(1.0)},
        {"{} and then anything", object({})},
        {"{\"a\":1,\"a\":2}", object({{"a", JsonValue(2.0)}})},
        {"true false", JsonValue(true)},
        {"false", JsonValue(false)},
        {"nullx", JsonValue()},
        {"\f[ ]", array({})},
        {"{ \"a\"\f:\t\"b\" ,\r\n\"c\" : [ null , true ] }",
         object({{"a", JsonValue("b")}, {"c", array({JsonValue(), JsonValue(true)})}})},
        {"[1,[true,null],{\"k\":\"v\"}]",
         array({JsonValue(1.0), array({JsonValue(true), JsonValue()}), object({{"k", JsonValue("v")}})})},
        // Keys are compared byte for byte.
        {"{\"K\":1,\"k\":2}", object({{"K", JsonValue(1.0)}, {"k", JsonValue(2.0)}})},
        {"\"\\u0041\\u+041\"", JsonValue("AA")},
        {"\"\\u00e9\\u00C9\"", JsonValue("éÉ")},
        {"\"\\u20ac\\uFFFF\"", JsonValue("€\xEF\xBF\xBF")},
        {"\"a\\uD83D\\uDE00b\"", JsonValue("ab")},
        {"\"\\u0000\"", JsonValue("\0"s)},
        {"\"\\q\\'\\/\"", JsonValue("q'/")},
        {"\"\\b\\f\\n\\r\\t\\\"\\\\\"", JsonValue("\b\f\n\r\t\"\\")},
        {"\"raw\nline\ttab\x01\"", JsonValue("raw\nline\ttab\x01")},
        {"\"é€😀\"", JsonValue("é€😀")},
        {deepest, nested},
    };
    for (const auto& [text, expected] : cases) {
        const auto result = parse_json(text);
        // The streamed error() is evaluated only if the assertion fails, which is when there is an
        // error to read.
        ASSERT_TRUE(result.has_value()) << testing::PrintToString(text) << ": " << result.error();
        EXPECT_EQ(*result, expected) << testing::PrintToString(text);
    }
}

TEST(ParseJson, NumbersRoundToNearestAndSaturate) {
    const double infinity = std::numeric_limits<double>::infinity();
    // Range is judged on the whole number, not on the exponent alone: 0.00001e309 is 1e304 and
    // fits, and a zero mantissa stays zero under a huge exponent. At the small end 4.9e-324 rounds
    // to the least denormal, while 2e-324 lies below half of it and becomes zero.
    const std::pair<std::string, double> cases[] = {
        {"007", 7.0},
        {"1E2", 100.0},
        {"1e+2", 100.0},
        {"2.5e-1", 0.25},
        {"1.", 1.0},
        {"-.5", -0.5},
        {"-0", -0.0},
        {"0.1", 0.1},
        {"123456789012345678901234567890", 123456789012345678901234567890.0},
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"4.9e-324", std::numeric_limits<double>::denorm_min()},
        {"1e400", infinity},
        {"-1e400", -infinity},
        {"1.7976931348623159e308", infinity},
        {"1e99999999999999999999999999", infinity},
        {"0.00001e309", 1e304},
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"2e-324", 0.0},
        {"100000000000000000000e-400", 0.0},
        {"0.0000001e-320", 0.0},
        {"-1e-99999999999999999999999999", -0.0},
        {"0e99999999999999999999999999", 0.0},
    };
    for (const auto& [text, expected] : cases) {
        const auto result = parse_json(text);
        ASSERT_TRUE(result.has_value()) << text << ": " << result.error();
        ASSERT_NE(result->as_number(), nullptr) << text;
        // Bit for bit, so that the sign of zero counts.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*result->as_number()), std::bit_cast<std::uint64_t>(expected))
            << text << " gave " << *result->as_number();
    }
}

// get_str answers only for a string member and converts nothing: the number 5 gives nullopt, the
// string "5" gives its text.
TEST(JsonValue, GetAndGetStr) {
    const auto root = parse_json(R"({"n": 5, "s": "5", "b": true, "z": null, "o": {"x": "y"}, "a": ["t"]})");
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->get_str("n"), std::nullopt);
    EXPECT_EQ(root->get_str("s"), "5");
    EXPECT_EQ(root->get_str("b"), std::nullopt);
    EXPECT_EQ(root->get_str("z"), std::nullopt);
    EXPECT_EQ(root->get_str("o"), std::nullopt);
    EXPECT_EQ(root->get_str("missing"), std::nullopt);
    EXPECT_EQ(root->get_str("S"), std::nullopt);
    // A member holding null is found and yields a pointer to a null value; nullptr is kept for a
    // member that does not exist.
    ASSERT_NE(root->get("z"), nullptr);
    EXPECT_TRUE(root->get("z")->is_null());
    ASSERT_NE(root->get("o"), nullptr);
    EXPECT_EQ(root->get("o")->get_str("x"), "y");
    // Only objects have members.
    EXPECT_EQ(root->get("a")->get("0"), nullptr);
    EXPECT_EQ(JsonValue("s").get("s"), nullptr);
    EXPECT_EQ(JsonValue().get_str("s"), std::nullopt);
}

TEST(JsonQuote, EscapesOnlyWhatJsonNeeds) {
    const std::pair<std::string, std::string> cases[] = {
        {"\t\"\\\x01/é", "\"\\t\\\"\\\\\\u0001/é\""},
        {"", "\"\""},
        {"\b\f\n\r\x1F\x7F", "\"\\u0008\\u000c\\n\\r\\u001f\x7F\""},
        {"\0"s, "\"\\u0000\""},
        {"1.8.0", "\"1.8.0\""},
    };
    for (const auto& [text, quoted] : cases)
        EXPECT_EQ(json_quote(text), quoted) << testing::PrintToString(text);
}

TEST(JsonQuote, ReadsBackEqual) {
    std::string every_ascii;
    // Stops at 127 because a lone byte from 128 up is not valid UTF-8, which the parser refuses
    // inside a string.
    for (int c = 0; c < 128; ++c)
        every_ascii += static_cast<char>(c);
    // The last text is six characters, a backslash followed by u0041; it must not come back as A,
    // so its backslash has to be doubled when quoted.
    for (const std::string& text : {every_ascii, "version \"2\" \\ é € 😀"s, "\\u0041"s}) {
        const auto result = parse_json(json_quote(text));
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(*result, JsonValue(text));
    }
}

// Input that a hostile or broken server could send: it must give an error or a value,
// never a crash or a sanitizer report.
TEST(ParseJson, SurvivesHostileInput) {
    const std::string cases[] = {
        std::string(200000, '['),
        std::string(200000, '{'),
        [] {
            std::string text;
            // Two levels per round, alternating object and array, so the depth must be counted
            // across both kinds.
            for (int i = 0; i < 50000; ++i)
                text += "{\"a\":[";
            return text;
        }(),
        std::string("1").append(100000, '0'),
        std::string("0.").append(100000, '0').append("1"),
        std::string("-").append(100000, '9').append("e").append(1000, '9'),
        std::string(100000, '-'),
        std::string("\"").append(100000, '\\'),
        std::string("\"").append(100000, '\xFF'),
        "\"\xF0\x9F\x98",
        "\"\\u00",
        "\"\\u+",
    };
    for (const std::string& text : cases) {
        const auto result = parse_json(text);
        // Either outcome is accepted, since some rows are valid: a 1 followed by 100000 zeros is a
        // number too large for a double. A failure must still explain itself.
        if (!result) {
            EXPECT_FALSE(result.error().empty());
        }
    }
    // Every prefix of a manifest: most are errors, none may misbehave.
    const std::string manifest = "\xEF\xBB\xBF{\"projects\": {\"qm-fr\": {\"version\": \"1.8.0\", \"patch\": "
                                 "{\"sha256\": \"\\u00e9\"}, "
                                 "\"n\": -1.5e3, \"l\": [true, false, null]}}}";
    // The full length is left out: the outermost brace closes on the last byte, so no shorter
    // prefix may produce an object.
    for (std::size_t length = 0; length < manifest.size(); ++length) {
        // The view carries no terminating NUL; the byte after its end is the manifest's next one,
        // so the parser has to respect the length it is given.
        const auto result = parse_json(std::string_view(manifest).substr(0, length));
        EXPECT_FALSE(result.has_value() && result->as_object() != nullptr) << length;
    }
    // Shows that the prefixes fail because they are cut, not because the manifest itself is
    // malformed.
    EXPECT_TRUE(parse_json(manifest).has_value());
}

} // namespace
