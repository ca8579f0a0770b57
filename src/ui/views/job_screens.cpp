/*
 * Draws the three screens of a job, each as one fixed-size card centred in the free area. On every
 * frame a screen copies the fields it needs from the shared state under a short lock, then draws
 * from those copies with the lock released. The buttons inside the card set local flags, which are
 * read once the card is laid out, so the code relies on centred_card running its contents before
 * it returns. The clicks then change the shared state, start a worker or call the view services.
 * The processing screen has no controls and writes nothing to the state.
 */
#include "ui/views/job_screens.h"

#include "engine/job_report.h"
#include "platform/text.h"
#include "ui/toolkit/gui_context.h"
#include "ui/view_services.h"
#include "ui/views/painted_widgets.h"
#include "ui/views/view_palette.h"

#include <algorithm>
#include <charconv>

namespace qm::ui {

using engine::GameId;
using engine::InstallOutcome;
using toolkit::Align;
using toolkit::Direction;
using toolkit::Rect;
using toolkit::Vec2;

namespace {

// The toolkit puts this gap between the items of a row by itself, so a width computed for centring
// has to count it along with the explicit spaces.
constexpr float spacing_x = toolkit::item_spacing.x;
// Nine rows of nine cells, where an X is a filled cell. The drawing loops in done_screen have 9
// fixed as their bound, so a change of size must be made there too.
constexpr const char* sparkle_rows[] = {"....X....", "....X....", "..X.X.X..", "...XXX...", "XXXXXXXXX",
                                        "...XXX...", "..X.X.X..", "....X....", "....X...."};

// The card centred in the area left below the head: shadow, fill, outline, then the contents
// laid out top-down, centred, 26 points inside it.
void centred_card(toolkit::Ui& ui, Vec2 size, toolkit::Color outline, const toolkit::Ui::Contents& contents) {
    const Rect area = ui.available_rect();
    // The size is not fitted to the area: when the area is smaller than the card, the card runs
    // over it equally on opposite sides.
    const Rect card = Rect::from_centre_size(area.centre(), size);
    const toolkit::Painter p = ui.painter();
    // Painted first so that the card covers most of it. Moved down 6 and grown by 2, the shadow
    // shows 8 points below the card and 2 at each side, while its top edge lies 4 points inside
    // the card and stays hidden.
    p.rect_filled(card.translate({0.0f, 6.0f}).expand(2.0f), 4.0f, toolkit::rgba(0, 0, 0, 120));
    p.rect_filled(card, 3.0f, palette::card_fill);
    p.rect_stroke(card, 3.0f, {2.0f, outline}, toolkit::StrokeKind::Inside);
    ui.at_rect(card.shrink(26.0f), Direction::TopDown, Align::Centre, contents);
}

// A heart in a 16 x 16 cell, 6 points, and the game's title; centred on the row as drawn.
void heart_and_title(toolkit::Ui& ui, GameId game, float size, toolkit::Color colour, bool centred) {
    const toolkit::TextStyle style = sans(size, colour);
    // Measured with the same style that draws the label below, otherwise the centring would be
    // off.
    const float title_width = toolkit::text_size(ui.context(), game_title(game), style).x;
    if (centred) {
        // The 16 is the heart cell and the 6 is the explicit space after it; one item spacing is
        // added for the gap between the cell and the title.
        const float width = 16.0f + spacing_x + 6.0f + title_width;
        // A row narrower than the content gives a negative margin, which becomes 0, so the content
        // then starts at the left edge.
        ui.add_space(std::max(0.0f, (ui.available_size().x - width) / 2.0f));
    }
    const toolkit::Response cell = ui.allocate_exact_size({16.0f, 16.0f}, toolkit::Sense::hover());
    draw_pixel_heart(ui.painter(), cell.rect.centre(), game_accent(game));
    ui.add_space(6.0f);
    ui.label(game_title(game), style);
}

// Moves to the Report screen with the given message. Screen and text change under one lock, so a
// reader that takes the lock cannot see the Report screen with the previous error. It takes the
// lock itself: call it without holding one, as done_screen does.
void report(const AppUi& app, std::string message) {
    const engine::SharedLock state = app.shared.lock();
    state->screen = engine::Screen::Report;
    state->error_text = std::move(message);
}

} // namespace

std::string shortened_folder_text(std::string_view text) {
    if (text.size() <= 54) {
        return std::string(text);
    }
    // Lengths are in bytes. A text of 60 ASCII characters is cut at 60 - 51 = 9, and the three
    // dots bring the result back to 54.
    std::size_t cut = text.size() - 51;
    // A cut inside a character moves forward to the start of the next one.
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        // UTF-8 continuation bytes have the form 10xxxxxx, which the mask 0xC0 tests. Moving
        // forward drops the rest of the split character, so the result can be shorter than 54
        // bytes but not longer.
        ++cut;
    }
    return "..." + std::string(text.substr(cut));
}

std::string percentage_text(float progress) {
    char digits[32];
    // Precision 0 rounds instead of truncating: 0.42f times 100 is about 41.999999 and gives "42".
    // The caller here passes at most 1, so three digits are the longest result, and std::to_chars
    // does not depend on the locale.
    const auto result = std::to_chars(digits, digits + sizeof digits, static_cast<double>(progress) * 100.0,
                                      std::chars_format::fixed, 0);
    // std::to_chars writes no terminating null, so the string is built from the end pointer it
    // returns.
    return std::string(digits, result.ptr) + " %";
}

void processing_screen(toolkit::Ui& ui, AppUi& app) {
    // The job advances without any user input, so the screen asks for its next frame itself, about
    // 20 times a second; without this the bar could stand still until the mouse moved.
    ui.context().request_repaint_after(0.05);
    GameId game = GameId::Qm;
    float progress = 0.0f;
    std::string status;
    bool restore_mode = false;
    bool full_pack_mode = false;
    {
        // The lock ends with this block, so other users of the state do not wait while the card is
        // drawn.
        const engine::SharedLock state = app.shared.lock();
        game = state->selected_game;
        // Together with the upper bound below this keeps the fraction between 0 and 1. With 0.0f
        // as the first argument, std::max returns 0 for a NaN too, because 0 < NaN is false.
        progress = std::max(0.0f, state->progress);
        status = state->status_text;
        restore_mode = state->restore_mode;
        full_pack_mode = state->full_pack_mode;
    }
    const float p = std::min(1.0f, progress);
    // Restoring is tested first, so its title wins when both flags are set.
    const std::string_view title = restore_mode     ? "RESTAURATION DE LA VERSION ORIGINALE"
                                   : full_pack_mode ? "INSTALLATION DU PACK COMPLET EN COURS"
                                                    : "APPLICATION DE LA TRADUCTION FRANÇAISE";
    centred_card(ui, {600.0f, 260.0f}, palette::pale_outline, [&](toolkit::Ui& card) {
        card.add_space(6.0f);
        card.horizontal(
            [&](toolkit::Ui& row) { heart_and_title(row, game, 13.0f, palette::secondary_text, true); });
        card.add_space(10.0f);
        card.label(title, sans(17.0f, palette::bright_text));
        card.add_space(14.0f);
        card.label(status, sans(13.0f, palette::secondary_text));
        card.add_space(18.0f);
        const toolkit::Response bar = card.allocate_exact_size({500.0f, 20.0f}, toolkit::Sense::hover());
        const toolkit::Painter painter = card.painter();
        painter.rect_filled(bar.rect, 2.0f, palette::card_fill);
        painter.rect_stroke(bar.rect, 2.0f, {1.5f, palette::pale_outline}, toolkit::StrokeKind::Inside);
        // Up to half a percent the bar stays empty; the minimum width below would otherwise show a
        // sliver at the very start.
        if (p > 0.005f) {
            // The fill keeps 3 points clear on each side, so a 500-point bar has 494 to fill: 0.5
            // gives 247 points, and 0.006 gives 2.96, which is raised to 4 to stay visible.
            const float width = std::max(4.0f, (bar.rect.width() - 6.0f) * p);
            painter.rect_filled(Rect{{bar.rect.left() + 3.0f, bar.rect.top() + 3.0f},
                                     {bar.rect.left() + 3.0f + width, bar.rect.bottom() - 3.0f}},
                                1.0f, palette::accent_gold);
        }
        card.add_space(10.0f);
        card.label(percentage_text(p), sans(13.0f, palette::accent_gold));
        card.add_space(8.0f);
        card.label("Ne fermez pas cette fenêtre pendant le traitement des fichiers.",
                   sans(11.5f, palette::muted_text));
    });
}

// Shows the result of the job and handles its buttons. The card's callbacks merely record which
// button was clicked; the action follows after drawing, when no lock is held.
void done_screen(toolkit::Ui& ui, AppUi& app) {
    GameId game = GameId::Qm;
    InstallOutcome outcome = InstallOutcome::Installed;
    std::string version;
    std::optional<std::filesystem::path> folder;
    std::string message;
    {
        const engine::SharedLock state = app.shared.lock();
        game = state->selected_game;
        outcome = state->outcome;
        version = state->installed_version;
        folder = state->install_folder;
        message = state->result_message;
    }
    static constexpr std::string_view tags[] = {"SAUVEGARDE PRÊTE", "STATUT : À JOUR", "STATUT : RESTAURÉ"};
    static constexpr std::string_view headlines[] = {"TRADUCTION INSTALLÉE AVEC SUCCÈS", "VOTRE JEU EST PRÊT",
                                                     "VERSION ORIGINALE RÉTABLIE"};
    // The outcome's numeric value picks the entry in both arrays, so their order must follow that
    // of the enum. A value above 2 uses the last entry instead of reading past the end.
    const auto index = std::min<std::size_t>(static_cast<std::size_t>(outcome), 2);
    const std::string folder_text = folder ? platform::path_to_utf8(*folder) : std::string("Dossier inconnu");

    bool launch = false;
    bool open_folder = false;
    bool reinstall = false;
    bool library = false;
    centred_card(ui, {710.0f, 420.0f}, palette::pale_outline, [&](toolkit::Ui& card) {
        const toolkit::Response cell = card.allocate_exact_size({32.0f, 32.0f}, toolkit::Sense::hover());
        // Nine cells of 3 points make 27, so the top left corner lies 13.5 from the centre. The
        // squares then follow at steps of 3 points from that one corner.
        const Vec2 origin{round_point(cell.rect.centre().x - 13.5f),
                          round_point(cell.rect.centre().y - 13.5f)};
        for (int i = 0; i < 9; ++i) {
            for (int j = 0; j < 9; ++j) {
                // The row index i moves down and the column index j moves right, as the pattern is
                // written in the source.
                if (sparkle_rows[i][j] == 'X') {
                    card.painter().rect_filled(
                        Rect::from_min_size({origin.x + 3.0f * j, origin.y + 3.0f * i}, {3.0f, 3.0f}), 0.0f,
                        palette::accent_gold);
                }
            }
        }
        card.add_space(6.0f);
        card.label(tags[index], sans(11.0f, palette::accent_gold));
        card.add_space(3.0f);
        card.label(headlines[index], sans(19.0f, palette::bright_text));
        card.add_space(5.0f);
        card.label(message, sans(12.5f, palette::secondary_text));
        card.add_space(16.0f);
        toolkit::FrameStyle frame;
        frame.fill = palette::inset_fill;
        frame.stroke = {1.0f, palette::outline_grey};
        frame.rounding = 4.0f;
        frame.inner_margin = {18.0f, 18.0f, 14.0f, 14.0f};
        card.frame(frame, [&](toolkit::Ui& inside) {
            inside.fixed_width(610.0f, Direction::LeftToRight, Align::Centre, [&](toolkit::Ui& row) {
                // An id of 0 means there is no picture; the space after it is then left out as
                // well, and the text starts at the left edge.
                if (const toolkit::ImageId picture = capsule_image(app, game); picture != 0) {
                    const toolkit::Response r =
                        row.allocate_exact_size({68.0f, 102.0f}, toolkit::Sense::hover());
                    row.painter().image(picture, r.rect, Rect{{0.0f, 0.0f}, {1.0f, 1.0f}}, toolkit::white);
                    row.painter().rect_stroke(r.rect, 3.0f, {1.0f, palette::outline_grey},
                                              toolkit::StrokeKind::Outside);
                    row.add_space(18.0f);
                }
                row.with_layout(Direction::TopDown, Align::Start, [&](toolkit::Ui& info) {
                    info.add_space(6.0f);
                    info.horizontal([&](toolkit::Ui& heading) {
                        heart_and_title(heading, game, 15.0f, palette::bright_text, false);
                    });
                    info.add_space(6.0f);
                    info.label("Version installée : v" + version + "  ·  " + std::string(game_credit(game)),
                               sans(12.2f, palette::secondary_text));
                    info.add_space(8.0f);
                    // The label gets the shortened path, while the tooltip gets the full one.
                    info.label_with_tooltip(shortened_folder_text(folder_text),
                                            sans(11.5f, palette::muted_text), folder_text);
                });
            });
        });
        card.add_space(20.0f);
        launch =
            draw_button(card, "LANCER LE JEU MAINTENANT", game_accent(game), true, 320.0f, 42.0f).clicked;
        card.add_space(12.0f);
        card.horizontal([&](toolkit::Ui& row) {
            // The count must match the cards drawn below, since the centring depends on it. For
            // three cards the width is 444 + 24 points plus two item spacings.
            const int n = outcome == InstallOutcome::AlreadyCurrent ? 3 : 2;
            const float width = 148.0f * n + (12.0f + spacing_x) * (n - 1);
            row.add_space(std::max(0.0f, (row.available_size().x - width) / 2.0f));
            open_folder = draw_card(row, "Ouvrir le dossier", CardIcon::Folder, 148.0f, 36.0f).clicked;
            if (outcome == InstallOutcome::AlreadyCurrent) {
                row.add_space(12.0f);
                reinstall = draw_card(row, "Réinstaller / Réparer", CardIcon::NoIcon, 148.0f, 36.0f).clicked;
            }
            row.add_space(12.0f);
            library = draw_card(row, "Bibliothèque", CardIcon::Grid, 148.0f, 36.0f).clicked;
        });
    });

    ViewServices& services = view_services();
    // At most one action is served per frame, in this order. With no known folder, the launch and
    // folder buttons leave the screen as it is.
    if (launch) {
        if (!folder) {
            return;
        }
        // The executable is looked up at the click, not while drawing. A failed lookup and a
        // failed start both end on the Report screen with their own message.
        const auto executable = services.find_game_executable(game, *folder);
        if (!executable) {
            report(app, "Exécutable du jeu introuvable dans ce dossier.");
        } else if (auto started = services.start_program(*executable, {}, *folder); !started) {
            report(app, "Échec du lancement : " + started.error());
        }
    } else if (open_folder) {
        if (!folder) {
            return;
        }
        if (auto opened = services.open_folder(*folder); !opened) {
            report(app, "Impossible d'ouvrir l'explorateur : " + opened.error());
        }
    } else if (reinstall) {
        const engine::SharedLock state = app.shared.lock();
        // This starts no job: it returns to the Options screen with the force option set, where an
        // up-to-date game then gets the patch label on its main button instead of the verify
        // label.
        state->force_reinstall = true;
        state->screen = engine::Screen::Options;
    } else if (library) {
        const engine::SharedLock state = app.shared.lock();
        // Cleared so that the force option does not outlive this result.
        state->force_reinstall = false;
        state->screen = engine::Screen::Library;
    }
}

void report_screen(toolkit::Ui& ui, AppUi& app) {
    GameId game = GameId::Qm;
    std::string error;
    {
        const engine::SharedLock state = app.shared.lock();
        game = state->selected_game;
        error = state->error_text;
    }
    bool retry = false;
    bool options = false;
    bool library = false;
    centred_card(ui, {640.0f, 350.0f}, palette::error_red, [&](toolkit::Ui& card) {
        // Without the sprite, both the image and its space are skipped and the title moves up.
        if (const toolkit::ImageId sprite = image_of(app.brin_walk); sprite != 0) {
            card.image(sprite, {40.0f, 34.0f});
            card.add_space(6.0f);
        }
        card.label("UNE ERREUR EST SURVENUE", sans(18.0f, palette::error_red));
        card.add_space(10.0f);
        toolkit::FrameStyle frame;
        frame.fill = palette::inset_fill;
        frame.stroke = {1.0f, palette::outline_grey};
        frame.rounding = 3.0f;
        frame.inner_margin = toolkit::Margin::same(14.0f);
        card.frame(frame, [&](toolkit::Ui& inside) {
            // The fixed 120-point scroll area keeps a long error from pushing the buttons out of
            // the card.
            inside.vertical_scroll(540.0f, 120.0f, [&](toolkit::Ui& scroll) {
                scroll.label(error, sans(12.5f, palette::bright_text));
            });
        });
        card.add_space(18.0f);
        card.horizontal([&](toolkit::Ui& row) {
            const float width = 145.0f + 10.0f + 140.0f + 10.0f + 140.0f + 4 * spacing_x;
            row.add_space(std::max(0.0f, (row.available_size().x - width) / 2.0f));
            retry = draw_button(row, "RÉESSAYER", game_accent(game), true, 145.0f, 36.0f).clicked;
            row.add_space(10.0f);
            options = draw_card(row, "Options", CardIcon::BackArrow, 140.0f, 36.0f).clicked;
            row.add_space(10.0f);
            library = draw_card(row, "Bibliothèque", CardIcon::Grid, 140.0f, 36.0f).clicked;
        });
    });
    if (retry) {
        engine::start_worker(app.shared, false, "Nouvelle tentative...", 0.05f, view_services().server_base);
    } else if (options) {
        // The lock is a temporary that lives until the end of this statement, which is enough for
        // a single write.
        app.shared.lock()->screen = engine::Screen::Options;
    } else if (library) {
        app.shared.lock()->screen = engine::Screen::Library;
    }
}

} // namespace qm::ui
