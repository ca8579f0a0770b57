/*
 * Downloads a URL into a file so that the target name only ever receives a body read to its end.
 * download_file sends the request, checks the status, then writes the body in pieces to a
 * neighbouring partial file and renames that over the target as its last step. The announced
 * length, when parse_content_length accepts it, only scales the progress. Errors come back as text
 * for the user, not as exceptions of its own.
 */
#include "engine/download.h"

#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/text.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <span>
#include <vector>

#ifndef QM_DOWNLOAD_SERVER
#error "QM_DOWNLOAD_SERVER must name the download server, for example https://downloads.example"
#endif
#ifndef QM_MANIFEST_MIRROR
#error "QM_MANIFEST_MIRROR must name the manifest mirror's prefix"
#endif

namespace qm::engine {

namespace {

constexpr std::string_view user_agent = "QuillmoorHalvernPatcher/1.0.0 (Tarvin-Morlek)";

// The body is written in pieces of this size; the progress moves once per piece.
constexpr std::size_t write_size = 65536;

} // namespace

std::string_view download_server_base() {
    return QM_DOWNLOAD_SERVER;
}

std::string_view manifest_mirror_base() {
    return QM_MANIFEST_MIRROR;
}

// Takes the request by value, so a caller that passes a named request keeps its own without the
// header.
platform::HttpRequest with_user_agent(platform::HttpRequest request) {
    request.set_header("User-Agent", user_agent);
    return request;
}

// Gives a length only for a plain positive decimal number: "+1024" gives 1024, while "", "0",
// "-5", "++5" and "12a" give none. A result is therefore never zero, which the division in
// download_file relies on.
std::optional<std::uint64_t> parse_content_length(std::string_view value) {
    value = platform::trim_white_space(value);
    // from_chars does not accept a leading plus sign, so it is taken off here.
    if (value.starts_with('+'))
        value.remove_prefix(1);
    // all_of is true for an empty range, hence the separate test for emptiness.
    if (value.empty() ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    // A value past 64 bits, such as 18446744073709551616, passes the digit test and is turned down
    // here as out of range.
    if (error != std::errc() || end != value.data() + value.size() || length == 0)
        return std::nullopt;
    return length;
}

// Replaces the extension rather than adding one: "patch.xdelta" becomes "patch.dl_part" and
// "runner" becomes "runner.dl_part". Targets in one folder that differ only in extension share a
// partial name, so they must not be downloaded at the same time.
std::filesystem::path partial_download_path(const std::filesystem::path& target) {
    std::filesystem::path partial = target;
    partial.replace_extension("dl_part");
    return partial;
}

std::expected<void, std::string> download_file(std::string_view url, const std::filesystem::path& target,
                                               const SharedHandle& shared, float from, float to,
                                               DownloadEnd end) {
    platform::HttpRequest request = with_user_agent(platform::HttpRequest(std::string(url)));
    request.timeout = download_timeout;
    auto response = platform::http_get(request);
    if (!response)
        return std::unexpected("Erreur réseau (" + std::string(url) + ") : " + response.error());
    if (response->status() < 200 || response->status() > 299)
        return std::unexpected("Serveur HTTP " + std::to_string(response->status()) + " pour " +
                               std::string(url));
    // Checked before any file is created, so a refusal leaves the disk as it was.
    if (end == DownloadEnd::Announced && !response->end_is_checked())
        return std::unexpected("Le serveur n'annonce pas de fin vérifiable pour " + std::string(url) +
                               " : un téléchargement coupé ne pourrait pas être reconnu.");

    std::optional<std::uint64_t> length;
    if (const auto value = platform::find_header(response->headers(), "content-length"))
        length = parse_content_length(*value);

    // Whatever lies at the partial name is put aside and the file is created anew, so that a
    // link left there (the job's folder has a predictable name) is never written through.
    const std::filesystem::path partial = partial_download_path(target);
    // The error can be ignored: if something still lies there, the exclusive creation below fails
    // and reports it.
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    auto file = platform::OutputFile::create(partial, platform::CreateMode::Exclusive);
    if (!file)
        return std::unexpected("Création fichier impossible : " + platform::os_error_text(file.error()));

    std::vector<std::byte> buffer(write_size);
    std::size_t filled = 0;
    std::uint64_t total = 0;
    for (;;) {
        // The free part of the buffer is never empty here, because a full buffer is written out in
        // the same pass. An empty span could yield a count of zero, which the loop takes as the
        // end of the body.
        const auto count = response->read(std::span(buffer).subspan(filled));
        if (!count)
            return std::unexpected("Erreur de lecture réseau : " + count.error());
        filled += *count;
        const bool body_over = *count == 0;
        // Short reads gather until the buffer is full, and the last pass writes the remainder: a
        // body of 100,000 bytes is written as 65,536 and then 34,464.
        if (filled == buffer.size() || (body_over && filled > 0)) {
            if (auto written = file->write(std::span(buffer).first(filled)); !written)
                return std::unexpected("Erreur d'écriture disque : " +
                                       platform::os_error_text(written.error()));
            total += filled;
            filled = 0;
            if (length) {
                // Capped at 1 in case the body is longer than announced. With `from` 0.2 and `to`
                // 0.72, half the body gives 0.46.
                const float done = std::min(static_cast<float>(total) / static_cast<float>(*length), 1.0f);
                shared.lock()->progress = from + (to - from) * done;
            }
        }
        if (body_over)
            break;
    }
    // A failed close can mean lost data: the download is not complete.
    if (auto closed = file->close(); !closed)
        return std::unexpected("Erreur d'écriture disque : " + platform::os_error_text(closed.error()));
    // Comes after the close, so the target is replaced only once all the data was accepted.
    if (auto renamed = platform::replace_file(partial, target); !renamed) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        return std::unexpected("Finalisation du téléchargement impossible : " +
                               platform::os_error_text(renamed.error()));
    }
    return {};
}

} // namespace qm::engine
