// Stand-ins for the desktop's helper programs (xdg-open, zenity, kdialog) for the
// tests: shell scripts in a folder of their own, which becomes the whole PATH and the
// only folder of the system's programs, so no real picker or browser can ever start
// during a test. Each script records its
// arguments and answers as told. POSIX only.
#pragma once

#include "support/sandbox.h"

#include <filesystem>
#include <string>
#include <vector>

namespace qm::test {

class FakePrograms {
public:
    FakePrograms();
    ~FakePrograms();
    FakePrograms(const FakePrograms&) = delete;
    FakePrograms& operator=(const FakePrograms&) = delete;

    // Installs `name`, which records its arguments, prints `answer` and exits with `exit_code`.
    void install(const std::string& name, const std::string& answer = "", int exit_code = 0);

    // The arguments of the last run, waiting (up to five seconds) for a program that
    // was started without being waited for; empty when none ran.
    std::vector<std::string> arguments() const;

    // True when a program ran since the last call to forget().
    bool ran() const;
    void forget() const;

    const Sandbox& sandbox() const { return sandbox_; }

private:
    Sandbox sandbox_;
    std::filesystem::path bin_;
    std::filesystem::path record_;
    ScopedEnv path_;
    std::vector<std::filesystem::path> saved_system_folders_;
};

} // namespace qm::test
