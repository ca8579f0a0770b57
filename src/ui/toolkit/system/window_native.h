// The window operations SDL2 does not offer, one implementation per system: Win32 in
// window_win32.cpp, Xlib in window_x11.cpp (which also answers for Wayland, by doing nothing).
// Private to the window module.
#pragma once

#include <SDL.h>

#include <optional>
#include <string>

namespace qm::ui::toolkit::native {

// Called between the creation of the (still hidden) window and its first showing, when the
// window manager reads the class hint.
void set_app_id(SDL_Window* window, const std::string& app_id);
// After SDL's own title: SDL's X11 driver converts the title through the C library's locale,
// and in the "C" locale a title beyond ASCII is garbled or left out.
void set_title(SDL_Window* window, const std::string& title);
// The display scale when the system says it; nullopt leaves it to SDL's pixel-to-point ratio.
std::optional<float> scale_factor(SDL_Window* window);
bool start_drag(SDL_Window* window);
void remove_icon(SDL_Window* window);
// Kept below the other windows, or back to the normal stacking.
void set_keep_below(SDL_Window* window, bool below);
void set_enabled_buttons(SDL_Window* window, bool close, bool minimise, bool maximise);
void set_dark_frame(SDL_Window* window, bool dark);
void set_content_protected(SDL_Window* window, bool protect);

#ifdef _WIN32
// The window's HWND, or null when SDL runs another driver (its offscreen one in tests).
void* hwnd_of(SDL_Window* window);
#endif

} // namespace qm::ui::toolkit::native
