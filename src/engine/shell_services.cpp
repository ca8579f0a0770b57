/*
 * Connects the engine to the desktop: it asks the user for folders and files, finds a game's
 * program, makes a desktop shortcut to it and opens addresses. The search tries the game's known
 * names first and scans the folder for another .exe file only when none of them exists; the
 * shortcut takes its target from that search. Text for the native module passes through
 * module_text, and where that gives nothing the native call is not made. No state is kept between
 * calls.
 */
#include "engine/shell_services.h"

#include "engine/native/native_module.h"
#include "engine/native/native_text.h"
#include "platform/dialogs.h"
#include "platform/environment.h"
#include "platform/text.h"

#include <array>
#include <system_error>

namespace qm::engine {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 2> qm_executables = {"QUILLMOOR.exe", "quillmoor.exe"};
constexpr std::array<std::string_view, 2> qma_executables = {"Quillmoor Ambrel.exe", "QuillmoorAmbrel.exe"};
// The last two names are also the first game's, so a folder holding only quillmoor.exe matches
// both games.
constexpr std::array<std::string_view, 3> va_executables = {"Quillmoor Red and Ambrel.exe", "QUILLMOOR.exe",
                                                            "quillmoor.exe"};

// Program files with these in their lower-cased name are never the game.
constexpr std::array<std::string_view, 3> excluded_program_words = {"unins", "crash", "patcher"};

constexpr std::array<std::string_view, 2> desktop_folder_names = {"Desktop", "Bureau"};

#ifdef _WIN32
constexpr std::string_view shortcut_extension = ".lnk";
#else
constexpr std::string_view shortcut_extension = ".desktop";
#endif

// ASCII lower-casing is exact here: no other character lower-cases to a letter of
// ".exe" or of the excluded words.
bool is_candidate_program(const fs::path& entry) {
    const fs::path name = entry.filename();
    // A file named just ".exe" is refused here too: the standard library gives a name whose only
    // dot comes first an empty extension.
    if (platform::ascii_lowercase(platform::path_to_utf8(name.extension())) != ".exe")
        return false;
    const std::string lowered = platform::ascii_lowercase(platform::path_to_utf8(name));
    for (std::string_view word : excluded_program_words) {
        if (lowered.find(word) != std::string::npos)
            return false;
    }
    return true;
}

fs::path desktop_folder(const fs::path& profile) {
    for (std::string_view name : desktop_folder_names) {
        const fs::path candidate = profile / platform::path_from_utf8(name);
        if (entry_exists(candidate))
            return candidate;
    }
    // With neither folder present the first name is still returned, so the caller gets a path that
    // may not exist; nothing here creates it.
    return profile / platform::path_from_utf8(desktop_folder_names.front());
}

} // namespace

std::span<const std::string_view> game_executable_names(GameId game) {
    switch (game) {
    case GameId::Qm:
        return qm_executables;
    case GameId::Qma:
        return qma_executables;
    // Leaves the switch for the return below it, so that every path through the function returns a
    // list.
    case GameId::Va:
        break;
    }
    return va_executables;
}

std::optional<fs::path> pick_game_folder() {
    return platform::pick_folder("Sélectionnez le dossier du jeu");
}

std::optional<fs::path> pick_archive_file() {
    return platform::pick_file("Sélectionnez l'archive ZIP du repack", "Archive ZIP", "zip");
}

std::optional<fs::path> find_game_executable(GameId game, const fs::path& folder) {
    for (std::string_view name : game_executable_names(game)) {
        fs::path candidate = folder / platform::path_from_utf8(name);
        if (entry_exists(candidate))
            return candidate;
    }
    std::error_code error;
    // A folder that cannot be opened sets the error and ends the loop at once, giving nullopt and
    // no exception. Directory order is unspecified, so among several candidates the one returned
    // is not fixed.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (is_candidate_program(it->path()))
            return it->path();
    }
    return std::nullopt;
}

std::expected<void, std::string> create_desktop_shortcut(GameId game, const fs::path& game_folder) {
    const auto profile = platform::get_env_path("USERPROFILE");
    if (!profile)
        return std::unexpected("USERPROFILE introuvable");
    const fs::path link =
        desktop_folder(*profile) /
        platform::path_from_utf8(std::string(install_name(game)) + std::string(shortcut_extension));
    const auto target = find_game_executable(game, game_folder);
    if (!target)
        return std::unexpected("Exécutable introuvable pour le raccourci");

    // The converted texts are kept in named variables because the pointers from c_str() must stay
    // valid until create_shortcut returns.
    const auto link_text = module_text(link);
    const auto target_text = module_text(*target);
    const auto folder_text = module_text(game_folder);
    const std::string description(shortcut_description(game));
    if (!link_text || !target_text || !folder_text ||
        create_shortcut(link_text->c_str(), target_text->c_str(), folder_text->c_str(), target_text->c_str(),
                        description.c_str()) != 0)
        return std::unexpected("Échec de création du raccourci Windows");
    return {};
}

void open_url(std::string_view url) {
    // The view need not end in a NUL, hence the copy into a string. An address with a NUL inside
    // is dropped without a message.
    if (const auto text = module_text(std::string(url)))
        shell_open(text->c_str());
}

} // namespace qm::engine
