// The runner's four states under every kind of event, suspend and resume, the failures that
// end the loop with their debug forms, and the repaint requests.
#include "app_harness.h"

#include "ui/repaint.h"
#include "ui/window_frame.h"

#include <gtest/gtest.h>

namespace qm::ui {
namespace {

using test::AppHarness;
using test::FakeLoop;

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
        harness.loop().redraws.clear();
        LoopEvent request{RepaintRequest{toolkit::main_viewport_id, c.request_pass, toolkit::Clock::now()}};
        dispatch_event(harness.runner(), request, harness.loop());
        EXPECT_EQ(!harness.loop().redraws.empty(), c.redraw) << c.request_pass;
        EXPECT_TRUE(harness.loop().waits_until.has_value());
    }
    // The about-to-wait notification ends the batch with plain waiting again.
    LoopEvent about{toolkit::AboutToWait{}};
    dispatch_event(harness.runner(), about, harness.loop());
    EXPECT_FALSE(harness.loop().waits_until.has_value());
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
    harness.frame(0);
    EXPECT_EQ(harness.shared().lock()->screen, engine::Screen::Options);
    const std::uint64_t after_click = harness.repaint_asks();
    harness.frame(0);
    EXPECT_GT(harness.repaint_asks(), after_click) << "the pass that took the release asks for the next one";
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

} // namespace
} // namespace qm::ui
