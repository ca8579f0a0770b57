/*
 * Converts Dear ImGui's draw data into the renderer's meshes and texture changes. Images, frees
 * and font atlas uploads collect in one pending set of deltas, which convert hands over whole with
 * the next frame. Texture ids travel through ImGui packed into ImTextureID values and are unpacked
 * again when each draw command becomes a mesh. Colours, both of vertices and of atlas pixels, are
 * premultiplied on the way. Convert also compares the atlas with the one last uploaded, so a
 * rebuilt atlas goes out with the frame that draws from it.
 */
#include "ui/toolkit/imgui_adapter.h"

#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace qm::ui {
namespace {

using renderer::TextureId;
using renderer::TextureKind;

// ImTextureID values: 0 and 1 are never given out, so a forgotten id matches no texture.
constexpr std::uintptr_t first_texture_value = 2;
const TextureId font_atlas_id{TextureKind::Managed, 0};
// Stands for the reserved values 0 and 1 when they are decoded.
const TextureId no_texture{TextureKind::Managed, ~std::uint64_t{0}};

// Linear filtering both ways, clamped to the edge, no mipmaps.
constexpr renderer::TextureOptions linear_clamped{1, 1, 0, 0};

// Copies only the vertices this command refers to and renumbers its indices to match. A command
// whose indices are 10, 11, 12, 10 yields three vertices and the indices 0, 1, 2, 0. Positions are
// made relative to `origin`.
renderer::Mesh command_mesh(const ImDrawList& list, const ImDrawCmd& command, ImVec2 origin,
                            std::vector<std::int64_t>& remap, std::vector<std::size_t>& used) {
    renderer::Mesh mesh;
    mesh.texture = from_imgui_texture(command.GetTexID());
    mesh.indices.reserve(command.ElemCount);
    const auto index_count = static_cast<std::size_t>(list.IdxBuffer.Size);
    const auto vertex_count = static_cast<std::size_t>(list.VtxBuffer.Size);
    // `remap` is -1 for every vertex of the list between commands: only the entries this
    // command used are reset, so a list of many commands is not swept once per command.
    remap.resize(vertex_count, -1);
    used.clear();
    for (std::size_t k = 0; k < command.ElemCount; ++k) {
        const std::size_t at = command.IdxOffset + k;
        if (at >= index_count) {
            break;
        }
        // Indices are relative to the command's VtxOffset, so the offset is added before looking
        // up the vertex in the list.
        const std::size_t source =
            command.VtxOffset + static_cast<std::size_t>(list.IdxBuffer[static_cast<int>(at)]);
        if (source >= vertex_count) {
            // Left for mesh preparation to drop with its triangle.
            mesh.indices.push_back(std::numeric_limits<std::uint32_t>::max());
            continue;
        }
        if (remap[source] < 0) {
            const ImDrawVert& v = list.VtxBuffer[static_cast<int>(source)];
            remap[source] = static_cast<std::int64_t>(mesh.vertices.size());
            used.push_back(source);
            mesh.vertices.push_back(renderer::MeshVertex{v.pos.x - origin.x, v.pos.y - origin.y, v.uv.x,
                                                         v.uv.y, premultiply(v.col)});
        }
        mesh.indices.push_back(static_cast<std::uint32_t>(remap[source]));
    }
    for (const std::size_t source : used) {
        remap[source] = -1;
    }
    return mesh;
}

// Queues the whole atlas as a single full image; with no pixels it queues nothing and leaves the
// atlas's texture id alone.
void upload_font_atlas(ImFontAtlas& fonts, renderer::TextureDeltas& deltas) {
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    fonts.GetTexDataAsRGBA32(&pixels, &width, &height);
    if (pixels == nullptr || width <= 0 || height <= 0) {
        return;
    }
    auto image = std::make_shared<renderer::ColorImage>();
    image->width = static_cast<std::uint64_t>(width);
    image->height = static_cast<std::uint64_t>(height);
    image->pixels.resize(image->width * image->height);
    for (std::size_t i = 0; i < image->pixels.size(); ++i) {
        std::uint32_t straight = 0;
        std::memcpy(&straight, pixels + 4 * i, 4);
        image->pixels[i] = premultiply(straight);
    }
    deltas.set.push_back(
        renderer::TextureSetEntry{font_atlas_id, std::nullopt, std::move(image), linear_clamped});
    // Text commands built from here on carry this id, and convert checks it to tell whether the
    // atlas was uploaded.
    fonts.SetTexID(to_imgui_texture(font_atlas_id));
}

} // namespace

// The low bit of the code holds the kind and the rest the number: Managed 0 becomes 2, User 0
// becomes 3 and User 5 becomes 13. from_imgui_texture must stay its exact inverse.
ImTextureID to_imgui_texture(TextureId id) {
    const std::uintptr_t kind = id.kind == TextureKind::User ? 1 : 0;
    return reinterpret_cast<ImTextureID>(first_texture_value + 2 * static_cast<std::uintptr_t>(id.number) +
                                         kind);
}

TextureId from_imgui_texture(ImTextureID texture) {
    const auto value = reinterpret_cast<std::uintptr_t>(texture);
    if (value < first_texture_value) {
        return no_texture;
    }
    const std::uintptr_t code = value - first_texture_value;
    return TextureId{(code & 1) != 0 ? TextureKind::User : TextureKind::Managed, code / 2};
}

// Alpha is the top byte and stays as it is; the other three are scaled by alpha / 255 and rounded.
// Alpha 128 turns a channel of 200 into 100, and alpha 0 clears all three.
std::uint32_t premultiply(std::uint32_t straight_rgba) {
    const std::uint32_t alpha = straight_rgba >> 24;
    const float scale = static_cast<float>(alpha) / 255.0f;
    std::uint32_t result = alpha << 24;
    for (int k = 0; k < 3; ++k) {
        const auto channel = static_cast<float>((straight_rgba >> (8 * k)) & 0xFF);
        result |= static_cast<std::uint32_t>(scale * channel + 0.5f) << (8 * k);
    }
    return result;
}

// The returned value can be used in draw commands at once, since the pixels leave with the next
// convert.
ImTextureID ImGuiAdapter::add_image(renderer::ColorImage image, renderer::TextureOptions options) {
    const TextureId id{TextureKind::User, next_image_++};
    pending_.set.push_back(renderer::TextureSetEntry{
        id, std::nullopt, std::make_shared<renderer::ColorImage>(std::move(image)), options});
    return to_imgui_texture(id);
}

void ImGuiAdapter::free_image(ImTextureID texture) {
    pending_.free.push_back(from_imgui_texture(texture));
}

void ImGuiAdapter::upload_fonts(ImFontAtlas& fonts) {
    renderer::TextureDeltas fonts_first;
    upload_font_atlas(fonts, fonts_first);
    // The atlas goes ahead of the images queued so far, and replaces an earlier upload that
    // no frame has taken yet.
    if (atlas_pending_ && !pending_.set.empty()) {
        // A pending atlas is always the first entry: it is inserted at the front, while add_image
        // appends at the back.
        pending_.set.erase(pending_.set.begin());
    }
    atlas_pending_ = !fonts_first.set.empty();
    pending_.set.insert(pending_.set.begin(), fonts_first.set.begin(), fonts_first.set.end());
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    fonts.GetTexDataAsRGBA32(&pixels, &width, &height);
    // The pixel pointer serves as the atlas's identity; convert uploads again when it differs.
    uploaded_atlas_ = pixels;
}

RendererFrame ImGuiAdapter::convert(const ImDrawData& draw_data, ImFontAtlas& fonts) {
    unsigned char* atlas_pixels = nullptr;
    int atlas_width = 0;
    int atlas_height = 0;
    fonts.GetTexDataAsRGBA32(&atlas_pixels, &atlas_width, &atlas_height);
    if (atlas_pixels != uploaded_atlas_ || fonts.TexID != to_imgui_texture(font_atlas_id)) {
        upload_fonts(fonts);
    }
    RendererFrame frame;
    // Taken after the atlas check, so a new atlas is included, and before the early return, so
    // texture changes are delivered even when nothing is drawn.
    frame.deltas = std::exchange(pending_, {});
    atlas_pending_ = false;
    frame.pixels_per_point = draw_data.FramebufferScale.x;
    // Written as a negated comparison so that a NaN scale is turned away too.
    if (!(frame.pixels_per_point > 0.0f) || !draw_data.Valid) {
        return frame;
    }
    std::vector<std::int64_t> remap;
    std::vector<std::size_t> used;
    for (int n = 0; n < draw_data.CmdListsCount; ++n) {
        const ImDrawList& list = *draw_data.CmdLists[n];
        // Vertex numbers start afresh in each list, so the map is refilled to this list's size.
        remap.assign(static_cast<std::size_t>(list.VtxBuffer.Size), -1);
        for (const ImDrawCmd& command : list.CmdBuffer) {
            // ClipRect holds two corners, not a size, so the display origin is subtracted from
            // both, as it is from the vertices.
            const renderer::ClipRect clip{
                command.ClipRect.x - draw_data.DisplayPos.x, command.ClipRect.y - draw_data.DisplayPos.y,
                command.ClipRect.z - draw_data.DisplayPos.x, command.ClipRect.w - draw_data.DisplayPos.y};
            // The callback is not run here; an empty PaintCallback keeps its place in the drawing
            // order.
            if (command.UserCallback != nullptr) {
                frame.primitives.push_back(renderer::ClippedPrimitive{clip, renderer::PaintCallback{}});
                continue;
            }
            frame.primitives.push_back(renderer::ClippedPrimitive{
                clip, command_mesh(list, command, draw_data.DisplayPos, remap, used)});
        }
    }
    return frame;
}

} // namespace qm::ui
