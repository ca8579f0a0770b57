// The window operations SDL2 lacks, for X11 through SDL's own display connection. Under
// Wayland (or SDL's offscreen driver) there is no X window and each operation does nothing.
#include "ui/toolkit/system/window_native.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

namespace qm::ui::toolkit::native {

namespace {

struct X11Window {
    Display* display = nullptr;
    ::Window window = 0;
};

std::optional<X11Window> x11_window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return std::nullopt;
    }
    return X11Window{info.info.x11.display, info.info.x11.window};
}

// Whether the running window manager announces the extended hint in _NET_SUPPORTED; with no
// window manager at all nobody would act on the request.
bool window_manager_supports(Display* display, Atom hint) {
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), supported, 0, 4096, False, XA_ATOM, &type,
                           &format, &count, &remaining, &data) != Success ||
        data == nullptr) {
        return false;
    }
    bool found = false;
    if (type == XA_ATOM && format == 32) {
        // Format 32 properties come back as longs, whatever the size of long.
        const auto* atoms = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; i < count && !found; ++i) {
            found = static_cast<Atom>(atoms[i]) == hint;
        }
    }
    XFree(data);
    return found;
}

// A client message to the root window, the way the extended window-manager hints ask for a
// change of a managed window.
void send_to_window_manager(const X11Window& target, Atom message, const std::vector<long>& values) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target.window;
    event.xclient.message_type = message;
    event.xclient.format = 32;
    for (std::size_t i = 0; i < values.size() && i < 5; ++i) {
        event.xclient.data.l[i] = values[i];
    }
    XSendEvent(target.display, DefaultRootWindow(target.display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(target.display);
}

// The window manager now holds the pointer and receives the button's release, so SDL would
// believe the button still down: its next press would be dropped as no change, and the GUI
// would see the drag go on. A release sent to the window itself ends the press for SDL (and
// for the GUI behind it) at once; the real one ends the move.
void release_button_for_sdl(const X11Window& target, int root_x, int root_y, unsigned int button) {
    int x = 0;
    int y = 0;
    ::Window child = 0;
    XTranslateCoordinates(target.display, DefaultRootWindow(target.display), target.window, root_x, root_y,
                          &x, &y, &child);
    XEvent event{};
    event.xbutton.type = ButtonRelease;
    event.xbutton.display = target.display;
    event.xbutton.window = target.window;
    event.xbutton.root = DefaultRootWindow(target.display);
    event.xbutton.time = CurrentTime;
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.x_root = root_x;
    event.xbutton.y_root = root_y;
    event.xbutton.state = Button1Mask << (button - Button1);
    event.xbutton.button = button;
    event.xbutton.same_screen = True;
    XSendEvent(target.display, target.window, False, ButtonReleaseMask, &event);
    XFlush(target.display);
}

} // namespace

void set_app_id(SDL_Window* window, const std::string& app_id) {
    const auto x11 = x11_window(window);
    if (!x11) {
        return;
    }
    // Instance and class alike, as SDL itself names its windows.
    std::string name = app_id;
    XClassHint hint{name.data(), name.data()};
    XSetClassHint(x11->display, x11->window, &hint);
    XFlush(x11->display);
}

void set_title(SDL_Window* window, const std::string& title) {
    const auto x11 = x11_window(window);
    if (!x11) {
        return;
    }
    // UTF-8 as it is, under both names: window managers read _NET_WM_NAME, older tools the
    // ICCCM name, which may be of any text type.
    const Atom utf8_string = XInternAtom(x11->display, "UTF8_STRING", False);
    const auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
    const int length = static_cast<int>(title.size());
    XChangeProperty(x11->display, x11->window, XInternAtom(x11->display, "_NET_WM_NAME", False), utf8_string,
                    8, PropModeReplace, bytes, length);
    XChangeProperty(x11->display, x11->window, XA_WM_NAME, utf8_string, 8, PropModeReplace, bytes, length);
    XFlush(x11->display);
}

std::optional<float> scale_factor(SDL_Window*) {
    // X11 has no per-window scale; SDL's pixel-to-point ratio (1 on X11) stands.
    return std::nullopt;
}

bool start_drag(SDL_Window* window) {
    const auto x11 = x11_window(window);
    if (!x11) {
        return false;
    }
    const Atom move_resize = XInternAtom(x11->display, "_NET_WM_MOVERESIZE", False);
    if (!window_manager_supports(x11->display, move_resize)) {
        return false;
    }
    int root_x = 0;
    int root_y = 0;
    const std::uint32_t buttons = SDL_GetGlobalMouseState(&root_x, &root_y);
    // The move follows the button that is down; with none down the drag is already over,
    // and a move started now would stick the window to the pointer.
    long button = 0;
    if ((buttons & SDL_BUTTON_LMASK) != 0) {
        button = Button1;
    } else if ((buttons & SDL_BUTTON_MMASK) != 0) {
        button = Button2;
    } else if ((buttons & SDL_BUTTON_RMASK) != 0) {
        button = Button3;
    } else {
        return false;
    }
    // SDL holds the pointer while a button is down; the window manager can only take it once
    // it is free.
    XUngrabPointer(x11->display, CurrentTime);
    constexpr long net_wm_moveresize_move = 8;
    constexpr long source_application = 1;
    send_to_window_manager(*x11, move_resize,
                           {root_x, root_y, net_wm_moveresize_move, button, source_application});
    release_button_for_sdl(*x11, root_x, root_y, static_cast<unsigned int>(button));
    return true;
}

void remove_icon(SDL_Window* window) {
    if (const auto x11 = x11_window(window)) {
        XDeleteProperty(x11->display, x11->window, XInternAtom(x11->display, "_NET_WM_ICON", False));
        XFlush(x11->display);
    }
}

void set_keep_below(SDL_Window* window, bool below) {
    const auto x11 = x11_window(window);
    if (!x11) {
        return;
    }
    constexpr long remove = 0;
    constexpr long add = 1;
    const Atom state = XInternAtom(x11->display, "_NET_WM_STATE", False);
    const Atom state_below = XInternAtom(x11->display, "_NET_WM_STATE_BELOW", False);
    send_to_window_manager(*x11, state, {below ? add : remove, static_cast<long>(state_below), 0, 1});
}

void set_enabled_buttons(SDL_Window*, bool, bool, bool) {
    // The window manager decides which buttons a frame shows; X11 gives clients no say.
}

void set_dark_frame(SDL_Window*, bool) {
    // The frame's colours belong to the window manager's theme.
}

void set_content_protected(SDL_Window*, bool) {
    // X11 has no way to keep a window out of screen captures.
}

} // namespace qm::ui::toolkit::native
