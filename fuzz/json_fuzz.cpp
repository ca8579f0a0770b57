// Feeds arbitrary bytes to the JSON reader and the manifest reading. Beyond "no crash,
// no sanitizer report", every text the reader returns must survive json_quote and a
// second parse unchanged, since the state file is written that way.
#include "engine/json.h"
#include "engine/versions_manifest.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {
using qm::engine::JsonValue;

void check_strings_round_trip(const JsonValue& value) {
    if (const std::string* text = value.as_string()) {
        const auto again = qm::engine::parse_json(qm::engine::json_quote(*text));
        if (!again || again->as_string() == nullptr || *again->as_string() != *text)
            std::abort();
    } else if (const JsonValue::Array* elements = value.as_array()) {
        for (const JsonValue& element : *elements)
            check_strings_round_trip(element);
    } else if (const JsonValue::Object* members = value.as_object()) {
        for (const auto& [key, member] : *members) {
            check_strings_round_trip(JsonValue(key));
            check_strings_round_trip(member);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = qm::engine::parse_json(text);
    if (!value) {
        if (value.error().empty())
            std::abort();
        return 0;
    }
    check_strings_round_trip(*value);
    (void)qm::engine::manifest_from_json(*value);
    return 0;
}
