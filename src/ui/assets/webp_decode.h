#pragma once

// Decoding of the embedded WebP pictures into RGBA pixels.

#include "ui/assets/embedded_assets.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace qm::ui {
struct DecodedImage {
    std::uint32_t width = 0, height = 0;
    bool has_alpha = false;
    std::vector<std::uint8_t> rgba; /* straight alpha, rows from the top */
};
// Decodes a still image, or the first frame of an animated one on its full canvas; nullopt when the bytes do
// not decode.
std::optional<DecodedImage> decode_webp(AssetBytes bytes);
} // namespace qm::ui
