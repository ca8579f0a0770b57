#include "engine/digest_cache.h"

#include "engine/state_file.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>

namespace qm::engine {
namespace fs = std::filesystem;

namespace {

struct Entry {
    platform::FileVersion version;
    // None while the thread that claimed the entry is still reading the file.
    std::optional<std::string> digest;
};

struct DigestCache {
    std::mutex mutex;
    std::condition_variable settled;
    std::map<fs::path, Entry> entries;
    std::atomic<std::uint64_t> hashes{0};
};

// Never destroyed: a job's thread is detached and may still be hashing while the program ends
// and runs the destructors of its statics.
DigestCache& cache() {
    static DigestCache& instance = *new DigestCache;
    return instance;
}

std::optional<std::string> hash_counted(const fs::path& file) {
    ++cache().hashes;
    return sha256_file_hex(file);
}

// The same file however it is named: "Game/data.win", "Game//data.win", through a link.
std::optional<fs::path> canonical_key(const fs::path& file) {
    std::error_code error;
    fs::path key = fs::canonical(file, error);
    if (error)
        return std::nullopt;
    return key;
}

} // namespace

std::optional<std::string> data_file_digest(const fs::path& file) {
    const auto key = canonical_key(file);
    const auto version = key ? platform::file_version(*key) : std::nullopt;
    if (!version)
        return hash_counted(file);

    DigestCache& digests = cache();
    {
        std::unique_lock lock(digests.mutex);
        for (;;) {
            const auto found = digests.entries.find(*key);
            if (found == digests.entries.end() || found->second.version != *version)
                break;
            if (found->second.digest)
                return found->second.digest;
            digests.settled.wait(lock);
        }
        digests.entries.insert_or_assign(*key, Entry{*version, std::nullopt});
    }

    auto digest = hash_counted(file);
    // A file that changed while it was read gives this call its answer but is not kept.
    const bool unchanged = platform::file_version(*key) == version;
    {
        const std::lock_guard lock(digests.mutex);
        const auto claimed = digests.entries.find(*key);
        if (claimed != digests.entries.end() && claimed->second.version == *version &&
            !claimed->second.digest) {
            if (digest && unchanged)
                claimed->second.digest = digest;
            else
                digests.entries.erase(claimed);
        }
    }
    digests.settled.notify_all();
    return digest;
}

std::optional<WrittenDigest> hash_written_file(const fs::path& file) {
    const auto before = platform::file_version(file);
    if (!before)
        return std::nullopt;
    auto digest = hash_counted(file);
    if (!digest || platform::file_version(file) != before)
        return std::nullopt;
    return WrittenDigest{std::move(*digest), *before};
}

void record_written_digest(const fs::path& file, const WrittenDigest& written) {
    const auto key = canonical_key(file);
    const auto version = key ? platform::file_version(*key) : std::nullopt;
    if (!version || !platform::same_content(*version, written.version))
        return;
    DigestCache& digests = cache();
    {
        const std::lock_guard lock(digests.mutex);
        digests.entries.insert_or_assign(*key, Entry{*version, written.digest});
    }
    digests.settled.notify_all();
}

std::uint64_t data_file_hash_count() {
    return cache().hashes;
}

} // namespace qm::engine
