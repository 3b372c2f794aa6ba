/*
 * Queues one-shot observers under rising handles and, once a drawn frame is delivered, reads its
 * pixels a single time and passes the same event to every waiting observer in the order they
 * asked.
 */
#include "host/window_capture.hpp"

#include <algorithm>

#include "control/control.hpp"

namespace host::window_capture {

std::uint64_t FrameCapture::request(control::capture::CaptureObserver observer) {
    const std::uint64_t handle = next_++;
    requests_.emplace_back(handle, std::move(observer));
    return handle;
}

// Handles are not reused, so at most one request matches; false also covers a request that was
// already delivered.
bool FrameCapture::remove(std::uint64_t handle) {
    const auto found = std::ranges::find(requests_, handle, &decltype(requests_)::value_type::first);
    if (found == requests_.end()) return false;
    requests_.erase(found);
    return true;
}

void FrameCapture::deliver(std::uint32_t width, std::uint32_t height, std::uint64_t frame, const ReadFrame& read,
                           control::ControlState* control) {
    // With nobody waiting, the read-back is skipped.
    if (requests_.empty()) return;
    if (!control) {
        requests_.clear();
        return;
    }
    auto pixels = read(width, height);
    if (!pixels) return;
    // Taken out first: an observer that asks for another capture waits for the next frame.
    auto waiting = std::exchange(requests_, {});
    const control::capture::CaptureEvent event{{width, height, control::capture::PixelFormat::Rgba8, std::move(*pixels)}, frame};
    for (auto& [handle, observer] : waiting) observer(event, *control);
}

}  // namespace host::window_capture
