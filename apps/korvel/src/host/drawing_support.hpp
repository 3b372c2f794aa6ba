#pragma once
// The first frame's hand-over of the device's facts to the project reader: its largest 2D
// texture side and the render capability bytes, by which drawings placed in a model choose their
// published resolution and GPU compression.
#include "host/gpu.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_render/host.hpp"

namespace host::services {

struct DrawingSupport {
    std::uint32_t texture_limit = 0;
    korvel_render::host::RenderFlags flags;
    bool operator==(const DrawingSupport&) const = default;
};

// The device's facts.
DrawingSupport drawing_support(const gpu::Device& device);
// Gives them to the application's project reader (the preferred format code and the texture
// limit); an application without a project reader is left as it is.
void hand_drawing_support(korvel_app::application::Application& app, const DrawingSupport& support);
// The host takes parked sheets (uploading each one's first image as the picture under its tiles)
// and parked models (with the renderer's report) itself; a project reader then makes the first
// image with every sheet it reads.
void take_activations(korvel_app::application::Application& app);

}  // namespace host::services
