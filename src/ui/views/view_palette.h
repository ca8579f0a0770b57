// What every screen view shares: the per-game display tables and the view palette.
#pragma once

#include "engine/game_catalogue.h"
#include "engine/shared_state.h"
#include "ui/app_records.h"
#include "ui/toolkit/geometry.h"
#include "ui/toolkit/ui.h"

#include <array>
#include <string_view>

namespace qm::ui {

namespace palette {
using toolkit::rgb;
// The three text greys step down in brightness: main text, supporting text, then idle or disabled
// items such as inactive steps and the label of a disabled check box.
inline constexpr toolkit::Color bright_text = rgb(245, 245, 250);
inline constexpr toolkit::Color secondary_text = rgb(168, 168, 184);
inline constexpr toolkit::Color muted_text = rgb(112, 112, 128);
// Marks what is active or chosen: the current step, a ticked box, and a button under the pointer
// or with the focus.
inline constexpr toolkit::Color accent_gold = rgb(244, 200, 75);
inline constexpr toolkit::Color error_red = rgb(235, 85, 85);
// The outline of a widget at rest; pale_outline replaces it on a selected row, a lit card and a
// lit, unticked check box.
inline constexpr toolkit::Color outline_grey = rgb(42, 42, 54);
inline constexpr toolkit::Color pale_outline = rgb(238, 238, 245);
inline constexpr toolkit::Color card_fill = rgb(8, 8, 12);
inline constexpr toolkit::Color inset_fill = rgb(14, 14, 19);
inline constexpr toolkit::Color chevron_grey = rgb(68, 68, 84);
} // namespace palette

// This table and the three after it are indexed by engine::game_index, so all four must list the
// games in the same order. A missing text would compile and show as an empty string.
inline constexpr std::array<std::string_view, 3> game_titles = {"QUILLMOOR", "QUILLMOOR AMBREL",
                                                                "QUILLMOOR RED & AMBREL"};
inline constexpr std::array<std::string_view, 3> game_credits = {
    "Brin Zul • Équipe Quillmoor FR", "Pelko • Trad. & Dev FR", "Morlek & Tarvin • FR"};
inline constexpr std::array<std::string_view, 3> game_descriptions = {
    "Traduction non officielle d'Quillmoor (Steam v1.08), reprise d'après la Team Quillmoor-FR.",
    "La préquelle complète sur Verel et la Justice, entièrement adaptée en français.",
    "La fusion avec Ismae & Verel, traduite à 100 % avec 9 865 répliques, sprites & musiques."};
inline constexpr std::array<toolkit::Color, 3> game_accent_colours = {
    toolkit::rgb(232, 62, 78), toolkit::rgb(238, 200, 82), toolkit::rgb(235, 92, 92)};

// Indexed by the numeric value of Screen; screen_title falls back to the first entry for a value
// past the end.
inline constexpr std::array<std::string_view, 5> screen_titles = {
    "CHOISISSEZ VOTRE JEU", "CONFIGURATION DE L'INSTALLATION", "INSTALLATION EN COURS",
    "INSTALLATION TERMINÉE", "RAPPORT D'INSTALLATION"};

// The lookup is unchecked, here and in the three functions below: game_index must give 0, 1 or 2.
inline std::string_view game_title(engine::GameId game) {
    return game_titles[engine::game_index(game)];
}
inline std::string_view game_credit(engine::GameId game) {
    return game_credits[engine::game_index(game)];
}
inline std::string_view game_description(engine::GameId game) {
    return game_descriptions[engine::game_index(game)];
}
inline toolkit::Color game_accent(engine::GameId game) {
    return game_accent_colours[engine::game_index(game)];
}

// A text style in the proportional family, whose first font is kel_sans.
inline toolkit::TextStyle sans(float size, toolkit::Color colour) {
    return {size, colour, toolkit::FontFamily::Proportional};
}

// The game's capsule picture, 0 when it did not decode.
inline toolkit::ImageId capsule_image(const AppUi& app, engine::GameId game) {
    // Chosen by case, not by index, so the order of the tables above does not matter here. A new
    // game needs its own case, or it gets 0 and has no picture.
    switch (game) {
    case engine::GameId::Qm:
        return image_of(app.capsule_qm);
    case engine::GameId::Qma:
        return image_of(app.capsule_qma);
    case engine::GameId::Va:
        return image_of(app.capsule_va);
    }
    return 0;
}

} // namespace qm::ui
