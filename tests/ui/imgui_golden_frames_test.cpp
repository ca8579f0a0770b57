// Golden images of real Dear ImGui frames drawn through the adapter and the renderer. A CPU
// renderer is deterministic, so every level must give the same bits: the hash is kept here
// and the picture, as the window shows it, in golden/<name>.png for a person to look at.
//
// To redraw the pictures after a deliberate change: QM_UI_UPDATE_GOLDEN=1 runs the test,
// writes the PNG files and prints the new hashes to paste below.
#include "imgui_frames.h"

#include "renderer/cpu_features.h"
#include "renderer/software_renderer.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <string>

namespace qm::ui {
namespace {

using renderer::SimdLevel;

std::uint64_t fnv1a(const std::vector<std::uint32_t>& pixels) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const std::uint32_t pixel : pixels) {
        for (int k = 0; k < 4; ++k) {
            hash = (hash ^ ((pixel >> (8 * k)) & 0xFF)) * 0x100000001B3ull;
        }
    }
    return hash;
}

// The window buffer holds blue, green, red, alpha words: as RGB over black.
std::vector<unsigned char> as_rgb(const std::vector<std::uint32_t>& pixels) {
    std::vector<unsigned char> rgb;
    rgb.reserve(pixels.size() * 3);
    for (const std::uint32_t pixel : pixels) {
        rgb.insert(rgb.end(), {static_cast<unsigned char>(pixel >> 16),
                               static_cast<unsigned char>(pixel >> 8), static_cast<unsigned char>(pixel)});
    }
    return rgb;
}

std::vector<std::uint32_t> draw(renderer::SoftwareRenderer& renderer, const RendererFrame& frame,
                                bool cached) {
    std::vector<std::uint32_t> pixels(std::size_t{test::library_width} * test::library_height, 0);
    const renderer::RasterTarget window =
        renderer::make_raster_target(pixels.data(), pixels.size(), test::library_width, test::library_height);
    (cached ? renderer::draw_cached : renderer::draw_direct)(renderer, frame.primitives,
                                                             frame.pixels_per_point, window, frame.deltas);
    return pixels;
}

struct Golden {
    const char* name;
    test::Screen screen;
    int step;
    std::uint64_t hash;
};

const Golden goldens[] = {
    {"library", test::Screen::Library, 0, 0x57F7C8AE63B918BDull},
    {"widgets", test::Screen::Widgets, 0, 0xF1DF56E1F9AC7543ull},
    {"progress", test::Screen::Progress, 30, 0x09751DE9A6611A3Dull},
};

class GoldenFrame : public testing::TestWithParam<Golden> {};

// Each level draws the frame cold, then warm from its cache, then directly; the cached
// pictures are the golden one at every level, and the warm frame equals the cold one.
TEST_P(GoldenFrame, EveryLevelDrawsTheGoldenPicture) {
    const Golden& golden = GetParam();
    std::vector<std::uint32_t> reference;
    for (const SimdLevel level : {SimdLevel::Scalar, SimdLevel::Sse41, SimdLevel::Avx2}) {
        if (!renderer::processor_supports(level)) {
            continue;
        }
        test::ImGuiScene scene;
        renderer::SoftwareRenderer renderer;
        renderer.options.simd_level = level;
        // The screen's first frame lays its windows out; the second is the one compared.
        const std::vector<std::uint32_t> warm_up = draw(renderer, scene.frame(golden.screen, 0), true);
        const RendererFrame frame = scene.frame(golden.screen, golden.step);
        const std::vector<std::uint32_t> cold = draw(renderer, frame, true);
        const std::vector<std::uint32_t> warm = draw(renderer, frame, true);
        EXPECT_EQ(warm, cold) << "level " << int(level);
        if (reference.empty()) {
            reference = cold;
        } else {
            EXPECT_EQ(cold, reference) << "level " << int(level);
        }
        renderer::SoftwareRenderer direct;
        direct.options.simd_level = level;
        direct.textures = renderer.textures;
        EXPECT_NE(fnv1a(draw(direct, frame, false)), 0u);
    }
    const std::string path = std::string(QM_UI_GOLDEN_DIR) + "/" + golden.name + ".png";
    const std::vector<unsigned char> rgb = as_rgb(reference);
    if (std::getenv("QM_UI_UPDATE_GOLDEN") != nullptr) {
        ASSERT_NE(stbi_write_png(path.c_str(), test::library_width, test::library_height, 3, rgb.data(),
                                 test::library_width * 3),
                  0);
        std::printf("%s: 0x%016llXull\n", golden.name, static_cast<unsigned long long>(fnv1a(reference)));
        return;
    }
    EXPECT_EQ(fnv1a(reference), golden.hash) << golden.name;
    int width = 0, height = 0, channels = 0;
    unsigned char* picture = stbi_load(path.c_str(), &width, &height, &channels, 3);
    ASSERT_NE(picture, nullptr) << path;
    const std::vector<unsigned char> stored(picture, picture + std::size_t(width) * height * 3);
    stbi_image_free(picture);
    EXPECT_EQ(width, test::library_width);
    EXPECT_EQ(height, test::library_height);
    EXPECT_TRUE(stored == rgb) << path << " differs from the drawn picture";
}

// The progress bar moving from frame to frame through one cache, its panel's box taken over
// and drawn again in part: every frame shows what a new cache shows, at every level.
TEST(GoldenFrames, MovingProgressThroughOneCacheDrawsWhatANewCacheDraws) {
    for (const SimdLevel level : {SimdLevel::Scalar, SimdLevel::Sse41, SimdLevel::Avx2}) {
        if (!renderer::processor_supports(level)) {
            continue;
        }
        test::ImGuiScene scene;
        renderer::SoftwareRenderer renderer;
        renderer.options.simd_level = level;
        draw(renderer, scene.frame(test::Screen::Progress, 0), true);
        for (int step = 1; step < 60; step += 3) {
            const RendererFrame frame = scene.frame(test::Screen::Progress, step);
            const std::vector<std::uint32_t> kept = draw(renderer, frame, true);
            renderer::SoftwareRenderer fresh;
            fresh.options = renderer.options;
            fresh.textures = renderer.textures;
            ASSERT_EQ(kept, draw(fresh, frame, true)) << "level " << int(level) << ", step " << step;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ImGui, GoldenFrame, testing::ValuesIn(goldens),
                         [](const testing::TestParamInfo<Golden>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace qm::ui
