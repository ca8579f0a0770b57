// A job's hold on the folder it writes in: while it lasts no other job, in this process or
// in another copy of the program, writes there, and the temporary files that an interrupted
// job left behind are cleared when the hold is taken and again when it ends.
#pragma once

#include "platform/file_safety.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace qm::engine {

// The lock file that jobs hold inside the folder they write in.
inline constexpr std::string_view folder_lock_name = ".quillmoor_fr_job.lock";

class FolderHold {
public:
    // Takes the folder's lock without waiting, then clears the leftovers of earlier jobs.
    // Fails at once, with the French message to show, when another job holds the folder or
    // the lock file cannot be opened; nothing in the folder has been changed then.
    static std::expected<FolderHold, std::string> take(const std::filesystem::path& folder);

    FolderHold(FolderHold&& other) noexcept;
    FolderHold& operator=(FolderHold&&) = delete;
    FolderHold(const FolderHold&) = delete;
    FolderHold& operator=(const FolderHold&) = delete;
    // Clears what the job may have left, then lets the folder go.
    ~FolderHold();

private:
    FolderHold(std::filesystem::path folder, platform::FileLock lock)
        : folder_(std::move(folder)), lock_(std::move(lock)) {}

    std::filesystem::path folder_;
    platform::FileLock lock_;
    bool active_ = true;
};

// True for the names of the temporary files that jobs write beside the files they replace:
// patch outputs, copies, archive entries being extracted, downloads and the state file's text.
bool is_job_temporary_name(std::string_view name);

// Removes every file or link with a job's temporary name from the folder and the folders
// below it. Folders are never removed and links to folders are never followed.
void remove_job_leftovers(const std::filesystem::path& folder);

} // namespace qm::engine
