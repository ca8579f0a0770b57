/*
 * Moves the process into namespaces of its own, then puts a size-limited tmpfs on the folder. The
 * order matters: ids are read, the namespaces entered and the ids mapped before the mount is
 * tried.
 */
#include "support/small_disk.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace qm::test {

namespace {

// The kernel accepts or refuses these texts when the buffer is flushed, so the stream is closed
// before its state is read.
bool write_text(const char* path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.close();
    return !out.fail();
}

} // namespace

std::string mount_small_disk(const std::filesystem::path& folder, std::size_t bytes) {
    // Read before unshare, since an id that is not mapped yet reads back as the overflow id.
    const uid_t user = geteuid();
    const gid_t group = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return std::string("unshare: ") + std::strerror(errno);
    // The same user and group inside, so that files keep their owner as the program sees it.
    if (!write_text("/proc/self/setgroups", "deny") ||
        !write_text("/proc/self/uid_map", std::to_string(user) + " " + std::to_string(user) + " 1") ||
        !write_text("/proc/self/gid_map", std::to_string(group) + " " + std::to_string(group) + " 1"))
        return "cannot map the user into its namespace";
    (void)mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    // tmpfs rounds this up to whole pages: 1000 becomes 4096 with 4 KiB pages.
    const std::string options = "size=" + std::to_string(bytes);
    if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        return std::string("mount: ") + std::strerror(errno);
    return {};
}

void unmount_small_disk(const std::filesystem::path& folder) {
    (void)umount2(folder.c_str(), MNT_DETACH);
}

} // namespace qm::test
