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

std::optional<std::string> warm(const std::string& renderer) {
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
        why = warm_finish(device);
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

std::unique_ptr<DrawWarmup> DrawWarmup::start(std::string renderer) {
    auto state = std::make_shared<State>();
    try {
        state->thread = std::thread([state, renderer = std::move(renderer)] {
            korvel_base::set_current_thread_name("korvel-warmup");
            const auto began = std::chrono::steady_clock::now();
            std::optional<std::string> why;
            try {
                why = warm(renderer);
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
