/*
 * Queues GUI events as SDL events arrive, then hands the whole queue over with a time and a screen
 * size when a GUI pass begins. Pointer positions are divided by the scale fixed at construction,
 * and the text input area is multiplied by that same scale on its way back to the window. The last
 * pointer position and the pressed buttons are remembered between events, so that releases can be
 * made up when none arrives.
 */
#include "ui/toolkit/input_adapter.h"

#include <SDL.h>

#include <cmath>

namespace qm::ui::toolkit {
namespace {

// Matches keycodes, which follow the keyboard layout, not physical positions. A key without an
// entry gives no KeyEvent; typed characters arrive separately through SDL_TEXTINPUT.
std::optional<Key> key_of(SDL_Keycode code) {
    switch (code) {
    case SDLK_TAB:
        return Key::Tab;
    case SDLK_LEFT:
        return Key::Left;
    case SDLK_RIGHT:
        return Key::Right;
    case SDLK_UP:
        return Key::Up;
    case SDLK_DOWN:
        return Key::Down;
    case SDLK_PAGEUP:
        return Key::PageUp;
    case SDLK_PAGEDOWN:
        return Key::PageDown;
    case SDLK_HOME:
        return Key::Home;
    case SDLK_END:
        return Key::End;
    case SDLK_INSERT:
        return Key::Insert;
    case SDLK_DELETE:
        return Key::Delete;
    case SDLK_BACKSPACE:
        return Key::Backspace;
    case SDLK_SPACE:
        return Key::Space;
    case SDLK_RETURN:
        return Key::Enter;
    case SDLK_ESCAPE:
        return Key::Escape;
    case SDLK_KP_ENTER:
        return Key::KeypadEnter;
    case SDLK_a:
        return Key::A;
    case SDLK_c:
        return Key::C;
    case SDLK_v:
        return Key::V;
    case SDLK_x:
        return Key::X;
    case SDLK_y:
        return Key::Y;
    case SDLK_z:
        return Key::Z;
    default:
        return std::nullopt;
    }
}

std::optional<PointerButton> button_of(std::uint8_t button) {
    switch (button) {
    case SDL_BUTTON_LEFT:
        return PointerButton::Primary;
    case SDL_BUTTON_RIGHT:
        return PointerButton::Secondary;
    case SDL_BUTTON_MIDDLE:
        return PointerButton::Middle;
    default:
        return std::nullopt;
    }
}

} // namespace

// The scale is a divisor for every pointer position, so zero, a negative value or NaN becomes 1.
InputAdapter::InputAdapter(std::shared_ptr<Window> window, float native_pixels_per_point)
    : window_(std::move(window)),
      native_pixels_per_point_(native_pixels_per_point > 0.0f ? native_pixels_per_point : 1.0f),
      start_(std::chrono::steady_clock::now()) {}

bool InputAdapter::on_window_event(const WindowEvent& event) {
    const SDL_Event& raw = event.raw;
    const float scale = native_pixels_per_point_;
    switch (raw.type) {
    case SDL_MOUSEMOTION:
        // Window pixels to points: x = 300 at scale 1.5 gives 200.
        last_pointer_ = {static_cast<float>(raw.motion.x) / scale, static_cast<float>(raw.motion.y) / scale};
        events_.push_back(PointerMoved{last_pointer_});
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const auto button = button_of(raw.button.button);
        // An unmapped button, such as a side button, leaves the remembered position and button
        // state untouched and asks for no redraw.
        if (!button) {
            return false;
        }
        last_pointer_ = {static_cast<float>(raw.button.x) / scale, static_cast<float>(raw.button.y) / scale};
        const bool pressed = raw.type == SDL_MOUSEBUTTONDOWN;
        // The enum value is the index into three slots, and release_pointer_buttons casts the
        // index back, so the mapped values must stay within 0 to 2.
        buttons_down_[static_cast<int>(*button)] = pressed;
        events_.push_back(PointerButtonEvent{last_pointer_, *button, pressed});
        return true;
    }
    case SDL_MOUSEWHEEL:
        events_.push_back(WheelEvent{{static_cast<float>(raw.wheel.x), static_cast<float>(raw.wheel.y)}});
        return true;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const SDL_Keymod mods = static_cast<SDL_Keymod>(raw.key.keysym.mod);
        // Queued ahead of the key so that the GUI knows the modifiers when the key arrives, and
        // queued for unmapped keys too, so that pressing Ctrl alone is noticed.
        events_.push_back(ModifiersEvent{(mods & KMOD_CTRL) != 0, (mods & KMOD_SHIFT) != 0,
                                         (mods & KMOD_ALT) != 0, (mods & KMOD_GUI) != 0});
        if (const auto key = key_of(raw.key.keysym.sym)) {
            events_.push_back(KeyEvent{*key, raw.type == SDL_KEYDOWN});
        }
        return true;
    }
    case SDL_TEXTINPUT:
        events_.push_back(TextEvent{raw.text.text});
        return true;
    case SDL_WINDOWEVENT:
        switch (raw.window.event) {
        case SDL_WINDOWEVENT_LEAVE:
            events_.push_back(PointerLeft{});
            return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
            events_.push_back(FocusEvent{raw.window.event == SDL_WINDOWEVENT_FOCUS_GAINED});
            return true;
        // These queue no input, since take_input receives the size from its caller; they only ask
        // for a redraw.
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            return true;
        // Exposure ends here as well: run_core has already requested that redraw itself.
        default:
            return false;
        }
    default:
        return false;
    }
}

void InputAdapter::use_fixed_time_step(double step) {
    fixed_step_ = step;
}

RawInput InputAdapter::take_input(PixelSize client, float pixels_per_point) {
    RawInput input;
    if (fixed_step_) {
        // Advances before it is read: with a step of 0.25 the first passes get 0.25, 0.5 and 0.75.
        fixed_time_ += *fixed_step_;
        input.time = fixed_time_;
    } else {
        input.time = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }
    // An empty client area or a scale not above 0 leaves screen_size at its default. Otherwise
    // 1920 x 1080 pixels at 1.5 give 1280 x 720 points.
    if (client.width > 0 && client.height > 0 && pixels_per_point > 0.0f) {
        input.screen_size = Vec2{static_cast<float>(client.width) / pixels_per_point,
                                 static_cast<float>(client.height) / pixels_per_point};
    }
    input.native_pixels_per_point = native_pixels_per_point_;
    // Leaves the queue empty, so each event reaches one pass only.
    input.events = std::exchange(events_, {});
    return input;
}

void InputAdapter::apply_platform_output(const PlatformOutput& output) {
    // Comes before the window check, so copying works without a window.
    if (output.copied_text) {
        clipboard_ = *output.copied_text;
    }
    if (!window_) {
        return;
    }
    if (output.cursor != cursor_) {
        cursor_ = output.cursor;
        window_->set_cursor(cursor_);
    }
    // While text input is allowed the area is sent on every call, because it can move with the
    // text cursor; switching off is sent once.
    if (output.text_input_allowed != text_input_ || output.text_input_allowed) {
        text_input_ = output.text_input_allowed;
        const float s = native_pixels_per_point_;
        const Rect& a = output.text_input_area;
        window_->set_text_input(text_input_,
                                PixelRect{static_cast<std::int32_t>(std::lround(a.min.x * s)),
                                          static_cast<std::int32_t>(std::lround(a.min.y * s)),
                                          static_cast<std::int32_t>(std::lround(a.width() * s)),
                                          static_cast<std::int32_t>(std::lround(a.height() * s))});
    }
}

// Each release is placed at the last known pointer position. Clearing the flag first means a
// second call queues nothing more.
void InputAdapter::release_pointer_buttons() {
    for (int b = 0; b < 3; ++b) {
        if (buttons_down_[b]) {
            buttons_down_[b] = false;
            events_.push_back(PointerButtonEvent{last_pointer_, static_cast<PointerButton>(b), false});
        }
    }
}

} // namespace qm::ui::toolkit
