#pragma once

// The files built into the program: its two display fonts and their fallback, the window
// icon and the ten pictures of the interface. The fonts are taken from the installed
// Debian packages when the program is built; the pictures are the WebP files in assets/.

#include <cstdint>
#include <span>
#include <string_view>

namespace qm::ui {
// One declaration a line, each with its note beside it.
// clang-format off
using AssetBytes = std::span<const std::uint8_t>;
AssetBytes font_kel_sans();    // proportional family: Inter Medium (/usr/share/fonts/opentype/inter/Inter-Medium.otf)
AssetBytes font_kel_mono();    // monospace family: DejaVu Sans Mono
AssetBytes font_fallback();    // DejaVu Sans: glyphs missing from the two above, U+FFFD included
AssetBytes window_icon_webp(); // 128 x 128 with alpha
// The ten images by texture key ("patcher_bg", "capsule_qm", ..., "app_logo"); empty for an unknown key.
AssetBytes embedded_image(std::string_view key);
// clang-format on
} // namespace qm::ui
