// Font definitions: font data under keys and two families that list keys in order of
// preference. Every family is baked at every size the views ask for, the first font of the
// family in full and the others merged in for the glyphs it lacks, so a missing glyph falls
// back to a font that has it (down to U+FFFD). Glyphs are pixel-snapped and rasterised at
// the display's pixels per point, one texel per pixel.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

struct ImFont;

namespace qm::ui::toolkit {

struct FontDefinitions {
    // Borrowed bytes: they must outlive the GUI context (the program's are embedded).
    std::map<std::string, std::span<const std::uint8_t>> font_data;
    std::vector<std::string> proportional;
    std::vector<std::string> monospace;

    // The toolkit's own: DejaVu Sans in both families.
    static FontDefinitions standard();
    bool operator==(const FontDefinitions& other) const;
};

// Baked fonts by family and size (in hundredths of a point).
struct FontAtlasFonts {
    std::map<std::pair<int, int>, ImFont*> fonts;
    std::vector<int> sizes; // hundredths of a point, sorted
};

// The sizes the program's views use, baked from the start so that no pass has to rebuild.
std::vector<float> standard_font_sizes();

} // namespace qm::ui::toolkit
