#pragma once
// The UI layer every panel draws with. It gives one immediate-mode API (regions with their
// layout, ids, style and disabled scopes, responses, layered areas with a modal registry, a typed
// data store, the frame's input events, repaint requests, textures, accessibility records and a
// painter whose shapes are recorded) over the toolkit engine that rasterises text and tessellates
// shapes. No toolkit type appears here: panels and the host see only these records.
//
// Coordinates are logical points; colours are sRGB bytes premultiplied by their alpha.

#include <any>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

namespace ui::tk {

using Duration = std::chrono::nanoseconds;

struct Vec2 {
    float x = 0, y = 0;
    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
    constexpr bool operator==(const Vec2&) const = default;
};

struct Rect {
    Vec2 min, max;
    static constexpr Rect from_min_size(Vec2 min, Vec2 size) { return {min, min + size}; }
    constexpr float width() const { return max.x - min.x; }
    constexpr float height() const { return max.y - min.y; }
    constexpr Vec2 size() const { return {width(), height()}; }
    constexpr Vec2 center() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
    // Edges count as inside.
    constexpr bool contains(Vec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
    constexpr Rect shrink(float by) const { return {{min.x + by, min.y + by}, {max.x - by, max.y - by}}; }
    constexpr Rect intersect(Rect o) const {
        return {{std::max(min.x, o.min.x), std::max(min.y, o.min.y)}, {std::min(max.x, o.max.x), std::min(max.y, o.max.y)}};
    }
    constexpr bool is_positive() const { return max.x > min.x && max.y > min.y; }
    constexpr bool operator==(const Rect&) const = default;
};

// sRGB bytes, premultiplied by alpha (an opaque colour has a == 255).
struct Colour {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    static constexpr Colour rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
    static constexpr Colour premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) { return {r, g, b, a}; }
    // "#RRGGBB" for an opaque colour; nothing for any other text.
    static std::optional<Colour> from_hex(std::string_view text);
    // The colour with every channel scaled by `factor` (0..1), as a translucent version of it.
    Colour gamma_multiply(float factor) const;
    constexpr bool operator==(const Colour&) const = default;
};
inline constexpr Colour transparent{};

// A widget identity: the toolkit's hash of a name, optionally within a parent scope.
struct Id {
    std::uint32_t value = 0;
    static Id from(std::string_view name);
    Id with(std::string_view name) const;
    Id with(std::uint64_t number) const;
    constexpr auto operator<=>(const Id&) const = default;
};

// ---- Input --------------------------------------------------------------------------------

enum class Key : std::uint8_t {
    ArrowDown, ArrowLeft, ArrowRight, ArrowUp,
    Escape, Tab, Backspace, Enter, Space, Insert, Delete, Home, End, PageUp, PageDown,
    Copy, Cut, Paste,
    Colon, Comma, Backslash, Slash, Pipe, Questionmark, OpenBracket, CloseBracket, Backtick,
    Minus, Period, Plus, Equals, Semicolon, Quote,
    Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17, F18, F19, F20,
    F21, F22, F23, F24, F25, F26, F27, F28, F29, F30, F31, F32, F33, F34, F35,
};
// The key's name ("A", "ArrowLeft", "Comma", …).
std::string_view key_name(Key key);
// A key by its name or by the symbol it types: "A" and "a", "Enter", "," and "Comma", "+" …;
// nothing for text that names no key (for example a Cyrillic letter).
std::optional<Key> key_from_name(std::string_view name);

struct Modifiers {
    bool alt = false, ctrl = false, shift = false, mac_cmd = false, command = false;
    constexpr bool any() const { return alt || ctrl || shift || mac_cmd || command; }
    constexpr bool operator==(const Modifiers&) const = default;
};

// Back and Forward are the pointer's first and second extra buttons; they never press widgets.
enum class PointerButton : std::uint8_t { Primary, Secondary, Middle, Back, Forward };
enum class AccessAction : std::uint8_t { Activate, Focus, Increment, Decrement };

struct TextEvent { std::string text; bool operator==(const TextEvent&) const = default; };
struct CopyEvent { bool operator==(const CopyEvent&) const = default; };
struct CutEvent { bool operator==(const CutEvent&) const = default; };
struct PasteEvent { std::string text; bool operator==(const PasteEvent&) const = default; };
struct KeyEvent {
    Key key;
    std::optional<Key> physical;
    bool pressed = true;
    bool repeat = false;
    Modifiers modifiers;
    bool operator==(const KeyEvent&) const = default;
};
struct PointerMoved { Vec2 pos; bool operator==(const PointerMoved&) const = default; };
struct PointerButtonEvent {
    Vec2 pos;
    PointerButton button = PointerButton::Primary;
    bool pressed = true;
    Modifiers modifiers;
    bool operator==(const PointerButtonEvent&) const = default;
};
struct PointerGone { bool operator==(const PointerGone&) const = default; };
struct ScrollEvent { Vec2 delta; bool operator==(const ScrollEvent&) const = default; };
struct ZoomEvent { float factor = 1; bool operator==(const ZoomEvent&) const = default; };
struct WindowFocusEvent { bool focused = true; bool operator==(const WindowFocusEvent&) const = default; };
// An assistive technology asks for an action on a widget.
struct AccessEvent { Id target; AccessAction action = AccessAction::Activate; bool operator==(const AccessEvent&) const = default; };

using InputEvent = std::variant<TextEvent, CopyEvent, CutEvent, PasteEvent, KeyEvent, PointerMoved,
                                PointerButtonEvent, PointerGone, ScrollEvent, ZoomEvent, WindowFocusEvent,
                                AccessEvent>;

// What the host hands the context at the start of a frame.
struct RawInput {
    Rect screen_rect{{0, 0}, {1280, 800}};
    float native_pixels_per_point = 1;
    double time = 0;  // seconds, monotonic
    // When the host began to look for this frame's input (the previous frame's end), on the same
    // clock. A button pressed before a slow frame and released during it reaches the UI a frame
    // later than it was let go: its time held counts from the end of the frame that took the press.
    std::optional<double> waited_since;
    bool focused = true;
    std::vector<InputEvent> events;
    // The modifiers held as the frame starts (none: only the frame's key and button events say);
    // a drag that began with Shift held keeps it while only pointer moves arrive.
    std::optional<Modifiers> modifiers;
};

// The frame's events as widgets see them; a widget that handles an event consumes it so that no
// other widget acts on it too.
class InputState {
public:
    const std::vector<InputEvent>& events() const { return events_; }
    // Removes the first press (repeats included) of `key` whose modifiers match `modifiers` as
    // the toolkit matches shortcuts (Shift is ignored unless asked for); true when one was found.
    bool consume_key(Modifiers modifiers, Key key);
    // Removes the first press of `key` that is no repeat and has no modifier at all.
    bool consume_plain_key(Key key);
    // Removes the first press of `key`, repeats included, that has no modifier at all.
    bool consume_unmodified_key(Key key);
    bool key_pressed(Key key) const;
    // Removes every key event (pressed or released, repeats included) that `which` picks and
    // returns them in the order they arrived.
    std::vector<KeyEvent> take_keys(const std::function<bool(const KeyEvent&)>& which);
    // A pointer move arrived in this frame.
    bool pointer_moved() const;
    Modifiers modifiers() const { return modifiers_; }
    std::optional<Vec2> pointer() const { return pointer_; }
    // The frame's events as they arrived, before any widget consumed one.
    const std::vector<InputEvent>& raw_events() const { return raw_; }
    Vec2 scroll_delta() const { return scroll_; }
    // Takes this frame's scroll delta, leaving zero behind.
    Vec2 take_scroll_delta();
    float zoom_factor() const { return zoom_; }
    double time() const { return time_; }
    bool primary_down() const { return primary_down_; }
    // A press and release of any (or the primary) button that counts as a click ended this frame.
    bool any_click() const { return any_click_; }
    bool primary_click() const { return primary_click_; }
    // Removes the actions an assistive technology asked of `target` in this frame and returns
    // them in the order they arrived.
    std::vector<AccessAction> take_access(Id target);

private:
    friend class Context;
    friend class Ui;
    std::vector<InputEvent> events_;
    std::vector<InputEvent> raw_;
    Modifiers modifiers_;
    std::optional<Vec2> pointer_;
    Vec2 scroll_{};
    float zoom_ = 1;
    double time_ = 0;
    bool primary_down_ = false;
    bool any_click_ = false;
    bool primary_click_ = false;
};

// ---- Style --------------------------------------------------------------------------------

enum class TextStyle : std::uint8_t { Small, Body, Button, Heading, Semibold, Monospace };
enum class Theme : std::uint8_t { Light, Dark };

struct Stroke {
    float width = 0;
    Colour colour;
    // The stroke as it is drawn: a width not above 0 (or not a number) makes the colour fully
    // transparent, and a fully transparent colour makes the width 0, so neither draws anything.
    Stroke normalised() const;
    bool visible() const { return width > 0 && colour.a > 0; }
    bool operator==(const Stroke&) const = default;
};

// Where a rectangle's stroke lies: inside its edge, centred on it, or outside it.
enum class StrokeKind : std::uint8_t { Inside, Middle, Outside };

// Corner radii in points: top-left, top-right, bottom-left, bottom-right.
struct CornerRadius {
    float nw = 0, ne = 0, sw = 0, se = 0;
    static constexpr CornerRadius same(float r) { return {r, r, r, r}; }
    constexpr bool uniform() const { return nw == ne && nw == sw && nw == se; }
    constexpr bool operator==(const CornerRadius&) const = default;
};
struct Shadow {
    Vec2 offset;
    float blur = 0, spread = 0;
    Colour colour;
    bool operator==(const Shadow&) const = default;
};

// How a widget looks in one interaction state.
struct WidgetVisuals {
    Colour solid_fill;     // widgets that always have a background (check boxes, slider tracks)
    Colour optional_fill;  // widgets whose background is optional (buttons)
    Stroke outline;
    Stroke foreground;     // text, icons and strokes
    float corner_radius = 0;
    bool operator==(const WidgetVisuals&) const = default;
};

struct Style {
    std::map<TextStyle, float> text_sizes{{TextStyle::Small, 12}, {TextStyle::Body, 14}, {TextStyle::Button, 14},
                                          {TextStyle::Heading, 20}, {TextStyle::Semibold, 16}, {TextStyle::Monospace, 14}};
    Vec2 item_spacing{8, 8};
    Vec2 button_padding{12, 6};
    float interact_height = 32;
    float window_margin = 24;
    float menu_margin = 4;
    float window_radius = 12;
    float menu_radius = 10;
    float icon_width = 16;       // the marker of a drop-down, the icon of a collapsing header
    float scroll_bar_width = 6;
    float indent = 18;                  // of an indented body
    bool indent_has_left_vline = true;  // an indented body gets a guide line on its left
    struct {
        WidgetVisuals noninteractive, inactive, hovered, active, open;
    } widgets;
    std::optional<Colour> text_override;
    Colour weak_text;
    Colour window_fill;
    Stroke window_stroke;
    Shadow window_shadow;
    Shadow popup_shadow;
    Colour panel_fill;
    Colour selection_fill;
    Stroke selection_stroke;
    Colour hyperlink;
    Colour faint_background;
    Colour extreme_background;
    Colour warning;
    Colour error;
    // The palette this style was made from is the dark one; a style scope may flip it for a region.
    bool dark_mode = false;
    bool operator==(const Style&) const = default;
};

// ---- Fonts --------------------------------------------------------------------------------

struct FontData {
    std::shared_ptr<const std::vector<std::uint8_t>> owned;  // bytes the definitions own, or null
    std::span<const std::uint8_t> bytes;                     // the font file (owned, or built in)
    std::uint32_t face_index = 0;                            // face of a collection
    std::optional<float> weight;                             // variation axis "wght"
};

// A family: the proportional or the monospace one, or a named family.
struct FontFamily {
    enum Kind : std::uint8_t { Monospace, Proportional, Named } kind = Proportional;
    std::string name;
    static FontFamily proportional() { return {Proportional, {}}; }
    static FontFamily monospace() { return {Monospace, {}}; }
    static FontFamily named(std::string n) { return {Named, std::move(n)}; }
    auto operator<=>(const FontFamily&) const = default;
};

// Text of one size in one family.
struct TextFormat {
    float size = 14;
    FontFamily family = FontFamily::proportional();
    bool operator==(const TextFormat&) const = default;
};

// How a text is fitted to a width: on its natural width (no limit), wrapped at the width, or cut
// to one row at any character, ending in "…" where it was cut.
struct TextWrap {
    float width = std::numeric_limits<float>::infinity();
    bool one_row = false;
    static TextWrap natural() { return {}; }
    static TextWrap at(float width) { return {width, false}; }
    static TextWrap elide(float width) { return {width, true}; }
};

struct FontDefinitions {
    std::map<std::string, FontData> font_data;
    std::map<FontFamily, std::vector<std::string>> families;
    // The toolkit's defaults: its own built-in font for both built-in families.
    static FontDefinitions defaults();
};

// ---- Textures -----------------------------------------------------------------------------

struct TextureId {
    std::uint64_t value = 0;
    constexpr auto operator<=>(const TextureId&) const = default;
};
inline constexpr TextureId font_texture{0};

// Textures never have mipmaps.
struct TextureOptions {
    bool linear = true;  // linear magnification and minification, else nearest
    bool srgb = true;    // the bytes are sRGB-encoded colours (pictures), else plain values (the font atlas)
    bool repeat = false; // the image repeats outside its edges, else its edges are clamped
    bool operator==(const TextureOptions&) const = default;
};

// Block-compressed colour formats a texture may come in instead of RGBA8 pixels: 4-by-4 blocks
// of 16 bytes, block rows top to bottom and blocks left to right, colours sRGB-encoded.
enum class BlockCompression : std::uint8_t { None, Astc4x4Srgb, Etc2Rgba8Srgb, Bc7Srgb };

struct ImageData {
    std::uint32_t width = 0, height = 0;
    // Premultiplied RGBA8, rows top to bottom; with a block compression, the blocks instead:
    // 16 × ⌈width ÷ 4⌉ × ⌈height ÷ 4⌉ bytes.
    std::vector<std::uint8_t> rgba;
    TextureOptions options;
    BlockCompression compression = BlockCompression::None;
};

// The byte length an image of that size and compression must have.
std::uint64_t image_bytes(std::uint32_t width, std::uint32_t height, BlockCompression compression);

struct TexturesDelta {
    std::vector<std::pair<TextureId, std::shared_ptr<const ImageData>>> set;
    std::vector<TextureId> free;
};

class TextureRegistry {
public:
    // Registers (or replaces) the texture named `name`; the image reaches the GPU with the frame.
    TextureId load(std::string_view name, ImageData image);
    // Registers a new texture under `name`, beside any others of that name.
    TextureId add(std::string_view name, ImageData image);
    // The same for block data: nothing when the data's length does not fit its size and format
    // (or the format is None); nothing is registered then.
    std::optional<TextureId> add_blocks(std::string_view name, ImageData image);
    // The block compression of a registered texture.
    std::optional<BlockCompression> compression(TextureId id) const;
    // Replaces the whole image (and its options) of a registered texture; false when `id` is
    // not registered.
    bool set(TextureId id, ImageData image);
    void free(TextureId id);
    std::optional<TextureId> find(std::string_view name) const;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size(TextureId id) const;
    std::optional<TextureOptions> options(TextureId id) const;
    // How many textures are registered under `name`.
    std::size_t count(std::string_view name) const;

private:
    friend class Context;
    struct Entry {
        std::string name;
        std::uint32_t width, height;
        TextureOptions options;
        BlockCompression compression = BlockCompression::None;
    };
    std::uint64_t next_ = 1;
    std::map<TextureId, Entry> entries_;
    TexturesDelta pending_;
};

class Context;

// A texture with one owner: it is freed when the handle goes, unless the context went first.
class TextureHandle {
public:
    TextureHandle() = default;
    TextureHandle(std::weak_ptr<Context> ctx, TextureId id) : ctx_(std::move(ctx)), id_(id) {}
    TextureHandle(TextureHandle&& other) noexcept : ctx_(std::move(other.ctx_)), id_(std::exchange(other.id_, std::nullopt)) {}
    TextureHandle& operator=(TextureHandle&& other) noexcept;
    TextureHandle(const TextureHandle&) = delete;
    TextureHandle& operator=(const TextureHandle&) = delete;
    ~TextureHandle() { reset(); }

    explicit operator bool() const { return id_.has_value(); }
    // The texture; font_texture's id when there is none.
    TextureId id() const { return id_.value_or(TextureId{}); }
    void reset();

private:
    std::weak_ptr<Context> ctx_;
    std::optional<TextureId> id_;
};

// ---- Recorded output ----------------------------------------------------------------------

enum class Layer : std::uint8_t { Background, Middle, Foreground, Modal, Tooltip };

struct Shape {
    // Circle is a filled circle; CircleStroke its outline; Path an open polyline; Polygon a
    // closed outline, filled in `colour` and stroked with `width` and `stroke_colour`.
    // Mesh is a list of filled triangles (`points` three by three) in `colour`.
    enum Kind : std::uint8_t { RectFilled, RectStroke, Line, Circle, Text, Image, Path, CircleStroke, BlurredRect, Polygon, Mesh } kind;
    Id area;
    Rect rect;            // bounds (the text's box for Text; both ends for Line; the caster for BlurredRect)
    Colour colour;        // fill, stroke or text colour; the tint of an Image
    float width = 0;      // stroke width
    float radius = 0;     // the largest corner radius, or the circle's radius
    std::string text;     // Text only
    TextStyle text_style = TextStyle::Body;
    TextureId texture;    // Image only
    Rect uv{{0, 0}, {1, 1}};  // Image only: the texture coordinates of `rect`
    CornerRadius corners;                      // rectangles
    StrokeKind stroke_kind = StrokeKind::Middle;  // RectStroke
    std::vector<Vec2> points;                  // Path and Polygon
    Colour stroke_colour;                      // Polygon
    Shadow shadow;                             // BlurredRect (its colour is `colour` too)
    TextFormat format;                         // Text
    float wrap_width = std::numeric_limits<float>::infinity();  // Text
    Rect clip;                                 // the painter's clip rectangle
};

enum class Role : std::uint8_t { None, Window, Label, Button, CheckBox, TextInput, Image, Group, ComboBox, Slider, SpinButton, Link };

struct AccessNode {
    Id id;
    Role role = Role::None;
    std::string label;
    Rect rect;
    bool enabled = true;
    bool focused = false;
    std::optional<bool> checked;
    std::optional<bool> toggled;  // a toggle button's pressed state
    std::optional<Id> labelled_by;  // the label that names it
    std::optional<double> value;    // a number field's or slider's value
    bool operator==(const AccessNode&) const = default;
};

// The description of a self-drawn widget for assistive technology and the output's events.
enum class WidgetKind : std::uint8_t {
    Label, Link, TextEdit, Button, Checkbox, RadioButton, RadioGroup, SelectableLabel, ComboBox, Slider,
    DragValue, ColourButton, Image, CollapsingHeader, Panel, ProgressIndicator, Window, ResizeHandle,
    ScrollBar, Other,
};
struct WidgetInfo {
    WidgetKind kind = WidgetKind::Other;
    bool enabled = true;
    std::optional<std::string> label;
    std::optional<bool> selected;
    std::optional<std::string> current_text, previous_text;
    std::optional<double> value;
    std::optional<std::pair<std::size_t, std::size_t>> text_selection;
    std::optional<std::string> hint_text;
    // The description of the program's own widgets: kind, enabled state, name, selected state.
    static WidgetInfo of(WidgetKind kind, bool enabled, std::string label, std::optional<bool> selected = std::nullopt) {
        WidgetInfo info;
        info.kind = kind;
        info.enabled = enabled;
        info.label = std::move(label);
        info.selected = selected;
        return info;
    }
    bool operator==(const WidgetInfo&) const = default;
};
struct WidgetEvent {
    enum Kind : std::uint8_t { Clicked, DoubleClicked, TripleClicked, FocusGained, ValueChanged } kind;
    WidgetInfo info;
    bool operator==(const WidgetEvent&) const = default;
};

// What the host takes from a finished frame.
struct Mesh {
    Rect clip;  // in points
    TextureId texture;
    std::span<const std::byte> vertices;  // 20-byte vertices: position, uv (two floats each), colour bytes
    std::span<const std::uint16_t> indices;
    std::uint32_t vertex_offset = 0;
};
// The pointer's look that a widget asks for while the pointer is over it.
// `Grab` is the open hand over something that can be dragged, `Grabbing` the closed hand while it
// is; `None` hides the pointer.
enum class CursorIcon : std::uint8_t { Default, ResizeHorizontal, PointingHand, Crosshair, Grab, Grabbing, None };

struct FullOutput {
    std::optional<Duration> repaint_delay;  // none: the UI asked for no frame
    CursorIcon cursor_icon = CursorIcon::Default;
    bool close_requested = false;
    std::vector<std::string> copied_text;
    TexturesDelta textures;
    std::vector<Mesh> meshes;  // valid until the next frame begins
    float pixels_per_point = 1;
    std::vector<WidgetEvent> events;  // what widgets reported happening to them in this frame
    // The opaque colour the frame's target starts from (a background that covers it all); none:
    // black.
    std::optional<Colour> clear;
    // Output that the host still has to carry out (copied text, texture changes).
    bool has_pending_output() const { return !copied_text.empty() || !textures.set.empty() || !textures.free.empty(); }
};

// ---- Responses ----------------------------------------------------------------------------

struct Sense {
    bool click = false, drag = false, focusable = false;
    // A drag may also be made with the middle or the secondary button (clicks stay primary).
    bool any_button = false;
    static constexpr Sense hover() { return {}; }
    static constexpr Sense clickable() { return {true, false, true}; }
    static constexpr Sense draggable() { return {false, true, true}; }
    static constexpr Sense click_and_drag() { return {true, true, true}; }
};

struct Response {
    Id id;
    Rect rect;
    bool enabled = true;
    bool contains_pointer = false; // the pointer is over it, enabled or not, and no other widget holds it
    bool hovered = false;          // contains the pointer and is enabled
    bool pressed = false;          // held by the primary button
    bool clicked = false;          // primary click ended this frame
    bool secondary_clicked = false;
    bool double_clicked = false;
    bool triple_clicked = false;
    bool dragged = false;
    bool drag_started = false;
    bool drag_stopped = false;
    Vec2 drag_delta{};
    PointerButton drag_button = PointerButton::Primary;  // the button that holds the drag
    bool has_focus = false;
    bool gained_focus = false;
    bool lost_focus = false;
    bool changed = false;
    bool keyboard_activated = false;       // Enter or Space while focused
    bool accessibility_activated = false;  // an assistive technology activated it
    int accessibility_steps = 0;           // increments less decrements an assistive technology asked for
    // A click, a keyboard activation or an assistive activation.
    bool activated() const { return clicked || keyboard_activated || accessibility_activated; }
    void mark_changed() { changed = true; }
};

// ---- Context, areas and regions -----------------------------------------------------------

class Context;
class Ui;

// A thread-safe handle that asks the context for another frame; dropped silently when the
// context is gone.
class RepaintHandle {
public:
    void request() const;
    void request_after(Duration delay) const;
    bool operator==(const RepaintHandle&) const = default;

private:
    friend class Context;
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

struct ModalRegistry {
    // Modal areas open in the order opened; only the top one takes input.
    std::vector<Id> open;
    void push(Id id);
    void close(Id id);
    std::optional<Id> top() const { return open.empty() ? std::nullopt : std::optional<Id>(open.back()); }
    // Keeps `id` open for this frame: it is pushed the first time and stays where it is after
    // that; an id kept in one frame and not in the next is closed when that frame ends. Ids
    // pushed with `push` stay until closed.
    void keep(Id id);
    bool is_open(Id id) const;

private:
    friend class Context;
    std::vector<Id> held_;  // opened by `keep`
    std::vector<Id> seen_;  // kept in this frame
    void end_frame();
};

struct AreaSpec {
    std::string name;  // the area's id is Id::from(name)
    Layer layer = Layer::Middle;
    Rect rect;
    bool interactable = true;
    std::shared_ptr<const Style> style;  // the style of its content; none is the context's
    // A pop-up opened from a widget (a drop-down's list): it takes input while a modal area lies
    // on top, since it belongs to that area's content.
    bool popup = false;
};

enum class Direction : std::uint8_t { LeftToRight, RightToLeft, TopDown };
// Where items sit across the layout direction: at the start, centred, or at the end.
enum class Align : std::uint8_t { Min, Centre, Max };

// A scroll area's state, kept per id between frames.
struct ScrollState {
    float offset = 0;           // how far the content is scrolled up
    float content_height = 0;   // the content's height in the last frame
    float viewport_height = 0;  // the visible height
    bool operator==(const ScrollState&) const = default;
};

// A scroll area of a fixed height whatever its content, whose offset the caller sets every frame
// (the wheel and the bar still move it within the frame). The body gets, besides its region, the
// part of its content that shows: in content coordinates, from the content's top.
struct FixedScrollSpec {
    Id id;
    float height = 0;
    float offset = 0;
};

// A scroll area between two heights: as high as its content, but at least `min_height` and at
// most `max_height` (both the same: exactly that high whatever its content). Its offset is kept
// under `id`, unless the caller forces one for this frame.
// A scroll bar's look: its width, the least handle length and the room between the content and
// the bar; a solid bar also paints its track, the column it runs in.
struct ScrollBarStyle {
    float width = 6;
    float handle_min = 12;
    float inner_margin = 2;
    bool solid = false;
    bool operator==(const ScrollBarStyle&) const = default;
};

struct ScrollSpec {
    Id id;
    float min_height = 0;
    float max_height = std::numeric_limits<float>::infinity();
    std::optional<float> offset;
    // None: the style's bar width with the toolkit's handle and margin.
    std::optional<ScrollBarStyle> bar;
};

// A number field: the value through a 64-bit accessor, kept inside [min, max] when dragged,
// typed or given (a value given outside is written back at the nearer bound); dragging changes it
// by `speed` per point, the arrow keys and an assistive technology by `speed` per step. Clicking
// it or reaching it with Tab turns it into a text field (caret, selection, typing, paste,
// Backspace, Delete, Home, End); Enter or the loss of focus takes the typed number, Escape
// restores the value it had. The text is `prefix`, the formatted number and `suffix`.
struct DragValueSpec {
    std::function<double()> get;
    std::function<void(double)> set;
    double min = -std::numeric_limits<double>::infinity();
    double max = std::numeric_limits<double>::infinity();
    double speed = 1;
    std::size_t min_decimals = 0;
    std::optional<std::size_t> max_decimals;
    std::string prefix, suffix;
    // The number's text for a decimals range; none: `decimal_text`.
    std::function<std::string(double value, std::size_t min_decimals, std::optional<std::size_t> max_decimals)> formatter;
    // The typed text's number; none: the plain decimal reading.
    std::function<std::optional<double>(std::string_view text)> parser;
};

// The plain decimal text of `value` with the fewest decimals from `min_decimals` up to
// `max_decimals` (at most 16) at which the text, read back in single precision, is within 2^-19
// of the value relative to the larger magnitude (or both are within 2^-19 of zero); the most
// allowed when none is.
std::string decimal_text(double value, std::size_t min_decimals, std::optional<std::size_t> max_decimals);

// A single-line text field: click it or reach it with Tab to type (caret, selection, typing,
// paste, Backspace, Delete, Home, End). Enter and Escape give the focus up, and so does a press
// elsewhere; the response then reports `lost_focus` in that same frame. The hint shows, in the
// weak text colour, while the text is empty. With a character limit, typing and pasting insert
// only the characters that still fit (a text set by the caller is left as it is). The height,
// fill and text colour default to the style's; an error border replaces the outline with a
// 1-point stroke of that colour.
struct TextEditSpec {
    float width = 120;
    std::string hint;
    std::optional<std::size_t> char_limit;
    std::optional<float> height;
    std::optional<Colour> fill;
    std::optional<Colour> text_colour;
    std::optional<Colour> error_border;
};

// An integer slider over [min, max]: a rail, the part before the knob filled, a round knob; drag
// or click to a value, the arrow keys by one; the value always kept inside the range.
struct SliderSpec {
    std::int64_t min = 0, max = 100;
    float width = 200;
    float rail_height = 4;
    bool trailing_fill = true;
};

// A header that shows or hides the body below it when clicked (or activated from the keyboard);
// closed at first unless `default_open`, its state kept under `id`. Its openness (0 closed, 1 open)
// moves between the two over 0.1 s of input time; the icon, centred half an indent in, is painted
// by the hook with the openness; the title starts one indent in; there is no background. An
// indented body starts one indent in (with a guide line when the style has one).
struct CollapsingSpec {
    Id id;
    std::string title;
    bool default_open = false;
    bool indent_body = true;
    std::function<void(Ui&, float openness, const Response& icon)> icon;
};
struct CollapsingResponse {
    Response header;
    std::optional<Rect> body;  // what the body used, when it was shown in this frame
    float openness = 0;
};

// A floating area: the point `position` of it at `pivot` (0 to 1 of its size, (0, 0) the top-left
// corner), kept inside `constrain`, `exact_width` wide or at least `min_width`; its size is
// remembered under its id from frame to frame.
struct FloatingSpec {
    std::string name;  // the area's id is Id::from(name)
    Vec2 position;
    Vec2 pivot{0, 0};
    std::optional<Rect> constrain;
    std::optional<float> exact_width, min_width;
    Layer layer = Layer::Foreground;
    bool interactable = true;
    std::shared_ptr<const Style> style;  // the style of its content; none is the context's
};

// One row with content on the left and content against the right edge. Extend lays out the left
// side first and widens the row to hold both and the gap; shrink left lays out the right side
// first and gives the left side what is left; shrink right the other way round.
enum class TwoSidedMode : std::uint8_t { Extend, ShrinkLeft, ShrinkRight };
struct TwoSidedSpec {
    std::optional<float> height;  // none: the interactive height
    std::optional<float> gap;     // none: the horizontal item spacing
    TwoSidedMode mode = TwoSidedMode::Extend;
};
struct TwoSidedResponse {
    Response left, right;
    Rect rect;  // what the row occupies
};

// A drop-down: a button showing `text` and a marker, and below it (above when there is no room)
// a list of `width` and at most `max_height` that scrolls beyond. Its open state is kept under
// `id`. A click on the button, or Enter or Space while it has focus, opens or closes it; a pick
// in the list (any activation there), a click outside and Escape close it; the arrow keys move
// the focus through the list.
struct ComboSpec {
    Id id;
    std::string text;
    float width = 0;
    float max_height = 400;
    // Paints the marker at the button's right end in the button's current look.
    std::function<void(Ui&, Rect marker, const WidgetVisuals& look)> marker;
};
struct ComboResponse {
    Response button;
    bool open = false;  // the list was shown in this frame
    Rect list;          // the open list's rectangle
};

// A laid-out text: what is drawn (cut and ended in "…" when it did not fit one row), in which
// size and family, wrapped at which width, and its size.
struct Galley {
    std::string text;
    TextStyle style = TextStyle::Body;
    Vec2 size;
    TextFormat format;
    float wrap_width = std::numeric_limits<float>::infinity();
    bool elided = false;  // the text was cut
    int rows = 1;
};

// The triangles (indices into `outline`) that cover a simple closed outline of either winding,
// by ear clipping; repeated and collinear points give no triangle. An outline that crosses
// itself is covered as far as ears are found. Fewer than three points give none.
std::vector<std::array<std::uint32_t, 3>> ear_clip(std::span<const Vec2> outline);

// Appends the points of a cubic Bézier curve from p0 (not appended) to p3, flattened so that no
// point of the curve lies further than `tolerance` from the polyline.
void flatten_cubic(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, float tolerance, std::vector<Vec2>& out);

// Shapes into the region's layer, clipped to its clip rectangle. Every shape is recorded for
// tests and accessibility checks whether or not a renderer draws it; every stroke is drawn
// normalised (see Stroke::normalised).
// A place in a region's drawing order, kept while content is painted, into which shapes are
// painted later so that they lie beneath that content (a frame sized to its content).
class Underlay {
public:
    Underlay();
    Underlay(Underlay&&) noexcept;
    Underlay& operator=(Underlay&&) noexcept;
    ~Underlay();

private:
    friend class Painter;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// What a painter painted since a mark, kept so that later frames can show it again unchanged at
// the cost of a copy: the recorded shapes and the engine's triangles for them (none without a
// renderer). Copies share what they keep.
class KeptPaint {
public:
    explicit operator bool() const { return impl_ != nullptr; }
    struct Impl;

private:
    friend class Painter;
    std::shared_ptr<const Impl> impl_;
};

// Where a painter's area stood when the mark was taken: its shapes, its draw list's last command
// and its indices.
struct PaintMark {
    std::size_t shapes = 0, commands = 0, indices = 0;
    const void* list = nullptr;
};

class Painter {
public:
    // The start of what `kept_since` keeps.
    PaintMark mark() const;
    // What was painted into this painter's area since `mark`.
    KeptPaint kept_since(const PaintMark& mark) const;
    // Paints what was kept again, as it was painted (its clip rectangles too); false, painting
    // nothing, when it cannot be shown again as it stands (the fonts were rebuilt since, which
    // moves the glyphs in the atlas, or the renderer came or went) and must be painted anew.
    bool replay(const KeptPaint& kept) const;

    Underlay begin_underlay() const;
    // Paints with `paint` beneath everything painted into this area since `begin_underlay`.
    void end_underlay(Underlay underlay, const std::function<void(const Painter&)>& paint) const;
    void rect_filled(Rect rect, float radius, Colour fill) const;
    void rect_stroke(Rect rect, float radius, Stroke stroke) const;  // centred on the edge
    // A rectangle with four corner radii, filled and then stroked where `kind` says.
    void rect(Rect rect, CornerRadius radius, Colour fill, Stroke stroke, StrokeKind kind) const;
    // A rectangle's shadow: the rectangle moved by the offset, grown by the spread and blurred
    // over `blur` points.
    void shadow(Rect rect, CornerRadius radius, Shadow shadow) const;
    void line(Vec2 a, Vec2 b, Stroke stroke) const;
    // An open polyline, its stroke centred on the line; the ends are never joined.
    void path(std::vector<Vec2> points, Stroke stroke) const;
    void circle_filled(Vec2 centre, float radius, Colour fill) const;
    void circle_stroke(Vec2 centre, float radius, Stroke stroke) const;
    // A closed outline (the last point joins the first): filled, concave ones too (triangulated
    // by `ear_clip`), then stroked centred on the outline.
    void polygon(std::vector<Vec2> points, Colour fill, Stroke stroke) const;
    // A polyline drawn as dashes of `dash` points with gaps of `gap` points, the pattern running
    // on across corners; with `closed` back to the first point. Each dash is one open path.
    void dashed(const std::vector<Vec2>& points, Stroke stroke, float dash, float gap, bool closed) const;
    void text(Vec2 pos, const Galley& galley, Colour colour) const;
    void image(TextureId texture, Rect rect, Rect uv, Colour tint) const;
    // The texture over a rectangle whose corners are rounded by `radius` (a square with half its
    // side as radius shows as a disc).
    void image_rounded(TextureId texture, Rect rect, Rect uv, Colour tint, float radius) const;
    // Filled triangles in one colour: `vertices` three by three.
    void triangles(std::vector<Vec2> vertices, Colour fill) const;
    Rect clip() const { return clip_; }
    Painter with_clip(Rect clip) const;
    // The same painter with its clip rectangle grown by these amounts (a ring around content
    // that lies along the clip's edge).
    Painter with_clip_grown(float left, float top, float right, float bottom) const;

private:
    friend class Ui;
    friend class Context;
    Context* ctx_ = nullptr;
    void* draw_list_ = nullptr;
    Id area_;
    Rect clip_;
};

class Ui {
public:
    Context& ctx() const { return *ctx_; }
    Id id() const { return id_; }
    // The region this Ui may fill and the part of it not yet taken.
    Rect max_rect() const { return max_rect_; }
    Rect available() const;
    Direction direction() const { return direction_; }
    const Style& style() const { return *style_; }
    bool enabled() const { return enabled_; }
    Painter painter() const;

    Align cross() const { return cross_; }
    // Right to left, or top down with items at the right edge.
    bool prefers_right_to_left() const { return direction_ == Direction::RightToLeft || (direction_ == Direction::TopDown && cross_ == Align::Max); }

    // Child regions. Every scope is undone when its function returns. `child` returns the
    // rectangle its content used (empty at the region's corner when it used nothing).
    Rect child(Rect rect, Direction direction, const std::function<void(Ui&)>& body, Align cross = Align::Min);
    // A child region over what is available, in this region's layout, counting as one widget;
    // the cursor then moves past what it used.
    void scope(const std::function<void(Ui&)>& body);
    // The same, with ids (explicit and automatic) derived from this region's id and `salt`.
    void push_id(std::uint64_t salt, const std::function<void(Ui&)>& body);
    void push_id(std::string_view salt, const std::function<void(Ui&)>& body);
    // The same with the ids derived from `id` itself rather than from this region's.
    void scope_with_id(Id id, const std::function<void(Ui&)>& body);
    // Where an item of `size` would go next, without taking it.
    Rect next_rect(Vec2 size) const;
    // Moves the cursor past a rectangle that a child region used, as if it had been allocated.
    void advance_past(Rect used);
    // Makes the region at least `width` wide.
    void set_min_width(float width);
    // Makes the region exactly `width` wide.
    void set_width(float width);
    // Makes the region at least `height` high.
    void set_min_height(float height);
    // What the region's content used so far (empty at its corner when nothing).
    Rect used_rect() const;
    void horizontal(const std::function<void(Ui&)>& body);      // left to right from the cursor
    void right_to_left(const std::function<void(Ui&)>& body);   // from the right edge leftwards
    void vertical(const std::function<void(Ui&)>& body);        // top down
    void id_scope(std::string_view name, const std::function<void(Ui&)>& body);
    void style_scope(const std::function<void(Style&)>& change, const std::function<void(Ui&)>& body);
    void disabled_scope(bool disabled, const std::function<void(Ui&)>& body);

    // Takes space for an item of `size` along the layout direction and returns its rectangle.
    Rect allocate(Vec2 size);
    void add_space(float points);
    // Interaction with a rectangle: hover, clicks, drags, focus and activations.
    Response interact(Rect rect, Id id, Sense sense, Role role = Role::None, std::string_view label = {});

    Galley layout_text(std::string_view text, TextStyle style) const;
    Galley layout(std::string_view text, TextFormat format, TextWrap wrap = {}) const;
    // The next automatic widget id of this region: the same for the same place in the layout on
    // every frame.
    Id next_auto_id();
    Response label(std::string_view text, TextStyle style = TextStyle::Body);
    // A label in a colour of the caller's.
    Response label(std::string_view text, TextStyle style, Colour colour);
    // A label of text in any format; `wrap` none wraps at the available width in a vertical
    // region and keeps the natural width in a horizontal one. The colour defaults to the
    // label colour.
    Response label(const Galley& galley, std::optional<Colour> colour = std::nullopt);
    Galley label_layout(std::string_view text, TextFormat format, std::optional<TextWrap> wrap = std::nullopt) const;
    Response button(std::string_view id_key, std::string_view text);
    Response checkbox(std::string_view id_key, bool& value, std::string_view text);
    Response image(TextureId texture, Vec2 size);
    // The standard separator: 6 points of space with a thin line across the middle.
    void separator();
    // A selectable entry across the available width: framed while selected, highlighted on hover.
    Response selectable(Id id, std::string_view text, bool selected);
    // Runs `body` in a vertical region at most `max_height` high that scrolls (wheel, drag of its
    // bar); the scroll offset is kept under `id`.
    ScrollState scroll_area(Id id, float max_height, const std::function<void(Ui&)>& body);
    ScrollState scroll_area(const FixedScrollSpec& spec, const std::function<void(Ui&, Rect shown)>& body);
    ScrollState scroll_area(const ScrollSpec& spec, const std::function<void(Ui&)>& body);
    ComboResponse combo(const ComboSpec& spec, const std::function<void(Ui&)>& list);
    CollapsingResponse collapsing(const CollapsingSpec& spec, const std::function<void(Ui&)>& body);
    TwoSidedResponse two_sided(const TwoSidedSpec& spec, const std::function<void(Ui&)>& left, const std::function<void(Ui&)>& right);
    // A number field of exactly `size`.
    Response drag_value(Id id, const DragValueSpec& spec, Vec2 size);
    // A single-line text field `spec.width` wide at the interactive height, editing `text`;
    // `changed` when the text changed in this frame.
    Response text_edit(Id id, std::string& text, const TextEditSpec& spec);
    // Clickable text in the link colour, underlined while hovered or focused, with the pointing
    // hand over it.
    Response link(Id id, std::string_view text);
    // An integer slider `spec.width` wide and as high as the interactive height.
    Response slider(Id id, std::int64_t& value, const SliderSpec& spec);
    // The visuals of a widget in its current interaction state.
    const WidgetVisuals& visuals_for(const Response& response) const;

private:
    friend class Context;
    Ui(Context* ctx, Id id, Rect max_rect, Direction direction, std::shared_ptr<const Style> style, bool enabled,
       Id area, void* draw_list, Rect clip, Layer layer);
    Ui make_child(Rect rect, Direction direction);
    // A scroll area at most `max_height` high (exactly `fixed_height` when given), its offset
    // taken from the caller when given, else kept under `id`.
    ScrollState scroll_region(Id id, float max_height, std::optional<float> fixed_height, std::optional<float> offset,
                              const std::function<void(Ui&, Rect shown)>& body, float min_height = 0, std::optional<ScrollBarStyle> bar = std::nullopt);
    // A child over what is available, with its ids from `id` when given; the cursor then moves
    // past what it used.
    void run_scope(std::optional<Id> id, const std::function<void(Ui&)>& body);
    Context* ctx_;
    Id id_;
    Rect max_rect_;
    Direction direction_;
    std::shared_ptr<const Style> style_;
    bool enabled_;
    Id area_;
    void* draw_list_;
    Rect clip_;
    Layer layer_;
    Vec2 cursor_;         // next item position (its leading edge along the direction)
    Rect used_{};         // bounds of what was allocated
    bool used_any_ = false;
    Id auto_base_;        // automatic ids of this region and its children derive from it
    std::uint64_t auto_count_ = 0;
    Align cross_ = Align::Min;
};

class Context : public std::enable_shared_from_this<Context> {
public:
    static std::shared_ptr<Context> create();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    void begin_frame(RawInput input);
    FullOutput end_frame();
    std::uint64_t frame_number() const { return frame_; }

    // Runs `body` in an area of the given layer. The root area covers the screen.
    void area(const AreaSpec& spec, const std::function<void(Ui&)>& body);
    // A floating area sized to its content; returns its response (hover only).
    Response floating(const FloatingSpec& spec, const std::function<void(Ui&)>& body);
    // Changes the rectangle of an area drawn in this frame (a pop-up sized to its content); the
    // next frame's pointer tests use it.
    void resize_area(Id area, Rect rect);
    // Whether a widget of the area was activated in this frame.
    bool activated_in(Id area) const;
    // Opens or closes the collapsing header with that id at once, as a click and the end of its
    // animation would.
    void open_collapsing(Id id, bool open);
    // Opens or closes the drop-down with that id, as a click on its button would.
    void open_combo(Id id, bool open);
    bool combo_open(Id id) const;
    void root(std::string_view id, const std::function<void(Ui&)>& body);
    Rect screen_rect() const { return screen_; }

    // Style, theme and scale.
    void set_style(Theme theme, Style style);
    const Style& style() const;
    std::shared_ptr<const Style> style_ptr() const;
    std::shared_ptr<const Style> style_of(Theme theme) const { return theme == Theme::Light ? light_ : dark_; }
    Theme theme() const { return theme_; }
    void set_theme(Theme theme);
    float zoom_factor() const { return zoom_; }
    void set_zoom_factor(float zoom);
    float native_pixels_per_point() const { return native_ppp_; }
    float pixels_per_point() const { return native_ppp_ * zoom_; }

    // Fonts: installed definitions take effect from the next frame.
    void set_fonts(FontDefinitions definitions);
    const FontDefinitions& fonts() const { return fonts_; }
    // Whether a renderer takes the frames' meshes and the font atlas image (it does unless told
    // otherwise). Without one the context lays out and measures text exactly as with one, but
    // hands out no meshes and makes no atlas image.
    void set_renderer(bool present);
    bool renderer() const;
    Vec2 text_size(std::string_view text, TextStyle style) const;
    // Lays out a text in any size of a family: measured alike with and without a renderer.
    Galley layout(std::string_view text, TextFormat format, TextWrap wrap = {}) const;
    // The format a text style stands for in the current style.
    TextFormat format_of(TextStyle style) const;

    // The pointer's look for this frame; the last request wins, the default otherwise.
    void set_cursor_icon(CursorIcon icon) { cursor_icon_ = icon; }

    // Repaint requests of this frame (or from other threads through the handle).
    void request_repaint();
    void request_repaint_after(Duration delay);
    RepaintHandle repaint_handle() const;
    // What makes the event loop run a frame when another thread asks for an immediate repaint.
    void set_repaint_wake(std::function<void()> wake);
    void send_close();
    // Paints the whole screen in an opaque colour beneath everything this frame draws, as the
    // target's starting colour.
    void set_clear_colour(Colour colour);
    // Text for the clipboard, written when the host carries out the frame's output.
    void copy_text(std::string text);

    // The typed data store: entries are found by (id, type).
    template <class T>
    void insert_temp(Id id, T value) { store_[{id, std::type_index(typeid(T))}] = std::move(value); }
    template <class T>
    std::optional<T> get_temp(Id id) const {
        auto it = store_.find({id, std::type_index(typeid(T))});
        if (it == store_.end()) return std::nullopt;
        return std::any_cast<T>(it->second);
    }
    template <class T>
    void remove_temp(Id id) { store_.erase({id, std::type_index(typeid(T))}); }

    InputState& input() { return input_; }
    const InputState& input() const { return input_; }
    TextureRegistry& textures() { return textures_; }

    // Whether the window has input focus (as the frame's input said).
    bool window_focused() const { return window_focused_; }
    // True once the pointer has rested on the response's widget for the hover delay with no
    // button held; until then, while it rests there, a repaint is asked for at the moment the
    // rest will be long enough. The widget may be disabled.
    bool pointer_rests_on(const Response& response);

    // Events that widgets report about themselves; they reach the frame's output.
    void output_event(WidgetEvent event);
    // Describes a widget in this frame's accessibility records: its node is added, or the node
    // the widget already has is completed.
    void describe(Id id, Rect rect, const WidgetInfo& info);
    // Marks the widget's accessibility node as named by the label `label`.
    void set_labelled_by(Id widget, Id label);

    // Keyboard focus.
    std::optional<Id> focused() const { return focused_; }
    // Whether the widget with keyboard focus is a text field (as drawn in this frame or the last).
    bool text_input_focused() const;
    void request_focus(Id id);
    void surrender_focus(Id id);
    // Moves the keyboard focus on to the next (or previous) focusable widget of this frame when
    // it ends, as an unhandled Tab (Shift+Tab) would.
    void move_focus(bool backwards);
    // Adds a node of a self-drawn item that is no widget of its own (a mark on a drawing).
    void add_access_node(AccessNode node) { record_access(std::move(node)); }
    ModalRegistry& modals() { return modals_; }
    const ModalRegistry& modals() const { return modals_; }
    // Whether a pop-up (an open drop-down list) was shown in the last frame or so far in this one.
    bool popup_open() const;

    // This frame's records, for accessibility and for tests.
    const std::vector<AccessNode>& access_records() const { return access_; }
    const std::vector<Shape>& shapes() const;
    // The areas of the last finished frame, in drawing order.
    const std::vector<std::pair<AreaSpec, Id>>& areas() const { return last_areas_; }

private:
    friend class Ui;
    friend class Painter;
    friend class RepaintHandle;
    Context();
    struct Engine;
    struct PointerState;
    struct AreaRecord {
        AreaSpec spec;
        Id id;
        void* window = nullptr;
    };
    struct StoreKey {
        Id id;
        std::type_index type;
        bool operator<(const StoreKey& o) const {
            if (id != o.id) return id < o.id;
            return type < o.type;
        }
    };
    void record(Shape shape);
    void record_access(AccessNode node);
    bool area_takes_input(Id area, Layer layer) const;
    std::optional<Id> area_under_pointer() const;
    void prepare_fonts();
    void note_text(std::string_view text);

    std::unique_ptr<Engine> engine_;
    std::unique_ptr<PointerState> pointer_;
    std::uint64_t frame_ = 0;
    bool in_frame_ = false;
    Rect screen_;
    float native_ppp_ = 1;
    float zoom_ = 1;
    Theme theme_ = Theme::Light;
    std::shared_ptr<const Style> light_, dark_;
    FontDefinitions fonts_;
    bool fonts_dirty_ = true;
    InputState input_;
    TextureRegistry textures_;
    std::map<StoreKey, std::any> store_;
    std::optional<Id> focused_;
    std::optional<Id> focus_before_;    // focus at the start of the frame
    std::optional<Id> focus_reported_;  // the widget whose gain of focus was reported
    bool focus_seen_ = false;           // the focused widget took part in this frame
    bool focus_requested_ = false;
    std::optional<bool> focus_move_;    // a move asked for in this frame: backwards or not
    std::vector<Id> focus_order_;       // focusable widgets of this frame, in order
    ModalRegistry modals_;
    bool popup_last_frame_ = false;
    std::vector<AreaRecord> areas_;
    std::vector<std::pair<AreaSpec, Id>> last_areas_;
    std::vector<AccessNode> access_;
    bool text_input_focused_before_ = false;  // the last frame's focused widget was a text field
    // The shapes recorded one by one, and the blocks of kept shapes painted again, each to be
    // placed before the recorded shape at its index: they join the list when it is read, so that
    // a frame showing kept paint copies no shapes unless someone looks.
    struct KeptShapes {
        std::size_t at;
        std::shared_ptr<const std::vector<Shape>> shapes;
    };
    void settle_shapes() const;
    mutable std::vector<Shape> shapes_;
    mutable std::vector<KeptShapes> kept_shapes_;
    std::vector<WidgetEvent> events_out_;
    std::vector<Id> activated_areas_;
    bool window_focused_ = true;
    double rest_since_ = 0;  // input time of the pointer's last move, press, release or leaving
    std::vector<InputEvent> later_events_;  // input held back for the next frame
    std::optional<Duration> repaint_;
    CursorIcon cursor_icon_ = CursorIcon::Default;
    bool close_ = false;
    std::optional<Colour> clear_;
    std::vector<std::string> copied_;
    std::shared_ptr<RepaintHandle::Shared> repaint_shared_;
};

}  // namespace ui::tk
