// Mesh preparation (scaling, channel swap, winding, bounding box, invalid triangles) and the
// content hash with its published vectors.
#include "renderer/mesh_prepare.h"

#include "raster_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qm::renderer {
namespace {

using test::rgba;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Starts inside out, with the minimum above the maximum, so that the first real coordinate
// replaces both. A box still in this state means that no number was seen.
struct Box {
    Vec2 minimum{largest_finite_float, largest_finite_float};
    Vec2 maximum{-largest_finite_float, -largest_finite_float};
};

// The box is updated in place and not reset, so a test needs a fresh one for each mesh it wants to
// measure alone.
PreparedMesh prepare(const Mesh& mesh, Box& box, float pixels_per_point = 1.0f, bool swap = false) {
    return prepare_mesh(swap, pixels_per_point, mesh, box.minimum, box.maximum);
}

// Its corners already run clockwise on a screen whose y points down, so preparation keeps the
// index order 0, 1, 2.
Mesh unit_triangle(TextureId texture) {
    return Mesh{texture,
                {0, 1, 2},
                {{0, 0, 0, 0, 0xFFFFFFFFu}, {1, 0, 0, 0, 0xFFFFFFFFu}, {0, 1, 0, 0, 0xFFFFFFFFu}}};
}

TEST(Mix32, KnownValues) {
    // Zero maps to itself, so mixing alone does not set a zero input apart.
    EXPECT_EQ(mix32(0), 0x00000000u);
    EXPECT_EQ(mix32(1), 0x688990C0u);
}

TEST(MeshContentHash, KnownVectors) {
    struct Case {
        TextureKind kind;
        std::uint32_t hash;
    };
    // The two meshes differ only in the kind of texture, so the differing hashes show that the
    // texture id is hashed along with the geometry.
    for (const Case c : {Case{TextureKind::Managed, 0x958985A4u}, Case{TextureKind::User, 0x31910149u}}) {
        Box box;
        const PreparedMesh mesh = prepare(unit_triangle(TextureId{c.kind, 0}), box);
        EXPECT_EQ(mesh_content_hash(1.5f, 1.5f, mesh), c.hash);
    }
}

TEST(MeshContentHash, ChangesWithPositionColourAndBoxSize) {
    Box box;
    const PreparedMesh base = prepare(unit_triangle({}), box);
    const std::uint32_t hash = mesh_content_hash(1.5f, 1.5f, base);

    PreparedMesh moved = base;
    // All vertices move by the same amount: the shape is unchanged, yet the hash must differ,
    // because absolute positions count.
    for (MeshVertex& vertex : moved.vertices) {
        vertex.x += 1.0f;
    }
    PreparedMesh recoloured = base;
    // A single step of alpha in one vertex, about the smallest change of colour there is.
    recoloured.vertices[2].color = rgba(255, 255, 255, 254);

    EXPECT_NE(mesh_content_hash(1.5f, 1.5f, moved), hash);
    EXPECT_NE(mesh_content_hash(1.5f, 1.5f, recoloured), hash);
    EXPECT_NE(mesh_content_hash(2.5f, 1.5f, base), hash);
    EXPECT_NE(mesh_content_hash(1.5f, 2.5f, base), hash);
}

TEST(PrepareMesh, WindsEveryTriangleClockwiseOnScreen) {
    struct Case {
        const char* name;
        Vec2 a, b, c;
        std::vector<std::uint32_t> indices;
    };
    // Winding is put right by swapping the last two indices. For the first case the cross product
    // of b - a and c - a is 0 * 0 - 1 * 1 = -1, so 0, 1, 2 becomes 0, 2, 1. A zero or NaN product
    // leaves the order alone, and the triangle is kept.
    const Case cases[] = {
        {"counter-clockwise", {0, 0}, {0, 1}, {1, 0}, {0, 2, 1}},
        {"clockwise", {0, 0}, {1, 0}, {0, 1}, {0, 1, 2}},
        {"degenerate", {0, 0}, {1, 1}, {2, 2}, {0, 1, 2}},
        {"not a number", {0, 0}, {nan, 1}, {1, 0}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        Box box;
        const Mesh mesh{
            {}, {0, 1, 2}, {{c.a.x, c.a.y, 0, 0, 0}, {c.b.x, c.b.y, 0, 0, 0}, {c.c.x, c.c.y, 0, 0, 0}}};
        EXPECT_EQ(prepare(mesh, box).indices, c.indices) << c.name;
    }
}

TEST(PrepareMesh, ScalesSwapsAndWidensTheBoxWithoutChangingTheMesh) {
    const Mesh mesh{TextureId{TextureKind::User, 3},
                    {0, 1, 2},
                    {{1, 2, 0.25f, 0.5f, rgba(10, 20, 30, 40)}, {3, -1, 0, 0, 0}, {nan, 5, 0, 0, 0}}};
    Box box;
    // Scaling by 2 applies to positions only; texture coordinates keep their values. The swap
    // exchanges bytes 0 and 2, so red 10 and blue 30 change places while green and alpha stay.
    const PreparedMesh prepared = prepare(mesh, box, 2.0f, true);
    EXPECT_EQ(prepared.texture, mesh.texture);
    ASSERT_EQ(prepared.vertices.size(), 3u);
    EXPECT_EQ(prepared.vertices[0].x, 2.0f);
    EXPECT_EQ(prepared.vertices[0].y, 4.0f);
    EXPECT_EQ(prepared.vertices[0].u, 0.25f);
    EXPECT_EQ(prepared.vertices[0].v, 0.5f);
    EXPECT_EQ(prepared.vertices[0].color, rgba(30, 20, 10, 40));
    // The source mesh must keep its points and its channel order, so preparing it again does not
    // scale or swap twice.
    EXPECT_EQ(mesh.vertices[0].x, 1.0f);
    EXPECT_EQ(mesh.vertices[0].color, rgba(10, 20, 30, 40));
    EXPECT_EQ(box.minimum.x, 2.0f);
    // The axes are widened separately: the third vertex has no valid x, so the maximum stays at 3
    // * 2 = 6, but its y still counts and gives 5 * 2 = 10.
    EXPECT_EQ(box.maximum.x, 6.0f);
    EXPECT_EQ(box.minimum.y, -2.0f);
    EXPECT_EQ(box.maximum.y, 10.0f);
}

TEST(PrepareMesh, VerticesThatAreNotNumbersLeaveTheBoxAtItsStart) {
    const Mesh mesh{{}, {0, 1, 2}, {{nan, nan, 0, 0, 0}, {nan, nan, 0, 0, 0}, {nan, nan, 0, 0, 0}}};
    Box box;
    prepare(mesh, box);
    EXPECT_EQ(box.minimum.x, largest_finite_float);
    EXPECT_EQ(box.minimum.y, largest_finite_float);
    EXPECT_EQ(box.maximum.x, -largest_finite_float);
    EXPECT_EQ(box.maximum.y, -largest_finite_float);
}

TEST(PrepareMesh, LeavesOutTrianglesThatBreakTheIndexRules) {
    struct Case {
        std::vector<std::uint32_t> indices;
        std::vector<std::uint32_t> kept;
    };
    // Three vertices allow the indices 0 to 2. A bad index removes its whole triple and reading
    // resumes at the next triple, not at the next index; one or two indices left at the end are
    // dropped.
    const Case cases[] = {
        {{0, 1, 2, 0, 1, 3}, {0, 1, 2}},
        {{0, 1, 2, 2, 1}, {0, 1, 2}},
        {{7, 0, 1, 0, 1, 2, 0}, {0, 1, 2}},
        {{0, 1}, {}},
    };
    for (const Case& c : cases) {
        const Mesh mesh{{}, c.indices, {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}}};
        Box box;
        EXPECT_EQ(prepare(mesh, box).indices, c.kept);
    }
}

TEST(PrepareMesh, PixelsPerPointNotAboveZeroLeavesTheMeshOut) {
    // NaN is in the list because it compares false with everything: a test for "at or below zero"
    // would let it through, where "not above zero" stops it.
    for (const float pixels_per_point : {0.0f, -1.0f, nan}) {
        Box box;
        const PreparedMesh prepared = prepare(unit_triangle({}), box, pixels_per_point);
        EXPECT_TRUE(prepared.indices.empty());
        EXPECT_TRUE(prepared.vertices.empty());
        // A mesh that is left out must not widen the box either.
        EXPECT_EQ(box.minimum.x, largest_finite_float);
    }
}

} // namespace
} // namespace qm::renderer
