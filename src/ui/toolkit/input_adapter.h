// Between the window and the GUI: turns the window's events into GUI input (positions taken
// from the events themselves, in points), tells whether the GUI wants to be drawn again after
// each event, applies the GUI's platform output to the window (cursor shape, text input), and
// keeps the program's own clipboard text: the system clipboard is never read or written.
#pragma once

#include "ui/toolkit/gui_context.h"
#include "ui/toolkit/system/event_loop.h"
#include "ui/toolkit/system/window.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm::ui::toolkit {

class InputAdapter {
public:
    InputAdapter(std::shared_ptr<Window> window, float native_pixels_per_point);

    // Translates one window event into GUI input; true when the GUI wants a redraw for it.
    bool on_window_event(const WindowEvent& event);
    // The input gathered since the last pass, for a client area of `client` pixels.
    RawInput take_input(PixelSize client, float pixels_per_point);
    void apply_platform_output(const PlatformOutput& output);
    // After the system took over the pointer (a window drag), the buttons count as released:
    // the release itself never reaches the window.
    void release_pointer_buttons();

    // From now on the time of each pass moves by `step` seconds, however long the machine
    // took: what runs on the GUI's clock (key repeat, double clicks, the text cursor's blink)
    // then behaves the same on a fast and a slow machine. For the headless harness; the
    // program itself keeps the real time. Calling it again with a step changes only the step.
    void use_fixed_time_step(double step);

    const std::string& clipboard_text() const { return clipboard_; }
    float native_pixels_per_point() const { return native_pixels_per_point_; }

private:
    std::shared_ptr<Window> window_;
    float native_pixels_per_point_;
    std::chrono::steady_clock::time_point start_;
    std::optional<double> fixed_step_;
    double fixed_time_ = 0.0;
    std::vector<InputEvent> events_;
    std::string clipboard_;
    Vec2 last_pointer_{};
    bool buttons_down_[3] = {false, false, false};
    CursorShape cursor_ = CursorShape::Arrow;
    bool text_input_ = false;
};

} // namespace qm::ui::toolkit
