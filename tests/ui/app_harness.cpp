/*
 * Drives the application from tests and checks the pictures it draws. The constructor starts the
 * runner through a Resumed event; after that, input helpers wrap SDL events and send() passes them
 * to dispatch_event. Input alone draws nothing here: frame() delivers the redraws and repeats them
 * while the GUI keeps asking, counted by the repaint callback. The presented buffer is then read
 * through the harness platform's presenter and can be compared with a stored PNG.
 */
#include "app_harness.h"

#include "renderer/cpu_features.h"
#include "ui/repaint.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdlib>

#ifndef QM_UI_SCREENS_DIR
#error "QM_UI_SCREENS_DIR must name the folder of the screen goldens"
#endif

namespace qm::ui::test {

OffscreenVideo::OffscreenVideo() {
    // The hint counts only if set before the video subsystem starts, as SDL picks its driver then.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    ok_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

OffscreenVideo::~OffscreenVideo() {
    // SDL counts subsystem starts, so only a successful one is paired with a quit.
    if (ok_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

std::shared_ptr<HarnessPlatform> harness_platform() {
    auto harness = std::make_shared<HarnessPlatform>();
    // The callback is stored inside the harness itself; a shared pointer captured there would keep
    // the harness alive forever.
    std::weak_ptr<HarnessPlatform> weak = harness;
    harness->platform.create_surface = [weak](const std::shared_ptr<toolkit::Window>&)
        -> std::expected<std::unique_ptr<toolkit::Presenter>, std::string> {
        const auto self = weak.lock();
        // Read at each call, so a test can set or clear the failure between two surfaces. A
        // refused surface is not counted and leaves `presenter` as it was.
        if (self && self->fail_surface) {
            return std::unexpected(*self->fail_surface);
        }
        auto presenter = std::make_unique<toolkit::MemoryPresenter>();
        if (self) {
            // A borrowed pointer to the newest presenter; the caller of create_surface owns it, so
            // it is valid only while that owner keeps it.
            self->presenter = presenter.get();
            ++self->surfaces_made;
        }
        return presenter;
    };
    return harness;
}

AppHarness::AppHarness(engine::SharedState initial, std::optional<renderer::SimdLevel> level)
    : platform_(harness_platform()), shared_(std::move(initial)),
      gui_(std::make_shared<toolkit::GuiContext>()) {
    renderer::SoftwareRenderer software;
    software.options.simd_level = level.value_or(renderer::detect_simd_level());
    // Set before the Resumed event, so requests made during startup are recorded too. The callback
    // holds `this`, so the harness must stay at its address while the GUI can call it.
    gui_->set_request_repaint_callback([this](const toolkit::RepaintInfo& info) {
        ++repaint_asks_;
        repaint_requests_.push_back(repaint_request(info));
    });
    runner_ = NotStarted{std::move(software), main_viewport_settings(std::nullopt), gui_, shared_};
    LoopEvent resumed{toolkit::Resumed{}};
    dispatch_event(runner_, resumed, loop_, platform_->platform);
}

void AppHarness::send(const SDL_Event& event) {
    // The window id comes from app(), which throws std::bad_variant_access unless the runner is in
    // RunningApp.
    toolkit::WindowEvent window_event;
    window_event.window_id = app().window->id();
    window_event.kind = toolkit::WindowEventKind::Other;
    window_event.raw = event;
    LoopEvent delivered{window_event};
    dispatch_event(runner_, delivered, loop_, platform_->platform);
}

void AppHarness::frame(int settle) {
    // Also after a suspend and resume, which makes a new input adapter.
    if (auto* running = std::get_if<RunningApp>(&runner_)) {
        running->input->use_fixed_time_step(frame_time_step);
    }
    // The first pass always runs, so the default settle of 4 allows up to five redraws.
    for (int i = 0; i <= settle; ++i) {
        const std::uint64_t asked = repaint_asks_;
        // After frame() the list holds only what the last pass asked for.
        loop_.redraws.clear();
        toolkit::WindowEvent redraw;
        redraw.window_id = app().window->id();
        redraw.kind = toolkit::WindowEventKind::RedrawRequested;
        LoopEvent delivered{redraw};
        dispatch_event(runner_, delivered, loop_, platform_->platform);
        // The state is tested before the next pass because app() would throw once the application
        // has left RunningApp. An unchanged count means that the GUI has settled.
        if (!std::holds_alternative<RunningApp>(runner_) || repaint_asks_ == asked) {
            return;
        }
    }
}

void AppHarness::move_to(float x, float y) {
    // Kept for the button events, which carry a position of their own. Both kinds of event cut it
    // to whole pixels: 10.7 is sent as 10.
    x_ = x;
    y_ = y;
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = app().window->id();
    event.motion.x = static_cast<Sint32>(x);
    event.motion.y = static_cast<Sint32>(y);
    send(event);
}

void AppHarness::primary_button(bool down) {
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = app().window->id();
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.x = static_cast<Sint32>(x_);
    event.button.y = static_cast<Sint32>(y_);
    send(event);
}

void AppHarness::press() {
    primary_button(true);
}

void AppHarness::release() {
    primary_button(false);
}

// A frame after each step shows the GUI the hover, the press and the release in separate passes.
void AppHarness::click(float x, float y) {
    move_to(x, y);
    frame();
    press();
    frame();
    release();
    frame();
}

void AppHarness::leave() {
    // The same place outside the window as at the start, so a press without a new move_to does not
    // land on the last widget.
    x_ = -100.0f;
    y_ = -100.0f;
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = app().window->id();
    event.window.event = SDL_WINDOWEVENT_LEAVE;
    send(event);
}

void AppHarness::type_text(const std::string& text) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = app().window->id();
    // The event holds a fixed array of 32 bytes in SDL 2, so at most 31 bytes of text arrive;
    // longer text must be sent in parts.
    std::snprintf(event.text.text, sizeof event.text.text, "%s", text.c_str());
    send(event);
}

void AppHarness::key(SDL_Keycode code, bool down, std::uint16_t modifiers) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = app().window->id();
    event.key.keysym.sym = code;
    event.key.keysym.mod = modifiers;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    send(event);
}

// Ctrl and the key go down within the same frame; each release then gets its own. The last event
// carries no modifier, as Ctrl is up by then.
void AppHarness::ctrl_chord(SDL_Keycode code) {
    key(SDLK_LCTRL, true, KMOD_LCTRL);
    key(code, true, KMOD_LCTRL);
    frame();
    key(code, false, KMOD_LCTRL);
    frame();
    key(SDLK_LCTRL, false, KMOD_NONE);
    frame();
}

void AppHarness::wheel(int lines) {
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = app().window->id();
    event.wheel.y = lines;
    send(event);
}

// The presenter is null until a surface has been made, so this and the size getters need a harness
// that started successfully.
const std::vector<std::uint32_t>& AppHarness::pixels() const {
    return platform_->presenter->presented();
}

std::uint32_t AppHarness::width() const {
    return platform_->presenter->width();
}

std::uint32_t AppHarness::height() const {
    return platform_->presenter->height();
}

std::vector<unsigned char> as_rgb(const std::vector<std::uint32_t>& pixels) {
    std::vector<unsigned char> rgb;
    rgb.reserve(pixels.size() * 3);
    for (const std::uint32_t pixel : pixels) {
        // The word is 0xAARRGGBB: 0xFF102030 gives 10 20 30, and the alpha is dropped.
        rgb.insert(rgb.end(), {static_cast<unsigned char>(pixel >> 16),
                               static_cast<unsigned char>(pixel >> 8), static_cast<unsigned char>(pixel)});
    }
    return rgb;
}

bool write_png(const std::filesystem::path& path, const std::vector<std::uint32_t>& pixels,
               std::uint32_t width, std::uint32_t height) {
    const std::vector<unsigned char> rgb = as_rgb(pixels);
    return stbi_write_png(path.string().c_str(), static_cast<int>(width), static_cast<int>(height), 3,
                          rgb.data(), static_cast<int>(width * 3)) != 0;
}

std::string compare_with_golden(const std::string& name, const std::vector<std::uint32_t>& pixels,
                                std::uint32_t width, std::uint32_t height) {
    const std::filesystem::path path = std::filesystem::path(QM_UI_SCREENS_DIR) / (name + ".png");
    const char* update = std::getenv("QM_UI_UPDATE_GOLDEN");
    // Only the exact value "1" rewrites goldens; in that mode nothing is compared.
    if (update != nullptr && std::string(update) == "1") {
        return write_png(path, pixels, width, height) ? std::string() : "cannot write " + path.string();
    }
    int golden_width = 0;
    int golden_height = 0;
    int channels = 0;
    // The final 3 makes stb_image deliver RGB whatever the file holds, so the bytes line up with
    // as_rgb.
    unsigned char* golden = stbi_load(path.string().c_str(), &golden_width, &golden_height, &channels, 3);
    if (golden == nullptr) {
        return "no golden " + path.string();
    }
    std::string verdict;
    // Checked first because the loop below indexes the golden by the size of the actual picture.
    if (golden_width != static_cast<int>(width) || golden_height != static_cast<int>(height)) {
        verdict = "size differs";
    } else {
        const std::vector<unsigned char> rgb = as_rgb(pixels);
        std::size_t differing = 0;
        std::size_t first = 0;
        for (std::size_t i = 0; i < rgb.size(); ++i) {
            if (rgb[i] != golden[i]) {
                if (differing++ == 0) {
                    // The count is in bytes, up to three for a pixel, but the place is a pixel:
                    // byte 3007 is pixel 1002, which at width 800 is reported as (202, 1).
                    first = i / 3;
                }
            }
        }
        if (differing != 0) {
            verdict = std::to_string(differing) + " bytes differ, first at (" +
                      std::to_string(first % width) + ", " + std::to_string(first / width) + ")";
            // The actual picture is kept for viewing beside the golden; a difference in size
            // leaves no such file.
            write_png(std::filesystem::temp_directory_path() / ("qm_actual_" + name + ".png"), pixels, width,
                      height);
        }
    }
    stbi_image_free(golden);
    return verdict;
}

} // namespace qm::ui::test
