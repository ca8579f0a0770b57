// The per-frame interface function: the title bar, the footer and the screen area as three
// panels, then the window commands the views sent during the pass.
#pragma once

#include "ui/app_records.h"

#include <string>
#include <vector>

namespace qm::ui {

// What the frame hands to frame_ui.
struct FrameInputs {
    toolkit::GuiContext& gui;
    toolkit::Window& window;
    const std::string& clipboard;
    AppUi& ui;
    bool& fullscreen;
    bool& visible;
    std::vector<toolkit::InputEvent>& pending_input;
    toolkit::InputAdapter& input;
    toolkit::ActiveEventLoop& loop;
};

void frame_ui(toolkit::Ui& root, FrameInputs& frame);

// Applies the pass's window commands to the window, in the order sent.
void apply_viewport_commands(const std::vector<toolkit::ViewportCommand>& commands, FrameInputs& frame);

} // namespace qm::ui
