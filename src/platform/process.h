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

} // namespace qm::platform
