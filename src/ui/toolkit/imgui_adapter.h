// Turns one Dear ImGui frame into the software renderer's input: one clipped mesh per draw
// command with its own vertices and 32-bit indices, premultiplied vertex colours, and the
// texture deltas (the font atlas and the program's images) to apply around the drawing.
#pragma once

#include "renderer/mesh_input.h"
#include "renderer/software_renderer.h"

#include <imgui.h>

#include <cstdint>
#include <vector>

namespace qm::ui {

// What the renderer draws for one frame.
struct RendererFrame {
    std::vector<renderer::ClippedPrimitive> primitives;
    renderer::TextureDeltas deltas;
    float pixels_per_point = 1.0f;
};

// The ImTextureID that stands for a renderer texture id in ImGui's draw commands, and back.
// An ImTextureID that no id gives maps to an id that no texture holds.
ImTextureID to_imgui_texture(renderer::TextureId id);
renderer::TextureId from_imgui_texture(ImTextureID texture);

// A straight-alpha RGBA byte to premultiplied: (alpha / 255) × channel + 0.5, truncated, in
// single precision.
std::uint32_t premultiply(std::uint32_t straight_rgba);

class ImGuiAdapter {
public:
    // Queues a premultiplied image for the next frame's set list; the result goes to
    // ImGui::Image and the like.
    ImTextureID add_image(renderer::ColorImage image, renderer::TextureOptions options);
    // Queues the image's removal after the next frame's drawing.
    void free_image(ImTextureID texture);

    // Queues the font atlas (premultiplied, linear, clamped) ahead of everything else in the
    // next frame's set list and gives the atlas its texture id. Call it once the atlas is
    // built, before the first frame that draws text, and again after every rebuild.
    void upload_fonts(ImFontAtlas& fonts);

    // The frame's meshes and deltas. An atlas that was never uploaded, or whose pixels were
    // reallocated, is uploaded first. Callbacks become paint callbacks, which the renderer
    // never draws. A framebuffer scale that is not above 0 gives no meshes.
    RendererFrame convert(const ImDrawData& draw_data, ImFontAtlas& fonts);

private:
    renderer::TextureDeltas pending_;
    std::uint64_t next_image_ = 1;
    const unsigned char* uploaded_atlas_ = nullptr;
    bool atlas_pending_ = false;
};

} // namespace qm::ui
