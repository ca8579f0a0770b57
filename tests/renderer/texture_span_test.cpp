// The span sampler against sample_texture: every texel of a span or a rectangle, sampled
// eight at a time with the row's and the columns' work shared, must be the texel that
// sample_texture gives at the coordinates the per-pixel loops sum up.
#include "renderer/texture_span.h"

#include "random_meshes.h"
#include "raster_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace qm::renderer {
namespace {

using test::RandomMeshes;

// Textures of every small size, with random texels or with few distinct ones (so that
// neighbouring texels are often equal), under every filter and wrap byte worth telling apart.
RasterTexture random_texture(RandomMeshes& random) {
    const std::uint64_t width = 1 + random.below(random.one_in(4) ? 3 : 40);
    const std::uint64_t height = 1 + random.below(random.one_in(4) ? 3 : 40);
    const bool few_colors = random.one_in(2);
    const std::uint32_t palette[3] = {random.color(), random.color(), random.color()};
    std::vector<std::uint32_t> texels(width * height);
    for (std::uint32_t& texel : texels) {
        texel = few_colors ? palette[random.below(3)] : random.color();
    }
    const std::uint8_t filters[] = {0, 1, 200};
    const std::uint8_t wraps[] = {0, 1, 2, 9};
    const TextureOptions options{filters[random.below(3)], 0, wraps[random.below(4)], 0};
    const TextureStore store = test::store_with(width, height, std::move(texels), options);
    RasterTexture texture = store.begin()->second;
    if (random.one_in(2)) {
        // The (0, 0) shortcut returns the copy, which then tells it apart from the sum.
        texture.first_texel = random.color();
    }
    return texture;
}

// A start coordinate: on texel centres and edges, around 0, beyond the texture, or hostile.
float coordinate(RandomMeshes& random, float size) {
    switch (random.below(7)) {
    case 0:
        return (static_cast<float>(random.below(2 * static_cast<std::uint64_t>(size) + 1)) * 0.5f) / size;
    case 1:
        return random.one_in(2) ? 0.0f : -0.0f;
    case 2:
        return random.uniform(-3, 3);
    case 3:
        return random.hostile();
    case 4:
        // Around the range of the texel index, where its conversion saturates.
        return random.uniform(-4e9f, 4e9f) / size;
    default:
        return random.uniform(-0.1f, 1.1f);
    }
}

// A step per pixel: none, one texel, a stretch or a shrink, the wrong way, or hostile.
float step(RandomMeshes& random, float size) {
    switch (random.below(6)) {
    case 0:
        return 0.0f;
    case 1:
        return 1.0f / size;
    case 2:
        return random.uniform(0.01f, 3.0f) / size;
    case 3:
        return -random.uniform(0.0f, 2.0f) / size;
    case 4:
        return random.one_in(4) ? random.hostile() : random.uniform(-1e-6f, 1e-6f);
    default:
        return random.uniform(-0.1f, 0.1f);
    }
}

// Runs of every length up to past two pieces.
std::uint64_t run_length(RandomMeshes& random) {
    return random.one_in(3) ? random.below(2 * span_piece + 10) : random.below(20);
}

TEST(TextureSpan, SpansSampleWhatEachPixelWould) {
    RandomMeshes random(11);
    for (int round = 0; round < 3000; ++round) {
        const RasterTexture texture = random_texture(random);
        const float u0 = coordinate(random, texture.width_f);
        const float v0 = coordinate(random, texture.height_f);
        const float du = step(random, texture.width_f);
        const float dv = random.one_in(3) ? 0.0f : step(random, texture.height_f);
        const std::uint64_t count = run_length(random);

        std::vector<std::uint32_t> expected;
        float u = u0;
        float v = v0;
        for (std::uint64_t i = 0; i < count; ++i) {
            expected.push_back(sample_texture(texture, u, v));
            u += du;
            v += dv;
        }
        std::vector<std::uint32_t> actual;
        std::uint64_t next = 0;
        sample_span(texture, u0, v0, du, dv, count,
                    [&](std::uint64_t offset, const std::uint32_t* texels, std::uint64_t n) {
                        ASSERT_EQ(offset, next);
                        ASSERT_LE(n, span_piece);
                        actual.insert(actual.end(), texels, texels + n);
                        next += n;
                    });
        ASSERT_EQ(actual, expected) << "round " << round << ": u " << u0 << " + " << du << ", v " << v0
                                    << " + " << dv << ", " << count << " pixels, texture " << texture.width
                                    << " x " << texture.height << ", filter "
                                    << int(texture.texture_options.magnification) << ", wrap "
                                    << int(texture.texture_options.wrap_mode);
    }
}

// Samples a rectangle and checks every texel against sample_texture at the coordinates the
// per-pixel loops sum up, and that every pixel is handed over once.
void expect_rect_sampled_per_pixel(const RasterTexture& texture, float u0, float du, float v0, float dv,
                                   std::uint64_t columns, std::uint64_t rows, int round) {
    std::vector<std::uint32_t> expected(columns * rows);
    float v = v0;
    for (std::uint64_t r = 0; r < rows; ++r) {
        float u = u0;
        for (std::uint64_t c = 0; c < columns; ++c) {
            expected[r * columns + c] = sample_texture(texture, u, v);
            u += du;
        }
        v += dv;
    }
    std::vector<std::uint32_t> actual(columns * rows, 0xA5A5A5A5u);
    std::vector<int> visits(columns * rows, 0);
    sample_rect(texture, u0, du, v0, dv, columns, rows,
                [&](std::uint64_t row, std::uint64_t offset, const std::uint32_t* texels, std::uint64_t n) {
                    ASSERT_LT(row, rows);
                    ASSERT_LE(offset + n, columns);
                    for (std::uint64_t i = 0; i < n; ++i) {
                        actual[row * columns + offset + i] = texels[i];
                        ++visits[row * columns + offset + i];
                    }
                });
    ASSERT_EQ(visits, std::vector<int>(columns * rows, 1)) << "round " << round;
    ASSERT_EQ(actual, expected) << "round " << round << ": u " << u0 << " + " << du << ", v " << v0 << " + "
                                << dv << ", " << columns << " x " << rows << ", texture " << texture.width
                                << " x " << texture.height << ", filter "
                                << int(texture.texture_options.magnification) << ", wrap "
                                << int(texture.texture_options.wrap_mode);
}

TEST(TextureSpan, RectanglesSampleWhatEachPixelWould) {
    RandomMeshes random(12);
    for (int round = 0; round < 1500; ++round) {
        const RasterTexture texture = random_texture(random);
        const float u0 = coordinate(random, texture.width_f);
        const float v0 = coordinate(random, texture.height_f);
        const float du = step(random, texture.width_f);
        const float dv = step(random, texture.height_f);
        // Past two pieces of a rectangle's columns, whose work is kept for every row.
        const std::uint64_t columns = random.one_in(3) ? random.below(2 * rect_piece + 10) : random.below(20);
        const std::uint64_t rows = random.below(6);
        expect_rect_sampled_per_pixel(texture, u0, du, v0, dv, columns, rows, round);
    }
}

// Pictures drawn at about one texel per pixel across, stretched or shrunk down. Smooth ones,
// whose neighbouring texels differ a little as in a photograph, so that many pixels near a
// texel centre take that texel, from the upper or the lower of their two rows, while the
// others are filtered; and sharp ones, with random texels, sampled within a hundredth of a
// texel of the centres, around the distance below which any texels give the nearest back.
TEST(TextureSpan, PicturesAtOneTexelPerPixelAcrossSampleWhatEachPixelWould) {
    RandomMeshes random(15);
    for (int round = 0; round < 80; ++round) {
        const bool sharp = round % 2 == 1;
        const std::uint64_t width = rect_piece + 1 + random.below(80);
        const std::uint64_t height = 2 + random.below(12);
        std::vector<std::uint32_t> texels(width * height);
        std::uint32_t steps[4][2];
        for (auto& channel : steps) {
            channel[0] = static_cast<std::uint32_t>(random.below(3));
            channel[1] = static_cast<std::uint32_t>(random.below(4));
        }
        for (std::uint64_t y = 0; y < height; ++y) {
            for (std::uint64_t x = 0; x < width; ++x) {
                std::uint32_t bytes[4];
                for (int k = 0; k < 4; ++k) {
                    bytes[k] =
                        static_cast<std::uint32_t>(x * steps[k][0] + y * steps[k][1] + random.below(2)) &
                        0xFF;
                }
                texels[y * width + x] =
                    sharp ? random.color() : test::rgba(bytes[0], bytes[1], bytes[2], bytes[3]);
            }
        }
        const std::uint8_t wrap = static_cast<std::uint8_t>(random.below(3));
        const TextureStore store =
            test::store_with(width, height, std::move(texels), TextureOptions{1, 0, wrap, 0});
        const RasterTexture& texture = store.begin()->second;
        const float off_centre = sharp ? 0.01f : 0.7f;
        const float u0 = (0.5f + random.uniform(-off_centre, off_centre) * 0.1f) / texture.width_f;
        const float du = (1.0f + random.uniform(-1e-4f, 1e-4f) * (sharp ? 0.01f : 1.0f)) / texture.width_f;
        const float v0 = (0.5f + random.uniform(-off_centre, off_centre)) / texture.height_f;
        const float dv =
            (sharp ? 1.0f + random.uniform(-1e-3f, 1e-3f) : random.uniform(0.02f, 1.5f)) / texture.height_f;
        const std::uint64_t columns = width - random.below(8);
        expect_rect_sampled_per_pixel(texture, u0, du, v0, dv, columns, height, round);
    }
}

// Many spans through one batch, short ones and ones longer than the batch: every pixel is
// handed back once, in the order added, with its own texel and colour.
TEST(TextureSpan, BatchesHandBackEverySpanInOrder) {
    RandomMeshes random(14);
    for (int round = 0; round < 200; ++round) {
        const RasterTexture texture = random_texture(random);
        struct Span {
            float u, v, du, dv;
            std::uint64_t count;
        };
        std::vector<Span> spans;
        std::uint64_t total = 0;
        for (std::uint64_t n = random.below(40); n > 0; --n) {
            const std::uint64_t count = random.one_in(10) ? random.below(600) : random.below(6);
            spans.push_back(Span{coordinate(random, texture.width_f), coordinate(random, texture.height_f),
                                 step(random, texture.width_f), step(random, texture.height_f), count});
            total += count;
        }
        std::vector<std::uint32_t> pixels(total + 1);
        std::vector<std::uint32_t> expected_texels;
        std::vector<std::uint32_t> expected_colors;
        for (const Span& span : spans) {
            float u = span.u;
            float v = span.v;
            for (std::uint64_t i = 0; i < span.count; ++i, u += span.du, v += span.dv) {
                expected_texels.push_back(sample_texture(texture, u, v));
                expected_colors.push_back(static_cast<std::uint32_t>(expected_colors.size()));
            }
        }
        SampleBatch batch;
        std::vector<std::uint32_t> texels(total, 0xA5A5A5A5u);
        std::vector<std::uint32_t> colors(total, 0xA5A5A5A5u);
        std::uint64_t next = 0;
        const auto on_run = [&](const SampleBatch::Run& run) {
            const auto at = static_cast<std::uint64_t>(run.pixels - pixels.data());
            ASSERT_EQ(at, next);
            std::copy_n(batch.texels + run.first, run.count,
                        texels.begin() + static_cast<std::ptrdiff_t>(at));
            std::copy_n(batch.colors + run.first, run.count,
                        colors.begin() + static_cast<std::ptrdiff_t>(at));
            next += run.count;
        };
        std::uint32_t* at = pixels.data();
        std::uint32_t color = 0;
        for (const Span& span : spans) {
            batch_span(
                batch, texture, at, span.u, span.v, span.du, span.dv, span.count,
                [&](std::uint32_t& pixel_color) { pixel_color = color++; }, on_run);
            at += span.count;
        }
        flush_batch(batch, texture, on_run);
        ASSERT_EQ(next, total) << "round " << round;
        ASSERT_EQ(texels, expected_texels) << "round " << round;
        ASSERT_EQ(colors, expected_colors) << "round " << round;
    }
}

// Near a texel centre the span sampler takes that texel whenever its texels differ so little
// that the bilinear sum must give it back. Texels that differ by every spread, samples just
// inside that limit around each of the four centres: the sum must agree.
TEST(TextureSpan, NearTexelShortcutAgreesWithTheSum) {
    RandomMeshes random(13);
    for (std::uint32_t spread = 0; spread < 256; ++spread) {
        for (int round = 0; round < 8; ++round) {
            std::vector<std::uint32_t> texels(4);
            for (std::uint32_t& texel : texels) {
                std::uint32_t bytes[4];
                for (std::uint32_t& byte : bytes) {
                    const std::uint32_t low = static_cast<std::uint32_t>(random.below(256 - spread));
                    byte = low +
                           (random.one_in(2) ? spread : static_cast<std::uint32_t>(random.below(spread + 1)));
                }
                texel = test::rgba(bytes[0], bytes[1], bytes[2], bytes[3]);
            }
            const TextureStore store = test::store_with(2, 2, texels, TextureOptions{1, 0, 0, 0});
            const RasterTexture& texture = store.begin()->second;
            // Distances to the nearer centre that add up to about 0.48 / spread, in texels.
            const float limit = spread == 0 ? 0.5f : std::min(0.5f, 0.48f / static_cast<float>(spread));
            float us[span_piece];
            float vs[span_piece];
            for (std::uint64_t i = 0; i < span_piece; ++i) {
                const float total = limit * random.uniform(0.9f, 1.2f);
                const float dx = total * random.uniform(0.0f, 1.0f);
                const float dy = total - dx;
                // Texel centres lie at 0.25 and 0.75; one texel is 0.5.
                us[i] = random.one_in(2) ? 0.25f + dx * 0.5f : 0.75f - dx * 0.5f;
                vs[i] = random.one_in(2) ? 0.25f + dy * 0.5f : 0.75f - dy * 0.5f;
            }
            for (std::uint64_t i = 0; i < span_piece; ++i) {
                std::uint32_t sampled = 0;
                sample_span(
                    texture, us[i], vs[i], 0.0f, 0.0f, 1,
                    [&](std::uint64_t, const std::uint32_t* run, std::uint64_t) { sampled = run[0]; });
                ASSERT_EQ(sampled, sample_texture(texture, us[i], vs[i]))
                    << "spread " << spread << " at " << us[i] << ", " << vs[i];
            }
        }
    }
}

} // namespace
} // namespace qm::renderer
