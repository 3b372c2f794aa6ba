// Measurement label fonts over arbitrary font bytes: the font list, the text's width, its glyph
// outlines, and a labelled measurement's marks with the font.
//
// Invariants: a font that cannot be read leaves the default metrics; widths and outline points
// are finite; every outline path is closed with at least three points; the marks of the
// measurement are made, or refused with a text.

#include <cmath>

#include "fuzz_check.hpp"
#include "korvel_app/sheet/measure/exports.hpp"
#include "label_font_input.hpp"

namespace exports = korvel_app::sheet::measure::exports;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = korvel_fuzz::parse_label_font_input(data, size);
    const std::vector<exports::FontBytes> fonts{input.font};
    auto measurer = exports::label_font(fonts);
    FUZZ_CHECK(measurer.readable_fonts() <= 1);
    if (measurer.readable_fonts() == 0) FUZZ_CHECK(measurer.ascent() == 0.9f && measurer.descent() == -0.25f);
    FUZZ_CHECK(std::isfinite(measurer.ascent()) && std::isfinite(measurer.descent()));

    const float width = exports::text_width(measurer, input.text, input.bold);
    FUZZ_CHECK(std::isfinite(width));
    for (const auto& path : exports::text_outline(measurer, input.text, input.bold, {1, 2}, 2.4f)) {
        FUZZ_CHECK(path.size() >= 3);
        for (const auto& p : path) FUZZ_CHECK(std::isfinite(p.x) && std::isfinite(p.y));
    }

    const exports::MeasurementRow row{{{10, 10}, {60, 10}, {60, 60}}, true, {input.text, input.text, input.text},
                                      {input.text, std::nullopt, input.text}, input.text, input.text};
    const korvel_app::sheet::measure::MeasureRaster raster{0.001, 0.001, 100, 100};
    const auto marks = exports::export_measurements(std::span(&row, 1), raster, fonts);
    if (!marks) FUZZ_CHECK(!marks.error().empty());
    return 0;
}
