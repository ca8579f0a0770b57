// The pickers on POSIX desktops: zenity (GTK) or kdialog (KDE) run as a child
// process, which prints the chosen path on its standard output. Without either
// there is no picker, which reads like a cancelled one.
#include "platform/dialogs.h"

#include "platform/process.h"

#include <string>
#include <vector>

namespace qm::platform {
namespace fs = std::filesystem;

namespace {

struct PickerCommand {
    std::string_view program;
    std::vector<std::string> arguments;
};

std::optional<fs::path> run_picker(const std::vector<PickerCommand>& commands) {
    for (const PickerCommand& command : commands) {
        // From the system's folders only: a PATH entry may name the current folder, where
        // downloaded files lie.
        const auto program = find_system_program(command.program);
        if (!program)
            continue;
        // The first picker found decides: a cancel there is the user's answer.
        const auto result = run_process(*program, command.arguments);
        if (!result || result->exit_code != 0)
            return std::nullopt;
        std::string chosen = result->standard_output;
        if (chosen.ends_with('\n'))
            chosen.pop_back();
        if (chosen.empty())
            return std::nullopt;
        return fs::path(chosen);
    }
    return std::nullopt;
}

} // namespace

std::optional<fs::path> pick_folder(std::string_view title) {
    const std::string title_text(title);
    return run_picker({
        {"zenity", {"--file-selection", "--directory", "--title=" + title_text}},
        {"kdialog", {"--title", title_text, "--getexistingdirectory"}},
    });
}

std::optional<fs::path> pick_file(std::string_view title, std::string_view filter_name,
                                  std::string_view extension) {
    const std::string title_text(title);
    const std::string pattern = "*." + std::string(extension);
    return run_picker({
        {"zenity",
         {"--file-selection", "--title=" + title_text,
          "--file-filter=" + std::string(filter_name) + " | " + pattern}},
        {"kdialog",
         {"--title", title_text, "--getopenfilename", ".", std::string(filter_name) + " (" + pattern + ")"}},
    });
}

} // namespace qm::platform
