/*
 * Builds pixel targets, checks that their buffers are large enough, and blends one colour over a
 * run of pixels, four at a time with single pixels for the rest.
 */
#include "renderer/pixel_blend.h"

#include <algorithm>

namespace qm::renderer {

RasterTarget make_raster_target(std::uint32_t* pixels, std::uint64_t len, std::uint64_t width,
                                std::uint64_t height) {
    return RasterTarget{pixels, len, width, height, width - 1, height - 1};
}

bool target_holds_its_size(const RasterTarget& target) {
    if (target.width == 0 || target.height == 0) {
        return true;
    }
    // Dividing avoids the overflow that width × height could hit: with len 10 and height 3, widths
    // up to 3 pass.
    return target.pixels != nullptr && target.width <= target.len / target.height;
}

void blend_span(std::uint32_t color, std::uint32_t* pixels, std::uint64_t count) {
    if (color_alpha(color) == 255) {
        // An opaque colour hides the destination: it is not even read.
        std::fill(pixels, pixels + count, color);
        return;
    }
    const __m128i colors = _mm_set1_epi32(static_cast<int>(color));
    std::uint64_t i = 0;
    // i never exceeds count, so the unsigned difference cannot wrap; 10 pixels take two rounds and
    // leave 2.
    for (; count - i >= 4; i += 4) {
        four_pixels::store(pixels + i, four_pixels::blend_over(colors, four_pixels::load(pixels + i)));
    }
    for (; i < count; ++i) {
        pixels[i] = blend_over(color, pixels[i]);
    }
}

} // namespace qm::renderer
