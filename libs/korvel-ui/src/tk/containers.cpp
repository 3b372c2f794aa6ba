// The collapsing header, floating areas and the two-sided row.
#include <algorithm>
#include <cmath>

#include "korvel_ui/tk.hpp"
#include "tk/engine.hpp"

namespace ui::tk {

namespace {

// Time for a full change between closed and open: a frame of 0.016 s moves openness by 0.16.
constexpr double opening_seconds = 0.1;

// What a collapsing header keeps between frames under its id.
struct CollapsingMemory {
    bool open = false;
    float openness = 0;
    double time = 0;          // input time of the last frame it was shown
    float body_height = 0;    // the body's full height when last shown open
};

// What a floating area keeps under its id.
struct FloatingMemory {
    Vec2 size;
};

Rect span(Rect a, Rect b) { return {{std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y)}, {std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y)}}; }
// A rectangle counts as empty only if it has neither width nor height, so one with width but no
// height still takes part in layout.
bool empty(Rect r) { return !(r.width() > 0 || r.height() > 0); }

}  // namespace

// Draws the header, moves the stored openness toward its target and shows as much of the body as
// that allows. The state lives in the context under spec.id, so this id must be unique and stay
// the same between frames.
CollapsingResponse Ui::collapsing(const CollapsingSpec& spec, const std::function<void(Ui&)>& body) {
    Context& c = *ctx_;
    const double now = c.input_.time_;
    auto stored = c.get_temp<CollapsingMemory>(spec.id);
    // A header seen for the first time starts at its end state with the current time, so a
    // default-open one appears open without animating.
    CollapsingMemory m = stored.value_or(CollapsingMemory{spec.default_open, spec.default_open ? 1.0f : 0.0f, now, 0});
    // Measured since the header was last shown, so a gap of 0.1 s or more completes a change in
    // one step. The floor at 0 covers a clock that went backwards.
    const float dt = static_cast<float>(std::max(0.0, now - m.time));
    m.time = now;

    const Rect header = allocate({available().width(), style_->interact_height});
    CollapsingResponse out;
    out.header = interact(header, spec.id, Sense::clickable(), Role::Button, spec.title);
    // The id check makes sure the last record is this header's own before it is marked, as
    // interact() need not have added one.
    if (!c.access_.empty() && c.access_.back().id == spec.id) c.access_.back().toggled = m.open;
    if (out.header.activated()) m.open = !m.open;
    const float target = m.open ? 1.0f : 0.0f;
    if (m.openness != target) {
        const float step = static_cast<float>(dt / opening_seconds);
        m.openness = m.open ? std::min(1.0f, m.openness + step) : std::max(0.0f, m.openness - step);
        // Keeps frames coming until the target is reached; otherwise the animation would stop
        // halfway.
        if (m.openness != target) c.request_repaint();
    }
    out.openness = m.openness;

    const WidgetVisuals& v = visuals_for(out.header);
    const float indent = style_->indent, icon = style_->icon_width;
    Response icon_response = out.header;
    // The icon callback gets the header's response with only the rectangle replaced, so it can
    // react to hover and press on the whole header.
    icon_response.rect = Rect::from_min_size({header.min.x + indent / 2 - icon / 2, header.center().y - icon / 2}, {icon, icon});
    if (spec.icon) spec.icon(*this, m.openness, icon_response);
    const Galley title = layout_text(spec.title, TextStyle::Button);
    painter().text({header.min.x + indent, header.center().y - title.size.y / 2}, title, widget_text_colour(*style_, v, enabled_));

    if (m.openness > 0) {
        const float left = header.min.x + (spec.indent_body ? indent : 0.0f);
        const Rect region{{left, cursor_.y}, {max_rect_.max.x, max_rect_.max.y}};
        Ui inner = make_child(region, Direction::TopDown);
        // While opening or closing, the body shows the part its openness allows.
        const float shown = m.openness >= 1 ? std::numeric_limits<float>::infinity() : m.body_height * m.openness;
        // A body 200 high at openness 0.25 is clipped to its top 50. Before the body has been
        // fully open once, the stored height is 0 and it is clipped to nothing until openness
        // reaches 1.
        if (std::isfinite(shown)) inner.clip_ = clip_.intersect(Rect{region.min, {region.max.x, region.min.y + shown}});
        body(inner);
        const Rect used = inner.used_rect();
        if (m.openness >= 1) m.body_height = used.height();
        const Rect visible{used.min, {used.max.x, std::isfinite(shown) ? std::min(used.max.y, used.min.y + shown) : used.max.y}};
        if (spec.indent_body && style_->indent_has_left_vline && visible.height() > 0) {
            const float x = header.min.x + indent / 2;
            painter().line({x, visible.min.y}, {x, visible.max.y}, style_->widgets.noninteractive.outline);
        }
        // Advances by the visible part only, so what follows slides along with the animation. The
        // response below still reports the full body rectangle.
        if (!empty(visible)) advance_past(visible);
        out.body = used;
    }
    c.insert_temp(spec.id, m);
    return out;
}

// Jumps straight to the end state with no animation. The remembered body height is kept, so a
// later click can still animate the closing.
void Context::open_collapsing(Id id, bool open) {
    CollapsingMemory m = get_temp<CollapsingMemory>(id).value_or(CollapsingMemory{});
    m.open = open;
    m.openness = open ? 1.0f : 0.0f;
    m.time = input_.time_;
    insert_temp(id, m);
}

// Places an area using the size it had last frame, runs the body, then records the size just
// measured. Position therefore lags a size change by one frame, which the repaint request makes up
// for.
Response Context::floating(const FloatingSpec& spec, const std::function<void(Ui&)>& body) {
    const Id id = Id::from(spec.name);
    FloatingMemory m = get_temp<FloatingMemory>(id).value_or(FloatingMemory{});
    const Rect bounds = spec.constrain.value_or(screen_);
    auto width_for = [&](float content) {
        if (spec.exact_width) return *spec.exact_width;
        return spec.min_width ? std::max(content, *spec.min_width) : content;
    };
    const Vec2 size{width_for(m.size.x), m.size.y};
    auto place = [&](Vec2 sz) {
        // The pivot is the fraction of the size lying before the position: x 700 with pivot 1 and
        // width 200 starts at 500.
        Vec2 at{spec.position.x - spec.pivot.x * sz.x, spec.position.y - spec.pivot.y * sz.y};
        // The lower bound is applied last, so an area larger than its bounds keeps its left edge
        // visible and overflows on the right; the next line does the same for the top.
        at.x = std::max(bounds.min.x, std::min(at.x, bounds.max.x - sz.x));
        at.y = std::max(bounds.min.y, std::min(at.y, bounds.max.y - sz.y));
        return at;
    };
    const Vec2 at = place(size);
    // The content may use the remembered width (or the room to the constraint's edge the first
    // time); its height is free.
    const float room = spec.exact_width ? *spec.exact_width : m.size.x > 0 ? size.x : std::max(bounds.max.x - at.x, spec.min_width.value_or(0.0f));
    AreaSpec area{spec.name, spec.layer, Rect{at, {at.x + room, std::max(bounds.max.y, at.y)}}, spec.interactable, spec.style};
    Rect used;
    this->area(area, [&](Ui& ui) {
        body(ui);
        used = ui.used_rect();
    });
    // Measured from the placed corner and not from the content's own start, so a leading gap in
    // the content counts toward the size.
    const Vec2 measured{width_for(used.max.x - at.x), used.max.y - at.y};
    const Rect rect = Rect::from_min_size(at, measured);
    resize_area(id, rect);
    // Once the size settles no further frame is requested, so the area does not keep the program
    // drawing.
    if (!(measured == m.size)) request_repaint();
    insert_temp(id, FloatingMemory{measured});
    Response r;
    r.id = id;
    r.rect = rect;
    // Being inside the rectangle is not enough: an area lying above this one takes the pointer.
    r.contains_pointer = r.hovered = pointer_->pos && rect.contains(*pointer_->pos) && area_under_pointer() == id;
    return r;
}

// Lays out two groups in one row. The side drawn first takes the room it wants, and the other gets
// what is left, so the mode decides which one shrinks.
TwoSidedResponse Ui::two_sided(const TwoSidedSpec& spec, const std::function<void(Ui&)>& left, const std::function<void(Ui&)>& right) {
    const float h = spec.height.value_or(style_->interact_height);
    const float gap = spec.gap.value_or(style_->item_spacing.x);
    const Rect a = available();
    const Rect row{a.min, {a.max.x, a.min.y + h}};
    Rect l, r;
    switch (spec.mode) {
    case TwoSidedMode::Extend:
        l = child(row, Direction::LeftToRight, left, Align::Centre);
        r = child(Rect{{l.max.x, row.min.y}, row.max}, Direction::RightToLeft, right, Align::Centre);
        break;
    case TwoSidedMode::ShrinkLeft:
        r = child(row, Direction::RightToLeft, right, Align::Centre);
        // With a row 300 wide, a right side of 80 and a gap of 8, the left side gets 212; the
        // floor at 0 covers a right side that fills the row.
        l = child(Rect{row.min, {row.min.x + std::max(row.width() - r.width() - gap, 0.0f), row.max.y}}, Direction::LeftToRight, left, Align::Centre);
        break;
    case TwoSidedMode::ShrinkRight:
        l = child(row, Direction::LeftToRight, left, Align::Centre);
        // The start is held at the row's right edge, so a left side that fills the row leaves a
        // width of zero and not a negative one.
        r = child(Rect{{std::min(l.max.x + gap, row.max.x), row.min.y}, row.max}, Direction::RightToLeft, right, Align::Centre);
        break;
    }
    TwoSidedResponse out;
    Rect occupied = empty(l) ? r : empty(r) ? l : span(l, r);
    // Here the right side started directly after the left with no gap, so the reported width is
    // raised to hold both and the gap: 100 and 60 with a gap of 8 need at least 168.
    if (spec.mode == TwoSidedMode::Extend && !empty(l) && !empty(r))
        occupied.max.x = std::max(occupied.max.x, occupied.min.x + l.width() + gap + r.width());
    if (!empty(occupied)) advance_past(occupied);
    out.rect = occupied;
    out.left = interact(l, next_auto_id(), Sense::hover());
    out.right = interact(r, next_auto_id(), Sense::hover());
    return out;
}

}  // namespace ui::tk
