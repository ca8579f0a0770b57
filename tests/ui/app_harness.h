// The program's real frames without a display: the runner builds the running application on
// SDL's offscreen video driver with an in-memory presenter, scripted pointer and key events
// go through dispatch_event like the window's own, and each redraw runs render_frame and
// frame_ui. Pictures are compared exactly with PNG goldens.
#pragma once

#include "ui/app_records.h"
#include "ui/runner.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm::ui::test {

// A loop that only records what the application asked of it.
class FakeLoop final : public toolkit::ActiveEventLoop {
public:
    void set_control_flow_wait() override {
        waits_until.reset();
        ++plain_waits;
    }
    void set_control_flow_wait_until(toolkit::Clock::time_point instant) override { waits_until = instant; }
    void exit() override { exit_requested = true; }
    bool exiting() const override { return exit_requested; }
    void request_redraw(std::uint32_t window_id) override { redraws.push_back(window_id); }

    bool exit_requested = false;
    int plain_waits = 0;
    std::optional<toolkit::Clock::time_point> waits_until;
    std::vector<std::uint32_t> redraws;
};

// SDL's video on the offscreen driver, for as long as the object lives.
class OffscreenVideo {
public:
    OffscreenVideo();
    ~OffscreenVideo();
    OffscreenVideo(const OffscreenVideo&) = delete;
    OffscreenVideo& operator=(const OffscreenVideo&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

// Window creation as the program does it, with a memory presenter that tests can reach.
struct HarnessPlatform {
    Platform platform;
    toolkit::MemoryPresenter* presenter = nullptr;
    int surfaces_made = 0;
    std::optional<std::string> fail_surface;
};
std::shared_ptr<HarnessPlatform> harness_platform();

// The GUI's time moves by this much in each pass of the harness, whatever the machine's
// speed: a slow pass (a sanitizer, a loaded machine) never makes a held key repeat.
inline constexpr double frame_time_step = 1.0 / 60.0;

class AppHarness {
public:
    // A runner in NotStarted with this shared record and the detected processor level (or the
    // given one), resumed at once.
    explicit AppHarness(engine::SharedState initial, std::optional<renderer::SimdLevel> level = std::nullopt);

    engine::SharedHandle& shared() { return shared_; }
    AppRunner& runner() { return runner_; }
    RunningApp& app() { return std::get<RunningApp>(runner_); }
    FakeLoop& loop() { return loop_; }
    toolkit::GuiContext& gui() { return *gui_; }

    // How many times the GUI asked for a repaint so far.
    std::uint64_t repaint_asks() const { return repaint_asks_; }
    // The requests the GUI made since the last call, as the program's callback sends them.
    std::vector<RepaintRequest> take_repaint_requests() { return std::exchange(repaint_requests_, {}); }
    // Runs one redraw, then as many more as the GUI asked for (at most `settle`).
    void frame(int settle = 4);
    void move_to(float x, float y);
    void press();
    void release();
    void click(float x, float y);
    // The pointer leaves the window, as when it is moved to the desktop.
    void leave();
    void type_text(const std::string& text);
    void key(SDL_Keycode key, bool down, std::uint16_t modifiers = 0);
    // Ctrl held, the key pressed and released, Ctrl let go; a frame after each.
    void ctrl_chord(SDL_Keycode key);
    // The wheel turned by `lines` (positive scrolls up) at the pointer.
    void wheel(int lines);

    // The last presented window buffer.
    const std::vector<std::uint32_t>& pixels() const;
    std::uint32_t width() const;
    std::uint32_t height() const;

private:
    void send(const SDL_Event& event);
    void primary_button(bool down);

    OffscreenVideo video_;
    std::shared_ptr<HarnessPlatform> platform_;
    engine::SharedHandle shared_;
    std::shared_ptr<toolkit::GuiContext> gui_;
    AppRunner runner_;
    FakeLoop loop_;
    float x_ = -100.0f;
    float y_ = -100.0f;
    std::uint64_t repaint_asks_ = 0;
    std::vector<RepaintRequest> repaint_requests_;
};

// Compares the buffer with tests/ui/screens/<name>.png; with QM_UI_UPDATE_GOLDEN=1 writes it
// instead. Returns an empty text when equal, else what differs.
std::string compare_with_golden(const std::string& name, const std::vector<std::uint32_t>& pixels,
                                std::uint32_t width, std::uint32_t height);

// The buffer as RGB bytes (the window buffer holds blue, green, red, alpha words).
std::vector<unsigned char> as_rgb(const std::vector<std::uint32_t>& pixels);
bool write_png(const std::filesystem::path& path, const std::vector<std::uint32_t>& pixels,
               std::uint32_t width, std::uint32_t height);

} // namespace qm::ui::test
