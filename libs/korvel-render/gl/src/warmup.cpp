// The draw-variant warm-up on a surfaceless context of its own (see warmup.hpp).
#include "korvel_render/gl/warmup.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "gl.hpp"
#include "korvel_base/thread.hpp"
#include "korvel_base/trace.hpp"
#include "korvel_render/gl/capabilities.hpp"
#include "korvel_render/gl/context_strings.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/engine/shading.hpp"
#include "korvel_render/gl/device.hpp"
#include "korvel_render/model/sky.hpp"
#include "korvel_render/model/sky_render.hpp"
#include "rehearsal.hpp"
#include "screen_effects.hpp"

namespace korvel_render::gl {

namespace {

constexpr std::string_view trace_target = "korvel_render::gl::warmup";
namespace ed = engine::device;

// The model view's target as the model camera first has it: four samples, and (small here) not a
// power of two a side, which the rasteriser's variants tell apart.
constexpr ed::TargetDesc warm_target{13, 11, 4};

// A surfaceless OpenGL 4.5 core context on the default device, current on this thread while it
// lives.
class SurfacelessContext {
public:
    static std::expected<SurfacelessContext, std::string> make() {
        const auto platform_display =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!platform_display) return std::unexpected(std::string("no EGL platform displays"));
        EGLDisplay display = platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
            return std::unexpected(std::string("no surfaceless EGL display"));
        SurfacelessContext made(display);
        if (!eglBindAPI(EGL_OPENGL_API)) return std::unexpected(std::string("EGL offers no OpenGL"));
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     4,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     5,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_CONTEXT_OPENGL_FORWARD_COMPATIBLE,
                                     EGL_TRUE,
                                     EGL_NONE};
        made.context_ = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (made.context_ == EGL_NO_CONTEXT) return std::unexpected(std::string("no OpenGL 4.5 context without a surface"));
        if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, made.context_))
            return std::unexpected(std::string("the context without a surface cannot be made current"));
        return made;
    }
    SurfacelessContext(SurfacelessContext&& other) noexcept
        : display_(std::exchange(other.display_, EGL_NO_DISPLAY)), context_(std::exchange(other.context_, EGL_NO_CONTEXT)) {}
    SurfacelessContext& operator=(SurfacelessContext&&) = delete;
    ~SurfacelessContext() {
        if (display_ == EGL_NO_DISPLAY) return;
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
        eglReleaseThread();
    }

private:
    explicit SurfacelessContext(EGLDisplay display) : display_(display) {}
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
};

// The frame every model view begins with: an HDR camera into the target with nothing in it yet,
// finished into the target's sRGB colours. Its finishing program is the largest one every model
// frame draws, and the same whatever the model.
std::optional<std::string> warm_finish(ModelDevice& device) {
    if (auto made = device.ensure_target(warm_target); !made) return made.error();
    ed::CameraPass empty;
    empty.clear = ed::Colour{0, 0, 0, 1};
    empty.finish = ed::Finish{};
    if (auto drawn = device.render({empty}); !drawn) return drawn.error();
    if (device.hdr_failure()) return *device.hdr_failure();
    return std::nullopt;
}

// The first frame of a model view granted physical daylight: the same HDR camera with the bloom,
// whose programs (the one that makes its small levels is the largest, about a quarter of a second
// on the software rasteriser) and the finish that spreads it every such frame draws. The target
// is as high as the bloom's first level is wide at most, so that its levels are a power of two
// wide and not high, as a landscape view's are: the rasteriser's variants tell those apart.
constexpr ed::TargetDesc bloom_target{272, 264, 4};

std::optional<std::string> warm_bloom(ModelDevice& device) {
    if (auto made = device.ensure_target(bloom_target); !made) return made.error();
    ed::CameraPass empty;
    empty.clear = ed::Colour{0, 0, 0, 1};
    empty.finish = ed::Finish{};
    empty.bloom = ed::Bloom{};
    empty.bloom->max_mip_dimension = 256;
    BloomStage::draw_small_levels_here(true);
    // Twice: with the small levels made by their own program, as a chain with no pair halved right
    // above them makes them, and then by the pair's last group.
    std::optional<std::string> refused;
    for (const bool in_halving : {false, true}) {
        BloomStage::make_small_levels_in_halving_here(in_halving);
        empty.clear = ed::Colour{0, 0, 0, in_halving ? 1.0f : 0.5f};  // not the frame the target shows
        if (auto drawn = device.render({empty}); !drawn) refused = drawn.error();
        if (refused || device.hdr_failure() || device.effects_failure()) break;
    }
    BloomStage::make_small_levels_in_halving_here(true);
    BloomStage::draw_small_levels_here(false);
    if (refused) return refused;
    if (device.hdr_failure()) return *device.hdr_failure();
    if (device.effects_failure()) return *device.effects_failure();
    return std::nullopt;
}

// A pipeline of the device once it is built.
std::optional<std::string> settle(ModelDevice& device, ed::PipelineId pipeline);

// The model view under physical daylight with the sky background: the atmosphere over the HDR
// picture with the procedural sky shaded inside it. Its sky and its march come in four programs
// each by what of the sky the view shows (stars, the sun's glare), each compiled at the first
// frame that shows that much, for example the first time the view turns to the sun: all are
// drawn here, with the atmosphere's other programs (its grid and the aerial perspective), by day
// and by a light with stars, under a sun just above the horizon ahead of the view (looking along
// the horizon at it) and one just below it behind the view: the grid marks cells in both views,
// so that the march has blocks to draw (without any it draws nothing, and the driver need not
// make its code).
// The sky's images are stand-ins of the embedded ones: block-compressed where the driver samples
// BC4, as the renderer chooses them.
std::optional<std::string> warm_atmosphere(ModelDevice& device, bool block_compressed) {
    namespace sky = model::sky;
    const auto pipeline = device.create_pipeline(sky::render::pipeline_desc({resource_memory::TextureFormat::Rgba16Float, warm_target.samples}));
    if (!pipeline) return pipeline.error();
    if (auto failed = settle(device, *pipeline)) return failed;
    std::array<ed::ImageId, 2> images{};
    for (std::size_t k = 0; k < images.size(); ++k) {
        // The clouds repeat over many levels, the stars' cube clamps over many (as sky.cpp has them).
        ed::ImageData shape;
        shape.format = block_compressed ? resource_memory::TextureFormat::Bc4 : resource_memory::TextureFormat::R8Unorm;
        shape.width = shape.height = 512;
        shape.layers = k == 0 ? 1 : 6;
        shape.levels.resize(10);
        shape.sampler = ed::ImageSampler{k == 0, 1, 0.0f, 32.0f};
        auto image = device.upload_image(rehearsal_image(shape));
        if (!image) return image.error();
        images[k] = *image;
    }
    const float aspect = static_cast<float>(warm_target.width) / static_cast<float>(warm_target.height);
    const ed::Matrix projection = engine::projection_matrix(engine::Projection{1.2f, 0.1f, std::nullopt}, aspect);
    for (const bool stars : {false, true}) {
        for (const bool towards_sun : {false, true}) {
            sky::Light light = sky::light_from_sun(90, towards_sun ? 0.5f : -1.0f);  // azimuth 90° is −z
            light.stars = stars ? 1.0f : 0.0f;
            const auto block = sky::render::light_bytes(light);
            ed::CameraPass camera;
            camera.clear = ed::Colour{0, 0, 0, 1};
            camera.finish = ed::Finish{};
            camera.view = engine::affine_inverse(
                engine::look_at({0, 0, 0}, towards_sun ? std::array<float, 3>{0, 0, -1} : std::array<float, 3>{0, 0.2f, 1}, {0, 1, 0})
                    .matrix);
            camera.projection = projection;
            camera.sky_program = ed::SkyProgram{*pipeline, {block.begin(), block.end()}, images};
            ed::Atmosphere air;
            air.towards_sun = light.sun_direction;
            air.planet_centre = {0, -6'360'002.0, 0};
            camera.atmosphere = air;
            // The atmosphere draws nothing until its programs are built (they are built together).
            for (int frame = 0;; ++frame) {
                if (auto drawn = device.render({camera}); !drawn) return drawn.error();
                if (device.atmosphere_failure()) return *device.atmosphere_failure();
                if (device.atmosphere_drew()) break;
                if (frame == 20'000) return std::string("the atmosphere's programs were not built in time");
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> settle(ModelDevice& device, ed::PipelineId pipeline) {
    auto status = device.pipeline_state(pipeline);
    while (status.state == ed::PipelineState::Creating) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        status = device.pipeline_state(pipeline);
    }
    if (status.state == ed::PipelineState::Failed) return status.log;
    return std::nullopt;
}

// (0, 0, 1) as signed normalised 10-bit parts.
constexpr std::uint32_t towards_z = 511u << 20;

// One triangle facing the eye, with the normals and texture coordinates a lit surface reads.
ed::MeshData lit_triangle() {
    ed::MeshData triangle;
    triangle.positions = {-0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f, 0.0f, 0.5f, 0.5f};
    triangle.indices16 = {0, 1, 2};
    triangle.packed_normals = {towards_z, towards_z, towards_z};
    triangle.uvs = {0, 0, 1, 0, 0.5f, 1};
    return triangle;
}

// The frame a model view draws once its model is shown and the sun's shadows and the
// environment's light are granted: an opaque, one-sided, untextured surface of the model's mesh
// layout (16-bit indices, packed normals, texture coordinates) drawn by the forward program into
// the HDR picture, lit by the sun with its two shadow cascades and by the daylight's cubes, and
// cast into the shadow maps. Its variants (the forward program's over those bindings and the
// shadow pass's) are the first ones every lit model needs; the shadow maps are the smallest of the
// same kind (a power of two a side, as the real ones are), which the variants do not tell apart.
//
// With `copies`, the same surface is drawn as GPU-culled copies instead, as a model's repeated
// components are: the frame then runs the culling's compute programs (the copies' test against
// the view and each cascade, and the depth pyramid of the occlusion culling, the surface's copies
// holding triangles enough for it), the largest programs a model's first frame compiles after the
// finish, which the software rasteriser compiles on the frame thread as it first culls.
std::optional<std::string> warm_lit_model(ModelDevice& device, std::vector<std::string>& drawn, bool copies) {
    // Without GPU culling the frame thread culls nothing either.
    if (copies && !device.gpu_culling()) return std::nullopt;
    const auto pipeline = device.create_pipeline(engine::shading::forward_pipeline());
    if (!pipeline) return pipeline.error();
    if (auto failed = settle(device, *pipeline)) return failed;
    ed::MeshData triangle = lit_triangle();
    if (copies) {
        // A fan of 16 triangles a copy: two copies hold more triangles than an eighth of the
        // small target's pixels, so that the occlusion culling builds its pyramid.
        for (std::uint16_t k = 3; k < 18; ++k) {
            triangle.positions.insert(triangle.positions.end(), {0.5f - 0.05f * k, 0.5f, 0.5f});
            triangle.packed_normals.push_back(towards_z);
            triangle.uvs.insert(triangle.uvs.end(), {0.1f, 1});
            triangle.indices16.insert(triangle.indices16.end(), {0, static_cast<std::uint16_t>(k - 1), k});
        }
    }
    const auto mesh = device.upload_mesh(triangle);
    if (!mesh) return mesh.error();
    const auto material = device.upload_material(ed::MaterialData{});
    if (!material) return material.error();
    // The model view's daylight: a cube of 16-bit floats for the diffuse light and a cube of one
    // sRGB texel a side for the specular one, each of one level, read as the engine reads images.
    ed::ImageData diffuse;
    diffuse.format = resource_memory::TextureFormat::Rgba16Float;
    diffuse.width = diffuse.height = 16;
    diffuse.layers = 6;
    diffuse.levels.emplace_back(std::size_t{16} * 16 * 8u * 6u, std::uint8_t{0});
    ed::ImageData specular;
    specular.format = resource_memory::TextureFormat::Rgba8Srgb;
    specular.layers = 6;
    specular.levels.emplace_back(std::size_t{4} * 6u, std::uint8_t{0});
    const auto diffuse_map = device.upload_image(diffuse);
    if (!diffuse_map) return diffuse_map.error();
    const auto specular_map = device.upload_image(specular);
    if (!specular_map) return specular_map.error();

    ed::DrawItem item{ed::Pass::Opaque, *pipeline, *mesh, *material};
    if (copies) {
        item.instances = {ed::Matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                          ed::Matrix{0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0.25f, 0, 0, 1}};
        item.gpu_culled = true;
    }
    ed::CameraPass camera;
    camera.clear = ed::Colour{0, 0, 0, 1};
    camera.finish = ed::Finish{ed::ToneMap::KhronosPbrNeutral, {}, true};
    camera.lighting.lit = true;
    camera.occlusion_culling = true;  // as the model camera has it (nothing here is culled)
    camera.lighting.sun = {1, 1, 1};
    camera.lighting.towards_sun = {0, 0, 1};
    camera.lighting.diffuse_map = *diffuse_map;
    camera.lighting.specular_map = *specular_map;
    camera.lighting.environment = 1.0f;
    ed::SunShadows shadows;
    shadows.size = 16;
    shadows.cascades.assign(2, ed::ShadowCascadeMap{});
    shadows.casters = {item};
    camera.shadows = std::move(shadows);
    camera.items = {item};
    if (auto rendered = device.render({camera}); !rendered) return rendered.error();
    if (copies && device.culling_failure()) return *device.culling_failure();
    drawn = device.draw_keys({camera});
    return std::nullopt;
}

// What each warm-up thread draws, each part on a context of its own, the two threads at once: the
// finish is the largest variant of all (about a third of a second on the software rasteriser,
// longer than the lit frame's variants together), so the lit frame leaves its picture unfinished,
// its finish being the one warmed beside it. The culled copies come after the lit frame on its
// thread: on a third thread of their own from the start they delayed a small model's reading and
// first frame by about a twentieth of a second, where a larger model's first frame, which needs
// them, comes much later. The bloom comes after the finish on its thread, for the same reason.
// The atmosphere comes last on the finish's thread: only a view under the sky background
// draws it.
// The first frame of a model view with ambient occlusion into a single-sampled target (edge
// smoothing in place of samples): the depth prepass numbers the surface's triangles through the
// pipeline's numbering program and the opaque pass draws those it found nearest
// (visible_triangles.hpp), which compiles that program's variants, the compute program that
// writes the kept triangles and the occlusion's. The numbering waits for its program, built with the
// pipeline's others: the frames before it draw every triangle.
std::optional<std::string> warm_numbered_prepass(ModelDevice& device, std::vector<std::string>& drawn) {
    const auto pipeline = device.create_pipeline(engine::shading::forward_pipeline());
    if (!pipeline) return pipeline.error();
    if (auto failed = settle(device, *pipeline)) return failed;
    ed::MeshData triangle = lit_triangle();
    const auto mesh = device.upload_mesh(triangle);
    if (!mesh) return mesh.error();
    const auto material = device.upload_material(ed::MaterialData{});
    if (!material) return material.error();
    if (auto made = device.ensure_target({warm_target.width, warm_target.height, 1}); !made) return made.error();
    ed::CameraPass camera;
    camera.finish = ed::Finish{ed::ToneMap::KhronosPbrNeutral, {}, true};
    camera.lighting.lit = true;
    camera.occlusion_culling = true;
    camera.lighting.sun = {1, 1, 1};
    camera.lighting.towards_sun = {0, 0, 1};
    camera.ambient_occlusion = ed::AmbientOcclusion{};
    camera.items = {ed::DrawItem{ed::Pass::Depth, *pipeline, *mesh, *material}, ed::DrawItem{ed::Pass::Opaque, *pipeline, *mesh, *material}};
    for (int frame = 0; device.visible_triangle_passes() == 0; ++frame) {
        if (frame == 20'000) return std::string("the prepass's numbering program was not built in time");
        if (frame > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A camera unlike the last one's, which the device would not draw again.
        camera.clear = ed::Colour{0, 0, static_cast<float>(frame % 2), 1};
        if (auto rendered = device.render({camera}); !rendered) return rendered.error();
        if (device.visible_triangles_failure()) return *device.visible_triangles_failure();
        if (device.effects_failure()) return *device.effects_failure();
    }
    drawn = device.draw_keys({camera});
    return std::nullopt;
}

enum class Part { Finish, Bloom, LitModel, CulledCopies, Atmosphere, NumberedPrepass };
const std::array<std::vector<Part>, 2> plans{std::vector<Part>{Part::Finish, Part::Bloom, Part::Atmosphere},
                                             std::vector<Part>{Part::LitModel, Part::CulledCopies, Part::NumberedPrepass}};
constexpr std::size_t part_count = 6;
// The parts whose ends the draws of a first lit frame wait for (see `State::framing`).
constexpr bool counts_for_framing(Part part) { return part == Part::Finish || part == Part::LitModel; }

std::optional<std::string> warm(const std::string& renderer, const std::optional<std::filesystem::path>& programs, Part part,
                                std::vector<std::string>& drawn) {
    auto context = SurfacelessContext::make();
    if (!context) return context.error();
    // Another renderer's variants would be of no use to the frame thread's.
    const std::string here = context_string(GL_RENDERER);
    if (here != renderer) return "the context without a surface draws on " + here + ", not on " + renderer;
    auto caps = probe();
    if (auto refusal = model_view_refusal(caps)) return *refusal;
    const bool block_compressed = caps.native_bc;
    std::optional<std::string> why;
    {
        ModelDevice device(std::move(caps));
        // The frame thread draws its pipelines as made from their kept binaries, and so must the
        // warm-up for its variants to be the frame thread's.
        if (programs) device.keep_program_binaries(*programs);
        device.keep_stand_ins();
        if (part != Part::Finish && part != Part::Bloom) {
            if (auto made = device.ensure_target(warm_target); !made) return made.error();
            device.leave_finishes_out();
        }
        switch (part) {
        case Part::Finish: why = warm_finish(device); break;
        case Part::Bloom: why = warm_bloom(device); break;
        case Part::LitModel: why = warm_lit_model(device, drawn, false); break;
        case Part::CulledCopies: why = warm_lit_model(device, drawn, true); break;
        case Part::Atmosphere: why = warm_atmosphere(device, block_compressed); break;
        case Part::NumberedPrepass: why = warm_numbered_prepass(device, drawn); break;
        }
        if (!why && device.hdr_failure()) why = *device.hdr_failure();
        if (!why && device.shadow_failure()) why = *device.shadow_failure();
        glFinish();
    }
    return why;
}

}  // namespace

struct DrawWarmup::State {
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::chrono::steady_clock::time_point began;
    std::size_t running = 0;
    // The finish and the lit frame still running: the draws a model's first lit frame brings are
    // told to the rehearsal once these two have ended, without waiting for the culled copies,
    // which end later (a small model's first lit frame would otherwise come before the answer,
    // and rehearse what the lit frame drew).
    std::size_t framing = 0;
    std::optional<std::string> outcome;  // the first part's failure
    bool framing_failed = false;         // the finish's or the lit frame's
    std::vector<std::string> drawn;      // the lit frames' draws, as a rehearsal tells them apart
};

DrawWarmup::DrawWarmup(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<DrawWarmup> DrawWarmup::start(std::string renderer, std::optional<std::filesystem::path> programs) {
    auto state = std::make_shared<State>();
    state->began = std::chrono::steady_clock::now();
    state->running = part_count;
    for (const auto& plan : plans) state->framing += std::count_if(plan.begin(), plan.end(), counts_for_framing);
    // Until the bloom's frame has been drawn here, the frame thread makes the bloom's small levels
    // by programs it can build at once (see BloomStage::small_levels_ready).
    BloomStage::small_levels_warming();
    // A part's end; the last to end says how the warm-up went.
    auto ended = [](State& state, Part part, std::optional<std::string> why, std::vector<std::string> drawn) {
        std::lock_guard lock(state.mutex);
        if (counts_for_framing(part)) {
            --state.framing;
            if (why) state.framing_failed = true;
        }
        if (!why)
            for (auto& key : drawn) state.drawn.push_back(std::move(key));
        if (part == Part::Bloom) BloomStage::small_levels_warmed(!why);
        if (why && !state.outcome) state.outcome = std::move(why);
        if (--state.running > 0) return;
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - state.began).count();
        if (state.outcome)
            korvel_base::trace::debug(trace_target, "Draw variants not warmed", {{"reason", *state.outcome}});
        else
            korvel_base::trace::debug(trace_target, "Draw variants warmed", {{"elapsed_ms", ms}});
    };
    for (const auto& plan : plans) {
        try {
            state->threads.emplace_back([state, renderer, programs, plan, ended] {
                korvel_base::set_current_thread_name("korvel-warmup");
                for (Part part : plan) {
                    std::optional<std::string> why;
                    std::vector<std::string> drawn;
                    try {
                        why = warm(renderer, programs, part, drawn);
                    } catch (const std::exception& e) {
                        why = std::string("the warm-up failed: ") + e.what();
                    } catch (...) {
                        why = std::string("the warm-up failed");
                    }
                    ended(*state, part, std::move(why), std::move(drawn));
                }
            });
        } catch (const std::system_error& e) {
            for (Part part : plan) ended(*state, part, std::string(e.what()), {});
        }
    }
    if (state->threads.empty()) return nullptr;
    return std::unique_ptr<DrawWarmup>(new DrawWarmup(std::move(state)));
}

std::optional<std::string> DrawWarmup::wait() {
    for (auto& thread : state_->threads)
        if (thread.joinable()) thread.join();
    std::lock_guard lock(state_->mutex);
    return state_->outcome;
}

std::function<std::optional<std::vector<std::string>>()> DrawWarmup::drawn() const {
    return [state = state_]() -> std::optional<std::vector<std::string>> {
        std::lock_guard lock(state->mutex);
        if (state->framing > 0) return std::nullopt;
        return state->framing_failed ? std::vector<std::string>{} : state->drawn;
    };
}

DrawWarmup::~DrawWarmup() { (void)wait(); }

namespace {

// Draws one rehearsed frame on the worker's device: its pipelines (kept in `made` from frame to
// frame, by their sources), then its stand-ins, which go again once it is drawn.
std::optional<std::string> rehearse(ModelDevice& device, std::map<std::pair<std::string, std::string>, ed::PipelineId>& made,
                                    const RehearsedFrame& frame, const std::function<void()>& stepped) {
    std::map<ed::PipelineId, ed::PipelineId> pipelines;
    for (const auto& [id, desc] : frame.pipelines) {
        auto it = made.find({desc.vertex, desc.fragment});
        if (it == made.end()) {
            const auto pipeline = device.create_pipeline(desc);
            if (!pipeline) return pipeline.error();
            it = made.emplace(std::pair{desc.vertex, desc.fragment}, *pipeline).first;
        }
        if (auto failed = settle(device, it->second)) return failed;
        pipelines[id] = it->second;
    }
    std::map<ed::MeshId, ed::MeshId> meshes;
    std::map<ed::ImageId, ed::ImageId> images;
    std::map<ed::MaterialId, ed::MaterialId> materials;
    auto release = [&] {
        for (const auto& [from, to] : materials) device.release_material(to);
        for (const auto& [from, to] : meshes) device.release_mesh(to);
        for (const auto& [from, to] : images) device.release_image(to);
    };
    auto drawn = [&]() -> std::optional<std::string> {
        for (const auto& [id, mesh] : frame.meshes) {
            const auto made_mesh = device.upload_mesh(mesh);
            if (!made_mesh) return made_mesh.error();
            meshes[id] = *made_mesh;
        }
        for (const auto& [id, image] : frame.images) {
            const auto made_image = device.upload_image(image);
            if (!made_image) return made_image.error();
            images[id] = *made_image;
        }
        auto image_of = [&](ed::ImageId id) -> ed::ImageId {
            if (id == 0) return 0;
            auto it = images.find(id);
            return it == images.end() ? 0 : it->second;
        };
        for (const auto& [id, given] : frame.materials) {
            ed::MaterialData material = given;
            material.base_colour_texture = image_of(material.base_colour_texture);
            for (auto& image : material.images) image = image_of(image);
            const auto made_material = device.upload_material(material);
            if (!made_material) return made_material.error();
            materials[id] = *made_material;
        }
        std::string missing;
        auto item_of = [&](ed::DrawItem item) {
            auto p = pipelines.find(item.pipeline);
            auto m = meshes.find(item.mesh);
            auto t = materials.find(item.material);
            if (p == pipelines.end() || m == meshes.end() || t == materials.end()) {
                missing = "the rehearsed frame names an item it does not hold";
                return item;
            }
            item.pipeline = p->second;
            item.mesh = m->second;
            item.material = t->second;
            return item;
        };
        if (auto target = device.ensure_target(frame.target); !target) return target.error();
        for (const auto& step : frame.steps) {
            std::vector<ed::CameraPass> cameras = step;
            for (auto& camera : cameras) {
                for (auto& item : camera.items) item = item_of(item);
                if (camera.shadows)
                    for (auto& item : camera.shadows->casters) item = item_of(item);
                camera.lighting.diffuse_map = image_of(camera.lighting.diffuse_map);
                camera.lighting.specular_map = image_of(camera.lighting.specular_map);
            }
            if (!missing.empty()) return missing;
            if (auto rendered = device.render(cameras); !rendered) return rendered.error();
            // The draws' variants are compiled once their draws are issued.
            stepped();
        }
        glFinish();
        return std::nullopt;
    };
    auto why = drawn();
    release();
    return why;
}

}  // namespace

struct DrawRehearsal::Worker {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    const RehearsedFrame* job = nullptr;
    std::size_t steps = 0;  // of the job, drawn
    bool stopping = false;
    std::optional<std::string> outcome;
};

DrawRehearsal::DrawRehearsal(std::string renderer, std::optional<std::filesystem::path> programs, std::size_t workers) {
    for (std::size_t k = 0; k < std::max<std::size_t>(workers, 1); ++k) {
        auto worker = std::make_unique<Worker>();
        Worker* w = worker.get();
        try {
            w->thread = std::thread([w, renderer, programs] {
                korvel_base::set_current_thread_name("korvel-warmup");
                std::optional<std::string> unusable;
                std::optional<SurfacelessContext> context;
                std::unique_ptr<ModelDevice> device;
                std::map<std::pair<std::string, std::string>, ed::PipelineId> made;
                try {
                    if (auto made_context = SurfacelessContext::make(); !made_context) {
                        unusable = made_context.error();
                    } else {
                        context.emplace(std::move(*made_context));
                        const std::string here = context_string(GL_RENDERER);
                        auto caps = probe();
                        if (here != renderer)
                            unusable = "the context without a surface draws on " + here + ", not on " + renderer;
                        else if (auto refusal = model_view_refusal(caps))
                            unusable = *refusal;
                        else {
                            device = std::make_unique<ModelDevice>(std::move(caps));
                            if (programs) device->keep_program_binaries(*programs);
                        }
                    }
                } catch (const std::exception& e) {
                    unusable = std::string("the rehearsal's context failed: ") + e.what();
                }
                std::unique_lock lock(w->mutex);
                while (true) {
                    w->changed.wait(lock, [&] { return w->stopping || w->job; });
                    if (w->stopping) break;
                    const RehearsedFrame& frame = *w->job;
                    lock.unlock();
                    std::optional<std::string> why = unusable;
                    auto stepped = [&] {
                        std::lock_guard step_lock(w->mutex);
                        ++w->steps;
                        w->changed.notify_all();
                    };
                    if (!why) {
                        try {
                            why = rehearse(*device, made, frame, stepped);
                        } catch (const std::exception& e) {
                            why = std::string("the rehearsal failed: ") + e.what();
                        } catch (...) {
                            why = std::string("the rehearsal failed");
                        }
                    }
                    lock.lock();
                    w->outcome = std::move(why);
                    w->job = nullptr;
                    w->changed.notify_all();
                }
                lock.unlock();
                // The device goes before its context.
                made.clear();
                device.reset();
            });
        } catch (const std::system_error& e) {
            korvel_base::trace::debug(trace_target, "Draw rehearsal worker not started", {{"reason", std::string(e.what())}});
            continue;
        }
        workers_.push_back(std::move(worker));
    }
}

DrawRehearsal::~DrawRehearsal() {
    for (auto& w : workers_) {
        {
            std::lock_guard lock(w->mutex);
            w->stopping = true;
        }
        w->changed.notify_all();
    }
    for (auto& w : workers_)
        if (w->thread.joinable()) w->thread.join();
}

std::size_t DrawRehearsal::workers() const { return workers_.size(); }

void DrawRehearsal::start(std::vector<RehearsedFrame> frames) {
    (void)finish();
    if (frames.size() > workers_.size()) frames.resize(workers_.size());
    frames_ = std::move(frames);
    for (std::size_t k = 0; k < frames_.size(); ++k) {
        std::lock_guard lock(workers_[k]->mutex);
        workers_[k]->job = &frames_[k];
        workers_[k]->steps = 0;
        workers_[k]->outcome.reset();
        workers_[k]->changed.notify_all();
    }
}

void DrawRehearsal::wait(std::size_t worker, std::size_t steps) {
    if (worker >= frames_.size()) return;
    Worker& w = *workers_[worker];
    std::unique_lock lock(w.mutex);
    w.changed.wait(lock, [&] { return w.job == nullptr || w.steps >= steps; });
}

std::optional<std::string> DrawRehearsal::finish() {
    std::optional<std::string> first;
    for (std::size_t k = 0; k < frames_.size(); ++k) {
        Worker& w = *workers_[k];
        std::unique_lock lock(w.mutex);
        w.changed.wait(lock, [&] { return w.job == nullptr; });
        if (w.outcome && !first) first = w.outcome;
    }
    frames_.clear();
    return first;
}

std::optional<std::string> DrawRehearsal::draw(std::vector<RehearsedFrame> frames) {
    start(std::move(frames));
    return finish();
}

}  // namespace korvel_render::gl
