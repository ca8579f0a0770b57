// The Dear ImGui adapter: per-command meshes with remapped vertices, premultiplied colours,
// the font atlas and images in the set list, frees after, callbacks and bad scales.
#include "ui/toolkit/imgui_adapter.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qm::ui {
namespace {

using renderer::Mesh;
using renderer::TextureId;
using renderer::TextureKind;

// Each case pins one edge of the conversion: an opaque colour passes unchanged, alpha 0 clears the
// colour bytes as well, and white at alpha 1 keeps 1 in each channel instead of rounding down to
// 0.
TEST(ImGuiAdapter, PremultipliesStraightAlpha) {
    struct Case {
        std::uint32_t straight;
        std::uint32_t premultiplied;
    };
    const Case cases[] = {
        {0x80326496u, 0x8019324Bu}, // (150, 100, 50) at 128 → (75, 50, 25)
        {0xFFFFFFFFu, 0xFFFFFFFFu},
        {0x00FFFFFFu, 0x00000000u},
        {0x01FFFFFFu, 0x01010101u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(premultiply(c.straight), c.premultiplied) << std::hex << c.straight;
    }
}

TEST(ImGuiAdapter, TextureIdsRoundTrip) {
    for (const TextureId id : {TextureId{TextureKind::Managed, 0}, TextureId{TextureKind::User, 1},
                               TextureId{TextureKind::User, 123456}}) {
        EXPECT_EQ(from_imgui_texture(to_imgui_texture(id)), id);
    }
    // Null has to stay free to mean "no texture", so even a default id must encode to a non-null
    // pointer.
    EXPECT_NE(to_imgui_texture(TextureId{}), nullptr);
    // A null id names no texture that the adapter gives out.
    EXPECT_NE(from_imgui_texture(nullptr), (TextureId{TextureKind::Managed, 0}));
}

class AdapterFrame : public testing::Test {
protected:
    // ImGui needs a display size and a built atlas before NewFrame. Build adds the default font
    // when none was added, and a null IniFilename keeps window settings from being read from or
    // written to disk.
    void SetUp() override {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(200, 100);
        io.DeltaTime = 1.0f / 60.0f;
        io.Fonts->Build();
    }
    void TearDown() override { ImGui::DestroyContext(context_); }

    // One frame whose background draw list holds what `fill` adds.
    template <class Fill>
    RendererFrame frame(ImGuiAdapter& adapter, Fill fill, ImVec2 scale = ImVec2(1, 1)) {
        // Set before the frame begins, because ImGui copies this scale into the draw data that
        // convert receives.
        ImGui::GetIO().DisplayFramebufferScale = scale;
        ImGui::NewFrame();
        // The background list needs no window, so the draw data holds only the commands that fill
        // records.
        fill(*ImGui::GetBackgroundDrawList());
        ImGui::Render();
        return adapter.convert(*ImGui::GetDrawData(), *ImGui::GetIO().Fonts);
    }

    // The pointers lead into f.primitives, so the frame must outlive the result: don't pass a
    // temporary.
    std::vector<const Mesh*> meshes(const RendererFrame& f) {
        std::vector<const Mesh*> result;
        for (const auto& p : f.primitives) {
            if (const Mesh* m = std::get_if<Mesh>(&p.primitive)) {
                result.push_back(m);
            }
        }
        return result;
    }

    ImGuiContext* context_ = nullptr;
};

void noop_callback(const ImDrawList*, const ImDrawCmd*) {}

// The image changes the texture and the callback splits the list, so ImGui cannot merge the two
// rectangles: the frame gives three meshes and one paint callback.
TEST_F(AdapterFrame, OneMeshPerCommandWithItsOwnVertices) {
    ImGuiAdapter adapter;
    adapter.upload_fonts(*ImGui::GetIO().Fonts);
    const ImTextureID image = adapter.add_image(renderer::ColorImage{1, 1, {0xFFFFFFFFu}}, {});
    const RendererFrame f = frame(adapter, [&](ImDrawList& list) {
        list.AddRectFilled(ImVec2(10, 10), ImVec2(20, 20), IM_COL32(255, 0, 0, 128));
        list.AddImage(image, ImVec2(30, 30), ImVec2(40, 40));
        list.AddCallback(noop_callback, nullptr);
        list.AddRectFilled(ImVec2(50, 50), ImVec2(60, 60), IM_COL32(0, 255, 0, 255));
    });
    const auto m = meshes(f);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(std::count_if(
                  f.primitives.begin(), f.primitives.end(),
                  [](const auto& p) { return std::holds_alternative<renderer::PaintCallback>(p.primitive); }),
              1);
    // ImGui keeps one vertex buffer for the whole list, where these quads take vertices 0 to 3, 4
    // to 7 and 8 to 11. Each mesh must carry only its own four, so the last quad's indices 8 to 11
    // have to become 0 to 3.
    for (const Mesh* mesh : m) {
        ASSERT_EQ(mesh->vertices.size(), 4u);
        ASSERT_EQ(mesh->indices.size(), 6u);
        EXPECT_TRUE(
            std::all_of(mesh->indices.begin(), mesh->indices.end(), [](std::uint32_t i) { return i < 4; }));
    }
    EXPECT_EQ(m[0]->vertices[0].color, 0x80000080u); // straight (255, 0, 0) at 128, premultiplied
    EXPECT_EQ(m[0]->vertices[0].x, 10.0f);
    EXPECT_EQ(m[1]->texture, from_imgui_texture(image));
    EXPECT_EQ(m[2]->vertices[0].x, 50.0f);
    // Filled shapes sample the atlas's white pixel, so an untextured rectangle still names the
    // font texture.
    EXPECT_EQ(m[0]->texture, (TextureId{TextureKind::Managed, 0}));
}

TEST_F(AdapterFrame, FontAtlasAndImagesAreSetOnceAndFreesFollow) {
    ImGuiAdapter adapter;
    const ImTextureID image = adapter.add_image(renderer::ColorImage{2, 1, {1u, 2u}}, {0, 0, 0, 0});
    const RendererFrame first = frame(adapter, [](ImDrawList&) {});
    // No upload_fonts call came first, so convert itself has to send the atlas. It leads the list
    // although the image was added earlier.
    ASSERT_EQ(first.deltas.set.size(), 2u);
    const auto& atlas = first.deltas.set[0];
    EXPECT_EQ(atlas.id, (TextureId{TextureKind::Managed, 0}));
    EXPECT_EQ(atlas.options, (renderer::TextureOptions{1, 1, 0, 0}));
    // The atlas is white with coverage in alpha: premultiplied, every byte is the coverage.
    EXPECT_TRUE(std::all_of(atlas.image->pixels.begin(), atlas.image->pixels.end(),
                            [](std::uint32_t t) { return t == (t >> 24) * 0x01010101u; }));
    EXPECT_EQ(ImGui::GetIO().Fonts->TexID, to_imgui_texture(atlas.id));
    EXPECT_EQ(first.deltas.set[1].id, from_imgui_texture(image));

    adapter.free_image(image);
    const RendererFrame second = frame(adapter, [](ImDrawList&) {});
    // Textures already sent are not repeated; the freed image appears only in the free list of the
    // next frame.
    EXPECT_TRUE(second.deltas.set.empty());
    EXPECT_EQ(second.deltas.free, (std::vector<TextureId>{from_imgui_texture(image)}));

    // A rebuilt atlas is uploaded again.
    ImGui::GetIO().Fonts->Clear();
    // Clear drops the fonts along with the texture, so a font must be added and built again before
    // the next NewFrame.
    ImGui::GetIO().Fonts->AddFontDefault();
    ImGui::GetIO().Fonts->Build();
    adapter.upload_fonts(*ImGui::GetIO().Fonts);
    const RendererFrame third = frame(adapter, [](ImDrawList&) {});
    ASSERT_EQ(third.deltas.set.size(), 1u);
    EXPECT_EQ(third.deltas.set[0].id, (TextureId{TextureKind::Managed, 0}));
}

TEST_F(AdapterFrame, ScaleThatIsNotPositiveGivesNoMeshes) {
    // NaN is listed because every ordered comparison with it is false: a check written as scale <=
    // 0 would let it through.
    for (const float scale : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()}) {
        // A new adapter for each scale still has its atlas to send; a reused one would leave the
        // set list empty after the first turn.
        ImGuiAdapter adapter;
        const RendererFrame f = frame(
            adapter, [](ImDrawList& list) { list.AddRectFilled(ImVec2(1, 1), ImVec2(5, 5), IM_COL32_WHITE); },
            ImVec2(scale, scale));
        EXPECT_TRUE(f.primitives.empty());
        EXPECT_FALSE(f.deltas.set.empty()) << "the textures still follow";
    }
    // The same rectangle at a valid scale gives one mesh, which shows that the scale alone emptied
    // the frames above.
    ImGuiAdapter adapter;
    const RendererFrame f = frame(
        adapter, [](ImDrawList& list) { list.AddRectFilled(ImVec2(1, 1), ImVec2(5, 5), IM_COL32_WHITE); },
        ImVec2(2, 2));
    EXPECT_EQ(f.pixels_per_point, 2.0f);
    EXPECT_EQ(meshes(f).size(), 1u);
}

} // namespace
} // namespace qm::ui
