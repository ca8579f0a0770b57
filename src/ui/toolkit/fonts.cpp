/*
 * Supplies the default font set, the sizes baked up front, and the comparison that lets the GUI
 * context skip a rebuild for unchanged fonts.
 */
#include "ui/toolkit/fonts.h"

#include "ui/assets/embedded_assets.h"

#include <algorithm>

namespace qm::ui::toolkit {

FontDefinitions FontDefinitions::standard() {
    FontDefinitions definitions;
    definitions.font_data.emplace("dejavu_sans", font_fallback());
    definitions.proportional = {"dejavu_sans"};
    definitions.monospace = {"dejavu_sans"};
    return definitions;
}

// Font bytes are compared by address and length, not content, so the same font loaded at another
// address counts as different.
bool FontDefinitions::operator==(const FontDefinitions& other) const {
    if (proportional != other.proportional || monospace != other.monospace ||
        font_data.size() != other.font_data.size()) {
        return false;
    }
    // The maps have equal sizes here, so looking up one side's keys is enough.
    for (const auto& [key, bytes] : font_data) {
        const auto found = other.font_data.find(key);
        if (found == other.font_data.end() || found->second.data() != bytes.data() ||
            found->second.size() != bytes.size()) {
            return false;
        }
    }
    return true;
}

std::vector<float> standard_font_sizes() {
    return {10.8f, 11.0f, 11.2f, 11.4f, 11.5f, 12.0f, 12.2f, 12.5f,
            13.0f, 13.2f, 13.5f, 14.0f, 15.0f, 17.0f, 18.0f, 19.0f};
}

} // namespace qm::ui::toolkit
