// The export dialog's measurement overlay at its largest, 2048 × 1024 pixels: the rows of 48
// measurements (lines, polylines and closed areas with their texts), their marks with the label
// fonts and the marks rasterised into an empty RGBA picture, as the preview builds it when its key
// changes; beside cairo filling and stroking the same marks (non-zero areas, round-capped and
// round-joined strokes) into an ARGB surface of the same size. One run each.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "korvel_app/sheet/measure/exports.hpp"
#include "ui/dialogs/sheet_export/measurements.hpp"

namespace {

namespace m = korvel_app::sheet::measure;
namespace marks = korvel_content::marks;

constexpr std::uint64_t width = 2048, height = 1024;
const m::MeasureRaster raster{0.0005, 0.0005, 16000, 8000};  // an A1-sized sheet at 0.5 mm pixels

// Lays 48 figures out in 8 columns and 6 rows. The kind follows i % 3: 0 is a line of two points,
// 1 an open polyline of three, 2 a closed area of four, so there are 16 of each.
std::vector<m::exports::MeasurementRow> rows() {
    std::vector<m::exports::MeasurementRow> out;
    for (std::uint32_t i = 0; i < 48; ++i) {
        m::exports::MeasurementRow row;
        // The steps keep each figure within the 16000 × 8000 raster: the last column starts at 600
        // + 7 × 1900 = 13900 and reaches 15100, the last row starts at 6750 and reaches 7650.
        const std::uint32_t x = 600 + (i % 8) * 1900, y = 500 + (i / 8) * 1250;
        row.points = {{x, y}, {x + 1200, y + 150}};
        if (i % 3 != 0) row.points.push_back({x + 900, y + 900});
        if (i % 3 == 2) {
            row.points.push_back({x + 100, y + 800});
            row.closed = true;
            row.area_text = "Area 12.34 m\u00B2";
        }
        // A closed figure has a side from its last point back to its first, so four points give 4
        // sides; open ones have one fewer than their points, 2 giving 1 and 3 giving 2.
        const std::size_t sides = row.closed ? row.points.size() : row.points.size() - 1;
        for (std::size_t s = 0; s < sides; ++s) row.side_texts.push_back("3.45 m");
        if (sides >= 2) row.total_text = "Total 9.87 m";
        for (std::size_t v = 0; v + 2 <= row.points.size(); ++v) row.angle_texts.push_back("42.0\u00B0");
        out.push_back(std::move(row));
    }
    return out;
}

// Both benchmarks share this one result, made on the first call. A failure ends the whole program,
// since a reference leaves no way to report it.
const korvel_app::reader::export_::MeasurementSettings& fonts() {
    static const auto made = [] {
        ui::sheet_export::SheetExportDialog dialog;
        auto fonts = ui::sheet_export::measurements::label_font(dialog);
        if (!fonts) {
            std::fprintf(stderr, "%s\n", fonts.error().c_str());
            std::exit(1);
        }
        return *fonts;
    }();
    return *made;
}

void BM_OverlayRowsMarksRaster(benchmark::State& state) {
    const auto& label_fonts = fonts();  // parsed once, as the dialog keeps them
    for (auto _ : state) {
        // The rows are rebuilt inside the timed loop, so their cost counts here.
        const auto made = rows();
        auto pixels = ui::sheet_export::measurements::overlay_pixels(made, raster, label_fonts, width, height);
        if (!pixels) state.SkipWithError(pixels.error().c_str());
        benchmark::DoNotOptimize(pixels);
    }
}
BENCHMARK(BM_OverlayRowsMarksRaster)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Unpacks a colour with red in the lowest byte and alpha in the highest: 0x80FF0000 is pure blue
// at alpha 128 / 255, about 0.5.
void source(cairo_t* cr, marks::Colour c) {
    cairo_set_source_rgba(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0, (c >> 24) / 255.0);
}

void BM_CairoFillStroke(benchmark::State& state) {
    // The marks are made before the loop, so only cairo's surface and drawing work is timed.
    auto list = m::exports::export_measurements(rows(), raster, fonts().files());
    if (!list) {
        state.SkipWithError(list.error().c_str());
        return;
    }
    // Marks are drawn in millimetres: 0.0005 × 16000 × 1000 = 8000 across, so sx = 2048 / 8000 =
    // 0.256 pixels each. sy is 1024 / 4000, the same, which keeps round caps circular.
    const double sx = width / (raster.metres_per_pixel_x * raster.width * 1000);
    const double sy = height / (raster.metres_per_pixel_y * raster.height * 1000);
    for (auto _ : state) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, sx, sy);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        for (const auto& mark : list->marks()) {
            if (const auto* stroke = std::get_if<marks::Stroke>(&mark)) {
                for (std::size_t i = 0; i < stroke->points.size(); ++i)
                    (i ? cairo_line_to : cairo_move_to)(cr, stroke->points[i].x, stroke->points[i].y);
                // Closing joins the last point to the first with a round join; an open path gets
                // two caps instead.
                if (stroke->closed) cairo_close_path(cr);
                cairo_set_line_width(cr, stroke->width);
                source(cr, stroke->colour);
                cairo_stroke(cr);
            } else {
                const auto& area = std::get<marks::Area>(mark);
                // The rings form one path and are filled together, so under the winding rule an
                // inner ring running the opposite way cuts a hole.
                for (const auto& ring : area.rings) {
                    for (std::size_t i = 0; i < ring.size(); ++i) (i ? cairo_line_to : cairo_move_to)(cr, ring[i].x, ring[i].y);
                    cairo_close_path(cr);
                }
                source(cr, area.colour);
                cairo_fill(cr);
            }
        }
        // Cairo requires a flush before the surface's pixels are read directly, so that pending
        // drawing is finished.
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
}
BENCHMARK(BM_CairoFillStroke)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
