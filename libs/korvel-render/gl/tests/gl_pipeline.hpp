#pragma once
// What the OpenGL checks ask of the model device's pipelines: a base-colour program by the
// device's conventions, and the wait for a pipeline the device builds in the background.
#include <SDL.h>

#include <string>
#include <utility>

#include "korvel_render/gl/device.hpp"

namespace korvel_render::gl::testing {

// Draws each triangle in its material's base colour, unlit.
inline engine::device::PipelineDesc unlit(std::string label = "the unlit program") {
    return {std::move(label),
            "#version 450 core\nlayout(location = 0) in vec3 position;\nlayout(location = 0) uniform mat4 projection_view;\n"
            "layout(location = 1) uniform mat4 model;\nvoid main() { gl_Position = projection_view * model * vec4(position, 1.0); }\n",
            "#version 450 core\nlayout(location = 2) uniform vec4 base_colour;\nlayout(location = 0) out vec4 colour;\n"
            "void main() { colour = base_colour; }\n"};
}

// Asks until the pipeline stops creating; the software rasteriser compiles within seconds.
inline engine::device::PipelineStatus settled(ModelDevice& device, engine::device::PipelineId id) {
    engine::device::PipelineStatus status = device.pipeline_state(id);
    for (int i = 0; i < 5000 && status.state == engine::device::PipelineState::Creating; ++i) {
        SDL_Delay(1);
        status = device.pipeline_state(id);
    }
    return status;
}

}  // namespace korvel_render::gl::testing
