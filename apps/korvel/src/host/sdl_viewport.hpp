#pragma once
// The SDL window as agent control's viewport request resizes it.
#include <SDL.h>

#include <optional>
#include <utility>

#include "host/control_bridge.hpp"

namespace host {

class SdlViewportWindow final : public control_bridge::ViewportWindow {
public:
    explicit SdlViewportWindow(SDL_Window* window) : window_(window) {}
    // The drawable's size.
    std::pair<std::uint32_t, std::uint32_t> physical_size() const override;
    // The window's size in the windowing layer's units for that many physical pixels (the
    // drawable's pixels per window unit, 1 when it cannot be read).
    void set_physical_size(std::uint32_t width, std::uint32_t height) override;
    void set_windowed() override;

private:
    SDL_Window* window_;
    std::optional<std::pair<int, int>> asked_;  // the last size set, in window units
};

}  // namespace host
