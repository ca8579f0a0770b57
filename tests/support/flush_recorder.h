// Records which files and folders the code under test forces to the disk, under the name
// each had at that moment. Linked into a test program, it stands in for the system's flush
// calls (fsync, fdatasync and syncfs on POSIX, FlushFileBuffers on Windows) for the whole program;
// the flushes themselves still happen.
#pragma once

#include <filesystem>
#include <vector>

namespace qm::test {

// Records while it lives; one at a time.
class FlushRecorder {
public:
    FlushRecorder();
    ~FlushRecorder();
    FlushRecorder(const FlushRecorder&) = delete;
    FlushRecorder& operator=(const FlushRecorder&) = delete;

    // In the order of the flushes.
    std::vector<std::filesystem::path> flushed() const;
};

} // namespace qm::test
