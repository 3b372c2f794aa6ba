/*
 * Sizes an SDL window by its drawable pixels, and remembers the size it asked for so that
 * `set_windowed` can ask again.
 */
#include "host/sdl_viewport.hpp"

#include <algorithm>
#include <cmath>

namespace host {

std::pair<std::uint32_t, std::uint32_t> SdlViewportWindow::physical_size() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
}

void SdlViewportWindow::set_physical_size(std::uint32_t width, std::uint32_t height) {
    int lw = 0, lh = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window_, &lw, &lh);
    SDL_GL_GetDrawableSize(window_, &pw, &ph);
    // Each axis has its own scale: 3000 pixels over 1500 units give 2, so a request for 1200
    // pixels asks for 600 units.
    const double sx = lw > 0 && pw > 0 ? static_cast<double>(pw) / lw : 1.0;
    const double sy = lh > 0 && ph > 0 ? static_cast<double>(ph) / lh : 1.0;
    // SDL takes int sizes: the largest it can hold at most.
    auto units = [](std::uint32_t pixels, double scale) {
        return static_cast<int>(std::min(std::round(pixels / scale), 2147483647.0));
    };
    asked_ = {units(width, sx), units(height, sy)};
    SDL_SetWindowSize(window_, asked_->first, asked_->second);
}

void SdlViewportWindow::set_windowed() {
    SDL_SetWindowFullscreen(window_, 0);
    // A maximised window keeps the screen's size whatever it is asked.
    if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) != 0) {
        SDL_RestoreWindow(window_);
        // Repeats the size, as a request made while maximised had no effect; with none made, the
        // restored size stands.
        if (asked_) SDL_SetWindowSize(window_, asked_->first, asked_->second);
    }
}

}  // namespace host
