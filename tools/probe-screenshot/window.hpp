#pragma once
// The hidden or shown SDL window and OpenGL context a probe's `show` step draws in, released in
// order (context, window, SDL) when the probe ends.
#include <SDL.h>

namespace probe_screenshot {

struct Window {
    Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window() {
        if (gl) SDL_GL_DeleteContext(gl);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
};

}  // namespace probe_screenshot
