#include "support/sandbox.h"

#include "platform/text.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#define qm_getpid _getpid
#else
#include <unistd.h>
#define qm_getpid getpid
#endif

namespace qm::test {
namespace fs = std::filesystem;

Sandbox::Sandbox() {
    static std::atomic<unsigned> counter{0};
    std::random_device device;
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = "qm_test_" + std::to_string(qm_getpid()) + "_" + std::to_string(counter++) +
                                 "_" + std::to_string(device());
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
    // Folders made read-only by a test would stop the removal.
    for (auto it = fs::recursive_directory_iterator(root_, error); !error && it != fs::end(it);
         it.increment(error)) {
        if (it->is_directory(error) && !it->is_symlink(error))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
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
void set_env(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    const std::u16string wide_name = platform::utf8_to_utf16(name);
    const std::u16string wide_value = value ? platform::utf8_to_utf16(*value) : std::u16string();
    _wputenv_s(reinterpret_cast<const wchar_t*>(wide_name.c_str()),
               reinterpret_cast<const wchar_t*>(wide_value.c_str()));
    if (!value)
        SetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(wide_name.c_str()), nullptr);
#else
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
#endif
}

std::optional<std::string> raw_env(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}
} // namespace

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), old_value_(raw_env(name_)) {
    set_env(name_, value);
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
