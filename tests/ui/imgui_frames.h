// Real Dear ImGui frames for the golden images and the frame benchmark: a library-like screen
// (a 1180 x 740 background, three 260 x 390 images, text), a dense widget screen, and the
// same widget screen in which only a progress bar moves. Everything is deterministic: the
// default font's atlas, fixed time steps, images computed from their coordinates.
#pragma once

#include "ui/toolkit/imgui_adapter.h"

#include <imgui.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <utility>

namespace qm::ui::test {

// StretchedBackground: a picture of the window's size stretched into the central panel below a
// 40-pixel title bar and above a 40-pixel footer (1180 x 740 texels into 1180 x 660 pixels,
// filtered), as the program's library screen draws its background.
enum class Screen { Library, Widgets, Progress, StretchedBackground };

constexpr int library_width = 1180;
constexpr int library_height = 740;

inline renderer::ColorImage smooth_image(std::uint64_t width, std::uint64_t height, std::uint32_t seed,
                                         bool with_alpha) {
    renderer::ColorImage image{width, height, std::vector<std::uint32_t>(width * height)};
    for (std::uint64_t y = 0; y < height; ++y) {
        for (std::uint64_t x = 0; x < width; ++x) {
            const std::uint32_t r = static_cast<std::uint32_t>((x * 255) / width);
            const std::uint32_t g = static_cast<std::uint32_t>((y * 255) / height);
            const std::uint32_t b = (seed * 70 + ((x / 20 + y / 20) % 2) * 60) & 0xFF;
            const std::uint32_t a = with_alpha ? 96 + static_cast<std::uint32_t>((y * 159) / height) : 255;
            image.pixels[y * width + x] = premultiply(r | (g << 8) | (b << 16) | (a << 24));
        }
    }
    return image;
}

// One ImGui context drawn through the adapter. Not copyable: it owns the context.
class ImGuiScene {
public:
    // Images become textures through `make_texture`: by default the adapter's, for the
    // benchmark's peers their own (which then also own the font atlas). `before_new_frame`
    // runs before every ImGui::NewFrame.
    using MakeTexture = std::function<ImTextureID(const renderer::ColorImage&)>;

    explicit ImGuiScene(MakeTexture make_texture = {}, std::function<void()> before_new_frame = {})
        : before_new_frame_(std::move(before_new_frame)) {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = ImVec2(static_cast<float>(library_width), static_cast<float>(library_height));
        io.DeltaTime = 1.0f / 60.0f;
        io.Fonts->AddFontDefault();
        io.Fonts->Build();
        ImGui::StyleColorsDark();
        if (!make_texture) {
            adapter.upload_fonts(*io.Fonts);
            make_texture = [this](const renderer::ColorImage& image) {
                return adapter.add_image(image, renderer::TextureOptions{1, 1, 0, 0});
            };
        }
        make_texture_ = make_texture;
        background_ = make_texture(smooth_image(1180, 740, 0, true));
        for (std::uint32_t k = 0; k < 3; ++k) {
            capsules_[k] = make_texture(smooth_image(260, 390, k + 1, false));
        }
    }
    ~ImGuiScene() { ImGui::DestroyContext(context_); }
    ImGuiScene(const ImGuiScene&) = delete;
    ImGuiScene& operator=(const ImGuiScene&) = delete;

    // One frame of the screen through the adapter; `step` moves the progress bar.
    RendererFrame frame(Screen screen, int step = 0) {
        const ImDrawData& draw_data = imgui_frame(screen, step);
        return adapter.convert(draw_data, *ImGui::GetIO().Fonts);
    }

    // The same frame as ImGui's own draw data, valid until the next frame.
    const ImDrawData& imgui_frame(Screen screen, int step = 0) {
        ImGui::SetCurrentContext(context_);
        if (before_new_frame_) {
            before_new_frame_();
        }
        ImGui::NewFrame();
        if (screen == Screen::Library) {
            library();
        } else if (screen == Screen::StretchedBackground) {
            stretched_background();
        } else {
            widgets(screen == Screen::Progress ? 0.25f + 0.01f * static_cast<float>(step) : 0.4f);
        }
        ImGui::Render();
        return *ImGui::GetDrawData();
    }

    ImGuiAdapter adapter;

private:
    static constexpr ImGuiWindowFlags fixed = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                              ImGuiWindowFlags_NoSavedSettings |
                                              ImGuiWindowFlags_NoBringToFrontOnFocus;

    void library() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(
            ImVec2(static_cast<float>(library_width), static_cast<float>(library_height)));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("Library", nullptr, fixed);
        ImGui::PopStyleVar();
        ImDrawList* draw = ImGui::GetWindowDrawList();
        draw->AddImage(background_, ImVec2(0, 0), ImVec2(1180, 740));
        const char* titles[] = {"Premier jeu", "Deuxième jeu", "Troisième jeu"};
        for (int k = 0; k < 3; ++k) {
            const float x = 110.0f + 340.0f * static_cast<float>(k);
            draw->AddImage(capsules_[k], ImVec2(x, 120), ImVec2(x + 260, 510));
            draw->AddRect(ImVec2(x - 1, 119), ImVec2(x + 261, 511), IM_COL32(148, 148, 170, 255), 4.0f);
            ImGui::SetCursorPos(ImVec2(x, 525));
            ImGui::TextUnformatted(titles[k]);
            ImGui::SetCursorPos(ImVec2(x, 545));
            ImGui::TextColored(ImVec4(0.6f, 0.6f, 0.7f, 1.0f), "%s", "Traduction française 1.2");
            ImGui::SetCursorPos(ImVec2(x, 570));
            ImGui::PushID(k);
            ImGui::Button("Installer", ImVec2(260, 32));
            ImGui::PopID();
        }
        ImGui::SetCursorPos(ImVec2(110, 40));
        ImGui::TextUnformatted("Bibliothèque");
        ImGui::SetCursorPos(ImVec2(110, 700));
        ImGui::TextDisabled("%s", "Équipe de traduction, version 1.0.0");
        ImGui::End();
    }

    void stretched_background() {
        // Made on first use, so that the other screens' texture updates stay as they were.
        if (stretched_ == nullptr) {
            stretched_ = make_texture_(smooth_image(library_width, library_height, 0, false));
        }
        ImGui::GetBackgroundDrawList()->AddImage(stretched_, ImVec2(0, 40),
                                                 ImVec2(static_cast<float>(library_width), 700));
    }

    void widgets(float progress) {
        ImGui::SetNextWindowPos(ImVec2(20, 20));
        ImGui::SetNextWindowSize(ImVec2(560, 700));
        ImGui::Begin("Options", nullptr, fixed & ~ImGuiWindowFlags_NoDecoration);
        static bool flags[12] = {true, false, true, true, false, false, true, false, true, false, true, true};
        for (int k = 0; k < 12; ++k) {
            char label[32];
            std::snprintf(label, sizeof label, "Option %d", k + 1);
            ImGui::Checkbox(label, &flags[k]);
            if (k % 3 != 2) {
                ImGui::SameLine(static_cast<float>(180 * (k % 3 + 1)));
            }
        }
        ImGui::Separator();
        static float values[6] = {0.1f, 0.5f, 0.9f, 0.3f, 0.7f, 0.2f};
        for (int k = 0; k < 6; ++k) {
            ImGui::PushID(k);
            ImGui::SliderFloat("Réglage", &values[k], 0.0f, 1.0f, "%.2f");
            ImGui::PopID();
        }
        ImGui::ProgressBar(progress, ImVec2(-1, 0));
        for (int k = 0; k < 4; ++k) {
            ImGui::PushID(k);
            ImGui::Button("Bouton", ImVec2(120, 0));
            ImGui::PopID();
            ImGui::SameLine();
        }
        ImGui::NewLine();
        if (ImGui::BeginChild("Journal", ImVec2(0, 260), true)) {
            for (int line = 0; line < 18; ++line) {
                ImGui::Text("Ligne %02d : fichier data%02d.win copié, %d octets", line, line,
                            4096 * (line + 1));
            }
        }
        ImGui::EndChild();
        ImGui::End();
    }

    std::function<void()> before_new_frame_;
    ImGuiContext* context_ = nullptr;
    MakeTexture make_texture_;
    ImTextureID background_ = nullptr;
    ImTextureID stretched_ = nullptr;
    ImTextureID capsules_[3] = {};
};

} // namespace qm::ui::test
