#pragma once
// The hidden window with an OpenGL 4.5 core context that the OpenGL benchmarks draw in, opened
// once per run on the X display (run them under xvfb-run). The windowing layer is never stopped:
// starting it again after stopping it is not reliable.
#include <SDL.h>

#include <cstdlib>
#include <string>

namespace bench_gl {

struct OpenedWindow {
    SDL_Window* window = nullptr;  // with its context current; none when `why` says why not
    std::string why;
};

inline OpenedWindow open_window(const char* title, int width, int height) {
    OpenedWindow made;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return made.why = "no DISPLAY: run under xvfb-run", made;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return made.why = SDL_GetError(), made;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow(title, 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window || !SDL_GL_CreateContext(window)) return made.why = SDL_GetError(), made;
    SDL_GL_SetSwapInterval(0);
    made.window = window;
    return made;
}

}  // namespace bench_gl
