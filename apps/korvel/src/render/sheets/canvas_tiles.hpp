#pragma once
// The sheet tile renderer as the plan canvas drives it: the canvas's tile view (image and canvas
// rectangles in points, effective zoom) turned into the renderer's view, then its per-frame
// update and its presentation of the resident tiles.
#include "render/sheets/tiles.hpp"
#include "ui/sheet/plan_canvas.hpp"

namespace render::sheets::tiles {

// The renderer's view of a canvas frame: the sheet's rectangle, the canvas rectangle and the
// effective zoom (physical display pixels per full-resolution pixel), which picks the levels.
TileView tile_view_of(const ui::plan_canvas::SheetTileView& view);

class CanvasTiles final : public ui::plan_canvas::TileRenderer {
public:
    CanvasTiles(SheetTiles& state, SheetTarget target) : state_(state), target_(std::move(target)) {}
    std::optional<std::string> update(ui::tk::Context& ctx, const ui::plan_canvas::SheetTileView& view) override;
    void draw(ui::tk::Context& ctx, const ui::tk::Painter& painter, const ui::plan_canvas::SheetTileView& view) override;

private:
    SheetTiles& state_;
    SheetTarget target_;
};

}  // namespace render::sheets::tiles
