#pragma once
// The host framework's capture of its primary window for agents: requests wait for the next frame
// the window draws, which is read back from the drawable after it is drawn and before it is shown,
// and handed once to each request's observer on the frame thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "control/capture.hpp"

namespace host::window_capture {

class FrameCapture final : public control::capture::WindowCapture {
public:
    std::uint64_t request(control::capture::CaptureObserver observer) override;
    bool remove(std::uint64_t handle) override;

    // Whether a request waits for a frame: the host then draws the next frame even when it would
    // show what the window already shows.
    bool wanted() const { return !requests_.empty(); }

    // Reads back the frame just drawn, `width` × `height` physical pixels, as 8-bit RGBA rows from
    // the top; none when the device keeps no picture.
    using ReadFrame = std::function<std::optional<std::vector<std::uint8_t>>(std::uint32_t width, std::uint32_t height)>;

    // Hands the drawn frame `frame` to every waiting request, once each, and forgets them. Without
    // a control state to observe it the requests go unanswered; when the frame cannot be read
    // they wait for the next one.
    void deliver(std::uint32_t width, std::uint32_t height, std::uint64_t frame, const ReadFrame& read,
                 control::ControlState* control);

private:
    std::uint64_t next_ = 1;
    std::vector<std::pair<std::uint64_t, control::capture::CaptureObserver>> requests_;
};

}  // namespace host::window_capture
