/*
 * Measures one item through the geometry code and formats the resulting numbers as its label
 * texts, leaving out those that do not apply.
 */
#include "korvel_app/sheet/measure/label_values.hpp"

namespace korvel_app::sheet::measure {

geometry::MeasureGeometry measure_item(const Measurement& measurement, const MeasureRaster& raster,
                                       const ScaleChoice& scale) {
    return geometry::measure(measurement.points, measurement.closed, raster, scale);
}

MeasurementLabels label_values(const geometry::MeasureGeometry& measured, bool closed,
                               const MeasureTextFormatter& format) {
    MeasurementLabels labels;
    labels.segments.reserve(measured.side_lengths.size());
    for (double side : measured.side_lengths) labels.segments.push_back(format.length(side));
    labels.points.reserve(measured.vertex_angles.size());
    // An undefined angle keeps its empty entry, so later texts stay matched to their vertices.
    for (const auto& angle : measured.vertex_angles)
        labels.points.push_back(angle ? std::optional(format.angle(*angle)) : std::nullopt);
    // With a single side the total would only repeat it.
    if (measured.side_lengths.size() >= 2) labels.total = format.total_length(measured.length);
    // Open outlines can carry an area too, hence the `closed` test.
    if (closed && measured.has_area && measured.area > 0) labels.area = format.area(measured.area);
    return labels;
}

}  // namespace korvel_app::sheet::measure
