/*
 * Draws the Options screen and turns its widgets into changes of the install request. Each frame
 * copies the request out of the shared state, derives the condition of the game folder from disk,
 * and lets the widgets edit the copy without a lock. The edited fields are then written back under
 * a second lock, and the recorded clicks are served last, through dialogs, a screen change or a
 * worker. Because the folder is examined on every frame, the costly up-to-date check sits behind a
 * cache of one entry.
 */
#include "ui/views/options_screen.h"

#include "engine/game_catalogue.h"
#include "engine/job_report.h"
#include "engine/state_file.h"
#include "platform/text.h"
#include "ui/toolkit/gui_context.h"
#include "ui/view_services.h"
#include "ui/views/painted_widgets.h"
#include "ui/views/view_palette.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace qm::ui {

using engine::GameId;
using toolkit::Align;
using toolkit::Direction;
using toolkit::Rect;
using toolkit::Vec2;

namespace fs = std::filesystem;

namespace {

// Content width of the left column; its frame adds 14 points on each side.
constexpr float left_column = 224.0f;
constexpr float spacing_x = toolkit::item_spacing.x;

// Paths relative to the game folder. Finding any one of them is enough to offer the restore
// button.
constexpr std::string_view backup_names[] = {"data.win.bak", "data.win.backup", "assets/game.unx.bak",
                                             "assets/game.unx.backup", "game.unx.bak"};

// The frame's own copy of the request, which the widgets edit directly. The game, the archive, the
// version and the manifest are for reading: they are not written back at the end of the frame.
struct Copy {
    bool full_pack_mode = false;
    GameId game = GameId::Qm;
    std::string game_folder_text;
    std::string destination_text;
    std::optional<fs::path> local_archive;
    bool make_backup = true;
    bool desktop_shortcut = true;
    bool force_reinstall = false;
    std::string version;
    std::optional<engine::VersionsManifest> manifest;
};

using Requests = OptionsRequests;

// What the disk says about the game folder, computed once before drawing. An edit made during the
// frame shows its effect here on the next one. The flags build on each other: valid requires
// named, and both up to date and restore available require valid.
struct Derived {
    // The trimmed folder text is not empty and can be a path (it holds no NUL).
    bool folder_named = false;
    bool folder_valid = false;
    bool up_to_date = false;
    bool restore_available = false;
};

// A cheap fingerprint of a file. Two stamps that differ tell the cache that the file was created,
// removed or changed.
struct FileStamp {
    std::uintmax_t size = 0;
    fs::file_time_type time{};
    bool exists = false;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stamp(const fs::path& path) {
    std::error_code error;
    FileStamp result;
    result.size = fs::file_size(path, error);
    // The error_code overloads keep a missing file from throwing. It yields the default stamp, so
    // a file absent on two frames compares equal.
    if (error) {
        return {};
    }
    result.time = fs::last_write_time(path, error);
    // True only when both the size and the time could be read.
    result.exists = !error;
    return result;
}

// The last up-to-date question with its answer: the fields before the answer are its inputs, and a
// difference in any of them makes it stale. Nothing guards it with a lock, so its users must stay
// on one thread.
struct UpToDateCache {
    GameId game = GameId::Qm;
    fs::path folder;
    std::string version;
    std::optional<engine::VersionsManifest> manifest;
    std::optional<fs::path> data_file;
    FileStamp data;
    FileStamp state;
    bool answer = false;
    // False until the first answer is stored, so that the default values cannot pass for a match.
    bool valid = false;
    std::uint64_t computations = 0;
};

// Created at the first call and kept until the program ends, so the check and its counter work on
// the same object.
UpToDateCache& up_to_date_cache() {
    static UpToDateCache cache;
    return cache;
}

const std::optional<toolkit::TextureHandle>& banner_of(const AppUi& app, GameId game) {
    switch (game) {
    case GameId::Qma:
        return app.banner_qma;
    case GameId::Va:
        return app.banner_va;
    case GameId::Qm:
        break;
    }
    // Qm and any value without a case of its own end here.
    return app.banner_qm;
}

toolkit::FrameStyle column_frame(toolkit::Margin margin) {
    toolkit::FrameStyle frame;
    frame.fill = palette::inset_fill;
    frame.stroke = {1.2f, palette::outline_grey};
    frame.rounding = 4.0f;
    frame.inner_margin = margin;
    return frame;
}

toolkit::FrameStyle field_frame(toolkit::Margin margin) {
    toolkit::FrameStyle frame;
    frame.fill = toolkit::rgb(10, 10, 15);
    frame.stroke = {1.0f, palette::outline_grey};
    frame.rounding = 3.0f;
    frame.inner_margin = margin;
    return frame;
}

void game_detail_panel(toolkit::Ui& ui, const AppUi& app, const Copy& copy) {
    const float width = left_column;
    if (const toolkit::ImageId picture = capsule_image(app, copy.game); picture != 0) {
        // The picture is 28 points narrower than the column, 196 by 294, which keeps the 2 to 3
        // proportion that the Done screen uses for the same capsule.
        const float side = width - 28.0f;
        const toolkit::Response r = ui.allocate_exact_size({side, 1.5f * side}, toolkit::Sense::hover());
        const toolkit::Painter p = ui.painter();
        p.rect_filled(r.rect.translate({0.0f, 6.0f}), 4.0f, toolkit::rgba(0, 0, 0, 140));
        p.image(picture, r.rect, Rect{{0.0f, 0.0f}, {1.0f, 1.0f}}, toolkit::white);
        p.rect_stroke(r.rect, 4.0f, {1.0f, palette::outline_grey}, toolkit::StrokeKind::Outside);
        ui.add_space(12.0f);
    }
    ui.label(game_title(copy.game), sans(14.0f, palette::bright_text));
    ui.add_space(3.0f);
    const std::string_view kind =
        copy.game == GameId::Qm ? "Version Française v1.8" : "Traduction Intégrale FR";
    ui.label(std::string(kind) + " • v" + copy.version, sans(11.2f, palette::accent_gold));
    ui.add_space(3.0f);
    ui.label(game_credit(copy.game), sans(10.8f, palette::muted_text));
    ui.add_space(10.0f);
    ui.label(game_description(copy.game), sans(10.8f, palette::secondary_text));
}

void banner(toolkit::Ui& ui, const AppUi& app, GameId game, float row_width) {
    const std::optional<toolkit::TextureHandle>& texture = banner_of(app, game);
    // Without a texture the whole strip is left out, its space included, and the page moves up.
    if (!texture) {
        return;
    }
    const toolkit::Response r = ui.allocate_exact_size({row_width, 88.0f}, toolkit::Sense::hover());
    const Rect& rect = r.rect;
    // Cover the rectangle without distortion, cropped symmetrically.
    const Vec2 picture = texture->size();
    const float picture_ratio = picture.x / picture.y;
    const float rect_ratio = rect.width() / rect.height();
    Rect uv{{0.0f, 0.0f}, {1.0f, 1.0f}};
    // The picture is relatively wider than the strip, so its sides are cropped. For a strip of 704
    // by 88, ratio 8, and a picture of ratio 10, the fraction is 0.8 and u runs from 0.1 to 0.9.
    if (picture_ratio > rect_ratio) {
        const float fraction = rect_ratio / picture_ratio;
        uv.min.x = (1.0f - fraction) / 2.0f;
        uv.max.x = uv.min.x + fraction;
    } else {
        // Here the top and bottom are cropped instead: a picture of ratio 4 in a strip of ratio 8
        // shows half its height, v from 0.25 to 0.75.
        const float fraction = picture_ratio / rect_ratio;
        uv.min.y = (1.0f - fraction) / 2.0f;
        uv.max.y = uv.min.y + fraction;
    }
    const toolkit::Painter p = ui.painter();
    p.image(texture->id(), rect, uv, toolkit::white);
    // Seven bands of 6 points fade the lowest 42 points into the panel colour, so that the title
    // painted over them stays readable.
    for (int i = 0; i < 7; ++i) {
        const float top = rect.bottom() - 42.0f + 6.0f * static_cast<float>(i);
        // The square makes the fade start gently: 5, 20, 45, 80, 125, 180, 245. An eighth band
        // would give 320, which does not fit in 8 bits.
        const auto alpha = static_cast<std::uint8_t>(5 * (i + 1) * (i + 1));
        toolkit::Color band = palette::inset_fill;
        band.a = alpha;
        p.rect_filled(Rect{{rect.left(), top}, {rect.right(), top + 6.0f}}, 0.0f, band);
    }
    p.rect_stroke(rect, 3.0f, {1.0f, palette::outline_grey}, toolkit::StrokeKind::Outside);
    draw_pixel_heart(p, {rect.left() + 18.0f, rect.bottom() - 15.0f}, game_accent(game));
    p.text({rect.left() + 32.0f, rect.bottom() - 15.0f}, toolkit::Anchor::LeftCentre, game_title(game),
           sans(13.5f, palette::bright_text));
    ui.add_space(10.0f);
}

void source_line(toolkit::Ui& ui, const Copy& copy, Requests& requests) {
    // A chosen archive takes the place of the download in this line; its file name is shown
    // without the folder.
    if (copy.local_archive) {
        const std::string name = platform::path_to_utf8(copy.local_archive->filename());
        ui.label("Archive locale : " + name, sans(11.2f, palette::accent_gold));
    } else {
        ui.label("Source : Téléchargement automatique (" + download_host(view_services().server_base) + ")",
                 sans(11.2f, palette::secondary_text));
    }
    // Laying out from the right puts the button at the row's right edge, whatever the length of
    // the text before it.
    ui.with_layout(Direction::RightToLeft, Align::Centre, [&](toolkit::Ui& rest) {
        if (draw_card(rest, "Archive .zip...", CardIcon::Document, 118.0f, 26.0f).clicked) {
            // Merely recorded here; the file dialog opens after the frame's edits have been
            // written back.
            requests.choose_archive = true;
        }
    });
}

void method_rows(toolkit::Ui& ui, Copy& copy, Requests& requests, float row_width) {
    // Qm has a single method, so its row is drawn as selected and its click is ignored.
    if (copy.game == GameId::Qm) {
        draw_list_row(ui, "Installer la Traduction Officielle FR v" + copy.version,
                      "Applique le patch complet sur votre version Steam, GOG ou locale.", true,
                      toolkit::rgb(232, 62, 78), row_width);
        return;
    }
    const toolkit::Color accent = game_accent(copy.game);
    if (draw_list_row(ui, "Pack Complet Autonome FR",
                      "Télécharge et installe le jeu intégral prêt à jouer en français.", copy.full_pack_mode,
                      accent, row_width)
            .clicked) {
        copy.full_pack_mode = true;
    }
    // Read again after the first row, so a click there opens the source line in the same frame and
    // the second row is already drawn as unselected. A click on the second row comes after the
    // first was drawn, which catches up on the next frame.
    if (copy.full_pack_mode) {
        ui.add_space(4.0f);
        ui.frame(field_frame({10.0f, 10.0f, 4.0f, 4.0f}), [&](toolkit::Ui& inside) {
            // The frame's 10-point margins on each side are taken off, so its outer width equals
            // that of the rows around it.
            inside.fixed_width(row_width - 20.0f, Direction::LeftToRight, Align::Centre,
                               [&](toolkit::Ui& row) { source_line(row, copy, requests); });
        });
    }
    ui.add_space(6.0f);
    if (draw_list_row(ui, "Patcher un Dossier Existant",
                      "Applique le patch différentiel sur votre copie locale sans toucher aux sauvegardes.",
                      !copy.full_pack_mode, accent, row_width)
            .clicked) {
        copy.full_pack_mode = false;
    }
}

void location_header(toolkit::Ui& ui, const Copy& copy, const Derived& derived) {
    ui.label(copy.full_pack_mode ? "DOSSIER D'INSTALLATION" : "EMPLACEMENT DU JEU",
             sans(11.0f, palette::secondary_text));
    ui.with_layout(Direction::RightToLeft, Align::Centre, [&](toolkit::Ui& rest) {
        // The derived flags describe the game folder, while this mode shows the destination, so no
        // status is given.
        if (copy.full_pack_mode) {
            return;
        }
        // The strongest statement is tested first, because an up-to-date folder is also valid and
        // named. An empty field matches none of them and shows nothing.
        if (derived.up_to_date) {
            rest.label("Traduction à jour", sans(11.0f, palette::accent_gold));
        } else if (derived.folder_valid) {
            rest.label("Dossier valide", sans(11.0f, palette::secondary_text));
        } else if (derived.folder_named) {
            rest.label("Data introuvable", sans(11.0f, palette::error_red));
        }
    });
}

void folder_field(toolkit::Ui& ui, Copy& copy, Requests& requests, float row_width) {
    // One field serves both modes. The reference picks the string to edit, and the browse button
    // below makes the same choice between its two requests; the two must agree, or a picked folder
    // would land in the hidden field.
    std::string& text = copy.full_pack_mode ? copy.destination_text : copy.game_folder_text;
    const toolkit::Color text_colour = ui.context().theme().inactive.fg_stroke.color;
    // The 140 points leave room for the 108-point button, the frame's margins of 16 and the item
    // spacing. A row of 576 gives a field of 436.
    ui.text_field(text, "Sélectionnez le dossier du jeu...", {std::max(160.0f, row_width - 140.0f), 28.0f},
                  {12.0f, text_colour, toolkit::FontFamily::Monospace});
    ui.with_layout(Direction::RightToLeft, Align::Centre, [&](toolkit::Ui& rest) {
        if (draw_card(rest, "Parcourir", CardIcon::Folder, 108.0f, 28.0f).clicked) {
            (copy.full_pack_mode ? requests.browse_destination : requests.browse_folder) = true;
        }
    });
}

void option_checkboxes(toolkit::Ui& ui, Copy& copy, const Derived& derived) {
    draw_checkbox(ui, copy.make_backup, "Sauvegarder (.bak)", !copy.full_pack_mode);
    ui.add_space(14.0f);
    draw_checkbox(ui, copy.desktop_shortcut, "Raccourci Bureau", true);
    // The box appears only for an up-to-date folder. Hiding it does not clear the flag.
    if (derived.up_to_date) {
        ui.add_space(14.0f);
        draw_checkbox(ui, copy.force_reinstall, "Forcer la réinstallation", true);
    }
}

void nav_buttons(toolkit::Ui& ui, const Copy& copy, const Derived& derived, Requests& requests) {
    if (draw_card(ui, "Bibliothèque", CardIcon::BackArrow, 132.0f, 40.0f).clicked) {
        requests.library = true;
    }
    // Derived still reports backups in full pack mode, so the mode has to be tested here as well.
    if (derived.restore_available && !copy.full_pack_mode) {
        ui.add_space(8.0f);
        if (draw_card(ui, "Restaurer VO", CardIcon::NoIcon, 124.0f, 40.0f).clicked) {
            requests.restore = true;
        }
    }
    ui.with_layout(Direction::RightToLeft, Align::Centre, [&](toolkit::Ui& rest) {
        // The full pack needs no existing game, whereas a patch needs a valid folder.
        const bool enabled = copy.full_pack_mode || derived.folder_valid;
        // The verify label wins unless a reinstall is forced. Since the up-to-date flag is left
        // false in full pack mode, that mode normally gets its own install label.
        const std::string_view label = derived.up_to_date && !copy.force_reinstall ? "VÉRIFIER L'INSTALLATION"
                                       : copy.full_pack_mode                       ? "INSTALLER LE JEU"
                                                                                   : "APPLIQUER LE PATCH";
        if (draw_button(rest, label, game_accent(copy.game), enabled, 244.0f, 40.0f).clicked) {
            requests.action = true;
        }
    });
}

void options_page(toolkit::Ui& ui, const AppUi& app, Copy& copy, Derived& derived, Requests& requests,
                  float row_width) {
    banner(ui, app, copy.game, row_width);
    ui.label("MÉTHODE D'INSTALLATION", sans(11.0f, palette::secondary_text));
    ui.add_space(6.0f);
    // Must run before the rows below: it can switch the mode, and the header, the field, the
    // checkboxes and the buttons read that mode in the same frame.
    method_rows(ui, copy, requests, row_width);
    ui.add_space(12.0f);
    ui.fixed_row({row_width, 22.0f}, Direction::LeftToRight, Align::Centre,
                 [&](toolkit::Ui& row) { location_header(row, copy, derived); });
    ui.add_space(4.0f);
    ui.frame(field_frame({8.0f, 8.0f, 4.0f, 4.0f}), [&](toolkit::Ui& inside) {
        // The 16 points are the frame's left and right margins; the full row_width still goes to
        // folder_field, whose own deduction counts them again.
        inside.fixed_width(row_width - 16.0f, Direction::LeftToRight, Align::Centre,
                           [&](toolkit::Ui& row) { folder_field(row, copy, requests, row_width); });
    });
    ui.add_space(10.0f);
    ui.fixed_row({row_width, 26.0f}, Direction::LeftToRight, Align::Centre,
                 [&](toolkit::Ui& row) { option_checkboxes(row, copy, derived); });
    ui.add_space(12.0f);
    ui.separator();
    ui.add_space(10.0f);
    ui.fixed_row({row_width, 40.0f}, Direction::LeftToRight, Align::Centre,
                 [&](toolkit::Ui& row) { nav_buttons(row, copy, derived, requests); });
}

// Examines the game folder for this frame. Each failed test returns early and leaves the later
// flags false, so the disk is touched only once the text makes a path.
Derived derive(const Copy& copy) {
    Derived derived;
    // The trimmed text is a view into the copy's string, so that string must not change while the
    // view is in use.
    const std::string_view trimmed = platform::trim_white_space(copy.game_folder_text);
    const std::optional<fs::path> named = platform::path_from_text(trimmed);
    if (trimmed.empty() || !named) {
        return derived;
    }
    derived.folder_named = true;
    const fs::path& folder = *named;
    derived.folder_valid = engine::is_game_folder(folder);
    if (!derived.folder_valid) {
        return derived;
    }
    // Skipped in full pack mode, where the job does not depend on the state of this folder.
    if (!copy.full_pack_mode) {
        derived.up_to_date = cached_is_up_to_date(copy.game, folder, copy.version, copy.manifest);
    }
    for (const std::string_view name : backup_names) {
        if (engine::entry_exists(folder / platform::path_from_utf8(name))) {
            derived.restore_available = true;
            break;
        }
    }
    return derived;
}

} // namespace

// Answers from the cache when nothing that the check depends on has changed. Finding the data file
// and stamping two files still happens on each call; what a match saves is the full check.
bool cached_is_up_to_date(GameId game, const fs::path& folder, const std::string& version,
                          const std::optional<engine::VersionsManifest>& manifest) {
    UpToDateCache& cache = up_to_date_cache();
    const std::optional<engine::GameData> data = engine::find_game_data(folder);
    const std::optional<fs::path> data_file = data ? std::optional<fs::path>(data->data_file) : std::nullopt;
    const FileStamp data_stamp = data_file ? stamp(*data_file) : FileStamp{};
    // The state file is stamped along with the game data, so a change to either one leads to a new
    // check.
    const FileStamp state_stamp = stamp(folder / ".quillmoor_fr_state.json");
    if (cache.valid && cache.game == game && cache.folder == folder && cache.version == version &&
        cache.manifest == manifest && cache.data_file == data_file && cache.data == data_stamp &&
        cache.state == state_stamp) {
        return cache.answer;
    }
    // The stamps were taken before the check runs. A file that changes during the check therefore
    // differs from its stored stamp on the next call and is checked again.
    cache.game = game;
    cache.folder = folder;
    cache.version = version;
    cache.manifest = manifest;
    cache.data_file = data_file;
    cache.data = data_stamp;
    cache.state = state_stamp;
    // The check takes a pointer, so an empty manifest is passed as null.
    cache.answer = engine::is_up_to_date(game, folder, manifest ? &*manifest : nullptr);
    cache.valid = true;
    ++cache.computations;
    return cache.answer;
}

// Counts the checks that really ran. It stays the same when an answer comes from the cache, which
// makes the caching observable from outside.
std::uint64_t up_to_date_computations() {
    return up_to_date_cache().computations;
}

// One frame of the screen: copy, derive, draw, write back, serve. The order matters, because
// serving can change the very fields that the write-back stores.
void options_screen(toolkit::Ui& ui, AppUi& app) {
    Copy copy;
    {
        const engine::SharedLock state = app.shared.lock();
        copy.full_pack_mode = state->full_pack_mode;
        copy.game = state->selected_game;
        copy.game_folder_text = state->game_folder_text;
        copy.destination_text = state->destination_text;
        copy.local_archive = state->local_archive;
        copy.make_backup = state->make_backup;
        copy.desktop_shortcut = state->desktop_shortcut;
        copy.force_reinstall = state->force_reinstall;
        // Computed while the lock is held, since it reads the shared state directly.
        copy.version = engine::pack_version(*state, state->selected_game);
        copy.manifest = state->manifest;
    }
    // Runs without the lock because it goes to the disk.
    Derived derived = derive(copy);
    Requests requests;

    const Vec2 available = ui.available_size();
    // The right column takes what the left column, its margins, the gap and the item spacing
    // leave, within the bounds; the two columns are centred as drawn.
    const float left_outer = left_column + 28.0f;
    const float gap = 20.0f + spacing_x;
    // Below 620 the column does not shrink any further, so a narrow window cuts it off at the
    // right; above 810 the spare width goes to the inset on both sides.
    const float right = std::clamp(available.x - left_outer - gap, 620.0f, 810.0f);
    const float inset = std::max(0.0f, (available.x - (left_outer + gap + right)) / 2.0f);
    // Takes off the frame's two margins of 22, which leaves rows between 576 and 766 points wide.
    const float row_width = right - 44.0f;
    // Half the spare height, kept between 2 and 20: a height of 520 gives 12, and 600 gives 52,
    // cut to 20.
    const float top = std::clamp((available.y - 496.0f) / 2.0f, 2.0f, 20.0f);

    ui.add_space(top);
    // The Start alignment at the end of this call lines up the tops of the two columns, whose
    // heights differ.
    ui.horizontal(
        [&](toolkit::Ui& row) {
            row.add_space(inset);
            row.frame(column_frame({14.0f, 14.0f, 16.0f, 16.0f}), [&](toolkit::Ui& frame) {
                frame.fixed_width(left_column, Direction::TopDown, Align::Centre,
                                  [&](toolkit::Ui& group) { game_detail_panel(group, app, copy); });
            });
            // With the item spacing that the layout adds, this makes up the gap used in the width
            // computation above.
            row.add_space(20.0f);
            row.frame(column_frame({22.0f, 22.0f, 16.0f, 16.0f}), [&](toolkit::Ui& frame) {
                frame.fixed_width(row_width, Direction::TopDown, Align::Start, [&](toolkit::Ui& group) {
                    options_page(group, app, copy, derived, requests, row_width);
                });
            });
        },
        Align::Start);

    {
        // Stores the fields that the widgets can edit. It must come before the requests are
        // served: written afterwards, the old text in the copy would replace a folder just picked
        // in a dialog. The block releases the lock first, as serving takes it again.
        const engine::SharedLock state = app.shared.lock();
        state->full_pack_mode = copy.full_pack_mode;
        state->game_folder_text = copy.game_folder_text;
        state->destination_text = copy.destination_text;
        state->make_backup = copy.make_backup;
        state->desktop_shortcut = copy.desktop_shortcut;
        state->force_reinstall = copy.force_reinstall;
    }
    serve_options_requests(app, requests);
}

// Carries out the clicks recorded in a frame. The caller must not hold the lock, because each
// branch takes it or hands the shared state to a worker.
void serve_options_requests(AppUi& app, const OptionsRequests& requests) {
    ViewServices& services = view_services();
    if (requests.browse_folder) {
        // The dialog has returned before the lock is taken, so the state is not locked while the
        // user is choosing. An empty result leaves the field unchanged.
        if (const auto folder = services.pick_game_folder()) {
            app.shared.lock()->game_folder_text = platform::path_to_utf8(*folder);
        }
    }
    if (requests.browse_destination) {
        if (const auto folder = services.pick_game_folder()) {
            app.shared.lock()->destination_text = platform::path_to_utf8(*folder);
        }
    }
    if (requests.choose_archive) {
        if (const auto archive = services.pick_archive_file()) {
            // The next frame copies this into its request and shows the archive's name in place of
            // the download.
            app.shared.lock()->local_archive = *archive;
        }
    }
    // These three exclude each other: leaving for the library wins over restoring, and restoring
    // over installing, so at most one worker is started.
    if (requests.library) {
        app.shared.lock()->screen = engine::Screen::Library;
    } else if (requests.restore) {
        // The second argument is what sets a restore apart from the installation started below.
        engine::start_worker(app.shared, true, "Restauration des fichiers originaux (.bak)...", 0.25f,
                             services.server_base);
    } else if (requests.action) {
        engine::start_worker(app.shared, false, "Préparation de l'installation...", 0.05f,
                             services.server_base);
    }
}

} // namespace qm::ui
