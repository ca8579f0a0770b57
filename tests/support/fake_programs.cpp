/*
 * Writes shell scripts into a sandbox folder, makes that folder the place where programs are
 * looked up, and reads back what the scripts recorded. All scripts share one record file: a later
 * run replaces the record of an earlier one, and ran() only asks whether the file exists. Call
 * forget() between runs to tell a new one from the last.
 */
#include "support/fake_programs.h"

#include "platform/process.h"
#include "platform/text.h"

#include <chrono>
#include <thread>
#include <utility>

namespace qm::test {
namespace fs = std::filesystem;

namespace {
std::string quoted(const fs::path& path) {
    return "\"" + platform::path_to_utf8(path) + "\"";
}
} // namespace

// Members are initialised in the order of their declaration, so sandbox_ exists before the paths
// made from it, and bin_ before the search path that names it.
FakePrograms::FakePrograms()
    : bin_(sandbox_.make_dir("bin")), record_(sandbox_ / "arguments.txt"),
      path_("PATH", platform::path_to_utf8(bin_)),
      saved_system_folders_(std::exchange(platform::system_program_folders(), {bin_})) {
    // The scripts write their record under another name and rename it when
    // complete; "mv" is the one tool they need beside them.
    fs::create_symlink(platform::find_program("/bin/mv").value_or("/usr/bin/mv"), bin_ / "mv");
}

FakePrograms::~FakePrograms() {
    platform::system_program_folders() = std::move(saved_system_folders_);
}

void FakePrograms::install(const std::string& name, const std::string& answer, int exit_code) {
    const std::string part = quoted(fs::path(record_) += ".part");
    const fs::path script = sandbox_.write(
        "bin/" + name, "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + part + "\nmv " + part + " " + quoted(record_) +
                           "\nprintf '%s' '" + answer + "'\nexit " + std::to_string(exit_code) + "\n");
    fs::permissions(script, fs::perms::owner_all);
}

std::vector<std::string> FakePrograms::arguments() const {
    for (int i = 0; i < 500 && !ran(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> lines;
    if (!ran())
        return lines;
    const std::string text = read_file(record_);
    // Each argument ends with a newline. A run without arguments still prints one, so it gives a
    // single empty string and not an empty list.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool FakePrograms::ran() const {
    return fs::exists(record_);
}

void FakePrograms::forget() const {
    std::error_code ignored;
    fs::remove(record_, ignored);
}

} // namespace qm::test
