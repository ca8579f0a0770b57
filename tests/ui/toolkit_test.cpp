// The toolkit layer's own rules: item spacing and alignment, strokes that land where they are
// asked, font fallback, texture handles, repaint requests and the pass counter.
#include "ui/graphics.h"
#include "ui/toolkit/gui_context.h"

#include <gtest/gtest.h>
#include <imgui.h>

namespace qm::ui::toolkit {
namespace {

RawInput input(double time) {
    RawInput raw;
    raw.time = time;
    raw.screen_size = Vec2{400.0f, 300.0f};
    return raw;
}

TEST(ToolkitLayout, SpacingIsAddedBetweenItemsOnly) {
    GuiContext gui;
    std::vector<Rect> rects;
    gui.run(input(0.0), [&](Ui& root) {
        // A pass whose layout measured new sizes lays out again: the last layout counts.
        rects.clear();
        rects.push_back(root.allocate_exact_size({10, 10}, Sense::hover()).rect);
        root.add_space(8.0f);
        rects.push_back(root.allocate_exact_size({10, 10}, Sense::hover()).rect);
        rects.push_back(root.allocate_exact_size({10, 10}, Sense::hover()).rect);
        root.horizontal([&](Ui& row) {
            row.add_space(5.0f);
            rects.push_back(row.allocate_exact_size({20, 10}, Sense::hover()).rect);
            rects.push_back(row.allocate_exact_size({20, 10}, Sense::hover()).rect);
            row.with_layout(Direction::RightToLeft, Align::Centre, [&](Ui& rest) {
                rects.push_back(rest.allocate_exact_size({30, 10}, Sense::hover()).rect);
                rest.add_space(4.0f);
                rects.push_back(rest.allocate_exact_size({30, 10}, Sense::hover()).rect);
            });
        });
    });
    ASSERT_EQ(rects.size(), 7u);
    EXPECT_EQ(rects[0].min, (Vec2{0, 0}));
    EXPECT_EQ(rects[1].min, (Vec2{0, 10 + 8 + 3})) << "space plus the spacing before the next item";
    EXPECT_EQ(rects[2].min, (Vec2{0, 21 + 10 + 3}));
    const float row_top = rects[2].max.y + 3;
    EXPECT_EQ(rects[3].min, (Vec2{5, row_top})) << "a space first gets no spacing";
    EXPECT_EQ(rects[4].min, (Vec2{5 + 20 + 8, row_top}));
    EXPECT_EQ(rects[5].max.x, 400.0f) << "right to left starts at the right edge";
    EXPECT_EQ(rects[6].max.x, 400.0f - 30 - 4 - 8);
}

TEST(ToolkitLayout, CentredItemsAndRowsCentredOnTheirTallestItem) {
    GuiContext gui;
    Rect small;
    Rect tall;
    Rect centred;
    for (int pass = 0; pass < 2; ++pass) {
        gui.run(input(pass), [&](Ui& root) {
            root.fixed_width(200.0f, Direction::TopDown, Align::Centre, [&](Ui& group) {
                centred = group.allocate_exact_size({50, 10}, Sense::hover()).rect;
            });
            root.horizontal([&](Ui& row) {
                small = row.allocate_exact_size({10, 10}, Sense::hover()).rect;
                tall = row.allocate_exact_size({10, 30}, Sense::hover()).rect;
            });
        });
    }
    EXPECT_EQ(centred.min.x, 75.0f);
    EXPECT_EQ(small.centre().y, tall.centre().y) << "the row measured its height in the first pass";
}

// A row that stood where a taller one stood in the previous pass settles where a fresh context
// puts it.
TEST(ToolkitLayout, ARowSettlesInOnePassAfterATallerOne) {
    auto place_short_row = [](GuiContext& gui, double time) {
        Rect item;
        gui.run(input(time), [&](Ui& root) {
            root.horizontal([&](Ui& row) {
                row.add_space(5.0f);
                item = row.allocate_exact_size({10, 10}, Sense::hover()).rect;
            });
        });
        return item;
    };
    GuiContext fresh;
    place_short_row(fresh, 0.0);
    const Rect expected = place_short_row(fresh, 0.1);

    GuiContext reused;
    for (int pass = 0; pass < 2; ++pass) {
        reused.run(input(pass), [&](Ui& root) {
            root.horizontal([&](Ui& row) { row.allocate_exact_size({10, 40}, Sense::hover()); });
        });
    }
    place_short_row(reused, 1.0);
    EXPECT_EQ(place_short_row(reused, 1.1), expected);
}

// Panels and rows seen for the first time are laid out where they settle in the pass that
// first shows them, and that pass asks for no other: a bottom panel taller than its minimum
// stands on the window's lower edge, its row centred on the row's tallest item.
TEST(ToolkitLayout, PanelsAndRowsSettleInTheirFirstPass) {
    GuiContext gui;
    std::vector<RepaintInfo> asked;
    gui.set_request_repaint_callback([&](const RepaintInfo& info) { asked.push_back(info); });
    struct Placed {
        Rect small;
        Rect tall;
        Rect central;
        bool operator==(const Placed&) const = default;
    };
    const auto pass = [&](double time) {
        Placed placed;
        FrameStyle frame;
        frame.inner_margin = Margin{24.0f, 24.0f, 9.0f, 9.0f};
        gui.run(input(time), [&](Ui& root) {
            root.bottom_panel("footer", frame, 20.0f, [&](Ui& panel) {
                panel.horizontal([&](Ui& row) {
                    placed.small = row.allocate_exact_size({10, 10}, Sense::hover()).rect;
                    placed.tall = row.allocate_exact_size({10, 20}, Sense::hover()).rect;
                });
            });
            root.central_panel(FrameStyle{}, [&](Ui& rest) { placed.central = rest.max_rect(); });
        });
        return placed;
    };
    const Placed first = pass(0.0);
    EXPECT_TRUE(asked.empty()) << "the first pass already settled";
    EXPECT_EQ(first.tall.max.y, 300.0f - 9.0f) << "the panel stands on the lower edge";
    EXPECT_EQ(first.central.max.y, 300.0f - 9.0f - 20.0f - 9.0f);
    EXPECT_EQ(first.small.centre().y, first.tall.centre().y);
    EXPECT_EQ(pass(0.1), first);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(gui.cumulative_pass_number(main_viewport_id), 2u) << "each run is one pass";
}

// A pass that lays out again acts on its input once: the click of its first layout is not
// seen again. While the button is held, a pass keeps its one layout, since a widget may act
// on the drag in every layout, and asks for the next pass instead.
TEST(ToolkitLayout, ALayoutRunAgainActsOnItsInputOnce) {
    GuiContext gui;
    int clicks = 0;
    int layouts = 0;
    int rows = 0;
    const auto pass = [&](double time, std::vector<InputEvent> events) {
        RawInput raw = input(time);
        raw.events = std::move(events);
        layouts = 0;
        gui.run(std::move(raw), [&](Ui& root) {
            ++layouts;
            if (root.allocate_exact_size({50, 20}, Sense::clicks()).clicked) {
                ++clicks;
            }
            // Each new row is measured for the first time in its pass.
            for (int row = 0; row < rows; ++row) {
                root.horizontal([](Ui& inside) { inside.allocate_exact_size({10, 10}, Sense::hover()); });
            }
        });
    };
    pass(0.0, {PointerMoved{{10.0f, 10.0f}}});
    rows = 1;
    pass(0.02, {PointerButtonEvent{{10.0f, 10.0f}, PointerButton::Primary, true}});
    EXPECT_EQ(layouts, 1) << "the button is held";
    rows = 2;
    pass(0.04, {PointerButtonEvent{{10.0f, 10.0f}, PointerButton::Primary, false}});
    EXPECT_EQ(layouts, 2);
    EXPECT_EQ(clicks, 1);
}

// Draws one pass into a buffer through the renderer.
std::vector<std::uint32_t> draw(GuiContext& gui, const std::function<void(Ui&)>& contents, int width,
                                int height) {
    RawInput raw = input(0.0);
    raw.screen_size = Vec2{static_cast<float>(width), static_cast<float>(height)};
    gui.run(raw, contents);
    const RendererFrame frame = gui.tessellate();
    renderer::SoftwareRenderer software;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width * height), 0);
    const auto target = renderer::make_raster_target(pixels.data(), pixels.size(), width, height);
    renderer::draw_direct(software, frame.primitives, frame.pixels_per_point, target, frame.deltas);
    return pixels;
}

TEST(ToolkitPainter, StrokesInsideAndOutsideCoverExactlyTheirBand) {
    GuiContext gui;
    const auto pixels = draw(
        gui,
        [](Ui& root) {
            root.painter().rect_stroke(Rect{{10, 10}, {20, 20}}, 0.0f, {1.0f, white}, StrokeKind::Inside);
            root.painter().rect_stroke(Rect{{40, 10}, {50, 20}}, 0.0f, {2.0f, white}, StrokeKind::Outside);
        },
        64, 32);
    auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y * 64 + x)] & 0xFFFFFF; };
    // Beside the band only the anti-aliasing fringe's last step shows, below 2 %.
    auto faint = [&](int x, int y) { return (at(x, y) & 0xFF) < 5; };
    // Inside: the rectangle's own edge pixels, nothing outside, nothing further in.
    EXPECT_EQ(at(10, 15), 0xFFFFFFu);
    EXPECT_EQ(at(19, 15), 0xFFFFFFu);
    EXPECT_TRUE(faint(9, 15));
    EXPECT_TRUE(faint(11, 15));
    // Outside, 2 wide: the two columns left of the edge.
    EXPECT_EQ(at(38, 15), 0xFFFFFFu);
    EXPECT_EQ(at(39, 15), 0xFFFFFFu);
    EXPECT_TRUE(faint(37, 15));
    EXPECT_TRUE(faint(40, 15));
}

TEST(ToolkitFonts, MissingGlyphsComeFromTheFallbackAndFontsAreBuiltOnce) {
    GuiContext gui;
    EXPECT_TRUE(gui.set_fonts(program_fonts()));
    EXPECT_FALSE(gui.set_fonts(program_fonts())) << "the same fonts again rebuild nothing";
    gui.run(input(0.0), [](Ui&) {});
    ImFont* sans = gui.font(FontFamily::Proportional, 12.0f);
    ASSERT_NE(sans, nullptr);
    EXPECT_NE(sans->FindGlyphNoFallback(0xFFFD), nullptr) << "U+FFFD comes from the fallback font";
    EXPECT_NE(sans->FindGlyphNoFallback(0x00E9), nullptr);
    EXPECT_EQ(sans->FallbackChar, 0xFFFD);
    EXPECT_EQ(sans->FontSize, 12.0f) << "baked at its size: one texel per pixel";
}

TEST(ToolkitTextures, DroppingAHandleFreesItsTextureAfterTheNextFrame) {
    GuiContext gui;
    renderer::ColorImage image{2, 2, std::vector<std::uint32_t>(4, 0xFF0000FFu)};
    std::optional<TextureHandle> handle = gui.load_texture("test", image, true);
    gui.run(input(0.0), [](Ui&) {});
    const RendererFrame first = gui.tessellate();
    ASSERT_EQ(first.deltas.set.size(), 2u) << "the font atlas, then the image";
    EXPECT_EQ(first.deltas.set[1].options.magnification, 0) << "nearest filtering";
    handle.reset();
    gui.run(input(0.1), [](Ui&) {});
    const RendererFrame second = gui.tessellate();
    EXPECT_EQ(second.deltas.free.size(), 1u);
}

TEST(ToolkitRepaint, RequestsCarryThePassAndTheDelay) {
    GuiContext gui;
    std::vector<RepaintInfo> asked;
    gui.set_request_repaint_callback([&](const RepaintInfo& info) { asked.push_back(info); });
    gui.run(input(0.0), [](Ui&) {});
    asked.clear();
    EXPECT_EQ(gui.cumulative_pass_number(main_viewport_id), 1u);
    gui.run(input(0.1), [&](Ui& root) {
        root.context().request_repaint_after(0.05);
        root.context().request_repaint_after(0.5);
    });
    ASSERT_EQ(asked.size(), 1u) << "a later request for the same pass is not sent again";
    EXPECT_EQ(asked[0].pass_number, 1u);
    EXPECT_DOUBLE_EQ(asked[0].delay_seconds, 0.05);
    EXPECT_EQ(gui.cumulative_pass_number(main_viewport_id), 2u);
}

// A focused text field asks to be drawn again exactly when its blinking cursor next appears
// or disappears (Dear ImGui's timing: 0.8 s shown, 0.4 s hidden, after 0.3 s steady following
// an edit), and a pass just before that instant still shows what the last one showed.
TEST(ToolkitRepaint, AFocusedFieldAsksForThePassesWhereItsCursorBlinks) {
    GuiContext gui;
    std::vector<RepaintInfo> asked;
    gui.set_request_repaint_callback([&](const RepaintInfo& info) { asked.push_back(info); });
    std::string text = "dossier";
    // The vertices drawn by a pass at `time`: the cursor's line adds some.
    const auto pass = [&](double time, std::vector<InputEvent> events = {}) {
        RawInput raw = input(time);
        raw.events = std::move(events);
        asked.clear();
        gui.run(std::move(raw), [&](Ui& root) { root.text_field(text, "", {200.0f, 28.0f}, TextStyle{}); });
        std::size_t vertices = 0;
        for (const auto& primitive : gui.tessellate().primitives) {
            if (const auto* mesh = std::get_if<renderer::Mesh>(&primitive.primitive)) {
                vertices += mesh->vertices.size();
            }
        }
        return vertices;
    };
    pass(0.0);
    pass(0.02, {PointerButtonEvent{{20.0f, 14.0f}, PointerButton::Primary, true}});
    pass(0.04, {PointerButtonEvent{{20.0f, 14.0f}, PointerButton::Primary, false}});
    double now = 0.06;
    const std::size_t shown = pass(now);
    ASSERT_EQ(asked.size(), 1u) << "the focused field asks for its next blink";
    bool visible = true;
    // Shown until 1.1 s after the pass before the click, hidden for 0.4 s, shown for 0.8 s,
    // hidden again.
    const double expected_delays[] = {1.1 - now, 0.4, 0.8, 0.4};
    for (const double expected : expected_delays) {
        ASSERT_EQ(asked.size(), 1u);
        const double delay = asked[0].delay_seconds;
        EXPECT_NEAR(delay, expected, 0.01);
        EXPECT_GT(delay, 0.0);
        const std::size_t before = pass(now + delay - 0.01);
        EXPECT_EQ(before == shown, visible) << "nothing changes before the instant asked for";
        ASSERT_EQ(asked.size(), 1u);
        now += delay;
        const std::size_t at = pass(now);
        visible = !visible;
        EXPECT_EQ(at == shown, visible) << "the cursor changes at the instant asked for";
    }
}

} // namespace
} // namespace qm::ui::toolkit
