// Unpacks a ZIP archive into a folder, entry by entry in the archive's order,
// refusing what could land outside the folder and entries above 2 GiB.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace qm::engine {

// Extracts every regular file and folder of `archive` under `destination`, which
// is created when an entry needs it. Symbolic links and entries whose names could
// leave the destination are skipped in silence. Each file is written under a
// temporary name and renamed into place once its CRC-32 has passed, so a failed
// entry leaves nothing behind; entries extracted before a failure stay.
// On failure returns the French message.
std::expected<void, std::string> extract_zip(const std::filesystem::path& archive,
                                             const std::filesystem::path& destination);

} // namespace qm::engine
