#include "support/sandbox.h"

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/text.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#endif

namespace qm::test {
namespace fs = std::filesystem;

Sandbox::Sandbox() {
    static std::atomic<unsigned> counter{0};
    std::random_device device;
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = "qm_test_" + std::to_string(platform::process_id()) + "_" +
                                 std::to_string(counter++) + "_" + std::to_string(device());
        std::error_code error;
        if (fs::create_directory(base / name, error) && !error) {
            root_ = fs::canonical(base / name);
            return;
        }
    }
    throw std::runtime_error("cannot create a sandbox folder");
}

Sandbox::~Sandbox() {
    std::error_code error;
    // Entries made read-only by a test would stop the removal: folders on POSIX, files on Windows.
    for (auto it = fs::recursive_directory_iterator(root_, error); !error && it != fs::end(it);
         it.increment(error)) {
        if (it->is_symlink(error))
            continue;
        const fs::perms needed = it->is_directory(error) ? fs::perms::owner_all : fs::perms::owner_write;
        fs::permissions(it->path(), needed, fs::perm_options::add, error);
    }
    fs::remove_all(root_, error);
}

fs::path Sandbox::operator/(std::string_view relative) const {
    return root_ / platform::path_from_utf8(relative);
}

fs::path Sandbox::write(std::string_view relative, std::string_view content) const {
    const fs::path path = *this / relative;
    fs::create_directories(path.parent_path());
    write_file(path, content);
    return path;
}

fs::path Sandbox::make_dir(std::string_view relative) const {
    const fs::path path = *this / relative;
    fs::create_directories(path);
    return path;
}

namespace {
using NativeString = fs::path::string_type;

void set_env(const std::string& name, const std::optional<NativeString>& value) {
#ifdef _WIN32
    const std::wstring wide_name = platform::path_from_utf8(name).native();
    // The C runtime keeps its own copy of the environment (an empty value removes the variable
    // there); the system's copy, which the program reads, is then set exactly.
    _wputenv_s(wide_name.c_str(), value ? value->c_str() : L"");
    SetEnvironmentVariableW(wide_name.c_str(), value ? value->c_str() : nullptr);
#else
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
#endif
}

// The test's UTF-8 text in the system's form; on POSIX the bytes stay as they are, so that a
// test can set a value that is not valid UTF-8.
std::optional<NativeString> to_native(const std::optional<std::string>& value) {
    if (!value)
        return std::nullopt;
#ifdef _WIN32
    return platform::path_from_utf8(*value).native();
#else
    return *value;
#endif
}
} // namespace

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), old_value_(platform::get_env_native(name_)) {
    set_env(name_, to_native(value));
}

ScopedEnv::~ScopedEnv() {
    set_env(name_, old_value_);
}

ScopedCurrentDir::ScopedCurrentDir(const fs::path& folder) : old_(fs::current_path()) {
    fs::current_path(folder);
}

ScopedCurrentDir::~ScopedCurrentDir() {
    std::error_code error;
    fs::current_path(old_, error);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + platform::path_to_utf8(path));
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const fs::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + platform::path_to_utf8(path));
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

} // namespace qm::test
