#pragma once
// What agent control needs of the frame it runs in: the UI context's scale and its repaint
// requests, and the host's window record. The windowed host hands its UI context through this
// interface; the headless session hands its own turn record.

#include <cstdint>

#include "korvel_base/clock.hpp"

namespace control {

class UiPort {
public:
    virtual ~UiPort() = default;
    // Physical pixels per logical point.
    virtual float pixels_per_point() const = 0;
    // Asks for another frame at once, or after `delay`; the earliest request of a frame wins.
    virtual void request_repaint() = 0;
    virtual void request_repaint_after(korvel_base::Duration delay) = 0;
};

// The window's size in physical pixels, as the host records it.
struct WindowRecord {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

}  // namespace control
