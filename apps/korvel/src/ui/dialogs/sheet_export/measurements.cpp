/*
 * Finds which of the chosen sheets carry measurements and turns that into a checkbox with a note
 * and a transparent layer painted over the preview picture. Both option and preview filter the
 * draft's selected sheets through with_measurements and read the same remembered choice, which is
 * stored together with the document generation. For the layer, preview takes a pixel size from
 * overlay_size, paints with overlay_pixels using the fonts of label_font, and keeps the texture in
 * the dialog under a key, so a frame with the same key only draws the texture again.
 */
#include "ui/dialogs/sheet_export/measurements.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "korvel_app/application/measure.hpp"
#include "korvel_l10n/titles.hpp"
#include "korvel_ui/focus_ring.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/textures.hpp"
#include "korvel_ui/widgets.hpp"
#include "ui/measure/values.hpp"
#include "ui/shell/fonts.hpp"

namespace ui::sheet_export::measurements {

namespace {

namespace app_measure = korvel_app::application::measure;
namespace exports = korvel_app::sheet::measure::exports;
using korvel_app::application::Application;
using localization::UiMessage;
using ui::measure::UnitChoice;

std::uint32_t clamp_u32(std::uint64_t n) {
    // Saturates: a count above 4294967295 becomes 4294967295, where a plain cast would wrap round
    // to a small number.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

std::string_view unit_message(UnitChoice unit) {
    switch (unit) {
    case UnitChoice::Millimetres: return "ui-measure-unit-mm";
    case UnitChoice::Metres: return "ui-measure-unit-m";
    case UnitChoice::FeetInches: return "ui-measure-unit-ft-in";
    case UnitChoice::Inches: return "ui-measure-unit-in";
    default: return "ui-measure-unit-auto";
    }
}

// Resolves the stored setting with the interface's localization; the note and the overlay labels
// both take their unit from here, so they agree.
UnitChoice unit_of(const tk::Ui& ui, const Application& app) {
    return ui::measure::resolve(ContextLocalization(ui.ctx()), ui::measure::unit_choice(app.settings.measurement_unit));
}

// The sheet the preview shows: the current sheet in mode Current, else the draft's preview sheet.
std::uint64_t previewed(const ExportDraft& draft) {
    // Mode Current without a current sheet falls through to the preview sheet as well.
    return draft.mode == ExportMode::Current && draft.has_current ? draft.current : draft.preview_sheet;
}

// Decided by the mode and the draft, not by how many sheets have measurements: a document of one
// sheet counts in mode All, a single ticked position in mode Custom.
bool one_sheet_export(const ExportDraft& draft) {
    switch (draft.mode) {
    case ExportMode::Current: return draft.has_current;
    case ExportMode::All: return draft.sheets.size() == 1;
    case ExportMode::Custom: return draft.selection.size() == 1;
    }
    return false;
}

}  // namespace

std::vector<std::uint64_t> with_measurements(const Application& app, std::span<const std::uint64_t> sheets) {
    std::vector<std::uint64_t> out;
    // Keeps the input order and repeats; an empty input gives an empty result.
    for (const std::uint64_t sheet : sheets)
        if (app_measure::sheet_measurements(app, sheet)) out.push_back(sheet);
    return out;
}

std::string note_text(const tk::Ui& ui, const Application& app, const ExportDraft& draft) {
    const std::vector<std::uint64_t> sheets = draft::selected_sheets(draft);
    const std::vector<std::uint64_t> measured = with_measurements(app, sheets);
    // The size test also guards the calls to sheets.front() below, which need a non-empty vector.
    if (one_sheet_export(draft) && sheets.size() == 1) {
        const auto found = app_measure::sheet_measurements(app, sheets.front());
        const std::uint64_t count = found ? found->measurements->measurements.size() : 0;
        const ContextLocalization l10n(ui.ctx());
        return ui::text(ui, localization::message::Count{"ui-export-measurement-count", count}) + " \u00B7 " +
               ui::text(ui, UiMessage::text(unit_message(unit_of(ui, app)))) + " \u00B7 " +
               ui::measure::scale_text(l10n, app_measure::sheet_scale(app, sheets.front()));
    }
    // The first number counts the measured sheets and the second all selected ones: four selected
    // sheets, two of them measured, give 2 and 4.
    return ui::text(ui, localization::message::Progress{"ui-export-measurements-sheets", clamp_u32(measured.size()),
                                                        clamp_u32(sheets.size())});
}

void option(SheetExportDialog& dialog, const Application& app, tk::Ui& ui, const ExportDraft& draft) {
    const std::vector<std::uint64_t> sheets = draft::selected_sheets(draft);
    // With no measured sheet selected, neither checkbox nor note is drawn, and the remembered
    // choice stays as it was.
    if (with_measurements(app, sheets).empty()) return;
    bool on = remembered_on(dialog.include_measurements, draft.document_generation);
    if (focus_ring(ui, on, ui::text(ui, UiMessage::text("ui-export-measurements"))).changed) {
        // The generation is stored beside the value so that the choice can be told apart from one
        // made for another document.
        dialog.include_measurements = Remembered{on, draft.document_generation};
        ui.ctx().request_repaint();
    }
    note_line(ui, note_text(ui, app, draft), false);
}

std::pair<std::uint64_t, std::uint64_t> overlay_size(tk::Vec2 points, float pixels_per_point) {
    // Points become physical pixels here; a negative side counts as 0.
    const double w = std::max(0.0, static_cast<double>(points.x) * pixels_per_point);
    const double h = std::max(0.0, static_cast<double>(points.y) * pixels_per_point);
    const double longer = std::max(w, h);
    // One factor serves both sides, so the proportions stay. 1500 × 1000 points at 2 pixels per
    // point are 3000 × 2000, the factor is 2048 / 3000 and the result 2048 × 1365. 400 × 300 at 1
    // pixel per point keeps the factor 1. The test on the longer side avoids a division by zero.
    const double s = longer > 0 ? std::min(1.0, static_cast<double>(limits::overlay_side) / longer) : 1.0;
    const auto side = [&](double v) {
        return static_cast<std::uint64_t>(std::clamp(std::round(v * s), 1.0, static_cast<double>(limits::overlay_side)));
    };
    return {side(w), side(h)};
}

std::expected<std::vector<std::uint8_t>, std::string> overlay_pixels(
    std::span<const exports::MeasurementRow> rows, const korvel_app::sheet::measure::MeasureRaster& raster,
    const korvel_app::reader::export_::MeasurementSettings& fonts, std::uint64_t width, std::uint64_t height) {
    auto marks = exports::export_measurements(rows, raster, fonts.files());
    if (!marks) return std::unexpected(marks.error());
    // The paper size in millimetres: 4000 raster pixels of 0.0001 m each are 400 mm.
    const double paper_w = raster.metres_per_pixel_x * raster.width * 1000;
    const double paper_h = raster.metres_per_pixel_y * raster.height * 1000;
    // Four bytes per pixel, all zero, so whatever the marks don't cover stays transparent and the
    // sheet's picture shows through.
    std::vector<std::uint8_t> pixels(width * height * 4, 0);
    // The two scales are overlay pixels per millimetre of paper, one for each axis: 800 pixels
    // across 400 mm give 2. The marks are then drawn through the canvas into the vector that is
    // returned.
    auto canvas = korvel_content::marks::raster::check_canvas(
        pixels, width, height, korvel_content::marks::raster::PixelFormat::Rgba, static_cast<float>(width / paper_w),
        static_cast<float>(height / paper_h), 0);
    if (!canvas) return std::unexpected(canvas.error());
    korvel_content::marks::raster::rasterize(*marks, *canvas);
    return pixels;
}

void preview(SheetExportDialog& dialog, DialogEnv& env, tk::Ui& ui, const ExportDraft& draft) {
    const Application& app = env.app;
    const std::uint64_t sheet = previewed(draft);
    // A screen 700 points high gives 252; from about 772 points upwards the fixed height of 278
    // wins.
    const float height = std::min(limits::preview_height, ui.ctx().screen_rect().height() * limits::preview_height_share);
    const tk::Rect area = ui.allocate({ui.available().width(), height});
    std::optional<tk::Rect> picture;
    if (env.thumbnails) picture = sheet_preview_tile(*env.thumbnails, app, ui, area, sheet);

    const std::vector<std::uint64_t> measured = with_measurements(app, draft::selected_sheets(draft));
    // The previewed sheet needs measurements of its own, and at least one selected sheet must have
    // some too; the previewed sheet itself need not be selected.
    const bool wanted = picture && remembered_on(dialog.include_measurements, draft.document_generation) &&
                        !measured.empty() && app_measure::sheet_measurements(app, sheet);
    if (wanted) {
        const auto [w, h] = overlay_size(picture->size(), ui.ctx().pixels_per_point());
        // A change of sheet, of the measured selection or of the picture's pixel size makes a new
        // key and so a new texture.
        const OverlayKey key{sheet, measured, w, h};
        if (dialog.overlay.key != key) {
            // Not checked again before it is dereferenced, because wanted already includes the
            // same lookup.
            const auto found = app_measure::sheet_measurements(app, sheet);
            const ui::measure::TextFormatter format(ContextLocalization(ui.ctx()), unit_of(ui, app));
            const auto rows = exports::measurement_rows(*found->measurements, found->raster, found->scale, format);
            auto fonts = label_font(dialog);
            auto pixels = fonts ? overlay_pixels(rows, found->raster, **fonts, w, h)
                                : std::expected<std::vector<std::uint8_t>, std::string>(std::unexpected(fonts.error()));
            // The key is stored only along with a new texture. After a font or drawing error the
            // old key stays, so the next frame tries again.
            if (pixels) {
                dialog.overlay.texture = texture_from_rgba(
                    ui.ctx(), "export-measurements",
                    RgbaImage{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), std::move(*pixels)}, {});
                dialog.overlay.key = key;
            }
        }
        // Comparing the key once more keeps a texture made for another sheet or size from being
        // drawn after a failure. The white tint leaves the texture's colours unchanged.
        if (dialog.overlay.key == key && dialog.overlay.texture)
            ui.painter().image(dialog.overlay.texture.id(), *picture, {{0, 0}, {1, 1}}, tk::Colour::rgb(255, 255, 255));
    }
    const auto& catalog = app.reading().catalog;
    std::string title;
    // A sheet index past the end of the catalog leaves the title empty.
    if (sheet < catalog.size())
        title = env.localization ? localization::occurrence_title(*env.localization, catalog[sheet].title_fields())
                                 : localization::occurrence_title_text(ContextLocalization(ui.ctx()), catalog[sheet].title_fields());
    ui.label(title);
}

std::expected<std::shared_ptr<const korvel_app::reader::export_::MeasurementSettings>, std::string> label_font(
    SheetExportDialog& dialog) {
    // Works on the dialog's own slot, which the preview and start_export share by calling this.
    return ui::fonts::label_fonts(dialog.label_font);
}

}  // namespace ui::sheet_export::measurements
