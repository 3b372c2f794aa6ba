// The camera passes of a frame and the device objects they draw.
#include "korvel_render/gl/device.hpp"

#include "korvel_render/engine/render.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <span>
#include <vector>

#include "antialiasing.hpp"
#include "atmosphere.hpp"
#include "environment_filter.hpp"
#include "gl.hpp"
#include "hdr.hpp"
#include "instance_culling.hpp"
#include "rehearsal.hpp"
#include "screen_effects.hpp"
#include "shadow.hpp"
#include "skybox.hpp"
#include "visible_triangles.hpp"

namespace korvel_render::gl {

namespace ed = korvel_render::engine::device;

namespace {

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

// Whether a uniform of this type is an image the program samples (set by its binding, never
// through the numbered locations the device fills).
bool sampled_type(GLint type) {
    switch (type) {
    case GL_SAMPLER_2D: case GL_SAMPLER_3D: case GL_SAMPLER_CUBE: case GL_SAMPLER_2D_SHADOW:
    case GL_SAMPLER_2D_ARRAY: case GL_SAMPLER_2D_ARRAY_SHADOW: case GL_SAMPLER_CUBE_SHADOW:
    case GL_SAMPLER_2D_MULTISAMPLE: case GL_SAMPLER_CUBE_MAP_ARRAY: case GL_INT_SAMPLER_2D:
    case GL_UNSIGNED_INT_SAMPLER_2D: case GL_INT_SAMPLER_2D_ARRAY: case GL_UNSIGNED_INT_SAMPLER_2D_ARRAY:
        return true;
    default: return false;
    }
}

// The bit set of the active uniforms' locations below 32, leaving out sampled images: a sampler
// declared with only a binding is given a free location by the linker, which may be one that
// another program uses for a material or camera value.
std::uint32_t active_locations(GLuint program) {
    GLint count = 0;
    glGetProgramInterfaceiv(program, GL_UNIFORM, GL_ACTIVE_RESOURCES, &count);
    std::uint32_t bits = 0;
    for (GLint i = 0; i < count; ++i) {
        const std::array<GLenum, 2> properties{GL_LOCATION, GL_TYPE};
        std::array<GLint, 2> values{-1, 0};
        glGetProgramResourceiv(program, GL_UNIFORM, static_cast<GLuint>(i), 2, properties.data(), 2, nullptr, values.data());
        const GLint location = values[0];
        if (location >= 0 && location < 32 && !sampled_type(values[1])) bits |= 1u << location;
    }
    return bits;
}

// The depth prepass is handed to the rasteriser in parts, so that its threads draw the triangles
// set up so far while this thread sets up the rest; drawn whole, they would wait for the whole
// pass to be set up, and then this thread for them. A part ends with the draw that reaches half
// the pass's triangles, and the next with the one that reaches seventeen twentieths: the last
// part, which nothing overlaps, is the smallest. Each part costs the rasteriser a scene of its
// own, so a part holds at least `prepass_part` triangles, and a pass of fewer than twice as many
// is drawn whole.
constexpr std::uint64_t prepass_part = 8192;
std::array<std::uint64_t, 2> prepass_part_ends(std::uint64_t triangles) { return {triangles / 2, triangles / 20 * 17}; }

}  // namespace

// Whether the opaque items are the prepass's, one to one and in its order, so that they draw
// depth over no pixel the prepass left at the far depth.
static bool opaque_items_in_prepass(const ed::CameraPass& camera) {
    auto next_of = [&](std::size_t from, ed::Pass pass) {
        while (from < camera.items.size() && camera.items[from].pass != pass) ++from;
        return from;
    };
    std::size_t d = next_of(0, ed::Pass::Depth), o = next_of(0, ed::Pass::Opaque);
    for (; d < camera.items.size() && o < camera.items.size();
         d = next_of(d + 1, ed::Pass::Depth), o = next_of(o + 1, ed::Pass::Opaque)) {
        const ed::DrawItem& a = camera.items[d];
        const ed::DrawItem& b = camera.items[o];
        if (a.pipeline != b.pipeline || a.mesh != b.mesh || a.material != b.material || a.model != b.model ||
            a.instances != b.instances)
            return false;
    }
    return d >= camera.items.size() && o >= camera.items.size();
}

// Whether a camera's depth prepass can be left out without changing its picture: nothing reads
// the depth between the prepass and the opaque items (no ambient occlusion), and the prepass
// draws exactly the opaque items, in their order, with their programs. The opaque pass alone then
// leaves the same depth, and at each pixel the same last-drawn nearest fragment, as it leaves
// after the prepass; it only shades the fragments the prepass would have hidden. Except with
// alpha to coverage over several samples, where the prepass writes whole pixels that the opaque
// pass would only partly cover.
bool prepass_changes_nothing(const ed::CameraPass& camera, bool occlusion, std::uint32_t samples,
                             const std::map<ed::MaterialId, ed::MaterialData>& materials) {
    if (occlusion || !opaque_items_in_prepass(camera)) return false;
    bool drawn = false;
    for (const auto& item : camera.items) {
        if (item.pass != ed::Pass::Opaque) continue;
        drawn = true;
        if (samples > 1)
            if (auto m = materials.find(item.material); m == materials.end() || m->second.alpha_mode == ed::AlphaMode::AlphaToCoverage)
                return false;
    }
    return drawn;
}

ModelDevice::ModelDevice(Capabilities caps) : caps_(std::move(caps)), refusal_(model_view_refusal(caps_)) {}
ModelDevice::~ModelDevice() {
    for (auto& [id, buffer] : blocks_) glDeleteBuffers(1, &buffer);
}

std::expected<ed::PipelineId, std::string> ModelDevice::create_pipeline(const ed::PipelineDesc& desc) {
    const ed::PipelineId id = next_++;
    Pipeline pipeline;
    pipeline.desc = desc;
    if (refusal_) {
        pipeline.status = {ed::PipelineState::Failed, *refusal_};
    } else {
        pipeline.program = Program::start({desc.label, desc.vertex, desc.fragment}, binaries_.get());
        pipeline.writes_depth = desc.fragment.find("gl_FragDepth") != std::string::npos;
        if (!desc.depth_fragment.empty()) {
            pipeline.depth_program = Program::start({desc.label + " (depth)", desc.vertex, desc.depth_fragment}, binaries_.get());
            if (auto numbered = VisibleTriangles::vertex_source(desc.vertex); !numbered.empty())
                pipeline.number_program =
                    Program::start({desc.label + " (triangle numbers)", numbered, VisibleTriangles::fragment_source()}, binaries_.get());
        }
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
        case ProgramState::Ok:
            p.status = {ed::PipelineState::Ok, {}};
            p.locations = active_locations(p.program->id());
            break;
        case ProgramState::Failed: p.status = {ed::PipelineState::Failed, p.program->error()}; break;
        }
    }
    return p.status;
}

void ModelDevice::release_pipeline(ed::PipelineId id) {
    shown_.reset();
    pipelines_.erase(id);
}

std::expected<void, std::string> ModelDevice::ensure_target(const ed::TargetDesc& desc) {
    // A target made ahead is the caller's from now on.
    made_ahead_ = false;
    if (target_ && target_desc_ == desc) return {};
    shown_.reset();
    auto target = Target::create(caps_, desc.width, desc.height, desc.samples);
    if (!target) return std::unexpected(target.error());
    target_ = std::move(*target);
    target_desc_ = desc;
    return {};
}

void ModelDevice::release_target() {
    shown_.reset();
    target_.reset();
    target_desc_.reset();
    made_ahead_ = false;
}

void ModelDevice::make_ahead(const std::optional<Ahead>& ahead) {
    if (!ahead) {
        if (!made_ahead_) return;
        // Unused: as though never made.
        release_target();
        hdr_.reset();
        shadow_maps_.clear();
        return;
    }
    // A target already held (a model on show) is the next frame's to change.
    if (target_ || refusal_) return;
    // The driver gives fresh storage zeroed, page by page, the first time it is made: for the
    // 4096-texel shadow maps of two cascades about a twentieth of a second on the software
    // rasteriser, which the first frame would otherwise spend.
    if (!ensure_target(ahead->target)) return;
    made_ahead_ = true;  // until a caller asks for a target
    if (!hdr_) hdr_ = std::make_unique<HdrStage>();
    if (!hdr_->ensure(*target_)) hdr_.reset();
    if (ahead->shadow_size > 0 && ahead->shadow_layers > 0) {
        if (shadow_maps_.empty()) shadow_maps_.push_back(std::make_unique<ShadowMaps>());
        const auto layers = static_cast<std::uint32_t>(std::min<std::size_t>(ahead->shadow_layers, ed::max_shadow_cascades));
        if (!shadow_maps_[0]->ensure(ahead->shadow_size, layers)) shadow_maps_.clear();
    }
}

std::expected<ed::MeshId, std::string> ModelDevice::upload_mesh(const ed::MeshData& data) {
    if (refusal_) return std::unexpected(*refusal_);
    memory_.collect(clock_ ? &*clock_ : nullptr);
    auto mesh = Mesh::upload(memory_, data);
    if (!mesh) return std::unexpected(mesh.error());
    const ed::MeshId id = next_++;
    meshes_.emplace(id, std::move(*mesh));
    if (stand_ins_) rehearsal_meshes_.emplace(id, rehearsal_mesh(data));
    return id;
}

void ModelDevice::release_mesh(ed::MeshId id) {
    shown_.reset();
    rehearsal_meshes_.erase(id);
    auto it = meshes_.find(id);
    if (it == meshes_.end()) return;
    // Frames already recorded may still draw from its blocks.
    it->second.release(memory_, clock_ ? clock_->retire_serial() : 0);
    meshes_.erase(it);
}

std::expected<ed::ImageId, std::string> ModelDevice::upload_image(const ed::ImageData& data) {
    if (refusal_) return std::unexpected(*refusal_);
    if (rehearsal_ && data.layers == 1 && data.depth == 1) {
        if (auto checked = Image::check(caps_, data); !checked) return std::unexpected(checked.error());
        const ed::ImageId id = next_++;
        given_images_.emplace(id, data);
        rehearsal_images_.emplace(id, rehearsal_image(data));
        return id;
    }
    auto image = Image::upload(caps_, data);
    if (!image) return std::unexpected(image.error());
    const ed::ImageId id = next_++;
    images_.emplace(id, std::move(*image));
    if (stand_ins_) rehearsal_images_.emplace(id, rehearsal_image(data));
    return id;
}

std::expected<void, std::string> ModelDevice::make_given_images() {
    std::optional<std::string> failure;
    for (auto& [id, data] : given_images_) {
        auto image = Image::upload(caps_, data);
        if (image)
            images_.emplace(id, std::move(*image));
        else if (!failure)
            failure = "image " + std::to_string(id) + ": " + image.error();
    }
    given_images_.clear();
    if (failure) return std::unexpected(*failure);
    return {};
}

void ModelDevice::release_image(ed::ImageId id) {
    shown_.reset();
    given_images_.erase(id);
    images_.erase(id);
    sky_decoded_.erase(id);
    captures_.erase(id);
    rehearsal_images_.erase(id);
}

std::expected<ed::ImageId, std::string> ModelDevice::create_capture(const ed::CaptureDesc& desc) {
    if (refusal_) return std::unexpected(*refusal_);
    auto capture = Capture::create(caps_, desc.width, desc.height);
    if (!capture) return std::unexpected(capture.error());
    const ed::ImageId id = next_++;
    captures_.emplace(id, std::move(*capture));
    return id;
}

std::expected<std::vector<float>, std::string> ModelDevice::read_capture(ed::ImageId id) {
    auto it = captures_.find(id);
    if (it == captures_.end()) return std::unexpected("no capture " + std::to_string(id) + " on the device");
    return it->second.read_back();
}

bool ModelDevice::holds_capture_depth(ed::ImageId id) const {
    auto it = captures_.find(id);
    return it != captures_.end() && it->second.holds_depth();
}

gpu::FeatureBits ModelDevice::sampled_features() const { return refusal_ ? 0 : gl::sampled_features(caps_); }

bool ModelDevice::gpu_culling() const { return !refusal_ && caps_.gpu_culling; }

CullingCounts ModelDevice::culling_counts() const { return culling_ ? culling_->read_counts() : CullingCounts{}; }
CullingCounts ModelDevice::caster_culling_counts() const { return caster_culling_ ? caster_culling_->read_counts() : CullingCounts{}; }

engine::device::EffectLimits ModelDevice::effect_limits() const {
    if (refusal_) return {};
    return {caps_.image_units_per_stage, caps_.compute_shared_memory, caps_.compute_group_size_x, caps_.compute,
            caps_.rgba16f_image_storage, caps_.r11f_g11f_b10f_renderable};
}

void ModelDevice::retire_with(const completion::GpuCompletion& clock) { clock_ = clock; }

std::uint32_t ModelDevice::texture_of(ed::ImageId id) const {
    if (auto it = images_.find(id); it != images_.end()) return it->second.texture();
    auto capture = captures_.find(id);
    return capture == captures_.end() ? 0 : capture->second.texture();
}

std::expected<ed::MaterialId, std::string> ModelDevice::upload_material(const ed::MaterialData& material) {
    if (auto missing = missing_image(material)) return std::unexpected("no image " + std::to_string(*missing) + " on the device");
    if (material.block.size() > ed::max_material_block)
        return std::unexpected("a material block of " + std::to_string(material.block.size()) + " bytes is above the device's " +
                               std::to_string(ed::max_material_block));
    if (refusal_ && !material.block.empty()) return std::unexpected(*refusal_);
    const ed::MaterialId id = next_++;
    if (!material.block.empty()) {
        GLuint buffer = 0;
        glCreateBuffers(1, &buffer);
        glNamedBufferStorage(buffer, static_cast<GLsizeiptr>(material.block.size()), material.block.data(), 0);
        blocks_.emplace(id, buffer);
    }
    materials_.emplace(id, material);
    return id;
}

void ModelDevice::release_material(ed::MaterialId id) {
    shown_.reset();
    materials_.erase(id);
    if (auto it = blocks_.find(id); it != blocks_.end()) {
        // The driver keeps the buffer's storage until frames already recorded have read it.
        glDeleteBuffers(1, &it->second);
        blocks_.erase(it);
    }
}

std::optional<ed::ImageId> ModelDevice::missing_image(const ed::MaterialData& material) const {
    auto held = [&](ed::ImageId image) { return texture_of(image) != 0 || given_images_.contains(image); };
    if (material.base_colour_texture != 0 && !held(material.base_colour_texture)) return material.base_colour_texture;
    for (ed::ImageId image : material.images)
        if (image != 0 && !held(image)) return image;
    return std::nullopt;
}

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
            auto m = materials_.find(item.material);
            if (m == materials_.end()) return std::unexpected("no material " + std::to_string(item.material) + " on the device");
            if (auto missing = missing_image(m->second))
                return std::unexpected("no image " + std::to_string(*missing) + " on the device");
        }
    for (const auto& camera : cameras) {
        if (camera.capture != 0 && !captures_.contains(camera.capture))
            return std::unexpected("no capture " + std::to_string(camera.capture) + " on the device");
        if (!camera.shadows) continue;
        for (const auto& item : camera.shadows->casters) {
            if (!meshes_.contains(item.mesh)) return std::unexpected("no mesh " + std::to_string(item.mesh) + " on the device");
            auto m = materials_.find(item.material);
            if (m == materials_.end()) return std::unexpected("no material " + std::to_string(item.material) + " on the device");
            if (m->second.base_colour_texture != 0 && !images_.contains(m->second.base_colour_texture) &&
                !given_images_.contains(m->second.base_colour_texture))
                return std::unexpected("no image " + std::to_string(m->second.base_colour_texture) + " on the device");
        }
    }
    memory_.collect(clock_ ? &*clock_ : nullptr);
    rehearse(cameras);
    // However the frame ends, the rehearsal it started ends with it.
    struct RehearsalEnd {
        ModelDevice* device;
        ~RehearsalEnd() { device->end_rehearsal(); }
    } rehearsal_end{this};
    // The images given since the last frame, now that the workers compile this frame's draws.
    if (auto made = make_given_images(); !made) return std::unexpected(made.error());
    // A capture holds its depth buffer only in frames that draw into it.
    for (auto& [id, capture] : captures_) {
        const bool drawn = std::any_of(cameras.begin(), cameras.end(), [&](const ed::CameraPass& c) { return c.capture == id; });
        if (!drawn)
            capture.release_depth();
        else if (auto made = capture.ensure_depth(); !made)
            return std::unexpected(made.error());
    }
    if (cameras.empty()) return {};
    // The GL state a frame leaves behind, whether it draws or not.
    auto leave = [] {
        for (GLuint column = 0; column < 4; ++column) glVertexAttrib4f(3 + column, 0.0f, 0.0f, 0.0f, 1.0f);
        glUseProgram(0);
        glBindTextureUnit(0, 0);
        glBindTextureUnit(1, 0);
        glBindTextureUnit(2, 0);
        for (GLuint unit = 3; unit < 6; ++unit) glBindTextureUnit(unit, 0);
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, 0);
        glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        glDepthFunc(GL_GEQUAL);
        glBindTextureUnit(6, 0);
        glBindTextureUnit(7, 0);
        glDisable(GL_CULL_FACE);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glFrontFace(GL_CCW);
    };
    // The target already shows what these cameras would draw.
    const bool keepable = !time_passes_ && std::all_of(cameras.begin(), cameras.end(), [](const ed::CameraPass& camera) {
        return camera.capture == 0 && !camera.temporal;
    });
    if (keepable && shown_ && *shown_ == cameras) return leave(), std::expected<void, std::string>{};
    shown_.reset();
    // While passes are timed, each lap waits for the GPU and adds the time since the last one to
    // its pass.
    if (time_passes_) pass_times_.clear();
    auto lapped = std::chrono::steady_clock::now();
    if (time_passes_) glFinish(), lapped = std::chrono::steady_clock::now();
    auto lap = [&](std::string_view pass) {
        if (!time_passes_) return;
        glFinish();
        const auto now = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(now - lapped).count();
        lapped = now;
        auto it = std::find_if(pass_times_.begin(), pass_times_.end(), [&](const PassTime& t) { return t.pass == pass; });
        if (it == pass_times_.end()) pass_times_.push_back({pass, ms});
        else it->milliseconds += ms;
    };
    // Cube images are read across their faces' edges: the rough levels of the image-based light
    // are a few texels a side, whose faces would otherwise show their seams.
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    // The frame's instance matrices in one buffer, deleted after the frame (the driver keeps it
    // until the GPU has read it); outside instanced draws the matrix is the identity.
    // Each item's first matrix in the buffer, by camera and item (the casters after the items).
    std::vector<ed::Matrix> instance_matrices;
    std::vector<std::vector<std::uint64_t>> instance_offsets(cameras.size());
    // The GPU culls the copies of GPU-culled instanced items. A single copy costs one draw call
    // whether the GPU culls it or not, so the device tests it against the frustum itself, as the
    // processor's culling would, and leaves it out or draws it.
    const bool culls = gpu_culling();
    auto culled = [&](const ed::DrawItem& item) {
        return culls && item.gpu_culled && !item.instances.empty() && meshes_.at(item.mesh).bounds();
    };
    for (std::size_t c = 0; c < cameras.size(); ++c) {
        auto place = [&](const ed::DrawItem& item) {
            instance_offsets[c].push_back(instance_matrices.size());
            instance_matrices.insert(instance_matrices.end(), item.instances.begin(), item.instances.end());
        };
        for (const auto& item : cameras[c].items) place(item);
        if (cameras[c].shadows)
            for (const auto& item : cameras[c].shadows->casters) place(item);
    }
    detail::Buffer instance_buffer;
    if (!instance_matrices.empty()) {
        GLuint name = 0;
        glCreateBuffers(1, &name);
        instance_buffer = detail::Buffer(name);
        glNamedBufferStorage(name, static_cast<GLsizeiptr>(instance_matrices.size() * sizeof(ed::Matrix)), instance_matrices.data(), 0);
    }
    for (GLuint column = 0; column < 4; ++column)
        glVertexAttrib4f(3 + column, column == 0 ? 1.0f : 0.0f, column == 1 ? 1.0f : 0.0f, column == 2 ? 1.0f : 0.0f,
                         column == 3 ? 1.0f : 0.0f);
    lap("instances");
    auto draw_mesh = [&](const ed::DrawItem& item, std::uint64_t offset) {
        if (item.instances.empty())
            meshes_.at(item.mesh).draw();
        else
            meshes_.at(item.mesh).draw_instanced(instance_buffer.get(), offset * sizeof(ed::Matrix),
                                                 static_cast<std::uint32_t>(item.instances.size()));
    };
    // The sun's shadow maps come first, before any camera draws into its destination.
    std::vector<GLuint> shadow_textures(cameras.size(), 0);
    std::size_t shadowed = 0;
    for (std::size_t c = 0; c < cameras.size(); ++c) {
        const auto& shadows = cameras[c].shadows;
        if (!shadows || shadows->cascades.empty()) continue;
        if (shadow_maps_.size() <= shadowed) shadow_maps_.push_back(std::make_unique<ShadowMaps>());
        ShadowMaps& maps = *shadow_maps_[shadowed++];
        const auto layers = static_cast<std::uint32_t>(std::min(shadows->cascades.size(), ed::max_shadow_cascades));
        auto drawn = maps.ensure(shadows->size, layers);
        const std::size_t first_caster = cameras[c].items.size();
        const bool same_casters = drawn && maps.same_casters(shadows->casters);
        for (std::uint32_t layer = 0; drawn && layer < layers; ++layer) {
            // A layer already holding what it would draw keeps it.
            if (same_casters && maps.holds(layer, shadows->cascades[layer])) continue;
            const auto& reaching = shadows->cascades[layer].casters;
            const std::size_t count = reaching ? reaching->size() : shadows->casters.size();
            // The copies of GPU-culled instanced casters that reach the cascade's map, culled
            // against its light clip space by the same test as the list above.
            std::vector<std::optional<std::size_t>> caster_refs(shadows->casters.size());
            std::vector<CulledItem> caster_items;
            std::uint32_t caster_slots = 0;
            for (std::size_t k = 0; culls && k < count; ++k) {
                const std::size_t i = reaching ? (*reaching)[k] : k;
                if (i >= shadows->casters.size()) continue;
                const auto& item = shadows->casters[i];
                if (item.instances.empty() || !culled(item)) continue;
                const Mesh& mesh = meshes_.at(item.mesh);
                CulledItem record;
                record.model = item.model;
                record.lo = mesh.bounds()->first;
                record.hi = mesh.bounds()->second;
                record.first_matrix = static_cast<std::uint32_t>(instance_offsets[c][first_caster + i]);
                record.count = static_cast<std::uint32_t>(item.instances.size());
                record.first_slot = caster_slots;
                record.command = mesh.command(0);
                record.indexed = mesh.indexed();
                caster_refs[i] = caster_items.size();
                caster_slots += record.count;
                caster_items.push_back(record);
            }
            if (!caster_items.empty()) {
                if (!caster_culling_) caster_culling_ = std::make_unique<InstanceCulling>();
                caster_culling_->begin_frame();
                auto done = caster_culling_->prepare(caster_items, caster_slots, instance_buffer.get());
                if (done) done = caster_culling_->cull(InstanceCulling::Step::Frustum, shadows->cascades[layer].light_clip, nullptr);
                if (!done) {
                    culling_failure_ = done.error();
                    std::fill(caster_refs.begin(), caster_refs.end(), std::nullopt);
                }
                glUseProgram(0);
            }
            // The layer is begun (its depth cleared) after its copies are culled, so that the clear
            // rides in the casters' scene: begun before, the culling's barrier had the rasteriser
            // clear the layer in a scene of its own, which the casters' scene then went over again.
            drawn = maps.begin_layer(layer, shadows->cascades[layer].light_clip);
            if (!drawn) break;
            auto draw_caster = [&](const ed::DrawItem& item, std::size_t i) {
                if (!caster_refs[i]) return draw_mesh(item, instance_offsets[c][first_caster + i]);
                const CulledItem& record = caster_items[*caster_refs[i]];
                meshes_.at(item.mesh).draw_indirect(caster_culling_->drawn(), 0, caster_culling_->commands(),
                                                    record.first_command * 5 * sizeof(std::uint32_t), record.commands);
            };
            // The plain casters first, with the program that writes depth alone, then the others.
            const GLuint plain = maps.plain_program();
            glUseProgram(plain);
            for (std::size_t k = 0; k < count; ++k) {
                const std::size_t i = reaching ? (*reaching)[k] : k;
                if (i >= shadows->casters.size()) continue;
                const auto& item = shadows->casters[i];
                if (!ShadowMaps::plain(materials_.at(item.material))) continue;
                glProgramUniformMatrix4fv(plain, 1, 1, GL_FALSE, item.model.data());
                await_rehearsal(item);
                draw_caster(item, i);
            }
            const GLuint program = maps.program();
            glUseProgram(program);
            for (std::size_t k = 0; k < count; ++k) {
                const std::size_t i = reaching ? (*reaching)[k] : k;
                if (i >= shadows->casters.size()) continue;
                const auto& item = shadows->casters[i];
                const ed::MaterialData& material = materials_.at(item.material);
                if (ShadowMaps::plain(material)) continue;
                glProgramUniformMatrix4fv(program, 1, 1, GL_FALSE, item.model.data());
                glProgramUniform4fv(program, 2, 1, material.base_colour.data());
                glProgramUniform1i(program, 3, material.base_colour_texture != 0 ? 1 : 0);
                glProgramUniform1i(program, 4, static_cast<GLint>(material.alpha_mode));
                glProgramUniform1f(program, 5, material.alpha_cutoff);
                maps.cut_at(material);
                glBindTextureUnit(0, material.base_colour_texture != 0 ? images_.at(material.base_colour_texture).texture() : 0);
                await_rehearsal(item);
                draw_caster(item, i);
            }
            maps.drawn(layer, shadows->cascades[layer]);
        }
        maps.end();
        if (drawn) {
            shadow_textures[c] = maps.texture();
            shadow_failure_.reset();
        } else {
            shadow_failure_ = drawn.error();
            maps.release();
        }
    }
    shadow_maps_.resize(shadowed);
    glBindTextureUnit(0, 0);
    lap("shadow cascades");
    // Whether this frame's culling counts have started, and the cameras with occlusion culling so
    // far, each with its own depth pyramid.
    bool counted = false;
    std::size_t occluding_cameras = 0;
    // The destination of the run of passes being drawn: the target (0) or a capture.
    std::optional<ed::ImageId> drawing;
    // The finish of the run into the target, when its first camera draws an HDR picture.
    std::optional<ed::Finish> hdr_run;
    std::optional<ed::Bloom> hdr_bloom;  // the bloom of the run's first camera
    ed::Colour hdr_background{0, 0, 0, 0};
    const ed::CameraPass* target_run = nullptr;  // the first camera of the run into the target
    auto finish = [&] {
        if (!drawing) return;
        if (*drawing != 0) {
            captures_.at(*drawing).end();
        } else if (hdr_run && !finishes_) {
            target_->end_written();
        } else if (hdr_run) {
            std::function<std::optional<BloomSpread>(GLuint)> bloom;
            if (hdr_bloom)
                bloom = [&](GLuint picture) {
                    lap("resolve");
                    if (!bloom_) bloom_ = std::make_unique<BloomStage>();
                    // The finish spreads the bloom as it reads the picture.
                    auto done = bloom_->apply(picture, target_->width(), target_->height(), *hdr_bloom, true);
                    if (!done) effects_failure_ = done.error();
                    lap("bloom");
                    return done ? *done : std::nullopt;
                };
            if (auto done = hdr_->finish(*target_, *hdr_run, hdr_background, bloom); !done) hdr_failure_ = done.error();
            lap("finish");
        } else {
            target_->end();
            lap("resolve");
        }
        hdr_run.reset();
        if (*drawing == 0 && target_run) {
            smooth_edges(*target_run);
            if (target_run->temporal || target_run->edge_smoothing) lap("antialiasing");
        }
        hdr_bloom.reset();
    };
    // A pipeline's further program (its depth stage, or the stage that numbers the prepass's
    // triangles) once it has linked (asked without waiting), else 0: until then, or when it
    // fails, the pipeline's own program draws the depth.
    auto linked_program = [&](std::optional<Program>& program, bool& ready, std::uint32_t& locations) -> GLuint {
        if (!program) return 0;
        if (!ready) {
            switch (program->poll(caps_.parallel_compile)) {
            case ProgramState::Creating: return 0;
            case ProgramState::Ok:
                ready = true;
                locations = active_locations(program->id());
                break;
            case ProgramState::Failed: program.reset(); return 0;
            }
        }
        return program->id();
    };
    auto depth_program_of = [&](Pipeline& p) { return linked_program(p.depth_program, p.depth_ready, p.depth_locations); };
    auto number_program_of = [&](Pipeline& p) { return linked_program(p.number_program, p.number_ready, p.number_locations); };
    for (std::size_t c = 0; c < cameras.size(); ++c) {
        const auto& camera = cameras[c];
        const ed::Matrix projection_view = ed::multiply(camera.projection, camera.view);
        const ed::Matrix world_from_clip = ed::inverse(projection_view).value_or(ed::Matrix{});
        const ed::Matrix view_from_clip = ed::inverse(camera.projection).value_or(ed::Matrix{});
        const std::uint32_t samples = camera.capture == 0 ? target_desc_->samples : 1;
        const std::array<float, 4> viewport{0, 0,
                                            static_cast<float>(camera.capture == 0 ? target_->width() : captures_.at(camera.capture).width()),
                                            static_cast<float>(camera.capture == 0 ? target_->height() : captures_.at(camera.capture).height())};
        const ed::Lighting& light = camera.lighting;
        const std::array<float, 4> towards_sun{light.towards_sun[0], light.towards_sun[1], light.towards_sun[2],
                                               light.lit ? 1.0f : 0.0f};
        // The image-based light's cubes stay bound through the camera's passes.
        const GLuint diffuse_cube = light.environment > 0 ? texture_of(light.diffuse_map) : 0;
        const GLuint specular_cube = light.environment > 0 ? texture_of(light.specular_map) : 0;
        const float environment = diffuse_cube != 0 && specular_cube != 0 ? light.environment : 0.0f;
        // The sun's shadow: none (a count of 0) unless its maps were drawn this frame.
        const GLuint shadow_map = shadow_textures[c];
        std::array<float, 4> shadow_params{0, 0, 0, 0}, far_bounds{0, 0, 0, 0}, texels{0, 0, 0, 0};
        std::array<ed::Matrix, ed::max_shadow_cascades> light_clips{};
        std::uint32_t cascade_count = 0;
        if (shadow_map != 0) {
            const auto& shadows = *camera.shadows;
            cascade_count = static_cast<std::uint32_t>(std::min(shadows.cascades.size(), ed::max_shadow_cascades));
            shadow_params = {static_cast<float>(cascade_count), shadows.depth_bias, shadows.normal_bias,
                             1.0f / static_cast<float>(shadows.size)};
            for (std::uint32_t i = 0; i < cascade_count; ++i) {
                far_bounds[i] = shadows.cascades[i].far_bound;
                texels[i] = shadows.cascades[i].texel_world;
                light_clips[i] = shadows.cascades[i].light_clip;
            }
        }
        // A position's view distance as dot(xyz, position) + w: minus its view-space z.
        const std::array<float, 4> view_distance{-camera.view[2], -camera.view[6], -camera.view[10], -camera.view[14]};
        // A mirroring view sees every triangle with its winding turned.
        const GLenum front = ed::mirrors(camera.view) ? GL_CW : GL_CCW;
        // The camera's own uniforms go to each program once per camera, not once per item.
        std::vector<GLuint> camera_set;
        // The ambient occlusion, drawn from the depth prepass before the opaque items, reaches the
        // opaque items only (what is drawn over them would read the occlusion behind it).
        bool occluded = false;
        const bool occlusion_wanted = camera.ambient_occlusion && camera.capture == 0;
        const bool skip_prepass = prepass_changes_nothing(camera, occlusion_wanted, samples, materials_);
        const bool has_depth_items =
            std::any_of(camera.items.begin(), camera.items.end(), [](const ed::DrawItem& item) { return item.pass == ed::Pass::Depth; });
        const ed::Pass first_depth_pass = !skip_prepass && has_depth_items ? ed::Pass::Depth : ed::Pass::Opaque;
        // Whether the prepass numbers the opaque items' triangles (see `numbered` below):
        // single-sampled into the target, where the opaque items are the prepass's and test the
        // depth as it does.
        const bool numbering_wanted =
            visible_triangles_ && first_depth_pass == ed::Pass::Depth && samples == 1 && camera.capture == 0 && opaque_items_in_prepass(camera) &&
            std::all_of(camera.items.begin(), camera.items.end(), [&](const ed::DrawItem& item) {
                return item.pass != ed::Pass::Opaque || (materials_.at(item.material).depth_compare == ed::DepthCompare::GreaterEqual &&
                                                         !pipelines_.at(item.pipeline).writes_depth);
            });
        // An item whose triangles the prepass can number: indexed triangles of an opaque material
        // whose pipeline has its depth and numbering programs linked.
        auto numberable = [&](const ed::DrawItem& item) {
            const Mesh& mesh = meshes_.at(item.mesh);
            Pipeline& pipeline = pipelines_.at(item.pipeline);
            return mesh.indexed() && mesh.topology() == ed::Topology::Triangles && mesh.bounds() &&
                   materials_.at(item.material).alpha_mode == ed::AlphaMode::Opaque && depth_program_of(pipeline) != 0 &&
                   number_program_of(pipeline) != 0;
        };
        // Whether the culling below would cull by occlusion, were every culled item culled (its
        // test, `occluding`).
        std::uint64_t cullable_triangles = 0;
        for (const auto& item : camera.items)
            if (culled(item) && !(skip_prepass && item.pass == ed::Pass::Depth))
                cullable_triangles += std::uint64_t{item.instances.size()} * (meshes_.at(item.mesh).command(0)[0] / 3);
        // A few copies of an item are numbered copy by copy rather than culled, where the culling
        // would test them against the frustum alone: the copies in view each draw their triangles
        // into the numbers, and the opaque pass then draws only those found nearest, where a
        // culled copy in view draws every triangle in both passes. (Culled by occlusion, the
        // copies hidden behind others would be left out of both.)
        const bool numbers_copies =
            numbering_wanted && !(camera.occlusion_culling && camera.capture == 0 &&
                                  cullable_triangles >= std::uint64_t{target_->width()} * target_->height() / 8);
        auto numbered_copies = [&](const ed::DrawItem& item) {
            return numbers_copies && item.pass != ed::Pass::Transparent && !item.instances.empty() &&
                   item.instances.size() <= VisibleTriangles::max_copies && numberable(item);
        };
        // The GPU culls the camera's culled items: against the frustum alone, or, with occlusion
        // culling into the target, in the early step before the first pass that writes depth and
        // the late step after it (instance_culling.hpp).
        struct CullRef {
            std::size_t record = 0;  // in `culled_items`
        };
        std::vector<std::optional<CullRef>> cull_refs(camera.items.size());
        std::vector<CulledItem> culled_items;
        std::uint32_t slots = 0;
        std::uint64_t culled_triangles = 0;
        std::vector<bool> outside_view(camera.items.size(), false);
        for (std::size_t k = 0; k < camera.items.size(); ++k) {
            const ed::DrawItem& item = camera.items[k];
            if (culls && item.gpu_culled && item.instances.empty())
                if (const auto& bounds = meshes_.at(item.mesh).bounds())
                    outside_view[k] = engine::culling::outside(engine::culling::world_box(*bounds, item.model), projection_view);
            if (!culled(item) || (skip_prepass && item.pass == ed::Pass::Depth) || numbered_copies(item)) continue;
            const Mesh& mesh = meshes_.at(item.mesh);
            const ed::MaterialData& material = materials_.at(item.material);
            CulledItem record;
            record.model = item.model;
            record.lo = mesh.bounds()->first;
            record.hi = mesh.bounds()->second;
            record.first_matrix = static_cast<std::uint32_t>(instance_offsets[c][k]);
            record.count = static_cast<std::uint32_t>(std::max<std::size_t>(item.instances.size(), 1));
            record.first_slot = slots;
            // A biased depth or another depth test may show what the depth would hide.
            record.occludable = material.depth_bias == 0.0f && material.depth_compare == ed::DepthCompare::GreaterEqual &&
                                item.pass != ed::Pass::Transparent;
            record.command = mesh.command(0);
            record.indexed = mesh.indexed();
            cull_refs[k] = CullRef{culled_items.size()};
            slots += record.count;
            culled_triangles += std::uint64_t{record.count} * (record.command[0] / 3);
            culled_items.push_back(record);
        }
        // Occlusion culling pays where the culled copies hold many triangles for the pixels the
        // depth pyramid is built over (a pass over them costs about as much as drawing an eighth
        // as many triangles); below that the frustum alone culls them, which draws the same.
        const std::uint64_t pixels = std::uint64_t{target_->width()} * target_->height();
        const bool occluding = !culled_items.empty() && camera.occlusion_culling && camera.capture == 0 && culled_triangles >= pixels / 8;
        DepthPyramid* pyramid = nullptr;
        if (occluding) {
            if (pyramids_.size() <= occluding_cameras) pyramids_.push_back(std::make_unique<DepthPyramid>());
            pyramid = pyramids_[occluding_cameras++].get();
        }
        // Whether the early step has the depth of an earlier frame to cull with.
        const bool earlier = pyramid && pyramid->matches(target_->width(), target_->height(), target_desc_->samples);
        if (!culled_items.empty()) {
            if (!culling_) culling_ = std::make_unique<InstanceCulling>();
            if (!counted) culling_->begin_frame(), culling_failure_.reset(), counted = true;
            auto done = culling_->prepare(culled_items, slots, instance_buffer.get());
            if (done)
                done = culling_->cull(occluding ? InstanceCulling::Step::Early : InstanceCulling::Step::Frustum, projection_view,
                                      earlier ? pyramid : nullptr);
            if (!done) {
                // Drawn whole rather than not at all.
                culling_failure_ = done.error();
                std::fill(cull_refs.begin(), cull_refs.end(), std::nullopt);
                culled_items.clear();
            }
        }
        // The single copies' frustum tests above are the culling's too.
        if (culls) lap("culling");
        // Every destination begun, and every clear, clears the depth.
        const bool depth_cleared = drawing != camera.capture || camera.clear.has_value();
        // The camera's destination is begun (the run before it finished, the target cleared) after
        // its culling: the culling's barrier then waits for nothing, and the clear rides in the
        // scene of the camera's first draws rather than making the rasteriser start and stop for
        // itself first.
        if (drawing != camera.capture) {
            finish();
            drawing = camera.capture;
            if (camera.capture == 0) target_run = &camera;
            if (camera.capture == 0 && camera.finish) {
                if (!hdr_) hdr_ = std::make_unique<HdrStage>();
                if (auto made = hdr_->ensure(*target_); made) {
                    hdr_->begin();
                    hdr_background = camera.clear.value_or(ed::Colour{0, 0, 0, 0});
                    hdr_run = *camera.finish;
                    hdr_bloom = camera.bloom;
                    hdr_failure_.reset();
                } else {
                    hdr_failure_ = made.error();
                    hdr_.reset();
                }
            } else if (camera.capture == 0 && hdr_) {
                hdr_.reset();  // no HDR camera draws into the target now
            }
            if (camera.capture == 0 && !hdr_run)
                target_->begin(camera.clear.value_or(ed::Colour{0, 0, 0, 0}));
            else if (camera.capture != 0)
                captures_.at(camera.capture).begin(camera.clear);
        } else if (camera.clear && hdr_run && camera.capture == 0) {
            hdr_->clear();
            hdr_background = *camera.clear;
        } else if (camera.clear) {
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glDepthMask(GL_TRUE);
            glClearBufferfv(GL_COLOR, 0, camera.clear->data());
            const GLfloat far_depth = 0.0f;
            glClearBufferfv(GL_DEPTH, 0, &far_depth);
        }
        lap("clear");
        // The atmosphere's sky ahead of the model, into a depth just cleared: the rasteriser's
        // threads shade it while the model's draws are set up here. The opaque items then cover
        // their own pixels wherever they leave a depth (they write it with the colour, and
        // those of the prepass draw every pixel it drew), so that the sky shows where the depth
        // is still the far depth, as drawn after them. Not under a cube sky, which is drawn
        // after them.
        // Under the atmosphere, the sky of the camera's own program is shaded by the atmosphere's
        // sky programs in the same pixels rather than drawn first: their inputs, once a camera.
        std::optional<atmosphere::Background> background;
        if (camera.sky_program && camera.atmosphere)
            if (auto inputs = sky_background(*camera.sky_program, camera.view, camera.projection, viewport))
                background = std::move(*inputs);
        bool sky_ahead = false;
        if (sky_ahead_ && depth_cleared && camera.atmosphere && samples == 1 && !camera.sky &&
            (first_depth_pass != ed::Pass::Depth || opaque_items_in_prepass(camera)) &&
            std::all_of(camera.items.begin(), camera.items.end(), [&](const ed::DrawItem& item) {
                return item.pass != ed::Pass::Opaque || (materials_.at(item.material).depth_compare == ed::DepthCompare::GreaterEqual &&
                                                         !pipelines_.at(item.pipeline).writes_depth);
            })) {
            if (!camera.sky_program || background) {
                if (!atmosphere_pass_) atmosphere_pass_ = std::make_unique<atmosphere::AtmospherePass>();
                // What fails here fails again after the model, which draws the whole pass.
                auto drawn = atmosphere_pass_->draw(*camera.atmosphere, camera.view, camera.projection,
                                                    static_cast<std::uint32_t>(viewport[2]), static_cast<std::uint32_t>(viewport[3]),
                                                    samples, background ? &*background : nullptr, nullptr, atmosphere::Stage::SkyAhead);
                sky_ahead = drawn && atmosphere_pass_->drew();
                if (sky_ahead) ++sky_ahead_passes_;
                lap("sky ahead");
            }
        }
        glBindTextureUnit(1, environment > 0 ? diffuse_cube : 0);
        glBindTextureUnit(2, environment > 0 ? specular_cube : 0);
        glBindTextureUnit(6, shadow_map);
        // Into an HDR picture the finish tone-maps (with the camera's tone map, which it was
        // given); without one the program does, as the camera asks.
        const ed::ToneMap tone_map = hdr_run ? ed::ToneMap::None : (camera.finish && camera.capture == 0 ? camera.finish->tone_map : light.tone_map);
        const std::array<float, 2> exposure_and_map{light.exposure, static_cast<float>(tone_map)};
        const bool two_steps = occluding && !culled_items.empty();
        // Where the depth prepass would change nothing, the early survivors of occlusion culling
        // (the copies the last frame showed, few for the scene) still draw their depth first;
        // not without an earlier frame's depth, when they are every copy in view.
        const bool survivors_prepass = two_steps && skip_prepass && earlier;
        bool late_ready = false;
        // The opaque items whose prepass numbers their triangles, by item (the depth item and
        // the opaque one it pairs with): their entries in `numbering`, one for an item drawn once
        // and one for each copy in view of an item drawn in copies (`numbered_copy`: the copy's
        // number), so that the opaque pass draws those the prepass found nearest as it drew them
        // (visible_triangles.hpp).
        struct Numbered {
            std::size_t first = 0, count = 0;
        };
        std::vector<std::optional<Numbered>> numbered(camera.items.size());
        std::vector<VisibleTriangles::Item> numbering;
        std::vector<std::optional<std::uint32_t>> numbered_copy;
        if (numbering_wanted) {
            std::vector<GLuint> sources;
            std::uint32_t next = 0, next_vertex = 0;
            std::size_t d = 0;
            std::vector<std::optional<std::uint32_t>> copies;
            for (std::size_t o = 0; o < camera.items.size(); ++o) {
                const ed::DrawItem& item = camera.items[o];
                if (item.pass != ed::Pass::Opaque) continue;
                while (camera.items[d].pass != ed::Pass::Depth) ++d;
                const std::size_t depth_item = d++;
                if (cull_refs[o] || cull_refs[depth_item] || outside_view[o] || outside_view[depth_item] || !numberable(item) ||
                    (!item.instances.empty() && !numbered_copies(item)))
                    continue;
                const Mesh& mesh = meshes_.at(item.mesh);
                const GLuint source = memory_.buffer(mesh.index_block()->slab);
                if (std::find(sources.begin(), sources.end(), source) == sources.end()) {
                    if (sources.size() == VisibleTriangles::max_sources) continue;
                    sources.push_back(source);
                }
                const auto command = mesh.command(0);
                const std::uint32_t triangles = command[0] / 3;
                if (triangles == 0) continue;
                // The copies in view, by the processor's test of their boxes.
                copies.clear();
                if (item.instances.empty()) copies.emplace_back();
                for (std::size_t j = 0; j < item.instances.size(); ++j)
                    if (!engine::culling::outside(engine::culling::world_box(*mesh.bounds(), ed::multiply(item.model, item.instances[j])),
                                                  projection_view))
                        copies.emplace_back(static_cast<std::uint32_t>(j));
                // Past the limit the items draw every triangle.
                const auto count = static_cast<std::uint32_t>(copies.size());
                if (next + std::uint64_t{count} * VisibleTriangles::runs_of(triangles) > VisibleTriangles::max_runs ||
                    next_vertex + std::uint64_t{count} * mesh.vertices() > VisibleTriangles::max_vertices)
                    continue;
                numbered[o] = numbered[depth_item] = Numbered{numbering.size(), copies.size()};
                for (const auto& copy : copies) {
                    numbering.push_back(
                        {next, triangles, source, command[2], mesh.short_indices(), next_vertex, mesh.vertices(), copy.value_or(0)});
                    numbered_copy.push_back(copy);
                    next += VisibleTriangles::runs_of(triangles);
                    next_vertex += mesh.vertices();
                }
            }
        }
        std::uint32_t numbering_stamp = 0;  // while the prepass marks the numbers: the frame's stamp
        auto forget_numbering = [&] {
            numbering.clear();
            numbered_copy.clear();
            std::fill(numbered.begin(), numbered.end(), std::nullopt);
        };
        enum class Draws { Early, Late, Both };
        // `numbers`: the numbering program the prepass draws the item with, if it does.
        auto draw_camera_item = [&](const ed::DrawItem& item, Draws draws, GLuint numbers) {
            const auto k = static_cast<std::size_t>(&item - camera.items.data());
            const std::uint64_t offset = instance_offsets[c][k];
            const auto& ref = cull_refs[k];
            if (!ref) {
                const Mesh& mesh = meshes_.at(item.mesh);
                if (numbered[k] && draws != Draws::Late && numbers != 0) {
                    // Copies one after another in one draw, their numbers following on.
                    glProgramUniform1ui(numbers, VisibleTriangles::copy_location, mesh.vertices());
                    const std::size_t first = numbered[k]->first, end = first + numbered[k]->count;
                    for (std::size_t e = first, run = 1; e < end; e += run) {
                        glProgramUniform1ui(numbers, VisibleTriangles::first_location, numbering[e].first_vertex + 1);
                        if (!numbered_copy[e]) {
                            run = 1;
                            mesh.draw();
                            continue;
                        }
                        for (run = 1; e + run < end && *numbered_copy[e + run] == *numbered_copy[e] + run;) ++run;
                        mesh.draw_instanced(instance_buffer.get(), (offset + *numbered_copy[e]) * sizeof(ed::Matrix),
                                            static_cast<std::uint32_t>(run));
                    }
                    return;
                }
                if (numbered[k] && draws != Draws::Late && item.pass == ed::Pass::Opaque) {
                    // The copies' runs follow on, each command reading its copy's matrix.
                    if (numbered[k]->count == 0) return;
                    const VisibleTriangles::Item& n = numbering[numbered[k]->first];
                    const bool copies = numbered_copy[numbered[k]->first].has_value();
                    mesh.draw_elements_indirect(visible_->indices(), visible_->commands(), VisibleTriangles::commands_offset(n),
                                                static_cast<std::uint32_t>(numbered[k]->count) * VisibleTriangles::runs_of(n.triangles),
                                                copies ? instance_buffer.get() : 0, offset * sizeof(ed::Matrix));
                    return;
                }
                if (draws != Draws::Late && !outside_view[k]) draw_mesh(item, offset);
                return;
            }
            const Mesh& mesh = meshes_.at(item.mesh);
            const CulledItem& record = culled_items[ref->record];
            constexpr std::uint64_t command_bytes = 5 * sizeof(std::uint32_t);
            if (draws != Draws::Late)
                mesh.draw_indirect(culling_->drawn(), 0, culling_->commands(), record.first_command * command_bytes, record.commands);
            if (draws != Draws::Early && late_ready)
                mesh.draw_indirect(culling_->drawn(), 0, culling_->commands(),
                                   (std::uint64_t{culling_->command_count()} + record.first_command) * command_bytes, record.commands);
        };
        for (ed::Pass pass : {ed::Pass::Depth, ed::Pass::Opaque, ed::Pass::Transparent}) {
            if (pass == ed::Pass::Depth && skip_prepass) continue;
            if (pass == ed::Pass::Depth && !numbering.empty()) {
                if (!visible_) visible_ = std::make_unique<VisibleTriangles>();
                numbering_stamp = visible_->begin(numbering);
            }
            if (pass == ed::Pass::Opaque && numbering_stamp != 0) {
                numbering_stamp = 0;
                // Drawn whole rather than not at all.
                if (auto found = visible_->find(numbering); !found) {
                    visible_triangles_failure_ = found.error();
                    forget_numbering();
                } else {
                    visible_triangles_failure_.reset();
                    ++visible_triangle_passes_;
                }
                lap("triangles seen");
            }
            if (pass == ed::Pass::Opaque && occlusion_wanted) {
                if (!occlusion_) occlusion_ = std::make_unique<OcclusionStage>();
                // The shading programs upsample the occlusion at their fragment's depth, which is
                // the depth the prepass left only where no opaque item's program writes its own:
                // otherwise the occlusion makes its full image from the depth itself.
                const bool in_shading =
                    occlusion_in_shading_ && std::none_of(camera.items.begin(), camera.items.end(), [&](const ed::DrawItem& item) {
                        return item.pass == ed::Pass::Opaque && pipelines_.at(item.pipeline).writes_depth;
                    });
                auto drawn = occlusion_->compute(target_->depth_buffer(), target_->depth_kind(), target_->width(), target_->height(),
                                                 target_desc_->samples, camera.projection, *camera.ambient_occlusion, in_shading);
                occluded = drawn.has_value();
                if (drawn) ++occlusion_passes_;
                else effects_failure_ = drawn.error();
                lap("ambient occlusion");
            }
            auto draw_own_sky = [&] {
                if (auto drawn = draw_sky_program(*camera.sky_program, camera.view, camera.projection, viewport); drawn)
                    sky_failure_.reset();
                else
                    sky_failure_ = drawn.error();
                lap("sky");
            };
            if (pass == ed::Pass::Transparent && camera.sky_program) {
                if (!background) draw_own_sky();
            } else if (pass == ed::Pass::Transparent && camera.sky) {
                if (const GLuint cube = texture_of(camera.sky->cube); cube != 0) {
                    if (!sky_pass_) sky_pass_ = std::make_unique<SkyboxPass>();
                    if (auto drawn = sky_pass_->draw(cube, camera.view, camera.projection, camera.sky->brightness); !drawn)
                        sky_failure_ = drawn.error();
                }
                lap("sky");
            }
            if (pass == ed::Pass::Transparent && camera.atmosphere) {
                if (!atmosphere_pass_) atmosphere_pass_ = std::make_unique<atmosphere::AtmospherePass>();
                // The occlusion's part of the picture holds every pixel the prepass drew, and so
                // every pixel drawn since where the opaque items are the prepass's.
                std::optional<atmosphere::ModelPart> part;
                if (occluded && samples == 1 && opaque_items_in_prepass(camera))
                    part = atmosphere::ModelPart{occlusion_->extent(), target_->depth_buffer()};
                if (auto drawn = atmosphere_pass_->draw(*camera.atmosphere, camera.view, camera.projection,
                                                        static_cast<std::uint32_t>(viewport[2]),
                                                        static_cast<std::uint32_t>(viewport[3]), samples,
                                                        background ? &*background : nullptr, part ? &*part : nullptr,
                                                        sky_ahead ? atmosphere::Stage::AfterSky : atmosphere::Stage::Whole);
                    !drawn)
                    atmosphere_failure_ = drawn.error();
                else
                    atmosphere_failure_.reset();
                lap("atmosphere");
                // An atmosphere that drew nothing left the picture as it was: the sky is drawn
                // into it as without the atmosphere.
                if (background && atmosphere_pass_->drew()) sky_failure_.reset();
                else if (background) draw_own_sky();
            }
            bool set = false;
            std::optional<ed::Pass> state;  // the pass whose state is set
            // An item drawn in `as`: its pass, or the depth pass for the survivors' prepass below.
            auto draw_item = [&](const ed::DrawItem& item, Draws draws, ed::Pass as) {
                if (state != as) {
                    pass_state(as);
                    state = as;
                }
                set = true;
                if (as == ed::Pass::Transparent) glDepthMask(item.depth_write ? GL_TRUE : GL_FALSE);
                Pipeline& full = pipelines_.at(item.pipeline);
                const ed::MaterialData& material = materials_.at(item.material);
                // The depth alone of an opaque material comes from the pipeline's depth stage.
                const GLuint depth_only = as == ed::Pass::Depth && material.alpha_mode == ed::AlphaMode::Opaque ? depth_program_of(full) : 0;
                // The numbered items mark their triangles' numbers as they draw their depth.
                const auto k = static_cast<std::size_t>(&item - camera.items.data());
                const GLuint numbers = as == ed::Pass::Depth && numbering_stamp != 0 && numbered[k] ? full.number_program->id() : 0;
                if (numbers != 0) glProgramUniform1ui(numbers, VisibleTriangles::stamp_location, numbering_stamp);
                const GLuint program = numbers != 0 ? numbers : depth_only != 0 ? depth_only : full.program->id();
                const struct {
                    std::uint32_t locations;
                } pipeline{numbers != 0 ? full.number_locations : depth_only != 0 ? full.depth_locations : full.locations};
                glUseProgram(program);
                if (std::find(camera_set.begin(), camera_set.end(), program) == camera_set.end()) {
                    camera_set.push_back(program);
                    if (pipeline.locations & 1u) glProgramUniformMatrix4fv(program, 0, 1, GL_FALSE, projection_view.data());
                    if (pipeline.locations & (1u << 8)) glProgramUniform4fv(program, 8, 1, towards_sun.data());
                    if (pipeline.locations & (1u << 9)) glProgramUniform3fv(program, 9, 1, light.sun.data());
                    if (pipeline.locations & (1u << 10)) glProgramUniform3fv(program, 10, 1, light.ambient.data());
                    if (pipeline.locations & (1u << 11)) glProgramUniform3fv(program, 11, 1, light.eye.data());
                    if (pipeline.locations & (1u << 12)) glProgramUniform2fv(program, 12, 1, exposure_and_map.data());
                    if (pipeline.locations & (1u << 13)) glProgramUniform1f(program, 13, environment);
                    if (pipeline.locations & (1u << 14)) glProgramUniformMatrix4fv(program, 14, 1, GL_FALSE, world_from_clip.data());
                    if (pipeline.locations & (1u << 15)) glProgramUniform4fv(program, 15, 1, viewport.data());
                    if (pipeline.locations & (1u << 16)) glProgramUniformMatrix4fv(program, 16, 1, GL_FALSE, camera.projection.data());
                    if (pipeline.locations & (1u << 17)) glProgramUniformMatrix4fv(program, 17, 1, GL_FALSE, view_from_clip.data());
                    if (pipeline.locations & (1u << 28)) {
                        const float* m = view_from_clip.data();
                        glProgramUniform4f(program, 28, m[2], m[6], m[10], m[14]);
                        glProgramUniform4f(program, 29, m[3], m[7], m[11], m[15]);
                    }
                    if (pipeline.locations & (1u << 20)) glProgramUniform4fv(program, 20, 1, shadow_params.data());
                    if (pipeline.locations & (1u << 21)) glProgramUniform4fv(program, 21, 1, far_bounds.data());
                    if (pipeline.locations & (1u << 22)) glProgramUniform4fv(program, 22, 1, view_distance.data());
                    if (pipeline.locations & (1u << 23)) glProgramUniform4fv(program, 23, 1, texels.data());
                    if ((pipeline.locations & (1u << 24)) && cascade_count > 0)
                        glProgramUniformMatrix4fv(program, 24, static_cast<GLsizei>(cascade_count), GL_FALSE, light_clips[0].data());
                }
                if (pipeline.locations & (1u << 1)) glProgramUniformMatrix4fv(program, 1, 1, GL_FALSE, item.model.data());
                if (pipeline.locations & (1u << 19)) {
                    const auto reading = occluded && as == ed::Pass::Opaque ? occlusion_->reading() : std::array<float, 4>{};
                    glProgramUniform4fv(program, 19, 1, reading.data());
                }
                // One-sided materials show their front faces only (counter-clockwise as seen); the
                // winding also tells programs which face they draw.
                glFrontFace(front);
                if (material.double_sided) {
                    glDisable(GL_CULL_FACE);
                } else {
                    glEnable(GL_CULL_FACE);
                    glCullFace(GL_BACK);
                }
                if (pipeline.locations & (1u << 2)) glProgramUniform4fv(program, 2, 1, material.base_colour.data());
                if (pipeline.locations & (1u << 3)) glProgramUniform1i(program, 3, material.base_colour_texture != 0 ? 1 : 0);
                if (pipeline.locations & (1u << 4)) glProgramUniform1i(program, 4, static_cast<GLint>(material.alpha_mode));
                // Alpha to coverage where there are samples to cover, in the colour passes.
                const bool covers = material.alpha_mode == ed::AlphaMode::AlphaToCoverage && as != ed::Pass::Depth &&
                                    samples > 1;
                if (covers)
                    glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
                else
                    glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
                if (pipeline.locations & (1u << 18)) glProgramUniform1i(program, 18, covers ? 1 : 0);
                if (pipeline.locations & (1u << 5)) glProgramUniform1f(program, 5, material.alpha_cutoff);
                if (pipeline.locations & (1u << 6)) glProgramUniform4fv(program, 6, 1, material.emissive.data());
                if (pipeline.locations & (1u << 7))
                    glProgramUniform4f(program, 7, material.metallic, material.perceptual_roughness, material.reflectance,
                                       material.unlit ? 0.0f : 1.0f);
                // Reverse-Z: a positive offset moves the fragment nearer.
                if (material.depth_bias != 0.0f) {
                    glEnable(GL_POLYGON_OFFSET_FILL);
                    glPolygonOffset(material.depth_bias, material.depth_bias);
                } else {
                    glDisable(GL_POLYGON_OFFSET_FILL);
                }
                glBindTextureUnit(0, texture_of(material.base_colour_texture));
                for (GLuint unit = 0; unit < 3; ++unit) glBindTextureUnit(3 + unit, texture_of(material.images[unit]));
                if (auto block = blocks_.find(item.material); block != blocks_.end())
                    glBindBufferBase(GL_UNIFORM_BUFFER, 0, block->second);
                switch (material.depth_compare) {
                case ed::DepthCompare::GreaterEqual: glDepthFunc(GL_GEQUAL); break;
                case ed::DepthCompare::Greater: glDepthFunc(GL_GREATER); break;
                case ed::DepthCompare::Always: glDepthFunc(GL_ALWAYS); break;
                }
                if (as == ed::Pass::Transparent) {
                    if (material.blending == ed::Blending::Additive)
                        glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ONE);
                    else
                        glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
                }
                await_rehearsal(item);
                draw_camera_item(item, draws, numbers);
            };
            if (pass == ed::Pass::Opaque && survivors_prepass) {
                // The early survivors' depth first, so that the opaque pass lights each of their
                // pixels once: they are drawn in the scene's order, which may put far copies
                // before the near ones that cover them, and lighting what is then covered costs
                // more than drawing their few triangles once more with the depth stage. The depth
                // is the one the opaque pass draws, so the picture is the same.
                for (const auto& item : camera.items) {
                    const auto& ref = cull_refs[static_cast<std::size_t>(&item - camera.items.data())];
                    if (item.pass != pass || !ref || !culled_items[ref->record].occludable) continue;
                    if (materials_.at(item.material).alpha_mode != ed::AlphaMode::Opaque || depth_program_of(pipelines_.at(item.pipeline)) == 0)
                        continue;
                    draw_item(item, Draws::Early, ed::Pass::Depth);
                }
                if (set) lap("depth");
            }
            // The triangles an item's draw sends: its copies' (those culled on the GPU at most).
            auto triangles_sent = [&](std::size_t k) -> std::uint64_t {
                const ed::DrawItem& item = camera.items[k];
                const std::uint64_t triangles = meshes_.at(item.mesh).command(0)[0] / 3;
                if (cull_refs[k]) return triangles * culled_items[cull_refs[k]->record].count;
                if (numbered[k]) return triangles * numbered[k]->count;
                return triangles * std::max<std::size_t>(item.instances.size(), 1);
            };
            std::uint64_t prepass_triangles = 0;
            if (pass == ed::Pass::Depth)
                for (std::size_t k = 0; k < camera.items.size(); ++k)
                    if (camera.items[k].pass == pass && !outside_view[k]) prepass_triangles += triangles_sent(k);
            const auto part_ends = prepass_part_ends(prepass_triangles);
            std::uint64_t sent = 0, handed = 0;
            std::size_t part = 0;
            for (std::size_t k = 0; k < camera.items.size(); ++k) {
                const ed::DrawItem& item = camera.items[k];
                if (item.pass != pass || outside_view[k]) continue;
                draw_item(item, Draws::Both, pass);
                if (prepass_triangles < 2 * prepass_part || part == part_ends.size()) continue;
                sent += triangles_sent(k);
                if (sent < part_ends[part]) continue;
                while (part < part_ends.size() && part_ends[part] <= sent) ++part;
                // Not after the last draw: what follows the pass waits for it anyway.
                if (sent - handed >= prepass_part && sent < prepass_triangles) {
                    glFlush();
                    handed = sent;
                    ++prepass_handovers_;
                }
            }
            if (set) lap(pass == ed::Pass::Depth ? "depth" : pass == ed::Pass::Opaque ? "forward" : "transparency");
            if (two_steps && pass == first_depth_pass) {
                // The depth drawn so far hides what the late step leaves out; without a pyramid
                // the late step draws every copy the early one left out.
                auto built = pyramid->build(target_->depth_buffer(), target_->width(), target_->height(), target_desc_->samples,
                                            projection_view, target_->depth_kind());
                if (!built) {
                    culling_failure_ = built.error();
                    pyramid->forget();
                }
                auto late = culling_->cull(InstanceCulling::Step::Late, projection_view, built ? pyramid : nullptr);
                if (!late) culling_failure_ = late.error();
                late_ready = true;
                if (!late) std::fill(cull_refs.begin(), cull_refs.end(), std::nullopt);
                lap("depth pyramid");
                for (const auto& item : camera.items)
                    if (item.pass == pass && cull_refs[static_cast<std::size_t>(&item - camera.items.data())]) draw_item(item, Draws::Late, pass);
                if (set) lap(pass == ed::Pass::Depth ? "depth" : "forward");
            }
        }
    }
    leave();
    finish();
    pyramids_.resize(occluding_cameras);
    ++frames_;
    // Kept only when every part of the picture was drawn as asked.
    const bool whole = !sky_failure_ && !shadow_failure_ && !hdr_failure_ && !atmosphere_failure_ && !antialiasing_failure_ &&
                       !effects_failure_;
    if (keepable && whole) shown_ = cameras;
    return {};
}

void ModelDevice::release_bloom_textures() {
    shown_.reset();
    bloom_.reset();
}

bool ModelDevice::holds_bloom_textures() const { return bloom_ && bloom_->texture() != 0; }

std::expected<ed::ImageId, std::string> ModelDevice::render_atmosphere_cube(const ed::Atmosphere& atmosphere,
                                                                           std::array<float, 3> eye, std::uint32_t size) {
    if (refusal_) return std::unexpected(*refusal_);
    if (size == 0 || size > std::min(atmosphere::limits::cube_side, caps_.max_texture_side))
        return std::unexpected("an atmosphere cube of " + std::to_string(size) + " texels a side is past the device's limit");
    // The cube starts as zero-filled float texels, which the sky then covers face by face.
    ed::ImageData data;
    data.format = resource_memory::TextureFormat::Rgba16Float;
    data.width = data.height = size;
    data.layers = 6;
    data.sampler.repeat = false;
    data.levels.emplace_back(static_cast<std::size_t>(size) * size * 8u * 6u, std::uint8_t{0});
    auto image = Image::upload(caps_, data);
    if (!image) return std::unexpected(image.error());
    if (!atmosphere_pass_) atmosphere_pass_ = std::make_unique<atmosphere::AtmospherePass>();
    if (auto drawn = atmosphere_pass_->draw_cube(atmosphere, eye, image->texture(), size); !drawn)
        return std::unexpected(drawn.error());
    const ed::ImageId id = next_++;
    images_.emplace(id, std::move(*image));
    return id;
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
