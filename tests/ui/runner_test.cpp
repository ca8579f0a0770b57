// The runner's four states under every kind of event, suspend and resume, the failures that
// end the loop with their debug forms, and the repaint requests.
#include "app_harness.h"

#include "engine/game_catalogue.h"
#include "engine/job_report.h"
#include "support/job_sandbox.h"

#include "renderer/pixel_blend.h"
#include "ui/repaint.h"
#include "ui/toolkit/imgui_adapter.h"
#include "ui/window_frame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qm::ui {
namespace {

using test::AppHarness;
using test::FakeLoop;
using namespace std::chrono_literals;

NotStarted not_started(std::shared_ptr<toolkit::GuiContext> gui = std::make_shared<toolkit::GuiContext>()) {
    return NotStarted{renderer::SoftwareRenderer{}, main_viewport_settings(std::nullopt), std::move(gui),
                      engine::SharedHandle{}};
}

LoopEvent window_event(std::uint32_t id, toolkit::WindowEventKind kind) {
    toolkit::WindowEvent event;
    event.window_id = id;
    event.kind = kind;
    return LoopEvent{event};
}

void deliver(AppHarness& harness, RepaintRequest request) {
    LoopEvent event{request};
    dispatch_event(harness.runner(), event, harness.loop());
}

// The about-to-wait notification that ends a batch of events.
void end_batch(AppHarness& harness) {
    LoopEvent about{toolkit::AboutToWait{}};
    dispatch_event(harness.runner(), about, harness.loop());
}

// Until the instant has passed on the program's clock (a sleep may end a little early on some
// systems).
void sleep_past(toolkit::Clock::time_point instant) {
    while (toolkit::Clock::now() < instant) {
        std::this_thread::sleep_until(instant);
    }
}

class RunnerTest : public testing::Test {
protected:
    void SetUp() override {
        if (!video_.ok()) {
            GTEST_SKIP() << "SDL's offscreen video driver is not available";
        }
    }
    test::OffscreenVideo video_;
};

TEST_F(RunnerTest, EventsBeforeTheWindowOnlySetPlainWaiting) {
    const auto platform = test::harness_platform();
    AppRunner runner = not_started();
    FakeLoop loop;
    std::vector<LoopEvent> events;
    events.push_back(window_event(1, toolkit::WindowEventKind::RedrawRequested));
    events.push_back(LoopEvent{toolkit::AboutToWait{}});
    events.push_back(LoopEvent{toolkit::Suspended{}});
    events.push_back(LoopEvent{toolkit::NewEvents{}});
    events.push_back(LoopEvent{toolkit::DeviceEvent{}});
    events.push_back(LoopEvent{toolkit::MemoryWarning{}});
    events.push_back(LoopEvent{RepaintRequest{}});
    for (LoopEvent& event : events) {
        dispatch_event(runner, event, loop, platform->platform);
    }
    EXPECT_TRUE(std::holds_alternative<NotStarted>(runner));
    EXPECT_EQ(loop.plain_waits, 2);
    EXPECT_FALSE(loop.exit_requested);
    EXPECT_TRUE(loop.redraws.empty());
    EXPECT_EQ(platform->surfaces_made, 0);
}

TEST_F(RunnerTest, ResumedBuildsWindowAndGraphicsAtOnce) {
    const auto platform = test::harness_platform();
    AppRunner runner = not_started();
    FakeLoop loop;
    LoopEvent resumed{toolkit::Resumed{}};
    dispatch_event(runner, resumed, loop, platform->platform);
    ASSERT_TRUE(std::holds_alternative<RunningApp>(runner));
    RunningApp& app = std::get<RunningApp>(runner);
    EXPECT_FALSE(app.fullscreen);
    EXPECT_TRUE(app.visible);
    EXPECT_EQ(app.window->inner_size(), (toolkit::PixelSize{1180, 740}));
    EXPECT_EQ(platform->surfaces_made, 1);
    EXPECT_FALSE(loop.exit_requested);
}

// The window first appears with its final size, limits and place: nothing moves after it shows.
TEST_F(RunnerTest, TheWindowFirstAppearsAtItsFinalSizeAndPlace) {
    struct Watch {
        // The window's size, place and size limits, as a text.
        static std::string geometry_of(SDL_Window* window) {
            int x = 0;
            int y = 0;
            int width = 0;
            int height = 0;
            int min_width = 0;
            int max_width = 0;
            SDL_GetWindowPosition(window, &x, &y);
            SDL_GetWindowSize(window, &width, &height);
            SDL_GetWindowMinimumSize(window, &min_width, nullptr);
            SDL_GetWindowMaximumSize(window, &max_width, nullptr);
            return std::to_string(width) + " x " + std::to_string(height) + " at (" + std::to_string(x) +
                   ", " + std::to_string(y) + "), widths " + std::to_string(min_width) + " to " +
                   std::to_string(max_width);
        }
        std::vector<std::string> shown;
    } watch;
    const SDL_EventFilter on_event = [](void* data, SDL_Event* event) {
        if (event->type == SDL_WINDOWEVENT && event->window.event == SDL_WINDOWEVENT_SHOWN) {
            static_cast<Watch*>(data)->shown.push_back(
                Watch::geometry_of(SDL_GetWindowFromID(event->window.windowID)));
        }
        return 0;
    };
    SDL_AddEventWatch(on_event, &watch);
    const auto platform = test::harness_platform();
    AppRunner runner = not_started();
    FakeLoop loop;
    LoopEvent resumed{toolkit::Resumed{}};
    dispatch_event(runner, resumed, loop, platform->platform);
    SDL_DelEventWatch(on_event, &watch);
    ASSERT_TRUE(std::holds_alternative<RunningApp>(runner));
    SDL_Window* window = std::get<RunningApp>(runner).window->sdl();
    EXPECT_EQ(watch.shown, std::vector<std::string>{Watch::geometry_of(window)});
    EXPECT_TRUE(watch.shown.empty() || watch.shown[0].ends_with("widths 1180 to 1180")) << watch.shown[0];
}

TEST_F(RunnerTest, SuspendAndResumeKeepTheWindowTheRendererAndTheFonts) {
    const auto platform = test::harness_platform();
    auto gui = std::make_shared<toolkit::GuiContext>();
    AppRunner runner = not_started(gui);
    FakeLoop loop;
    LoopEvent resumed{toolkit::Resumed{}};
    dispatch_event(runner, resumed, loop, platform->platform);
    RunningApp& first = std::get<RunningApp>(runner);
    const std::uint32_t window = first.window->id();
    const std::uint64_t builds = gui->font_builds();
    LoopEvent redraw = window_event(window, toolkit::WindowEventKind::RedrawRequested);
    dispatch_event(runner, redraw, loop, platform->platform);
    const std::size_t cached = std::get<RunningApp>(runner).renderer.cache.meshes.size();
    ASSERT_GT(cached, 0u);

    LoopEvent suspended{toolkit::Suspended{}};
    dispatch_event(runner, suspended, loop, platform->platform);
    ASSERT_TRUE(std::holds_alternative<WindowOnly>(runner));
    EXPECT_EQ(std::get<WindowOnly>(runner).window->id(), window);
    EXPECT_EQ(std::get<WindowOnly>(runner).renderer.cache.meshes.size(), cached);
    dispatch_event(runner, suspended, loop, platform->platform);
    EXPECT_TRUE(std::holds_alternative<WindowOnly>(runner));

    dispatch_event(runner, resumed, loop, platform->platform);
    ASSERT_TRUE(std::holds_alternative<RunningApp>(runner));
    RunningApp& again = std::get<RunningApp>(runner);
    EXPECT_EQ(again.window->id(), window);
    EXPECT_EQ(gui->font_builds(), builds);
    EXPECT_TRUE(again.ui.patcher_bg.has_value());
    EXPECT_TRUE(again.ui.brin_walk.has_value());
    EXPECT_EQ(platform->surfaces_made, 2);

    // Resumed while running builds the graphics anew on the same window.
    dispatch_event(runner, resumed, loop, platform->platform);
    ASSERT_TRUE(std::holds_alternative<RunningApp>(runner));
    EXPECT_EQ(std::get<RunningApp>(runner).window->id(), window);
    EXPECT_EQ(platform->surfaces_made, 3);
    EXPECT_FALSE(loop.exit_requested);
}

TEST_F(RunnerTest, FailuresBecomeFailedWithTheirDebugForm) {
    {
        const auto platform = test::harness_platform();
        platform->fail_surface = "DIB refusé";
        AppRunner runner = not_started();
        FakeLoop loop;
        LoopEvent resumed{toolkit::Resumed{}};
        dispatch_event(runner, resumed, loop, platform->platform);
        ASSERT_TRUE(std::holds_alternative<Failed>(runner));
        EXPECT_TRUE(loop.exit_requested);
        EXPECT_EQ(runner_error_debug(std::get<Failed>(runner).error),
                  "Surface { surface_error: \"DIB refusé\", function: \"création de la surface\" }");
    }
    {
        Platform platform = test::harness_platform()->platform;
        platform.create_window = [](const toolkit::WindowAttributes&)
            -> std::expected<std::shared_ptr<toolkit::Window>, std::string> {
            return std::unexpected("pas d'écran");
        };
        AppRunner runner = not_started();
        FakeLoop loop;
        app_resumed(runner, loop, platform);
        ASSERT_TRUE(std::holds_alternative<Failed>(runner));
        EXPECT_EQ(runner_error_debug(std::get<Failed>(runner).error), "CreateWindowOs(\"pas d'écran\")");
    }
    for (const bool at_present : {false, true}) {
        AppHarness harness(engine::SharedState{});
        toolkit::MemoryPresenter& presenter = static_cast<toolkit::MemoryPresenter&>(*harness.app().surface);
        (at_present ? presenter.fail_next_present("BitBlt") : presenter.fail_next_resize("trop grand"));
        const std::uint32_t id = harness.app().window->id();
        LoopEvent redraw = window_event(id, toolkit::WindowEventKind::RedrawRequested);
        dispatch_event(harness.runner(), redraw, harness.loop());
        ASSERT_TRUE(std::holds_alternative<Failed>(harness.runner()));
        EXPECT_TRUE(harness.loop().exit_requested);
        EXPECT_EQ(
            runner_error_debug(std::get<Failed>(harness.runner()).error),
            at_present
                ? "Surface { surface_error: \"BitBlt\", function: \"présentation de la surface\" }"
                : "Surface { surface_error: \"trop grand\", function: \"redimensionnement de la surface\" }");
        // After a failure every event asks the loop to exit again and nothing is drawn.
        harness.loop().exit_requested = false;
        dispatch_event(harness.runner(), redraw, harness.loop());
        EXPECT_TRUE(harness.loop().exit_requested);
        harness.loop().exit_requested = false;
        LoopEvent resumed{toolkit::Resumed{}};
        dispatch_event(harness.runner(), resumed, harness.loop());
        EXPECT_TRUE(harness.loop().exit_requested);
        harness.loop().exit_requested = false;
        LoopEvent suspended{toolkit::Suspended{}};
        dispatch_event(harness.runner(), suspended, harness.loop());
        EXPECT_TRUE(harness.loop().exit_requested);
    }
}

TEST_F(RunnerTest, SuppressedErrorsNestTheirDebugForm) {
    const RunnerError inner{SurfaceError{"e", "f"}};
    const RunnerError outer{SuppressedEventLoopError{"code 3", std::make_shared<const RunnerError>(inner)}};
    EXPECT_EQ(
        runner_error_debug(outer),
        "SuppressedEventLoop { event_loop_error: \"code 3\", suppressed: Surface { surface_error: \"e\", "
        "function: \"f\" } }");
    EXPECT_EQ(runner_error_debug(RunnerError{EventLoopError{"a \"b\""}}), "EventLoop(\"a \\\"b\\\"\")");
}

TEST_F(RunnerTest, CloseRequestExitsWithoutDrawingAndOtherWindowsAreIgnored) {
    AppHarness harness(engine::SharedState{});
    const std::uint32_t id = harness.app().window->id();
    const std::uint64_t presented =
        static_cast<toolkit::MemoryPresenter&>(*harness.app().surface).present_count();
    LoopEvent other = window_event(id + 1000, toolkit::WindowEventKind::RedrawRequested);
    dispatch_event(harness.runner(), other, harness.loop());
    LoopEvent close = window_event(id, toolkit::WindowEventKind::CloseRequested);
    dispatch_event(harness.runner(), close, harness.loop());
    EXPECT_TRUE(harness.loop().exit_requested);
    EXPECT_TRUE(std::holds_alternative<RunningApp>(harness.runner()));
    EXPECT_EQ(static_cast<toolkit::MemoryPresenter&>(*harness.app().surface).present_count(), presented);
}

TEST_F(RunnerTest, RepaintRequestsRedrawOnlyForTheCurrentOrPreviousPass) {
    AppHarness harness(engine::SharedState{});
    harness.frame();
    harness.frame();
    const std::uint64_t pass = harness.gui().cumulative_pass_number(toolkit::main_viewport_id);
    ASSERT_GE(pass, 2u);
    struct Case {
        std::uint64_t request_pass;
        bool redraw;
    };
    for (const Case c : {Case{pass, true}, Case{pass - 1, true}, Case{pass - 2, false}}) {
        for (const auto delay : {0ms, 30ms}) {
            harness.loop().redraws.clear();
            harness.app().repaint_deadline.reset();
            const auto asked = toolkit::Clock::now();
            deliver(harness, RepaintRequest{toolkit::main_viewport_id, c.request_pass, asked + delay});
            end_batch(harness);
            if (delay == 0ms) {
                EXPECT_EQ(!harness.loop().redraws.empty(), c.redraw) << c.request_pass;
            } else {
                EXPECT_TRUE(harness.loop().redraws.empty()) << "a delayed request waits";
                EXPECT_EQ(harness.loop().waits_until.has_value(), c.redraw) << c.request_pass;
            }
        }
    }
}

// Input and delay-0 requests redraw at once; a delayed request makes the loop wait until its
// deadline (the earliest pending one wins) and redraws when the loop wakes there.
TEST_F(RunnerTest, DelayedRepaintRequestsRedrawAtTheirDeadline) {
    struct Case {
        const char* name;
        std::vector<std::chrono::milliseconds> delays;
        bool at_once;
        std::chrono::milliseconds waited;
    };
    const Case cases[] = {
        {"delay 0", {0ms}, true, 0ms},
        {"delay 50 ms", {50ms}, false, 50ms},
        {"the earlier second", {80ms, 30ms}, false, 30ms},
        {"the earlier first", {30ms, 80ms}, false, 30ms},
        {"delay 0 beside a delayed one", {50ms, 0ms}, true, 0ms},
    };
    for (const Case& c : cases) {
        AppHarness harness(engine::SharedState{});
        harness.frame();
        harness.take_repaint_requests();
        harness.loop().redraws.clear();
        const std::uint64_t pass = harness.gui().cumulative_pass_number(toolkit::main_viewport_id);
        const auto asked = toolkit::Clock::now();
        for (const auto delay : c.delays) {
            deliver(harness, RepaintRequest{toolkit::main_viewport_id, pass, asked + delay});
        }
        end_batch(harness);
        EXPECT_EQ(!harness.loop().redraws.empty(), c.at_once) << c.name;
        if (c.at_once) {
            continue;
        }
        ASSERT_TRUE(harness.loop().waits_until.has_value()) << c.name;
        EXPECT_EQ(*harness.loop().waits_until, asked + c.waited) << c.name;
        // The loop wakes at the instant with no event: the batch is empty and ends at once.
        sleep_past(*harness.loop().waits_until);
        end_batch(harness);
        EXPECT_EQ(harness.loop().redraws.size(), 1u) << c.name;
        EXPECT_FALSE(harness.loop().waits_until.has_value()) << c.name;
    }
}

engine::SharedState job_state() {
    engine::SharedState state;
    for (const engine::GameId game : engine::all_games) {
        state.detected_folders[game] = std::nullopt;
    }
    state.screen = engine::Screen::Processing;
    state.selected_game = engine::GameId::Va;
    state.busy = true;
    state.progress = 0.3f;
    return state;
}

std::uint64_t presents(AppHarness& harness) {
    return static_cast<toolkit::MemoryPresenter&>(*harness.app().surface).present_count();
}

// One redraw; its repaint requests are returned undelivered. The frame's end is `ended`.
std::vector<RepaintRequest> draw(AppHarness& harness, toolkit::Clock::time_point& ended) {
    harness.take_repaint_requests();
    harness.frame(0);
    ended = toolkit::Clock::now();
    return harness.take_repaint_requests();
}

void deliver_all(AppHarness& harness, const std::vector<RepaintRequest>& requests) {
    for (const RepaintRequest& request : requests) {
        deliver(harness, request);
    }
}

// One redraw, then the batch of events that handles its requests.
void draw_and_handle(AppHarness& harness, toolkit::Clock::time_point& ended) {
    deliver_all(harness, draw(harness, ended));
    end_batch(harness);
}

// After the batch that handled a frame's requests, the loop either redraws at once or waits
// for a deadline no later than 50 ms after the frame.
testing::AssertionResult next_frame_within_50_ms(AppHarness& harness, toolkit::Clock::time_point frame_end) {
    if (!harness.loop().redraws.empty()) {
        return testing::AssertionSuccess();
    }
    if (!harness.loop().waits_until) {
        return testing::AssertionFailure() << "the loop waits for nothing";
    }
    const auto late = *harness.loop().waits_until - (frame_end + 50ms);
    if (late > toolkit::Clock::duration::zero()) {
        return testing::AssertionFailure() << "the next frame comes " << late / 1us << " us late";
    }
    return testing::AssertionSuccess();
}

// The loop wakes at its deadline and draws the frame it was waiting for. On a slow machine
// (under a sanitizer) a frame can outlast its own 50 ms: the loop then redraws at once.
void wake_and_draw(AppHarness& harness, toolkit::Clock::time_point& ended,
                   std::vector<RepaintRequest>& asked) {
    if (harness.loop().redraws.empty()) {
        ASSERT_TRUE(harness.loop().waits_until.has_value());
        sleep_past(*harness.loop().waits_until);
        end_batch(harness);
        ASSERT_EQ(harness.loop().redraws.size(), 1u);
    }
    harness.loop().redraws.clear();
    asked = draw(harness, ended);
}

// While a job runs every frame leads to a next one within 50 ms, whatever the pass count does
// between a request and its handling, with input in the middle, and up to the job's end.
TEST_F(RunnerTest, WhileBusyEveryFrameLeadsToTheNextWithin50Ms) {
    AppHarness harness(job_state());
    // The first frames measure the layout and ask for more at once.
    harness.frame();
    toolkit::Clock::time_point ended;
    std::vector<RepaintRequest> asked;
    const auto started = toolkit::Clock::now();
    draw_and_handle(harness, ended);
    EXPECT_TRUE(next_frame_within_50_ms(harness, ended)) << "a frame of the job";
    // The frame's requests come due 50 ms after it started at the earliest: until then the
    // loop must wait for them.
    if (toolkit::Clock::now() < started + 50ms) {
        ASSERT_TRUE(harness.loop().redraws.empty()) << "the job's frames wait for their deadline";
    }

    // The pass count moves on by two before the first frame's requests are handled: input
    // draws two frames, whose own requests come first.
    wake_and_draw(harness, ended, asked);
    const std::vector<RepaintRequest> late = asked;
    harness.move_to(300, 300);
    asked = draw(harness, ended);
    harness.move_to(310, 300);
    const std::vector<RepaintRequest> second = draw(harness, ended);
    asked.insert(asked.end(), second.begin(), second.end());
    asked.insert(asked.end(), late.begin(), late.end());
    deliver_all(harness, asked);
    end_batch(harness);
    EXPECT_TRUE(next_frame_within_50_ms(harness, ended)) << "the pass count moved on by two";

    // Input in the middle of the job: a click's frames redraw at once, then the chain goes on.
    harness.move_to(600, 640);
    harness.press();
    for (int frame = 0; frame < 3; ++frame) {
        harness.loop().redraws.clear();
        asked = draw(harness, ended);
        if (frame == 0) {
            harness.release();
        }
        deliver_all(harness, asked);
        end_batch(harness);
        EXPECT_TRUE(next_frame_within_50_ms(harness, ended)) << "input, frame " << frame;
    }

    // The job ends between two frames: the frame at the deadline shows its end and the loop
    // then waits for nothing.
    harness.loop().redraws.clear();
    draw_and_handle(harness, ended);
    {
        const engine::SharedLock state = harness.shared().lock();
        state->busy = false;
        state->screen = engine::Screen::Report;
    }
    const std::uint64_t before = presents(harness);
    wake_and_draw(harness, ended, asked);
    EXPECT_EQ(presents(harness), before + 1);
    // The new screen measures its layout in a frame or two more, drawn at once.
    for (int frame = 0; frame < 4; ++frame) {
        harness.loop().redraws.clear();
        deliver_all(harness, asked);
        end_batch(harness);
        if (harness.loop().redraws.empty()) {
            break;
        }
        asked = draw(harness, ended);
    }
    EXPECT_TRUE(harness.loop().redraws.empty());
    EXPECT_FALSE(harness.loop().waits_until.has_value()) << "nothing moves on the Report screen";
}

// Nobody sees a hidden window: its deadline passes without a frame, and showing it draws at
// once, which starts the job's frames again.
TEST_F(RunnerTest, AHiddenWindowDrawsNothingUntilShownThenAtOnce) {
    AppHarness harness(job_state());
    // The first frames measure the layout and ask for more at once.
    harness.frame();
    toolkit::Clock::time_point ended;
    std::vector<RepaintRequest> asked;
    draw_and_handle(harness, ended);
    harness.app().window->set_visible(false);
    const std::uint64_t before = presents(harness);
    wake_and_draw(harness, ended, asked);
    EXPECT_EQ(presents(harness), before) << "a hidden window draws nothing";
    EXPECT_TRUE(asked.empty());
    end_batch(harness);
    EXPECT_FALSE(harness.loop().waits_until.has_value());

    harness.app().window->set_visible(true);
    toolkit::WindowEvent shown;
    shown.window_id = harness.app().window->id();
    shown.raw.type = SDL_WINDOWEVENT;
    shown.raw.window.windowID = shown.window_id;
    shown.raw.window.event = SDL_WINDOWEVENT_SHOWN;
    LoopEvent event{shown};
    harness.loop().redraws.clear();
    dispatch_event(harness.runner(), event, harness.loop());
    ASSERT_EQ(harness.loop().redraws.size(), 1u) << "shown again, it draws at once";
    asked = draw(harness, ended);
    EXPECT_EQ(presents(harness), before + 1);
    deliver_all(harness, asked);
    end_batch(harness);
    EXPECT_TRUE(next_frame_within_50_ms(harness, ended));
}

// A fresh start's first redraw already shows the settled window (the footer on the lower
// edge, every row centred) and asks for no other.
TEST_F(RunnerTest, TheFirstRedrawIsTheSettledOne) {
    engine::SharedState state;
    for (const engine::GameId game : engine::all_games) {
        state.detected_folders[game] = std::nullopt;
    }
    AppHarness harness(state);
    harness.frame(0);
    EXPECT_EQ(harness.repaint_asks(), 0u);
    const std::vector<std::uint32_t> first = harness.pixels();
    harness.frame(0);
    EXPECT_EQ(harness.repaint_asks(), 0u);
    EXPECT_TRUE(harness.pixels() == first) << "the second redraw draws what the first drew";
}

// The frame hands the pass's texture deltas to the renderer: an image the program registers
// becomes the renderer's texture as it is, with no copy.
TEST_F(RunnerTest, TheFrameGivesRegisteredImagesToTheRendererWithoutACopy) {
    AppHarness harness(engine::SharedState{});
    constexpr std::uint32_t test_pixel = 0xFF102030u;
    renderer::ColorImage image{2, 1, {test_pixel, test_pixel}};
    const std::uint32_t* const source = image.pixels.data();
    const toolkit::TextureHandle handle = harness.gui().load_texture("test", std::move(image), false);
    harness.frame(0);
    const renderer::RasterTexture* texture = renderer::find_texture(
        harness.app().renderer.textures, from_imgui_texture(reinterpret_cast<ImTextureID>(handle.id())));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->texels.data(), source);
    EXPECT_EQ(texture->first_texel, renderer::swap_red_blue_bytes(test_pixel)) << "swapped in place";
}

// A press and its release in one batch of events: the release waits for the next pass, and
// every pass that took input asks for one more, so the click's action shows without further
// input.
TEST_F(RunnerTest, AFastClickActsAndShowsWithoutFurtherInput) {
    engine::SharedState state;
    for (const engine::GameId game : engine::all_games) {
        state.detected_folders[game] = std::nullopt;
    }
    AppHarness harness(state);
    harness.frame();
    harness.move_to(274, 345);
    harness.frame();
    harness.press();
    harness.release();
    const std::uint64_t asked = harness.repaint_asks();
    harness.frame(0);
    EXPECT_EQ(harness.shared().lock()->screen, engine::Screen::Library);
    EXPECT_GT(harness.repaint_asks(), asked);
    const std::uint64_t after_press = harness.repaint_asks();
    harness.frame(0);
    EXPECT_EQ(harness.shared().lock()->screen, engine::Screen::Options);
    EXPECT_GT(harness.repaint_asks(), after_press) << "the pass that took the release asks for the next one";
    harness.frame(0);
    const std::uint64_t settled = harness.repaint_asks();
    harness.frame(0);
    harness.frame(0);
    EXPECT_EQ(harness.repaint_asks(), settled) << "without input the GUI asks for nothing";
}

// Tab moves the keyboard focus through what senses clicks, in layout order (the title bar's
// two buttons, the footer's two links, then the cards); Enter activates the focused one.
TEST_F(RunnerTest, TabAndEnterActivateTheFocusedCard) {
    engine::SharedState state;
    for (const engine::GameId game : engine::all_games) {
        state.detected_folders[game] = std::nullopt;
    }
    AppHarness harness(state);
    harness.frame();
    for (int tab = 0; tab < 6; ++tab) {
        harness.key(SDLK_TAB, true);
        harness.frame();
        harness.key(SDLK_TAB, false);
        harness.frame();
    }
    EXPECT_EQ(harness.shared().lock()->screen, engine::Screen::Library);
    harness.key(SDLK_RETURN, true);
    harness.frame();
    harness.key(SDLK_RETURN, false);
    harness.frame();
    const engine::SharedLock after = harness.shared().lock();
    EXPECT_EQ(after->screen, engine::Screen::Options);
    EXPECT_EQ(after->selected_game, engine::GameId::Qma) << "the sixth stop is the second card";
}

TEST_F(RunnerTest, RepaintRequestsBeforeGraphicsOrAfterFailureAreIgnored) {
    FakeLoop loop;
    AppRunner waiting = not_started();
    LoopEvent request{RepaintRequest{toolkit::main_viewport_id, 0, toolkit::Clock::now()}};
    dispatch_event(waiting, request, loop);
    AppRunner failed = Failed{RunnerError{EventLoopError{"x"}}};
    dispatch_event(failed, request, loop);
    EXPECT_TRUE(loop.redraws.empty());
    EXPECT_FALSE(loop.waits_until.has_value());
}

TEST_F(RunnerTest, RepaintCallbackSendsThroughTheProxyAndDropsAfterTheLoop) {
    std::optional<RepaintProxy> proxy;
    {
        auto loop = toolkit::EventLoop<RepaintRequest>::create("offscreen");
        ASSERT_TRUE(loop.has_value()) << loop.error();
        proxy = loop->create_proxy();
        const auto callback = request_repaint_callback(*proxy);
        int handled = 0;
        std::optional<RepaintRequest> seen;
        const auto before = toolkit::Clock::now();
        callback(toolkit::RepaintInfo{toolkit::main_viewport_id, 0.05, 7});
        const int code = loop->run_app([&](LoopEvent& event, toolkit::ActiveEventLoop& active) {
            if (auto* request = std::get_if<RepaintRequest>(&event)) {
                seen = *request;
                ++handled;
                active.exit();
            }
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(handled, 1);
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->pass_number, 7u);
        EXPECT_GE(seen->deadline, before + std::chrono::milliseconds(50));
    }
    // The loop has ended: the request is dropped, nothing is posted.
    EXPECT_FALSE(proxy->send(RepaintRequest{}));
}

// What the runner asks of the loop, noted on its way to the real loop.
class LoopSpy final : public toolkit::ActiveEventLoop {
public:
    explicit LoopSpy(toolkit::ActiveEventLoop& loop) : loop_(loop) {}
    void set_control_flow_wait() override {
        wait_until.reset();
        loop_.set_control_flow_wait();
    }
    void set_control_flow_wait_until(toolkit::Clock::time_point instant) override {
        wait_until = instant;
        loop_.set_control_flow_wait_until(instant);
    }
    void exit() override { loop_.exit(); }
    bool exiting() const override { return loop_.exiting(); }
    void request_redraw(std::uint32_t window_id) override {
        redraw_asked = true;
        loop_.request_redraw(window_id);
    }

    std::optional<toolkit::Clock::time_point> wait_until;
    bool redraw_asked = false;

private:
    toolkit::ActiveEventLoop& loop_;
};

enum class JobShape { FailsAtOnce, Restores, DownloadsInSteps, DownloadsWithInput };

// Short jobs through the program's own event loop on SDL's offscreen driver, one after the
// other. While a job runs, every frame leaves the loop with a next frame at most 50 ms away
// (at once, at a deadline, or a repaint request still queued), and so does every frame that
// asked for one; a loop left asleep with nothing to wake it is a stall and fails at once. The
// frame after a job's end shows it.
class ShortJobs : public testing::TestWithParam<std::tuple<JobShape, int>> {
protected:
    void SetUp() override {
        if (!video_.ok()) {
            GTEST_SKIP() << "SDL's offscreen video driver is not available";
        }
    }
    test::OffscreenVideo video_;
};

TEST_P(ShortJobs, EveryFrameLeadsToTheNextAndTheFrameAfterTheEndShowsIt) {
    constexpr int jobs_per_run = 25;
    const JobShape shape = std::get<0>(GetParam());
    const bool downloads = shape == JobShape::DownloadsInSteps || shape == JobShape::DownloadsWithInput;
    qm::test::JobSandbox jobs;
    const std::filesystem::path game = jobs.sandbox().make_dir("jeu");
    qm::test::write_file(game / "data.win", "traduit");
    qm::test::write_file(game / "data.win.bak", "original");
    // Three progress steps, 15 ms apart; the body is no archive, so the job then fails.
    qm::test::HttpReply pack = qm::test::HttpReply::generated(3 * 65536);
    pack.piece_size = 65536;
    pack.piece_delay = 15ms;
    jobs.server().route("/downloads/Quillmoor.Red.and.Ambrel.v2.1.4.FR.Windows.zip", pack);
    {
        const engine::SharedLock state = jobs.shared().lock();
        for (const engine::GameId id : engine::all_games) {
            state->detected_folders[id] = std::nullopt;
        }
        state->selected_game = engine::GameId::Va;
        state->full_pack_mode = downloads;
        state->game_folder_text = shape == JobShape::Restores ? game.string() : "";
        state->destination_text = (jobs.sandbox().root() / "pack").string();
        state->screen = engine::Screen::Options;
    }

    auto created = toolkit::EventLoop<RepaintRequest>::create("offscreen");
    ASSERT_TRUE(created.has_value()) << created.error();
    toolkit::EventLoop<RepaintRequest>& loop = *created;
    auto gui = std::make_shared<toolkit::GuiContext>();
    // What the GUI asked for since the last frame began: anything, and a repaint after at
    // most 50 ms (only a frame that saw the job running asks for that here).
    bool asked = false;
    bool asked_within_50_ms = false;
    gui->set_request_repaint_callback([send = request_repaint_callback(loop.create_proxy()), &asked,
                                       &asked_within_50_ms](const toolkit::RepaintInfo& info) {
        asked = true;
        asked_within_50_ms = asked_within_50_ms || (info.delay_seconds > 0.0 && info.delay_seconds <= 0.05);
        send(info);
    });
    const auto platform = test::harness_platform();
    AppRunner runner =
        NotStarted{renderer::SoftwareRenderer{}, main_viewport_settings(std::nullopt), gui, jobs.shared()};

    // Should the loop fall asleep for good, this wakes it once, late, to end the test.
    const std::uint32_t watchdog_type = SDL_RegisterEvents(1);
    std::atomic<bool> watchdog_fired{false};
    std::mutex watchdog_mutex;
    std::condition_variable watchdog_stop;
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock lock(watchdog_mutex);
        if (!watchdog_stop.wait_for(lock, 30s, [&] { return finished; })) {
            watchdog_fired = true;
            SDL_Event event{};
            event.type = watchdog_type;
            SDL_PushEvent(&event);
        }
    });

    std::optional<LoopSpy> spy;
    int started = 0;
    int shown_ends = 0;
    bool chain = false;
    toolkit::Clock::time_point frame_end;
    float pushed_progress = -1.0f;
    std::string fault;
    const auto busy_now = [&] { return jobs.shared().lock()->busy; };
    loop.run_app([&](LoopEvent& event, toolkit::ActiveEventLoop& active) {
        if (!spy) {
            spy.emplace(active);
        }
        const auto* window_event = std::get_if<toolkit::WindowEvent>(&event);
        const bool redraw =
            window_event != nullptr && window_event->kind == toolkit::WindowEventKind::RedrawRequested;
        RunningApp* app = std::get_if<RunningApp>(&runner);
        const std::uint64_t before = app != nullptr ? platform->presenter->present_count() : 0;
        // Busy cannot come on during a frame (only this handler starts jobs): on before and
        // after the frame, the frame saw it on. A frame that saw it on asks for the next one
        // within 50 ms; one that saw it off shows the job's end.
        const bool busy_before = busy_now();
        if (redraw) {
            asked = false;
            asked_within_50_ms = false;
        }
        dispatch_event(runner, event, *spy, platform->platform);
        if (redraw && app != nullptr && platform->presenter->present_count() > before) {
            const bool saw_busy = asked_within_50_ms;
            if (busy_before && busy_now() && !saw_busy) {
                fault = "a frame of the job asks for no next frame within 50 ms";
            }
            chain = asked;
            frame_end = toolkit::Clock::now();
            spy->redraw_asked = false;
            if (!saw_busy && shown_ends < started) {
                ++shown_ends;
            }
        }
        if (!std::holds_alternative<toolkit::AboutToWait>(event) || active.exiting()) {
            return;
        }
        const std::uint32_t wake_type = loop.base().wake_up_type();
        const bool request_queued = SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, wake_type, wake_type) > 0;
        if (watchdog_fired) {
            fault = "the loop stalled";
        } else if (fault.empty() && chain && !spy->redraw_asked && !request_queued) {
            if (!spy->wait_until) {
                fault = "the loop sleeps with nothing to wake it";
            } else if (*spy->wait_until > frame_end + 50ms) {
                fault = "the next frame is due " + std::to_string((*spy->wait_until - frame_end) / 1ms) +
                        " ms after the last";
            }
        }
        if (!fault.empty()) {
            fault += " during job " + std::to_string(started);
            active.exit();
            return;
        }
        if (shown_ends == started) {
            if (started == jobs_per_run) {
                active.exit();
                return;
            }
            ++started;
            const bool restore = !downloads;
            engine::start_worker(jobs.shared(), restore, "Préparation de l'installation...", 0.05f,
                                 jobs.server().url(""));
            spy->request_redraw(std::get<RunningApp>(runner).window->id());
            return;
        }
        // Input in the middle of the job: the pointer moves each time the progress does.
        const float progress = jobs.shared().lock()->progress;
        if (shape == JobShape::DownloadsWithInput && progress != pushed_progress) {
            pushed_progress = progress;
            SDL_Event motion{};
            motion.type = SDL_MOUSEMOTION;
            motion.motion.windowID = std::get<RunningApp>(runner).window->id();
            motion.motion.x = 300 + started;
            motion.motion.y = 300;
            SDL_PushEvent(&motion);
        }
    });
    {
        std::lock_guard lock(watchdog_mutex);
        finished = true;
    }
    watchdog_stop.notify_one();
    watchdog.join();
    runner = Failed{};
    EXPECT_EQ(fault, "");
    EXPECT_EQ(shown_ends, jobs_per_run);
}

// Four shapes of job, two runs each: 200 jobs.
INSTANTIATE_TEST_SUITE_P(Shapes, ShortJobs,
                         testing::Combine(testing::Values(JobShape::FailsAtOnce, JobShape::Restores,
                                                          JobShape::DownloadsInSteps,
                                                          JobShape::DownloadsWithInput),
                                          testing::Values(0, 1)));

} // namespace
} // namespace qm::ui
