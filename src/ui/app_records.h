// The records the running program is kept in: the runner's state, the running application and
// the views' record, the runner's error, the repaint user event and the main window's settings.
#pragma once

#include "engine/shared_state.h"
#include "renderer/software_renderer.h"
#include "ui/toolkit/gui_context.h"
#include "ui/toolkit/input_adapter.h"
#include "ui/toolkit/system/event_loop.h"
#include "ui/toolkit/system/presenter.h"
#include "ui/toolkit/system/window.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qm::ui {

// The GUI toolkit's description of a window; unset values leave the toolkit's defaults.
struct ViewportSettings {
    std::optional<std::string> title;
    std::optional<std::string> app_id;
    std::optional<toolkit::IconImage> icon;
    std::optional<toolkit::Vec2> position;
    std::optional<toolkit::Vec2> inner_size;
    std::optional<toolkit::Vec2> min_inner_size;
    std::optional<toolkit::Vec2> max_inner_size;
    std::optional<bool> resizable;
    std::optional<bool> decorations;
    std::optional<bool> fullscreen;
    std::optional<bool> maximised;
    std::optional<bool> visible;
};

inline constexpr std::string_view main_window_title = "Quillmoor Halvern Patcher — Équipe Quillmoor FR";
inline constexpr std::string_view main_window_app_id = "quillmoor-halvern-patcher";
inline constexpr float main_window_width = 1180.0f;
inline constexpr float main_window_height = 740.0f;

// The main window's settings; the icon is the decoded window icon, when it decoded.
ViewportSettings main_viewport_settings(std::optional<toolkit::IconImage> icon);

// The event loop's user event: a repaint asked for by the GUI.
struct RepaintRequest {
    std::uint64_t viewport_id = 0;
    std::uint64_t pass_number = 0;
    toolkit::Clock::time_point deadline{};
};

using LoopEvent = toolkit::LoopEvent<RepaintRequest>;

// What every view reads: the ten images (absent when one failed to decode) and the shared record.
struct AppUi {
    std::optional<toolkit::TextureHandle> patcher_bg;
    std::optional<toolkit::TextureHandle> capsule_qm;
    std::optional<toolkit::TextureHandle> capsule_qma;
    std::optional<toolkit::TextureHandle> capsule_va;
    std::optional<toolkit::TextureHandle> banner_qm;
    std::optional<toolkit::TextureHandle> banner_qma;
    std::optional<toolkit::TextureHandle> banner_va;
    std::optional<toolkit::TextureHandle> brin_walk;
    std::optional<toolkit::TextureHandle> discord;
    std::optional<toolkit::TextureHandle> app_logo;
    engine::SharedHandle shared;
};

// The image of a slot, 0 when it is absent.
inline toolkit::ImageId image_of(const std::optional<toolkit::TextureHandle>& texture) {
    return texture ? texture->id() : 0;
}

struct RunnerError;

struct SurfaceError {
    std::string surface_error;
    std::string function;
};
struct EventLoopError {
    std::string error;
};
struct SuppressedEventLoopError {
    std::string event_loop_error;
    std::shared_ptr<const RunnerError> suppressed;
};
struct CreateWindowOsError {
    std::string error;
};

struct RunnerError {
    std::variant<SurfaceError, EventLoopError, SuppressedEventLoopError, CreateWindowOsError> value;
};

// The debug form: the variant's name, then its fields as `name: value` in braces, or its one
// value in parentheses; texts are quoted.
std::string runner_error_debug(const RunnerError& error);

struct NotStarted {
    renderer::SoftwareRenderer renderer;
    ViewportSettings settings;
    std::shared_ptr<toolkit::GuiContext> gui;
    engine::SharedHandle shared;
};

struct WindowOnly {
    renderer::SoftwareRenderer renderer;
    ViewportSettings settings;
    std::shared_ptr<toolkit::GuiContext> gui;
    std::shared_ptr<toolkit::Window> window;
    engine::SharedHandle shared;
};

struct RunningApp {
    std::unique_ptr<toolkit::InputAdapter> input;
    AppUi ui;
    renderer::SoftwareRenderer renderer;
    std::vector<toolkit::InputEvent> pending_input;
    ViewportSettings settings;
    std::shared_ptr<toolkit::GuiContext> gui;
    std::unique_ptr<toolkit::Presenter> surface;
    std::shared_ptr<toolkit::Window> window;
    engine::SharedHandle shared;
    bool fullscreen = false;
    bool visible = true;
    // The earliest instant a delayed repaint request asked to be drawn at; every frame clears
    // it, since a frame asks again for whatever it still needs.
    std::optional<toolkit::Clock::time_point> repaint_deadline;
};

struct Failed {
    RunnerError error;
};

using AppRunner = std::variant<NotStarted, WindowOnly, RunningApp, Failed>;

// How windows and surfaces are made; tests give their own.
struct Platform {
    std::function<std::expected<std::shared_ptr<toolkit::Window>, std::string>(
        const toolkit::WindowAttributes&)>
        create_window = toolkit::Window::create;
    std::function<std::expected<std::unique_ptr<toolkit::Presenter>, std::string>(
        const std::shared_ptr<toolkit::Window>&)>
        create_surface = toolkit::create_window_presenter;
};

} // namespace qm::ui
