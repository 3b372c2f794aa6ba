/*
 * Adapts the plan canvas's tile interface to the sheet tile renderer. update and draw each convert
 * the view they are handed, so no view is kept between calls; both work on the same tile state,
 * held by reference, which must outlive the adapter.
 */
#include "render/sheets/canvas_tiles.hpp"

namespace render::sheets::tiles {

TileView tile_view_of(const ui::plan_canvas::SheetTileView& view) {
    TileView out;
    out.sheet_min = {view.image.min.x, view.image.min.y};
    out.sheet_max = {view.image.max.x, view.image.max.y};
    out.visible_min = {view.canvas.min.x, view.canvas.min.y};
    out.visible_max = {view.canvas.max.x, view.canvas.max.y};
    out.scale = view.zoom;
    return out;
}

std::optional<std::string> CanvasTiles::update(ui::tk::Context& ctx, const ui::plan_canvas::SheetTileView& view) {
    return background::update(state_, ctx, target_, tile_view_of(view));
}

void CanvasTiles::draw(ui::tk::Context& ctx, const ui::tk::Painter& painter, const ui::plan_canvas::SheetTileView& view) {
    presentation::draw(state_, ctx, painter, target_, tile_view_of(view));
}

}  // namespace render::sheets::tiles
