// What the views ask of the world outside the window: dialogs, starting programs, the help
// links and the download server. The program uses the real ones; tests put their own in place.
#pragma once

#include "engine/game_catalogue.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace qm::ui {

struct ViewServices {
    std::function<std::optional<std::filesystem::path>()> pick_game_folder;
    std::function<std::optional<std::filesystem::path>()> pick_archive_file;
    std::function<std::optional<std::filesystem::path>(engine::GameId, const std::filesystem::path&)>
        find_game_executable;
    // Starts a program without waiting for it; the error's text is the system's.
    std::function<std::expected<void, std::string>(const std::filesystem::path& program,
                                                   const std::vector<std::string>& arguments,
                                                   const std::filesystem::path& working_folder)>
        start_program;
    // Opens the folder in the system's file manager.
    std::function<std::expected<void, std::string>(const std::filesystem::path& folder)> open_folder;
    std::function<void(std::string_view url)> open_url;
    // The download server's address, "https://host"; jobs started from the views use it.
    std::string server_base;
};

// The services the views use now; the real ones unless a test replaced them.
ViewServices& view_services();

// The host name shown for automatic downloads: the download server's address without its
// scheme, port and path.
std::string download_host(std::string_view server_base);

// The help links of the footer.
std::string_view chat_invite_url();
std::string_view website_url();

} // namespace qm::ui
