/*
 * Draws the plan canvas for one frame by gathering what the application, the tile renderer and the
 * kept canvas parts hold into context structs for the ui functions. The body makes the parts on
 * first use, then works out the picture, the tiles and the magnifier target, any of which may be
 * absent, and shows the canvas last. Its contexts point into its own local variables, so they
 * serve that call only. Measuring from elsewhere gets a smaller context over the same parts, so
 * both work on one measuring state.
 */
#include "host/canvas.hpp"

#include <memory>
#include <utility>

#include "host/record.hpp"
#include "host/services.hpp"
#include "render/sheets/canvas_tiles.hpp"
#include "render/sheets/overview.hpp"
#include "render/sheets/images.hpp"
#include "render/sheets/images/native.hpp"
#include "render/sheets/tiles/renderer.hpp"
#include "ui/sheet/plan_canvas_measuring.hpp"
#include "ui/shell/shell.hpp"

namespace host::canvas {

namespace tk = ::ui::tk;

Parts make_parts() {
    Parts parts;
    // When no pictures come back, the grain stays empty and the materials keep their defaults;
    // plan_canvas_body then passes a null grain.
    if (auto pictures = render::sheets::images::surround_pictures()) {
        parts.grain.emplace(pictures->material);
        parts.materials = ::ui::plan_surround::materials_from(pictures->emboss, pictures->material);
    }
    return parts;
}

namespace {

// A white texel stretched over the sheet's rectangle.
tk::TextureId paper_texture(Parts& parts, tk::Context& ctx) {
    // Loaded on first need and kept by its id in the parts, so later frames and other sheets reuse
    // the one texture.
    if (!parts.paper) {
        tk::ImageData white;
        white.width = white.height = 1;
        white.rgba = {255, 255, 255, 255};
        parts.paper = ctx.textures().load("sheet-paper", std::move(white));
    }
    return *parts.paper;
}

}  // namespace

void plan_canvas_body(tk::Ui& ui, HostUi& host) {
    if (!host.app) return;
    auto& app = host.app->app;
    // Made once and kept in the host, so the pictures are not decoded again each frame and the
    // measuring state lasts from one frame to the next.
    if (!host.canvas) host.canvas = std::make_shared<Parts>(make_parts());
    Parts& parts = *host.canvas;
    const auto& reading = app.reading();

    // The sheet's first image stands under its tiles while they arrive; plain paper for a sheet
    // whose content came without one.
    std::optional<::ui::plan_canvas::SheetPicture> picture;
    // Picture, tiles and magnifier target all hang on this flag. Both sides must be above zero,
    // since they become the size that the canvas and measuring work with.
    const bool sheet = app.sheet_on_view() && reading.sheet_image && reading.sheet_image->width > 0 &&
                       reading.sheet_image->height > 0;
    if (sheet) {
        const tk::Vec2 size{static_cast<float>(reading.sheet_image->width), static_cast<float>(reading.sheet_image->height)};
        // Either way the size is the sheet image's and not the texture's, so the sheet keeps its
        // extent when the overview takes the place of the one-texel paper.
        if (const auto* overview = services::sheet_overview(*host.app))
            picture = ::ui::plan_canvas::SheetPicture{overview->texture.id(), size,
                                                      {host.app->overview_coverage[0], host.app->overview_coverage[1]}};
        else
            picture = ::ui::plan_canvas::SheetPicture{paper_texture(parts, ui.ctx()), size};
    }

    // The tiles come from the open document's session for the sheet on view, its revision
    // keeping tiles of another document apart.
    std::optional<render::sheets::tiles::CanvasTiles> tiles;
    const auto session = app.reader ? app.reader->session() : nullptr;
    // Tiles need the renderer, a session and the sheet's content together; if one is missing,
    // tiles stays empty and the canvas gets a null pointer, leaving the picture alone.
    if (sheet && host.tile_renderer && session && reading.sheet_content) {
        // The cast is not checked at run time, so the content must be a sheet description whenever
        // a sheet is on view. The result shares ownership and keeps the description alive for the
        // target.
        auto description = std::static_pointer_cast<const korvel_content::lib::SheetDescription::element_type>(reading.sheet_content);
        tiles.emplace(host.tile_renderer->state(),
                      render::sheets::tiles::SheetTarget{session, std::move(description), reading.document_revision,
                                                         reading.content_index,
                                                         render::sheets::images::device_block_bytes(ui.ctx())});
    }

    // Measuring over the sheet, with the magnifier over the same session's source tiles.
    auto issue = [&app](korvel_app::application::Command command) { app.execute(std::move(command)); };
    // Unlike the tiles, this does not ask for a tile renderer, so the magnifier can have a target
    // while tiles is empty.
    std::optional<render::sheets::magnifier::Target> magnified;
    if (sheet && session && reading.sheet_content)
        magnified = render::sheets::magnifier::Target{
            session, std::static_pointer_cast<const korvel_content::lib::SheetDescription::element_type>(reading.sheet_content),
            reading.content_index};
    ::ui::measure::MeasureContext measure{
        .app = app,
        .issue = issue,
        .state = parts.measure,
        .sheet_size = picture ? picture->size : tk::Vec2{},
        .magnifier = [&](korvel_app::sheet::measure::MeasurePoint at, std::uint32_t radius) -> std::optional<::ui::measure::MagnifierImage> {
            // No target, or nothing to show yet from the magnifier, both reach measuring as an
            // empty image.
            if (!magnified) return std::nullopt;
            const auto shown = render::sheets::magnifier::show(parts.magnifier, ui.ctx(), *magnified, {at.column, at.row, radius});
            if (!shown) return std::nullopt;
            return ::ui::measure::MagnifierImage{shown->texture, {shown->x, shown->y}};
        },
        .release_magnifier = [&] { render::sheets::magnifier::release(parts.magnifier); },
        // Without a renderer (the headless session) the measurements are not painted.
        .painted = ui.ctx().renderer(),
    };
    // The sheet items: a Tab past either end moves the focus on from the canvas now.
    auto& panel_state = host.shell.sheet_panel;
    // Cleared before the panel runs, so last frame's hover does not linger on an item the pointer
    // has left.
    panel_state.hovered.reset();
    // The exchange takes the request and clears it in one step, so one Tab moves the focus once
    // and not on every later frame. Previous moves it backwards, any other exit forwards.
    if (const auto exit = std::exchange(panel_state.exit, ::ui::shell::FocusExit::None); exit != ::ui::shell::FocusExit::None)
        ui.ctx().move_focus(exit == ::ui::shell::FocusExit::Previous);
    ::ui::shell::SheetPanelContext panel = ::ui::shell::sheet_panel_context(host);
    // A press on a measurement is measuring's, not an item's.
    panel.over_measurement = [&](tk::Vec2 point) {
        // Without an image rectangle no point counts as over a measurement, so the press stays
        // with the items.
        const auto image = ::ui::measure::image_rect(measure, ui, ui.max_rect());
        return image && ::ui::plan_canvas::over_measurement(parts.measure, app, *image, point);
    };

    ::ui::plan_canvas::CanvasContext context{
        .sheet_view = app.sheet_view,
        .settings = app.settings,
        .issue = issue,
        .picture = picture ? &*picture : nullptr,
        .response = &host.shell.viewer_response,
        .grain = parts.grain ? &*parts.grain : nullptr,
        .emboss = &parts.emboss,
        .materials = parts.materials,
        .tiles = tiles ? &*tiles : nullptr,
        .overlay = [&panel](tk::Ui& region, tk::Rect canvas, const tk::Response& response) {
            ::ui::shell::sheet_panel(panel, region, canvas, response);
        },
        .measuring = [&](tk::Ui& inner, tk::Rect rect, const tk::Response& response) {
            ::ui::plan_canvas::measuring(measure, inner, rect, response);
        },
    };
    ::ui::plan_canvas::show(context, ui, ui.max_rect());
}

std::optional<::ui::measure::MeasureContext> measure_context(HostUi& host) {
    if (!host.app || !host.canvas) return std::nullopt;
    auto& app = host.app->app;
    const auto& image = app.reading().sheet_image;
    // The same test as in plan_canvas_body, so both contexts measure against one size: a 4000 by
    // 3000 image gives (4000, 3000), while one with a zero side gives (0, 0).
    const tk::Vec2 size = app.sheet_on_view() && image && image->width > 0 && image->height > 0
                              ? tk::Vec2{static_cast<float>(image->width), static_cast<float>(image->height)}
                              : tk::Vec2{};
    // The issue callable refers to the application by reference, so the context must not be used
    // after host.app is gone. The magnifier callables stay empty because showing an image needs a
    // UI context, which is not at hand here.
    return ::ui::measure::MeasureContext{
        .app = app,
        .issue = [&app](korvel_app::application::Command command) { app.execute(std::move(command)); },
        .state = host.canvas->measure,
        .sheet_size = size,
        .magnifier = {},
        .release_magnifier = {},
    };
}

}  // namespace host::canvas
