// The renderer's own input records, filled by the GUI adapter from the toolkit's frame output:
// clipped meshes in points and the texture deltas of one GUI pass. The renderer never sees
// the toolkit's types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace qm::renderer {

// Who owns a texture: the GUI toolkit itself (its font atlas) or the program.
enum class TextureKind : std::uint8_t {
    Managed = 0,
    User = 1,
};

// The GUI's texture id; two ids are equal when both parts are.
struct TextureId {
    TextureKind kind = TextureKind::Managed;
    std::uint64_t number = 0;

    bool operator==(const TextureId&) const = default;
};

struct TextureIdHash {
    std::size_t operator()(const TextureId& id) const noexcept;
};

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
};

// Colour words hold four bytes, byte k in bits 8k to 8k + 7, alpha in byte 3, premultiplied.
// Vertex colours and image pixels come as red, green, blue, alpha.
struct MeshVertex {
    float x = 0.0f;
    float y = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
    std::uint32_t color = 0;
};

// A triangle mesh: three indices per triangle into `vertices`.
struct Mesh {
    TextureId texture;
    std::vector<std::uint32_t> indices;
    std::vector<MeshVertex> vertices;
};

// A clip rectangle, in points for the GUI's meshes and in pixels once scaled.
struct ClipRect {
    float min_x = 0.0f;
    float min_y = 0.0f;
    float max_x = 0.0f;
    float max_y = 0.0f;
};

struct ClippedMesh {
    ClipRect clip_rect;
    Mesh mesh;
};

// The GUI's texture options, one byte each: filters 0 nearest, 1 linear; wrap 0 clamp to
// edge, 1 repeat, 2 mirrored repeat. Kept as raw bytes because the sampler gives meaning to
// every value.
struct TextureOptions {
    std::uint8_t magnification = 0;
    std::uint8_t minification = 0;
    std::uint8_t wrap_mode = 0;
    std::uint8_t mipmap_mode = 0;

    bool operator==(const TextureOptions&) const = default;
};

// Premultiplied pixels, row-major, width per row; valid only with width x height pixels.
struct ColorImage {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::vector<std::uint32_t> pixels;
};

struct TexturePosition {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
};

// One image delta of the set list: a whole image without position, a patch with one.
struct TextureSetEntry {
    TextureId id;
    std::optional<TexturePosition> position;
    // Shared with whoever made it; the texture store takes the pixels over only when it is
    // handed the last reference.
    std::shared_ptr<ColorImage> image;
    TextureOptions options;
};

// The texture deltas of one GUI pass: images to set (in order), then ids to free.
struct TextureDeltas {
    std::vector<TextureSetEntry> set;
    std::vector<TextureId> free;
};

} // namespace qm::renderer
