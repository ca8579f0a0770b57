// Turns the window into a running application: its presentation surface, the input adapter,
// the two display fonts, the dark theme and the ten embedded images.
#pragma once

#include "ui/app_records.h"

#include <expected>
#include <optional>
#include <span>
#include <string_view>

namespace qm::ui {

inline constexpr std::string_view surface_create_function = "création de la surface";
inline constexpr std::string_view surface_resize_function = "redimensionnement de la surface";
inline constexpr std::string_view surface_present_function = "présentation de la surface";

// The program's dark theme: the toolkit's standard dark values with the program's own.
toolkit::Theme program_theme();
// The toolkit's font definitions with "kel_sans" and "kel_mono" first in their families.
toolkit::FontDefinitions program_fonts();

// Decodes a WebP image (the first frame of an animated one) and registers it, premultiplied,
// under `key`; none when it does not decode.
std::optional<toolkit::TextureHandle> load_webp_texture(toolkit::GuiContext& gui, std::string_view key,
                                                        std::span<const std::uint8_t> bytes, bool nearest);

// Decodes the embedded window icon to 128 x 128 RGBA; none when it does not decode.
std::optional<toolkit::IconImage> decode_window_icon();

std::expected<RunningApp, RunnerError> init_graphics(WindowOnly contents, const Platform& platform);

} // namespace qm::ui
