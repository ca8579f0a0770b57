// The per-folder translation state file, the data-file digest, and the test of
// whether a game folder already carries the current translation.
#pragma once

#include "engine/game_catalogue.h"
#include "engine/shared_state.h"
#include "engine/versions_manifest.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qm::engine {

// The file's SHA-256 as 64 lowercase hexadecimal characters, or none when it cannot
// be opened or a read fails. Reads in chunks of 65,536 bytes through one buffer.
std::optional<std::string> sha256_file_hex(const std::filesystem::path& file);

// Writes ".quillmoor_fr_state.json" into the game folder: the game's project key, the
// version and the digest of the data file. The text goes to a temporary file that is
// then renamed over the state file, so a crash never leaves half a file. Nothing is
// written when the digest fails; every failure is silent.
void write_state_file(const std::filesystem::path& game_folder, GameId game, std::string_view version,
                      const std::filesystem::path& data_file);

// True when the folder carries the current translation of the game: a known translated
// data file (second and third games), or a state file naming the game's project, the
// expected version (the manifest's, else the built-in one; nullptr means no manifest)
// and the data file's present digest. Never fails: any failure gives false.
bool is_up_to_date(GameId game, const std::filesystem::path& game_folder, const VersionsManifest* manifest);

// The detected games whose folders pass is_up_to_date. Each folder is tested on a thread of
// its own, so that the games' data files are read side by side.
std::set<GameId> current_games(const DetectedFolders& folders, const VersionsManifest* manifest);

// The digests of data files that are distributed with the translation already in them.
std::vector<std::string> known_translated_digests(GameId game);

// Replaces a game's list of known translated digests (for tests).
void set_known_translated_digests(GameId game, std::vector<std::string> digests);

} // namespace qm::engine
