// The one record that the interface thread and the worker threads share, behind
// one mutex in a reference-counted handle, and the operations through which a
// job reports.
#pragma once

#include "engine/game_catalogue.h"
#include "engine/versions_manifest.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace qm::engine {

enum class Screen : std::uint8_t {
    Library = 0,
    Options = 1,
    Processing = 2,
    Done = 3,
    Report = 4,
};

enum class InstallOutcome : std::uint8_t {
    Installed = 0,
    AlreadyCurrent = 1,
    Restored = 2,
};

using DetectedFolders = std::map<GameId, std::optional<std::filesystem::path>>;

class SharedHandle;

struct SharedState {
    std::string game_folder_text;
    std::string destination_text;
    std::string status_text;
    std::string error_text;
    std::string result_message;
    std::string installed_version;
    std::optional<std::filesystem::path> local_archive;
    std::optional<std::filesystem::path> install_folder;
    DetectedFolders detected_folders;
    std::set<GameId> up_to_date_games;
    std::optional<VersionsManifest> manifest;
    float progress = 0.0f;
    bool full_pack_mode = false;
    bool make_backup = true;
    bool desktop_shortcut = true;
    bool busy = false;
    bool restore_mode = false;
    bool force_reinstall = false;
    GameId selected_game = GameId::Qm;
    InstallOutcome outcome = InstallOutcome::Installed;
    Screen screen = Screen::Library;
    // Moved on for a game by every job of that game, once when it starts and once when it
    // reports: what was read of a game's files outside the lock (the manifest thread hashes
    // data files there) holds only while the game's count has not moved since.
    std::map<GameId, std::uint64_t> files_generation;
    // The game of the running job, whose count the job's report moves on.
    std::optional<GameId> job_game;

    // Under the lock, by a job: at its start, before it writes anything, and at its report.
    void begin_game_writes(GameId game);
    void end_game_writes();

    // Reports a failed job: screen Report, the message as error text, busy off.
    // One form takes a built message, the other copies a fixed text.
    static void fail(const SharedHandle& handle, std::string message);
    static void fail(const SharedHandle& handle, const char* fixed_message);
};

// A locked view of the record; the lock is held for the view's lifetime.
class SharedLock {
public:
    SharedState* operator->() const { return state_; }
    SharedState& operator*() const { return *state_; }

private:
    friend class SharedHandle;
    SharedLock(std::mutex& mutex, SharedState& state) : lock_(mutex), state_(&state) {}
    std::unique_lock<std::mutex> lock_;
    SharedState* state_;
};

// The reference-counted handle. Copies share one record; the record lives as long as any copy.
class SharedHandle {
public:
    explicit SharedHandle(SharedState initial = {});
    SharedLock lock() const { return SharedLock(cell_->mutex, cell_->state); }

private:
    struct Cell {
        explicit Cell(SharedState initial) : state(std::move(initial)) {}
        std::mutex mutex;
        SharedState state;
    };
    std::shared_ptr<Cell> cell_;
};

// Process-wide job numbers: each job takes one with a single fetch-and-add.
extern std::atomic<std::uint64_t> job_counter;

// Under the lock: status text and progress.
void set_progress(const SharedHandle& handle, std::string_view status, float progress);

// The expected translation version of a game: the manifest's entry when there is one,
// else the built-in version. Reads the record's fields while the caller holds the lock.
std::string pack_version(const SharedState& state, GameId game);

} // namespace qm::engine
