// Random meshes, textures and frames for the tests that compare the kernel families: every
// flat and varying combination of texture coordinates and colours, quad pairs split along
// either diagonal, rectangles of every width modulo 8, and hostile coordinates.
#pragma once

#include "renderer/cpu_features.h"
#include "renderer/software_renderer.h"

#include "raster_fixtures.h"

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace qm::renderer::test {

// The levels this processor can run, scalar first.
inline std::vector<SimdLevel> supported_levels() {
    // The list depends on the machine running the test: without AVX2 it stops at Sse41. A
    // comparison must not name a level outside this list, because running instructions the
    // processor lacks ends the process.
    std::vector<SimdLevel> levels;
    for (SimdLevel level : {SimdLevel::Scalar, SimdLevel::Sse41, SimdLevel::Avx2}) {
        if (processor_supports(level)) {
            levels.push_back(level);
        }
    }
    return levels;
}

// One engine feeds every method, so a scene depends on the seed and on each draw made before it;
// adding or dropping a single draw changes all that follow. The sequence repeats within one build,
// but the distribution's algorithm and the evaluation order of function arguments are left to the
// implementation.
class RandomMeshes {
public:
    explicit RandomMeshes(std::uint64_t seed) : random_(seed) {}

    // Needs n above 0, since a remainder by zero is undefined. The result runs from 0 to n - 1.
    std::uint64_t below(std::uint64_t n) { return random_() % n; }
    bool one_in(std::uint64_t n) { return below(n) == 0; }
    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random_); }

    // Premultiplied or not, with alpha 0 and 255 often.
    std::uint32_t color() {
        // Kind 0 forces alpha 0 and kind 1 forces 255. Kinds 2 to 4 draw alpha freely, and only
        // kind 4 skips the limit on the channels.
        const std::uint32_t kind = static_cast<std::uint32_t>(below(5));
        const auto byte = [&] { return static_cast<std::uint32_t>(below(256)); };
        const std::uint32_t alpha = kind == 0 ? 0 : kind == 1 ? 255 : byte();
        if (kind == 4) {
            return rgba(byte(), byte(), byte(), alpha); // channels may exceed alpha
        }
        // Keeps each channel at or below alpha: with alpha 100, byte() % 101 gives 0 to 100. With
        // alpha 0 the channels still reach 7, so a colour of zero coverage need not be zero
        // itself.
        const auto under = [&] { return alpha == 0 ? byte() % 8 : byte() % (alpha + 1); };
        return rgba(under(), under(), under(), alpha);
    }

    std::vector<std::uint32_t> pixels(std::uint64_t count) {
        std::vector<std::uint32_t> result(count);
        for (std::uint32_t& pixel : result) {
            pixel = one_in(4) ? 0 : static_cast<std::uint32_t>(random_());
        }
        return result;
    }

    TextureOptions texture_options() {
        return TextureOptions{static_cast<std::uint8_t>(below(2)), static_cast<std::uint8_t>(below(2)),
                              static_cast<std::uint8_t>(below(3)), 0};
    }

    float hostile() {
        // The magnitudes straddle the integer ranges: 3e9 overflows 32 signed bits but fits 64,
        // while 1e20 overflows both.
        constexpr float values[] = {std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(),
                                    1e20f,
                                    -1e20f,
                                    3e9f,
                                    -3e9f,
                                    -0.0f};
        return values[below(std::size(values))];
    }

    // A mesh over a target of about width x height pixels.
    Mesh mesh(float width, float height) {
        Mesh mesh;
        // Drawn once per mesh, before the vertices, so that flat means equal across all its
        // shapes. The two choices are independent, which makes each of the four combinations
        // equally likely.
        const bool varying_uv = one_in(2);
        const bool varying_color = one_in(2);
        const std::uint32_t flat_color = color();
        const float flat_u = uniform(-0.2f, 1.2f);
        const float flat_v = uniform(-0.2f, 1.2f);
        const auto vertex = [&](float x, float y, float u, float v) {
            return MeshVertex{x, y, varying_uv ? u : flat_u, varying_uv ? v : flat_v,
                              varying_color ? color() : flat_color};
        };
        const std::uint64_t shapes = 1 + below(6);
        for (std::uint64_t s = 0; s < shapes; ++s) {
            // Indices count from the start of the whole mesh. After a rectangle and a triangle,
            // base is 7 and the next shape uses 7 and up.
            const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
            if (one_in(2)) {
                // An axis-aligned rectangle, whole or half pixels, of every width modulo 8.
                const float step = one_in(3) ? 0.5f : 1.0f;
                // The floor comes before the step, so 7.3 becomes 7 and then 3.5 with a half step.
                // One rectangle in five is also shifted by a fraction, which takes it off the
                // grid.
                const float x0 = std::floor(uniform(-8, width)) * step + (one_in(5) ? uniform(0, 1) : 0.0f);
                const float y0 = std::floor(uniform(-8, height));
                // Widths of 1 to 40 cover every remainder modulo 8, including rectangles narrower
                // than one vector of eight pixels.
                const float x1 = x0 + static_cast<float>(1 + below(40));
                const float y1 = y0 + static_cast<float>(1 + below(12));
                // One texel per pixel from a random texel of a 32 x 32 texture, or stretched.
                const float u0 = one_in(2) ? static_cast<float>(below(16)) / 32.0f : uniform(-1, 1);
                const float v0 = one_in(2) ? static_cast<float>(below(16)) / 32.0f : uniform(-1, 1);
                // Adding 1/32 per pixel keeps one texel per pixel: 8 pixels wide gives u0 + 0.25.
                // The stretched case may end below u0, which mirrors the texture. Since v1 is
                // drawn separately, one axis can be stretched while the other is not.
                const float u1 = one_in(3) ? uniform(-1, 2) : u0 + (x1 - x0) / 32.0f;
                const float v1 = one_in(3) ? uniform(-1, 2) : v0 + (y1 - y0) / 32.0f;
                mesh.vertices.push_back(vertex(x0, y0, u0, v0));
                mesh.vertices.push_back(vertex(x1, y0, u1, v0));
                mesh.vertices.push_back(vertex(x1, y1, u1, v1));
                mesh.vertices.push_back(vertex(x0, y1, u0, v1));
                // The first split shares corners 0 and 2, the second corners 1 and 3.
                constexpr std::uint32_t diagonals[2][6] = {{0, 1, 2, 0, 2, 3}, {0, 1, 3, 1, 2, 3}};
                for (const std::uint32_t k : diagonals[below(2)]) {
                    mesh.indices.push_back(base + k);
                }
            } else {
                for (int k = 0; k < 3; ++k) {
                    float x = uniform(-10, width + 10);
                    float y = uniform(-10, height + 10);
                    // With six coordinates at one in 40 each, about 14% of the triangles carry at
                    // least one hostile value.
                    if (one_in(40)) {
                        x = hostile();
                    }
                    if (one_in(40)) {
                        y = hostile();
                    }
                    mesh.vertices.push_back(vertex(x, y, uniform(-0.5f, 1.5f), uniform(-0.5f, 1.5f)));
                    mesh.indices.push_back(base + static_cast<std::uint32_t>(k));
                }
            }
        }
        // There is at least one shape, so the vertex list is never empty and below() gets a
        // nonzero count. The moved vertex may be a rectangle's corner, which leaves that pair no
        // longer a rectangle.
        if (one_in(10)) {
            // Huge or negative boxes: one vertex flung far away.
            mesh.vertices[below(mesh.vertices.size())].x = uniform(-9000, 9000);
        }
        return mesh;
    }

    ClipRect clip(float width, float height) {
        if (one_in(3)) {
            return ClipRect{0, 0, width, height};
        }
        // Minimum and maximum are drawn independently, so min_x can exceed max_x and the clip can
        // be empty.
        ClipRect clip{uniform(-5, width), uniform(-5, height), uniform(0, width + 5), uniform(0, height + 5)};
        if (one_in(20)) {
            clip.min_x = hostile();
        }
        if (one_in(20)) {
            clip.max_y = hostile();
        }
        return clip;
    }

private:
    std::mt19937_64 random_;
};

} // namespace qm::renderer::test
