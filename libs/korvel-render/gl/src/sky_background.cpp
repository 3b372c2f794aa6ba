// A camera's sky drawn by a program of its own: one triangle over the whole view, after the
// opaque items, where the depth image still holds the far depth.
#include <algorithm>

#include "atmosphere.hpp"
#include "gl.hpp"
#include "korvel_render/gl/device.hpp"

namespace korvel_render::gl {

namespace ed = korvel_render::engine::device;

bool ModelDevice::atmosphere_drew() const { return atmosphere_pass_ && atmosphere_pass_->drew(); }

std::expected<atmosphere::Background, std::string> ModelDevice::sky_background(const ed::SkyProgram& sky, const ed::Matrix& view,
                                                                              const ed::Matrix& projection,
                                                                              const std::array<float, 4>& viewport) {
    auto pipeline = pipelines_.find(sky.pipeline);
    if (pipeline == pipelines_.end() || pipeline->second.status.state != ed::PipelineState::Ok || !pipeline->second.program)
        return std::unexpected("pipeline " + std::to_string(sky.pipeline) + " is not ready to draw the sky");
    std::array<GLuint, 2> textures{};
    for (std::size_t k = 0; k < textures.size(); ++k) {
        textures[k] = texture_of(sky.images[k]);
        if (textures[k] == 0) return std::unexpected("no image " + std::to_string(sky.images[k]) + " on the device for the sky");
    }
    if (sky.block.size() > ed::max_material_block)
        return std::unexpected("a sky block of " + std::to_string(sky.block.size()) + " bytes is above the device's " +
                               std::to_string(ed::max_material_block));
    const auto view_from_clip = ed::inverse(projection);
    const auto world_from_view = ed::inverse(view);
    if (!view_from_clip || !world_from_view) return std::unexpected(std::string("the camera's matrices cannot be inverted for the sky"));
    atmosphere::Background background{sky.block, textures[0], textures[1], *view_from_clip, *world_from_view, viewport, {}};
    background.parts = model::sky::render::parts_in_view(sky.block, {*view_from_clip, *world_from_view, viewport});
    return background;
}

std::expected<void, std::string> ModelDevice::draw_sky_program(const ed::SkyProgram& sky, const ed::Matrix& view,
                                                               const ed::Matrix& projection, const std::array<float, 4>& viewport) {
    auto inputs = sky_background(sky, view, projection, viewport);
    if (!inputs) return std::unexpected(inputs.error());
    const std::array<GLuint, 2> textures{inputs->clouds, inputs->stars};
    const GLuint program = pipelines_.at(sky.pipeline).program->id();
    glUseProgram(program);
    glProgramUniformMatrix4fv(program, 0, 1, GL_FALSE, inputs->view_from_clip.data());
    glProgramUniformMatrix4fv(program, 1, 1, GL_FALSE, inputs->world_from_view.data());
    glProgramUniform4fv(program, 2, 1, viewport.data());
    // The block lives for this draw only; the driver keeps its storage until the GPU has read it.
    detail::Buffer block;
    if (!sky.block.empty()) {
        GLuint name = 0;
        glCreateBuffers(1, &name);
        block = detail::Buffer(name);
        glNamedBufferStorage(name, static_cast<GLsizeiptr>(sky.block.size()), sky.block.data(), 0);
    }
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, block.get());
    glBindTextureUnit(3, textures[0]);
    glBindTextureUnit(4, textures[1]);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_GEQUAL);
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    detail::draw_full_view_triangle();
    // Units 3 and 4 and the block binding are the materials' own, which every item binds anew.
    glBindTextureUnit(3, 0);
    glBindTextureUnit(4, 0);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, 0);
    return {};
}

}  // namespace korvel_render::gl
