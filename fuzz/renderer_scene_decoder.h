// Turns any byte string into a hostile renderer scene (textures, set and free lists, a
// target, meshes with NaN, infinite, huge and negative positions, any texture coordinates,
// colours, clips, offsets and options, broken indices and images) and draws it. Shared by the
// libFuzzer target and the randomised test, which feeds it random bytes.
//
// What must hold whatever the bytes: no undefined behaviour or out-of-bounds access (the
// sanitizers watch), no write outside the target's buffer, and none outside the clip.
#pragma once

#include "renderer/mesh_loop.h"
#include "renderer/mesh_prepare.h"
#include "renderer/texture_store.h"
#include "renderer/triangle_setup.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <vector>

namespace qm::renderer::fuzzing {

// Reads the bytes in order; past the end every read gives zeros.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint8_t byte() { return position_ < bytes_.size() ? bytes_[position_++] : 0; }
    std::uint32_t word() {
        std::uint32_t value = 0;
        for (int k = 0; k < 4; ++k) {
            value |= std::uint32_t{byte()} << (8 * k);
        }
        return value;
    }
    bool flag() { return (byte() & 1) != 0; }

    // Mostly ordinary coordinates in [low, high), sometimes a hostile value.
    float coordinate(float low, float high) {
        const std::uint8_t kind = byte();
        switch (kind) {
        case 0:
            return std::numeric_limits<float>::quiet_NaN();
        case 1:
            return std::numeric_limits<float>::infinity();
        case 2:
            return -std::numeric_limits<float>::infinity();
        case 3:
            return 3.4028235e38f;
        case 4:
            return -3.4028235e38f;
        case 5:
            return 1e12f;
        case 6:
            return -1e12f;
        case 7:
            return std::bit_cast<float>(word());
        case 8:
            return -0.0f;
        default:
            break;
        }
        // A quarter of the rest lands on whole or half pixels, where rectangles and edges meet
        // pixel centres.
        const float t = static_cast<float>(byte()) / 255.0f;
        const float value = low + (high - low) * t;
        return kind % 4 == 0 ? static_cast<float>(static_cast<int>(value * 2)) / 2 : value;
    }

    float texture_coordinate() {
        const std::uint8_t kind = byte();
        if (kind < 16) {
            return coordinate(-2, 3);
        }
        if (kind < 64) {
            return static_cast<float>(byte() % 24) / 16.0f - 0.25f; // texel boundaries, some outside
        }
        return kind < 96 ? 0.0f : static_cast<float>(byte()) / 255.0f;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// Mostly the one id that the first whole image sets, so that most meshes find a texture.
inline TextureId read_texture_id(ByteReader& in) {
    const std::uint8_t bits = in.byte();
    if (bits < 192) {
        return TextureId{};
    }
    return TextureId{(bits & 1) ? TextureKind::User : TextureKind::Managed,
                     static_cast<std::uint64_t>((bits >> 1) % 3)};
}

inline TextureSetEntry read_texture_entry(ByteReader& in) {
    TextureSetEntry entry;
    entry.id = read_texture_id(in);
    auto image = std::make_shared<ColorImage>();
    image->width = in.byte() % 18;
    image->height = in.byte() % 18;
    std::size_t count = static_cast<std::size_t>(image->width * image->height);
    if (in.byte() < 16) {
        count = in.byte() % 40; // an image whose pixels do not match its size
    }
    image->pixels.resize(count);
    // The texels come from a seed rather than from the bytes, which stay for the meshes.
    const bool white = in.byte() < 96;
    std::uint32_t state = in.word() | 1;
    for (std::uint32_t& pixel : image->pixels) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        pixel = white ? 0xFFFFFFFFu : state;
    }
    if (in.byte() < 48) {
        entry.position = TexturePosition{in.byte() % 20u, in.byte() % 20u};
    }
    entry.image = std::move(image);
    entry.options = TextureOptions{in.byte(), in.byte(), in.byte(), in.byte()};
    return entry;
}

inline std::uint32_t read_color(ByteReader& in) {
    const std::uint8_t kind = in.byte();
    if (kind < 64) {
        return 0xFFFFFFFFu;
    }
    if (kind < 96) {
        return 0x01010100u; // counts coverage
    }
    return in.word();
}

// Quads on whole pixels that map one texel per pixel from a texel corner of the mesh's
// texture, often reaching past its edges: the rectangles that may copy texel rows straight.
inline void append_texel_quads(ByteReader& in, const RasterTexture& texture, Mesh& mesh) {
    const auto texture_width = static_cast<float>(texture.width);
    const auto texture_height = static_cast<float>(texture.height);
    const int quads = 1 + in.byte() % 3;
    for (int q = 0; q < quads; ++q) {
        const float x0 = static_cast<float>(in.byte() % 40) - 4;
        const float y0 = static_cast<float>(in.byte() % 40) - 4;
        const float tx = static_cast<float>(in.byte() % 24) - 4;
        const float ty = static_cast<float>(in.byte() % 24) - 4;
        const float columns = static_cast<float>(1 + in.byte() % 20);
        const float rows = static_cast<float>(1 + in.byte() % 20);
        const std::uint32_t color = read_color(in);
        const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
        const float u0 = tx / texture_width, v0 = ty / texture_height;
        const float u1 = (tx + columns) / texture_width, v1 = (ty + rows) / texture_height;
        mesh.vertices.push_back({x0, y0, u0, v0, color});
        mesh.vertices.push_back({x0 + columns, y0, u1, v0, color});
        mesh.vertices.push_back({x0 + columns, y0 + rows, u1, v1, color});
        mesh.vertices.push_back({x0, y0 + rows, u0, v1, color});
        for (std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) {
            mesh.indices.push_back(base + k);
        }
    }
}

inline Mesh read_mesh(ByteReader& in, const TextureStore& store, float width, float height) {
    Mesh mesh;
    mesh.texture = read_texture_id(in);
    const std::uint8_t shape = in.byte();
    const RasterTexture* texture = find_texture(store, mesh.texture);
    if (shape < 64 && texture != nullptr) {
        append_texel_quads(in, *texture, mesh);
    } else if (shape < 144) {
        // Axis-aligned quads, the shape that the rectangle paths take.
        const int quads = 1 + in.byte() % 4;
        for (int q = 0; q < quads; ++q) {
            const float x0 = in.coordinate(-8, width + 8);
            const float y0 = in.coordinate(-8, height + 8);
            const float x1 = x0 + in.coordinate(0, 24);
            const float y1 = y0 + in.coordinate(0, 24);
            const float u0 = in.texture_coordinate();
            const float v0 = in.texture_coordinate();
            const float u1 = in.texture_coordinate();
            const float v1 = in.texture_coordinate();
            const std::uint32_t color = read_color(in);
            const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
            mesh.vertices.push_back({x0, y0, u0, v0, color});
            mesh.vertices.push_back({x1, y0, u1, v0, color});
            mesh.vertices.push_back({x1, y1, u1, v1, in.flag() ? color : read_color(in)});
            mesh.vertices.push_back({x0, y1, u0, v1, color});
            for (std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) {
                mesh.indices.push_back(base + k);
            }
        }
    } else {
        const int vertices = 3 + in.byte() % 10;
        for (int v = 0; v < vertices; ++v) {
            mesh.vertices.push_back({in.coordinate(-8, width + 8), in.coordinate(-8, height + 8),
                                     in.texture_coordinate(), in.texture_coordinate(), read_color(in)});
        }
        // Whole triangles, but now and then a count that is not a multiple of three or an
        // index past the vertex count.
        const int indices = 3 * (in.byte() % 9) + (in.byte() < 16 ? 1 : 0);
        for (int i = 0; i < indices; ++i) {
            const std::uint32_t range = static_cast<std::uint32_t>(vertices) + (in.byte() < 8 ? 2 : 0);
            mesh.indices.push_back(range == 0 ? 0 : in.byte() % range);
        }
    }
    return mesh;
}

// Draws one scene; false when a pixel outside the clip or past the target changed.
inline bool draw_scene(std::span<const std::uint8_t> bytes) {
    ByteReader in(bytes);
    const std::uint64_t width = 1 + in.byte() % 48;
    const std::uint64_t height = 1 + in.byte() % 48;
    const bool swap_red_blue = in.flag();

    TextureStore store;
    std::vector<TextureSetEntry> set_list(1 + in.byte() % 5);
    for (TextureSetEntry& entry : set_list) {
        entry = read_texture_entry(in);
    }
    apply_texture_updates(store, swap_red_blue, set_list);

    // Guard words after the target's pixels catch writes past its end.
    constexpr std::uint32_t canvas_word = 0x5A5A5A5Au;
    constexpr std::size_t guard = 16;
    std::vector<std::uint32_t> buffer(width * height + guard, canvas_word);
    const RasterTarget target = make_raster_target(buffer.data(), width * height, width, height);

    bool intact = true;
    const int meshes = 1 + in.byte() % 4;
    for (int m = 0; m < meshes; ++m) {
        static constexpr float scales[] = {1.0f, 1.0f, 1.0f, 2.0f, 0.5f, 1.5f, 1.25f, 0.0f, -1.0f};
        const std::uint8_t scale_byte = in.byte();
        const float pixels_per_point =
            scale_byte < 4 ? std::numeric_limits<float>::quiet_NaN() : scales[scale_byte % std::size(scales)];
        const Mesh mesh = read_mesh(in, store, static_cast<float>(width), static_cast<float>(height));
        const auto w = static_cast<float>(width);
        const auto h = static_cast<float>(height);
        const ClipRect clip = in.byte() < 128
                                  ? ClipRect{0, 0, w, h}
                                  : ClipRect{in.coordinate(-4, w / 2), in.coordinate(-4, h / 2),
                                             in.coordinate(w / 2, w + 4), in.coordinate(h / 2, h + 4)};
        const float off_x = in.byte() < 200 ? 0.0f : in.coordinate(-16, 16);
        const float off_y = in.byte() < 200 ? 0.0f : in.coordinate(-16, 16);
        const std::uint8_t options = in.byte();
        const auto level = static_cast<SimdLevel>(in.byte() % 4);

        Vec2 minimum{largest_finite_float, largest_finite_float};
        Vec2 maximum{-largest_finite_float, -largest_finite_float};
        PreparedMesh prepared = prepare_mesh(swap_red_blue, pixels_per_point, mesh, minimum, maximum);
        mesh_content_hash(maximum.x - minimum.x, maximum.y - minimum.y, prepared);
        if (options & 8) {
            // The loop's own defences: the mesh as it came, invalid indices included.
            prepared = PreparedMesh{mesh.texture, mesh.indices, mesh.vertices};
        }
        const std::vector<std::uint32_t> before = buffer;
        const auto rasterize = (options & 4) ? rasterize_mesh_large : rasterize_mesh;
        rasterize(level, store, target, clip, prepared, off_x, off_y, (options & 1) != 0, (options & 2) != 0);

        const IntegerClip integer = integer_clip(clip, width, height);
        for (std::uint64_t i = 0; i < buffer.size(); ++i) {
            const auto x = static_cast<std::int64_t>(i % width);
            const auto y = static_cast<std::int64_t>(i / width);
            const bool writable =
                i < width * height && x >= integer.x0 && x < integer.x1 && y >= integer.y0 && y < integer.y1;
            if (!writable && buffer[i] != before[i]) {
                intact = false;
            }
        }
    }
    if (in.flag()) {
        std::vector<TextureId> free_list{read_texture_id(in), read_texture_id(in)};
        free_textures(store, free_list);
    }
    return intact;
}

} // namespace qm::renderer::fuzzing
