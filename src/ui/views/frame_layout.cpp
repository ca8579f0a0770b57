/*
 * Runs one interface pass and then carries its window requests over to the real window. frame_ui
 * copies the job flag and the screen out of the shared state, lays out the title bar, the footer
 * and the screen between them, and ends by handing the commands gathered in the GuiContext to
 * apply_viewport_commands. That function works through them in order, turning points into pixels
 * by the window's scale. The wanted fullscreen and visible states live in the caller's variables,
 * reached through references in FrameInputs, so they outlast the pass.
 */
#include "ui/views/frame_layout.h"

#include "ui/views/screen_dispatcher.h"
#include "ui/views/title_bar.h"

namespace qm::ui {

using toolkit::rgb;

namespace {

// How long the window waits before drawing again while a job runs.
constexpr double busy_repaint_seconds = 0.05;

// The title bar and the footer share this look and differ only in their margins. The one-point
// stroke lies inside the panel's edge, so it adds nothing to the panel's size.
toolkit::FrameStyle panel_frame(toolkit::Margin margin) {
    toolkit::FrameStyle frame;
    frame.fill = rgb(10, 10, 14);
    frame.stroke = {1.0f, rgb(28, 28, 36)};
    frame.stroke_kind = toolkit::StrokeKind::Inside;
    frame.inner_margin = margin;
    return frame;
}

// Each axis is rounded to the nearest pixel, so 101 points at scale 1.5 (151.5) become 152. Sizes
// must not be negative: the cast to unsigned would turn -1 into 4294967295.
toolkit::PixelSize scaled(toolkit::Vec2 points, float scale) {
    return {static_cast<std::uint32_t>(std::lround(points.x * scale)),
            static_cast<std::uint32_t>(std::lround(points.y * scale))};
}

} // namespace

void frame_ui(toolkit::Ui& root, FrameInputs& frame) {
    bool busy = false;
    engine::Screen screen = engine::Screen::Library;
    {
        // Both values are read under one lock, so they belong to the same moment. The block ends
        // before any panel is laid out, so this lock is not held while the views run.
        const engine::SharedLock state = frame.ui.shared.lock();
        busy = state->busy;
        screen = state->screen;
    }
    if (busy) {
        // Asks for another pass 0.05 seconds on, about twenty a second, so a running job's
        // progress can show without any user input.
        frame.gui.request_repaint_after(busy_repaint_seconds);
    }
    // The two edge panels must come before the central one, which fills whatever region they
    // leave.
    root.top_panel("top_titlebar", panel_frame({16.0f, 16.0f, 7.0f, 7.0f}), 20.0f,
                   [&](toolkit::Ui& ui) { title_bar_panel(ui, image_of(frame.ui.app_logo)); });
    root.bottom_panel("bottom_bar", panel_frame({24.0f, 24.0f, 9.0f, 9.0f}), 20.0f,
                      [&](toolkit::Ui& ui) { footer_panel(ui, image_of(frame.ui.discord)); });
    toolkit::FrameStyle central;
    central.fill = rgb(9, 9, 13);
    root.central_panel(central, [&](toolkit::Ui& ui) { central_frame(ui, frame.ui, screen); });
    // Taken only after all three panels have run, so that commands sent by any of them are applied
    // in this same pass.
    apply_viewport_commands(frame.gui.take_viewport_commands(), frame);
}

void apply_viewport_commands(const std::vector<toolkit::ViewportCommand>& commands, FrameInputs& frame) {
    toolkit::Window& window = frame.window;
    // Read once, so every size and position in this batch is converted by the same factor.
    const float scale = window.scale_factor();
    bool closing = false;
    auto close = [&] {
        // Hiding comes first, so the window is gone from view while the loop winds down.
        window.set_visible(false);
        frame.loop.exit();
    };
    for (const toolkit::ViewportCommand& command : commands) {
        // The lambda is instantiated for each command type, and the bare type C picks the branch
        // at compile time. A type without a branch compiles to nothing, so a newly added command
        // is silently ignored until it gets one here.
        std::visit(
            [&](const auto& c) {
                using C = std::decay_t<decltype(c)>;
                namespace v = toolkit::viewport;
                if constexpr (std::is_same_v<C, v::Close>) {
                    closing = true;
                } else if constexpr (std::is_same_v<C, v::CancelClose>) {
                    closing = false;
                } else if constexpr (std::is_same_v<C, v::Title>) {
                    window.set_title(c.title);
                } else if constexpr (std::is_same_v<C, v::Transparent>) {
                    window.set_transparent(c.on);
                } else if constexpr (std::is_same_v<C, v::Visible>) {
                    frame.visible = c.on;
                    // Hiding leaves fullscreen and frees the pointer first, but frame.fullscreen
                    // keeps its value. A fullscreen window that is hidden and shown again
                    // therefore returns to fullscreen.
                    if (c.on) {
                        window.set_visible(true);
                        window.set_fullscreen(frame.fullscreen);
                    } else {
                        window.set_fullscreen(false);
                        window.set_cursor_grab(false);
                        window.set_visible(false);
                    }
                } else if constexpr (std::is_same_v<C, v::StartDrag>) {
                    // Once the system moves the window, the button's release may never arrive as
                    // an event, so the buttons are let go here; otherwise the toolkit could go on
                    // seeing a press.
                    if (window.start_drag()) {
                        frame.input.release_pointer_buttons();
                    }
                } else if constexpr (std::is_same_v<C, v::OuterPosition>) {
                    // Positions stay signed, since a monitor left of or above the main one has
                    // negative coordinates: -200 points at scale 1.25 give -250.
                    window.set_outer_position(static_cast<std::int32_t>(std::lround(c.position.x * scale)),
                                              static_cast<std::int32_t>(std::lround(c.position.y * scale)));
                } else if constexpr (std::is_same_v<C, v::InnerSize>) {
                    window.set_inner_size(scaled(c.size, scale));
                } else if constexpr (std::is_same_v<C, v::MinInnerSize>) {
                    window.set_min_inner_size(scaled(c.size, scale));
                    // Requesting the present size again puts the new limit to a window that is
                    // already open, not just to later resizes.
                    window.set_inner_size(window.inner_size());
                } else if constexpr (std::is_same_v<C, v::MaxInnerSize>) {
                    window.set_max_inner_size(scaled(c.size, scale));
                    window.set_inner_size(window.inner_size());
                } else if constexpr (std::is_same_v<C, v::Resizable>) {
                    window.set_resizable(c.on);
                } else if constexpr (std::is_same_v<C, v::EnableButtons>) {
                    window.set_enabled_buttons(c.close, c.minimise, c.maximise);
                } else if constexpr (std::is_same_v<C, v::Minimised>) {
                    window.set_minimised(c.on);
                } else if constexpr (std::is_same_v<C, v::Maximised>) {
                    window.set_maximised(c.on);
                } else if constexpr (std::is_same_v<C, v::Fullscreen>) {
                    // The wish is recorded even while the window is hidden, and the Visible branch
                    // applies it when the window is shown.
                    frame.fullscreen = c.on;
                    if (frame.visible) {
                        window.set_fullscreen(c.on);
                    }
                } else if constexpr (std::is_same_v<C, v::Decorations>) {
                    window.set_decorations(c.on);
                } else if constexpr (std::is_same_v<C, v::Level>) {
                    window.set_window_level(c.level);
                } else if constexpr (std::is_same_v<C, v::Icon>) {
                    // The null test comes first, so an absent image is never dereferenced; an
                    // absent or refused image leaves the window without an icon.
                    if (!c.image || !window.set_icon(*c.image)) {
                        window.remove_icon();
                    }
                } else if constexpr (std::is_same_v<C, v::Focus>) {
                    if (window.is_visible() && !window.is_minimised() && !window.has_focus()) {
                        window.focus();
                    }
                } else if constexpr (std::is_same_v<C, v::SetTheme>) {
                    window.set_dark_frame(c.theme == v::ThemeChoice::Dark);
                } else if constexpr (std::is_same_v<C, v::ContentProtected>) {
                    window.set_content_protected(c.on);
                } else if constexpr (std::is_same_v<C, v::CursorGrab>) {
                    // The window can confine the pointer but not lock it in place: a locked
                    // grab is a failure, ignored as the other failures of a grab are.
                    if (c.grab != v::Grab::Locked) {
                        (void)window.set_cursor_grab(c.grab == v::Grab::Confined);
                    }
                } else if constexpr (std::is_same_v<C, v::CursorVisible>) {
                    window.set_cursor_visible(c.on);
                } else if constexpr (std::is_same_v<C, v::RequestCut>) {
                    // The edit requests become input events. The panels have already run when
                    // frame_ui gets here, so a text field can only see them in a later pass.
                    frame.pending_input.push_back(toolkit::CutEvent{});
                } else if constexpr (std::is_same_v<C, v::RequestCopy>) {
                    frame.pending_input.push_back(toolkit::CopyEvent{});
                } else if constexpr (std::is_same_v<C, v::RequestPaste>) {
                    // The event carries the clipboard text this frame was given; the system
                    // clipboard is not read here.
                    frame.pending_input.push_back(toolkit::PasteEvent{frame.clipboard});
                }
                // Resize increments (SDL has no call for them), begin resize, text-input settings,
                // user attention, cursor position, mouse pass-through and screenshots are
                // ignored. Transparency is accepted but changes nothing: the presenters copy
                // opaque pixels (see Window::set_transparent).
            },
            command);
        // Once closed, the window stays hidden and the loop keeps ending, whatever follows.
        if (closing) {
            close();
        }
    }
}

} // namespace qm::ui
