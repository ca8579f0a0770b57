/*
 * Composes the screen area from nested layout callbacks: the background and margin first, then the
 * head row and separator, then the one view that matches the screen. The screen value is passed
 * down by copy, so the title, steps and body of one frame agree even if a view changes the
 * application's state meanwhile.
 */
#include "ui/views/screen_dispatcher.h"

#include "ui/views/job_screens.h"
#include "ui/views/library_screen.h"
#include "ui/views/options_screen.h"
#include "ui/views/view_palette.h"

#include <array>
#include <utility>

namespace qm::ui {

using engine::Screen;
using toolkit::Align;
using toolkit::Direction;

namespace {

struct Step {
    std::string_view label;
    bool active;
};

// Done and Report share the fourth step, so each of the five screens lights exactly one of the
// four.
std::array<Step, 4> steps_for(Screen screen) {
    return {{{"1. Bibliothèque", screen == Screen::Library},
             {"2. Options", screen == Screen::Options},
             {"3. Installation", screen == Screen::Processing},
             {"4. Terminé", screen == Screen::Done || screen == Screen::Report}}};
}

void draw_step_bar(toolkit::Ui& ui, const std::array<Step, 4>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        ui.label(steps[i].label, {11.5f, steps[i].active ? palette::accent_gold : palette::muted_text});
        // Chevrons go between steps only: four labels get three.
        if (i + 1 < steps.size()) {
            ui.label("›", {11.0f, palette::chevron_grey});
        }
    }
}

void step_bar(toolkit::Ui& ui, Screen screen) {
    draw_step_bar(ui, steps_for(screen));
}

void step_bar_row(toolkit::Ui& ui, Screen screen) {
    ui.with_layout(Direction::LeftToRight, Align::Centre, [&](toolkit::Ui& row) { step_bar(row, screen); });
}

// The cell sits at the right end of the head because screen_title fills from the right. That
// direction would reverse the steps, so step_bar_row turns back to left-to-right inside it.
void step_bar_cell(toolkit::Ui& ui, Screen screen) {
    ui.fixed_row({360.0f, 20.0f}, Direction::RightToLeft, Align::Centre,
                 [&](toolkit::Ui& cell) { step_bar_row(cell, screen); });
}

void screen_title(toolkit::Ui& ui, Screen screen) {
    // The title is found by the enum's numeric value, so the table must keep the order of Screen.
    // A value past its end takes the first title instead of reading out of bounds.
    const auto index = static_cast<std::size_t>(screen);
    ui.label(screen_titles[index < screen_titles.size() ? index : 0],
             {15.0f, screen == Screen::Report ? palette::error_red : palette::bright_text});
    ui.with_layout(Direction::RightToLeft, Align::Centre,
                   [&](toolkit::Ui& rest) { step_bar_cell(rest, screen); });
}

void screen_content(toolkit::Ui& ui, Screen screen, AppUi& app) {
    ui.horizontal([&](toolkit::Ui& row) { screen_title(row, screen); });
    ui.add_space(8.0f);
    ui.separator();
    ui.add_space(12.0f);
    // There is no default case: a new screen needs its own case here, or it shows a head without a
    // body.
    switch (screen) {
    case Screen::Library:
        library_screen(ui, app);
        break;
    case Screen::Options:
        options_screen(ui, app);
        break;
    case Screen::Processing:
        processing_screen(ui, app);
        break;
    case Screen::Done:
        done_screen(ui, app);
        break;
    case Screen::Report:
        report_screen(ui, app);
        break;
    }
}

} // namespace

void central_frame(toolkit::Ui& ui, AppUi& app, Screen screen) {
    // Painted before the frame so that the content lies over it; an id of 0 skips the picture.
    if (const toolkit::ImageId background = image_of(app.patcher_bg); background != 0) {
        ui.painter().image(background, ui.max_rect(), toolkit::Rect{{0.0f, 0.0f}, {1.0f, 1.0f}},
                           toolkit::white);
    }
    toolkit::FrameStyle frame;
    frame.inner_margin = {28.0f, 28.0f, 16.0f, 16.0f};
    ui.frame(frame, [&](toolkit::Ui& inside) { screen_content(inside, screen, app); });
}

} // namespace qm::ui
