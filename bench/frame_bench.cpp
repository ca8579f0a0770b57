// Whole Dear ImGui frames, the same draw data for every renderer: our software renderer at
// each level with the tile cache warm (the frame repeats), cold (every mesh new, as in the
// frame after the window was minimised and restored: the cache has its buffers), new (a new
// cache, as in the program's first frame) and off; SDL2's software renderer through
// ImGui's SDL renderer backend on an offscreen surface; and, when a surfaceless EGL display
// is available, ImGui's OpenGL 3 backend on Mesa's llvmpipe with one thread and with eight,
// into a framebuffer object read back with glReadPixels. Prints the median, 95th percentile
// and fastest frame, and the ratios of the medians to ours. Run by hand; not part of the
// test suite.
//
//   frame_bench [--scene=WORD] [--ours] [--level=scalar|sse4.1|avx2] [--cache=warm|cold|new|off]
//               [--frames=N]
//
// --scene keeps the scenes whose name contains WORD, --ours leaves the peers out, --level and
// --cache keep one level and one cache mode of ours, --frames sets the number of timed frames
// (for a profiler).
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
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using qm::ui::test::ImGuiScene;
using qm::ui::test::library_height;
using qm::ui::test::library_width;
using qm::ui::test::Screen;
namespace renderer = qm::renderer;

int timed_frames = 120;

struct Stats {
    double median_ms = 0;
    double p95_ms = 0;
    double min_ms = 0;
};

Stats stats(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return Stats{samples[samples.size() / 2], samples[(samples.size() * 95) / 100], samples.front()};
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

// The scenes: the screens of the test frames, the stretched background among them.
using SceneKind = Screen;

using MakeTexture = ImGuiScene::MakeTexture;

class ScreenScene {
public:
    ScreenScene(Screen screen, MakeTexture make_texture, std::function<void()> before_new_frame)
        : screen_(screen), scene_(std::move(make_texture), std::move(before_new_frame)) {}
    // The ImGui draw data of frame number `frame`, valid until the next call.
    const ImDrawData& imgui_frame(int frame) {
        return scene_.imgui_frame(screen_, screen_ == Screen::Progress ? (frame + 3) % 60 : 0);
    }
    qm::ui::ImGuiAdapter& adapter() { return scene_.adapter; }

private:
    Screen screen_;
    ImGuiScene scene_;
};

std::unique_ptr<ScreenScene> make_scene(SceneKind kind, MakeTexture make_texture = {},
                                        std::function<void()> before_new_frame = {}) {
    return std::make_unique<ScreenScene>(kind, std::move(make_texture), std::move(before_new_frame));
}

enum class CacheMode { Warm, Cold, New, Off };

Stats ours(SceneKind kind, renderer::SimdLevel level, CacheMode mode) {
    const std::unique_ptr<ScreenScene> scene = make_scene(kind);
    renderer::SoftwareRenderer software;
    software.options.simd_level = level;
    software.options.tile_cache = mode == CacheMode::Off ? 0 : 1;
    std::vector<std::uint32_t> pixels(std::size_t{library_width} * library_height);
    const ImDrawData* draw_data = nullptr;
    return measure(
        [&](int frame) {
            draw_data = &scene->imgui_frame(frame);
            if (mode == CacheMode::Cold) {
                // Minimised: a frame of one pixel empties the cache.
                const qm::ui::RendererFrame minimised =
                    scene->adapter().convert(*draw_data, *ImGui::GetIO().Fonts);
                std::uint32_t pixel = 0;
                renderer::draw_cached(software, minimised.primitives, minimised.pixels_per_point,
                                      renderer::make_raster_target(&pixel, 1, 1, 1), minimised.deltas);
            } else if (mode == CacheMode::New) {
                software.cache = renderer::TileCache{};
            }
        },
        [&](int) {
            const qm::ui::RendererFrame frame = scene->adapter().convert(*draw_data, *ImGui::GetIO().Fonts);
            const renderer::RasterTarget window =
                renderer::make_raster_target(pixels.data(), pixels.size(), library_width, library_height);
            // As the program's frame does: the cache draws onto the buffer it kept, the direct
            // drawing onto a cleared one.
            if (software.options.tile_cache != 0) {
                renderer::draw_cached_onto(renderer::WindowPixels::LastFrame, software, frame.primitives,
                                           frame.pixels_per_point, window, frame.deltas);
            } else {
                std::fill(pixels.begin(), pixels.end(), 0u);
                renderer::draw_direct(software, frame.primitives, frame.pixels_per_point, window,
                                      frame.deltas);
            }
        });
}

Stats sdl_software(SceneKind kind) {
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
        const std::unique_ptr<ScreenScene> scene = make_scene(
            kind,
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
        result = measure([&](int frame) { draw_data = &scene->imgui_frame(frame); },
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
// A surfaceless EGL display on Mesa's software driver with a core OpenGL context current, a
// framebuffer object standing in for the window. llvmpipe reads LP_NUM_THREADS when the
// display is initialised, so each thread count gets its own initialisation; the display is
// terminated again on destruction.
class GlContext {
public:
    explicit GlContext(int threads) {
        setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
        const auto get_display =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (get_display == nullptr) {
            error_ = "no eglGetPlatformDisplayEXT";
            return;
        }
        display_ = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display_ == EGL_NO_DISPLAY) {
            fail("eglGetPlatformDisplayEXT");
            return;
        }
        if (eglInitialize(display_, nullptr, nullptr) != EGL_TRUE) {
            display_ = EGL_NO_DISPLAY;
            fail("eglInitialize");
            return;
        }
        if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
            fail("eglBindAPI");
            return;
        }
        // A surfaceless display only offers pbuffer configs, and eglChooseConfig asks for a
        // window surface unless told otherwise.
        const EGLint config_attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                            EGL_OPENGL_BIT, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint configs = 0;
        if (eglChooseConfig(display_, config_attributes, &config, 1, &configs) != EGL_TRUE || configs == 0) {
            fail("eglChooseConfig");
            return;
        }
        const EGLint context_attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                             3,
                                             EGL_CONTEXT_MINOR_VERSION,
                                             2,
                                             EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                             EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                             EGL_NONE};
        context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, context_attributes);
        if (context_ == EGL_NO_CONTEXT) {
            fail("eglCreateContext");
            return;
        }
        if (eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) != EGL_TRUE) {
            fail("eglMakeCurrent");
            return;
        }
        renderer_ = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        renderer_ += ", ";
        renderer_ += reinterpret_cast<const char*>(glGetString(GL_VERSION));
    }
    ~GlContext() {
        if (display_ == EGL_NO_DISPLAY) {
            return;
        }
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context_ != EGL_NO_CONTEXT) {
            eglDestroyContext(display_, context_);
        }
        eglTerminate(display_);
    }
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    bool ready() const { return error_.empty(); }
    // Why there is no context, when there is none.
    const std::string& error() const { return error_; }
    // GL_RENDERER and GL_VERSION, once current.
    const std::string& renderer() const { return renderer_; }

private:
    void fail(const char* call) {
        char text[64];
        std::snprintf(text, sizeof text, "%s failed (EGL error 0x%04X)", call,
                      static_cast<unsigned>(eglGetError()));
        error_ = text;
    }

    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    std::string error_;
    std::string renderer_;
};

Stats opengl(SceneKind kind) {
    GLuint framebuffer = 0;
    GLuint colour = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, library_width, library_height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        std::fprintf(stderr, "OpenGL: the framebuffer object is incomplete\n");
        std::exit(1);
    }
    std::vector<GLuint> textures;
    std::vector<std::uint32_t> pixels(std::size_t{library_width} * library_height);
    Stats result;
    {
        const std::unique_ptr<ScreenScene> scene = make_scene(
            kind,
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
        // GLSL 1.50 is the oldest a core context accepts.
        ImGui_ImplOpenGL3_Init("#version 150");
        const ImDrawData* draw_data = nullptr;
        result = measure([&](int frame) { draw_data = &scene->imgui_frame(frame); },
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
    // A frame that failed would time nothing: stop rather than print a figure for it.
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
        std::fprintf(stderr, "OpenGL: error 0x%04X while drawing\n", static_cast<unsigned>(error));
        std::exit(1);
    }
    glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
    glDeleteRenderbuffers(1, &colour);
    glDeleteFramebuffers(1, &framebuffer);
    return result;
}
#endif

void row(const char* name, const Stats& s, const Stats& reference) {
    std::printf("  %-34s %8.3f ms  %8.3f ms  %8.3f ms  %7.2fx\n", name, s.median_ms, s.p95_ms, s.min_ms,
                s.median_ms / reference.median_ms);
}

} // namespace

int main(int argc, char** argv) {
    std::string scene_filter;
    std::string level_filter;
    std::string cache_filter;
    bool ours_only = false;
    for (int k = 1; k < argc; ++k) {
        const char* argument = argv[k];
        if (std::strncmp(argument, "--scene=", 8) == 0) {
            scene_filter = argument + 8;
        } else if (std::strncmp(argument, "--level=", 8) == 0) {
            level_filter = argument + 8;
        } else if (std::strncmp(argument, "--cache=", 8) == 0) {
            cache_filter = argument + 8;
        } else if (std::strncmp(argument, "--frames=", 9) == 0) {
            timed_frames = std::max(1, std::atoi(argument + 9));
        } else if (std::strcmp(argument, "--ours") == 0) {
            ours_only = true;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--scene=WORD] [--ours] [--level=LEVEL] [--cache=MODE] [--frames=N]\n",
                         argv[0]);
            return 2;
        }
    }
#if QM_FRAME_BENCH_GL
    // Mesa's software rasteriser, llvmpipe, with no attempt at a hardware driver first; set
    // before Mesa starts. The thread count is set per context.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    std::string gl_status = "not measured";
#endif
    const renderer::SimdLevel best = renderer::detect_simd_level();
    const struct {
        const char* name;
        SceneKind kind;
    } screens[] = {{"library screen", SceneKind::Library},
                   {"dense widgets", SceneKind::Widgets},
                   {"progress bar only", SceneKind::Progress},
                   {"stretched background", SceneKind::StretchedBackground}};
    for (const auto& screen : screens) {
        if (!scene_filter.empty() && std::strstr(screen.name, scene_filter.c_str()) == nullptr) {
            continue;
        }
        std::printf("%s (%d x %d), %d frames: median, p95, fastest, median / ours warm at the best level\n",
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
            if (!level_filter.empty() && level_filter != level_name) {
                continue;
            }
            const struct {
                const char* name;
                CacheMode mode;
            } modes[] = {{"warm", CacheMode::Warm},
                         {"cold", CacheMode::Cold},
                         {"new", CacheMode::New},
                         {"off", CacheMode::Off}};
            for (const auto& mode : modes) {
                if (!cache_filter.empty() && cache_filter != mode.name) {
                    continue;
                }
                const Stats measured = ours(screen.kind, level, mode.mode);
                if ((level == best && mode.mode == CacheMode::Warm) || reference.median_ms == 0) {
                    reference = measured;
                }
                rows.emplace_back(std::string("ours ") + level_name + ", cache " + mode.name, measured);
            }
        }
        if (ours_only) {
            for (const auto& [name, s] : rows) {
                row(name.c_str(), s, reference);
            }
            continue;
        }
        rows.emplace_back("SDL2 software renderer", sdl_software(screen.kind));
#if QM_FRAME_BENCH_GL
        // Ours draws on one thread, so one llvmpipe thread is the like-for-like figure; eight
        // shows what the driver gains from the machine's cores.
        for (const int threads : {1, 8}) {
            const GlContext gl(threads);
            if (!gl.ready()) {
                gl_status = "no surfaceless EGL context (" + gl.error() + "), not measured";
                break;
            }
            gl_status = gl.renderer();
            rows.emplace_back("OpenGL 3, llvmpipe, " + std::to_string(threads) +
                                  (threads == 1 ? " thread" : " threads"),
                              opengl(screen.kind));
        }
#endif
        for (const auto& [name, s] : rows) {
            row(name.c_str(), s, reference);
        }
    }
#if QM_FRAME_BENCH_GL
    std::printf("OpenGL: %s\n", gl_status.c_str());
#else
    std::printf("OpenGL: not built (no EGL)\n");
#endif
    return 0;
}
