// The model renderer's OpenGL backend on the test kit's virtual display with the software
// rasteriser (an OpenGL 4.5 core context): what the context offers, programs compiled in the
// background, a hand-built scene drawn unlit into the sRGB target and read back, with and
// without the 4-sample resolve, and fences that complete and wake the host. Skipped when no
// display can be made.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "korvel_render/gl/capabilities.hpp"
#include "korvel_render/gl/fence_queue.hpp"
#include "korvel_render/gl/mesh.hpp"
#include "korvel_render/gl/program.hpp"
#include "korvel_render/gl/target.hpp"
#include "korvel_render/gl/unlit.hpp"
#include "korvel_render/host.hpp"
#include "korvel_testkit/background.hpp"

namespace gl_backend_test {
namespace {

namespace gl = korvel_render::gl;

// Keeps the GL driver modules loaded to the end of the process: unloading one drops the globals
// that hold its allocations, which LeakSanitizer would report as leaks of a module it cannot name.
void keep_gl_drivers_loaded() {
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "/dri/"))
                static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
            return 0;
        },
        &drivers);
    for (const std::string& driver : drivers) dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// A hidden window with a 4.5 core context, as the windowed host asks first.
class Context {
public:
    Context() {
        const auto& display = korvel_testkit::VirtualDisplay::shared();
        if (!display.ok()) {
            why_ = display.why();
            return;
        }
        ::setenv("DISPLAY", display.name().c_str(), 1);
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            why_ = std::string("no video: ") + SDL_GetError();
            return;
        }
        sdl_ = true;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        window_ = SDL_CreateWindow("model backend", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window_) gl_ = SDL_GL_CreateContext(window_);
        if (!gl_) {
            why_ = std::string("no OpenGL 4.5 context: ") + SDL_GetError();
            return;
        }
        SDL_GL_MakeCurrent(window_, gl_);
        keep_gl_drivers_loaded();
        caps_ = gl::probe();
    }
    ~Context() {
        if (gl_) SDL_GL_DeleteContext(gl_);
        if (window_) SDL_DestroyWindow(window_);
        if (sdl_) SDL_Quit();
    }
    bool ok() const { return gl_ != nullptr; }
    const std::string& why() const { return why_; }
    const gl::Capabilities& caps() const { return caps_; }

private:
    bool sdl_ = false;
    SDL_Window* window_ = nullptr;
    SDL_GLContext gl_ = nullptr;
    gl::Capabilities caps_;
    std::string why_;
};

#define NEED_CONTEXT(c)                                                  \
    Context c;                                                           \
    if (!c.ok()) GTEST_SKIP() << "no OpenGL window: " << c.why();        \
    if (!c.caps().model_view()) GTEST_SKIP() << "the driver offers " << c.caps().version

// Prepares until nothing waits; the software rasteriser compiles within a few seconds.
void prepare_all(gl::ProgramCache& cache) {
    for (int i = 0; i < 5000 && cache.waiting() > 0; ++i) {
        cache.prepare();
        if (cache.waiting() > 0) SDL_Delay(1);
    }
}

TEST(GlBackendCapabilities, TheSoftwareRasteriserOffersTheModelViewWithoutGpuCulling) {
    NEED_CONTEXT(c);
    const gl::Capabilities& caps = c.caps();
    EXPECT_TRUE(caps.native_bc) << "S3TC, RGTC and BPTC";
    EXPECT_FALSE(caps.gpu_culling);
    EXPECT_EQ(gl::model_view_refusal(caps), std::nullopt);
    EXPECT_NE(std::find(caps.multisample_counts.begin(), caps.multisample_counts.end(), 4u), caps.multisample_counts.end());
    const auto facts = gl::device_facts(caps);
    EXPECT_NE(facts.features & korvel_render::gpu::features::texture_compression_bc, 0u);
    EXPECT_FALSE(facts.gpu_culling);
    EXPECT_EQ(facts.max_texture_side, caps.max_texture_side);
}

// Below 4.5 nothing of the model view is made: every program fails with the refusal, which the
// pipeline report turns into the view's failure text, and no target is created.
TEST(GlBackendCapabilities, BelowOpenGl45EveryProgramFailsWithTheRefusal) {
    gl::Capabilities old;
    old.major = 3;
    old.minor = 3;
    old.version = "3.3 (Core Profile) Mesa 22.3.6";
    old.max_texture_side = 16384;
    gl::ProgramCache cache(old);
    cache.queue(1, gl::unlit::source());
    EXPECT_EQ(cache.waiting(), 1u);
    cache.prepare();
    EXPECT_EQ(cache.waiting(), 0u);
    EXPECT_EQ(cache.state(1), gl::ProgramState::Failed);
    korvel_render::completion::GpuCompletion clock;
    bool was_pending = false;
    korvel_render::host::redraw_pipelines(cache, nullptr, was_pending, clock);
    EXPECT_EQ(clock.pipeline_failure(),
              "Shader pipeline failed: OpenGL 4.5 is needed for the model view; the driver offers 3.3 (Core Profile) Mesa "
              "22.3.6; previous view retained");
    const auto target = gl::Target::create(old, 64, 64, 1);
    ASSERT_FALSE(target);
    EXPECT_EQ(target.error(), "OpenGL 4.5 is needed for the model view; the driver offers 3.3 (Core Profile) Mesa 22.3.6");
}

TEST(GlBackendPrograms, CompiledInThePreparePhaseOrFailedWithTheDriversLog) {
    NEED_CONTEXT(c);
    gl::ProgramCache cache(c.caps());
    cache.queue(1, gl::unlit::source());
    auto broken = gl::unlit::source();
    broken.label = "the broken program";
    broken.fragment = "#version 450 core\nout vec4 colour;\nvoid main() { colour = no_such_value; }\n";
    cache.queue(2, broken);
    auto unlinked = gl::unlit::source();
    unlinked.label = "the unlinked program";
    // Both stages compile; the fragment stage reads an output the vertex stage never writes.
    unlinked.fragment = "#version 450 core\nlayout(location = 3) in flat ivec4 missing;\nout vec4 colour;\n"
                        "void main() { colour = vec4(missing); }\n";
    unlinked.vertex = "#version 450 core\nlayout(location = 0) in vec3 position;\nlayout(location = 3) out flat vec4 missing;\n"
                      "void main() { missing = vec4(1.0); gl_Position = vec4(position, 1.0); }\n";
    cache.queue(3, unlinked);
    EXPECT_EQ(cache.state(1), gl::ProgramState::Queued);
    EXPECT_EQ(cache.waiting(), 3u);
    prepare_all(cache);
    EXPECT_EQ(cache.waiting(), 0u);
    EXPECT_EQ(cache.state(1), gl::ProgramState::Ok);
    EXPECT_NE(cache.program(1), 0u);
    EXPECT_EQ(cache.state(2), gl::ProgramState::Failed);
    EXPECT_EQ(cache.state(3), gl::ProgramState::Failed);
    EXPECT_EQ(cache.program(2), 0u);
    const auto failure = cache.first_failure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->rfind("the broken program fragment stage does not compile: ", 0), 0u) << *failure;
    EXPECT_NE(failure->find("no_such_value"), std::string::npos) << "the driver's log: " << *failure;
    cache.queue(2, gl::unlit::source());
    EXPECT_EQ(cache.state(2), gl::ProgramState::Failed) << "a key keeps its program";
}

struct Quad {
    std::vector<float> positions;
    std::vector<std::uint32_t> indices{0, 1, 2, 0, 2, 3};
    // The rectangle [x0, x1] × [y0, y1] at view depth −d.
    Quad(float x0, float y0, float x1, float y1, float d) : positions{x0, y0, -d, x1, y0, -d, x1, y1, -d, x0, y1, -d} {}
};

std::array<int, 3> pixel(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * width + x) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2]};
}

void expect_near(std::array<int, 3> seen, std::array<int, 3> wanted, const char* where) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(seen[i], wanted[i], 1) << where << ", channel " << i;
}

// A near quad in the upper half drawn before a wider far quad: with reverse-Z the near one
// stays in front; row 0 of the read-back is the top; the clear colour sRGB (0.24, 0.28, 0.33)
// reads back as (61, 71, 84) and the items as their base colours, single- and multisampled.
TEST(GlBackendScene, AHandBuiltSceneReadsBackInSrgbAlsoThroughTheResolve) {
    NEED_CONTEXT(c);
    gl::ProgramCache cache(c.caps());
    cache.queue(1, gl::unlit::source());
    prepare_all(cache);
    ASSERT_EQ(cache.state(1), gl::ProgramState::Ok) << cache.first_failure().value_or("");
    const Quad near_quad(-0.5f, 0.0f, 0.5f, 1.0f, 2.0f);  // x ±0.25, y 0 to 0.5 on screen
    // The far quad as two plain triangles, ±0.5 on screen.
    const std::vector<float> far_triangles = {-2, -2, -4, 2, -2, -4, 2, 2, -4, -2, -2, -4, 2, 2, -4, -2, 2, -4};
    auto near_mesh = gl::Mesh::upload(near_quad.positions, near_quad.indices);
    auto far_mesh = gl::Mesh::upload(far_triangles, {});
    ASSERT_TRUE(near_mesh) << near_mesh.error();
    ASSERT_TRUE(far_mesh) << far_mesh.error();
    EXPECT_TRUE(near_mesh->indexed());
    EXPECT_FALSE(far_mesh->indexed());
    const auto projection = gl::unlit::reverse_z_perspective(1.5707964f, 1.0f, 0.1f);

    for (std::uint32_t samples : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(samples) + " samples");
        constexpr std::uint32_t side = 64;
        auto target = gl::Target::create(c.caps(), side, side, samples);
        ASSERT_TRUE(target) << target.error();
        target->begin(gl::linear_from_srgb(0.24f, 0.28f, 0.33f));
        gl::unlit::draw(cache.program(1), *near_mesh, projection, gl::linear_from_srgb(0.8f, 0.2f, 0.1f));
        gl::unlit::draw(cache.program(1), *far_mesh, projection, gl::linear_from_srgb(0.1f, 0.6f, 0.3f));
        target->end();
        const auto rgba = target->read_back();
        ASSERT_EQ(rgba.size(), std::size_t{side} * side * 4);
        EXPECT_EQ(pixel(rgba, side, 2, 2), (std::array<int, 3>{61, 71, 84}));
        EXPECT_EQ(pixel(rgba, side, 61, 61), (std::array<int, 3>{61, 71, 84}));
        expect_near(pixel(rgba, side, 32, 20), {204, 51, 26}, "the near quad, above the middle");
        expect_near(pixel(rgba, side, 32, 44), {26, 153, 77}, "the far quad, below the middle");
        expect_near(pixel(rgba, side, 20, 20), {26, 153, 77}, "the far quad beside the near one");
        GLenum error = glGetError();
        EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST(GlBackendScene, TargetsAndMeshesOutsideTheirLimitsAreRefused) {
    NEED_CONTEXT(c);
    struct Case {
        const char* name;
        std::uint32_t width, height, samples;
    };
    const Case targets[] = {{"no width", 0, 64, 1}, {"past the side limit", 64, 70000, 1}, {"no samples", 64, 64, 0},
                            {"three samples", 64, 64, 3}};
    for (const Case& t : targets) EXPECT_FALSE(gl::Target::create(c.caps(), t.width, t.height, t.samples)) << t.name;
    const std::vector<float> triangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::vector<float> ragged = {0, 0, 0, 1};
    const std::vector<std::uint32_t> outside = {0, 1, 3};
    EXPECT_EQ(gl::Mesh::upload(ragged, {}).error(), "mesh positions are not whole vertices");
    EXPECT_EQ(gl::Mesh::upload({}, {}).error(), "mesh has no vertices");
    EXPECT_EQ(gl::Mesh::upload(triangle, outside).error(), "mesh index outside its vertices");
    auto mesh = gl::Mesh::upload(triangle, std::vector<std::uint32_t>{0, 1, 2});
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->device_bytes(), 9u * 4 + 3u * 4);
}

// The submission step's callback runs once the frame's fence has signalled: `completed` reaches
// the frame's serial and the host is woken, with the loop polling at most 1 ms apart.
TEST(GlBackendFences, FencesCompleteAndWake) {
    NEED_CONTEXT(c);
    auto target = gl::Target::create(c.caps(), 64, 64, 4);
    ASSERT_TRUE(target) << target.error();
    korvel_render::completion::GpuCompletion clock;
    auto woken = std::make_shared<std::atomic<int>>(0);
    const korvel_render::host::Wake wake = std::make_shared<const std::function<void()>>([woken] { ++*woken; });
    korvel_render::host::SubmissionLog log;
    gl::FenceQueue queue;
    for (int frame = 0; frame < 2; ++frame) {
        target->begin(gl::linear_from_srgb(0.24f, 0.28f, 0.33f));
        target->end();
        clock.raise_wake(clock.submitted->load() + 1);
        korvel_render::host::complete_submissions(clock, queue, wake, log);
    }
    for (int i = 0; i < 5000 && queue.pending(); ++i) {
        SDL_Delay(gl::limits::fence_poll_ms);
        queue.poll();
    }
    EXPECT_FALSE(queue.pending());
    EXPECT_EQ(clock.completed->load(), 2u);
    EXPECT_GE(woken->load(), 1);
}

}  // namespace
}  // namespace gl_backend_test
