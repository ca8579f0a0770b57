#include "engine/job_steps.h"

#include "engine/download.h"
#include "engine/state_file.h"
#include "platform/text.h"

#include <system_error>

namespace qm::engine {
namespace fs = std::filesystem;

namespace {

constexpr const char* digest_unreadable = "Impossible de calculer le SHA-256 du fichier téléchargé.";

// The first twelve characters of a digest text, whole characters only.
std::string digest_excerpt(std::string_view text) {
    std::size_t end = 0;
    for (int characters = 0; characters < 12 && end < text.size(); ++characters) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
    }
    return std::string(text.substr(0, end));
}

} // namespace

std::optional<fs::path> first_existing(std::span<const std::string_view> folders,
                                       std::span<const std::string_view> names) {
    for (std::string_view folder : folders) {
        for (std::string_view name : names) {
            fs::path candidate = platform::path_from_utf8(folder) / platform::path_from_utf8(name);
            std::error_code error;
            if (fs::exists(candidate, error))
                return candidate;
        }
    }
    return std::nullopt;
}

bool something_exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

bool check_download_digest(const JobContext& job, const fs::path& file,
                           const std::optional<std::string>& expected_digest) {
    if (!expected_digest)
        return true;
    const std::string_view expected = platform::trim_white_space(*expected_digest);
    if (expected.empty())
        return true;
    const auto actual = sha256_file_hex(file);
    if (!actual) {
        SharedState::fail(job.shared, digest_unreadable);
        return false;
    }
    if (platform::equal_ignoring_ascii_case(expected, *actual))
        return true;
    SharedState::fail(job.shared, "Intégrité SHA-256 invalide (attendu " + digest_excerpt(expected) +
                                      ", reçu " + digest_excerpt(*actual) +
                                      "). Téléchargement potentiellement corrompu.");
    return false;
}

bool download_checked(const JobContext& job, std::string_view url, const fs::path& target, float from,
                      float to, std::string_view failure_prefix,
                      const std::optional<std::string>& expected_digest) {
    clear_job_path(target);
    // A VCDIFF patch may end after any of its windows, so a patch cut at a window's end would
    // apply as a shorter success. Without a digest to show it whole, the server must announce
    // its end. A ZIP archive ends with its directory and shows a cut by itself.
    const bool has_digest = expected_digest && !platform::trim_white_space(*expected_digest).empty();
    const DownloadEnd end =
        target.extension() == ".xdelta" && !has_digest ? DownloadEnd::Announced : DownloadEnd::Any;
    if (auto downloaded = download_file(url, target, job.shared, from, to, end); !downloaded) {
        SharedState::fail(job.shared, std::string(failure_prefix) + downloaded.error());
        return false;
    }
    return check_download_digest(job, target, expected_digest);
}

} // namespace qm::engine
