// Linux only: a folder on a file system of its own that holds only a few bytes, to meet a
// full disk without any privilege. The process enters a user namespace and a mount namespace
// of its own (so the mount is seen by this process alone) and mounts a small tmpfs there.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace qm::test {

// Mounts a tmpfs of `bytes` on the existing `folder`. Must be called while the process has a
// single thread. Returns an empty text, or why the system refused (user namespaces are often
// disabled in containers), for the test to be skipped with that reason.
std::string mount_small_disk(const std::filesystem::path& folder, std::size_t bytes);

// Unmounts it again, so that the sandbox around it can be removed.
void unmount_small_disk(const std::filesystem::path& folder);

} // namespace qm::test
