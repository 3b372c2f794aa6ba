#pragma once
// What the panels read of the measuring of the drawing that is open for measuring.
#include <array>
#include <cstdint>
#include <vector>

namespace korvel_app::application {
class Application;
}

namespace korvel_app::application::measure {

// A position on the drawing's raster, in raster pixels.
using RasterPoint = std::array<std::int32_t, 2>;

struct Measurement {
    std::vector<RasterPoint> points;
    bool closed = false;  // the last point joins the first
};

// The drawing's measurements, in order.
struct MeasurementSet {
    std::vector<Measurement> measurements;
};

// The measurement set of the drawing open for measuring, or none when no drawing is. Nothing can
// be measured in this build yet, so there is never a set.
const MeasurementSet* current_measurements(const Application& app);

}  // namespace korvel_app::application::measure
