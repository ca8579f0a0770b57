// Applying one VCDIFF patch file to one game data file.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace qm::engine {

// Decodes `patch` against `source` into a temporary file beside `target` (the
// target's name with the extension "xdelta_tmp") and renames it over `target` once
// decoding succeeded. `source` may be `target` itself. On failure the temporary file
// is removed, the target keeps its content, and the French message is returned.
std::expected<void, std::string> apply_patch_file(const std::filesystem::path& source,
                                                  const std::filesystem::path& patch,
                                                  const std::filesystem::path& target);

// The French text for a failed decoding: the source-mismatch explanation when the
// decoder's message holds "checksum", "invalid" or "target window" in any case,
// otherwise the message behind "Erreur de décodage xdelta3 : ".
std::string decoder_failure_text(std::string_view decoder_message);

// Where apply_patch_file decodes before the final rename.
std::filesystem::path patch_output_path(const std::filesystem::path& target);

} // namespace qm::engine
