// The engine's own JSON reader, for the versions manifest and the per-folder
// state file, and the string quoting used when writing the state file.
//
// The reader is lenient in fixed ways that callers rely on: form feed counts as
// white space, leading U+FEFF characters are skipped, text after the first value
// is ignored, an unknown escape letter stands for itself, and a number is any run
// of number characters that forms a decimal literal. Its error texts are French
// and carry no position. Nesting deeper than json_max_depth arrays and objects is
// refused so that hostile input cannot exhaust the stack.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qm::engine {

class JsonValue {
public:
    enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };
    using Array = std::vector<JsonValue>;
    using Object = std::map<std::string, JsonValue>;

    JsonValue() = default;
    // Only a real bool makes a Bool: a pointer or an integer must not slip into it.
    template <std::same_as<bool> B>
    explicit JsonValue(B value) : value_(value) {}
    explicit JsonValue(double value) : value_(value) {}
    explicit JsonValue(std::string text) : value_(std::move(text)) {}
    explicit JsonValue(const char* text) : value_(std::string(text)) {}
    explicit JsonValue(Array elements) : value_(std::move(elements)) {}
    explicit JsonValue(Object members) : value_(std::move(members)) {}

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool is_null() const { return kind() == Kind::Null; }

    // The value when it is of that kind, else nullptr.
    const bool* as_bool() const { return std::get_if<bool>(&value_); }
    const double* as_number() const { return std::get_if<double>(&value_); }
    const std::string* as_string() const { return std::get_if<std::string>(&value_); }
    const Array* as_array() const { return std::get_if<Array>(&value_); }
    const Object* as_object() const { return std::get_if<Object>(&value_); }

    // The member named `key` (compared byte for byte) when this is an Object that has it.
    const JsonValue* get(std::string_view key) const;
    // A copy of the member's text when the member exists and is a String; a number or
    // any other kind is never turned into text.
    std::optional<std::string> get_str(std::string_view key) const;

    bool operator==(const JsonValue&) const = default;

private:
    // The alternatives' order is the order of Kind.
    std::variant<std::monostate, bool, double, std::string, Array, Object> value_;
};

// Arrays and objects nested deeper than this are refused.
inline constexpr std::size_t json_max_depth = 128;

// One JSON value from UTF-8 text, or a French error text.
std::expected<JsonValue, std::string> parse_json(std::string_view text);

// The JSON string literal of a text, double quotes included.
std::string json_quote(std::string_view text);

} // namespace qm::engine
