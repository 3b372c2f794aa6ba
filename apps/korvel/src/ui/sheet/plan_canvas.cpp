/*
 * Runs the canvas frame in a fixed order: claim the area and its input, report the viewport, then
 * paint from back to front. The view is held by reference and read again after the report, so the
 * issue callback has to carry the command out before it returns; a deferred command would leave
 * this frame with the old placement. The small helpers turn settings and geometry into capped,
 * plain values. Without a picture the frame ends in a message on the backdrop, and without a tile
 * renderer it stops at the placeholder.
 */
#include "ui/sheet/plan_canvas.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "korvel_app/failure.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"

namespace ui::plan_canvas {

namespace {

namespace commands = application::commands;
using tk::Rect;
using tk::Vec2;

float finite_or(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

// The intersection of the canvas and the parent's clip; a coordinate that is not a number on
// either side is the canvas's own.
Rect clip_of(Rect canvas, Rect parent) {
    // The test for NaN is explicit because std::max and std::min give results that depend on
    // argument order when one side is NaN. A canvas edge of 10 against a parent edge of 30 gives a
    // lower bound of 30; against NaN it stays 10.
    auto lower = [](float a, float b) { return std::isnan(a) || std::isnan(b) ? a : std::max(a, b); };
    auto upper = [](float a, float b) { return std::isnan(a) || std::isnan(b) ? a : std::min(a, b); };
    return {{lower(canvas.min.x, parent.min.x), lower(canvas.min.y, parent.min.y)},
            {upper(canvas.max.x, parent.max.x), upper(canvas.max.y, parent.max.y)}};
}

// Alpha is dropped here; the backgrounds it is used for are opaque.
tk::Colour colour_of(render::sheets::Rgba8 c) { return tk::Colour::rgb(c.r, c.g, c.b); }

}  // namespace

Shadow normalised(const korvel_app::settings::DrawingShadow& setting) {
    return {setting.enabled, std::min<std::uint8_t>(setting.opacity, 100), std::min<std::uint8_t>(setting.blur, 32),
            std::min<std::uint8_t>(setting.offset, 16)};
}

// Widened to 32 bits before multiplying, and the 50 rounds to nearest: 11 % gives 2855 / 100 = 28,
// and 100 % gives 255. The cap is repeated for callers that pass an opacity not yet normalised,
// since 101 % would already exceed a byte.
std::uint8_t shadow_alpha(std::uint8_t opacity) {
    return static_cast<std::uint8_t>((std::uint32_t{std::min<std::uint8_t>(opacity, 100)} * 255 + 50) / 100);
}

// A custom colour applies in light and dark mode alike.
render::sheets::Rgba8 background(const korvel_app::settings::Settings& settings, bool dark) {
    if (const auto& custom = settings.drawing_background.custom) return {custom->red, custom->green, custom->blue, 255};
    return dark ? render::sheets::Rgba8{0x2D, 0x31, 0x35, 255} : render::sheets::Rgba8{0xF3, 0xF3, 0xF6, 255};
}

view::Viewport viewport_of(Vec2 sheet_size, Rect canvas, float pixels_per_point) {
    return {sheet_size.x, sheet_size.y, canvas.width(), canvas.height(), pixels_per_point};
}

view::ImagePlacement placement(const view::SheetView& sheet_view, Vec2 sheet_size, Rect canvas, float pixels_per_point) {
    return view::place_image(sheet_view, {sheet_size.x, sheet_size.y}, {canvas.min.x, canvas.min.y, canvas.max.x, canvas.max.y},
                             pixels_per_point);
}

void show(CanvasContext& context, tk::Ui& ui, Rect canvas) {
    tk::Context& ctx = ui.ctx();
    // 1-4: the canvas takes its whole rectangle; the overlay rebuilds its hover list; a cursor
    // asked for last frame is shown once.
    ui.advance_past(canvas);
    // Cleared even when no overlay will run this frame, so keys from an earlier frame do not
    // linger.
    if (context.hover_keys) context.hover_keys->clear();
    if (context.pending_cursor && *context.pending_cursor) {
        ctx.set_cursor_icon(**context.pending_cursor);
        context.pending_cursor->reset();
    }
    // The id is a fixed name rather than one derived from the parent, so that other code, such as
    // the element window on closing a list, can request focus for the canvas.
    const tk::Response response = ui.interact(canvas, tk::Id::from("plan-canvas"), tk::Sense::click_and_drag());

    // 5-6: the viewport report comes before anything is placed, so that this frame's placement
    // already uses the clamped view.
    const bool dark = ui.style().dark_mode;
    const render::sheets::Rgba8 bg = background(context.settings, dark);
    const Shadow shadow = normalised(context.settings.drawing_shadow);
    const float ppp = ctx.pixels_per_point();
    // Without a picture there is no sheet size to report. The callback is tested as well, because
    // calling an empty std::function throws.
    if (context.picture && context.issue)
        context.issue(commands::SheetViewportReady{viewport_of(context.picture->size, canvas, ppp)});

    // 7-10: the backdrop.
    const tk::Painter painter = ui.painter().with_clip(clip_of(canvas, ui.painter().clip()));
    painter.rect_filled(canvas, 0, colour_of(bg));
    // Grain and emboss are optional layers: a null pointer leaves the layer out and the plain
    // colour remains.
    if (context.grain) context.grain->paint(ctx, painter, canvas, bg);
    if (!context.sheet_view.fitted && context.emboss && context.materials)
        // A surround that cannot be made is left out; the sheet still shows.
        (void)plan_surround::emboss(*context.emboss, context.materials, ctx, painter, canvas, bg);

    if (!context.picture) {
        // 11: nothing to show.
        const std::string message = ui::text(ui, localization::UiMessage::text("ui-sheet-cannot-be-displayed-choose-another-sheet"));
        const tk::Galley galley = ui.layout(message, tk::TextFormat{16, tk::FontFamily::proportional()});
        const tk::Colour colour = ui.style().text_override.value_or(ui.style().widgets.noninteractive.foreground.colour);
        // Half the text's size is taken off the centre because the position given is the text's
        // top left corner.
        painter.text(canvas.center() - galley.size * 0.5f, galley, colour);
    } else {
        // 12: shadow and placeholder picture.
        const view::ImagePlacement placed = placement(context.sheet_view, context.picture->size, canvas, ppp);
        const Rect image{{placed.min[0], placed.min[1]}, {placed.max[0], placed.max[1]}};
        // Painted before the picture, so that the sheet covers the shadow's middle and just the
        // offset, blurred edge remains visible.
        if (shadow.enabled && shadow.opacity > 0)
            painter.shadow(image, tk::CornerRadius{},
                           tk::Shadow{{0, float(shadow.offset)}, float(shadow.blur), 0,
                                      tk::Colour::premultiplied(0, 0, 0, shadow_alpha(shadow.opacity))});
        // The texture may hold just part of the sheet. With an image 800 points wide and a
        // coverage of 0.5, the whole texture is drawn over the left 400 points. A coverage that is
        // not finite counts as 1, which keeps NaN out of the rectangle.
        const Vec2 coverage{finite_or(context.picture->coverage.x, 1), finite_or(context.picture->coverage.y, 1)};
        const Vec2 shown{image.width() * coverage.x, image.height() * coverage.y};
        painter.image(context.picture->texture, Rect::from_min_size(image.min, shown), Rect{{0, 0}, {1, 1}},
                      tk::Colour::rgb(255, 255, 255));

        // 13-15: with prepared content, the tiles over the picture, then the overlay and
        // measuring.
        if (context.tiles) {
            const view::ImagePlacement again = placement(context.sheet_view, context.picture->size, canvas, ppp);
            const SheetTileView tile_view{Rect{{again.min[0], again.min[1]}, {again.max[0], again.max[1]}}, canvas, again.zoom};
            // A null flag counts as not stopped. Once stopped, neither update nor draw runs and
            // the placeholder stays in view, while the overlay and measuring carry on.
            const bool stopped = context.tiles_stopped && context.tiles_stopped->load(std::memory_order_acquire);
            if (!stopped) {
                // A failed update is reported but does not skip the draw, so tiles that are
                // already resident can still be presented.
                if (auto failure = context.tiles->update(ctx, tile_view); failure && context.issue)
                    context.issue(commands::ReportFailure{
                        korvel_app::failure::Failure::with_detail(korvel_app::failure::UserFailure::ViewerFailed, *failure)});
                context.tiles->draw(ctx, painter, tile_view);
            }
            if (context.overlay) context.overlay(ui, canvas, response);
            if (context.measuring) context.measuring(ui, canvas, response);
        }
    }

    // 16-17: the response is kept for the viewer; a focused canvas shows its outline.
    if (context.response) *context.response = response;
    // Painted last with the same painter, so the picture and tiles cannot cover it, and inset by
    // one point to keep it off the clipped edge.
    if (response.has_focus) painter.rect_stroke(canvas.shrink(1), 0, tk::Stroke{2, theme::palette(ui).accent});
}

}  // namespace ui::plan_canvas
