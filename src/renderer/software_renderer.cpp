/*
 * Draws a frame's meshes straight into the window buffer, in the order of the list, so later ones
 * land on top. Each mesh is scaled to pixels and measured by prepare_mesh, and its size then
 * decides whether it is skipped or which rasterizer takes it.
 */
#include "renderer/software_renderer.h"

#include "renderer/mesh_loop.h"
#include "renderer/mesh_prepare.h"

#include <utility>

namespace qm::renderer {

void draw_direct(SoftwareRenderer& renderer, std::span<const ClippedPrimitive> primitives,
                 float pixels_per_point, const RasterTarget& window, TextureDeltas deltas) {
    const RendererOptions& options = renderer.options;
    // Has to come before the next call, which moves the set list out of deltas.
    count_box_change(renderer.cache, !deltas.set.empty() || !deltas.free.empty());
    apply_texture_updates(renderer.textures, options.swap_red_blue != 0, std::move(deltas.set));
    // A NaN scale fails this test as well.
    if (pixels_per_point > 0.0f) {
        for (const ClippedPrimitive& primitive : primitives) {
            const Mesh* mesh = std::get_if<Mesh>(&primitive.primitive);
            if (mesh == nullptr || mesh->indices.empty() || mesh->vertices.empty()) {
                continue;
            }
            const ClipRect clip = scaled_clip(primitive.clip_rect, pixels_per_point);
            Vec2 minimum{largest_finite_float, largest_finite_float};
            Vec2 maximum{-largest_finite_float, -largest_finite_float};
            const PreparedMesh prepared =
                prepare_mesh(options.swap_red_blue != 0, pixels_per_point, *mesh, minimum, maximum);
            const float width = maximum.x - minimum.x;
            const float height = maximum.y - minimum.y;
            constexpr auto cached_limit = static_cast<float>(max_cached_box_side);
            constexpr auto large_limit = static_cast<float>(large_box_side);
            // A mesh over this limit on either side is left out entirely, not cut down to fit.
            if (width > cached_limit || height > cached_limit) {
                continue;
            }
            const auto rasterize =
                width > large_limit || height > large_limit ? rasterize_mesh_large : rasterize_mesh;
            rasterize(options.simd_level, renderer.textures, window, clip, prepared, 0.0f, 0.0f,
                      options.detect_flat_texel != 0, options.merge_quads != 0);
        }
    }
    // Waits until the loop is done because this frame's meshes may still sample these textures; it
    // also runs when nothing was drawn.
    free_textures(renderer.textures, deltas.free);
}

} // namespace qm::renderer
