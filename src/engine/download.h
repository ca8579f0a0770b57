// Downloads: one GET whose body streams into a partial file beside the target,
// renamed into place only once the whole body has arrived, with the progress
// moved between two bounds as bytes arrive. Also the program's User-Agent and
// the addresses of the project's download server and manifest mirror.
#pragma once

#include "engine/shared_state.h"
#include "platform/http_client.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qm::engine {

// The project's download server as "https://host", without a trailing slash; files
// live under "/downloads/". Set at build time (cache variable QM_DOWNLOAD_SERVER).
std::string_view download_server_base();

// The raw-file mirror's prefix, without a trailing slash: its copy of the versions
// manifest is this followed by "/main/patches/versions.json". Set at build time
// (cache variable QM_MANIFEST_MIRROR).
std::string_view manifest_mirror_base();

// The bound on a whole download, reading of the body included.
inline constexpr std::chrono::seconds download_timeout{120};

// The request with its "User-Agent" header set to the program's identification,
// replacing any earlier value.
platform::HttpRequest with_user_agent(platform::HttpRequest request);

// A Content-Length value as the progress reads it: white space trimmed, an optional
// "+" and decimal digits that fit in 64 bits. Anything else, and 0, give no length.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

// Where a download is written before its final rename: the target with its
// extension replaced by "dl_part" ("runner" becomes "runner.dl_part").
std::filesystem::path partial_download_path(const std::filesystem::path& target);

// What a download needs before it counts as complete.
enum class DownloadEnd {
    // The end of the body however the server marks it: for files checked afterwards or that
    // show a cut by themselves (a ZIP archive ends with its directory).
    Any,
    // An end the server announced and the HTTP client checks (see
    // HttpResponse::end_is_checked): a body that ends only when the connection closes
    // cannot be told from one cut short, and is refused before anything is written.
    Announced,
};

// Downloads `url` into `target`, moving `progress` in the shared state from `from`
// to `to` when the server gives the length. On failure returns the French message;
// the target is only ever replaced by a complete body.
std::expected<void, std::string> download_file(std::string_view url, const std::filesystem::path& target,
                                               const SharedHandle& shared, float from, float to,
                                               DownloadEnd end = DownloadEnd::Any);

} // namespace qm::engine
