/*
 * Passes the graphics device's limits and the host's readiness to take activations on to the
 * application and, where there is one, its project reader.
 */
#include "host/drawing_support.hpp"

#include "host/sheet_images.hpp"
#include "korvel_app/reader/project_reader.hpp"

namespace host::services {

DrawingSupport drawing_support(const gpu::Device& device) {
    return DrawingSupport{device.limits().max_texture_dimension_2d,
                          korvel_render::host::render_flag(sheet_images::feature_bits(device))};
}

void hand_drawing_support(korvel_app::application::Application& app, const DrawingSupport& support) {
    // The cast gives null both for no reader and for a reader of another kind.
    auto* reader = dynamic_cast<korvel_app::reader::ProjectReader*>(app.reader.get());
    if (!reader) return;
    reader->set_drawing_support(support.flags.preferred, support.texture_limit);
}

void take_activations(korvel_app::application::Application& app) {
    // Set whatever the reader is; only the overviews need a project reader.
    app.host_takes_activations = true;
    if (auto* reader = dynamic_cast<korvel_app::reader::ProjectReader*>(app.reader.get())) reader->set_sheet_overviews(true);
}

}  // namespace host::services
