// Files written piece by piece with the system's own error codes, and the
// folder step that archive extraction needs to avoid following links.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <span>
#include <system_error>

namespace qm::platform {

enum class CreateMode {
    // Creates the file or empties an existing one.
    Truncate,
    // Creates a new file; fails when the name exists in any form, a link included,
    // so nothing placed there beforehand is ever written through.
    Exclusive,
    // Removes a regular file or link standing at the name (see remove_file_or_link), then
    // creates the file as Exclusive does: for temporary names an interrupted run may have left.
    Fresh,
};

// Removes the regular file or link at `path`, never a folder or any other kind of entry (a
// device, a pipe), nor what a link points to. Nothing at the path is no failure. A path holding
// a NUL is refused: the system would remove what the text before it names.
std::expected<void, std::error_code> remove_file_or_link(const std::filesystem::path& path);

// A file open for writing. Errors are the system's codes, ready for os_error_text.
class OutputFile {
public:
    // `permissions` are the POSIX mode bits asked for, before the umask; Windows ignores them.
    static std::expected<OutputFile, std::error_code> create(const std::filesystem::path& path,
                                                             CreateMode mode, unsigned permissions = 0666);

    OutputFile(OutputFile&& other) noexcept : handle_(other.handle_) { other.handle_ = invalid_handle; }
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Closes a file still open, ignoring the result: callers that care call close().
    ~OutputFile();

    // Writes every byte, retrying short writes and interrupted calls.
    std::expected<void, std::error_code> write(std::span<const std::byte> bytes);
    // Forces what was written to the disk.
    std::expected<void, std::error_code> sync();
    // Starts handing what was written to the disk. On Linux the writing goes on in the
    // background and finish_started_syncs waits for it; elsewhere this waits, as sync() does.
    std::expected<void, std::error_code> start_sync();
    // Closes the file; a failure here can mean that written data was lost.
    std::expected<void, std::error_code> close();

private:
    static constexpr std::intptr_t invalid_handle = -1;
    explicit OutputFile(std::intptr_t handle) : handle_(handle) {}
    // A file descriptor on POSIX, a HANDLE on Windows.
    std::intptr_t handle_ = invalid_handle;
};

// A regular file open for reading. Only regular files are opened (links to them are
// followed): a folder, a named pipe, a device or a socket gives not_regular_file_error(),
// and opening never waits, as opening a pipe would until someone writes to it.
class InputFile {
public:
    static std::expected<InputFile, std::error_code> open(const std::filesystem::path& path);

    InputFile(InputFile&& other) noexcept : handle_(other.handle_) { other.handle_ = invalid_handle; }
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Reads up to buffer.size() bytes: their count, 0 at the end of the file, or the system's error.
    std::expected<std::size_t, std::error_code> read(std::span<std::byte> buffer);

private:
    static constexpr std::intptr_t invalid_handle = -1;
    explicit InputFile(std::intptr_t handle) : handle_(handle) {}
    void close();
    // A file descriptor on POSIX, a HANDLE on Windows.
    std::intptr_t handle_ = invalid_handle;
};

// Opens an existing regular file for binary reading as a C stream that the caller closes,
// with the same refusals as InputFile::open.
std::expected<std::FILE*, std::error_code> open_read_stream(const std::filesystem::path& path);

// Waits until the files whose syncs were started, and the names given to them, are on the
// disk of the file system that holds `folder`. On Linux one syncfs does it, cheaper than a
// flush per file; elsewhere each start_sync waited already and nothing is left to do.
std::expected<void, std::error_code> finish_started_syncs(const std::filesystem::path& folder);

// Opens a fresh file for binary writing as a C stream that the caller closes, created as
// CreateMode::Fresh creates it.
std::expected<std::FILE*, std::error_code> open_fresh_write_stream(const std::filesystem::path& path);

// Creates one folder whose parent exists. An existing folder is accepted; an
// existing symbolic link or junction is refused rather than followed, and so is
// any other kind of entry already there.
std::expected<void, std::error_code> create_folder_no_follow(const std::filesystem::path& path);

} // namespace qm::platform
