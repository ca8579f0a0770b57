// Small builders shared by the renderer's tests: canvases, textures, meshes.
#pragma once

#include "renderer/mesh_prepare.h"
#include "renderer/pixel_blend.h"
#include "renderer/texture_store.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qm::renderer::test {

constexpr std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return r | (g << 8) | (b << 16) | (a << 24);
}

// A pixel buffer and the target over it.
struct Canvas {
    std::uint64_t width;
    std::uint64_t height;
    std::vector<std::uint32_t> pixels;

    Canvas(std::uint64_t w, std::uint64_t h, std::uint32_t fill = 0)
        : width(w), height(h), pixels(w * h, fill) {}

    RasterTarget target() { return make_raster_target(pixels.data(), pixels.size(), width, height); }
    std::uint32_t at(std::uint64_t x, std::uint64_t y) const { return pixels[y * width + x]; }
};

inline TextureSetEntry whole_image(TextureId id, std::uint64_t width, std::uint64_t height,
                                   std::vector<std::uint32_t> pixels, TextureOptions options = {}) {
    auto image = std::make_shared<ColorImage>(ColorImage{width, height, std::move(pixels)});
    return TextureSetEntry{id, std::nullopt, std::move(image), options};
}

inline TextureSetEntry patch_image(TextureId id, std::uint64_t x, std::uint64_t y, std::uint64_t width,
                                   std::uint64_t height, std::vector<std::uint32_t> pixels) {
    auto image = std::make_shared<ColorImage>(ColorImage{width, height, std::move(pixels)});
    return TextureSetEntry{id, TexturePosition{x, y}, std::move(image), TextureOptions{}};
}

// A store holding one texture under the managed id 0, texels as given (no channel swap).
inline TextureStore store_with(std::uint64_t width, std::uint64_t height, std::vector<std::uint32_t> texels,
                               TextureOptions options = {}) {
    TextureStore store;
    const TextureSetEntry entry = whole_image(TextureId{}, width, height, std::move(texels), options);
    apply_texture_updates(store, false, {&entry, 1});
    return store;
}

inline TextureStore white_store(std::uint64_t side = 1) {
    return store_with(side, side, std::vector<std::uint32_t>(side * side, 0xFFFFFFFFu));
}

// Prepares a mesh in pixels (one pixel per point, no channel swap), so that its triangles
// are wound as the rasteriser expects.
inline PreparedMesh prepared(std::vector<MeshVertex> vertices, std::vector<std::uint32_t> indices,
                             TextureId texture = {}) {
    Vec2 minimum{largest_finite_float, largest_finite_float};
    Vec2 maximum{-largest_finite_float, -largest_finite_float};
    return prepare_mesh(false, 1.0f, Mesh{texture, std::move(indices), std::move(vertices)}, minimum,
                        maximum);
}

// The four corners of an axis-aligned rectangle as two triangles sharing a diagonal, with
// the texture box [u0, u1] x [v0, v1].
inline void append_quad(std::vector<MeshVertex>& vertices, std::vector<std::uint32_t>& indices, float x0,
                        float y0, float x1, float y1, std::uint32_t color, float u0 = 0, float v0 = 0,
                        float u1 = 0, float v1 = 0) {
    const auto base = static_cast<std::uint32_t>(vertices.size());
    vertices.push_back({x0, y0, u0, v0, color});
    vertices.push_back({x1, y0, u1, v0, color});
    vertices.push_back({x1, y1, u1, v1, color});
    vertices.push_back({x0, y1, u0, v1, color});
    for (std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) {
        indices.push_back(base + k);
    }
}

// One rectangle of one colour, prepared.
inline PreparedMesh quad_mesh(float x0, float y0, float x1, float y1, std::uint32_t color) {
    std::vector<MeshVertex> vertices;
    std::vector<std::uint32_t> indices;
    append_quad(vertices, indices, x0, y0, x1, y1, color);
    return prepared(std::move(vertices), std::move(indices));
}

} // namespace qm::renderer::test
