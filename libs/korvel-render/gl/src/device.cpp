// The camera passes of a frame and the device objects they draw.
#include "korvel_render/gl/device.hpp"

#include <span>
#include <vector>

#include "gl.hpp"

namespace korvel_render::gl {

namespace ed = korvel_render::engine::device;

namespace {

ed::Matrix multiply(const ed::Matrix& a, const ed::Matrix& b) {
    ed::Matrix out{};
    for (std::size_t c = 0; c < 4; ++c)
        for (std::size_t r = 0; r < 4; ++r) {
            float sum = 0;
            for (std::size_t k = 0; k < 4; ++k) sum += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = sum;
        }
    return out;
}

// The fixed-function state of a pass; the target's pass has set reverse-Z depth.
void pass_state(ed::Pass pass) {
    switch (pass) {
    case ed::Pass::Depth:
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        break;
    case ed::Pass::Opaque:
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        break;
    case ed::Pass::Transparent:
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        break;
    }
}

}  // namespace

ModelDevice::ModelDevice(Capabilities caps) : caps_(std::move(caps)), refusal_(model_view_refusal(caps_)) {}
ModelDevice::~ModelDevice() = default;

std::expected<ed::PipelineId, std::string> ModelDevice::create_pipeline(const ed::PipelineDesc& desc) {
    const ed::PipelineId id = next_++;
    Pipeline pipeline;
    if (refusal_) {
        pipeline.status = {ed::PipelineState::Failed, *refusal_};
    } else {
        pipeline.program = Program::start({desc.label, desc.vertex, desc.fragment});
    }
    pipelines_.emplace(id, std::move(pipeline));
    return id;
}

ed::PipelineStatus ModelDevice::pipeline_state(ed::PipelineId id) {
    auto it = pipelines_.find(id);
    if (it == pipelines_.end()) return {ed::PipelineState::Failed, "no pipeline " + std::to_string(id) + " on the device"};
    Pipeline& p = it->second;
    if (p.status.state == ed::PipelineState::Creating && p.program) {
        switch (p.program->poll(caps_.parallel_compile)) {
        case ProgramState::Creating: break;
        case ProgramState::Ok: p.status = {ed::PipelineState::Ok, {}}; break;
        case ProgramState::Failed: p.status = {ed::PipelineState::Failed, p.program->error()}; break;
        }
    }
    return p.status;
}

void ModelDevice::release_pipeline(ed::PipelineId id) { pipelines_.erase(id); }

std::expected<void, std::string> ModelDevice::ensure_target(const ed::TargetDesc& desc) {
    if (target_ && target_desc_ == desc) return {};
    auto target = Target::create(caps_, desc.width, desc.height, desc.samples);
    if (!target) return std::unexpected(target.error());
    target_ = std::move(*target);
    target_desc_ = desc;
    return {};
}

void ModelDevice::release_target() {
    target_.reset();
    target_desc_.reset();
}

std::expected<ed::MeshId, std::string> ModelDevice::upload_mesh(const ed::MeshData& data) {
    if (refusal_) return std::unexpected(*refusal_);
    if (data.topology != ed::Topology::Triangles)
        return std::unexpected(std::string("line meshes are not drawn by this device yet"));
    std::vector<std::uint32_t> widened;
    if (!data.indices16.empty()) widened.assign(data.indices16.begin(), data.indices16.end());
    auto mesh = Mesh::upload(data.positions, data.indices16.empty() ? std::span(data.indices) : std::span(widened));
    if (!mesh) return std::unexpected(mesh.error());
    const ed::MeshId id = next_++;
    meshes_.emplace(id, std::move(*mesh));
    return id;
}

void ModelDevice::release_mesh(ed::MeshId id) { meshes_.erase(id); }

std::expected<ed::ImageId, std::string> ModelDevice::upload_image(const ed::ImageData&) {
    return std::unexpected(std::string("images are not sampled by this device yet"));
}

void ModelDevice::release_image(ed::ImageId) {}

std::expected<ed::MaterialId, std::string> ModelDevice::upload_material(const ed::MaterialData& material) {
    const ed::MaterialId id = next_++;
    materials_.emplace(id, material.base_colour);
    return id;
}

void ModelDevice::release_material(ed::MaterialId id) { materials_.erase(id); }

std::expected<void, std::string> ModelDevice::render(const std::vector<ed::CameraPass>& cameras) {
    if (!target_) return std::unexpected(std::string("no model target to draw into"));
    // Every item is checked before anything is drawn, so a refused frame leaves the target as
    // it was.
    for (const auto& camera : cameras)
        for (const auto& item : camera.items) {
            auto p = pipelines_.find(item.pipeline);
            if (p == pipelines_.end() || p->second.status.state != ed::PipelineState::Ok)
                return std::unexpected("pipeline " + std::to_string(item.pipeline) + " is not ready to draw");
            if (!meshes_.contains(item.mesh)) return std::unexpected("no mesh " + std::to_string(item.mesh) + " on the device");
            if (!materials_.contains(item.material))
                return std::unexpected("no material " + std::to_string(item.material) + " on the device");
        }
    if (cameras.empty()) return {};
    target_->begin(cameras.front().clear.value_or(ed::Colour{0, 0, 0, 0}));
    for (std::size_t c = 0; c < cameras.size(); ++c) {
        const auto& camera = cameras[c];
        if (c > 0 && camera.clear) {
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glDepthMask(GL_TRUE);
            glClearBufferfv(GL_COLOR, 0, camera.clear->data());
            const GLfloat far_depth = 0.0f;
            glClearBufferfv(GL_DEPTH, 0, &far_depth);
        }
        const ed::Matrix projection_view = multiply(camera.projection, camera.view);
        for (ed::Pass pass : {ed::Pass::Depth, ed::Pass::Opaque, ed::Pass::Transparent}) {
            bool set = false;
            for (const auto& item : camera.items) {
                if (item.pass != pass) continue;
                if (!set) {
                    pass_state(pass);
                    set = true;
                }
                const GLuint program = pipelines_.at(item.pipeline).program->id();
                glUseProgram(program);
                glProgramUniformMatrix4fv(program, 0, 1, GL_FALSE, projection_view.data());
                glProgramUniformMatrix4fv(program, 1, 1, GL_FALSE, item.model.data());
                glProgramUniform4fv(program, 2, 1, materials_.at(item.material).data());
                meshes_.at(item.mesh).draw();
            }
        }
    }
    glUseProgram(0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    target_->end();
    ++frames_;
    return {};
}

std::optional<ed::NativeTexture> ModelDevice::colour_texture() const {
    if (!target_) return std::nullopt;
    return ed::NativeTexture{target_->texture(), target_->width(), target_->height()};
}

std::expected<std::vector<std::uint8_t>, std::string> ModelDevice::read_colour() {
    if (!target_) return std::unexpected(std::string("no model target to read"));
    return target_->read_back();
}

}  // namespace korvel_render::gl
