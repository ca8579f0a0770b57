/*
 * Draws the row of game cards and turns a click into a prepared request for the Options screen.
 * The cards report a click through one optional that is passed down by reference, and the shared
 * state is locked and written after the row is drawn. Drawing itself reads nothing from the shared
 * state.
 */
#include "ui/views/library_screen.h"

#include "platform/text.h"
#include "ui/views/view_palette.h"

#include <algorithm>
#include <optional>

namespace qm::ui {

using engine::GameId;
using toolkit::Rect;

namespace {

constexpr float card_width = 260.0f;
constexpr float card_height = 390.0f;
constexpr float card_gap = 48.0f;
// Three cards and two gaps, plus the item spacing that the layout adds between the cards and
// the gaps, so that the row is centred as it is drawn.
constexpr float row_width = 3 * card_width + 2 * card_gap + 2 * toolkit::item_spacing.x;

void game_card(toolkit::Ui& ui, const AppUi& app, GameId game, std::optional<GameId>& clicked) {
    // The whole card is one clickable cell, and its contents are painted over it.
    const toolkit::Response response =
        ui.allocate_exact_size({card_width, card_height}, toolkit::Sense::clicks());
    if (response.hovered) {
        ui.set_cursor(toolkit::CursorShape::PointingHand);
    }
    if (response.clicked) {
        clicked = game;
    }
    // The keyboard focus shows as the hover look.
    const bool lit = response.hovered || response.focused;
    // Only the painting is lifted by 3 points. The area that takes the mouse stays in place, so a
    // pointer at the lower edge does not make the card jump up and down.
    const Rect card = lit ? response.rect.translate({0.0f, -3.0f}) : response.rect;
    const toolkit::Painter p = ui.painter();
    const Rect shadow = card.translate({0.0f, lit ? 14.0f : 8.0f}).expand(3.0f);
    p.rect_filled(shadow, 7.0f, toolkit::rgba(0, 0, 0, lit ? 175 : 125));
    p.image(capsule_image(app, game), card, Rect{{0.0f, 0.0f}, {1.0f, 1.0f}}, toolkit::white);
    p.rect_stroke(card, 5.0f,
                  lit ? toolkit::Stroke{2.0f, palette::pale_outline}
                      : toolkit::Stroke{1.0f, palette::outline_grey},
                  toolkit::StrokeKind::Outside);
}

void game_cards(toolkit::Ui& ui, const AppUi& app, std::optional<GameId>& clicked, float inset) {
    ui.add_space(inset);
    bool first = true;
    for (const GameId game : engine::all_games) {
        if (!first) {
            ui.add_space(card_gap);
        }
        first = false;
        game_card(ui, app, game, clicked);
    }
}

} // namespace

void choose_game(engine::SharedState& state, GameId game) {
    state.selected_game = game;
    state.destination_text = platform::path_to_utf8(engine::default_install_dir(game));
    const auto detected = state.detected_folders.find(game);
    // The map can hold a game with an empty folder, so the entry and its value are both tested.
    if (detected != state.detected_folders.end() && detected->second) {
        state.game_folder_text = platform::path_to_utf8(*detected->second);
        state.full_pack_mode = false;
    } else {
        state.game_folder_text.clear();
        // Without a detected folder the full pack is preselected, except for Qm, which the Options
        // screen offers as a patch only.
        state.full_pack_mode = game != GameId::Qm;
    }
    state.force_reinstall = false;
    state.screen = engine::Screen::Options;
}

void library_screen(toolkit::Ui& ui, AppUi& app) {
    std::optional<GameId> clicked;
    const toolkit::Vec2 available = ui.available_size();
    const float inset = std::max(0.0f, (available.x - row_width) / 2.0f);
    // Half the spare height, kept between 8 and 46: a height of 450 gives 18, and 700 gives 143,
    // cut to 46.
    const float top = std::min(46.0f, std::max(8.0f, (available.y - 414.0f) / 2.0f));
    ui.add_space(top);
    ui.horizontal([&](toolkit::Ui& row) { game_cards(row, app, clicked, inset); });
    if (clicked) {
        const engine::SharedLock state = app.shared.lock();
        // An archive chosen for another game must not be installed as this one's pack.
        if (state->selected_game != *clicked) {
            state->local_archive.reset();
        }
        choose_game(*state, *clicked);
    }
}

} // namespace qm::ui
