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
    return target.pixels != nullptr && target.width <= target.len / target.height;
}

void blend_span(std::uint32_t color, std::uint32_t* pixels, std::uint64_t count) {
    const std::uint32_t alpha = color_alpha(color);
    if (alpha == 255) {
        // An opaque colour hides the destination: it is not even read.
        std::fill(pixels, pixels + count, color);
        return;
    }
    const std::uint64_t color_lanes = detail::spread_lanes(color);
    if (alpha == 0) {
        // div255(p × 255) = p, so the destination only gains the colour, with saturation.
        for (std::uint64_t i = 0; i < count; ++i) {
            pixels[i] = detail::add_lanes_saturated(color_lanes, detail::spread_lanes(pixels[i]));
        }
        return;
    }
    const std::uint32_t inverse_alpha = 255 - alpha;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t scaled = detail::scale_lanes(detail::spread_lanes(pixels[i]), inverse_alpha);
        pixels[i] = detail::add_lanes_saturated(color_lanes, scaled);
    }
}

} // namespace qm::renderer
