/*
 * Prepares everything the running application draws with and gathers it into one record.
 * init_graphics consumes the window-only state: it creates the surface, sets fonts and theme on
 * the GUI context, then sends each embedded picture through decoding, premultiplication and
 * texture registration. Only a surface failure is returned as an error; a picture that does not
 * decode just leaves its slot empty.
 */
#include "ui/graphics.h"

#include "ui/assets/embedded_assets.h"
#include "ui/assets/webp_decode.h"

#include <cstring>

namespace qm::ui {

using toolkit::rgb;
using toolkit::rgba;

toolkit::Theme program_theme() {
    toolkit::Theme theme = toolkit::Theme::standard_dark();
    theme.noninteractive.bg_fill = rgb(14, 14, 19);
    theme.noninteractive.fg_stroke = {1.0f, rgb(245, 245, 250)};
    theme.inactive.bg_fill = rgb(10, 10, 15);
    theme.inactive.bg_stroke = {1.0f, rgb(42, 42, 54)};
    theme.hovered.bg_fill = rgb(22, 22, 30);
    theme.hovered.bg_stroke = {1.2f, rgb(148, 148, 170)};
    theme.active.bg_fill = rgb(28, 28, 38);
    // The fourth value is alpha: 45 of 255, about 18 percent, so what lies under a selection still
    // shows through.
    theme.selection_bg = rgba(238, 238, 245, 45);
    theme.selection_stroke = {1.0f, rgb(238, 238, 245)};
    theme.faint_bg = rgb(22, 22, 30);
    theme.extreme_bg = rgb(10, 10, 15);
    theme.window_fill = rgb(9, 9, 13);
    theme.panel_fill = rgb(9, 9, 13);
    return theme;
}

toolkit::FontDefinitions program_fonts() {
    toolkit::FontDefinitions fonts = toolkit::FontDefinitions::standard();
    fonts.font_data.emplace("kel_sans", font_kel_sans());
    fonts.font_data.emplace("kel_mono", font_kel_mono());
    // The name must equal the font_data key above. Inserting at the front puts this font ahead of
    // the standard ones, which stay behind it in the list.
    fonts.proportional.insert(fonts.proportional.begin(), "kel_sans");
    fonts.monospace.insert(fonts.monospace.begin(), "kel_mono");
    return fonts;
}

std::optional<toolkit::TextureHandle> load_webp_texture(toolkit::GuiContext& gui, std::string_view key,
                                                        std::span<const std::uint8_t> bytes, bool nearest) {
    const std::optional<DecodedImage> decoded = decode_webp(bytes);
    if (!decoded) {
        return std::nullopt;
    }
    renderer::ColorImage image;
    image.width = decoded->width;
    image.height = decoded->height;
    image.pixels.resize(image.width * image.height);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        // memcpy reads four bytes without alignment or aliasing trouble. On a little-endian
        // machine the bytes 10 20 30 FF (hex) load as 0xFF302010, with alpha in the top byte.
        std::uint32_t straight = 0;
        std::memcpy(&straight, decoded->rgba.data() + 4 * i, 4);
        // An image without alpha is made fully opaque whatever its fourth byte holds: 0x00302010
        // becomes 0xFF302010, so premultiplying cannot darken it.
        if (!decoded->has_alpha) {
            straight |= 0xFF000000u;
        }
        image.pixels[i] = premultiply(straight);
    }
    return gui.load_texture(std::string(key), std::move(image), nearest);
}

std::optional<toolkit::IconImage> decode_window_icon() {
    const std::optional<DecodedImage> decoded = decode_webp(window_icon_webp());
    if (!decoded) {
        return std::nullopt;
    }
    // Window icons take straight alpha: the decoder's bytes go as they are.
    toolkit::IconImage icon{decoded->width, decoded->height, decoded->rgba};
    return icon;
}

std::expected<RunningApp, RunnerError> init_graphics(WindowOnly contents, const Platform& platform) {
    // Done first, so a failure returns before the GUI context has been given fonts, theme or
    // textures.
    auto surface = platform.create_surface(contents.window);
    if (!surface) {
        return std::unexpected(
            RunnerError{SurfaceError{surface.error(), std::string(surface_create_function)}});
    }
    toolkit::GuiContext& gui = *contents.gui;
    auto input = std::make_unique<toolkit::InputAdapter>(contents.window, contents.window->scale_factor());
    gui.set_fonts(program_fonts());
    gui.set_theme(program_theme());

    AppUi ui;
    struct Slot {
        std::optional<toolkit::TextureHandle> AppUi::*slot;
        std::string_view key;
        bool nearest;
    };
    // Each entry ties an AppUi member to its picture key, which must match a name in
    // embedded_image; an unknown key yields no bytes and so an empty slot. Only brin_walk sets
    // nearest.
    static constexpr Slot slots[] = {
        {&AppUi::patcher_bg, "patcher_bg", false},   {&AppUi::capsule_qm, "capsule_qm", false},
        {&AppUi::capsule_qma, "capsule_qma", false}, {&AppUi::capsule_va, "capsule_va", false},
        {&AppUi::banner_qm, "banner_qm", false},     {&AppUi::banner_qma, "banner_qma", false},
        {&AppUi::banner_va, "banner_va", false},     {&AppUi::brin_walk, "brin_walk", true},
        {&AppUi::discord, "discord", false},         {&AppUi::app_logo, "app_logo", false},
    };
    for (const Slot& slot : slots) {
        ui.*slot.slot = load_webp_texture(gui, slot.key, embedded_image(slot.key), slot.nearest);
    }
    // Copied, not moved, because contents.shared is still needed for the app record below.
    ui.shared = contents.shared;

    RunningApp app;
    app.input = std::move(input);
    app.ui = std::move(ui);
    app.renderer = std::move(contents.renderer);
    // Both flags are read before contents.settings is moved away; unset values mean not fullscreen
    // and visible.
    app.fullscreen = contents.settings.fullscreen.value_or(false);
    app.visible = contents.settings.visible.value_or(true);
    app.settings = std::move(contents.settings);
    app.gui = std::move(contents.gui);
    // The surface was checked above, so dereferencing the expected value is valid here.
    app.surface = std::move(*surface);
    app.window = std::move(contents.window);
    app.shared = std::move(contents.shared);
    return app;
}

} // namespace qm::ui
