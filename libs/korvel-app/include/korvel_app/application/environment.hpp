#pragma once
// The lighting values agents and the panels send, and the lighting a model was published with.

#include "korvel_app/application/command.hpp"
#include "korvel_app/reader.hpp"

namespace korvel_app::application::environment {

// False for the environment background without an environment image, and unless the azimuth
// lies in [0, 360], the altitude in [−90, 90], the illuminance in [0, 100000] and the ambient in
// [0, 2000], all finite.
bool lighting_valid(const Lighting& lighting);
// The lighting of the model's publication (the defaults without a model).
Lighting published_lighting(const reader::ResidentModel* model);

}  // namespace korvel_app::application::environment
