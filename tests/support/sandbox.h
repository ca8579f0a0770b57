// Test fixtures: a temporary folder removed at the end of the test, environment
// variables set for one scope, and small file helpers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qm::test {

// A fresh, empty folder under the system's temporary folder, removed with everything in it.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path operator/(std::string_view relative) const;

    // Writes `content` to `relative` (folders created as needed) and returns the full path.
    std::filesystem::path write(std::string_view relative, std::string_view content) const;
    // Creates the folder `relative` and returns its full path.
    std::filesystem::path make_dir(std::string_view relative) const;

private:
    std::filesystem::path root_;
};

// Sets (or, with nullopt, unsets) an environment variable and puts the old value back on scope exit.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    // In the system's own form, so that any old value is put back exactly.
    std::optional<std::filesystem::path::string_type> old_value_;
};

// Changes the current folder and restores the old one on scope exit.
class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const std::filesystem::path& folder);
    ~ScopedCurrentDir();
    ScopedCurrentDir(const ScopedCurrentDir&) = delete;
    ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

private:
    std::filesystem::path old_;
};

// Whole-file helpers.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view content);

} // namespace qm::test
