// The program's window over SDL2: creation from attributes and the window operations the
// runner and the frame layout use. Sizes and positions here are physical pixels unless a
// name says points.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qm::ui::toolkit {

struct PixelRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const PixelRect&) const = default;
};

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PixelSize&) const = default;
};

// A straight-alpha RGBA image, rows from the top.
struct IconImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

enum class CursorShape : std::uint8_t {
    Arrow,
    PointingHand,
    Text,
    ResizeAll,
    ResizeNS,
    ResizeEW,
    NotAllowed,
    Hidden
};

enum class WindowLevel : std::uint8_t { Normal, AlwaysOnBottom, AlwaysOnTop };

// What the window is created with; unset optionals keep SDL's defaults.
struct WindowAttributes {
    std::string title;
    std::string app_id; // the X11 class / Wayland app id
    PixelSize inner_size{};
    bool decorations = true;
    bool resizable = true;
    bool visible = true;
    std::optional<IconImage> icon;
};

class Window {
public:
    // Creates the window; the error is SDL's text.
    static std::expected<std::shared_ptr<Window>, std::string> create(const WindowAttributes& attributes);

    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window();

    std::uint32_t id() const;
    SDL_Window* sdl() const { return window_; }

    // The client area in physical pixels (0 x 0 while minimised on some systems).
    PixelSize inner_size() const;
    // Outer rectangle including any frame the window manager draws.
    std::optional<PixelRect> outer_rect() const;
    // The full rectangle (not the work area) of the monitor nearest to the window.
    std::optional<PixelRect> current_monitor_rect() const;
    // Display scale: physical pixels per point of the window's monitor (1.0 when unknown).
    float scale_factor() const;

    void set_title(const std::string& title);
    void set_resizable(bool resizable);
    void set_inner_size(PixelSize size);
    void set_min_inner_size(PixelSize size);
    void set_max_inner_size(PixelSize size);
    void set_outer_position(std::int32_t x, std::int32_t y);
    // False when the icon could not be made; the window then keeps its icon.
    bool set_icon(const IconImage& icon);
    void remove_icon();
    void set_visible(bool visible);
    bool is_visible() const;
    bool is_minimised() const;
    void set_minimised(bool minimised);
    void set_maximised(bool maximised);
    // Borderless fullscreen on the window's monitor, or back to a normal window.
    void set_fullscreen(bool fullscreen);
    void set_decorations(bool decorations);
    void set_transparent(bool transparent);
    void set_window_level(WindowLevel level);
    void set_enabled_buttons(bool close, bool minimise, bool maximise);
    void set_dark_frame(bool dark);
    void set_content_protected(bool protect);
    void focus();
    bool has_focus() const;
    // Hands the pointer to the system's window move until the button is released (Windows:
    // the caption drag; X11: the window manager's move request). False when it could not.
    bool start_drag();
    void set_cursor(CursorShape shape);
    void set_cursor_visible(bool visible);
    // false when the grab mode could not be set.
    bool set_cursor_grab(bool grab);
    // Text input (IME) on or off, and the area where composition shows, in pixels.
    void set_text_input(bool allowed, PixelRect area);

#ifdef _WIN32
    void* hwnd() const;
#endif

private:
    explicit Window(SDL_Window* window) : window_(window) {}
    PixelSize in_window_units(PixelSize pixels) const;
    SDL_Window* window_ = nullptr;
    CursorShape cursor_ = CursorShape::Arrow;
    bool text_input_ = false;
    PixelRect text_input_area_{};
    bool cursor_visible_ = true;
    // The system cursors made so far, one per shape; SDL frees them all when its video ends.
    std::array<SDL_Cursor*, 8> cursors_{};
};

// Where a window of `outer` size lands when centred on `monitor`: a negative difference counts
// as 0 and an odd remainder is dropped.
std::pair<std::int32_t, std::int32_t> centred_position(const PixelRect& monitor, PixelSize outer);

// A size in pixels in the window system's own units, which the size calls take: the same on
// X11 and on Windows (the program is DPI aware there), points where the system scales windows
// itself. `window_pixels` and `window_units` are the window's size in both; rounded to the
// nearest unit. Without a usable window size, the pixels are taken as units.
PixelSize pixels_to_window_units(PixelSize pixels, PixelSize window_pixels, PixelSize window_units);

} // namespace qm::ui::toolkit
