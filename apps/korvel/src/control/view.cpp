/*
 * Captures what is on screen as a plain value: first whether anything can be captured, then the
 * model camera or the sheet transform, then the identity fields shared by both. The viewport is
 * computed from the host's view area, not read from the window size.
 */
#include "control/view.hpp"

#include <cmath>

#include "korvel_app/application/application.hpp"

namespace control::view {

namespace {
constexpr std::uint32_t side_max = 16384;
}

std::uint32_t physical_side(float min, float max, float scale) {
    const float extent = std::round((max - min) * scale);  // halves away from zero
    // Tested before the cast, since converting a NaN, negative or too large float to an unsigned
    // integer is undefined. From 10 to 810 at scale 1.5 gives 1200.
    if (std::isnan(extent) || extent <= 0) return 0;
    if (extent >= static_cast<float>(side_max)) return side_max;
    return static_cast<std::uint32_t>(extent);
}

std::array<std::uint32_t, 2> physical_viewport(const HostRecord& host, float scale) {
    // The area holds both minimums before both maximums, so the width pairs entries 0 and 2, the
    // height 1 and 3.
    const auto& a = host.view_area;
    return {physical_side(a[0], a[2], scale), physical_side(a[1], a[3], scale)};
}

std::optional<korvel_control::view::View> current(const ControlState& control,
                                                  const korvel_app::application::Application& app,
                                                  const HostRecord& host, float scale) {
    using korvel_control::view::ViewValue;
    const auto& reading = app.reading();
    if (app.home_shown || app.reader->loading_target() || !reading.document_open()) return std::nullopt;
    korvel_control::view::View view;
    if (app.model_shown) {
        if (!reading.resident_model) return std::nullopt;
        view.occurrence = reading.resident_model->identity;
        // The orbit camera's optional zoom is the view's fixed distance, its distance the view's
        // zoom factor.
        ViewValue::Model model;
        model.angles = {app.camera.yaw, app.camera.pitch};
        model.distance = app.camera.zoom;
        model.diagonal_fov = app.camera.diagonal_fov;
        model.target = app.camera.target;
        model.zoom = app.camera.distance;
        view.value.value = model;
    } else {
        // Both tests are needed: the content kind must be a sheet and its content must be present.
        if (reading.content_kind != korvel_app::reader::ContentKind::Sheet || !reading.sheet_content) return std::nullopt;
        view.occurrence = reading.content_index;
        view.value.value = ViewValue::Sheet{app.sheet_view.fitted, app.sheet_view.zoom, app.sheet_view.center};
    }
    view.schema = 1;
    view.session = reading.document_revision;
    view.fingerprint = control.source_fingerprint;
    view.viewport = physical_viewport(host, scale);
    view.scale = scale;
    return view;
}

}  // namespace control::view
