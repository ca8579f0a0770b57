#include "ui/view_services.h"

#include "engine/download.h"
#include "engine/shell_services.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"

#ifdef _WIN32
#include <windows.h>
#endif

#ifndef QM_CHAT_INVITE_URL
#error "QM_CHAT_INVITE_URL must name the chat server's invite address"
#endif
#ifndef QM_WEBSITE_URL
#error "QM_WEBSITE_URL must name the project's web site"
#endif

namespace qm::ui {
namespace {

// Relative paths are made absolute against our current folder before the spawn: the child
// changes into its working folder before it looks for its program, so a relative install
// folder would otherwise be looked for inside itself.
std::expected<std::filesystem::path, std::string> made_absolute(const std::filesystem::path& path) {
    if (path.empty()) {
        return path;
    }
    std::error_code error;
    std::filesystem::path result = std::filesystem::absolute(path, error);
    if (error) {
        return std::unexpected(platform::os_error_text(error));
    }
    return result;
}

std::expected<void, std::string> start(const std::filesystem::path& program,
                                       const std::vector<std::string>& arguments,
                                       const std::filesystem::path& working_folder) {
    // A bare program name is looked for in the search path, as the system does.
    const auto absolute_program = program.has_parent_path() ? made_absolute(program) : program;
    const auto absolute_folder = made_absolute(working_folder);
    if (!absolute_program || !absolute_folder) {
        return std::unexpected(!absolute_program ? absolute_program.error() : absolute_folder.error());
    }
    auto started = platform::start_process(*absolute_program, arguments, *absolute_folder);
    if (!started) {
        return std::unexpected(platform::os_error_text(started.error()));
    }
    return {};
}

// The file manager by its absolute path: the Windows folder's explorer.exe, or xdg-open from
// the system's own program folders; the folder, made absolute, is its one argument, no shell.
std::expected<void, std::string> open_folder(const std::filesystem::path& folder) {
#ifdef _WIN32
    wchar_t windows[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return std::unexpected(platform::os_error_text(platform::last_os_error()));
    }
    const std::filesystem::path explorer = std::filesystem::path(windows) / L"explorer.exe";
#else
    const std::optional<std::filesystem::path> found = platform::find_system_program("xdg-open");
    const std::filesystem::path explorer = found.value_or(std::filesystem::path("/usr/bin/xdg-open"));
#endif
    const auto absolute_folder = made_absolute(folder);
    if (!absolute_folder) {
        return std::unexpected(absolute_folder.error());
    }
    return start(explorer, {platform::path_to_utf8(*absolute_folder)}, {});
}

} // namespace

ViewServices& view_services() {
    static ViewServices services{
        [] { return engine::pick_game_folder(); },
        [] { return engine::pick_archive_file(); },
        [](engine::GameId game, const std::filesystem::path& folder) {
            return engine::find_game_executable(game, folder);
        },
        start,
        open_folder,
        [](std::string_view url) { engine::open_url(url); },
        std::string(engine::download_server_base()),
    };
    return services;
}

std::string download_host(std::string_view server_base) {
    std::string_view rest = server_base;
    if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) {
        rest.remove_prefix(scheme + 3);
    }
    if (const auto end = rest.find_first_of("/?#"); end != std::string_view::npos) {
        rest = rest.substr(0, end);
    }
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) {
        rest.remove_prefix(at + 1);
    }
    if (!rest.empty() && rest.front() != '[') {
        if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
            rest = rest.substr(0, colon);
        }
    }
    return std::string(rest);
}

std::string_view chat_invite_url() {
    return QM_CHAT_INVITE_URL;
}

std::string_view website_url() {
    return QM_WEBSITE_URL;
}

} // namespace qm::ui
