// Thousands of hostile scenes from random bytes, through the fuzz target's decoder. Under the
// asan preset the sanitizers watch every access; here the test checks that nothing outside
// the clip or past the target was written.
#include "renderer_scene_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace qm::renderer {
namespace {

TEST(RandomScenes, DrawOnlyInsideTheirClip) {
    std::mt19937_64 random(20240611);
    for (int scene = 0; scene < 10000; ++scene) {
        std::vector<std::uint8_t> bytes(64 + random() % 1200);
        for (std::uint8_t& byte : bytes) {
            byte = static_cast<std::uint8_t>(random());
        }
        ASSERT_TRUE(fuzzing::draw_scene(bytes)) << "scene " << scene;
    }
}

} // namespace
} // namespace qm::renderer
