/*
 * Turns a GUI mesh into the copy the renderer draws and computes a hash of that copy. Vertices are
 * scaled, recoloured and added to the caller's box first, because the triangle pass judges winding
 * on the scaled positions. The hash reads the prepared copy, so scale, channel order and winding
 * all feed into it.
 */
#include "renderer/mesh_prepare.h"

#include "renderer/pixel_blend.h"

#include <bit>
#include <utility>
#include <vector>

namespace qm::renderer {
namespace {

constexpr std::uint32_t fnv_prime = 0x01000193u;
constexpr std::uint32_t hash_seed = 0x117697CDu;
constexpr std::uint32_t user_texture_offset = 0x008ECC8Cu;

// The tests are independent rather than else-if because the box may start inverted, and then the
// first vertex has to set both ends.
void widen_box(const MeshVertex& vertex, Vec2& minimum, Vec2& maximum) {
    // Comparisons with NaN are false, so a NaN coordinate leaves the box as it is.
    if (vertex.x < minimum.x) {
        minimum.x = vertex.x;
    }
    if (vertex.x > maximum.x) {
        maximum.x = vertex.x;
    }
    if (vertex.y < minimum.y) {
        minimum.y = vertex.y;
    }
    if (vertex.y > maximum.y) {
        maximum.y = vertex.y;
    }
}

bool triangle_is_valid(const std::uint32_t* triple, std::size_t vertex_count) {
    return triple[0] < vertex_count && triple[1] < vertex_count && triple[2] < vertex_count;
}

// Appends the triple so that the triangle turns clockwise on screen.
void append_wound(const std::uint32_t* triple, const std::vector<MeshVertex>& vertices,
                  std::vector<std::uint32_t>& indices) {
    // Indexing is unchecked here, so triangle_is_valid must have accepted the triple.
    const MeshVertex& a = vertices[triple[0]];
    const MeshVertex& b = vertices[triple[1]];
    const MeshVertex& c = vertices[triple[2]];
    // For a (0,0), b (0,1) and c (1,0), left is 1 and right is 0, so the triple is stored as a, c,
    // b. Equal products or a NaN keep the given order.
    const float left = (c.x - a.x) * (b.y - a.y);
    const float right = (b.x - a.x) * (c.y - a.y);
    const bool counter_clockwise = left > right;
    indices.push_back(triple[0]);
    indices.push_back(counter_clockwise ? triple[2] : triple[1]);
    indices.push_back(counter_clockwise ? triple[1] : triple[2]);
}

std::uint32_t mix_float(float value) {
    return mix32(std::bit_cast<std::uint32_t>(value));
}

} // namespace

PreparedMesh prepare_mesh(bool swap_red_blue, float pixels_per_point, const Mesh& mesh, Vec2& minimum,
                          Vec2& maximum) {
    PreparedMesh prepared;
    prepared.texture = mesh.texture;
    // The negated test also catches NaN. The result then holds only the texture, and the box stays
    // untouched.
    if (!(pixels_per_point > 0.0f)) {
        return prepared;
    }
    prepared.vertices.reserve(mesh.vertices.size());
    for (MeshVertex vertex : mesh.vertices) {
        vertex.x *= pixels_per_point;
        vertex.y *= pixels_per_point;
        if (swap_red_blue) {
            vertex.color = swap_red_blue_bytes(vertex.color);
        }
        widen_box(vertex, minimum, maximum);
        prepared.vertices.push_back(vertex);
    }
    // Rounds down to a multiple of three: 8 indices give 6.
    const std::size_t whole = mesh.indices.size() - mesh.indices.size() % 3;
    prepared.indices.reserve(whole);
    for (std::size_t i = 0; i < whole; i += 3) {
        const std::uint32_t* triple = mesh.indices.data() + i;
        if (triangle_is_valid(triple, prepared.vertices.size())) {
            append_wound(triple, prepared.vertices, prepared.indices);
        }
    }
    return prepared;
}

std::uint32_t mix32(std::uint32_t x) {
    // Each step is reversible (xor-shifts and odd multipliers), so different inputs never share a
    // result, and 0 stays 0.
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

std::uint32_t mesh_content_hash(float box_width, float box_height, const PreparedMesh& mesh) {
    std::uint32_t h = (mix_float(box_width) ^ hash_seed) * fnv_prime;
    h = (h ^ mix_float(box_height)) * fnv_prime;
    std::uint32_t texture = static_cast<std::uint32_t>(mesh.texture.number);
    if (mesh.texture.kind == TextureKind::User) {
        // Added before mixing, so a user texture and another kind with the same number enter the
        // hash differently; the sum wraps at 32 bits.
        texture += user_texture_offset;
    }
    h = (h ^ mix32(texture)) * fnv_prime;
    // Each vertex is mixed once, however many triangles share it; the indices then pick the
    // mixes in their order.
    std::vector<std::uint32_t> vertex_mixes;
    vertex_mixes.reserve(mesh.vertices.size());
    for (const MeshVertex& vertex : mesh.vertices) {
        vertex_mixes.push_back(mix_float(vertex.x) ^ mix_float(vertex.y) ^ mix_float(vertex.u) ^
                               mix_float(vertex.v) ^ mix32(vertex.color));
    }
    for (const std::uint32_t index : mesh.indices) {
        // prepare_mesh keeps only valid indices; a stray one adds nothing rather than reading
        // outside the vertices.
        const std::uint32_t vertex_mix = index < vertex_mixes.size() ? vertex_mixes[index] : 0;
        // Multiplying after each xor makes the order of visits count; xor alone would cancel a
        // vertex visited twice.
        h = (h ^ vertex_mix) * fnv_prime;
    }
    return (h ^ mix32(static_cast<std::uint32_t>(mesh.indices.size()))) * fnv_prime;
}

} // namespace qm::renderer
