// Scripted frames of the plan canvas: the viewport report before placement, the image placement,
// the drop shadow, the placeholder, the surround and the tile renderer seam.
#include "ui/sheet/plan_canvas.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "render/sheets/canvas_tiles.hpp"
#include "ui_frames.hpp"

namespace plan_canvas_test {
namespace {

namespace canvas_ns = ui::plan_canvas;
namespace commands = korvel_app::application::commands;
using korvel_app::application::Command;
using korvel_app::sheet::view::SheetView;
using namespace ui_test;

// A recognisable texture id, so that the sheet's picture can be told from other images the canvas
// paints.
constexpr TextureId picture_texture{4242};

// Records the tile renderer's calls.
struct FakeTiles final : canvas_ns::TileRenderer {
    std::vector<std::string> calls;
    // When set, update returns this text as its error; when empty, update succeeds.
    std::optional<std::string> failure;
    std::optional<canvas_ns::SheetTileView> last;
    std::optional<std::string> update(Context&, const canvas_ns::SheetTileView& view) override {
        calls.push_back("update");
        last = view;
        return failure;
    }
    void draw(Context&, const Painter&, const canvas_ns::SheetTileView& view) override {
        calls.push_back("draw");
        // Drawing must use the very view that the preceding update prepared, so an update has to
        // come first in each frame.
        EXPECT_EQ(last, view);
    }
};

// Holds all the state that the canvas only borrows. The context is rebuilt in each frame from
// references and pointers into this object, so the view, the cursor and the issued commands carry
// over from one frame to the next.
struct Canvas {
    Frames f;
    SheetView view;
    korvel_app::settings::Settings settings;
    std::vector<Command> issued;
    std::optional<canvas_ns::SheetPicture> picture;
    std::optional<Response> response;
    std::optional<CursorIcon> cursor;
    // Starts with entries so that a test can see the canvas empty the list.
    std::vector<std::uint64_t> hover{7, 8};
    FakeTiles tiles;
    bool with_tiles = false;
    std::atomic<bool> stopped{false};
    std::vector<std::string> order;
    std::function<void(SheetView&)> on_report;  // what the application does with tag 59

    Canvas() { f.in_english(); }
    FullOutput frame(Rect rect, std::vector<InputEvent> events = {}) {
        canvas_ns::CanvasContext context{view, settings};
        context.issue = [&](Command c) {
            // The callback runs while the canvas is still in the middle of its frame, so a change
            // it makes to the view can already affect the placement that follows.
            if (std::holds_alternative<commands::SheetViewportReady>(c) && on_report) on_report(view);
            issued.push_back(std::move(c));
        };
        // A null pointer tells the canvas that there is no picture to place.
        context.picture = picture ? &*picture : nullptr;
        context.pending_cursor = &cursor;
        context.hover_keys = &hover;
        context.response = &response;
        // The renderer, its stop flag and the two drawing hooks are connected only on request; the
        // other tests run the canvas without them.
        if (with_tiles) {
            context.tiles = &tiles;
            context.tiles_stopped = &stopped;
            context.overlay = [&](Ui&, Rect, const Response&) { order.push_back("overlay"); };
            context.measuring = [&](Ui&, Rect, const Response&) { order.push_back("measuring"); };
        }
        return f.run(std::move(events), [&](Ui& ui) { canvas_ns::show(context, ui, rect); });
    }
    // Returns the first match in paint order. An image counts only if it has the picture's
    // texture.
    std::optional<Shape> shape(Shape::Kind kind) const {
        for (const auto& s : f.ctx->shapes())
            if (s.kind == kind && (kind != Shape::Image || s.texture == picture_texture)) return s;
        return std::nullopt;
    }
    std::vector<std::uint8_t> tags() const {
        std::vector<std::uint8_t> out;
        for (const auto& c : issued) out.push_back(korvel_app::application::tag(c));
        return out;
    }
};

// Converts points to physical pixels and allows a small error for float arithmetic: at 1.5 pixels
// per point, 2 points are 3 pixels and on the grid, 1 point is 1.5 pixels and off it.
bool on_pixel_grid(float points, float ppp) {
    const float pixels = points * ppp;
    return std::fabs(pixels - std::round(pixels)) < 1e-3f;
}

TEST(PlanCanvas, ReportsTheViewportFirstAndPlacesTheSheet) {
    Canvas c;
    c.picture = canvas_ns::SheetPicture{picture_texture, {1000, 500}};
    // The fitted sheet keeps 16 points free on each side, which leaves 800 x 600 of 832 x 632. A
    // sheet of 1000 x 500 is limited by its width: the scale is 0.8 and the image 800 x 400. The
    // left edge at 0.3 would put it off the pixel grid.
    const Rect rect = Rect::from_min_size({0.3f, 0}, {832, 632});
    c.frame(rect);
    ASSERT_EQ(c.tags(), (std::vector<std::uint8_t>{59}));
    const auto& report = std::get<commands::SheetViewportReady>(c.issued[0]).viewport;
    EXPECT_EQ(report, (korvel_app::sheet::view::Viewport{1000, 500, 832, 632, 1}));
    const auto image = c.shape(Shape::Image);
    ASSERT_TRUE(image);
    EXPECT_FLOAT_EQ(image->rect.width(), 800);
    EXPECT_FLOAT_EQ(image->rect.height(), 400);
    // Snapping to the grid may move the image by up to half a pixel, hence the tolerance.
    EXPECT_NEAR(image->rect.center().x, rect.center().x, 0.5f);
    EXPECT_NEAR(image->rect.center().y, rect.center().y, 0.5f);
    EXPECT_TRUE(on_pixel_grid(image->rect.min.x, 1) && on_pixel_grid(image->rect.min.y, 1));
    EXPECT_EQ(image->colour, Colour::rgb(255, 255, 255));
    EXPECT_EQ(c.hover, std::vector<std::uint64_t>{});
    ASSERT_TRUE(c.response);
    EXPECT_EQ(c.response->id, Id::from("plan-canvas"));

    // The report is carried out before placement: the view the application clamped is placed.
    c.issued.clear();
    // The callback switches to a scale of 2, so the width must be 1000 * 2 = 2000. Had the canvas
    // placed the sheet before reporting, this frame would still show 800.
    c.on_report = [](SheetView& v) { v = SheetView{2, {0, 0}, false}; };
    c.frame(rect);
    EXPECT_FLOAT_EQ(c.shape(Shape::Image)->rect.width(), 2000);

    // A coverage below 1 shrinks the placeholder inside the image rectangle.
    c.on_report = nullptr;
    // Back to the fitted view, so the image rectangle is 800 x 400 again; the coverage then gives
    // 800 * 0.5 = 400 by 400 * 0.25 = 100.
    c.view = SheetView{};
    c.picture->coverage = {0.5f, 0.25f};
    c.frame(rect);
    EXPECT_FLOAT_EQ(c.shape(Shape::Image)->rect.width(), 400);
    EXPECT_FLOAT_EQ(c.shape(Shape::Image)->rect.height(), 100);
}

TEST(PlanCanvas, OneToOneSnapsToPhysicalPixelsOnlyAtZoomOne) {
    struct Case {
        float zoom;
        bool snapped;
    };
    // The second zoom is so close to 1 that a loose comparison would take it for one to one and
    // snap.
    for (const auto& k : {Case{1, true}, Case{1.0001f, false}}) {
        Canvas c;
        // At 1.5 pixels per point a whole point is not always a whole pixel, so rounding in points
        // would not pass.
        c.f.ctx->set_zoom_factor(1.5f);
        c.picture = canvas_ns::SheetPicture{picture_texture, {1001, 777}};
        // The fractional offset, the odd picture size and the uneven region keep the image from
        // landing on the grid by chance.
        c.view = SheetView{k.zoom, {0.37f, 0.21f}, false};
        c.frame(Rect::from_min_size({0.2f, 0.1f}, {601.3f, 403.7f}));
        const auto image = c.shape(Shape::Image);
        ASSERT_TRUE(image);
        const bool grid = on_pixel_grid(image->rect.min.x, 1.5f) && on_pixel_grid(image->rect.min.y, 1.5f);
        EXPECT_EQ(grid, k.snapped) << k.zoom << ": " << image->rect.min.x << ", " << image->rect.min.y;
    }
}

TEST(PlanCanvas, DropShadow) {
    struct Case {
        const char* name;
        korvel_app::settings::DrawingShadow setting;
        std::optional<std::uint8_t> alpha;  // none: no shadow
        float offset, blur;
    };
    // The settings read as enabled, opacity in percent, blur, offset. 50 % of 255 is 127.5,
    // rounded to 128. Opacity 200, blur 90 and offset 40 are held at 100 %, 32 and 16.
    const Case cases[] = {
        {"50 % is alpha 128, offset 16 straight down, blur 0 hard", {true, 50, 0, 16}, 128, 16, 0},
        {"the defaults", {}, 28, 2, 12},
        {"values past their limits are clamped", {true, 200, 90, 40}, 255, 16, 32},
        {"opacity 0 paints none", {true, 0, 12, 2}, std::nullopt, 0, 0},
        {"disabled paints none", {false, 50, 12, 2}, std::nullopt, 0, 0},
    };
    for (const auto& k : cases) {
        Canvas c;
        c.settings.drawing_shadow = k.setting;
        c.picture = canvas_ns::SheetPicture{picture_texture, {1000, 500}};
        c.frame(Rect::from_min_size({0, 0}, {832, 632}));
        const auto shadow = c.shape(Shape::BlurredRect);
        // Asserted first, so that past the next line both the shadow and the expected alpha are
        // known to be there.
        ASSERT_EQ(shadow.has_value(), k.alpha.has_value()) << k.name;
        if (!shadow) continue;
        EXPECT_EQ(shadow->shadow.colour, Colour::premultiplied(0, 0, 0, *k.alpha)) << k.name;
        EXPECT_EQ(shadow->shadow.offset, (Vec2{0, k.offset})) << k.name;
        EXPECT_EQ(shadow->shadow.blur, k.blur) << k.name;
        EXPECT_EQ(shadow->shadow.spread, 0) << k.name;
        // The shadow has the image's own rectangle; the shift is carried by its offset alone and
        // not added to the rectangle as well.
        EXPECT_EQ(shadow->rect, c.shape(Shape::Image)->rect) << k.name;
        EXPECT_EQ(shadow->corners, CornerRadius{}) << k.name;
    }
}

TEST(PlanCanvas, WithoutAPictureOnlyTheMessageShows) {
    // The second region is far smaller than the message, which must still be centred on it and not
    // pushed aside by its edges.
    for (const Rect rect : {Rect::from_min_size({10, 20}, {400, 300}), Rect::from_min_size({10, 20}, {12, 8})}) {
        Canvas c;
        // The renderer and the hooks are connected here so that their silence means something:
        // without a picture none of them is called, and no viewport is reported.
        c.with_tiles = true;
        c.frame(rect);
        EXPECT_TRUE(c.issued.empty());
        EXPECT_TRUE(c.tiles.calls.empty());
        EXPECT_TRUE(c.order.empty());
        bool found = false;
        for (const auto& s : c.f.ctx->shapes())
            if (s.kind == Shape::Text && s.text == "Sheet cannot be displayed / choose another sheet") {
                found = true;
                EXPECT_NEAR(s.rect.center().x, rect.center().x, 0.01f);
                EXPECT_NEAR(s.rect.center().y, rect.center().y, 0.01f);
                EXPECT_EQ(s.format.size, 16);
            }
        EXPECT_TRUE(found);
    }
}

TEST(PlanCanvas, BackdropColourAndSurround) {
    struct Case {
        bool dark;
        std::optional<korvel_app::settings::Rgb> custom;
        Colour expected;
    };
    // A custom colour takes precedence over the theme, which is why the last case sets both.
    const Case cases[] = {
        {false, std::nullopt, Colour::rgb(0xF3, 0xF3, 0xF6)},
        {true, std::nullopt, Colour::rgb(0x2D, 0x31, 0x35)},
        {true, korvel_app::settings::Rgb{1, 2, 3}, Colour::rgb(1, 2, 3)},
    };
    for (const auto& k : cases) {
        Canvas c;
        c.settings.drawing_background.custom = k.custom;
        c.f.ctx->set_theme(k.dark ? Theme::Dark : Theme::Light);
        const Rect rect = Rect::from_min_size({0, 0}, {300, 200});
        c.frame(rect);
        // The backdrop is the first filled rectangle painted; all else has to lie above it.
        const auto fill = c.shape(Shape::RectFilled);
        ASSERT_TRUE(fill);
        EXPECT_EQ(fill->rect, rect);
        EXPECT_EQ(fill->colour, k.expected);
    }

    // The embossed page is painted only while the view is not fitted.
    Canvas c;
    // Four bytes per pixel, so the buffer's length has to be width * height * 4.
    ui::RgbaImage emboss{8, 9, std::vector<std::uint8_t>(8 * 9 * 4, 255)};
    ui::RgbaImage grain{256, 256, std::vector<std::uint8_t>(256 * 256 * 4, 0)};
    // Lives outside the frame function because the canvas keeps the texture it makes here for
    // later frames.
    ui::plan_surround::EmbossTexture state;
    auto materials = ui::plan_surround::materials_from(emboss, grain);
    c.picture = canvas_ns::SheetPicture{picture_texture, {100, 100}};
    // Sets up its own context, as the fixture's frame does not pass the surround's texture state
    // and materials.
    auto frame = [&] {
        canvas_ns::CanvasContext context{c.view, c.settings};
        context.picture = &*c.picture;
        context.emboss = &state;
        context.materials = materials;
        c.f.run([&](Ui& ui) { canvas_ns::show(context, ui, Rect::from_min_size({0, 0}, {300, 200})); });
    };
    frame();
    // The texture is made when the page is first painted, so its absence shows that the fitted
    // view skipped the surround.
    EXPECT_FALSE(state.texture);
    c.view = SheetView{1, {0, 0}, false};
    frame();
    EXPECT_TRUE(state.texture);
}

TEST(PlanCanvas, DrivesTheTileRendererThenOverlayAndMeasuring) {
    Canvas c;
    c.with_tiles = true;
    // Two pixels per point, to tell the renderer's zoom in physical pixels from the view's scale
    // in points.
    c.f.ctx->set_zoom_factor(2);
    c.picture = canvas_ns::SheetPicture{picture_texture, {1000, 500}};
    const Rect rect = Rect::from_min_size({0, 0}, {832, 632});
    c.frame(rect);
    // One update and one draw in each frame, in this order; the overlay and then the measuring
    // hook follow, so that both can paint over the tiles.
    EXPECT_EQ(c.tiles.calls, (std::vector<std::string>{"update", "draw"}));
    EXPECT_EQ(c.order, (std::vector<std::string>{"overlay", "measuring"}));
    ASSERT_TRUE(c.tiles.last);
    EXPECT_EQ(c.tiles.last->canvas, rect);
    EXPECT_EQ(c.tiles.last->image, c.shape(Shape::Image)->rect);
    // The fit gives 0.8 as in the first test, times two pixels per point: 1.6.
    EXPECT_FLOAT_EQ(c.tiles.last->zoom, 0.8f * 2);

    // A failure of the renderer is shown as viewer.failed; the frame goes on.
    c.tiles.calls.clear();
    c.issued.clear();
    // Longer than the 2048 bytes that a failure's detail may keep, so it has to be cut; the check
    // below leaves room for three more bytes at the end.
    c.tiles.failure = std::string(3000, 'x');
    c.frame(rect);
    // The viewport report still comes first, then the failure. The issued list was cleared above,
    // so the indices count this frame only.
    ASSERT_EQ(c.tags(), (std::vector<std::uint8_t>{59, 10}));
    const auto& failure = std::get<commands::ReportFailure>(c.issued[1]).failure;
    EXPECT_EQ(failure.code, korvel_app::failure::UserFailure::ViewerFailed);
    ASSERT_TRUE(failure.detail);
    EXPECT_LE(failure.detail->size(), 2048u + 3u);
    // A failed update does not keep draw from being called in the same frame.
    EXPECT_EQ(c.tiles.calls, (std::vector<std::string>{"update", "draw"}));

    // With the stop flag only the picture shows.
    c.tiles.calls.clear();
    // The canvas reads the flag through a pointer, so setting it takes effect in the next frame
    // without any other change.
    c.stopped = true;
    c.frame(rect);
    EXPECT_TRUE(c.tiles.calls.empty());
    EXPECT_TRUE(c.shape(Shape::Image));
}

TEST(PlanCanvas, PendingCursorIsShownOnceAndFocusIsOutlined) {
    Canvas c;
    c.cursor = CursorIcon::ResizeHorizontal;
    const Rect rect = Rect::from_min_size({0, 0}, {300, 200});
    FullOutput out = c.frame(rect);
    EXPECT_EQ(out.cursor_icon, CursorIcon::ResizeHorizontal);
    // The canvas takes the cursor out of the variable when it shows it; otherwise the resize
    // cursor would stay for good, as the next frame checks.
    EXPECT_FALSE(c.cursor);
    out = c.frame(rect);
    EXPECT_EQ(out.cursor_icon, CursorIcon::Default);

    // The canvas draws under this fixed id, so focus can be given to it from outside before the
    // frame runs.
    c.f.ctx->request_focus(Id::from("plan-canvas"));
    c.frame(rect);
    const auto outline = c.shape(Shape::RectStroke);
    ASSERT_TRUE(outline);
    // The outline lies one point inside the region, so its stroke is not lost at the edge.
    EXPECT_EQ(outline->rect, rect.shrink(1));
}

TEST(PlanCanvas, TileViewOfTheRenderer) {
    // The image rectangle is the fitted one from above: 16 to 816 across, and down from (632 -
    // 400) / 2 = 116 to 516. It becomes the sheet's corners, while the canvas rectangle becomes
    // the visible part and the zoom passes through as the scale.
    const canvas_ns::SheetTileView view{Rect{{16, 116}, {816, 516}}, Rect::from_min_size({0, 0}, {832, 632}), 1.6f};
    const auto tiles = render::sheets::tiles::tile_view_of(view);
    EXPECT_EQ(tiles.sheet_min, (std::array<float, 2>{16, 116}));
    EXPECT_EQ(tiles.sheet_max, (std::array<float, 2>{816, 516}));
    EXPECT_EQ(tiles.visible_min, (std::array<float, 2>{0, 0}));
    EXPECT_EQ(tiles.visible_max, (std::array<float, 2>{832, 632}));
    EXPECT_FLOAT_EQ(tiles.scale, 1.6f);
}

}  // namespace
}  // namespace plan_canvas_test
