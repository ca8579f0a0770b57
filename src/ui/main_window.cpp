#include "ui/main_window.h"

#include <cmath>

namespace qm::ui {
namespace {

toolkit::PixelSize to_pixels(toolkit::Vec2 points, float pixels_per_point) {
    return {static_cast<std::uint32_t>(std::lround(points.x * pixels_per_point)),
            static_cast<std::uint32_t>(std::lround(points.y * pixels_per_point))};
}

} // namespace

std::expected<WindowOnly, RunnerError> create_main_window(NotStarted contents, const Platform& platform) {
    ViewportSettings& settings = contents.settings;
    // The window is created resizable (the library's default) and made fixed afterwards.
    const std::optional<bool> resizable = std::exchange(settings.resizable, std::nullopt);
    const std::string title = settings.title.value_or(std::string(default_window_title));

    toolkit::WindowAttributes attributes;
    attributes.title = title;
    attributes.app_id = settings.app_id.value_or(std::string());
    attributes.decorations = settings.decorations.value_or(true);
    attributes.resizable = true;
    // Created hidden and shown once it has its final size and place: the display scale is
    // known only once the window exists, and a window shown at once would first appear at
    // its size in points, then jump.
    attributes.visible = false;
    attributes.icon = settings.icon;
    attributes.inner_size = to_pixels(settings.inner_size.value_or(toolkit::Vec2{800.0f, 600.0f}), 1.0f);
    auto created = platform.create_window(attributes);
    if (!created) {
        return std::unexpected(RunnerError{CreateWindowOsError{created.error()}});
    }
    const std::shared_ptr<toolkit::Window> window = *created;

    // Sizes in physical pixels: points times the window's display scale.
    const float scale = window->scale_factor();
    if (settings.min_inner_size) {
        window->set_min_inner_size(to_pixels(*settings.min_inner_size, scale));
    }
    if (settings.max_inner_size) {
        window->set_max_inner_size(to_pixels(*settings.max_inner_size, scale));
    }
    if (settings.inner_size) {
        window->set_inner_size(to_pixels(*settings.inner_size, scale));
    }
    if (settings.position) {
        window->set_outer_position(static_cast<std::int32_t>(std::lround(settings.position->x * scale)),
                                   static_cast<std::int32_t>(std::lround(settings.position->y * scale)));
    }
    if (settings.maximised.value_or(false)) {
        window->set_maximised(true);
    }
    window->set_title(title);

    const bool fixed = resizable.has_value() && !*resizable;
    window->set_resizable(!fixed);
    settings.resizable = !fixed;

    // Centred on the nearest monitor's full rectangle; when either rectangle cannot be read
    // the window stays where the system put it.
    const auto monitor = window->current_monitor_rect();
    const auto outer = window->outer_rect();
    if (monitor && outer) {
        const auto [x, y] = toolkit::centred_position(
            *monitor, toolkit::PixelSize{static_cast<std::uint32_t>(std::max(0, outer->width)),
                                         static_cast<std::uint32_t>(std::max(0, outer->height))});
        window->set_outer_position(x, y);
    }
    if (settings.icon) {
        window->set_icon(*settings.icon);
    }
    if (settings.visible.value_or(true)) {
        window->set_visible(true);
    }
    return WindowOnly{std::move(contents.renderer), std::move(contents.settings), std::move(contents.gui),
                      window, std::move(contents.shared)};
}

} // namespace qm::ui
