#pragma once
// The plan canvas: the central area while a sheet is shown. Each frame it reports the viewport to
// the application, paints the backdrop (colour, micro-grain, the embossed surround while the view
// is not fitted, the sheet's drop shadow), the sheet's picture as a placeholder, and hands the
// exact image rectangle and zoom to the tile renderer; then the sheet overlay and the measuring
// pipeline work on the same response. Everything it wants changed is a command.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "korvel_app/application/command.hpp"
#include "korvel_app/settings.hpp"
#include "korvel_app/sheet/view.hpp"
#include "korvel_ui/tk.hpp"
#include "render/sheets/grain.hpp"
#include "ui/sheet/plan_surround.hpp"

namespace ui::plan_canvas {

namespace application = korvel_app::application;
namespace view = korvel_app::sheet::view;

// The sheet's picture: a texture showing `coverage` (fractions) of a sheet of `size` source
// pixels.
struct SheetPicture {
    tk::TextureId texture;
    tk::Vec2 size;
    tk::Vec2 coverage{1, 1};
};

// What the tile renderer is handed each frame: the sheet's image rectangle and the canvas
// rectangle in points, and the effective zoom in physical display pixels per source pixel.
struct SheetTileView {
    tk::Rect image;
    tk::Rect canvas;
    float zoom = 0;
    bool operator==(const SheetTileView&) const = default;
};

// The tile renderer as the canvas drives it: first the background update (which decides what to
// prepare and may fail with a text), then the presentation of the resident tiles over the picture.
class TileRenderer {
public:
    virtual ~TileRenderer() = default;
    virtual std::optional<std::string> update(tk::Context& ctx, const SheetTileView& view) = 0;
    virtual void draw(tk::Context& ctx, const tk::Painter& painter, const SheetTileView& view) = 0;
};

// The sheet shadow setting as the canvas uses it: opacity at most 100 %, blur at most 32 and
// offset at most 16 points.
struct Shadow {
    bool enabled = true;
    std::uint8_t opacity = 11;
    std::uint8_t blur = 12;
    std::uint8_t offset = 2;
    bool operator==(const Shadow&) const = default;
};
Shadow normalised(const korvel_app::settings::DrawingShadow& setting);
// The shadow's alpha: (opacity × 255 + 50) / 100.
std::uint8_t shadow_alpha(std::uint8_t opacity);
// The custom background of the settings, else #F3F3F6 (light) or #2D3135 (dark).
render::sheets::Rgba8 background(const korvel_app::settings::Settings& settings, bool dark);

// The viewport of a frame: the picture's size, the canvas's size and the pixels per point.
view::Viewport viewport_of(tk::Vec2 sheet_size, tk::Rect canvas, float pixels_per_point);
// The image placement rule on a canvas rectangle.
view::ImagePlacement placement(const view::SheetView& sheet_view, tk::Vec2 sheet_size, tk::Rect canvas,
                               float pixels_per_point);

// What the viewer lends the canvas for one frame.
struct CanvasContext {
    // The application's sheet view, read after the viewport report has been carried out.
    const view::SheetView& sheet_view;
    const korvel_app::settings::Settings& settings;
    // Carries out a command at once (`Application::execute`).
    std::function<void(application::Command)> issue;
    const SheetPicture* picture = nullptr;
    // The viewer's pointer state: a cursor to show once, and the overlay's hover keys.
    std::optional<tk::CursorIcon>* pending_cursor = nullptr;
    std::vector<std::uint64_t>* hover_keys = nullptr;
    // Where the canvas's response of the frame is kept.
    std::optional<tk::Response>* response = nullptr;
    render::sheets::DrawingGrain* grain = nullptr;
    plan_surround::EmbossTexture* emboss = nullptr;
    plan_surround::SharedMaterials materials;
    // Present while the current occurrence is a sheet with prepared content.
    TileRenderer* tiles = nullptr;
    const std::atomic<bool>* tiles_stopped = nullptr;
    // The sheet overlay and the measuring pipeline, called with prepared content only.
    std::function<void(tk::Ui&, tk::Rect, const tk::Response&)> overlay;
    std::function<void(tk::Ui&, tk::Rect, const tk::Response&)> measuring;
};

// Paints and handles the canvas for this frame.
void show(CanvasContext& context, tk::Ui& ui, tk::Rect canvas);

}  // namespace ui::plan_canvas
