/*
 * Builds the main window's settings and turns runner errors into debug text. The error's held type
 * picks the layout, and each message passes through debug_text, so quotes and line breaks inside
 * it cannot break the output's shape.
 */
#include "ui/app_records.h"

namespace qm::ui {
namespace {

std::string debug_text(std::string_view text) {
    std::string out = "\"";
    // Works byte by byte: the escaped characters are ASCII, so the bytes of a UTF-8 "é", all 0x80
    // or above, pass through unchanged.
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out + "\"";
}

} // namespace

ViewportSettings main_viewport_settings(std::optional<toolkit::IconImage> icon) {
    ViewportSettings settings;
    settings.title = std::string(main_window_title);
    settings.app_id = std::string(main_window_app_id);
    settings.icon = std::move(icon);
    const toolkit::Vec2 size{main_window_width, main_window_height};
    settings.inner_size = size;
    // Equal initial, minimum and maximum sizes pin the window at 1180 by 740.
    settings.min_inner_size = size;
    settings.max_inner_size = size;
    settings.resizable = false;
    settings.decorations = false;
    return settings;
}

std::string runner_error_debug(const RunnerError& error) {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, SurfaceError>) {
                return "Surface { surface_error: " + debug_text(e.surface_error) +
                       ", function: " + debug_text(e.function) + " }";
            } else if constexpr (std::is_same_v<E, EventLoopError>) {
                return "EventLoop(" + debug_text(e.error) + ")";
            } else if constexpr (std::is_same_v<E, SuppressedEventLoopError>) {
                // Recurses through the pointer, so nested errors print inside one another until a
                // null pointer prints None.
                return "SuppressedEventLoop { event_loop_error: " + debug_text(e.event_loop_error) +
                       ", suppressed: " +
                       (e.suppressed ? runner_error_debug(*e.suppressed) : std::string("None")) + " }";
            } else {
                // Reached by elimination: a new alternative with an error member would compile and
                // print under this name.
                return "CreateWindowOs(" + debug_text(e.error) + ")";
            }
        },
        error.value);
}

} // namespace qm::ui
