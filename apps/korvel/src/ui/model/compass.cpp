/*
 * Places, paints and operates the small heading display over the model view, along with its
 * context menu. show runs first in a frame: it picks the corner from the dock setting or from a
 * drag in progress, lets area paint and sense the face, and publishes the resulting rectangle in
 * the context. context_menu depends on that rectangle and on a temporary flag that show sets on a
 * secondary click, so it belongs after show. Angles are in degrees, clockwise with 0 pointing up,
 * and a missing heading has its own neutral drawing. Style and dock change solely through commands
 * to the application.
 */
#include "ui/model/compass.hpp"
#include "ui/model/sunlight_options.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "korvel_ui/floating_panel.hpp"
#include "korvel_ui/helpers.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/tooltip.hpp"

namespace ui::model::compass {

namespace {

namespace commands = korvel_app::application::commands;
using korvel_app::application::Command;
using localization::UiMessage;

// Clockwise from north in steps of 45 degrees, because direction_index computes the position in
// this array: index 2 is east at 90 degrees. Reordering it would misname headings.
constexpr std::array<std::string_view, 8> direction_ids{"ui-n", "ui-ne", "ui-e", "ui-se", "ui-s", "ui-sw", "ui-w", "ui-nw"};
constexpr float menu_width = 220;
// Serves as the pop-up's panel id, as the base of its entries' ids and as the key of the temporary
// flag that says the menu is open.
constexpr std::string_view menu_id = "viewing-compass-menu";

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }
// The screen direction of angle `a` (degrees): up is 0, clockwise.
tk::Vec2 screen_direction(double a) { return {static_cast<float>(std::sin(radians(a))), static_cast<float>(-std::cos(radians(a)))}; }
// Brings an angle into one turn. fmod keeps the sign of its input, so negative results need the
// extra turn: -30 becomes 330, and 725 becomes 5.
double reduce(double h) {
    const double r = std::fmod(h, 360.0);
    return r < 0 ? r + 360.0 : r;
}

void centred_text(const tk::Painter& painter, const tk::Context& ctx, tk::Vec2 at, std::string_view s, float size, tk::Colour colour) {
    const tk::Galley g = ctx.layout(s, tk::TextFormat{size, tk::FontFamily::proportional()});
    painter.text({at.x - g.size.x / 2, at.y - g.size.y / 2}, g, colour);
}

std::string direction_name(const tk::Context& ctx, double h) { return text(ctx, UiMessage::text(direction_ids[direction_index(h)])); }

// Pads with spaces to three characters, so 7 becomes two spaces and a 7. whole_degrees gives at
// most three digits; the min also keeps the unsigned subtraction from wrapping if that ever
// changed.
std::string padded_degrees(double h) {
    std::string digits = std::to_string(whole_degrees(h));
    return std::string(3 - std::min<std::size_t>(digits.size(), 3), ' ') + digits;
}

// The outline of a rounded rectangle, clockwise from the top edge.
std::vector<tk::Vec2> rounded_outline(tk::Rect r, float radius) {
    // These angles are plain cosine and sine angles with y pointing down, so -90 is the top and 0
    // the right, unlike screen_direction. The first corner runs from the top edge to the right
    // edge. Seven points per corner make 28, and the straight sides come from joining one corner's
    // last point to the next one's first. The first point is not repeated at the end.
    std::vector<tk::Vec2> points;
    constexpr int steps = 6;
    const std::array<std::pair<tk::Vec2, double>, 4> corners{{
        {{r.max.x - radius, r.min.y + radius}, -90.0},
        {{r.max.x - radius, r.max.y - radius}, 0.0},
        {{r.min.x + radius, r.max.y - radius}, 90.0},
        {{r.min.x + radius, r.min.y + radius}, 180.0},
    }};
    for (const auto& [centre, start] : corners)
        for (int i = 0; i <= steps; ++i) {
            const double a = radians(start + 90.0 * i / steps);
            points.push_back({centre.x + radius * static_cast<float>(std::cos(a)), centre.y + radius * static_cast<float>(std::sin(a))});
        }
    return points;
}

// State 0 alone allows dragging and the menu; in any other state the compass is still drawn but
// does not react.
bool interactive_state(std::uint8_t explore_state) { return explore_state == 0; }

}  // namespace

// Width, height and corner radius. The dial's radius is half its side, which makes it a circle. An
// unknown style falls back to the needle's size, matching the default case in directions. Radii
// must fit in a byte, since area casts them.
FaceSize face_size(CompassStyle style) {
    switch (style) {
    case CompassStyle::RotatingDial: return {76, 76, 38};
    case CompassStyle::HeadingStrip: return {184, 44, 16};
    case CompassStyle::ViewCone: return {72, 100, 20};
    case CompassStyle::Needle:
    default: return {72, 100, 20};
    }
}

// Adding half a sector centres each name on its direction: 22.4 is still index 0 and 22.5 is
// already 1. The modulo folds the last half sector back to north: 350 gives 372.5 / 45, floored to
// 8, and so 0.
std::uint8_t direction_index(double heading) {
    return static_cast<std::uint8_t>(static_cast<long long>(std::floor((reduce(heading) + 22.5) / 45.0)) % 8);
}

// Rounds before wrapping, so 359.6 becomes 360 and then 0, never "360". The second modulo handles
// negatives: -1 % 360 is -1, and adding 360 gives 359.
int whole_degrees(double heading) {
    const long long whole = static_cast<long long>(std::round(heading));
    return static_cast<int>(((whole % 360) + 360) % 360);
}

// The number is rounded but the name comes from the exact heading, so 22.4 reads 22 with north
// while 22.5 reads 23 with north-east.
std::string heading_text(const tk::Context& ctx, std::optional<double> heading) {
    if (!heading) return "\u2014";
    return padded_degrees(*heading) + "\u00B0 " + direction_name(ctx, *heading);
}
std::string heading_text(tk::Ui& ui, std::optional<double> heading) { return heading_text(ui.ctx(), heading); }

// Gives the top left corner of the face, so right and lower docks subtract its size as well as the
// margin. In a viewer ending at (1000, 800), the needle docked lower right lands at (904, 592). An
// unknown dock value is treated as lower right.
tk::Vec2 dock_position(tk::Rect viewer, CompassStyle style, CompassDock dock, std::optional<tk::Rect> below) {
    const FaceSize s = face_size(style);
    switch (dock) {
    case CompassDock::LowerLeft: return {viewer.min.x + 24, viewer.max.y - 108 - s.height};
    case CompassDock::UpperLeft: {
        float y = viewer.min.y + 24;
        // Moves the face down only when the other rectangle reaches far enough: with the viewer's
        // top at 0, a bottom edge at 60 gives 68, while one at 10 leaves 24.
        if (below) y = std::max(y, below->max.y + 8);
        return {viewer.min.x + 24, y};
    }
    case CompassDock::UpperRight: return {viewer.max.x - 80 - s.width, viewer.min.y + 24};
    case CompassDock::LowerRight:
    default: return {viewer.max.x - 24 - s.width, viewer.max.y - 108 - s.height};
    }
}

// Decides by the centre of the face, not by the pointer. A centre exactly on a middle line counts
// as right or as lower, so a face in the very middle goes to the lower right.
CompassDock quadrant(tk::Rect viewer, tk::Rect compass) {
    const tk::Vec2 c = compass.center();
    const bool right = viewer.center().x <= c.x;
    const bool upper = viewer.center().y > c.y;
    if (right) return upper ? CompassDock::UpperRight : CompassDock::LowerRight;
    return upper ? CompassDock::UpperLeft : CompassDock::LowerLeft;
}

// Scales all four channels and not alpha alone, which is how a colour premultiplied by its alpha
// is faded. Adding 0.5 before truncating rounds to nearest: 255 at 24 percent is 61.2 and gives
// 61.
tk::Colour at_opacity(tk::Colour colour, int percent) {
    const auto scale = [&](std::uint8_t v) {
        const double scaled = v * (percent / 100.0) + 0.5;
        return static_cast<std::uint8_t>(std::clamp(static_cast<int>(scaled), 0, 255));
    };
    return tk::Colour{scale(colour.r), scale(colour.g), scale(colour.b), scale(colour.a)};
}

// The colours are given by position, so their order must follow the fields of Colours. The helper
// splits a 0xRRGGBB value: 0x036E78 becomes 3, 110, 120.
Colours colours(bool dark) {
    const auto c = [](std::uint32_t v) { return tk::Colour::rgb((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF); };
    if (dark) return {c(0x282A2D), c(0xEDF4FF), c(0xB8C2CF), c(0x495159), c(0x82D3DE)};
    return {c(0xFFFFFF), c(0x212B35), c(0x565F6A), c(0xCED5DF), c(0x036E78)};
}

// Sits 80 below the top, which suits the two faces that are 100 high. The dial and the strip are
// shorter and draw their number inside the face.
void readout(const tk::Painter& painter, const tk::Context& ctx, tk::Rect rect, std::optional<double> heading, const Colours& k) {
    centred_text(painter, ctx, {rect.center().x, rect.min.y + 80}, heading_text(ctx, heading), 12, k.muted);
}

// The dial and the strip move their scale past a fixed pointer, while the cone and the needle keep
// north at the top and turn the marker. A new style needs a case here and in face_size.
void directions(const tk::Painter& painter, const tk::Context& ctx, tk::Rect rect, CompassStyle style, std::optional<double> heading,
                const Colours& k) {
    const float cx = rect.center().x;
    const float x0 = rect.min.x, y0 = rect.min.y;
    switch (style) {
    case CompassStyle::RotatingDial: {
        const tk::Vec2 c = rect.center();
        constexpr float r = 38;
        // The quarter turns are missing from the list because the letters stand there. Ticks turn
        // against the heading: at heading 90 the tick for 120 is drawn at 30. Without a heading
        // they stay at their own angles.
        for (const double a : {30.0, 60.0, 120.0, 150.0, 210.0, 240.0, 300.0, 330.0}) {
            const tk::Vec2 d = screen_direction(heading ? a - *heading : a);
            painter.line(c + d * (r - 4), c + d * (r - 8), {1.5f, k.divider});
        }
        if (heading) {
            const std::array<std::string_view, 4> letters{"ui-n", "ui-e", "ui-s", "ui-w"};
            for (int i = 0; i < 4; ++i) {
                // At heading 90 east comes out at 0, right under the fixed pointer, and north at
                // -90, on the left.
                const tk::Vec2 at = c + screen_direction(90.0 * i - *heading) * (r - 15);
                centred_text(painter, ctx, at, text(ctx, UiMessage::text(letters[static_cast<std::size_t>(i)])), 10, i == 0 ? k.accent : k.muted);
            }
        }
        painter.triangles({{cx - 4, y0 + 1}, {cx + 4, y0 + 1}, {cx, y0 + 6}}, k.text);
        if (heading)
            centred_text(painter, ctx, c, padded_degrees(*heading) + "\u00B0", 13, k.text);
        else
            centred_text(painter, ctx, c, "\u2014", 13, k.muted);
        return;
    }
    case CompassStyle::HeadingStrip: {
        if (!heading) {
            centred_text(painter, ctx, {cx, (rect.min.y + rect.max.y) / 2}, "\u2014", 13, k.muted);
            return;
        }
        const double h = *heading;
        // For the 184 wide strip this is 74 to each side, which at 1.25 per degree shows about 59
        // degrees either way.
        const float half = rect.width() / 2 - 18;
        const double base = std::round(h / 15.0) * 15.0;
        // Covers half a turn on both sides of the nearest multiple of 15, more than fits, and the
        // width test drops the rest. At heading 100 the base is 105; the mark for 45 falls at
        // -68.75 and is kept, the one for 165 at 81.25 and is skipped.
        for (int step = -12; step <= 12; ++step) {
            const double a = base + 15.0 * step;
            const float x = cx + static_cast<float>((a - h) * 1.25);
            if (std::abs(x - cx) > half) continue;
            // Marks can lie below 0 or beyond 360, so they are reduced before being tested and
            // named; 360 has to count as north. Comparing with == works because multiples of 15
            // are exact in a double.
            const double whole = reduce(a);
            const bool cardinal = std::fmod(whole, 45.0) == 0;
            if (!cardinal) {
                painter.line({x, y0 + 31}, {x, y0 + 36}, {1.5f, k.divider});
                continue;
            }
            // Names close to the middle are left out, since the current heading is written there.
            // Their ticks are still drawn.
            if (std::abs(x - cx) > 36)
                centred_text(painter, ctx, {x, y0 + 15}, direction_name(ctx, whole), 11, whole == 0 ? k.accent : k.muted);
            painter.line({x, y0 + 28}, {x, y0 + 36}, {1.5f, std::fmod(whole, 90.0) == 0 ? k.muted : k.divider});
        }
        centred_text(painter, ctx, {cx, y0 + 15}, heading_text(ctx, heading), 12, k.text);
        painter.triangles({{cx - 5, y0 + 39}, {cx, y0 + 27}, {cx + 5, y0 + 39}}, k.accent);
        return;
    }
    case CompassStyle::ViewCone: {
        const tk::Vec2 c{cx, y0 + 36};
        painter.circle_stroke(c, 30, {1, k.divider});
        painter.line({c.x, c.y + 24}, {c.x, c.y - 24}, {1, k.divider});
        painter.line({c.x - 24, c.y}, {c.x + 24, c.y}, {1, k.divider});
        if (heading) {
            std::vector<tk::Vec2> arc;
            // Seventeen points 4 degrees apart span 32 degrees to each side of the heading. The
            // opening is fixed and does not depend on the camera.
            for (int i = -8; i <= 8; ++i) arc.push_back(c + screen_direction(*heading + 4.0 * i) * 21);
            std::vector<tk::Vec2> cone{c};
            cone.insert(cone.end(), arc.begin(), arc.end());
            // Painted from the back forward: the faint fill, the arc, then the dot with a
            // surface-coloured ring that sets it off from the cone.
            painter.polygon(cone, at_opacity(k.accent, 24), {});
            painter.path(arc, {2, k.accent});
            painter.circle_filled(c, 4, k.accent);
            painter.circle_stroke(c, 4, {1.5f, k.surface});
        } else {
            painter.circle_stroke(c, 4, {1.5f, k.muted});
        }
        centred_text(painter, ctx, {c.x, c.y - 22}, text(ctx, UiMessage::text("ui-n")), 10, k.muted);
        readout(painter, ctx, rect, heading, k);
        (void)x0;
        return;
    }
    case CompassStyle::Needle:
    default: {
        const tk::Vec2 c{cx, y0 + 36};
        painter.circle_stroke(c, 30, {1, k.divider});
        centred_text(painter, ctx, {c.x, c.y - 20}, text(ctx, UiMessage::text("ui-n")), 10, k.muted);
        painter.line({c.x + 22, c.y}, {c.x + 26, c.y}, {1.5f, k.divider});
        painter.line({c.x, c.y + 22}, {c.x, c.y + 26}, {1.5f, k.divider});
        painter.line({c.x - 22, c.y}, {c.x - 26, c.y}, {1.5f, k.divider});
        if (heading) {
            const tk::Vec2 d = screen_direction(*heading);
            // A unit vector at a right angle to the heading, used for the width of the arrow. At
            // heading 0 the tip is 13 above the centre, the wings are 6 below it and 6.5 to either
            // side, and the notch is 2.5 below. The two halves share the line from tip to notch,
            // and the fainter one gives the arrow a folded look.
            const tk::Vec2 p{static_cast<float>(std::cos(radians(*heading))), static_cast<float>(std::sin(radians(*heading)))};
            painter.triangles({c + d * 13, c - d * 6 - p * 6.5f, c - d * 2.5f}, k.accent);
            painter.triangles({c + d * 13, c - d * 2.5f, c - d * 6 + p * 6.5f}, at_opacity(k.accent, 55));
        } else {
            painter.circle_stroke(c, 3, {1.5f, k.muted});
        }
        readout(painter, ctx, rect, heading, k);
        return;
    }
    }
}

// Draws the entries and hands back the chosen command without executing it, so the caller can
// close the menu first. Empty means that nothing was activated in this frame.
std::optional<Command> menu(tk::Ui& ui, CompassStyle style, CompassDock dock) {
    std::optional<Command> out;
    ui.style_scope([](tk::Style& s) { s.item_spacing.y = 0; }, [&](tk::Ui& list) {
        list.set_min_width(menu_width);
        struct Entry {
            std::string_view message;
            CompassStyle style;
        };
        constexpr std::array<Entry, 4> entries{{{"ui-compass-needle", CompassStyle::Needle},
                                                {"ui-compass-rotating-dial", CompassStyle::RotatingDial},
                                                {"ui-compass-heading-strip", CompassStyle::HeadingStrip},
                                                {"ui-compass-view-cone", CompassStyle::ViewCone}}};
        for (const Entry& e : entries) {
            const tk::Response r = list.selectable(tk::Id::from(menu_id).with(e.message), text(list, UiMessage::text(e.message)), e.style == style);
            if (r.activated()) out = commands::SetCompassStyle{static_cast<std::uint8_t>(e.style)};
        }
        // The lower right is the position that the reset returns to, so the entry is left out when
        // the compass is already docked there.
        if (dock != CompassDock::LowerRight) {
            list.add_space(4);
            list.separator();
            list.add_space(4);
            const tk::Response r = list.selectable(tk::Id::from(menu_id).with("reset"), text(list, UiMessage::text("ui-compass-reset-position")), false);
            if (r.activated()) out = commands::SetCompassDock{static_cast<std::uint8_t>(CompassDock::LowerRight)};
        }
    });
    return out;
}

// Returns the response of the face and writes the panel's rectangle to shown. That rectangle can
// differ from the requested corner, because the panel is constrained to the viewer; later steps
// should use shown.
tk::Response area(CompassContext& context, tk::Context& ctx, tk::Rect viewer, tk::Vec2 corner, CompassStyle style,
                  std::optional<double> heading, bool interactive, tk::Rect& shown) {
    const FaceSize size = face_size(style);
    const bool dark = ctx.style().dark_mode;
    const Colours k = colours(dark);
    tk::Response face;
    PanelOptions options;
    options.id = "viewing-compass";
    options.position = corner;
    options.constrain = viewer;
    options.exact_width = size.width;
    // The margin is zero so that the face fills the panel and its coordinates start at the panel's
    // corner.
    options.adjust = [&](Frame f) {
        f.inner_margin = Margin::same(0);
        f.radius = Corners::same(static_cast<std::uint8_t>(size.radius));
        f.fill = ctx.style().window_fill;
        f.stroke = ctx.style().window_stroke;
        f.shadow = ctx.style().window_shadow;
        return f;
    };
    const auto result = floating_panel(ctx, options, [&](tk::Ui& ui) {
        if (context.compass_drag) {
            // The four drop targets, beneath the compass, clipped to the viewer.
            const tk::Rect now{ui.available().min, ui.available().min + tk::Vec2{size.width, size.height}};
            // Uses the same test as the release in show, so the highlighted target is the one the
            // compass will dock to.
            const CompassDock chosen = quadrant(viewer, now);
            // The present face sizes all give 16; the half-side limit takes over only for a face
            // with a side shorter than 32.
            const float r = std::round(std::min(std::min(size.width, size.height) / 2, 16.0f));
            const tk::Painter targets = ui.painter().with_clip(viewer);
            for (const CompassDock dock : {CompassDock::LowerRight, CompassDock::LowerLeft, CompassDock::UpperLeft, CompassDock::UpperRight}) {
                const tk::Rect target = tk::Rect::from_min_size(dock_position(viewer, style, dock), {size.width, size.height});
                const auto outline = rounded_outline(target, r);
                if (dock == chosen) {
                    targets.rect_filled(target, r, at_opacity(k.accent, 16));
                    targets.dashed(outline, {1.5f, k.accent}, 4, 4, true);
                } else {
                    targets.dashed(outline, {1, at_opacity(k.accent, 60)}, 4, 4, true);
                }
            }
        }
        const tk::Rect rect = ui.allocate({size.width, size.height});
        // Without interaction the face still senses hovering, but reports no clicks or drags, so
        // neither a drag nor the menu can start from it.
        face = ui.interact(rect, tk::Id::from("viewing-compass").with("face"), interactive ? tk::Sense::click_and_drag() : tk::Sense::hover());
        directions(ui.painter(), ctx, rect, style, heading, k);
        ctx.describe(face.id, rect,
                     tk::WidgetInfo::of(tk::WidgetKind::Other, true, text(ctx, UiMessage::text("ui-viewing-compass")) + " " + heading_text(ctx, heading)));
        if (interactive && !context.compass_drag && face.hovered)
            tooltip::attach(ui, face, text(ctx, UiMessage::text("ui-compass-help")));
    });
    shown = result.response.rect;
    return face;
}

void show(CompassContext& context, tk::Ui& ui, tk::Rect viewer, std::optional<tk::Rect> below) {
    tk::Context& ctx = ui.ctx();
    auto& app = context.app;
    // Cleared before any early return, so context_menu finds no rectangle in a frame where the
    // compass is not drawn and closes itself.
    context.compass_rect.reset();
    if (!app.model_on_view() || !app.sunlight.site.north_known) {
        // A drag or an open menu is forgotten along with the hidden compass; otherwise it would
        // resume when the compass comes back.
        context.compass_drag.reset();
        ctx.remove_temp<bool>(tk::Id::from(menu_id));
        return;
    }
    const CompassStyle style = app.settings.compass_style;
    const CompassDock dock = app.settings.compass_dock;
    const std::optional<double> heading = app.compass_heading();
    tk::Vec2 corner = dock_position(viewer, style, dock, below);
    const bool interactive = interactive_state(context.explore_state);
    if (!interactive) {
        context.compass_drag.reset();
        ctx.remove_temp<bool>(tk::Id::from(menu_id));
    }
    const auto pointer = ctx.input().pointer();
    // compass_drag holds the pointer's offset from the face's corner, so the face does not jump
    // when grabbed. Grabbed at (500, 300) with its corner at (480, 280), the offset is (20, 20);
    // with the pointer at (600, 400) the corner becomes (580, 380). Without a pointer the docked
    // corner is used.
    if (context.compass_drag && pointer) corner = *pointer - *context.compass_drag;
    tk::Rect shown;
    const tk::Response face = area(context, ctx, viewer, corner, style, heading, interactive, shown);
    context.compass_rect = shown;
    context.taken.push_back(shown);
    // Called before the return below, so the row is handled in the non-interactive states as well.
    sunlight_options::live_row(context, ctx, viewer.min.y, viewer.max.x);
    if (!interactive) return;
    // The offset is taken from the rectangle just shown, so the face begins to follow the pointer
    // in the next frame.
    if (face.drag_started && pointer) context.compass_drag = *pointer - shown.min;
    if (context.compass_drag) {
        ctx.set_cursor_icon(tk::CursorIcon::Grabbing);
        // Testing dragged as well ends the drag even when no stop is reported. The free position
        // is not kept: the face goes to the dock of the quadrant it was released in.
        if (face.drag_stopped || !face.dragged) {
            context.compass_drag.reset();
            app.execute(commands::SetCompassDock{static_cast<std::uint8_t>(quadrant(viewer, shown))});
        }
    } else if (face.hovered) {
        ctx.set_cursor_icon(tk::CursorIcon::Grab);
    }
    if (face.secondary_clicked) ctx.insert_temp(tk::Id::from(menu_id), true);
}

void context_menu(CompassContext& context, tk::Context& ctx, tk::Rect viewer) {
    const tk::Id menu_key = tk::Id::from(menu_id);
    if (!ctx.get_temp<bool>(menu_key).value_or(false)) return;
    if (!context.compass_rect || !interactive_state(context.explore_state)) {
        ctx.remove_temp<bool>(menu_key);
        return;
    }
    auto& app = context.app;
    const tk::Rect shown = *context.compass_rect;
    const CompassDock dock = app.settings.compass_dock;
    PanelOptions popup;
    popup.id = std::string(menu_id);
    // Opens the menu beside the compass, towards the middle of the viewer. For the lower right
    // dock, the menu's bottom right corner (pivot 1, 1) meets the compass's bottom left corner.
    switch (dock) {
    case CompassDock::LowerRight: popup.position = {shown.min.x, shown.max.y}, popup.pivot = {1, 1}; break;
    case CompassDock::LowerLeft: popup.position = {shown.max.x, shown.max.y}, popup.pivot = {0, 1}; break;
    case CompassDock::UpperLeft: popup.position = {shown.max.x, shown.min.y}, popup.pivot = {0, 0}; break;
    case CompassDock::UpperRight: popup.position = {shown.min.x, shown.min.y}, popup.pivot = {1, 0}; break;
    }
    popup.constrain = viewer;
    popup.min_width = menu_width;
    auto opened = floating_panel(ctx, popup, [&](tk::Ui& list) { return menu(list, app.settings.compass_style, dock); });
    context.taken.push_back(opened.response.rect);
    const auto pointer = ctx.input().pointer();
    // Clicks on the face do not count as outside, because the click that opened the menu landed
    // there and would otherwise be able to close it at once.
    const bool on_compass = pointer && shown.contains(*pointer);
    const bool clicked_outside = ctx.input().any_click() && pointer && !opened.response.rect.contains(*pointer) && !on_compass;
    // A chosen entry comes first, and the flag is removed before its command runs. Escape is
    // consumed only if nothing was chosen and no outside click has already closed the menu, so in
    // those frames the key stays available to others.
    if (opened.inner) {
        ctx.remove_temp<bool>(menu_key);
        app.execute(std::move(*opened.inner));
    } else if (clicked_outside || ctx.input().consume_unmodified_key(tk::Key::Escape)) {
        ctx.remove_temp<bool>(menu_key);
    }
}

}  // namespace ui::model::compass
