// Starting other programs. Arguments always reach the program one by one, as
// given: no shell ever sees them, so no text can change what is run.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace qm::platform {

// Starts `program` with `arguments` in `working_folder` (this process's current
// folder when empty) and returns without waiting for it. A program name without a
// folder part is searched for the way the system searches commands (PATH).
// The child's standard streams are connected to the null device.
std::expected<void, std::error_code> start_process(const std::filesystem::path& program,
                                                   const std::vector<std::string>& arguments,
                                                   const std::filesystem::path& working_folder = {});

struct ProcessOutput {
    int exit_code = 0;
    std::string standard_output;
};

// Runs `program` with `arguments` to its end and returns its exit code and what it
// wrote to its standard output (its standard input and error are the null device).
std::expected<ProcessOutput, std::error_code> run_process(const std::filesystem::path& program,
                                                          const std::vector<std::string>& arguments);

// The full path of the program that `name` starts when searched in PATH, or nothing.
std::optional<std::filesystem::path> find_program(std::string_view name);

#ifndef _WIN32
// The folders of the system's own programs, searched in this order for the desktop helper the
// program starts (xdg-open): /usr/bin, /bin, /usr/local/bin. Never PATH, where an empty or
// relative entry names the current folder, which holds the patches looked for beside us.
// Tests put their own folder in place (FakePrograms does); it is read, never written, by the
// program itself.
std::vector<std::filesystem::path>& system_program_folders();

// The first executable file named `name` in system_program_folders(), or nothing.
std::optional<std::filesystem::path> find_system_program(std::string_view name);
#endif

} // namespace qm::platform
