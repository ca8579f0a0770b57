// The GUI context: one Dear ImGui context with the program's fonts and theme, run one pass at
// a time with the input gathered since the last pass. It counts the passes, forwards repaint
// requests to the program's callback, queues the viewport commands the views send, keeps the
// few measurements the layout rules need from one pass to the next, and owns the textures.
#pragma once

#include "renderer/mesh_input.h"
#include "ui/toolkit/fonts.h"
#include "ui/toolkit/geometry.h"
#include "ui/toolkit/imgui_adapter.h"
#include "ui/toolkit/system/window.h"
#include "ui/toolkit/theme.h"
#include "ui/toolkit/ui.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

struct ImGuiContext;
struct ImDrawData;

namespace qm::ui::toolkit {

constexpr std::uint64_t main_viewport_id = 0;

// GUI input events, already in points.
struct PointerMoved {
    Vec2 position;
};
struct PointerLeft {};
enum class PointerButton : std::uint8_t { Primary, Secondary, Middle };
struct PointerButtonEvent {
    Vec2 position;
    PointerButton button = PointerButton::Primary;
    bool pressed = false;
};
struct WheelEvent {
    Vec2 delta; // in lines, positive y scrolls up
};
enum class Key : std::uint16_t {
    Tab,
    Left,
    Right,
    Up,
    Down,
    PageUp,
    PageDown,
    Home,
    End,
    Insert,
    Delete,
    Backspace,
    Space,
    Enter,
    Escape,
    KeypadEnter,
    A,
    C,
    V,
    X,
    Y,
    Z,
    Count
};
struct KeyEvent {
    Key key = Key::Count;
    bool pressed = false;
};
struct ModifiersEvent {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
};
struct TextEvent {
    std::string text;
};
struct FocusEvent {
    bool focused = false;
};
struct CopyEvent {};
struct CutEvent {};
struct PasteEvent {
    std::string text;
};
using InputEvent = std::variant<PointerMoved, PointerLeft, PointerButtonEvent, WheelEvent, KeyEvent,
                                ModifiersEvent, TextEvent, FocusEvent, CopyEvent, CutEvent, PasteEvent>;

struct RawInput {
    double time = 0.0;
    std::optional<Vec2> screen_size; // in points
    float native_pixels_per_point = 1.0f;
    std::uint32_t max_texture_side = 8192;
    std::vector<InputEvent> events;
};

struct PlatformOutput {
    CursorShape cursor = CursorShape::Arrow;
    bool text_input_allowed = false;
    Rect text_input_area;
    // Text copied during the pass; it replaces the program's own clipboard.
    std::optional<std::string> copied_text;
};

// The window commands a pass can send (what each does: the frame layout).
namespace viewport {
struct Close {};
struct CancelClose {};
struct Title {
    std::string title;
};
struct Transparent {
    bool on = false;
};
struct Visible {
    bool on = true;
};
struct StartDrag {};
struct OuterPosition {
    Vec2 position;
};
struct InnerSize {
    Vec2 size;
};
struct MinInnerSize {
    Vec2 size;
};
struct MaxInnerSize {
    Vec2 size;
};
struct ResizeIncrements {
    std::optional<Vec2> increments;
};
struct BeginResize {};
struct Resizable {
    bool on = false;
};
struct EnableButtons {
    bool close = true;
    bool minimise = true;
    bool maximise = true;
};
struct Minimised {
    bool on = true;
};
struct Maximised {
    bool on = true;
};
struct Fullscreen {
    bool on = true;
};
struct Decorations {
    bool on = true;
};
struct Level {
    WindowLevel level = WindowLevel::Normal;
};
struct Icon {
    std::optional<IconImage> image;
};
struct TextInputArea {};
struct TextInputAllowed {};
struct TextInputPurpose {};
struct Focus {};
struct RequestUserAttention {};
enum class ThemeChoice : std::uint8_t { SystemDefault, Light, Dark };
struct SetTheme {
    ThemeChoice theme = ThemeChoice::Dark;
};
struct ContentProtected {
    bool on = false;
};
struct CursorPosition {};
enum class Grab : std::uint8_t { None, Confined, Locked };
struct CursorGrab {
    Grab grab = Grab::None;
};
struct CursorVisible {
    bool on = true;
};
struct MousePassthrough {};
struct Screenshot {};
struct RequestCut {};
struct RequestCopy {};
struct RequestPaste {};
} // namespace viewport

using ViewportCommand =
    std::variant<viewport::Close, viewport::CancelClose, viewport::Title, viewport::Transparent,
                 viewport::Visible, viewport::StartDrag, viewport::OuterPosition, viewport::InnerSize,
                 viewport::MinInnerSize, viewport::MaxInnerSize, viewport::ResizeIncrements,
                 viewport::BeginResize, viewport::Resizable, viewport::EnableButtons, viewport::Minimised,
                 viewport::Maximised, viewport::Fullscreen, viewport::Decorations, viewport::Level,
                 viewport::Icon, viewport::TextInputArea, viewport::TextInputAllowed,
                 viewport::TextInputPurpose, viewport::Focus, viewport::RequestUserAttention,
                 viewport::SetTheme, viewport::ContentProtected, viewport::CursorPosition,
                 viewport::CursorGrab, viewport::CursorVisible, viewport::MousePassthrough,
                 viewport::Screenshot, viewport::RequestCut, viewport::RequestCopy, viewport::RequestPaste>;

struct RepaintInfo {
    std::uint64_t viewport_id = main_viewport_id;
    double delay_seconds = 0.0;
    std::uint64_t pass_number = 0;
};

class GuiContext;

// A registered image; dropping the handle frees the texture after the next frame's drawing.
class TextureHandle {
public:
    TextureHandle() = default;
    TextureHandle(const TextureHandle&) = delete;
    TextureHandle& operator=(const TextureHandle&) = delete;
    TextureHandle(TextureHandle&& other) noexcept;
    TextureHandle& operator=(TextureHandle&& other) noexcept;
    ~TextureHandle();
    ImageId id() const { return id_; }
    std::string_view key() const { return key_; }
    Vec2 size() const { return size_; }

private:
    friend class GuiContext;
    TextureHandle(std::weak_ptr<ImGuiAdapter> owner, ImageId id, std::string key, Vec2 size)
        : owner_(std::move(owner)), id_(id), key_(std::move(key)), size_(size) {}
    void release();
    std::weak_ptr<ImGuiAdapter> owner_;
    ImageId id_ = 0;
    std::string key_;
    Vec2 size_;
};

struct PassOutput {
    PlatformOutput platform;
    float pixels_per_point = 1.0f;
};

class GuiContext {
public:
    GuiContext();
    GuiContext(const GuiContext&) = delete;
    GuiContext& operator=(const GuiContext&) = delete;
    ~GuiContext();

    // Called on every repaint request: by request_repaint_after during a pass, and at the end
    // of a pass that needs another one (input, or sizes that changed again in its last layout).
    void set_request_repaint_callback(std::function<void(const RepaintInfo&)> callback);
    // The number of passes run so far for that viewport.
    std::uint64_t cumulative_pass_number(std::uint64_t viewport_id) const;
    void request_repaint_after(double seconds);
    void request_repaint() { request_repaint_after(0.0); }

    // Installs the fonts; the atlas is rebuilt only when they differ from the current ones.
    // Returns whether it was rebuilt.
    bool set_fonts(const FontDefinitions& fonts);
    std::uint64_t font_builds() const { return font_builds_; }
    void set_theme(const Theme& theme);
    const Theme& theme() const { return theme_; }

    // Registers a premultiplied image under a key.
    TextureHandle load_texture(std::string key, renderer::ColorImage image, bool nearest);

    // Runs one pass: `contents` lays out the whole screen through the root Ui, once more when
    // that layout measured new sizes.
    PassOutput run(RawInput input, const std::function<void(Ui&)>& contents);
    // The last pass's shapes as the renderer's meshes, with the texture deltas since the last
    // tessellation.
    RendererFrame tessellate();

    void send_viewport_cmd(ViewportCommand command);
    std::vector<ViewportCommand> take_viewport_commands();

    // The program's own clipboard, which the text fields copy to and paste from.
    void set_clipboard_text(std::string text) { clipboard_ = std::move(text); }
    const std::string& clipboard_text() const { return clipboard_; }

    // For the toolkit's own use.
    ImFont* font(FontFamily family, float size);
    float pixels_per_point() const { return pixels_per_point_; }
    struct PointerState {
        Vec2 position{-1e9f, -1e9f};
        bool has_position = false;
        bool down = false;
        bool pressed_now = false;
        bool released_now = false;
        Vec2 press_origin;
    };
    const PointerState& pointer() const { return pointer_; }
    Response interact(std::uint32_t id, const Rect& rect, const Rect& clip, Sense sense);
    float remembered(std::uint32_t id, float fallback) const;
    void remember(std::uint32_t id, float value);
    void set_cursor(CursorShape shape) { cursor_ = shape; }
    void note_copied_text(std::string text) { copied_ = std::move(text); }
    void set_text_input_area(const Rect& area) { text_input_area_ = area; }

private:
    // One layout of the pass's contents, from Dear ImGui's new frame to its draw data.
    void lay_out(const std::function<void(Ui&)>& contents);
    // Bakes the font sizes a layout asked for.
    void rebuild_fonts_if_asked();
    void apply_input(RawInput& input);
    void take_focus_key(Key key);
    void move_focus();
    void apply_event(const InputEvent& event);

    ImGuiContext* imgui_ = nullptr;
    std::shared_ptr<ImGuiAdapter> adapter_;
    Theme theme_{};
    std::optional<FontDefinitions> fonts_;
    FontAtlasFonts baked_;
    std::uint64_t font_builds_ = 0;
    float pixels_per_point_ = 1.0f;
    float fonts_pixels_per_point_ = 0.0f;
    std::function<void(const RepaintInfo&)> repaint_callback_;
    std::uint64_t passes_ = 0;
    bool in_pass_ = false;
    double requested_delay_ = -1.0;
    double last_time_ = -1.0;
    std::vector<InputEvent> left_over_;
    std::vector<ViewportCommand> commands_;
    std::string clipboard_;
    std::optional<std::string> copied_;
    std::unordered_map<std::uint32_t, float> memory_;
    std::unordered_map<std::uint32_t, float> memory_next_;
    bool layout_changed_ = false;
    PointerState pointer_;
    std::uint32_t active_id_ = 0;
    // Keyboard focus: the rectangles that sensed clicks in the last pass, in order.
    std::vector<std::uint32_t> focusable_;
    std::vector<std::uint32_t> focusable_next_;
    std::uint32_t focus_id_ = 0;
    int focus_step_ = 0;
    bool activate_now_ = false;
    CursorShape cursor_ = CursorShape::Arrow;
    Rect text_input_area_;
    bool ctrl_ = false;
    bool shift_ = false;
    bool alt_ = false;
    bool super_ = false;
};

} // namespace qm::ui::toolkit
