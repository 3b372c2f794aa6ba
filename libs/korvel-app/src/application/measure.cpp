#include "korvel_app/application/measure.hpp"

#include "korvel_app/application/application.hpp"

namespace korvel_app::application::measure {

const MeasurementSet* current_measurements(const Application&) { return nullptr; }

}  // namespace korvel_app::application::measure
