#pragma once
// One measurement measured and its values put into words: a text per side, per vertex angle, the
// total length and the enclosed area, each from the caller's label format (units, precision and
// wording are the caller's). The export rows, the drawing's measurement listing and the agents use
// it, so that all of them show the same texts.

#include <optional>
#include <string>
#include <vector>

#include "korvel_app/sheet/measure.hpp"
#include "korvel_app/sheet/measure/exports.hpp"
#include "korvel_app/sheet/measure/geometry.hpp"

namespace korvel_app::sheet::measure {

struct MeasurementLabels {
    std::vector<std::string> segments;               // one per side, in order
    std::vector<std::optional<std::string>> points;  // one per vertex angle, none where it has no value
    std::optional<std::string> total;                // with at least two sides
    std::optional<std::string> area;                 // for a closed outline that encloses an area
    bool operator==(const MeasurementLabels&) const = default;
};

// The measurement's geometry at the caller's raster and scale, exactly as `geometry::measure`
// gives it.
geometry::MeasureGeometry measure_item(const Measurement& measurement, const MeasureRaster& raster,
                                       const ScaleChoice& scale);

// The texts of measured values, asking `format` for all side texts, then the vertex texts, the
// total and the area, in that order. An open path has no area text, whatever polygon its points
// would close.
MeasurementLabels label_values(const geometry::MeasureGeometry& measured, bool closed,
                               const MeasureTextFormatter& format);

}  // namespace korvel_app::sheet::measure
