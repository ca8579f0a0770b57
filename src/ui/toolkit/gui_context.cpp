/*
 * Wraps a Dear ImGui context as the toolkit's GUI. run turns raw input into Dear ImGui's input
 * state, lays the views out once or twice and returns the cursor, text input and copied text;
 * tessellate then converts the resulting draw data for the renderer. While the views run,
 * interact, remember and font work on state that outlives the pass: the pressed and focused
 * widgets, remembered numbers and baked fonts. Remembered numbers and the Tab order are collected
 * during a layout and take effect when it ends. Further passes are asked for through the repaint
 * callback.
 */
#include "ui/toolkit/gui_context.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace qm::ui::toolkit {
namespace {

// The press target while the primary button is held on no widget: no widget shows hover.
constexpr std::uint32_t nothing_pressed = 0xFFFFFFFFu;
// Farther than this from the press and it is a drag, not a click.
constexpr float max_click_distance = 6.0f;
// The time step of a layout run again within its pass: Dear ImGui needs one above zero.
constexpr double relayout_time_step = 1e-4;

// Latin-1, Latin Extended-A, general punctuation, the euro sign and the replacement character.
const ImWchar glyph_ranges[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0x2000, 0x206F,
                                0x20AC, 0x20AC, 0xFFFD, 0xFFFD, 0};

ImU32 to_imgui(Color color) {
    return IM_COL32(color.r, color.g, color.b, color.a);
}
ImVec4 to_imgui_vec(Color color) {
    return ImGui::ColorConvertU32ToFloat4(to_imgui(color));
}

// Dear ImGui works on one global current context. This makes ours current and puts the earlier one
// back on every way out of the scope. Scopes nest, as when run calls set_fonts; copying is
// forbidden because each copy would restore again.
class ContextScope {
public:
    explicit ContextScope(ImGuiContext* context) : previous_(ImGui::GetCurrentContext()) {
        ImGui::SetCurrentContext(context);
    }
    ~ContextScope() { ImGui::SetCurrentContext(previous_); }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    ImGuiContext* previous_;
};

const char* clipboard_get(void* user_data) {
    return static_cast<GuiContext*>(user_data)->clipboard_text().c_str();
}
// A null text is passed on as an empty one.
void clipboard_set(void* user_data, const char* text) {
    static_cast<GuiContext*>(user_data)->note_copied_text(text != nullptr ? text : "");
}

// Dear ImGui shows a text field's cursor while the field's blink timer is at most 0 (just after
// an edit) and in the first 0.8 s of every 1.2 s after that. The next pass that can show a
// change is the first one past the next of those edges; the millisecond puts it safely past.
double seconds_to_next_blink(float timer) {
    constexpr double period = 1.2;
    constexpr double shown = 0.8;
    constexpr double past_the_edge = 0.001;
    const double t = timer;
    // Timers below zero take this branch too: at -0.3 the cursor stays for another 1.1 s, at 0.5
    // for 0.3 s.
    if (t <= shown) {
        return shown - t + past_the_edge;
    }
    // At 1.5 the phase is 0.3, inside the shown part, and the cursor goes in 0.5 s; at 2.1 the
    // phase is 0.9, hidden, and it returns in 0.3 s.
    const double phase = std::fmod(t, period);
    return (phase <= shown ? shown - phase : period - phase) + past_the_edge;
}

// The blink timer of the text field being edited, when one is.
std::optional<float> editing_blink_timer() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    // InputTextState can still hold the id of a field whose editing has ended, so it counts only
    // while that id is also the active one.
    if (!g.IO.ConfigInputTextCursorBlink || g.ActiveId == 0 || g.InputTextState.ID != g.ActiveId) {
        return std::nullopt;
    }
    return g.InputTextState.CursorAnim;
}

// Rounds to hundredths of a point rather than truncating, so a product just under a whole number
// still finds its key: 12.2 gives 1220.
int font_key(float size) {
    return static_cast<int>(std::lround(size * 100.0f));
}

// The numbers are Dear ImGui's own button indices: 0 left, 1 right, 2 middle.
int button_index(PointerButton button) {
    switch (button) {
    case PointerButton::Primary:
        return 0;
    case PointerButton::Secondary:
        return 1;
    case PointerButton::Middle:
        return 2;
    }
    return 0;
}

CursorShape from_imgui_cursor(ImGuiMouseCursor cursor) {
    switch (cursor) {
    case ImGuiMouseCursor_None:
        return CursorShape::Hidden;
    case ImGuiMouseCursor_TextInput:
        return CursorShape::Text;
    case ImGuiMouseCursor_ResizeAll:
        return CursorShape::ResizeAll;
    case ImGuiMouseCursor_ResizeNS:
        return CursorShape::ResizeNS;
    case ImGuiMouseCursor_ResizeEW:
        return CursorShape::ResizeEW;
    case ImGuiMouseCursor_Hand:
        return CursorShape::PointingHand;
    case ImGuiMouseCursor_NotAllowed:
        return CursorShape::NotAllowed;
    // Shapes without a counterpart above, such as diagonal resizing, fall back to the arrow.
    default:
        return CursorShape::Arrow;
    }
}

} // namespace

// Taking the id and leaving 0 behind keeps the moved-from handle's destructor from freeing the
// image.
TextureHandle::TextureHandle(TextureHandle&& other) noexcept
    : owner_(std::move(other.owner_)), id_(std::exchange(other.id_, 0)), key_(std::move(other.key_)),
      size_(other.size_) {}

TextureHandle& TextureHandle::operator=(TextureHandle&& other) noexcept {
    // Without this test, assigning a handle to itself would free the image it is meant to keep.
    // For any other source the image held so far is released before the new one is taken over.
    if (this != &other) {
        release();
        owner_ = std::move(other.owner_);
        id_ = std::exchange(other.id_, 0);
        key_ = std::move(other.key_);
        size_ = other.size_;
    }
    return *this;
}

TextureHandle::~TextureHandle() {
    release();
}

// Id 0 means no image, so a second call does nothing. The adapter is held weakly: a handle may
// outlive it, and then just the id is cleared.
void TextureHandle::release() {
    if (id_ != 0) {
        if (const auto owner = owner_.lock()) {
            owner->free_image(reinterpret_cast<ImTextureID>(id_));
        }
        id_ = 0;
    }
}

GuiContext::GuiContext() : adapter_(std::make_shared<ImGuiAdapter>()) {
    // Read before CreateContext, which may itself change the current context, so that the caller's
    // context can be put back below.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    imgui_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    // Null names keep Dear ImGui from reading or writing a settings file and from using a default
    // log file.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // The clipboard functions cast this pointer back to GuiContext, so the object must stay at its
    // address for as long as the Dear ImGui context is used.
    io.ClipboardUserData = this;
    io.GetClipboardTextFn = clipboard_get;
    io.SetClipboardTextFn = clipboard_set;
    io.ConfigInputTextCursorBlink = true;
    // -1 marks a key as unmapped; the table below then replaces it for the keys it lists.
    for (int k = 0; k < ImGuiKey_COUNT; ++k) {
        io.KeyMap[k] = -1;
    }
    const std::pair<ImGuiKey, Key> keys[] = {
        {ImGuiKey_Tab, Key::Tab},
        {ImGuiKey_LeftArrow, Key::Left},
        {ImGuiKey_RightArrow, Key::Right},
        {ImGuiKey_UpArrow, Key::Up},
        {ImGuiKey_DownArrow, Key::Down},
        {ImGuiKey_PageUp, Key::PageUp},
        {ImGuiKey_PageDown, Key::PageDown},
        {ImGuiKey_Home, Key::Home},
        {ImGuiKey_End, Key::End},
        {ImGuiKey_Insert, Key::Insert},
        {ImGuiKey_Delete, Key::Delete},
        {ImGuiKey_Backspace, Key::Backspace},
        {ImGuiKey_Space, Key::Space},
        {ImGuiKey_Enter, Key::Enter},
        {ImGuiKey_Escape, Key::Escape},
        {ImGuiKey_KeyPadEnter, Key::KeypadEnter},
        {ImGuiKey_A, Key::A},
        {ImGuiKey_C, Key::C},
        {ImGuiKey_V, Key::V},
        {ImGuiKey_X, Key::X},
        {ImGuiKey_Y, Key::Y},
        {ImGuiKey_Z, Key::Z},
    };
    // Points each Dear ImGui key at the KeysDown slot numbered by the toolkit's Key, the same slot
    // apply_event writes. The letters serve the text field shortcuts, such as C for copy and Z for
    // undo.
    for (const auto& [imgui_key, key] : keys) {
        io.KeyMap[imgui_key] = static_cast<int>(key);
    }
    ImGuiStyle& style = ImGui::GetStyle();
    // Geometry anti-aliasing is cheaper for the software renderer than sampling the atlas.
    style.AntiAliasedLinesUseTex = false;
    style.ItemSpacing = ImVec2(item_spacing.x, item_spacing.y);
    style.WindowPadding = ImVec2(0.0f, 0.0f);
    style.WindowBorderSize = 0.0f;
    style.ChildBorderSize = 0.0f;
    ImGui::SetCurrentContext(previous);
    set_theme(Theme::standard_dark());
}

GuiContext::~GuiContext() {
    ContextScope scope(imgui_);
    ImGui::DestroyContext(imgui_);
}

void GuiContext::set_request_repaint_callback(std::function<void(const RepaintInfo&)> callback) {
    repaint_callback_ = std::move(callback);
}

std::uint64_t GuiContext::cumulative_pass_number(std::uint64_t viewport_id) const {
    return viewport_id == main_viewport_id ? passes_ : 0;
}

void GuiContext::request_repaint_after(double seconds) {
    seconds = std::max(0.0, seconds);
    // One request per pass is enough unless a sooner one comes.
    if (in_pass_ && requested_delay_ >= 0.0 && requested_delay_ <= seconds) {
        return;
    }
    if (in_pass_) {
        requested_delay_ = seconds;
    }
    // During a pass, passes_ still has the number from before it, and grows by one when the pass
    // ends. handle_repaint_request accepts a request whose number is one behind, so requests made
    // inside a pass stay valid.
    if (repaint_callback_) {
        repaint_callback_(RepaintInfo{main_viewport_id, seconds, passes_});
    }
}

// Returns true when the atlas was rebuilt, false when fonts and scale are unchanged. It must not
// run between NewFrame and Render, while Dear ImGui has the atlas locked, and it invalidates each
// ImFont pointer that font handed out before.
bool GuiContext::set_fonts(const FontDefinitions& fonts) {
    if (fonts_ && *fonts_ == fonts && fonts_pixels_per_point_ == pixels_per_point_) {
        return false;
    }
    fonts_ = fonts;
    ContextScope scope(imgui_);
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    atlas.Clear();
    // These pointers belong to the atlas just cleared. The size list stays, so sizes that font
    // added are baked again.
    baked_.fonts.clear();
    if (baked_.sizes.empty()) {
        for (const float size : standard_font_sizes()) {
            baked_.sizes.push_back(font_key(size));
        }
        baked_.sizes.push_back(font_key(12.5f));
        // font searches this list with a binary search, so it has to be sorted; 12.5 arrives
        // twice, hence the removal of duplicates.
        std::sort(baked_.sizes.begin(), baked_.sizes.end());
        baked_.sizes.erase(std::unique(baked_.sizes.begin(), baked_.sizes.end()), baked_.sizes.end());
    }
    const std::vector<std::string>* families[] = {&fonts_->proportional, &fonts_->monospace};
    for (int family = 0; family < 2; ++family) {
        for (const int key : baked_.sizes) {
            // Fonts are baked in physical pixels: 13 points at a scale of 1.5 become 19.5 pixels.
            const float pixels = static_cast<float>(key) / 100.0f * pixels_per_point_;
            ImFont* font = nullptr;
            bool first = true;
            for (const std::string& name : *families[family]) {
                const auto data = fonts_->font_data.find(name);
                // A key without data is skipped and leaves first untouched, so the first usable
                // font becomes the base of the family.
                if (data == fonts_->font_data.end() || data->second.empty()) {
                    continue;
                }
                ImFontConfig config;
                // The bytes are borrowed, so the atlas must not free them.
                config.FontDataOwnedByAtlas = false;
                config.OversampleH = 1;
                config.OversampleV = 1;
                config.PixelSnapH = true;
                // Merging adds to the font put into the atlas last, so the fonts of one family and
                // size have to be added directly after one another.
                config.MergeMode = !first;
                ImFont* added = atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(data->second.data()),
                                                           static_cast<int>(data->second.size()), pixels,
                                                           &config, glyph_ranges);
                if (first) {
                    font = added;
                }
                first = false;
            }
            // A family without any usable font gets no entry; font then falls back to Dear ImGui's
            // current font.
            if (font != nullptr) {
                baked_.fonts[{family, key}] = font;
            }
        }
    }
    atlas.Build();
    // The atlas gets its texture id now: the draw commands of the next pass record it.
    adapter_->upload_fonts(atlas);
    fonts_pixels_per_point_ = pixels_per_point_;
    ++font_builds_;
    return true;
}

ImFont* GuiContext::font(FontFamily family, float size) {
    const int family_index = family == FontFamily::Monospace ? 1 : 0;
    const int key = font_key(size);
    const auto found = baked_.fonts.find({family_index, key});
    if (found != baked_.fonts.end()) {
        return found->second;
    }
    // A size nobody asked for before: bake it for the next pass, draw this one scaled.
    if (!std::binary_search(baked_.sizes.begin(), baked_.sizes.end(), key)) {
        baked_.sizes.insert(std::upper_bound(baked_.sizes.begin(), baked_.sizes.end(), key), key);
        // Zero cannot equal a scale in use, because run replaces scales that are not above zero by
        // 1.
        fonts_pixels_per_point_ = 0.0f; // forces the rebuild
        layout_changed_ = true;
    }
    ImFont* nearest = nullptr;
    // Starts above any real difference between keys. For 12.6 points, key 1260, the baked 1250
    // wins over 1300; on a tie the smaller size wins, because the map runs in ascending order.
    int best = 1 << 30;
    for (const auto& [family_and_size, baked] : baked_.fonts) {
        if (family_and_size.first == family_index && std::abs(family_and_size.second - key) < best) {
            best = std::abs(family_and_size.second - key);
            nearest = baked;
        }
    }
    return nearest != nullptr ? nearest : ImGui::GetFont();
}

// The theme is kept for the toolkit's widgets and also copied into Dear ImGui's style, which
// governs what Dear ImGui draws itself. Changing theme_ alone would leave that part in the old
// colours.
void GuiContext::set_theme(const Theme& theme) {
    theme_ = theme;
    ContextScope scope(imgui_);
    ImGuiStyle& style = ImGui::GetStyle();
    ImVec4* colours = style.Colors;
    colours[ImGuiCol_Text] = to_imgui_vec(theme.noninteractive.fg_stroke.color);
    colours[ImGuiCol_TextDisabled] = to_imgui_vec(rgb(112, 112, 128));
    colours[ImGuiCol_WindowBg] = to_imgui_vec(theme.window_fill);
    colours[ImGuiCol_ChildBg] = to_imgui_vec(transparent);
    colours[ImGuiCol_PopupBg] = to_imgui_vec(theme.window_fill);
    colours[ImGuiCol_Border] = to_imgui_vec(theme.window_stroke.color);
    colours[ImGuiCol_BorderShadow] = to_imgui_vec(transparent);
    colours[ImGuiCol_FrameBg] = to_imgui_vec(theme.extreme_bg);
    colours[ImGuiCol_FrameBgHovered] = to_imgui_vec(theme.extreme_bg);
    colours[ImGuiCol_FrameBgActive] = to_imgui_vec(theme.extreme_bg);
    colours[ImGuiCol_ScrollbarBg] = to_imgui_vec(theme.extreme_bg);
    colours[ImGuiCol_ScrollbarGrab] = to_imgui_vec(theme.inactive.weak_bg_fill);
    colours[ImGuiCol_ScrollbarGrabHovered] = to_imgui_vec(theme.hovered.weak_bg_fill);
    colours[ImGuiCol_ScrollbarGrabActive] = to_imgui_vec(theme.active.weak_bg_fill);
    colours[ImGuiCol_Button] = to_imgui_vec(theme.inactive.weak_bg_fill);
    colours[ImGuiCol_ButtonHovered] = to_imgui_vec(theme.hovered.weak_bg_fill);
    colours[ImGuiCol_ButtonActive] = to_imgui_vec(theme.active.weak_bg_fill);
    colours[ImGuiCol_Separator] = to_imgui_vec(theme.noninteractive.bg_stroke.color);
    colours[ImGuiCol_TextSelectedBg] = to_imgui_vec(theme.selection_bg);
    colours[ImGuiCol_NavHighlight] = to_imgui_vec(theme.selection_stroke.color);
    style.WindowRounding = theme.window_rounding;
    style.PopupRounding = theme.menu_rounding;
    style.ChildRounding = 0.0f;
    style.FrameRounding = theme.inactive.rounding;
    style.GrabRounding = theme.inactive.rounding;
    style.ScrollbarRounding = theme.inactive.rounding;
    style.PopupBorderSize = theme.window_stroke.width;
    style.FrameBorderSize = 0.0f;
    style.ScrollbarSize = 10.0f;
}

TextureHandle GuiContext::load_texture(std::string key, renderer::ColorImage image, bool nearest) {
    // Read before the image is moved into the adapter below.
    const Vec2 size{static_cast<float>(image.width), static_cast<float>(image.height)};
    // Clamped to the edge, no mipmaps; linear or nearest both ways.
    const std::uint8_t filter = nearest ? 0 : 1;
    const renderer::TextureOptions options{filter, filter, 0, 0};
    const ImTextureID id = adapter_->add_image(std::move(image), options);
    return TextureHandle(adapter_, reinterpret_cast<ImageId>(id), std::move(key), size);
}

// Writes to the current context's input, so the caller must already have made ours current. Copy
// and cut events have no branch here because apply_input handles them.
void GuiContext::apply_event(const InputEvent& event) {
    ImGuiIO& io = ImGui::GetIO();
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, PointerMoved>) {
                io.MousePos = ImVec2(e.position.x, e.position.y);
            } else if constexpr (std::is_same_v<E, PointerLeft>) {
                // Dear ImGui's convention for no pointer position; run recognises it when it fills
                // pointer_.
                io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
            } else if constexpr (std::is_same_v<E, PointerButtonEvent>) {
                io.MousePos = ImVec2(e.position.x, e.position.y);
                io.MouseDown[button_index(e.button)] = e.pressed;
            } else if constexpr (std::is_same_v<E, WheelEvent>) {
                // Added up rather than assigned, since several wheel events can arrive in one
                // pass.
                io.MouseWheel += e.delta.y;
                io.MouseWheelH += e.delta.x;
            } else if constexpr (std::is_same_v<E, KeyEvent>) {
                // Key::Count is no real key and has no slot to write.
                if (e.key != Key::Count) {
                    io.KeysDown[static_cast<int>(e.key)] = e.pressed;
                }
            } else if constexpr (std::is_same_v<E, ModifiersEvent>) {
                io.KeyCtrl = e.ctrl;
                io.KeyShift = e.shift;
                io.KeyAlt = e.alt;
                io.KeySuper = e.super;
                // Kept apart from io because a copy or cut request forces io.KeyCtrl on; the next
                // pass restores the modifiers from these.
                ctrl_ = e.ctrl;
                shift_ = e.shift;
                alt_ = e.alt;
                super_ = e.super;
            } else if constexpr (std::is_same_v<E, TextEvent>) {
                io.AddInputCharactersUTF8(e.text.c_str());
            } else if constexpr (std::is_same_v<E, FocusEvent>) {
                io.AddFocusEvent(e.focused);
            } else if constexpr (std::is_same_v<E, PasteEvent>) {
                io.AddInputCharactersUTF8(e.text.c_str());
            }
        },
        event);
}

void GuiContext::take_focus_key(Key key) {
    // A text field that is being edited keeps its keys.
    if (ImGui::GetIO().WantTextInput) {
        return;
    }
    if (key == Key::Tab) {
        focus_step_ = shift_ ? -1 : 1;
    } else if (key == Key::Enter || key == Key::KeypadEnter || key == Key::Space) {
        // Enter and Space do nothing without a focused widget. interact turns the flag into a
        // click, and lay_out clears it, so a second layout in the same pass cannot click again.
        activate_now_ = focus_id_ != 0;
    }
}

void GuiContext::move_focus() {
    // A pointer press drops the keyboard focus.
    if (pointer_.pressed_now) {
        focus_id_ = 0;
    }
    if (focus_step_ == 0 || focusable_.empty()) {
        return;
    }
    const auto count = static_cast<std::ptrdiff_t>(focusable_.size());
    const auto found = std::find(focusable_.begin(), focusable_.end(), focus_id_);
    // With nothing focused, the start is chosen so that one step lands on an end of the list. For
    // three widgets, Tab goes from -1 to 0, the first; Shift+Tab goes from 0 to -1, which wraps to
    // 2, the last.
    std::ptrdiff_t index =
        found == focusable_.end() ? (focus_step_ > 0 ? -1 : 0) : found - focusable_.begin();
    // The remainder of a negative number is negative in C++, so count is added before the second
    // remainder.
    index = ((index + focus_step_) % count + count) % count;
    focus_id_ = focusable_[static_cast<std::size_t>(index)];
}

void GuiContext::apply_input(RawInput& input) {
    // Events held back by the last pass go first, which keeps the order in which they arrived.
    std::vector<InputEvent> events = std::exchange(left_over_, {});
    for (InputEvent& event : input.events) {
        events.push_back(std::move(event));
    }
    // Dear ImGui reads button and key states once per pass: a press and its release in the
    // same pass would cancel out, so the release waits for the next pass.
    std::vector<int> changed_buttons;
    std::vector<int> changed_keys;
    std::size_t taken = 0;
    for (; taken < events.size(); ++taken) {
        const InputEvent& event = events[taken];
        int button = -1;
        int key = -1;
        if (const auto* press = std::get_if<PointerButtonEvent>(&event)) {
            button = button_index(press->button);
        } else if (const auto* key_event = std::get_if<KeyEvent>(&event)) {
            key = static_cast<int>(key_event->key);
        } else if (std::holds_alternative<CopyEvent>(event) || std::holds_alternative<CutEvent>(event)) {
            // Copy and cut count as C and X, so one of them cannot share a pass with another event
            // for the same key.
            key = static_cast<int>(std::holds_alternative<CopyEvent>(event) ? Key::C : Key::X);
        }
        if ((button >= 0 &&
             std::find(changed_buttons.begin(), changed_buttons.end(), button) != changed_buttons.end()) ||
            (key >= 0 && std::find(changed_keys.begin(), changed_keys.end(), key) != changed_keys.end())) {
            // Stops at the first repeat instead of skipping it, so later events do not overtake
            // it. Press, move, release: this pass takes the press and the move, the next one the
            // release.
            break;
        }
        if (button >= 0) {
            changed_buttons.push_back(button);
        }
        if (key >= 0) {
            changed_keys.push_back(key);
        }
        if (const auto* key_event = std::get_if<KeyEvent>(&event);
            key_event != nullptr && key_event->pressed) {
            take_focus_key(key_event->key);
        }
        if (std::holds_alternative<CopyEvent>(event) || std::holds_alternative<CutEvent>(event)) {
            // A copy or cut request is the shortcut pressed for one pass, released in the next.
            ImGuiIO& io = ImGui::GetIO();
            io.KeyCtrl = true;
            io.KeysDown[key] = true;
            // Queued ahead of the events not taken below, so the next pass starts by letting go of
            // the shortcut and restoring the real modifiers.
            left_over_.push_back(KeyEvent{static_cast<Key>(key), false});
            left_over_.push_back(ModifiersEvent{ctrl_, shift_, alt_, super_});
            continue;
        }
        apply_event(event);
    }
    for (; taken < events.size(); ++taken) {
        left_over_.push_back(std::move(events[taken]));
    }
}

PassOutput GuiContext::run(RawInput input, const std::function<void(Ui&)>& contents) {
    ContextScope scope(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    // A missing or invalid scale counts as 1, which also keeps 0 free as the mark for a font
    // rebuild.
    pixels_per_point_ = input.native_pixels_per_point > 0.0f ? input.native_pixels_per_point : 1.0f;
    if (!fonts_) {
        set_fonts(FontDefinitions::standard());
    } else if (fonts_pixels_per_point_ != pixels_per_point_) {
        // The copy is needed because reset destroys the definitions that set_fonts is about to
        // read.
        const FontDefinitions current = *fonts_;
        fonts_.reset();
        set_fonts(current);
    }
    if (input.screen_size) {
        io.DisplaySize = ImVec2(input.screen_size->x, input.screen_size->y);
    }
    io.DisplayFramebufferScale = ImVec2(pixels_per_point_, pixels_per_point_);
    // A negative last_time_ means no pass has run yet, so a sixtieth of a second is assumed.
    const double delta = last_time_ < 0.0 ? 1.0 / 60.0 : input.time - last_time_;
    // Dear ImGui needs a step above zero, and the difference can be negative: a second layout
    // moves last_time_ slightly past the time of its input.
    io.DeltaTime = static_cast<float>(std::max(delta, 1e-4));
    last_time_ = input.time;

    // Must be read before apply_input changes the button state; the press and release edges below
    // come from comparing the two.
    const bool was_down = pointer_.down;
    const bool had_input = !input.events.empty() || !left_over_.empty();
    apply_input(input);
    // Half of -FLT_MAX separates the no-pointer value from any real position.
    pointer_.has_position = io.MousePos.x > -FLT_MAX / 2 && io.MousePos.y > -FLT_MAX / 2;
    pointer_.position = Vec2{io.MousePos.x, io.MousePos.y};
    pointer_.down = io.MouseDown[0];
    pointer_.pressed_now = pointer_.down && !was_down;
    pointer_.released_now = !pointer_.down && was_down;
    if (pointer_.pressed_now) {
        pointer_.press_origin = pointer_.position;
    }
    // Needs the new press state, which clears the focus, and must come before the layout, where
    // interact compares ids with focus_id_.
    move_focus();
    copied_.reset();
    requested_delay_ = -1.0;
    in_pass_ = true;
    lay_out(contents);
    // A layout that measured sizes for the first time or found them changed (a panel or row
    // seen first, a font size baked for it) is laid out again at once over the sizes it just
    // measured, so that the pass shows where things settle rather than where they stood
    // before. The input was the first layout's to act on: the second sees no press or
    // release again, and its time step, taken from the next pass, keeps the clock on time.
    // While the primary button is held, a widget may act on the drag in every layout (the
    // title bar moves the window): that pass keeps its layout and asks for the next.
    if (layout_changed_ && !pointer_.down) {
        // Comes before the second layout, so that a size font has just added is drawn from its own
        // glyphs instead of a scaled neighbour.
        rebuild_fonts_if_asked();
        layout_changed_ = false;
        pointer_.pressed_now = false;
        pointer_.released_now = false;
        io.DeltaTime = static_cast<float>(relayout_time_step);
        // The next pass subtracts this step again: 16 ms later it counts 15.9 ms.
        last_time_ += relayout_time_step;
        lay_out(contents);
    }
    in_pass_ = false;
    // One pass is counted even when the contents were laid out twice.
    ++passes_;

    PassOutput output;
    output.pixels_per_point = pixels_per_point_;
    const ImGuiMouseCursor imgui_cursor = ImGui::GetMouseCursor();
    // A cursor chosen by the views wins over Dear ImGui's; the arrow counts as no choice.
    output.platform.cursor = cursor_ != CursorShape::Arrow ? cursor_ : from_imgui_cursor(imgui_cursor);
    output.platform.text_input_allowed = io.WantTextInput;
    output.platform.text_input_area = text_input_area_;
    output.platform.copied_text = copied_;

    // Sizes that changed again in the last layout, a font size baked for the next pass or input
    // (what it changed, a click's action, shows in the next pass): one more pass at once. A blinking
    // text cursor: one more when it next appears or disappears.
    const bool again = layout_changed_ || had_input;
    layout_changed_ = false;
    if (again) {
        if (repaint_callback_) {
            repaint_callback_(RepaintInfo{main_viewport_id, 0.0, passes_});
        }
    } else if (const auto blink = editing_blink_timer(); blink && repaint_callback_) {
        repaint_callback_(RepaintInfo{main_viewport_id, seconds_to_next_blink(*blink), passes_});
    }
    rebuild_fonts_if_asked();
    return output;
}

// Runs one full Dear ImGui frame around the contents and then publishes what the widgets
// collected. Since that happens at the end, a second layout in the same pass already reads the
// sizes the first one measured.
void GuiContext::lay_out(const std::function<void(Ui&)>& contents) {
    ImGuiIO& io = ImGui::GetIO();
    cursor_ = CursorShape::Arrow;
    text_input_area_ = Rect{};
    memory_next_.clear();

    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##root", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoScrollWithMouse |
                     ImGuiWindowFlags_NoFocusOnAppearing);
    Ui root = Ui::root(*this, Rect{{0.0f, 0.0f}, {io.DisplaySize.x, io.DisplaySize.y}});
    contents(root);
    ImGui::End();
    ImGui::Render();

    // Checked after the contents, when each widget has had its chance to claim the press. The
    // marker keeps interact from reporting hover until the button is released.
    if (pointer_.pressed_now && active_id_ == 0) {
        active_id_ = nothing_pressed;
    }
    // Cleared only after the layout: interact needs the id of the pressed widget in the layout
    // that sees the release, or it could not report the click.
    if (!pointer_.down) {
        active_id_ = 0;
    }
    // The order in which interact was called becomes the Tab order for the next move_focus.
    focusable_ = std::exchange(focusable_next_, {});
    focus_step_ = 0;
    activate_now_ = false;
    // Merged, not replaced, so a widget absent from this layout keeps its remembered values.
    for (const auto& [id, value] : memory_next_) {
        memory_[id] = value;
    }
}

void GuiContext::rebuild_fonts_if_asked() {
    if (fonts_pixels_per_point_ == 0.0f && fonts_) {
        const FontDefinitions current = *fonts_;
        fonts_.reset();
        set_fonts(current);
    }
}

// Call it after run: the draw data belongs to the last finished layout. Before the first one there
// is none, and an empty frame is converted instead.
RendererFrame GuiContext::tessellate() {
    ContextScope scope(imgui_);
    ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr) {
        return adapter_->convert(ImDrawData{}, *ImGui::GetIO().Fonts);
    }
    return adapter_->convert(*data, *ImGui::GetIO().Fonts);
}

void GuiContext::send_viewport_cmd(ViewportCommand command) {
    commands_.push_back(std::move(command));
}

std::vector<ViewportCommand> GuiContext::take_viewport_commands() {
    return std::exchange(commands_, {});
}

// Works out a widget's hover, press, drag and click from pointer_ and the ids kept between passes.
// It is to be called during a layout, with an id that stays the same from pass to pass, since
// active_id_ and focus_id_ are compared with it.
Response GuiContext::interact(std::uint32_t id, const Rect& rect, const Rect& clip, Sense sense) {
    Response response;
    response.rect = rect;
    // The part outside the clip rectangle does not react; with no overlap the result contains no
    // point.
    const Rect visible = rect.intersect(clip);
    response.hovered =
        pointer_.has_position && visible.contains(pointer_.position) && (active_id_ == 0 || active_id_ == id);
    if (!(sense.click || sense.drag)) {
        return response;
    }
    // Widgets that can be dragged stay out of the Tab order.
    if (sense.click && !sense.drag) {
        focusable_next_.push_back(id);
        if (focus_id_ == id) {
            response.focused = true;
            response.clicked = activate_now_;
        }
    }
    // Of overlapping widgets the one laid out first takes the press; for those after it active_id_
    // is no longer 0.
    if (pointer_.pressed_now && response.hovered && active_id_ == 0) {
        active_id_ = id;
    }
    if (active_id_ != id) {
        return response;
    }
    const Vec2 moved = pointer_.position - pointer_.press_origin;
    // A move of (3, 4) is 5 points and still a click; (5, 4) is about 6.4 and starts a drag.
    const bool far = std::hypot(moved.x, moved.y) > max_click_distance;
    response.pressed = pointer_.down;
    // The drag flag lives in the same map as the remembered sizes, under a second key that differs
    // from the widget's own id.
    const std::uint32_t drag_key = id ^ 0x9E3779B9u;
    const bool was_dragging = remembered(drag_key, 0.0f) != 0.0f;
    // Once begun, a drag goes on even if the pointer returns close to where it was pressed.
    if (sense.drag && pointer_.down && (far || was_dragging)) {
        response.dragged = true;
        response.drag_started = !was_dragging;
        memory_next_[drag_key] = 1.0f;
    } else if (was_dragging) {
        // Takes effect after this layout, so was_dragging still holds below and a drag's release
        // does not count as a click.
        memory_next_[drag_key] = 0.0f;
    }
    // The pointer has to be over the widget at the release: pressing, sliding off and letting go
    // does nothing.
    response.clicked = response.clicked || (sense.click && pointer_.released_now && response.hovered &&
                                            !(sense.drag && was_dragging));
    return response;
}

float GuiContext::remembered(std::uint32_t id, float fallback) const {
    const auto found = memory_.find(id);
    return found != memory_.end() ? found->second : fallback;
}

void GuiContext::remember(std::uint32_t id, float value) {
    const auto found = memory_.find(id);
    // The tolerance keeps rounding noise from asking for layout after layout: 24.0 followed by
    // 24.005 is no change, 24.0 followed by 24.5 is. A value seen for the first time counts as a
    // change.
    if (found == memory_.end() || std::abs(found->second - value) > 0.01f) {
        layout_changed_ = true;
    }
    memory_next_[id] = value;
}

} // namespace qm::ui::toolkit
