// The Options screen: the chosen game's details on the left; on the right its banner, the
// installation method, the source of a full pack, the folder, three options and the buttons
// that go back, restore the original data file or start the installation.
#pragma once

#include "ui/app_records.h"
#include "ui/toolkit/ui.h"

namespace qm::ui {

void options_screen(toolkit::Ui& ui, AppUi& app);

// What the widgets of one frame asked for; every flag starts cleared in each frame.
struct OptionsRequests {
    bool browse_folder = false;
    bool browse_destination = false;
    bool choose_archive = false;
    bool library = false;
    bool restore = false;
    bool action = false;
};

// Serves a frame's requests after its layout: the pickers first, then only the first of going
// to the library, restoring and the main action.
void serve_options_requests(AppUi& app, const OptionsRequests& requests);

// Whether the folder's translation is current; the answer is kept for as long as the game,
// the folder, the expected version, the manifest and the data and state files' sizes and
// modification times stay the same, so the data file is hashed only when one of them changes.
bool cached_is_up_to_date(engine::GameId game, const std::filesystem::path& folder,
                          const std::string& version,
                          const std::optional<engine::VersionsManifest>& manifest);
// How many times the cache above had to compute the answer (for tests).
std::uint64_t up_to_date_computations();

} // namespace qm::ui
