/*
 * Shows a small text box next to a control that is hovered or has the keyboard focus, with at most
 * one owner allowed per frame. attach() and attach_disabled() turn a widget's response into hover
 * and focus flags, show() drops empty texts and asks claim() for permission, and draw() places and
 * paints the box in the tooltip layer. claim() keeps one record in the context, shared by all
 * owners, and compares frame numbers to notice a new frame. It therefore relies on being called in
 * each frame in which a control is hovered or focused.
 */
#include "korvel_ui/tooltip.hpp"

#include <algorithm>
#include <string>

#include "korvel_base/unicode.hpp"
#include "korvel_ui/focus.hpp"
#include "korvel_ui/theme.hpp"

namespace ui::tooltip {

namespace {

// One fixed key for all controls, since the owners have to see each other's claims.
const tk::Id owner_record_id = tk::Id::from("tavlix-tooltip-owner");

constexpr float screen_margin = 16;
constexpr float widest_wrap = 360;
constexpr float narrowest_wrap = 24;
constexpr float gap = 8;
constexpr float text_size = 12;
constexpr float margin_x = 12, margin_y = 8;
constexpr float row_height = 20;
constexpr float corner_radius = 6;

// Looks at the events without consuming them, so dismissing a tooltip does not take Escape away
// from other handlers.
bool escape_pressed(const tk::Context& ctx) {
    for (const auto& event : ctx.input().raw_events())
        if (auto* key = std::get_if<tk::KeyEvent>(&event); key && key->pressed && key->key == tk::Key::Escape) return true;
    return false;
}

tk::Rect grown(tk::Rect r, float by) { return {{r.min.x - by, r.min.y - by}, {r.max.x + by, r.max.y + by}}; }

bool inside(tk::Rect outer, tk::Rect inner) {
    return inner.min.x >= outer.min.x && inner.min.y >= outer.min.y && inner.max.x <= outer.max.x && inner.max.y <= outer.max.y;
}

}  // namespace

tk::Rect screen_area(tk::Rect screen) { return grown(screen, -screen_margin); }

// The lower bound wins over the area: a width of 500 wraps at 360, 200 at 200, and 10 still at 24.
float wrap_width(tk::Rect area) { return std::max(std::min(area.width(), widest_wrap), narrowest_wrap); }

// Tries twelve positions in a fixed order and takes the first that lies wholly inside the area.
// The 2 points of growth and the gap leave 10 points beside the control. For a control from (100,
// 100) to (140, 120) and a box of 80 by 36, the first try starts at (98, 130); if the area ends at
// y 150, the third, above at y 54, is next in line.
Placement place(tk::Rect area, tk::Rect control, tk::Vec2 size) {
    const tk::Rect a = grown(control, 2);
    const float w = size.x, h = size.y;
    const float below = a.max.y + gap, above = a.min.y - gap - h;
    const float right = a.max.x + gap, left = a.min.x - gap - w;
    const tk::Vec2 corners[] = {
        {a.min.x, below},        {a.max.x - w, below},     {a.min.x, above},     {a.max.x - w, above},
        {right, a.max.y - h},    {right, a.min.y},         {left, a.max.y - h},  {left, a.min.y},
        {a.center().x - w / 2, above}, {right, a.center().y - h / 2}, {a.center().x - w / 2, below}, {left, a.center().y - h / 2},
    };
    for (int i = 0; i < 12; ++i) {
        const tk::Rect r = tk::Rect::from_min_size(corners[i], size);
        // Positions are numbered from 1, in the order of the table.
        if (inside(area, r)) return {i + 1, r};
    }
    // When nothing fits, the first position is used even though it reaches outside the area.
    return {1, tk::Rect::from_min_size(corners[0], size)};
}

// Decides whether this owner may show its tooltip now. Hover takes precedence over focus, and
// Escape dismisses either until the hover or focus moves away.
bool claim(tk::Context& ctx, tk::Id owner, bool hover, bool focus, bool escape) {
    OwnerRecord r = ctx.get_temp<OwnerRecord>(owner_record_id).value_or(OwnerRecord{});
    const std::uint64_t pass = ctx.frame_number();
    if (r.pass != pass) {
        // The previous owner counts only if the record is from the frame directly before; after a
        // gap nobody was hovering.
        r.previous_hover_owner = r.pass + 1 == pass && r.hover_owner ? r.hover_owner : std::nullopt;
        // A dismissal holds only while the same control stays hovered from frame to frame.
        if (r.dismissed_hover_owner != r.previous_hover_owner || !r.previous_hover_owner) r.dismissed_hover_owner.reset();
        r.hover_owner.reset();
        r.shown = false;
        r.pass = pass;
    }
    bool allowed = false;
    if (hover) {
        // Hovering another control ends the focus tooltip for good, until the focus moves or is
        // regained.
        if (r.focus_owner != owner) r.focus_dismissed = true;
        if (escape) {
            r.dismissed_hover_owner = owner;
            // A dismissed owner is still recorded as hovered; otherwise the next frame would see
            // the hover as ended and drop the dismissal.
            r.hover_owner = owner;
        } else if (r.dismissed_hover_owner == owner) {
            r.hover_owner = owner;
        } else {
            r.hover_owner = owner;
            allowed = !r.shown;
        }
    } else if (focus) {
        // A frame in which the owner did not report focus counts as losing it, so returning focus
        // starts undismissed.
        if (r.focus_owner != owner || r.focus_pass + 1 < pass) {
            r.focus_owner = owner;
            r.focus_dismissed = false;
        }
        r.focus_pass = pass;
        r.focus_dismissed = r.focus_dismissed || escape;
        // The hovered control may come later in this frame, so until one has claimed, the last
        // frame's owner stands in for it.
        const std::optional<tk::Id> blocker = r.hover_owner ? r.hover_owner : r.previous_hover_owner;
        allowed = !r.focus_dismissed && !(blocker && *blocker != owner) && !r.shown;
    }
    r.shown = r.shown || allowed;
    ctx.insert_temp(owner_record_id, r);
    return allowed;
}

void show(tk::Ui& ui, tk::Id owner, tk::Rect anchor, std::string_view text, bool hover, bool focus) {
    const std::string_view trimmed = korvel_base::unicode::trim(text);
    if (trimmed.empty() || (!hover && !focus)) return;
    if (!claim(ui.ctx(), owner, hover, focus, escape_pressed(ui.ctx()))) return;
    draw(ui, owner, anchor, trimmed);
}

void draw(tk::Ui& ui, tk::Id owner, tk::Rect anchor, std::string_view text) {
    const std::string_view trimmed = korvel_base::unicode::trim(text);
    tk::Context& ctx = ui.ctx();
    const tk::Rect area = screen_area(ctx.screen_rect());
    const tk::Galley galley = ui.layout(trimmed, tk::TextFormat{text_size, tk::FontFamily::proportional()}, tk::TextWrap::at(wrap_width(area)));
    // The text row counts as at least 20 high, so the box is never lower than 36. A text 15 high
    // is then moved down by 2.5 to sit in the middle.
    const tk::Vec2 size{galley.size.x + 2 * margin_x, std::max(galley.size.y + 2 * margin_y, row_height + 2 * margin_y)};
    const Placement at = place(area, anchor, size);
    const theme::Palette& p = theme::palette(ui);
    tk::AreaSpec spec{"tavlix-tooltip#" + std::to_string(owner.value), tk::Layer::Tooltip, at.rect, false,
                      std::make_shared<const tk::Style>(ui.style())};
    ctx.area(spec, [&](tk::Ui& box) {
        const tk::Rect r = box.max_rect();
        const tk::Painter painter = box.painter();
        // The palette is used inverted: its text colour fills the box and its surface colour draws
        // the text.
        painter.rect(r, tk::CornerRadius::same(corner_radius), p.text, tk::Stroke{}, tk::StrokeKind::Inside);
        const float row = std::max(galley.size.y, row_height);
        painter.text({r.min.x + margin_x, r.min.y + margin_y + (row - galley.size.y) / 2}, galley, p.surface);
    });
}

tk::Response attach(tk::Ui& ui, tk::Response response, std::string_view text) {
    if (!response.enabled) return response;
    const bool hover = response.hovered && ui.ctx().pointer_rests_on(response);
    const bool focus = focus_input_mode(ui, response);
    show(ui, response.id, response.rect, text, hover, focus);
    return response;
}

// Serves only disabled controls, and goes by the resting pointer alone without consulting the
// response's hovered flag.
tk::Response attach_disabled(tk::Ui& ui, tk::Response response, std::string_view text) {
    const bool hover = !response.enabled && ui.ctx().pointer_rests_on(response);
    show(ui, response.id, response.rect, text, hover, false);
    return response;
}

}  // namespace ui::tooltip
