/*
 * Replaces whatever is at a path with a folder, a link to an endless device or a named pipe. For a
 * pipe, a watcher thread sleeps through the patience, then tries about every 20 ms to open the
 * writing end, which frees a blocked reader and sets a flag. The destructor stops and joins that
 * thread but leaves the object on the disk.
 */
#include "support/irregular_files.h"

#include <stdexcept>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qm::test {

const char* special_file_name(SpecialFile kind) {
    switch (kind) {
    case SpecialFile::Folder:
        return "a folder";
#ifndef _WIN32
    case SpecialFile::Pipe:
        return "a named pipe";
    case SpecialFile::EndlessDevice:
        return "a link to /dev/zero";
#endif
    }
    return "?";
}

SpecialFileAt::SpecialFileAt(std::filesystem::path path, SpecialFile kind, std::chrono::milliseconds patience)
    : path_(std::move(path)) {
    (void)patience; // only pipes need it
    std::error_code error;
    std::filesystem::remove_all(path_, error);
    switch (kind) {
    case SpecialFile::Folder:
        // The inner folder makes `path_` non-empty, so a plain remove of it fails.
        std::filesystem::create_directories(path_ / "inside", error);
        break;
#ifndef _WIN32
    case SpecialFile::EndlessDevice:
        std::filesystem::create_symlink("/dev/zero", path_, error);
        break;
    case SpecialFile::Pipe:
        if (::mkfifo(path_.c_str(), 0600) != 0)
            throw std::runtime_error("cannot make a named pipe at " + path_.string());
        watcher_ = std::thread([this, patience] {
            const auto until = std::chrono::steady_clock::now() + patience;
            while (!stopping_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (std::chrono::steady_clock::now() < until)
                    continue;
                // Opening the writing end without waiting succeeds only while a reader has it
                // open. The program may have replaced the pipe by a file of its own meanwhile.
                const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
                if (fd < 0)
                    continue;
                struct stat status {};
                // The check is made on the opened descriptor, not the path, so a regular file now
                // standing there is not counted as a waiting reader.
                if (::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode))
                    reader_waited_ = true;
                ::close(fd);
            }
        });
        break;
#endif
    }
    if (error)
        throw std::runtime_error("cannot make " + std::string(special_file_name(kind)) + ": " +
                                 error.message());
}

SpecialFileAt::~SpecialFileAt() {
    stopping_ = true;
    // Only a pipe has a watcher. It uses this object's members, so it must end before they are
    // destroyed.
    if (watcher_.joinable())
        watcher_.join();
}

} // namespace qm::test
