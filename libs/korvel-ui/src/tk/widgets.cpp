// The separator, the selectable entry, the link, the scroll area and the drop-down.
#include <algorithm>
#include <cmath>
#include <string>

#include "korvel_ui/tk.hpp"
#include "tk/engine.hpp"

namespace ui::tk {

namespace {

// A separator takes this much room along the layout direction and draws its line through the
// middle of it.
constexpr float separator_space = 6;
constexpr float scroll_bar_gap = 2;
// Floor for the handle's length, so very long content still leaves something to grab. It applies
// when the caller passes no ScrollBarStyle of its own.
constexpr float scroll_handle_min = 12;
constexpr float combo_gap = 4;  // between the button and its list

// What a drop-down keeps between frames under its id.
struct ComboMemory {
    // Changed by a click on the button, by Escape, by a pick or outside click, and from outside
    // through open_combo().
    bool open = false;
    // Zero means not measured yet, and combo() then places the list as if it had its full
    // max_height.
    float list_height = 0;  // the open list's height in the last frame
};

// Only looks at the events and leaves them in place; combo() consumes the key itself once it knows
// the list has entries to move through. A press with a modifier held does not count.
bool pressed(const InputState& input, Key key) {
    return std::any_of(input.events().begin(), input.events().end(), [&](const InputEvent& e) {
        auto* k = std::get_if<KeyEvent>(&e);
        return k && k->key == key && k->pressed && !k->modifiers.any();
    });
}

}  // namespace

// Reads the stored record first so that the measured list height survives the change. combo()
// works on its own copy from start to end and then writes it back, so a change made here has to
// come before or after that combo's call, not from inside its list.
void Context::open_combo(Id id, bool open) {
    ComboMemory memory = get_temp<ComboMemory>(id).value_or(ComboMemory{});
    memory.open = open;
    insert_temp(id, memory);
}

bool Context::combo_open(Id id) const { return get_temp<ComboMemory>(id).value_or(ComboMemory{}).open; }

void Ui::separator() {
    const Stroke line = style_->widgets.noninteractive.outline;
    if (direction_ == Direction::TopDown) {
        const Rect r = allocate({available().width(), separator_space});
        painter().line({r.min.x, r.center().y}, {r.max.x, r.center().y}, line);
    } else {
        const Rect r = allocate({separator_space, available().height()});
        painter().line({r.center().x, r.min.y}, {r.center().x, r.max.y}, line);
    }
}

// In a top-down layout the entry takes the whole available width, so the highlight and the click
// area span the row; in a horizontal one it is as wide as its text and padding. It is never
// shorter than the style's interact_height.
Response Ui::selectable(Id id, std::string_view text, bool selected) {
    const Vec2 pad = style_->button_padding;
    const Galley g = layout_text(text, TextStyle::Button);
    const float width = direction_ == Direction::TopDown ? std::max(available().width(), g.size.x + 2 * pad.x) : g.size.x + 2 * pad.x;
    const Rect rect = allocate({width, std::max(g.size.y + 2 * pad.y, style_->interact_height)});
    Response r = interact(rect, id, Sense::clickable(), Role::Button, text);
    // The toggled state belongs on the access record of this entry. The id check keeps it from
    // landing on another widget's record when the newest one is not this entry's.
    if (!ctx_->access_.empty() && ctx_->access_.back().id == id) ctx_->access_.back().toggled = selected;
    const WidgetVisuals& v = visuals_for(r);
    const Painter p = painter();
    // An entry that is neither selected, hovered nor focused gets no background at all. Hovering
    // or pressing a selected entry replaces the selection fill, so the pointer feedback stays
    // visible.
    if (selected || r.hovered || r.has_focus) {
        const Colour fill = selected && !r.hovered && !r.pressed ? style_->selection_fill : v.optional_fill;
        p.rect(rect, CornerRadius::same(v.corner_radius), fill, v.outline, StrokeKind::Inside);
    }
    // The selection has its own text colour, which the widget visuals know nothing about, so
    // dimming for the disabled state is done here by hand.
    const Colour colour = !selected ? widget_text_colour(*style_, v, enabled_)
                          : enabled_ ? style_->selection_stroke.colour
                                     : style_->selection_stroke.colour.gamma_multiply(0.5f);
    p.with_clip(rect).text({rect.min.x + pad.x, rect.center().y - g.size.y / 2}, g, colour);
    return r;
}

Response Ui::link(Id id, std::string_view text) {
    const Galley g = layout_text(text, TextStyle::Body);
    const Rect rect = allocate(g.size);
    Response r = interact(rect, id, Sense::clickable(), Role::Link, text);
    const Colour colour = enabled_ ? style_->hyperlink : style_->hyperlink.gamma_multiply(0.5f);
    const Painter p = painter();
    p.text(rect.min, g, colour);
    // A stroke of 1 centred half a point above the bottom edge covers just the last point of the
    // rectangle, so the underline stays within the allocated space.
    if (r.hovered || r.has_focus) p.line({rect.min.x, rect.max.y - 0.5f}, {rect.max.x, rect.max.y - 0.5f}, Stroke{1, colour});
    if (r.hovered) ctx_->set_cursor_icon(CursorIcon::PointingHand);
    return r;
}

ScrollState Ui::scroll_area(Id id, float max_height, const std::function<void(Ui&)>& body) {
    return scroll_region(id, max_height, std::nullopt, std::nullopt, [&](Ui& inner, Rect) { body(inner); });
}

// Passing the height both as the limit and as the fixed height stops the view from following its
// content. The body also learns which part is visible, so it can draw only that.
ScrollState Ui::scroll_area(const FixedScrollSpec& spec, const std::function<void(Ui&, Rect shown)>& body) {
    const float height = std::max(spec.height, 0.0f);
    return scroll_region(spec.id, height, height, spec.offset, body);
}

ScrollState Ui::scroll_area(const ScrollSpec& spec, const std::function<void(Ui&)>& body) {
    // NaN is tested first because std::max(NaN, 0) returns NaN. A max_height of at least zero also
    // keeps the bounds of the clamp below in order.
    const float max_height = std::isnan(spec.max_height) ? 0.0f : std::max(spec.max_height, 0.0f);
    const float min_height = std::isnan(spec.min_height) ? 0.0f : std::clamp(spec.min_height, 0.0f, max_height);
    // With no range left between the limits the height is simply fixed: a minimum of 200 with a
    // maximum of 120 is cut to 120 and gives a fixed view of 120.
    const std::optional<float> fixed = min_height >= max_height ? std::optional<float>(max_height) : std::nullopt;
    return scroll_region(spec.id, max_height, fixed, spec.offset, [&](Ui& inner, Rect) { body(inner); }, min_height, spec.bar);
}

// Lays the body out with the content height measured in the last frame, then measures it again and
// settles this frame's height and offset from the new value. When the two disagree it asks for
// another frame, so a change in content takes one frame to settle.
ScrollState Ui::scroll_region(Id id, float max_height, std::optional<float> fixed_height, std::optional<float> offset_given,
                              const std::function<void(Ui&, Rect shown)>& body, float min_height,
                              std::optional<ScrollBarStyle> bar_style) {
    Context& c = *ctx_;
    ScrollState state = c.get_temp<ScrollState>(id).value_or(ScrollState{});
    // An offset that is not finite is ignored and the remembered one stays; a finite one may be
    // out of range, since it is clamped below.
    if (offset_given && std::isfinite(*offset_given)) state.offset = *offset_given;
    max_height = std::max(max_height, 0.0f);
    const Rect avail = available();
    // Content that was never measured gets the full max_height. After that the view follows it:
    // with limits 40 and 200, content of 90 gives a view of 90.
    const float view = fixed_height ? *fixed_height
                       : state.content_height > 0 ? std::clamp(state.content_height, min_height, max_height)
                                                  : max_height;
    const Rect viewport = Rect::from_min_size({avail.min.x, avail.min.y}, {avail.width(), view});
    // The half point of tolerance keeps a rounding difference from narrowing the content for a
    // bar.
    const bool bar = state.content_height > view + 0.5f;
    const ScrollBarStyle look = bar_style.value_or(ScrollBarStyle{style_->scroll_bar_width, scroll_handle_min, scroll_bar_gap, false});
    const float bar_width = look.width;

    // The wheel scrolls the area under the pointer.
    const auto& pointer = c.pointer_->pos;
    // This runs before the body, so an outer region asks for the wheel movement before any region
    // nested in it. The clip test rules out parts of the viewport that an enclosing region hides.
    if (pointer && viewport.contains(*pointer) && clip_.contains(*pointer) && c.area_takes_input(area_, layer_) && c.area_under_pointer() == area_) {
        const float dy = c.input_.take_scroll_delta().y;
        state.offset -= dy;
    }
    state.offset = std::clamp(state.offset, 0.0f, std::max(0.0f, state.content_height - view));

    const float top = viewport.min.y - state.offset;
    const float inner_right = viewport.max.x - (bar ? bar_width + look.inner_margin : 0.0f);
    // The child starts above the viewport by the offset and is practically unlimited in height, so
    // the content lays itself out in full; the clip set next hides what lies outside the view.
    Ui inner = make_child(Rect{{viewport.min.x, top}, {inner_right, top + 1e6f}}, Direction::TopDown);
    inner.clip_ = clip_.intersect(viewport);
    // The rectangle is in the content's own coordinates: an offset of 50 with a view of 100
    // reports y from 50 to 150.
    body(inner, Rect{{0, state.offset}, {inner_right - viewport.min.x, state.offset + view}});
    const float content = inner.used_any_ ? inner.used_.max.y - top : 0.0f;
    const float shown = fixed_height ? view : std::clamp(content, min_height, max_height);
    const Rect used{viewport.min, {viewport.max.x, viewport.min.y + shown}};
    const float room = std::max(0.0f, content - shown);
    // The content may have shrunk while the body ran, so the offset is limited again, now by the
    // measured height.
    float offset = std::clamp(state.offset, 0.0f, room);

    if (room > 0) {
        const Rect track{{used.max.x - bar_width, used.min.y}, used.max};
        // The handle is to the view as the view is to the content: a view of 100 over content of
        // 400 gives 25. Content of 2000 would give 5, which is raised to handle_min, but never
        // beyond the view itself.
        const float handle = std::min(shown, std::max(look.handle_min, shown * shown / content));
        const Response drag = interact(track, id.with("scroll-bar"), Sense::draggable());
        // Pointer movement is scaled from the handle's travel to the scroll range: with a range of
        // 300 and a travel of 75, one point of drag scrolls four. The test for a handle shorter
        // than the view avoids a division by zero.
        if (drag.dragged && shown > handle) offset = std::clamp(offset + drag.drag_delta.y * room / (shown - handle), 0.0f, room);
        const float y = track.min.y + (room > 0 ? offset / room : 0.0f) * (shown - handle);
        const WidgetVisuals& v = visuals_for(drag);
        if (look.solid) painter().rect_filled(track, bar_width / 2, style_->extreme_background);
        painter().rect_filled(Rect{{track.min.x, y}, {track.max.x, y + handle}}, bar_width / 2, v.outline.colour);
    }
    advance_past(used);
    const ScrollState next{offset, content, shown};
    // The comparison is with the state the body was laid out with. A wheel step is already in it
    // and on screen, whereas a drag moves the offset after the body was drawn and shows only in
    // the next frame.
    if (!(next == state) || state.viewport_height != shown) c.request_repaint();
    c.insert_temp(id, next);
    return next;
}

// Handles the button first, then, if open, draws the list in an area of its own, and last moves
// the focus or closes the list. The open state and height live in a local copy that is stored at
// the end.
ComboResponse Ui::combo(const ComboSpec& spec, const std::function<void(Ui&)>& list) {
    Context& c = *ctx_;
    ComboMemory memory = c.get_temp<ComboMemory>(spec.id).value_or(ComboMemory{});
    const Rect rect = allocate({spec.width, style_->interact_height});
    ComboResponse out;
    out.button = interact(rect, spec.id, Sense::clickable(), Role::ComboBox, spec.text);
    if (out.button.activated()) memory.open = !memory.open;
    if (!enabled_) memory.open = false;
    // Escape is consumed only while the list is open; with a closed list it stays available to
    // whatever else handles it.
    if (memory.open && c.input_.consume_key({}, Key::Escape)) {
        memory.open = false;
        c.request_focus(spec.id);
    }

    const WidgetVisuals& look = memory.open ? style_->widgets.open : visuals_for(out.button);
    const Painter p = painter();
    p.rect(rect, CornerRadius::same(look.corner_radius), look.optional_fill, look.outline, StrokeKind::Inside);
    const float pad = style_->button_padding.x;
    const float icon = style_->icon_width;
    const Rect marker = Rect::from_min_size({rect.max.x - pad - icon, rect.center().y - icon / 2}, {icon, icon});
    // The text may run from the left padding to half an item spacing before the marker. The limit
    // of zero covers a button too narrow for both.
    const Galley text = layout(spec.text, ctx_->format_of(TextStyle::Button), TextWrap::elide(std::max(0.0f, marker.min.x - style_->item_spacing.x / 2 - rect.min.x - pad)));
    p.with_clip(rect).text({rect.min.x + pad, rect.center().y - text.size.y / 2}, text, widget_text_colour(*style_, look, enabled_));
    if (spec.marker) spec.marker(*this, marker, look);

    if (memory.open) {
        const Rect screen = c.screen_rect();
        const float margin = style_->menu_margin;
        const float expected = memory.list_height > 0 ? memory.list_height : spec.max_height;
        Vec2 at{rect.min.x, rect.max.y + combo_gap};
        // The list moves above the button only if it overflows below and fits above. With a button
        // from 560 to 592, a screen ending at 600 and a list of 200, it would end at 796 below, so
        // it starts at 560 - 4 - 200 = 356.
        if (at.y + expected > screen.max.y && rect.min.y - combo_gap - expected >= screen.min.y) at.y = rect.min.y - combo_gap - expected;
        // A list opened inside a modal area lies in the modal layer, above the area it belongs to.
        AreaSpec area{"combo-list#" + std::to_string(spec.id.value), layer_ == Layer::Modal ? Layer::Modal : Layer::Foreground,
                      Rect::from_min_size(at, {spec.width, expected}), true, style_, true};
        const Id area_id = Id::from(area.name);
        // Whatever the list adds to the focus order comes after this index, which is how its
        // entries are told from the widgets before it.
        const std::size_t first_focusable = c.focus_order_.size();
        Rect frame;
        c.area(area, [&](Ui& popup) {
            const Painter pp = popup.painter();
            // The panel's height is known only after the entries are laid out, yet it must lie
            // beneath them. The underlay holds its place in the paint order until then.
            Underlay under = pp.begin_underlay();
            const Rect inner{{at.x + margin, at.y + margin}, {at.x + spec.width - margin, at.y + expected}};
            const Rect used = popup.child(inner, Direction::TopDown, [&](Ui& content) {
                content.scroll_area(spec.id.with("list"), std::max(0.0f, spec.max_height - 2 * margin), list);
            });
            // The inner max covers an empty list, which still gets a frame of twice the margin.
            frame = Rect{at, {at.x + spec.width, std::max(used.max.y, at.y + margin) + margin}};
            const Style& st = *style_;
            pp.end_underlay(std::move(under), [&](const Painter& under_painter) {
                under_painter.shadow(frame, CornerRadius::same(st.menu_radius), st.popup_shadow);
                under_painter.rect(frame, CornerRadius::same(st.menu_radius), st.window_fill, st.window_stroke, StrokeKind::Inside);
            });
        });
        // The area was opened with the expected height; from here on it has the measured one.
        c.resize_area(area_id, frame);
        out.open = true;
        out.list = frame;
        // The height feeds the placement at the top of the next frame, so a change needs that
        // frame to be drawn.
        if (memory.list_height != frame.height()) c.request_repaint();
        memory.list_height = frame.height();

        // The arrow keys move the focus through the list's entries.
        const std::vector<Id> entries(c.focus_order_.begin() + static_cast<std::ptrdiff_t>(first_focusable), c.focus_order_.end());
        auto inside = [&](std::optional<Id> id) { return id && std::find(entries.begin(), entries.end(), *id) != entries.end(); };
        for (Key key : {Key::ArrowDown, Key::ArrowUp}) {
            if (entries.empty() || !pressed(c.input_, key)) continue;
            c.input_.consume_key({}, key);
            auto at_focus = c.focused_ ? std::find(entries.begin(), entries.end(), *c.focused_) : entries.end();
            std::size_t next;
            // With the focus outside the list, Down enters at the first entry and Up at the last.
            // Inside, movement stops at the ends without wrapping: among 5 entries, Down on index
            // 4 stays at 4.
            if (at_focus == entries.end())
                next = key == Key::ArrowDown ? 0 : entries.size() - 1;
            else {
                const auto here = static_cast<std::size_t>(at_focus - entries.begin());
                next = key == Key::ArrowDown ? std::min(here + 1, entries.size() - 1) : (here == 0 ? 0 : here - 1);
            }
            c.request_focus(entries[next]);
        }

        // A pick closes the list, and so does a click outside the button and the list.
        const auto& pointer = c.pointer_->pos;
        // The button's own rectangle is excluded because its click has already toggled the list;
        // otherwise the click that opens it would close it in the same frame.
        const bool outside = c.input_.any_click() && pointer && !rect.contains(*pointer) && !frame.contains(*pointer);
        if (c.activated_in(area_id) || outside) {
            memory.open = false;
            // Focus goes back to the button only if it was in the list, so a click that focused
            // another widget is left alone.
            if (inside(c.focused_)) c.request_focus(spec.id);
            c.request_repaint();
        }
    }
    c.insert_temp(spec.id, memory);
    return out;
}

}  // namespace ui::tk
