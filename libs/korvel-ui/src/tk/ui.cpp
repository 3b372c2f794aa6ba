// Regions, interaction, the painter and the basic widgets.
#include <algorithm>
#include <cmath>

#include "korvel_ui/tk.hpp"
#include "tk/engine.hpp"

namespace ui::tk {

// ---- Ui -----------------------------------------------------------------------------------

Ui::Ui(Context* ctx, Id id, Rect max_rect, Direction direction, std::shared_ptr<const Style> style, bool enabled, Id area,
       void* draw_list, Rect clip, Layer layer)
    : ctx_(ctx), id_(id), max_rect_(max_rect), direction_(direction), style_(std::move(style)), enabled_(enabled), area_(area),
      draw_list_(draw_list), clip_(clip), layer_(layer), auto_base_(id) {
    cursor_ = direction == Direction::RightToLeft ? Vec2{max_rect.max.x, max_rect.min.y} : max_rect.min;
}

// The counter makes ids depend on call order: with no child region made in between, the first call
// ends in 0 and the next in 1. A widget that appears or vanishes earlier in the region shifts the
// automatic ids after it, so state keyed by such an id needs a stable sequence of calls.
Id Ui::next_auto_id() { return auto_base_.with("auto").with(auto_count_++); }

Painter Ui::painter() const {
    Painter p;
    p.ctx_ = ctx_;
    p.draw_list_ = draw_list_;
    p.area_ = area_;
    p.clip_ = clip_;
    return p;
}

// What is left of max_rect_ beyond the cursor; the cross axis keeps its full extent. Nothing is
// clamped, so once the cursor has passed the far edge the width or height comes out negative, and
// callers that need a positive size must guard for it as label_layout does.
Rect Ui::available() const {
    switch (direction_) {
    case Direction::TopDown: return {{max_rect_.min.x, cursor_.y}, max_rect_.max};
    case Direction::LeftToRight: return {{cursor_.x, max_rect_.min.y}, max_rect_.max};
    case Direction::RightToLeft: return {max_rect_.min, {cursor_.x, max_rect_.max.y}};
    }
    return max_rect_;
}

Ui Ui::make_child(Rect rect, Direction direction) {
    // A child region paints within its parent's clip, not its own rectangle: content that runs
    // past the region (a long label, a tall value centred on a band) stays visible.
    Ui c(ctx_, id_, rect, direction, style_, enabled_, area_, draw_list_, clip_, layer_);
    // Draws on the same counter as next_auto_id, so sibling regions get different bases. id_ is
    // inherited unchanged, which means ids built from text or keys do not differ between a child
    // and its parent.
    c.auto_base_ = auto_base_.with("child").with(auto_count_++);
    return c;
}

Rect Ui::used_rect() const { return used_any_ ? used_ : Rect{max_rect_.min, max_rect_.min}; }

// Runs body in a rectangle the caller has chosen and returns what it used. Neither the cursor nor
// used_ of this region moves, so the caller must account for the space itself.
Rect Ui::child(Rect rect, Direction direction, const std::function<void(Ui&)>& body, Align cross) {
    Ui c = make_child(rect, direction);
    c.cross_ = cross;
    if (direction == Direction::RightToLeft) c.cursor_ = {rect.max.x, rect.min.y};
    body(c);
    if (c.used_any_) return c.used_;
    // An empty body yields a zero-sized rectangle at the corner where layout would have started,
    // which is the top right for right-to-left.
    return direction == Direction::RightToLeft ? Rect{{rect.max.x, rect.min.y}, {rect.max.x, rect.min.y}} : Rect{rect.min, rect.min};
}

// Shared by scope, push_id and scope_with_id. The body runs in a child covering the remaining
// space with the same direction and alignment, and the space it used is then claimed here. An
// empty body claims nothing, not even item spacing.
void Ui::run_scope(std::optional<Id> id, const std::function<void(Ui&)>& body) {
    Ui c = make_child(available(), direction_);
    c.cross_ = cross_;
    if (id) {
        c.id_ = *id;
        // Restarting the automatic ids from the given id makes them independent of how many
        // widgets came before this scope.
        c.auto_base_ = *id;
    }
    body(c);
    if (c.used_any_) advance_past(c.used_);
}

void Ui::scope(const std::function<void(Ui&)>& body) { run_scope(std::nullopt, body); }
void Ui::push_id(std::uint64_t salt, const std::function<void(Ui&)>& body) { run_scope(id_.with(salt), body); }
void Ui::push_id(std::string_view salt, const std::function<void(Ui&)>& body) { run_scope(id_.with(salt), body); }
void Ui::scope_with_id(Id id, const std::function<void(Ui&)>& body) { run_scope(id, body); }

void Ui::set_min_height(float height) {
    // Written as a negated comparison so that NaN is turned away together with zero and negative
    // heights.
    if (!(height > 0)) return;
    max_rect_.max.y = std::max(max_rect_.max.y, max_rect_.min.y + height);
    // A strip of zero width is enough to stretch used_ vertically without claiming any width. The
    // cursor stays put, so later widgets still start where they would have.
    const Rect tall{max_rect_.min, {max_rect_.min.x, max_rect_.min.y + height}};
    if (!used_any_) {
        used_ = tall;
        used_any_ = true;
    } else {
        used_ = {{used_.min.x, std::min(used_.min.y, tall.min.y)}, {used_.max.x, std::max(used_.max.y, tall.max.y)}};
    }
}

// Fixes the width by moving the edge away from the start of the layout: the left one for
// right-to-left, otherwise the right one. Zero is accepted and collapses max_rect_, but
// set_min_width then returns early and used_ is left alone.
void Ui::set_width(float width) {
    if (!(width >= 0)) return;
    if (direction_ == Direction::RightToLeft)
        max_rect_.min.x = max_rect_.max.x - width;
    else
        max_rect_.max.x = max_rect_.min.x + width;
    set_min_width(width);
}

// Claims a rectangle that has already been laid out, unlike allocate, which picks the place
// itself. The max and min keep the cursor from moving backwards: with the cursor at y 50 and
// spacing 4, a rectangle ending at 30 leaves it at 50, while one ending at 60 moves it to 64.
void Ui::advance_past(Rect r) {
    switch (direction_) {
    case Direction::TopDown: cursor_.y = std::max(cursor_.y, r.max.y + style_->item_spacing.y); break;
    case Direction::LeftToRight: cursor_.x = std::max(cursor_.x, r.max.x + style_->item_spacing.x); break;
    case Direction::RightToLeft: cursor_.x = std::min(cursor_.x, r.min.x - style_->item_spacing.x); break;
    }
    if (!used_any_) {
        used_ = r;
        used_any_ = true;
    } else {
        used_ = {{std::min(used_.min.x, r.min.x), std::min(used_.min.y, r.min.y)}, {std::max(used_.max.x, r.max.x), std::max(used_.max.y, r.max.y)}};
    }
}

void Ui::set_min_width(float width) {
    if (!(width > 0)) return;
    if (max_rect_.width() < width) {
        if (direction_ == Direction::RightToLeft)
            max_rect_.min.x = max_rect_.max.x - width;
        else
            max_rect_.max.x = max_rect_.min.x + width;
    }
    // A strip of zero height along the top, anchored at the side where layout starts, so that
    // used_ reaches the width without gaining height.
    const Rect wide = direction_ == Direction::RightToLeft ? Rect{{max_rect_.max.x - width, max_rect_.min.y}, {max_rect_.max.x, max_rect_.min.y}}
                                                           : Rect{max_rect_.min, {max_rect_.min.x + width, max_rect_.min.y}};
    if (!used_any_) {
        used_ = wide;
        used_any_ = true;
    } else {
        used_ = {{std::min(used_.min.x, wide.min.x), used_.min.y}, {std::max(used_.max.x, wide.max.x), used_.max.y}};
    }
}

void Ui::horizontal(const std::function<void(Ui&)>& body) {
    Rect a = available();
    // Limits the row to one interaction height, so that cross alignment centres widgets on that
    // band and not on all the space left below.
    a.max.y = std::min(a.max.y, a.min.y + style_->interact_height);
    Ui c = make_child(a, Direction::LeftToRight);
    body(c);
    const float width = c.used_any_ ? c.used_.max.x - a.min.x : 0.0f;
    // The row is never lower than interact_height but grows with its content: at a height of 24,
    // content reaching 10 down gives 24 and content reaching 30 gives 30.
    const float height = c.used_any_ ? std::max(c.used_.max.y - a.min.y, style_->interact_height) : style_->interact_height;
    allocate({width, height});
}

void Ui::right_to_left(const std::function<void(Ui&)>& body) {
    Rect a = available();
    a.max.y = std::min(a.max.y, a.min.y + style_->interact_height);
    Ui c = make_child(a, Direction::RightToLeft);
    body(c);
    const float height = c.used_any_ ? std::max(c.used_.max.y - a.min.y, style_->interact_height) : style_->interact_height;
    // Claims the full width whatever was used, because the content is anchored to the right edge
    // and not to the left.
    allocate({a.width(), height});
}

void Ui::vertical(const std::function<void(Ui&)>& body) {
    Rect a = available();
    Ui c = make_child(a, Direction::TopDown);
    body(c);
    const float width = c.used_any_ ? c.used_.max.x - a.min.x : 0.0f;
    const float height = c.used_any_ ? c.used_.max.y - a.min.y : 0.0f;
    // An empty body still allocates a zero-sized rectangle, so the cursor moves on by one item
    // spacing.
    allocate({width, height});
}

// Changes id_ on this same region, with no child, so layout carries on unbroken. auto_base_ is
// untouched: ids from next_auto_id do not depend on the name, in contrast to push_id.
void Ui::id_scope(std::string_view name, const std::function<void(Ui&)>& body) {
    const Id saved = id_;
    id_ = id_.with(name);
    body(*this);
    id_ = saved;
}

void Ui::style_scope(const std::function<void(Style&)>& change, const std::function<void(Ui&)>& body) {
    auto saved = style_;
    // The style is shared with other regions through the pointer, so the change is made to a copy.
    // Children created inside the body take over the copy and the spacing it holds.
    auto changed = std::make_shared<Style>(*style_);
    change(*changed);
    style_ = std::move(changed);
    body(*this);
    style_ = std::move(saved);
}

void Ui::disabled_scope(bool disabled, const std::function<void(Ui&)>& body) {
    const bool saved = enabled_;
    // Scopes can only switch off: passing false inside a disabled region leaves it disabled.
    if (disabled) enabled_ = false;
    body(*this);
    enabled_ = saved;
}

// Tells where allocate would put a widget of this size, without claiming it. For right-to-left the
// cursor marks the right edge, hence the subtraction.
Rect Ui::next_rect(Vec2 size) const {
    // Places an extent on the cross axis. Between 100 and 200 an extent of 40 starts at 100, 130
    // or 160 for Min, Centre and Max. A centred extent larger than the span sticks out equally on
    // both sides.
    auto across = [&](float start, float end, float extent) {
        switch (cross_) {
        case Align::Min: return start;
        case Align::Centre: return (start + end) / 2 - extent / 2;
        case Align::Max: return end - extent;
        }
        return start;
    };
    switch (direction_) {
    case Direction::TopDown: return Rect::from_min_size({across(max_rect_.min.x, max_rect_.max.x, size.x), cursor_.y}, size);
    case Direction::LeftToRight: return Rect::from_min_size({cursor_.x, across(max_rect_.min.y, max_rect_.max.y, size.y)}, size);
    case Direction::RightToLeft: return Rect::from_min_size({cursor_.x - size.x, across(max_rect_.min.y, max_rect_.max.y, size.y)}, size);
    }
    return Rect::from_min_size(cursor_, size);
}

Rect Ui::allocate(Vec2 size) {
    const Rect r = next_rect(size);
    switch (direction_) {
    case Direction::TopDown: cursor_.y += size.y + style_->item_spacing.y; break;
    case Direction::LeftToRight: cursor_.x += size.x + style_->item_spacing.x; break;
    case Direction::RightToLeft: cursor_.x -= size.x + style_->item_spacing.x; break;
    }
    // The first rectangle replaces used_ instead of being merged, otherwise the initial value of
    // used_ would be drawn into the bounds.
    if (!used_any_) {
        used_ = r;
        used_any_ = true;
    } else {
        used_ = {{std::min(used_.min.x, r.min.x), std::min(used_.min.y, r.min.y)}, {std::max(used_.max.x, r.max.x), std::max(used_.max.y, r.max.y)}};
    }
    return r;
}

// Moves only the cursor: no item spacing is added and used_ does not grow, so space after the last
// widget is not counted in the region's size.
void Ui::add_space(float points) {
    switch (direction_) {
    case Direction::TopDown: cursor_.y += points; break;
    case Direction::LeftToRight: cursor_.x += points; break;
    case Direction::RightToLeft: cursor_.x -= points; break;
    }
}

// Turns this frame's input into a Response for one widget. The order matters: hover is settled
// first, then who holds the pointer, then clicks and drags, and focus is read last because a press
// may just have requested it. Keyboard and accessibility events are taken out of the queue once
// handled.
Response Ui::interact(Rect rect, Id id, Sense sense, Role role, std::string_view label) {
    Context& c = *ctx_;
    auto& p = *c.pointer_;
    Response r;
    r.id = id;
    r.rect = rect;
    r.enabled = enabled_;
    const bool interactive = enabled_ && (sense.click || sense.drag || sense.focusable);

    const bool takes_input = c.area_takes_input(area_, layer_);
    // Below a modal area a widget can neither be reached with Tab nor activated from the keyboard.
    if (sense.focusable && enabled_ && takes_input) {
        c.focus_order_.push_back(id);
        if (c.focused_ == id) c.focus_seen_ = true;
    }
    // The clip test keeps a widget from reacting where it is cut off, and the area test keeps it
    // from reacting through another area lying on top.
    if (takes_input && p.pos && clip_.contains(*p.pos) && rect.contains(*p.pos) && c.area_under_pointer() == area_) {
        // While another widget holds the pointer, only that widget counts as hovered.
        r.contains_pointer = !p.active || *p.active == id;
        r.hovered = enabled_ && r.contains_pointer;
    }
    if (interactive && takes_input && (sense.click || sense.drag)) {
        // The press claims the pointer, and the claim is what later ties the release to this
        // widget. Requiring no current holder means the first widget to claim it wins.
        if (p.pressed_now[0] && r.hovered && !p.active) {
            p.active = id;
            p.active_button = 0;
            if (sense.focusable) c.request_focus(id);
        } else if (sense.drag && sense.any_button && r.hovered && !p.active) {
            // Button 2 is tried first, so it wins when both go down in the same frame.
            for (const int b : {2, 1})
                if (p.pressed_now[b]) {
                    p.active = id;
                    p.active_button = b;
                    break;
                }
        }
        if (p.active == id) {
            p.active_seen = true;
            const int b = p.active_button;
            r.pressed = b == 0 && p.down[0];
            // Movement below the threshold is not a drag. The release frame is let in as well:
            // there dragged is false and drag_stopped true, and drag_delta still carries the last
            // movement.
            if (sense.drag && p.moved_far && (p.down[b] || p.released_now[b])) {
                r.dragged = p.down[b];
                r.drag_delta = p.pos ? *p.pos - p.previous_pos : Vec2{};
                r.drag_stopped = p.released_now[b];
                r.drag_started = p.drag_began_now;
                r.drag_button = static_cast<PointerButton>(b);
            }
            // A click needs the release to happen over the widget that took the press; sliding off
            // before letting go cancels it. The second click of a series sets both clicked and
            // double_clicked.
            if (b == 0 && p.released_now[0] && sense.click && p.click_now[0] && r.hovered) {
                r.clicked = true;
                r.double_clicked = p.click_count == 2;
                r.triple_clicked = p.click_count == 3;
            }
        }
        if (r.hovered && p.click_now[1] && sense.click) r.secondary_clicked = true;
    }

    // Keyboard focus and activation.
    r.has_focus = c.focused_ == id;
    // focus_reported_ remembers which widget was last told of its focus, so gained_focus is set in
    // one frame and not for as long as the focus lasts.
    if (r.has_focus && c.focus_reported_ != id) {
        r.gained_focus = true;
        c.focus_reported_ = id;
    }
    if (!r.has_focus && c.focus_reported_ == id && c.focused_ != id) {
        r.lost_focus = true;
        c.focus_reported_.reset();
    }
    if (r.has_focus && interactive && sense.click && takes_input) {
        auto& events = c.input_.events_;
        for (auto it = events.begin(); it != events.end(); ++it) {
            auto* key = std::get_if<KeyEvent>(&*it);
            if (key && key->pressed && (key->key == Key::Enter || key->key == Key::Space) && !key->modifiers.any()) {
                // Removing the event keeps one key press from activating a second widget. The loop
                // must end here, since the iterator is no longer valid after the erase.
                events.erase(it);
                r.keyboard_activated = true;
                break;
            }
        }
    }
    // Actions of assistive technologies addressed to this widget.
    {
        auto& events = c.input_.events_;
        for (auto it = events.begin(); it != events.end();) {
            auto* a = std::get_if<AccessEvent>(&*it);
            // An event addressed to this widget is consumed even when its action does not apply,
            // for example Activate on a disabled button. Steps add up: two increments and one
            // decrement give 1.
            if (a && a->target == id) {
                if (a->action == AccessAction::Activate && interactive && sense.click) r.accessibility_activated = true;
                // has_focus was read above, so this response does not yet reflect the request.
                if (a->action == AccessAction::Focus && sense.focusable && enabled_) c.request_focus(id);
                if (a->action == AccessAction::Increment && interactive) ++r.accessibility_steps;
                if (a->action == AccessAction::Decrement && interactive) --r.accessibility_steps;
                it = events.erase(it);
            } else {
                ++it;
            }
        }
    }

    if (role != Role::None) c.record_access(AccessNode{id, role, std::string(label), rect, enabled_, r.has_focus, std::nullopt, std::nullopt});
    // Only the last entry is compared, so a run of activations in one area is stored once, but an
    // area can return after another: A, A, B, A becomes A, B, A.
    if (r.activated() && (c.activated_areas_.empty() || c.activated_areas_.back() != area_)) c.activated_areas_.push_back(area_);
    return r;
}

Galley Ui::layout_text(std::string_view text, TextStyle style) const {
    Galley g;
    g.text = std::string(text);
    g.style = style;
    g.size = ctx_->text_size(text, style);
    g.format = ctx_->format_of(style);
    return g;
}

Galley Ui::layout(std::string_view text, TextFormat format, TextWrap wrap) const { return ctx_->layout(text, format, wrap); }

// The order is the priority: disabled beats everything, and pressed or dragged beats hovered, so a
// held widget keeps its active look when the pointer leaves it. The reference points into style_
// and must not outlive it.
const WidgetVisuals& Ui::visuals_for(const Response& r) const {
    const auto& w = style_->widgets;
    if (!r.enabled) return w.noninteractive;
    if (r.pressed || r.dragged) return w.active;
    if (r.hovered) return w.hovered;
    return w.inactive;
}


// The id comes from the text, so equal texts under the same id_ share one id, and a label whose
// text changes gets a new one.
Response Ui::label(std::string_view text, TextStyle style) {
    Galley g = layout_text(text, style);
    const Rect rect = allocate(g.size);
    const Id id = id_.with(text);
    Response r = interact(rect, id, Sense::hover(), Role::Label, text);
    painter().text(rect.min, g, widget_text_colour(*style_, style_->widgets.noninteractive, enabled_));
    return r;
}

Response Ui::label(std::string_view text, TextStyle style, Colour colour) {
    Galley g = layout_text(text, style);
    const Rect rect = allocate(g.size);
    Response r = interact(rect, id_.with(text), Sense::hover(), Role::Label, text);
    painter().text(rect.min, g, enabled_ ? colour : colour.gamma_multiply(0.5f));
    return r;
}

Galley Ui::label_layout(std::string_view text, TextFormat format, std::optional<TextWrap> wrap) const {
    // Only a top-down region wraps by default, at the width left; in a row the text keeps its
    // natural width. The floor of 1 covers a region with no width left.
    if (!wrap) wrap = direction_ == Direction::TopDown ? TextWrap::at(std::max(available().width(), 1.0f)) : TextWrap::natural();
    return layout(text, format, *wrap);
}

Response Ui::label(const Galley& g, std::optional<Colour> colour) {
    const Rect rect = allocate(g.size);
    Response r = interact(rect, id_.with(g.text), Sense::hover(), Role::Label, g.text);
    // The colour is fetched as if enabled, because the dimming on the next line has to apply
    // equally to a colour passed by the caller.
    const Colour c = colour.value_or(widget_text_colour(*style_, style_->widgets.noninteractive, true));
    painter().text(rect.min, g, enabled_ ? c : c.gamma_multiply(0.5f));
    return r;
}

// The id comes from id_key and not from the caption, so the text can change, even during a press,
// without the button losing its state.
Response Ui::button(std::string_view id_key, std::string_view text) {
    Galley g = layout_text(text, TextStyle::Button);
    const Vec2 pad = style_->button_padding;
    const Vec2 size{g.size.x + 2 * pad.x, std::max(g.size.y + 2 * pad.y, style_->interact_height)};
    const Rect rect = allocate(size);
    const Id id = id_.with(id_key);
    Response r = interact(rect, id, Sense::clickable(), Role::Button, text);
    // Chosen after interact, so that a press or hover shows in the same frame.
    const WidgetVisuals& v = visuals_for(r);
    Painter p = painter();
    p.rect_filled(rect, v.corner_radius, v.optional_fill);
    p.rect_stroke(rect, v.corner_radius, v.outline);
    const Vec2 at{rect.center().x - g.size.x / 2, rect.center().y - g.size.y / 2};
    p.text(at, g, widget_text_colour(*style_, v, enabled_));
    return r;
}

Response Ui::checkbox(std::string_view id_key, bool& value, std::string_view text) {
    Galley g = layout_text(text, TextStyle::Body);
    constexpr float box = 18;
    const Vec2 size{box + style_->item_spacing.x + g.size.x, std::max(box, style_->interact_height)};
    const Rect rect = allocate(size);
    const Id id = id_.with(id_key);
    Response r = interact(rect, id, Sense::clickable(), Role::CheckBox, text);
    // The value flips before painting, so the tick already shows the new state in this frame.
    if (r.activated()) {
        value = !value;
        r.mark_changed();
    }
    const WidgetVisuals& v = visuals_for(r);
    Painter p = painter();
    const Rect b = Rect::from_min_size({rect.min.x, rect.center().y - box / 2}, {box, box});
    p.rect_filled(b, v.corner_radius, v.solid_fill);
    p.rect_stroke(b, v.corner_radius, v.outline);
    if (value) {
        const Stroke tick{2, v.foreground.colour};
        // Two strokes meeting at the bottom. For a box at the origin they run from (4, 9) to (8,
        // 13) and on to (14, 4).
        p.line({b.min.x + 4, b.center().y}, {b.center().x - 1, b.max.y - 5}, tick);
        p.line({b.center().x - 1, b.max.y - 5}, {b.max.x - 4, b.min.y + 4}, tick);
    }
    p.text({b.max.x + style_->item_spacing.x, rect.center().y - g.size.y / 2}, g, widget_text_colour(*style_, v, enabled_));
    // interact recorded the node without a checked state, so it is filled in afterwards. Comparing
    // the id ensures that the last node really belongs to this checkbox.
    if (!ctx_->access_.empty() && ctx_->access_.back().id == id) ctx_->access_.back().checked = value;
    return r;
}

Response Ui::image(TextureId texture, Vec2 size) {
    const Rect rect = allocate(size);
    Response r = interact(rect, id_.with(texture.value), Sense::hover(), Role::Image);
    // Draws the whole texture stretched to the rectangle, so size alone decides the proportions.
    // Unlike labels, an image is not dimmed in a disabled region.
    painter().image(texture, rect, Rect{{0, 0}, {1, 1}}, Colour::rgb(255, 255, 255));
    return r;
}

}  // namespace ui::tk
