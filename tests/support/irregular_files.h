// Things that stand where the program expects a regular file: a named pipe that nobody
// writes to and a link to a device that never ends (POSIX), a folder (every system).
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace qm::test {

// What stands at a file's name instead of a regular file.
enum class SpecialFile {
    Folder,
#ifndef _WIN32
    Pipe,
    EndlessDevice,
#endif
};

// The kinds this system can make.
inline constexpr SpecialFile special_files[] = {
    SpecialFile::Folder,
#ifndef _WIN32
    SpecialFile::Pipe,
    SpecialFile::EndlessDevice,
#endif
};

const char* special_file_name(SpecialFile kind);

// Puts `kind` at `path`. A pipe opened for reading waits for a writer: after `patience` a
// watcher becomes that writer for an instant, which lets such a waiting reader go (it then
// reads nothing) and records that someone waited.
class SpecialFileAt {
public:
    SpecialFileAt(std::filesystem::path path, SpecialFile kind,
                  std::chrono::milliseconds patience = std::chrono::seconds(3));
    ~SpecialFileAt();
    SpecialFileAt(const SpecialFileAt&) = delete;
    SpecialFileAt& operator=(const SpecialFileAt&) = delete;

    // True when something held the pipe open for reading after the patience ran out.
    bool reader_waited() const { return reader_waited_; }

private:
    std::filesystem::path path_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> reader_waited_{false};
    std::thread watcher_;
};

} // namespace qm::test
