// Checks and flushes that keep the installer from writing where it should not
// and from losing a file it has just written.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>

namespace qm::platform {

// Succeeds when the folder is a real folder (not a link or junction) and, on POSIX,
// belongs to the current user. A folder left by someone else could hold links
// placed there to make the installer write elsewhere.
std::expected<void, std::error_code> check_private_folder(const std::filesystem::path& folder);

// Forces the file's contents to the disk before it replaces anything.
std::expected<void, std::error_code> sync_file(const std::filesystem::path& file);

// Forces a folder's entries to the disk, so that a file just renamed into it keeps its new
// name after a power cut; an empty path is the current folder. POSIX only: Windows has no such call for
// folders and keeps the rename in its file system's journal, so there it does nothing.
std::expected<void, std::error_code> sync_folder(const std::filesystem::path& folder);

// An exclusive lock on one file, held for as long as the object lives. Two holders never
// overlap, whether they live in one process or in two, and the system drops the lock when
// its process ends however it ends, so a crash never leaves the file locked.
class FileLock {
public:
    struct Failure {
        // Another holder has the lock now; otherwise the file could not be opened.
        bool held_elsewhere = false;
        std::error_code error;
    };

    // Opens the file, creating it when it is missing (a link at its name is refused, never
    // followed), and takes the lock without waiting. Where the file cannot be created or
    // written, an existing one is locked through a reading handle.
    static std::expected<FileLock, Failure> take(const std::filesystem::path& lock_file);

    FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = invalid_handle; }
    FileLock& operator=(FileLock&& other) noexcept {
        if (this != &other) {
            release();
            handle_ = other.handle_;
            other.handle_ = invalid_handle;
        }
        return *this;
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() { release(); }

private:
    static constexpr std::intptr_t invalid_handle = -1;
    explicit FileLock(std::intptr_t handle) : handle_(handle) {}
    void release();
    // A file descriptor on POSIX, a HANDLE on Windows.
    std::intptr_t handle_ = invalid_handle;
};

// Sets the executable bits of a regular file wherever it is readable (POSIX), so that a
// program fetched without its mode can be started. Does nothing on Windows.
std::expected<void, std::error_code> make_executable(const std::filesystem::path& file);

} // namespace qm::platform
