#pragma once
// The sky behind a camera's picture: a cube image drawn where nothing else was, at the far depth,
// looked up along each pixel's view direction and scaled by its brightness.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "korvel_render/engine/device.hpp"
#include "korvel_render/gl/program.hpp"

namespace korvel_render::gl {

class SkyboxPass {
public:
    // Draws `cube` (a cube texture's GL name) behind what the camera drew so far; the target's
    // depth test (greater or equal, reverse-Z) keeps it to the pixels still at the far plane.
    // The program is built on first use; a driver that refuses it leaves the sky undrawn.
    std::expected<void, std::string> draw(std::uint32_t cube, const engine::device::Matrix& view,
                                          const engine::device::Matrix& projection, float brightness);

    // The sky's program.
    static engine::device::PipelineDesc pipeline();

private:
    std::optional<Program> program_;
};

}  // namespace korvel_render::gl
