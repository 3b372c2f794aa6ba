#pragma once
// The hidden window of the OpenGL backend benchmarks that drive the model device directly: a small
// window with its 4.5 core context, the driver probed and a model device made on it.
#include <GL/gl.h>
#include <SDL.h>

#include <chrono>
#include <memory>
#include <string>

#include "gl_window.hpp"
#include "korvel_render/gl/capabilities.hpp"
#include "korvel_render/gl/device.hpp"

namespace bench_gl {

struct DeviceWindow {
    SDL_Window* window = nullptr;
    std::shared_ptr<korvel_render::gl::ModelDevice> device;  // none when `why` says why not
    std::string why;
};

// `needs_compute`: the driver must offer compute shaders too.
inline DeviceWindow open_device_window(const char* title, bool needs_compute = false) {
    DeviceWindow made;
    auto opened = open_window(title, 64, 64);
    if (!opened.window) return made.why = opened.why, made;
    made.window = opened.window;
    const auto caps = korvel_render::gl::probe();
    if (!caps.model_view() || (needs_compute && !caps.compute)) return made.why = "the driver offers " + caps.version, made;
    made.device = std::make_shared<korvel_render::gl::ModelDevice>(caps);
    return made;
}

// The seconds `work` takes, the GPU's work before and in it finished.
template <class F>
double timed(F&& work) {
    glFinish();
    const auto start = std::chrono::steady_clock::now();
    work();
    glFinish();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace bench_gl
