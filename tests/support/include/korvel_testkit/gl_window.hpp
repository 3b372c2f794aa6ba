#pragma once
// A hidden window with an OpenGL core context on the test kit's virtual display, shared by the
// checks of the host's OpenGL device and of the model renderer's OpenGL backend. Header-only,
// so that only the programs that link SDL include it.
#include <SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "korvel_testkit/background.hpp"

namespace korvel_testkit {

// Keeps the system's GL driver modules (the DRI drivers the GL library loads for a context)
// loaded until the process ends. Unloading one drops the globals that hold its own allocations,
// which LeakSanitizer then reports as leaks of a module it can no longer name.
inline void keep_gl_drivers_loaded() {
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

class GlWindow {
public:
    struct Version {
        int major = 4;
        int minor = 5;
    };
    // A hidden `side` × `side` window with the first core context of `versions` the driver
    // gives, made current; `why` says what is missing when there is none.
    GlWindow(const char* title, int side, std::initializer_list<Version> versions) {
        const auto& display = VirtualDisplay::shared();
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
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        window_ = SDL_CreateWindow(title, 0, 0, side, side, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        for (const Version& v : versions) {
            if (!window_ || gl_) break;
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, v.major);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, v.minor);
            gl_ = SDL_GL_CreateContext(window_);
        }
        if (!gl_) {
            why_ = std::string("no OpenGL context: ") + SDL_GetError();
            return;
        }
        SDL_GL_MakeCurrent(window_, gl_);
        keep_gl_drivers_loaded();
    }
    GlWindow(const GlWindow&) = delete;
    GlWindow& operator=(const GlWindow&) = delete;
    ~GlWindow() {
        if (gl_) SDL_GL_DeleteContext(gl_);
        if (window_) SDL_DestroyWindow(window_);
        if (sdl_) SDL_Quit();
    }
    bool ok() const { return gl_ != nullptr; }
    const std::string& why() const { return why_; }
    SDL_Window* window() const { return window_; }

private:
    bool sdl_ = false;
    SDL_Window* window_ = nullptr;
    SDL_GLContext gl_ = nullptr;
    std::string why_;
};

}  // namespace korvel_testkit
