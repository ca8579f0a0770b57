// The window operations SDL2 lacks, for Windows through the window's HWND.
#include "ui/toolkit/system/window_native.h"

#include <SDL_syswm.h>
#include <dwmapi.h>
#include <windows.h>

namespace qm::ui::toolkit::native {

namespace {

HWND hwnd(SDL_Window* window) {
    return static_cast<HWND>(hwnd_of(window));
}

} // namespace

void* hwnd_of(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WINDOWS) {
        return nullptr;
    }
    return info.info.win.window;
}

void set_app_id(SDL_Window*, const std::string&) {
    // The X11 class and the Wayland app id have no counterpart on a Windows window.
}

void set_title(SDL_Window*, const std::string&) {
    // SDL sets the title through SetWindowTextW, from UTF-8: nothing is lost.
}

std::optional<float> scale_factor(SDL_Window* window) {
    const HWND handle = hwnd(window);
    if (handle == nullptr) {
        return std::nullopt;
    }
    // Windows 10 1607 and later; looked up so that the program still starts on older ones.
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static const auto get_dpi_for_window = reinterpret_cast<GetDpiForWindowFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (get_dpi_for_window == nullptr) {
        return std::nullopt;
    }
    const UINT dpi = get_dpi_for_window(handle);
    if (dpi == 0) {
        return std::nullopt;
    }
    return static_cast<float>(dpi) / 96.0f;
}

bool start_drag(SDL_Window* window) {
    const HWND handle = hwnd(window);
    // The caption drag follows the left button; with it up the drag is already over.
    if (handle == nullptr || (SDL_GetGlobalMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) == 0) {
        return false;
    }
    // SDL captured the mouse when the button went down; the system's move loop needs it free.
    // The message returns once the button is released and the move is over.
    ReleaseCapture();
    SendMessageW(handle, WM_NCLBUTTONDOWN, HTCAPTION, 0);
    return true;
}

void remove_icon(SDL_Window* window) {
    if (const HWND handle = hwnd(window)) {
        SendMessageW(handle, WM_SETICON, ICON_SMALL, 0);
        SendMessageW(handle, WM_SETICON, ICON_BIG, 0);
    }
}

void set_keep_below(SDL_Window* window, bool below) {
    const HWND handle = hwnd(window);
    if (handle != nullptr && below) {
        SetWindowPos(handle, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

void set_enabled_buttons(SDL_Window* window, bool close, bool minimise, bool maximise) {
    const HWND handle = hwnd(window);
    if (handle == nullptr) {
        return;
    }
    LONG_PTR style = GetWindowLongPtrW(handle, GWL_STYLE);
    style = minimise ? (style | WS_MINIMIZEBOX) : (style & ~static_cast<LONG_PTR>(WS_MINIMIZEBOX));
    style = maximise ? (style | WS_MAXIMIZEBOX) : (style & ~static_cast<LONG_PTR>(WS_MAXIMIZEBOX));
    SetWindowLongPtrW(handle, GWL_STYLE, style);
    SetWindowPos(handle, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (const HMENU menu = GetSystemMenu(handle, FALSE)) {
        EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | (close ? MF_ENABLED : MF_GRAYED));
    }
}

void set_dark_frame(SDL_Window* window, bool dark) {
    const HWND handle = hwnd(window);
    if (handle == nullptr) {
        return;
    }
    // DWMWA_USE_IMMERSIVE_DARK_MODE, named in the Windows 11 SDK's headers only.
    constexpr DWORD use_immersive_dark_mode = 20;
    const BOOL value = dark ? TRUE : FALSE;
    DwmSetWindowAttribute(handle, use_immersive_dark_mode, &value, sizeof value);
}

void set_content_protected(SDL_Window* window, bool protect) {
    if (const HWND handle = hwnd(window)) {
        SetWindowDisplayAffinity(handle, protect ? WDA_MONITOR : WDA_NONE);
    }
}

} // namespace qm::ui::toolkit::native
