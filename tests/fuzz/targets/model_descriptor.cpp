// A model's descriptor document through the environment, bounding box and home camera readers.
//
// Invariants: failures have a text; the environment fails only where the other two fail as well
// (an unreadable document or a foreign root); sun angles lie in their ranges; bounds are finite,
// at most 1e12 and not inverted; a camera has a finite position and a unit direction, and a
// present field of view is an angle below π.

#include <cmath>
#include <numbers>

#include "fuzz_check.hpp"
#include "korvel_vuve/metadata/model_descriptor.hpp"
#include "vuve_checks.hpp"

namespace metadata = korvel_vuve::metadata;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = korvel_fuzz::as_text(data, size);
    const auto environment = metadata::read_background_sun(text);
    const auto bounds = metadata::read_model_bounding_box(text);
    const auto camera = metadata::read_home_view(text);
    if (!environment) {
        korvel_fuzz::check_failure(environment.error());
        FUZZ_CHECK(!bounds && !camera);
    } else if (const auto& angles = environment->sun_angles) {
        FUZZ_CHECK(angles->azimuth >= 0 && angles->azimuth < 360);
        FUZZ_CHECK(angles->altitude >= -90 && angles->altitude <= 90);
    }
    if (!bounds) {
        korvel_fuzz::check_failure(bounds.error());
    } else {
        for (double v : bounds->values) FUZZ_CHECK(std::isfinite(v) && std::fabs(v) <= 1e12);
        for (int axis = 0; axis < 3; ++axis) FUZZ_CHECK(bounds->values[axis] <= bounds->values[axis + 3]);
    }
    if (!camera) {
        korvel_fuzz::check_failure(camera.error());
        return 0;
    }
    double length = 0;
    for (int axis = 0; axis < 3; ++axis) {
        FUZZ_CHECK(std::isfinite(camera->position[axis]));
        length += camera->direction[axis] * camera->direction[axis];
    }
    FUZZ_CHECK(std::fabs(length - 1) < 1e-9);
    if (camera->field_of_view_state == metadata::HomeCamera::FieldOfView::Present)
        FUZZ_CHECK(camera->field_of_view > 0 && camera->field_of_view < std::numbers::pi);
    return 0;
}
