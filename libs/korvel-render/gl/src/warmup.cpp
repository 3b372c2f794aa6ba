// The draw-variant warm-up on a surfaceless context of its own (see warmup.hpp).
#include "korvel_render/gl/warmup.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "gl.hpp"
#include "korvel_base/thread.hpp"
#include "korvel_base/trace.hpp"
#include "korvel_render/gl/capabilities.hpp"
#include "korvel_render/gl/context_strings.hpp"
#include "korvel_render/engine/shading.hpp"
#include "korvel_render/gl/device.hpp"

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

// A pipeline of the device once it is built.
std::optional<std::string> settle(ModelDevice& device, ed::PipelineId pipeline) {
    auto status = device.pipeline_state(pipeline);
    while (status.state == ed::PipelineState::Creating) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        status = device.pipeline_state(pipeline);
    }
    if (status.state == ed::PipelineState::Failed) return status.log;
    return std::nullopt;
}

// The frame a model view draws once its model is shown and the sun's shadows and the
// environment's light are granted: an opaque, one-sided, untextured surface of the model's mesh
// layout (16-bit indices, packed normals, texture coordinates) drawn by the forward program into
// the HDR picture, lit by the sun with its two shadow cascades and by the daylight's cubes, and
// cast into the shadow maps. Its variants (the forward program's over those bindings and the
// shadow pass's) are the first ones every lit model needs; the shadow maps are the smallest of the
// same kind (a power of two a side, as the real ones are), which the variants do not tell apart.
std::optional<std::string> warm_lit_model(ModelDevice& device) {
    const auto pipeline = device.create_pipeline(engine::shading::forward_pipeline());
    if (!pipeline) return pipeline.error();
    if (auto failed = settle(device, *pipeline)) return failed;
    ed::MeshData triangle;
    triangle.positions = {-0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f, 0.0f, 0.5f, 0.5f};
    triangle.indices16 = {0, 1, 2};
    constexpr std::uint32_t towards_z = 511u << 20;  // (0, 0, 1) as signed normalised 10-bit parts
    triangle.packed_normals = {towards_z, towards_z, towards_z};
    triangle.uvs = {0, 0, 1, 0, 0.5f, 1};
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

    const ed::DrawItem item{ed::Pass::Opaque, *pipeline, *mesh, *material};
    ed::CameraPass camera;
    camera.clear = ed::Colour{0, 0, 0, 1};
    camera.finish = ed::Finish{ed::ToneMap::KhronosPbrNeutral, {}, true};
    camera.lighting.lit = true;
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
    if (auto drawn = device.render({camera}); !drawn) return drawn.error();
    if (device.hdr_failure()) return *device.hdr_failure();
    return std::nullopt;
}

std::optional<std::string> warm(const std::string& renderer, const std::optional<std::filesystem::path>& programs) {
    auto context = SurfacelessContext::make();
    if (!context) return context.error();
    // Another renderer's variants would be of no use to the frame thread's.
    const std::string here = context_string(GL_RENDERER);
    if (here != renderer) return "the context without a surface draws on " + here + ", not on " + renderer;
    auto caps = probe();
    if (auto refusal = model_view_refusal(caps)) return *refusal;
    std::optional<std::string> why;
    {
        ModelDevice device(std::move(caps));
        // The frame thread draws its pipelines as made from their kept binaries, and so must the
        // warm-up for its variants to be the frame thread's.
        if (programs) device.keep_program_binaries(*programs);
        why = warm_finish(device);
        if (!why) why = warm_lit_model(device);
        glFinish();
    }
    return why;
}

}  // namespace

struct DrawWarmup::State {
    std::thread thread;
    std::mutex mutex;
    std::optional<std::string> outcome;
};

DrawWarmup::DrawWarmup(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<DrawWarmup> DrawWarmup::start(std::string renderer, std::optional<std::filesystem::path> programs) {
    auto state = std::make_shared<State>();
    try {
        state->thread = std::thread([state, renderer = std::move(renderer), programs = std::move(programs)] {
            korvel_base::set_current_thread_name("korvel-warmup");
            const auto began = std::chrono::steady_clock::now();
            std::optional<std::string> why;
            try {
                why = warm(renderer, programs);
            } catch (const std::exception& e) {
                why = std::string("the warm-up failed: ") + e.what();
            } catch (...) {
                why = std::string("the warm-up failed");
            }
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
            if (why)
                korvel_base::trace::debug(trace_target, "Draw variants not warmed", {{"reason", *why}});
            else
                korvel_base::trace::debug(trace_target, "Draw variants warmed", {{"elapsed_ms", ms}});
            std::lock_guard lock(state->mutex);
            state->outcome = std::move(why);
        });
    } catch (const std::system_error& e) {
        korvel_base::trace::debug(trace_target, "Draw variants not warmed", {{"reason", std::string(e.what())}});
        return nullptr;
    }
    return std::unique_ptr<DrawWarmup>(new DrawWarmup(std::move(state)));
}

std::optional<std::string> DrawWarmup::wait() {
    if (state_->thread.joinable()) state_->thread.join();
    std::lock_guard lock(state_->mutex);
    return state_->outcome;
}

DrawWarmup::~DrawWarmup() { (void)wait(); }

}  // namespace korvel_render::gl
