// The job modes that the install frame hands over to, one per way of installing.
#pragma once

#include "engine/game_catalogue.h"
#include "engine/install_job.h"

#include <filesystem>

namespace qm::engine {

// The complete translated build of the second or third game, unpacked into the destination.
void run_full_pack_job(const JobContext& job);

// The first game's official patch applied to its data file.
void run_official_patch_job(const JobContext& job, const GameData& data, const std::filesystem::path& backup);

// The differential patch of the second and third games applied to their data file.
void run_differential_patch_job(const JobContext& job, const GameData& data,
                                const std::filesystem::path& backup);

} // namespace qm::engine
