// The context: one frame of input in, one frame of meshes, textures and requests out. The toolkit
// engine underneath rasterises the fonts into its atlas and tessellates the painter's shapes; the
// layout, ids, interaction, focus, layers and records are this layer's own, so that they behave
// the same with or without a window.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <mutex>
#include <set>
#include <utility>

#include "korvel_ui/tk.hpp"
#include "tk/engine.hpp"

namespace ui::tk {

namespace {

// Measured from press to release, both ends included: a release exactly 0.8 seconds after the
// press still clicks.
constexpr double max_click_seconds = 0.8;
// The longest gap between two clicks of the primary button, measured from release to release.
constexpr double max_double_click_seconds = 0.3;
// In the units of the event positions. A pointer that strays further than this from the press
// turns the press into a drag.
constexpr float max_click_distance = 6.0f;
// How long the pointer rests on a widget before its hover tooltip shows.
constexpr double hover_rest_seconds = 0.5;

float distance(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

// ---- Small records ------------------------------------------------------------------------

std::optional<Colour> Colour::from_hex(std::string_view text) {
    // The size is tested first, so an empty text is refused before its first character is read.
    // Short forms such as "#fff" are refused too.
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    std::uint8_t v[3];
    for (int i = 0; i < 3; ++i) {
        int byte = 0;
        for (int j = 0; j < 2; ++j) {
            char c = text[1 + i * 2 + j];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return std::nullopt;
            // Two hex digits make one channel: in "#ff8000" the pair "ff" gives 15 * 16 + 15 = 255
            // and "80" gives 8 * 16 + 0 = 128.
            byte = byte * 16 + d;
        }
        v[i] = static_cast<std::uint8_t>(byte);
    }
    return Colour::rgb(v[0], v[1], v[2]);
}

// Alpha is scaled together with the colour channels. The clamp keeps the products within 0 to 255,
// so the narrowing cast cannot wrap; 255 at a factor of 0.5 gives 127.5, which rounds to 128.
Colour Colour::gamma_multiply(float factor) const {
    factor = std::clamp(factor, 0.0f, 1.0f);
    auto m = [&](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * factor)); };
    return {m(r), m(g), m(b), m(a)};
}

// The id depends on nothing but the text, so a widget or area that keeps its name keeps its id
// from frame to frame. ImHashStr starts over at "###", so "Save###b" and "Saved###b" share an id.
Id Id::from(std::string_view name) { return {ImHashStr(name.data(), name.size(), 0)}; }
// The parent's value seeds the hash, so the same name under two parents gives two ids.
Id Id::with(std::string_view name) const { return {ImHashStr(name.data(), name.size(), value)}; }
Id Id::with(std::uint64_t number) const { return {ImHashData(&number, sizeof number, value)}; }

void ModalRegistry::push(Id id) {
    // Closing first moves an id that is already open to the top instead of listing it twice. It
    // also drops the held mark, so a pushed modal stays open until it is closed explicitly.
    close(id);
    open.push_back(id);
}
void ModalRegistry::close(Id id) {
    std::erase(open, id);
    std::erase(held_, id);
}
// For modals that are asked for anew in every frame. Just those opened here are marked as held;
// one that was opened by push stays open when the calls to keep stop.
void ModalRegistry::keep(Id id) {
    if (!is_open(id)) {
        open.push_back(id);
        held_.push_back(id);
    }
    if (std::find(seen_.begin(), seen_.end(), id) == seen_.end()) seen_.push_back(id);
}
bool ModalRegistry::is_open(Id id) const { return std::find(open.begin(), open.end(), id) != open.end(); }
void ModalRegistry::end_frame() {
    // Collected first, because close erases from held_, which the loop is walking. A modal kept in
    // frame 5 but not in frame 6 is closed at the end of frame 6.
    std::vector<Id> gone;
    for (Id id : held_)
        if (std::find(seen_.begin(), seen_.end(), id) == seen_.end()) gone.push_back(id);
    for (Id id : gone) close(id);
    seen_.clear();
}

// ---- Repaint handle -----------------------------------------------------------------------

struct RepaintHandle::Shared {
    // Guards both fields below. The state is shared by the context and its handles, so a handle
    // may be used from another thread and may outlive the context.
    std::mutex mutex;
    std::optional<Duration> requested;
    std::function<void()> wake;  // set by the host: makes the event loop run a frame
};

void RepaintHandle::request() const { request_after(Duration::zero()); }

void RepaintHandle::request_after(Duration delay) const {
    // A handle that did not come from a context has no shared state, and its requests do nothing.
    if (!shared_) return;
    std::function<void()> wake;
    {
        std::lock_guard lock(shared_->mutex);
        // The shortest delay wins: 500 ms followed by 100 ms leaves 100 ms, and a later 300 ms
        // changes nothing.
        if (!shared_->requested || delay < *shared_->requested) shared_->requested = delay;
        // Copied under the lock but called after it is released: a wake function that makes a
        // request of its own would otherwise deadlock on this mutex.
        wake = shared_->wake;
    }
    // A delayed request does not wake the loop. It waits in the shared state until end_frame
    // merges it into the frame's repaint delay.
    if (wake && delay == Duration::zero()) wake();
}

// ---- Context ------------------------------------------------------------------------------


Context::Context() : engine_(std::make_unique<Engine>()), pointer_(std::make_unique<PointerState>()) {
    repaint_shared_ = std::make_shared<RepaintHandle::Shared>();
    // Both themes start from the same default style and differ once set_style has been called.
    light_ = std::make_shared<Style>();
    dark_ = std::make_shared<Style>();
    fonts_ = FontDefinitions::defaults();
}

// Defined here, where Engine and PointerState are complete types, as the deleters of the two
// unique_ptr members need.
Context::~Context() = default;

std::shared_ptr<Context> Context::create() { return std::shared_ptr<Context>(new Context()); }

RepaintHandle Context::repaint_handle() const {
    RepaintHandle h;
    h.shared_ = repaint_shared_;
    return h;
}

void Context::set_repaint_wake(std::function<void()> wake) {
    std::lock_guard lock(repaint_shared_->mutex);
    repaint_shared_->wake = std::move(wake);
}

void Context::request_repaint() { request_repaint_after(Duration::zero()); }
void Context::request_repaint_after(Duration delay) {
    // A negative delay means at once. The earliest request made during the frame is kept, and
    // begin_frame clears it for the next one.
    if (delay < Duration::zero()) delay = Duration::zero();
    if (!repaint_ || delay < *repaint_) repaint_ = delay;
}
void Context::send_close() { close_ = true; }
void Context::copy_text(std::string text) { copied_.push_back(std::move(text)); }

void Context::set_style(Theme theme, Style style) {
    // A new immutable style replaces the old one rather than editing it, so whoever holds a
    // pointer from style_ptr goes on reading an unchanged style.
    auto p = std::make_shared<const Style>(std::move(style));
    (theme == Theme::Light ? light_ : dark_) = std::move(p);
}
const Style& Context::style() const { return *style_ptr(); }
std::shared_ptr<const Style> Context::style_ptr() const { return theme_ == Theme::Light ? light_ : dark_; }
void Context::set_theme(Theme theme) { theme_ = theme; }
void Context::set_zoom_factor(float zoom) {
    // Written as a negated comparison so that NaN is refused along with zero and negative factors.
    if (!(zoom > 0) || !std::isfinite(zoom)) return;
    if (zoom != zoom_) {
        zoom_ = zoom;
        request_repaint();
    }
}

void Context::set_fonts(FontDefinitions definitions) {
    fonts_ = std::move(definitions);
    // The atlas is not touched here: prepare_fonts rebuilds it in the next begin_frame, before the
    // toolkit starts its frame.
    fonts_dirty_ = true;
}

void Context::set_renderer(bool present) {
    if (engine_->rendering == present) return;
    engine_->rendering = present;
    // A renderer that joins needs the atlas image, which only a build makes.
    if (present) fonts_dirty_ = true;
}

void Context::request_focus(Id id) {
    focused_ = id;
    focus_requested_ = true;
}
void Context::surrender_focus(Id id) {
    // Surrendering on behalf of a widget that has already lost the focus must not take it from the
    // new owner.
    if (focused_ == id) focused_.reset();
}

void Context::record(Shape shape) { shapes_.push_back(std::move(shape)); }

bool Context::renderer() const { return engine_->rendering; }

const std::vector<Shape>& Context::shapes() const {
    // Callers see one flat list in painting order, so the kept blocks have to be merged in before
    // the reference is handed out.
    settle_shapes();
    return shapes_;
}

// Splices the kept blocks into shapes_. Each block's `at` is the index in shapes_ before which it
// belongs, and the blocks are expected in rising order of it. With shapes a, b, c and a block x, y
// at 1, the result is a, x, y, b, c.
void Context::settle_shapes() const {
    if (kept_shapes_.empty()) return;
    std::size_t total = shapes_.size();
    for (const auto& block : kept_shapes_) total += block.shapes->size();
    std::vector<Shape> all;
    all.reserve(total);
    std::size_t next = 0;
    for (const auto& block : kept_shapes_) {
        for (; next < block.at; ++next) all.push_back(std::move(shapes_[next]));
        // Copied, not moved, because the block's shapes are held through a pointer; the context's
        // own shapes can be moved.
        all.insert(all.end(), block.shapes->begin(), block.shapes->end());
    }
    for (; next < shapes_.size(); ++next) all.push_back(std::move(shapes_[next]));
    shapes_ = std::move(all);
    // The indices refer to the list before the merge. Left in place, the blocks would be inserted
    // again by the next call.
    kept_shapes_.clear();
}
void Context::record_access(AccessNode node) { access_.push_back(std::move(node)); }

// Starts a frame in a fixed order: events become pointer and key state, the fonts are brought up
// to date, the toolkit's frame opens, and last the previous frame's records are cleared. Until
// that clearing they can still be read, which the text input check relies on.
void Context::begin_frame(RawInput raw) {
    Engine::Current current(*engine_);
    ++frame_;
    in_frame_ = true;
    clear_.reset();
    screen_ = raw.screen_rect;
    float ppp = raw.native_pixels_per_point;
    // A scale that is zero, negative or not finite falls back to 1, since sizes and the font build
    // depend on it.
    native_ppp_ = std::isfinite(ppp) && ppp > 0 ? ppp : 1.0f;

    // Pointer and keyboard state from the events, in their order.
    auto& p = *pointer_;
    // These flags describe a single frame; `down` is the state that carries over.
    for (int b = 0; b < 3; ++b) p.pressed_now[b] = p.released_now[b] = p.click_now[b] = false;
    // A press counts as held from the end of its frame on: while that frame was drawn the window
    // could not have shown the press, and a quick click made during a slow frame stays a click.
    if (p.press_this_frame && raw.waited_since) p.press_time = std::max(p.press_time, *raw.waited_since);
    p.press_this_frame = false;
    // Remembered before the events are applied, so that the start of a drag can be told from a
    // drag already under way.
    const bool was_far = p.moved_far;
    p.previous_pos = p.pos.value_or(Vec2{});
    input_ = InputState{};
    input_.time_ = raw.time;
    if (raw.modifiers) input_.modifiers_ = *raw.modifiers;
    // Widgets see the pointer where the frame's input left it. A pointer move that came after a
    // press or a release in the same batch (a click, then the pointer moved on, all during one
    // slow frame) waits for the next frame with everything after it, so that the press and the
    // release are seen where they were made.
    std::vector<InputEvent> events = std::exchange(later_events_, {});
    // Events held back by the last frame happened earlier, so they go ahead of the new ones.
    events.insert(events.end(), std::make_move_iterator(raw.events.begin()), std::make_move_iterator(raw.events.end()));
    bool button_seen = false;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (std::holds_alternative<PointerButtonEvent>(events[i])) button_seen = true;
        // With move, press, release, move, press in one batch, the first three are handled now and
        // the last two wait. Presses and releases without a move between them stay together.
        if (button_seen && std::holds_alternative<PointerMoved>(events[i])) {
            later_events_.assign(std::make_move_iterator(events.begin() + static_cast<std::ptrdiff_t>(i)), std::make_move_iterator(events.end()));
            events.erase(events.begin() + static_cast<std::ptrdiff_t>(i), events.end());
            break;
        }
    }
    // A full copy for readers that need the frame's input as it came; the consume functions take
    // events out of events_ alone.
    input_.raw_ = events;
    input_.events_ = std::move(events);
    window_focused_ = raw.focused;
    ImGuiIO& io = ImGui::GetIO();
    for (const auto& event : input_.events_) {
        if (auto* e = std::get_if<PointerMoved>(&event)) {
            // A move event that reports the same position does not restart the rest time, so it
            // cannot hold back a tooltip.
            if (!p.pos || !(*p.pos == e->pos)) rest_since_ = raw.time;
            p.pos = e->pos;
            // Stays set until the next press. Returning to where the press was made does not turn
            // a drag back into a click.
            if ((p.down[0] || p.down[1] || p.down[2]) && distance(e->pos, p.press_origin) > max_click_distance) p.moved_far = true;
        } else if (auto* e = std::get_if<PointerButtonEvent>(&event)) {
            // The pointer state has room for three buttons, so these two must be skipped before
            // the button is used as an index.
            if (e->button == PointerButton::Back || e->button == PointerButton::Forward) continue;
            const int b = static_cast<int>(e->button);
            rest_since_ = raw.time;
            p.pos = e->pos;
            input_.modifiers_ = e->modifiers;
            if (e->pressed) {
                p.down[b] = true;
                // Stays set even when the release follows in the same frame. The toolkit is told
                // the button is down if either flag is set, so it does not miss such a press.
                p.pressed_now[b] = true;
                p.press_origin = e->pos;
                p.press_time = raw.time;
                p.press_this_frame = true;
                p.moved_far = false;
            } else if (p.down[b]) {
                p.down[b] = false;
                p.released_now[b] = true;
                // The release carries its own position and may come without a move event before
                // it, so the distance is checked once more.
                if (distance(e->pos, p.press_origin) > max_click_distance) p.moved_far = true;
                // Pressed at 10.0 and released at 10.5 within the distance is a click; released at
                // 10.9 it is not, though released_now is still set.
                if (!p.moved_far && raw.time - p.press_time <= max_click_seconds) {
                    p.click_now[b] = true;
                    if (b == 0) {
                        // Clicks at 1.0, 1.2 and 1.4 seconds count 1, 2 and 3. One at 1.8 comes
                        // 0.4 seconds after the last and starts again at 1.
                        p.click_count = raw.time - p.last_click_time <= max_double_click_seconds ? p.click_count + 1 : 1;
                        p.last_click_time = raw.time;
                    }
                }
            }
        } else if (std::holds_alternative<PointerGone>(event)) {
            rest_since_ = raw.time;
            // Only the position is dropped. A held button stays down, so a drag survives the
            // pointer leaving and coming back.
            p.pos.reset();
        } else if (auto* e = std::get_if<ScrollEvent>(&event)) {
            input_.scroll_ = input_.scroll_ + e->delta;
        } else if (auto* e = std::get_if<ZoomEvent>(&event)) {
            // Factors multiply: two events of 1.1 in one frame zoom by 1.21.
            input_.zoom_ *= e->factor;
        } else if (auto* e = std::get_if<KeyEvent>(&event)) {
            input_.modifiers_ = e->modifiers;
            io.KeysDown[static_cast<int>(e->key)] = e->pressed;
        } else if (auto* e = std::get_if<TextEvent>(&event)) {
            io.AddInputCharactersUTF8(e->text.c_str());
        } else if (auto* e = std::get_if<WindowFocusEvent>(&event)) {
            window_focused_ = e->focused;
            if (!e->focused) {
                // The release may happen where this window does not hear of it. The buttons are
                // cleared without setting released_now, so losing the focus does not produce a
                // click.
                for (auto& down : p.down) down = false;
                p.active.reset();
            }
        }
    }
    // True just in the frame in which the press first strays too far.
    p.drag_began_now = p.moved_far && !was_far;
    input_.pointer_ = p.pos;
    input_.primary_down_ = p.down[0];
    input_.primary_click_ = p.click_now[0];
    input_.any_click_ = p.click_now[0] || p.click_now[1] || p.click_now[2];
    // The active widget is kept through the frame of the release so that it can still react to it.
    if (const int b = p.active_button; !p.down[b] && !p.released_now[b] && !p.pressed_now[b]) p.active.reset();
    p.active_seen = false;

    // Must come before NewFrame, which needs a built atlas, and after native_ppp_ is set, since
    // the atlas is built for the current scale.
    prepare_fonts();

    io.DisplaySize = ImVec2(std::max(screen_.max.x, 1.0f), std::max(screen_.max.y, 1.0f));
    io.DisplayFramebufferScale = ImVec2(pixels_per_point(), pixels_per_point());
    // The toolkit requires a positive time step, so a clock that stood still or ran backwards
    // counts as 0.0001 seconds.
    io.DeltaTime = static_cast<float>(std::max(1e-4, raw.time - engine_->last_time));
    engine_->last_time = raw.time;
    // The toolkit reads this position as having no mouse at all.
    io.MousePos = p.pos ? ImVec2(p.pos->x, p.pos->y) : ImVec2(-FLT_MAX, -FLT_MAX);
    for (int b = 0; b < 3; ++b) io.MouseDown[b] = p.down[b] || p.pressed_now[b];
    io.MouseWheel = input_.scroll_.y / 50.0f;
    io.MouseWheelH = input_.scroll_.x / 50.0f;
    io.KeyCtrl = input_.modifiers_.ctrl;
    io.KeyShift = input_.modifiers_.shift;
    io.KeyAlt = input_.modifiers_.alt;
    ImGui::NewFrame();

    text_input_focused_before_ = false;
    // access_ still holds the previous frame's nodes here. Clearing it earlier would lose whether
    // the focused widget was a text input.
    for (const auto& node : access_)
        if (focused_ && node.id == *focused_ && node.role == Role::TextInput) text_input_focused_before_ = true;
    focus_before_ = focused_;
    focus_seen_ = false;
    focus_requested_ = false;
    focus_order_.clear();
    areas_.clear();
    access_.clear();
    shapes_.clear();
    kept_shapes_.clear();
    engine_->premultiplied.clear();
    events_out_.clear();
    activated_areas_.clear();
    repaint_.reset();
    // Has to follow the reset of repaint_, or the request would be lost and the held-back events
    // would wait for some other input.
    if (!later_events_.empty()) request_repaint();
    cursor_icon_ = CursorIcon::Default;
    close_ = false;
    copied_.clear();
}

std::optional<Id> Context::area_under_pointer() const {
    if (!pointer_->pos) return std::nullopt;
    const Vec2 pos = *pointer_->pos;
    // The previous frame's areas decide, topmost first; an area new this frame counts when it is
    // the latest one drawn under the pointer.
    for (auto it = last_areas_.rbegin(); it != last_areas_.rend(); ++it) {
        // Tooltips are passed over, so the area beneath one still receives the pointer.
        if (!it->first.interactable || it->first.layer == Layer::Tooltip) continue;
        if (it->first.rect.contains(pos)) return it->second;
    }
    for (auto it = areas_.rbegin(); it != areas_.rend(); ++it) {
        if (!it->spec.interactable || it->spec.layer == Layer::Tooltip) continue;
        if (it->spec.rect.contains(pos)) return it->id;
    }
    return std::nullopt;
}

// While a modal is open, input goes to the topmost one and to popup areas. An area not yet drawn
// in this frame is not found in the list and counts as blocked.
bool Context::area_takes_input(Id area, Layer layer) const {
    if (layer == Layer::Tooltip) return false;
    if (auto top = modals_.top()) {
        if (*top == area) return true;
        for (const auto& a : areas_)
            if (a.id == area) return a.spec.popup;
        return false;
    }
    return true;
}

bool Context::popup_open() const {
    // Last frame's answer lets widgets drawn ahead of the popup know about it; the list below
    // covers a popup that opened in this frame.
    if (popup_last_frame_) return true;
    return std::any_of(areas_.begin(), areas_.end(), [](const AreaRecord& a) { return a.spec.popup; });
}

// Runs the body at once, inside a bare toolkit window of the given rectangle. The id comes from
// the name alone, so two areas in one frame need different names.
void Context::area(const AreaSpec& spec, const std::function<void(Ui&)>& body) {
    Engine::Current current(*engine_);
    const Id id = Id::from(spec.name);
    ImGui::SetNextWindowPos(ImVec2(spec.rect.min.x, spec.rect.min.y));
    ImGui::SetNextWindowSize(ImVec2(std::max(spec.rect.width(), 1.0f), std::max(spec.rect.height(), 1.0f)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav |
                                   ImGuiWindowFlags_NoScrollWithMouse;
    const std::string window_name = spec.name + "##korvel-area";
    ImGui::Begin(window_name.c_str(), nullptr, flags);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Recorded before the body runs, so that the body's widgets can find their own area. The body
    // may open further areas and grow the vector, so no reference to the record is held across it.
    areas_.push_back({spec, id, window});
    // Without a renderer nobody takes the meshes, so painters only record their shapes: building
    // the vertices of a large frame (a drawing measured towards its limits) would cost the most.
    Ui ui(this, id, spec.rect, Direction::TopDown, spec.style ? spec.style : style_ptr(), true, id,
          engine_->rendering ? window->DrawList : nullptr, spec.rect, spec.layer);
    body(ui);
    // The toolkit requires End after every Begin, whatever Begin returned, so its result is not
    // looked at.
    ImGui::End();
    ImGui::PopStyleVar(3);
}

// Changes the record used for finding the area under the pointer, now and in the next frame. The
// toolkit window keeps the size it was begun with.
void Context::resize_area(Id area, Rect rect) {
    for (auto& a : areas_)
        if (a.id == area) a.spec.rect = rect;
}

bool Context::activated_in(Id area) const { return std::find(activated_areas_.begin(), activated_areas_.end(), area) != activated_areas_.end(); }

void Context::root(std::string_view id, const std::function<void(Ui&)>& body) {
    area(AreaSpec{std::string(id), Layer::Background, screen_, true}, body);
}

bool Context::text_input_focused() const {
    if (!focused_) return false;
    // Answers correctly even before the focused widget has been drawn in this frame. Once the
    // focus has moved, only nodes recorded in this frame count.
    if (text_input_focused_before_ && focus_before_ == focused_) return true;
    for (const auto& node : access_)
        if (node.id == *focused_ && node.role == Role::TextInput) return true;
    return false;
}

FullOutput Context::end_frame() {
    Engine::Current current(*engine_);
    FullOutput out;

    // Tab and Shift+Tab that no widget took move the keyboard focus through this frame's
    // focusable widgets, in the order they were drawn.
    auto& events = input_.events_;
    // A move asked for through move_focus is taken here; a Tab press found below overrides its
    // direction.
    std::optional<bool> move = std::exchange(focus_move_, std::nullopt);
    for (auto it = events.begin(); it != events.end(); ++it) {
        auto* key = std::get_if<KeyEvent>(&*it);
        if (!key || key->key != Key::Tab || !key->pressed || key->modifiers.ctrl || key->modifiers.alt) continue;
        move = key->modifiers.shift;
        events.erase(it);
        break;
    }
    if (move && !focus_order_.empty()) {
        const bool backwards = *move;
        auto at = focused_ ? std::find(focus_order_.begin(), focus_order_.end(), *focused_) : focus_order_.end();
        std::size_t index;
        const std::size_t n = focus_order_.size();
        // With no focus, or with the focus on a widget missing from the order, Tab starts at the
        // first widget and Shift+Tab at the last.
        if (at == focus_order_.end())
            index = backwards ? n - 1 : 0;
        else {
            const std::size_t here = static_cast<std::size_t>(at - focus_order_.begin());
            // Adding n before subtracting keeps the unsigned index from wrapping below zero: from
            // the first of 3 widgets, backwards gives (0 + 3 - 1) % 3 = 2.
            index = backwards ? (here + n - 1) % n : (here + 1) % n;
        }
        focused_ = focus_order_[index];
        focus_requested_ = true;
    }
    // A focused widget that no longer takes part loses the focus, unless it was asked for in
    // this frame (it may be drawn only from the next frame on).
    if (focused_ && !focus_seen_ && !focus_requested_ && focused_ == focus_before_) focused_.reset();
    if (!pointer_->down[pointer_->active_button]) pointer_->active.reset();

    // Layers stack in their order; areas of one layer in the order they were drawn.
    std::vector<const AreaRecord*> order;
    for (const auto& a : areas_) order.push_back(&a);
    std::stable_sort(order.begin(), order.end(), [](const AreaRecord* a, const AreaRecord* b) { return a->spec.layer < b->spec.layer; });
    // Each window in turn goes to the front, so the last one ends on top. Render follows this
    // order, so the loop has to run before it.
    for (const auto* a : order) ImGui::BringWindowToDisplayFront(static_cast<ImGuiWindow*>(a->window));
    last_areas_.clear();
    // Stored bottom to top with any resized rectangles; area_under_pointer walks the list from its
    // end.
    for (const auto* a : order) last_areas_.emplace_back(a->spec, a->id);
    popup_last_frame_ = std::any_of(areas_.begin(), areas_.end(), [](const AreaRecord& a) { return a.spec.popup; });
    modals_.end_frame();

    ImGui::Render();
    if (engine_->rendering) engine_->collect_meshes(out.meshes, Vec2{});

    // Moving the image out sends it once per font build.
    if (engine_->font_image) out.textures.set.emplace_back(font_texture, std::move(engine_->font_image));
    out.textures.set.insert(out.textures.set.end(), textures_.pending_.set.begin(), textures_.pending_.set.end());
    out.textures.free = std::move(textures_.pending_.free);
    textures_.pending_ = TexturesDelta{};

    {
        std::lock_guard lock(repaint_shared_->mutex);
        // Requests from handles join those made in the frame, the shorter delay winning, and are
        // then cleared so that they count for one frame.
        if (repaint_shared_->requested) request_repaint_after(*repaint_shared_->requested);
        repaint_shared_->requested.reset();
    }
    // Only begin_frame rebuilds the atlas, so glyphs marked during this frame need another frame
    // soon. This must happen before the delay is copied to the output.
    if (engine_->glyphs_dirty) request_repaint();
    out.repaint_delay = repaint_;
    out.cursor_icon = cursor_icon_;
    out.close_requested = close_;
    out.clear = clear_;
    out.copied_text = std::move(copied_);
    out.events = std::move(events_out_);
    out.pixels_per_point = pixels_per_point();
    in_frame_ = false;
    return out;
}

// ---- Input state --------------------------------------------------------------------------

namespace {
bool modifiers_match(Modifiers pressed, Modifiers wanted) {
    // Shift is ignored unless the shortcut asks for it, as the toolkit matches shortcuts.
    if (pressed.alt != wanted.alt || pressed.ctrl != wanted.ctrl || pressed.mac_cmd != wanted.mac_cmd) return false;
    // Ctrl+Shift+Z therefore also matches a shortcut for Ctrl+Z. Where both exist, the one with
    // Shift has to be tried first, as consume_key removes the event.
    if (wanted.shift && !pressed.shift) return false;
    return true;
}
}  // namespace

// Takes out the first matching press so that widgets asking later do not react to it as well.
// Repeats count as presses, and releases stay in the list.
bool InputState::consume_key(Modifiers modifiers, Key key) {
    for (auto it = events_.begin(); it != events_.end(); ++it) {
        auto* e = std::get_if<KeyEvent>(&*it);
        if (e && e->key == key && e->pressed && modifiers_match(e->modifiers, modifiers)) {
            events_.erase(it);
            return true;
        }
    }
    return false;
}

namespace {
// Removes the first press of `key` without any modifier (and, unless `repeats`, no repeat).
bool consume_unmodified(std::vector<InputEvent>& events, Key key, bool repeats) {
    for (auto it = events.begin(); it != events.end(); ++it) {
        auto* e = std::get_if<KeyEvent>(&*it);
        if (e && e->key == key && e->pressed && (repeats || !e->repeat) && !e->modifiers.any()) {
            events.erase(it);
            return true;
        }
    }
    return false;
}
}  // namespace

// A key that is held down answers once, for its first press.
bool InputState::consume_plain_key(Key key) { return consume_unmodified(events_, key, false); }
bool InputState::consume_unmodified_key(Key key) { return consume_unmodified(events_, key, true); }

// Leaves the event in place and ignores the modifiers, so several widgets can see the same press.
bool InputState::key_pressed(Key key) const {
    return std::any_of(events_.begin(), events_.end(), [&](const InputEvent& ev) {
        auto* e = std::get_if<KeyEvent>(&ev);
        return e && e->key == key && e->pressed;
    });
}

// Hands over the target's actions in the order they arrived and leaves those for other widgets in
// the list.
std::vector<AccessAction> InputState::take_access(Id target) {
    std::vector<AccessAction> out;
    for (auto it = events_.begin(); it != events_.end();) {
        if (const auto* a = std::get_if<AccessEvent>(&*it); a && a->target == target) {
            out.push_back(a->action);
            it = events_.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

// Takes effect in end_frame, when the order of the focusable widgets is complete.
void Context::move_focus(bool backwards) { focus_move_ = backwards; }

// The first taker gets the whole delta and later ones get zero, so nested scroll areas do not
// scroll together.
Vec2 InputState::take_scroll_delta() { return std::exchange(scroll_, Vec2{}); }

// ---- Textures -----------------------------------------------------------------------------

void Context::set_clear_colour(Colour colour) { clear_ = Colour::rgb(colour.r, colour.g, colour.b); }

TextureId TextureRegistry::load(std::string_view name, ImageData image) {
    TextureId id;
    // A known name keeps its id and gets the new image, so whatever already draws with that id
    // shows it.
    if (auto existing = find(name)) {
        id = *existing;
    } else {
        id = TextureId{next_++};
    }
    // The fields are read before the image is moved into the pending list on the next line.
    entries_[id] = Entry{std::string(name), image.width, image.height, image.options, image.compression};
    pending_.set.emplace_back(id, std::make_shared<const ImageData>(std::move(image)));
    return id;
}

// Unlike load, gives a new id even when the name is taken, so several entries can share one name.
TextureId TextureRegistry::add(std::string_view name, ImageData image) {
    const TextureId id{next_++};
    entries_[id] = Entry{std::string(name), image.width, image.height, image.options, image.compression};
    pending_.set.emplace_back(id, std::make_shared<const ImageData>(std::move(image)));
    return id;
}

std::uint64_t image_bytes(std::uint32_t width, std::uint32_t height, BlockCompression compression) {
    // Widened to 64 bits before multiplying: 65536 by 65536 pixels at 4 bytes would overflow 32
    // bits.
    if (compression == BlockCompression::None) return std::uint64_t{width} * height * 4;
    // Each block covers 4 by 4 pixels in 16 bytes, and a partly filled block counts in full: 5 by
    // 4 pixels need 2 * 1 blocks, or 32 bytes.
    return 16 * ((std::uint64_t{width} + 3) / 4) * ((std::uint64_t{height} + 3) / 4);
}

std::optional<TextureId> TextureRegistry::add_blocks(std::string_view name, ImageData image) {
    // The data must match its dimensions exactly, and an uncompressed image is refused here. A
    // refusal uses up no id.
    if (image.compression == BlockCompression::None || image.width == 0 || image.height == 0 ||
        image.rgba.size() != image_bytes(image.width, image.height, image.compression))
        return std::nullopt;
    const TextureId id{next_++};
    entries_[id] = Entry{std::string(name), image.width, image.height, image.options, image.compression};
    pending_.set.emplace_back(id, std::make_shared<const ImageData>(std::move(image)));
    return id;
}

std::optional<BlockCompression> TextureRegistry::compression(TextureId id) const {
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    return it->second.compression;
}

bool TextureRegistry::set(TextureId id, ImageData image) {
    auto it = entries_.find(id);
    // An id that was freed or never given out is refused, so nothing is queued for a texture that
    // does not exist. The entry's name is left as it was.
    if (it == entries_.end()) return false;
    it->second.width = image.width;
    it->second.height = image.height;
    it->second.options = image.options;
    it->second.compression = image.compression;
    pending_.set.emplace_back(id, std::make_shared<const ImageData>(std::move(image)));
    return true;
}

void TextureRegistry::free(TextureId id) {
    // A second call for the same id stops here, so it is queued for release once.
    if (!entries_.erase(id)) return;
    // An image still waiting for the GPU is not sent after its texture is gone.
    std::erase_if(pending_.set, [&](const auto& entry) { return entry.first == id; });
    pending_.free.push_back(id);
}

std::optional<TextureOptions> TextureRegistry::options(TextureId id) const {
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    return it->second.options;
}

std::size_t TextureRegistry::count(std::string_view name) const {
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.second.name == name; }));
}

TextureHandle& TextureHandle::operator=(TextureHandle&& other) noexcept {
    // Without this test, assigning a handle to itself would free its own texture.
    if (this != &other) {
        reset();
        ctx_ = std::move(other.ctx_);
        id_ = std::exchange(other.id_, std::nullopt);
    }
    return *this;
}

void TextureHandle::reset() {
    if (!id_) return;
    // The handle does not keep the context alive. When the context is gone, the handle merely
    // forgets its id.
    if (auto ctx = ctx_.lock()) ctx->textures().free(*id_);
    id_.reset();
    ctx_.reset();
}

std::optional<TextureId> TextureRegistry::find(std::string_view name) const {
    for (const auto& [id, entry] : entries_)
        if (entry.name == name) return id;
    return std::nullopt;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> TextureRegistry::size(TextureId id) const {
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    return std::pair{it->second.width, it->second.height};
}

// ---- Fonts --------------------------------------------------------------------------------

void Context::prepare_fonts() {
    const float ppp = pixels_per_point();
    // The scale changes with the zoom factor or with the window's native scale, and either one
    // calls for a new atlas.
    if (!fonts_dirty_ && !engine_->glyphs_dirty && engine_->built_ppp == ppp) return;
    engine_->build_fonts(fonts_, ppp, style());
    fonts_dirty_ = false;
}

void Context::note_text(std::string_view text) { engine_->note_text(text); }

Vec2 Context::text_size(std::string_view text, TextStyle style) const {
    engine_->note_text(text);
    // The style must have an entry in text_sizes; format_of, in contrast, falls back to a size of
    // 14.
    return engine_->text_size(text, style, this->style().text_sizes.at(style));
}

TextFormat Context::format_of(TextStyle style) const {
    const auto& sizes = this->style().text_sizes;
    auto it = sizes.find(style);
    return TextFormat{it != sizes.end() ? it->second : 14.0f, family_of(style)};
}

namespace {

// The text up to its first line break.
std::string_view first_row(std::string_view text) { return text.substr(0, text.find('\n')); }

}  // namespace

Galley Context::layout(std::string_view text, TextFormat format, TextWrap wrap) const {
    engine_->note_text(text);
    Galley g;
    g.format = format;
    g.style = TextStyle::Body;
    // Finds the named style whose size and family equal the format's; Body stands when none does.
    for (const auto& [ts, size] : style().text_sizes)
        if (size == format.size && family_of(ts) == format.family) {
            g.style = ts;
            break;
        }
    ImFont* font = engine_->font_for(format.family, format.size);
    const float size = format.size;
    auto measure = [&](std::string_view t, float wrap_width) -> Vec2 {
        // With no font to measure with, text has no width but still takes one line of height.
        if (!font) return {0, size};
        const ImVec2 s = font->CalcTextSizeA(size, FLT_MAX, wrap_width, t.data(), t.data() + t.size());
        return {s.x, s.y};
    };
    if (wrap.one_row) {
        const float limit = std::isfinite(wrap.width) ? std::max(wrap.width, 0.0f) : FLT_MAX;
        const std::string_view row = first_row(text);
        const Vec2 whole = measure(row, 0);
        // A second line cannot be shown in one row, so such text is cut and marked with "…" even
        // when its first line fits.
        if (row.size() == text.size() && whole.x <= limit) {
            g.text = std::string(text);
            g.size = whole;
            return g;
        }
        // Cut at the last character after which "…" still fits.
        constexpr std::string_view ellipsis = "\xE2\x80\xA6";
        // With a limit of 100 and an ellipsis 10 wide, the room is 90: three characters of 30 fit
        // and the fourth is dropped. When the room is negative, the ellipsis stands alone.
        const float room = limit - measure(ellipsis, 0).x;
        // Character advances are stored for the font's own size and must be scaled to the
        // requested one.
        const float scale = font ? size / font->FontSize : 1.0f;
        float run = 0;
        std::size_t keep = 0;
        for (const char* p = row.data(); p < row.data() + row.size();) {
            unsigned int c = 0;
            const int n = ImTextCharFromUtf8(&c, p, row.data() + row.size());
            const float advance = font ? font->GetCharAdvance(static_cast<ImWchar>(c)) * scale : 0.0f;
            if (run + advance > room) break;
            run += advance;
            // Steps over whole UTF-8 sequences, so the cut does not split a character. Moving on
            // by at least one byte keeps the loop from hanging.
            p += n > 0 ? n : 1;
            keep = static_cast<std::size_t>(p - row.data());
        }
        g.text = std::string(row.substr(0, keep));
        g.text += ellipsis;
        g.elided = true;
        g.size = measure(g.text, 0);
        return g;
    }
    g.text = std::string(text);
    if (std::isfinite(wrap.width)) {
        // The toolkit takes a wrap width of 0 as no wrapping, so a zero or negative width becomes
        // a tiny positive one.
        g.wrap_width = std::max(wrap.width, 1e-3f);
        g.size = measure(text, g.wrap_width);
    } else {
        g.size = measure(text, 0);
    }
    const float line = font ? size : 0.0f;
    // A line is as tall as the font size, so a height of 42 at size 14 makes 3 rows. Empty text
    // still counts as one.
    g.rows = line > 0 ? std::max(1, static_cast<int>(std::lround(g.size.y / line))) : 1;
    return g;
}

bool Context::pointer_rests_on(const Response& r) {
    if (!r.contains_pointer) return false;
    const auto& p = *pointer_;
    if (p.down[0] || p.down[1] || p.down[2]) return false;
    const double rested = input_.time_ - rest_since_;
    if (rested >= hover_rest_seconds) return true;
    // A resting pointer sends no events, so without this request no frame would come to show the
    // tooltip. After 0.2 seconds of rest it asks for a frame in 0.3.
    request_repaint_after(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(hover_rest_seconds - rested)));
    return false;
}

// The widget must already have its node in this frame; otherwise the call does nothing.
void Context::set_labelled_by(Id widget, Id label) {
    for (auto it = access_.rbegin(); it != access_.rend(); ++it)
        if (it->id == widget) {
            it->labelled_by = label;
            return;
        }
}

void Context::output_event(WidgetEvent event) { events_out_.push_back(std::move(event)); }

void Context::describe(Id id, Rect rect, const WidgetInfo& info) {
    AccessNode* node = nullptr;
    // Searched from the back, since the node being described is usually among the latest. A node
    // already recorded is updated and keeps its rectangle.
    for (auto it = access_.rbegin(); it != access_.rend(); ++it)
        if (it->id == id) {
            node = &*it;
            break;
        }
    if (!node) {
        access_.push_back(AccessNode{id, Role::None, {}, rect, info.enabled, focused_ == id, std::nullopt, std::nullopt});
        node = &access_.back();
    }
    switch (info.kind) {
    case WidgetKind::Button:
    case WidgetKind::SelectableLabel: node->role = Role::Button; break;
    case WidgetKind::Image: node->role = Role::Image; break;
    case WidgetKind::Label: node->role = Role::Label; break;
    case WidgetKind::Checkbox: node->role = Role::CheckBox; break;
    case WidgetKind::TextEdit: node->role = Role::TextInput; break;
    case WidgetKind::Window: node->role = Role::Window; break;
    default: node->role = Role::None; break;
    }
    // Without a label in the info, a label set earlier on the node stays.
    if (info.label) node->label = *info.label;
    node->enabled = info.enabled;
    // A check box's selected state is its check; any other widget's is a toggle's state.
    (info.kind == WidgetKind::Checkbox ? node->checked : node->toggled) = info.selected;
}

}  // namespace ui::tk
