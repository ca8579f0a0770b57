#include "support/flush_recorder.h"

#include <mutex>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/syscall.h>
#include <unistd.h>
#endif

#ifdef _WIN32
// The program's import slot for FlushFileBuffers: every call in the program goes through it.
extern "C" decltype(&FlushFileBuffers) __imp_FlushFileBuffers;
#endif

namespace qm::test {
namespace fs = std::filesystem;

namespace {

std::mutex record_mutex;
std::vector<fs::path>* record = nullptr;

void add(fs::path path) {
    const std::lock_guard lock(record_mutex);
    if (record != nullptr)
        record->push_back(std::move(path));
}

std::vector<fs::path> recorded;

#ifdef _WIN32
decltype(&FlushFileBuffers) system_flush = nullptr;

BOOL WINAPI recording_flush(HANDLE file) {
    std::wstring name(32768, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    name.resize(length < name.size() ? length : 0);
    add(fs::path(name));
    return system_flush(file);
}

bool set_import(decltype(&FlushFileBuffers) function) {
    DWORD protection = 0;
    if (!VirtualProtect(&__imp_FlushFileBuffers, sizeof function, PAGE_READWRITE, &protection))
        return false;
    __imp_FlushFileBuffers = function;
    VirtualProtect(&__imp_FlushFileBuffers, sizeof function, protection, &protection);
    return true;
}
#else
void add_descriptor(int descriptor) {
    std::error_code error;
    add(fs::read_symlink("/proc/self/fd/" + std::to_string(descriptor), error));
}
#endif

} // namespace

FlushRecorder::FlushRecorder() {
    const std::lock_guard lock(record_mutex);
    if (record != nullptr)
        throw std::logic_error("one flush recorder at a time");
    recorded.clear();
    record = &recorded;
#ifdef _WIN32
    system_flush = __imp_FlushFileBuffers;
    if (!set_import(recording_flush)) {
        record = nullptr;
        throw std::runtime_error("cannot stand in for FlushFileBuffers");
    }
#endif
}

FlushRecorder::~FlushRecorder() {
    const std::lock_guard lock(record_mutex);
#ifdef _WIN32
    (void)set_import(system_flush);
#endif
    record = nullptr;
}

std::vector<fs::path> FlushRecorder::flushed() const {
    const std::lock_guard lock(record_mutex);
    return recorded;
}

} // namespace qm::test

#ifndef _WIN32
// Defined in the test program, these take the place of the C library's for every caller in it.
extern "C" int fsync(int descriptor) {
    qm::test::add_descriptor(descriptor);
    return static_cast<int>(syscall(SYS_fsync, descriptor));
}

extern "C" int fdatasync(int descriptor) {
    qm::test::add_descriptor(descriptor);
    return static_cast<int>(syscall(SYS_fdatasync, descriptor));
}

// A whole file system's flush is recorded under the name of the file or folder it was asked through.
extern "C" int syncfs(int descriptor) {
    qm::test::add_descriptor(descriptor);
    return static_cast<int>(syscall(SYS_syncfs, descriptor));
}
#endif
