#include "platform/file_io.h"

#include "platform/files.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>

// Missing from some SDK headers: "The create operation stopped after reaching a symbolic link."
#ifndef ERROR_STOPPED_ON_SYMLINK
#define ERROR_STOPPED_ON_SYMLINK 681L
#endif

namespace qm::platform {

namespace {
HANDLE as_handle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

std::error_code win32_error(DWORD code) {
    return {static_cast<int>(code), std::system_category()};
}

// Hands an open handle to the C runtime as a binary stream; the handle is closed on failure.
std::expected<std::FILE*, std::error_code> stream_from_handle(HANDLE handle, int access, const char* mode) {
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), access | _O_BINARY);
    if (descriptor == -1) {
        CloseHandle(handle);
        return std::unexpected(win32_error(ERROR_TOO_MANY_OPEN_FILES));
    }
    std::FILE* stream = _fdopen(descriptor, mode);
    if (stream == nullptr) {
        _close(descriptor);
        return std::unexpected(win32_error(ERROR_TOO_MANY_OPEN_FILES));
    }
    return stream;
}
} // namespace

std::expected<void, std::error_code> remove_file_or_link(const std::filesystem::path& path) {
    if (path.native().find(L'\0') != std::wstring::npos)
        return std::unexpected(win32_error(ERROR_INVALID_NAME));
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return {};
        return std::unexpected(win32_error(code));
    }
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder && !link)
        return std::unexpected(win32_error(ERROR_DIRECTORY));
    // A link to a folder (or a junction) is removed as a folder, which removes the link alone.
    const BOOL removed = folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
    if (!removed && GetLastError() != ERROR_FILE_NOT_FOUND)
        return std::unexpected(last_os_error());
    return {};
}

namespace {

std::expected<HANDLE, std::error_code> open_for_writing(const std::filesystem::path& path, CreateMode mode) {
    if (mode == CreateMode::Fresh) {
        // A folder in the way is left alone: the exclusive creation below then fails on it.
        (void)remove_file_or_link(path);
    }
    // CREATE_NEW fails on any existing name, a link included, without following it.
    const DWORD disposition = mode == CreateMode::Truncate ? CREATE_ALWAYS : CREATE_NEW;
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::unexpected(last_os_error());
    return handle;
}

} // namespace

std::expected<OutputFile, std::error_code> OutputFile::create(const std::filesystem::path& path,
                                                              CreateMode mode, unsigned) {
    auto handle = open_for_writing(path, mode);
    if (!handle)
        return std::unexpected(handle.error());
    return OutputFile(reinterpret_cast<std::intptr_t>(*handle));
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        (void)close();
        handle_ = other.handle_;
        other.handle_ = invalid_handle;
    }
    return *this;
}

OutputFile::~OutputFile() {
    (void)close();
}

std::expected<void, std::error_code> OutputFile::write(std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const DWORD request = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(as_handle(handle_), bytes.data(), request, &written, nullptr))
            return std::unexpected(last_os_error());
        if (written == 0)
            return std::unexpected(win32_error(ERROR_WRITE_FAULT));
        bytes = bytes.subspan(written);
    }
    return {};
}

std::expected<void, std::error_code> OutputFile::sync() {
    if (!FlushFileBuffers(as_handle(handle_)))
        return std::unexpected(last_os_error());
    return {};
}

std::expected<void, std::error_code> OutputFile::start_sync() {
    return sync();
}

std::expected<void, std::error_code> finish_started_syncs(const std::filesystem::path&) {
    // Each file was flushed whole by start_sync; NTFS keeps the new names in its journal.
    return {};
}

std::expected<void, std::error_code> OutputFile::close() {
    if (handle_ == invalid_handle)
        return {};
    const HANDLE handle = as_handle(handle_);
    handle_ = invalid_handle;
    if (!CloseHandle(handle))
        return std::unexpected(last_os_error());
    return {};
}

namespace {

// Only a regular file on a disk is opened: a folder, a pipe or a device (NUL, CON...) is
// refused. Opening a folder as a file fails with "access denied", which would hide the cause.
std::expected<HANDLE, std::error_code> open_regular(const std::filesystem::path& path) {
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const std::error_code error = last_os_error();
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (error.value() == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return std::unexpected(not_regular_file_error());
        return std::unexpected(error);
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return std::unexpected(not_regular_file_error());
    }
    return handle;
}

} // namespace

std::expected<InputFile, std::error_code> InputFile::open(const std::filesystem::path& path) {
    auto handle = open_regular(path);
    if (!handle)
        return std::unexpected(handle.error());
    return InputFile(reinterpret_cast<std::intptr_t>(*handle));
}

void InputFile::close() {
    if (handle_ != invalid_handle)
        CloseHandle(as_handle(handle_));
    handle_ = invalid_handle;
}

std::expected<std::size_t, std::error_code> InputFile::read(std::span<std::byte> buffer) {
    const DWORD request = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
    DWORD count = 0;
    if (!ReadFile(as_handle(handle_), buffer.data(), request, &count, nullptr))
        return std::unexpected(last_os_error());
    return static_cast<std::size_t>(count);
}

std::expected<std::FILE*, std::error_code> open_read_stream(const std::filesystem::path& path) {
    auto handle = open_regular(path);
    if (!handle)
        return std::unexpected(handle.error());
    // Handed to the C runtime once opened, so that a failure above carries the Win32 code.
    return stream_from_handle(*handle, _O_RDONLY, "rb");
}

std::expected<std::FILE*, std::error_code> open_fresh_write_stream(const std::filesystem::path& path) {
    auto handle = open_for_writing(path, CreateMode::Fresh);
    if (!handle)
        return std::unexpected(handle.error());
    return stream_from_handle(*handle, _O_WRONLY, "wb");
}

std::expected<void, std::error_code> create_folder_no_follow(const std::filesystem::path& path) {
    if (CreateDirectoryW(path.c_str(), nullptr))
        return {};
    const std::error_code error = last_os_error();
    if (error.value() != ERROR_ALREADY_EXISTS)
        return std::unexpected(error);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return std::unexpected(last_os_error());
    // Symbolic links and junctions are both reparse points.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return std::unexpected(win32_error(ERROR_STOPPED_ON_SYMLINK));
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return {};
    return std::unexpected(error);
}

} // namespace qm::platform
