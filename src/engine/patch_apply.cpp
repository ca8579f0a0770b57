#include "engine/patch_apply.h"

#include "engine/digest_cache.h"
#include "engine/native/native_module.h"
#include "engine/native/native_text.h"
#include "platform/file_safety.h"
#include "platform/files.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <system_error>

namespace qm::engine {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view source_mismatch_text =
    "Les fichiers sources du jeu ne correspondent pas au patch attendu.\n"
    "\n"
    "• Si vous aviez déjà installé un autre mod, restaurez les fichiers originaux (ou vérifiez l'intégrité "
    "via "
    "Steam).\n"
    "• Pour une installation propre en un clic, utilisez le mode « Télécharger le jeu complet » s'il est "
    "disponible.";

constexpr std::size_t message_buffer_size = 512;

// Lower-cases as far as matching the three ASCII words needs: the only non-ASCII
// character whose lower case is one of their letters is the Kelvin sign (k).
std::string lower_for_matching(std::string_view text) {
    constexpr std::string_view kelvin_sign = "\xE2\x84\xAA";
    std::string lowered;
    lowered.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, kelvin_sign.size()) == kelvin_sign) {
            lowered += 'k';
            i += kelvin_sign.size() - 1;
        } else {
            const char c = text[i];
            lowered += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    return lowered;
}

// The decoder's texts that mean the source is not the file the patch was made from.
bool means_source_mismatch(std::string_view decoder_message) {
    const std::string lowered = lower_for_matching(decoder_message);
    for (std::string_view word : {"checksum", "invalid", "target window"}) {
        if (lowered.find(word) != std::string::npos)
            return true;
    }
    return false;
}

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

} // namespace

std::string decoder_failure_text(std::string_view decoder_message) {
    if (means_source_mismatch(decoder_message))
        return std::string(source_mismatch_text);
    return "Erreur de décodage xdelta3 : " + std::string(decoder_message);
}

fs::path patch_output_path(const fs::path& target) {
    return fs::path(target).replace_extension("xdelta_tmp");
}

std::expected<void, std::string> apply_patch_file(const fs::path& source, const fs::path& patch,
                                                  const fs::path& target) {
    const fs::path temporary = patch_output_path(target);
    const auto source_text = module_text(source);
    if (!source_text)
        return std::unexpected("Chemin source invalide (caractère nul)");
    const auto patch_text = module_text(patch);
    if (!patch_text)
        return std::unexpected("Chemin patch invalide (caractère nul)");
    const auto temporary_text = module_text(temporary);
    if (!temporary_text)
        return std::unexpected("Chemin destination invalide (caractère nul)");

    std::array<char, message_buffer_size> message{};
    const int32_t result =
        apply_xdelta_patch(source_text->c_str(), patch_text->c_str(), temporary_text->c_str(), message.data(),
                           static_cast<int32_t>(message.size()));
    if (result != 0) {
        remove_quietly(temporary);
        const auto end = std::find(message.begin(), message.end(), '\0');
        const std::string decoder_message = platform::sanitize_utf8(std::string_view(message.begin(), end));
        return std::unexpected(decoder_failure_text(decoder_message));
    }

    // The patched file reaches the disk before it replaces the data file, so that a power cut
    // leaves either the old data file or the whole new one, never an empty or partial one.
    auto replaced = platform::sync_file(temporary);
    // Hashed once here, while the file is fresh in the page cache, so that the state file and
    // every later up-to-date test take the digest instead of reading the file again.
    const auto written = replaced ? hash_written_file(temporary) : std::nullopt;
    if (replaced)
        replaced = platform::replace_file(temporary, target);
    if (!replaced) {
        remove_quietly(temporary);
        return std::unexpected("Échec du remplacement final : " + platform::os_error_text(replaced.error()));
    }
    if (written)
        record_written_digest(target, *written);
    // The rename too. The patched file is already in place and whole on the disk, so a failure
    // here does not fail the patch: a power cut could at worst bring the old data file back.
    (void)platform::sync_folder(target.parent_path());
    return {};
}

} // namespace qm::engine
