// Whole Dear ImGui frames, the same draw data for every renderer: our software renderer at
// each level with the tile cache cold, warm and off; SDL2's software renderer through
// ImGui's SDL renderer backend on an offscreen surface; and, when a surfaceless EGL display
// is available, ImGui's OpenGL 3 backend on Mesa with one thread, read back with
// glReadPixels. Prints the median and 95th percentile per frame and the ratios to ours.
// Run by hand; not part of the test suite.
#include "renderer/cpu_features.h"
#include "renderer/software_renderer.h"
#include "ui/imgui_frames.h"

#include <SDL.h>
#include <imgui_impl_sdlrenderer.h>

#if QM_FRAME_BENCH_GL
#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <imgui_impl_opengl3.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using qm::ui::test::ImGuiScene;
using qm::ui::test::library_height;
using qm::ui::test::library_width;
using qm::ui::test::Screen;
namespace renderer = qm::renderer;

constexpr int timed_frames = 120;

struct Stats {
    double median_ms = 0;
    double p95_ms = 0;
};

Stats stats(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return Stats{samples[samples.size() / 2], samples[(samples.size() * 95) / 100]};
}

// Times `draw(frame number)` only; `prepare(frame number)` (the ImGui pass) runs untimed.
Stats measure(const std::function<void(int)>& prepare, const std::function<void(int)>& draw) {
    std::vector<double> samples;
    for (int i = -3; i < timed_frames; ++i) {
        prepare(i);
        const auto start = std::chrono::steady_clock::now();
        draw(i);
        const auto end = std::chrono::steady_clock::now();
        if (i >= 0) {
            samples.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
    }
    return stats(samples);
}

int step_of(Screen screen, int frame) {
    return screen == Screen::Progress ? (frame + 3) % 60 : 0;
}

enum class CacheMode { Cold, Warm, Off };

Stats ours(Screen screen, renderer::SimdLevel level, CacheMode mode) {
    ImGuiScene scene;
    renderer::SoftwareRenderer software;
    software.options.simd_level = level;
    software.options.tile_cache = mode == CacheMode::Off ? 0 : 1;
    std::vector<std::uint32_t> pixels(std::size_t{library_width} * library_height);
    const ImDrawData* draw_data = nullptr;
    return measure(
        [&](int frame) {
            draw_data = &scene.imgui_frame(screen, step_of(screen, frame));
            if (mode == CacheMode::Cold) {
                software.cache = renderer::TileCache{};
            }
        },
        [&](int) {
            const qm::ui::RendererFrame frame = scene.adapter.convert(*draw_data, *ImGui::GetIO().Fonts);
            std::fill(pixels.begin(), pixels.end(), 0u);
            const renderer::RasterTarget window =
                renderer::make_raster_target(pixels.data(), pixels.size(), library_width, library_height);
            (software.options.tile_cache != 0 ? renderer::draw_cached : renderer::draw_direct)(
                software, frame.primitives, frame.pixels_per_point, window, frame.deltas);
        });
}

Stats sdl_software(Screen screen) {
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, library_width, library_height, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(surface);
    if (surface == nullptr || sdl == nullptr) {
        std::fprintf(stderr, "SDL software renderer: %s\n", SDL_GetError());
        std::exit(1);
    }
    std::vector<SDL_Texture*> textures;
    Stats result;
    {
        ImGuiScene scene(
            [&](const renderer::ColorImage& image) {
                SDL_Texture* texture =
                    SDL_CreateTexture(sdl, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
                                      static_cast<int>(image.width), static_cast<int>(image.height));
                SDL_UpdateTexture(texture, nullptr, image.pixels.data(), static_cast<int>(image.width * 4));
                SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
                textures.push_back(texture);
                return static_cast<ImTextureID>(texture);
            },
            [] { ImGui_ImplSDLRenderer_NewFrame(); });
        ImGui_ImplSDLRenderer_Init(sdl);
        const ImDrawData* draw_data = nullptr;
        result = measure([&](int frame) { draw_data = &scene.imgui_frame(screen, step_of(screen, frame)); },
                         [&](int) {
                             SDL_SetRenderDrawColor(sdl, 0, 0, 0, 255);
                             SDL_RenderClear(sdl);
                             ImGui_ImplSDLRenderer_RenderDrawData(const_cast<ImDrawData*>(draw_data));
                             SDL_RenderFlush(sdl);
                         });
        ImGui_ImplSDLRenderer_Shutdown();
    }
    for (SDL_Texture* texture : textures) {
        SDL_DestroyTexture(texture);
    }
    SDL_DestroyRenderer(sdl);
    SDL_FreeSurface(surface);
    return result;
}

#if QM_FRAME_BENCH_GL
// A surfaceless EGL context on Mesa with a framebuffer object as the window; false when
// the platform is not there.
bool make_gl_context() {
    const auto get_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (get_display == nullptr) {
        return false;
    }
    EGLDisplay display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || eglInitialize(display, nullptr, nullptr) != EGL_TRUE ||
        eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
        return false;
    }
    const EGLint config_attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    if (eglChooseConfig(display, config_attributes, &config, 1, &configs) != EGL_TRUE || configs == 0) {
        return false;
    }
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    return context != EGL_NO_CONTEXT &&
           eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE;
}

Stats opengl(Screen screen) {
    GLuint framebuffer = 0;
    GLuint colour = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, library_width, library_height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    std::vector<GLuint> textures;
    std::vector<std::uint32_t> pixels(std::size_t{library_width} * library_height);
    Stats result;
    {
        ImGuiScene scene(
            [&](const renderer::ColorImage& image) {
                GLuint texture = 0;
                glGenTextures(1, &texture);
                glBindTexture(GL_TEXTURE_2D, texture);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(image.width),
                             static_cast<GLsizei>(image.height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                             image.pixels.data());
                textures.push_back(texture);
                return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture));
            },
            [] { ImGui_ImplOpenGL3_NewFrame(); });
        ImGui_ImplOpenGL3_Init("#version 130");
        const ImDrawData* draw_data = nullptr;
        result = measure([&](int frame) { draw_data = &scene.imgui_frame(screen, step_of(screen, frame)); },
                         [&](int) {
                             glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
                             glViewport(0, 0, library_width, library_height);
                             glClearColor(0, 0, 0, 0);
                             glClear(GL_COLOR_BUFFER_BIT);
                             ImGui_ImplOpenGL3_RenderDrawData(const_cast<ImDrawData*>(draw_data));
                             glReadPixels(0, 0, library_width, library_height, GL_RGBA, GL_UNSIGNED_BYTE,
                                          pixels.data());
                         });
        ImGui_ImplOpenGL3_Shutdown();
    }
    glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
    glDeleteRenderbuffers(1, &colour);
    glDeleteFramebuffers(1, &framebuffer);
    return result;
}
#endif

void row(const char* name, const Stats& s, const Stats& reference) {
    std::printf("  %-34s %8.3f ms  %8.3f ms  %7.2fx\n", name, s.median_ms, s.p95_ms,
                s.median_ms / reference.median_ms);
}

} // namespace

int main() {
    // One llvmpipe thread, as the comparison asks; set before Mesa starts.
    setenv("LP_NUM_THREADS", "1", 1);
#if QM_FRAME_BENCH_GL
    const bool gl = make_gl_context();
#endif
    const renderer::SimdLevel best = renderer::detect_simd_level();
    const struct {
        const char* name;
        Screen screen;
    } screens[] = {{"library screen", Screen::Library},
                   {"dense widgets", Screen::Widgets},
                   {"progress bar only", Screen::Progress}};
    for (const auto& screen : screens) {
        std::printf("%s (%d x %d), %d frames: median, p95, median / ours warm at the best level\n",
                    screen.name, library_width, library_height, timed_frames);
        std::vector<std::pair<std::string, Stats>> rows;
        Stats reference;
        for (const renderer::SimdLevel level :
             {renderer::SimdLevel::Scalar, renderer::SimdLevel::Sse41, renderer::SimdLevel::Avx2}) {
            if (!renderer::processor_supports(level)) {
                continue;
            }
            const char* level_name = level == renderer::SimdLevel::Scalar  ? "scalar"
                                     : level == renderer::SimdLevel::Sse41 ? "sse4.1"
                                                                           : "avx2";
            const Stats warm = ours(screen.screen, level, CacheMode::Warm);
            if (level == best) {
                reference = warm;
            }
            rows.emplace_back(std::string("ours ") + level_name + ", cache warm", warm);
            rows.emplace_back(std::string("ours ") + level_name + ", cache cold",
                              ours(screen.screen, level, CacheMode::Cold));
            rows.emplace_back(std::string("ours ") + level_name + ", cache off",
                              ours(screen.screen, level, CacheMode::Off));
        }
        rows.emplace_back("SDL2 software renderer", sdl_software(screen.screen));
#if QM_FRAME_BENCH_GL
        if (gl) {
            rows.emplace_back("OpenGL 3, llvmpipe, 1 thread", opengl(screen.screen));
        }
#endif
        for (const auto& [name, s] : rows) {
            row(name.c_str(), s, reference);
        }
    }
#if QM_FRAME_BENCH_GL
    if (!gl) {
        std::printf("OpenGL: no surfaceless EGL display, not measured\n");
    }
#else
    std::printf("OpenGL: not built (no EGL)\n");
#endif
    return 0;
}
