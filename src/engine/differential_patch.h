// The reference digests that tell the third game's data-file states apart.
#pragma once

#include <string>

namespace qm::engine {

// SHA-256 (64 lowercase hexadecimal digits, compared exactly) of the third game's data file
// in its untranslated release and with an older translation in it.
struct ThirdGameDigests {
    std::string untranslated_release;
    std::string older_translation;
};

// The digests the differential patch mode uses; tests replace them.
ThirdGameDigests& third_game_reference_digests();

} // namespace qm::engine
