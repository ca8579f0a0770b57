// The window operations that SDL2 offers on every system; the others go to window_native.h.
#include "ui/toolkit/system/window.h"

#include "ui/toolkit/system/window_native.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace qm::ui::toolkit {

namespace {

// SDL takes sides as int; a larger request becomes the largest, which SDL then refuses.
int to_sdl_side(std::uint32_t side) {
    return static_cast<int>(std::min<std::uint32_t>(side, INT_MAX));
}

SDL_SystemCursor system_cursor(CursorShape shape) {
    switch (shape) {
    case CursorShape::PointingHand:
        return SDL_SYSTEM_CURSOR_HAND;
    case CursorShape::Text:
        return SDL_SYSTEM_CURSOR_IBEAM;
    case CursorShape::ResizeAll:
        return SDL_SYSTEM_CURSOR_SIZEALL;
    case CursorShape::ResizeNS:
        return SDL_SYSTEM_CURSOR_SIZENS;
    case CursorShape::ResizeEW:
        return SDL_SYSTEM_CURSOR_SIZEWE;
    case CursorShape::NotAllowed:
        return SDL_SYSTEM_CURSOR_NO;
    case CursorShape::Arrow:
    case CursorShape::Hidden:
        break;
    }
    return SDL_SYSTEM_CURSOR_ARROW;
}

struct Borders {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
};

// The frame the window manager draws around the client area; none when the system cannot
// say (SDL's offscreen driver, a window manager without frame extents).
Borders borders_of(SDL_Window* window) {
    Borders borders;
    if (SDL_GetWindowBordersSize(window, &borders.top, &borders.left, &borders.bottom, &borders.right) != 0) {
        return {};
    }
    return borders;
}

} // namespace

std::expected<std::shared_ptr<Window>, std::string> Window::create(const WindowAttributes& attributes) {
    // Created hidden so that the class hint is in place before the window manager first sees
    // the window; shown at the end when asked.
    std::uint32_t flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    if (!attributes.decorations) {
        flags |= SDL_WINDOW_BORDERLESS;
    }
    if (attributes.resizable) {
        flags |= SDL_WINDOW_RESIZABLE;
    }
    if (!attributes.app_id.empty()) {
        SDL_SetHint(SDL_HINT_APP_NAME, attributes.app_id.c_str());
    }
    SDL_Window* sdl_window = SDL_CreateWindow(
        attributes.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
        to_sdl_side(attributes.inner_size.width), to_sdl_side(attributes.inner_size.height), flags);
    if (sdl_window == nullptr) {
        return std::unexpected(std::string(SDL_GetError()));
    }
    std::shared_ptr<Window> window(new Window(sdl_window));
    native::set_title(sdl_window, attributes.title);
    if (!attributes.app_id.empty()) {
        native::set_app_id(sdl_window, attributes.app_id);
    }
    if (attributes.icon) {
        window->set_icon(*attributes.icon);
    }
    // SDL starts text input by itself when its video starts on a desktop system.
    window->text_input_ = SDL_IsTextInputActive() == SDL_TRUE;
    if (attributes.visible) {
        SDL_ShowWindow(sdl_window);
    }
    return window;
}

Window::~Window() {
    for (SDL_Cursor* cursor : cursors_) {
        // Harmless once SDL's video has ended: SDL frees only cursors it still knows.
        SDL_FreeCursor(cursor);
    }
    SDL_DestroyWindow(window_);
}

std::uint32_t Window::id() const {
    return SDL_GetWindowID(window_);
}

PixelSize Window::inner_size() const {
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(window_, &width, &height);
    return {static_cast<std::uint32_t>(std::max(width, 0)), static_cast<std::uint32_t>(std::max(height, 0))};
}

std::optional<PixelRect> Window::outer_rect() const {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    SDL_GetWindowSize(window_, &width, &height);
    if (width <= 0 || height <= 0) {
        return std::nullopt;
    }
    const Borders borders = borders_of(window_);
    return PixelRect{x - borders.left, y - borders.top, width + borders.left + borders.right,
                     height + borders.top + borders.bottom};
}

std::optional<PixelRect> Window::current_monitor_rect() const {
    const int display = SDL_GetWindowDisplayIndex(window_);
    SDL_Rect bounds;
    if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0) {
        return std::nullopt;
    }
    return PixelRect{bounds.x, bounds.y, bounds.w, bounds.h};
}

float Window::scale_factor() const {
    if (const auto scale = native::scale_factor(window_)) {
        return *scale;
    }
    // Where SDL's coordinates are points (Wayland, macOS), pixels per point is the scale.
    int points = 0;
    int pixels = 0;
    SDL_GetWindowSize(window_, &points, nullptr);
    SDL_GetWindowSizeInPixels(window_, &pixels, nullptr);
    if (points <= 0 || pixels <= 0) {
        return 1.0f;
    }
    return static_cast<float>(pixels) / static_cast<float>(points);
}

void Window::set_title(const std::string& title) {
    SDL_SetWindowTitle(window_, title.c_str());
    // SDL rewrites the X11 names as it sees fit; the native layer puts the UTF-8 ones back.
    native::set_title(window_, title);
}

void Window::set_resizable(bool resizable) {
    SDL_SetWindowResizable(window_, resizable ? SDL_TRUE : SDL_FALSE);
}

PixelSize pixels_to_window_units(PixelSize pixels, PixelSize window_pixels, PixelSize window_units) {
    if (window_pixels.width == 0 || window_pixels.height == 0 || window_units.width == 0 ||
        window_units.height == 0) {
        return pixels;
    }
    const auto side = [](std::uint32_t value, std::uint32_t in_pixels, std::uint32_t in_units) {
        return static_cast<std::uint32_t>(std::llround(static_cast<double>(value) * in_units / in_pixels));
    };
    return {side(pixels.width, window_pixels.width, window_units.width),
            side(pixels.height, window_pixels.height, window_units.height)};
}

// The sizes come in pixels, as inner_size() gives them; SDL's size calls take window units.
PixelSize Window::in_window_units(PixelSize pixels) const {
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    const PixelSize units{static_cast<std::uint32_t>(std::max(width, 0)),
                          static_cast<std::uint32_t>(std::max(height, 0))};
    return pixels_to_window_units(pixels, inner_size(), units);
}

void Window::set_inner_size(PixelSize size) {
    const PixelSize units = in_window_units(size);
    SDL_SetWindowSize(window_, to_sdl_side(units.width), to_sdl_side(units.height));
}

void Window::set_min_inner_size(PixelSize size) {
    const PixelSize units = in_window_units(size);
    SDL_SetWindowMinimumSize(window_, to_sdl_side(units.width), to_sdl_side(units.height));
}

void Window::set_max_inner_size(PixelSize size) {
    const PixelSize units = in_window_units(size);
    SDL_SetWindowMaximumSize(window_, to_sdl_side(units.width), to_sdl_side(units.height));
}

void Window::set_outer_position(std::int32_t x, std::int32_t y) {
    // SDL places the client area; the outer corner lies a frame's width above and left of it.
    const Borders borders = borders_of(window_);
    SDL_SetWindowPosition(window_, x + borders.left, y + borders.top);
}

bool Window::set_icon(const IconImage& icon) {
    constexpr std::uint32_t largest_side = INT_MAX / 4;
    if (icon.width == 0 || icon.height == 0 || icon.width > largest_side || icon.height > largest_side ||
        icon.rgba.size() != std::uint64_t{icon.width} * icon.height * 4) {
        return false;
    }
    // SDL only reads the pixels: it converts them into a copy of its own.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint8_t*>(icon.rgba.data()), static_cast<int>(icon.width),
        static_cast<int>(icon.height), 32, static_cast<int>(icon.width * 4), SDL_PIXELFORMAT_RGBA32);
    if (surface == nullptr) {
        return false;
    }
    SDL_SetWindowIcon(window_, surface);
    SDL_FreeSurface(surface);
    return true;
}

void Window::remove_icon() {
    native::remove_icon(window_);
}

void Window::set_visible(bool visible) {
    if (visible) {
        SDL_ShowWindow(window_);
    } else {
        SDL_HideWindow(window_);
    }
}

bool Window::is_visible() const {
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN) != 0;
}

bool Window::is_minimised() const {
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0;
}

void Window::set_minimised(bool minimised) {
    if (minimised) {
        SDL_MinimizeWindow(window_);
    } else if (is_minimised()) {
        SDL_RestoreWindow(window_);
    }
}

void Window::set_maximised(bool maximised) {
    if (maximised) {
        SDL_MaximizeWindow(window_);
    } else if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) != 0) {
        SDL_RestoreWindow(window_);
    }
}

void Window::set_fullscreen(bool fullscreen) {
    // The desktop kind keeps the monitor's mode: a borderless window over the whole monitor.
    SDL_SetWindowFullscreen(window_, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void Window::set_decorations(bool decorations) {
    SDL_SetWindowBordered(window_, decorations ? SDL_TRUE : SDL_FALSE);
}

void Window::set_transparent(bool) {
    // Nothing to do: the presenters copy opaque pixels (the alpha byte is ignored by the
    // window surface and by BitBlt), so the window has no see-through parts to turn on.
}

void Window::set_window_level(WindowLevel level) {
    SDL_SetWindowAlwaysOnTop(window_, level == WindowLevel::AlwaysOnTop ? SDL_TRUE : SDL_FALSE);
    native::set_keep_below(window_, level == WindowLevel::AlwaysOnBottom);
}

void Window::set_enabled_buttons(bool close, bool minimise, bool maximise) {
    native::set_enabled_buttons(window_, close, minimise, maximise);
}

void Window::set_dark_frame(bool dark) {
    native::set_dark_frame(window_, dark);
}

void Window::set_content_protected(bool protect) {
    native::set_content_protected(window_, protect);
}

void Window::focus() {
    SDL_RaiseWindow(window_);
}

bool Window::has_focus() const {
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

bool Window::start_drag() {
    return native::start_drag(window_);
}

void Window::set_cursor(CursorShape shape) {
    cursor_ = shape;
    if (shape != CursorShape::Hidden) {
        SDL_Cursor*& cursor = cursors_[static_cast<std::size_t>(shape)];
        if (cursor == nullptr) {
            cursor = SDL_CreateSystemCursor(system_cursor(shape));
        }
        // Setting the same cursor again would still reach the display server, on every frame.
        if (cursor != nullptr && SDL_GetCursor() != cursor) {
            SDL_SetCursor(cursor);
        }
    }
    SDL_ShowCursor(cursor_visible_ && shape != CursorShape::Hidden ? SDL_ENABLE : SDL_DISABLE);
}

void Window::set_cursor_visible(bool visible) {
    cursor_visible_ = visible;
    SDL_ShowCursor(visible && cursor_ != CursorShape::Hidden ? SDL_ENABLE : SDL_DISABLE);
}

bool Window::set_cursor_grab(bool grab) {
    SDL_SetWindowMouseGrab(window_, grab ? SDL_TRUE : SDL_FALSE);
    // The flag holds the mode; SDL applies it whenever the window has the input focus.
    return ((SDL_GetWindowFlags(window_) & SDL_WINDOW_MOUSE_GRABBED) != 0) == grab;
}

void Window::set_text_input(bool allowed, PixelRect area) {
    if (!allowed) {
        if (SDL_IsTextInputActive()) {
            SDL_StopTextInput();
        }
        text_input_ = false;
        return;
    }
    // Each new area is a message to the input method; the same area again is not sent.
    if (!text_input_ || area != text_input_area_) {
        SDL_Rect rect{area.x, area.y, area.width, area.height};
        SDL_SetTextInputRect(&rect);
        text_input_area_ = area;
    }
    if (!SDL_IsTextInputActive()) {
        SDL_StartTextInput();
    }
    text_input_ = true;
}

#ifdef _WIN32
void* Window::hwnd() const {
    return native::hwnd_of(window_);
}
#endif

std::pair<std::int32_t, std::int32_t> centred_position(const PixelRect& monitor, PixelSize outer) {
    const auto start = [](std::int32_t origin, std::int32_t monitor_side, std::uint32_t window_side) {
        const std::int64_t free_space = std::max<std::int64_t>(0, std::int64_t{monitor_side} - window_side);
        return static_cast<std::int32_t>(origin + free_space / 2);
    };
    return {start(monitor.x, monitor.width, outer.width), start(monitor.y, monitor.height, outer.height)};
}

} // namespace qm::ui::toolkit
