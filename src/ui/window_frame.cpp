#include "ui/window_frame.h"

#include "ui/graphics.h"
#include "ui/repaint.h"
#include "ui/views/frame_layout.h"

#include <algorithm>
#include <utility>

namespace qm::ui {

std::expected<void, SurfaceFailure> handle_window_event(RunningApp& app, const toolkit::WindowEvent* event,
                                                        toolkit::ActiveEventLoop& loop) {
    if (event == nullptr) {
        wait_for_repaint_deadline(app, loop);
        return {};
    }
    loop.set_control_flow_wait();
    if (event->window_id != app.window->id()) {
        return {};
    }
    switch (event->kind) {
    case toolkit::WindowEventKind::CloseRequested:
        loop.exit();
        return {};
    case toolkit::WindowEventKind::RedrawRequested:
        // Whatever this frame still needs, it asks for again.
        app.repaint_deadline.reset();
        // Nobody sees a minimised or hidden window: it draws nothing, and the events that show
        // it again (shown, restored, exposed) ask for the frame that draws it at once.
        if (!app.window->is_visible() || app.window->is_minimised()) {
            return {};
        }
        return render_frame(app, loop);
    case toolkit::WindowEventKind::Other:
        if (app.input->on_window_event(*event)) {
            loop.request_redraw(app.window->id());
        }
        return {};
    }
    return {};
}

std::expected<void, SurfaceFailure> render_frame(RunningApp& app, toolkit::ActiveEventLoop& loop) {
    // 1. The surface follows the client area, at least 1 x 1 pixel.
    const toolkit::PixelSize client = app.window->inner_size();
    const std::uint32_t width = std::max<std::uint32_t>(1, client.width);
    const std::uint32_t height = std::max<std::uint32_t>(1, client.height);
    if (auto resized = app.surface->resize(width, height); !resized) {
        return std::unexpected(SurfaceFailure{resized.error(), std::string(surface_resize_function)});
    }

    // 2. Input, then the events the previous frame queued.
    toolkit::GuiContext& gui = *app.gui;
    const float pixels_per_point = app.input->native_pixels_per_point();
    toolkit::RawInput input = app.input->take_input(client, pixels_per_point);
    for (toolkit::InputEvent& pending : app.pending_input) {
        input.events.push_back(std::move(pending));
    }
    app.pending_input.clear();
    gui.set_clipboard_text(app.input->clipboard_text());

    // 3. The pass, 4. its platform output, 5. tessellation.
    FrameInputs frame{gui,
                      *app.window,
                      app.input->clipboard_text(),
                      app.ui,
                      app.fullscreen,
                      app.visible,
                      app.pending_input,
                      *app.input,
                      loop};
    const toolkit::PassOutput output =
        gui.run(std::move(input), [&](toolkit::Ui& root) { frame_ui(root, frame); });
    app.input->apply_platform_output(output.platform);
    RendererFrame shapes = gui.tessellate();

    // 6. Clear, 7. draw, 8. present. The presenter keeps its buffer while the size stays, and
    // the tile cache writes every pixel of a buffer it did not write last, so with the cache
    // the buffer is not cleared: only the tiles that changed are written. The deltas are
    // handed over, so the store keeps the images the GUI gave up instead of copying them.
    std::span<std::uint32_t> pixels = app.surface->pixels();
    const renderer::RasterTarget target =
        renderer::make_raster_target(pixels.data(), pixels.size(), width, height);
    if (app.renderer.options.tile_cache != 0) {
        renderer::draw_cached_onto(renderer::WindowPixels::LastFrame, app.renderer, shapes.primitives,
                                   shapes.pixels_per_point, target, std::move(shapes.deltas));
    } else {
        std::fill(pixels.begin(), pixels.end(), 0u);
        renderer::draw_direct(app.renderer, shapes.primitives, shapes.pixels_per_point, target,
                              std::move(shapes.deltas));
    }
    if (auto presented = app.surface->present(); !presented) {
        return std::unexpected(SurfaceFailure{presented.error(), std::string(surface_present_function)});
    }
    return {};
}

} // namespace qm::ui
