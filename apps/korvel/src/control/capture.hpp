#pragma once
// An agent's capture of the window: the request parked at dispatch, asked of the host's window
// capture at the end of the next frame (`finish_frame`), checked again when the frame's pixels
// arrive on the frame thread (`observe_image`), and turned into the PNG file as Base64 text and
// answered on the thread "korvel-capture" (`read_back_thread`). Each stage that refuses answers
// the agent itself; the reply sender sits in one cell that the stages take it out of, so that the
// agent gets at most one reply.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_base/channel.hpp"
#include "korvel_base/json_value.hpp"
#include "korvel_base/thread.hpp"
#include "korvel_control/reply.hpp"

namespace control {
struct ControlState;
}

namespace control::capture {

namespace texts {
inline constexpr std::string_view too_many_pixels = "Captured image exceeds four million physical pixels";
inline constexpr std::string_view png_too_large = "PNG exceeds 16 MiB";
inline constexpr std::string_view pixels_mismatch = "Captured pixels do not match the image size";
inline constexpr std::string_view unknown_operation = "Operation expired or unknown";
inline constexpr std::string_view not_settled = "Capture requires a current settled operation";
inline constexpr std::string_view missing_window = "Missing window size";
inline constexpr std::string_view dimension_overflow = "Capture dimension overflow";
inline constexpr std::string_view window_too_large = "Composited capture exceeds four million physical pixels";
inline constexpr std::string_view view_changed = "View changed during capture; no image returned";
inline constexpr std::string_view size_changed = "Capture dimensions changed before readback";
inline constexpr std::string_view request_gone = "Capture request already gone at its deadline";
}  // namespace texts

inline constexpr std::uint64_t max_pixels = 4'000'000;
inline constexpr std::size_t max_png_bytes = 16'777'216;

// The pixel formats a read-back frame comes in: 8-bit RGBA, BGRA and RGB (rows packed, from the
// top), and four 16-bit floating-point channels, which the encoder cannot take.
enum class PixelFormat : std::uint8_t { Rgba8, Bgra8, Rgb8, Rgba16Float };

struct CapturedFrame {
    std::uint32_t width = 0, height = 0;  // physical pixels
    PixelFormat format = PixelFormat::Rgba8;
    std::vector<std::uint8_t> bytes;
};

// Writes 8-bit RGBA pixels as a PNG file.
using PngEncoder = std::function<std::expected<std::vector<std::uint8_t>, std::string>(
    std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba)>;

// The program's PNG writer at the encoder's defaults.
std::expected<std::vector<std::uint8_t>, std::string> default_encoder(std::uint32_t width, std::uint32_t height,
                                                                      std::span<const std::uint8_t> rgba);

// The frame as Base64 text (standard alphabet, padded) of its PNG file. More than four million
// pixels fail before anything is allocated; a format that cannot become 8-bit RGBA fails with the
// conversion's message; a file above 16 MiB fails (exactly 16 MiB passes).
std::expected<std::string, std::string> encode_png(const CapturedFrame& frame, const PngEncoder& encoder = default_encoder);

// ---- The window capture ----

// What the window capture delivers: the window's composited frame and the frame's number.
struct CaptureEvent {
    CapturedFrame image;
    std::uint64_t frame_id = 0;
};

// Runs once, on the frame thread, when the frame asked for has been read back.
using CaptureObserver = std::move_only_function<void(const CaptureEvent& event, ControlState& control)>;

// The host's capture of its primary window, as agent control asks for it.
class WindowCapture {
public:
    virtual ~WindowCapture() = default;
    // Asks for the primary window's composited frame; `observer` runs once with it, some frames
    // later. The handle names the request.
    virtual std::uint64_t request(CaptureObserver observer) = 0;
    // Removes the request, so that its observer never runs; false when there is none of that
    // handle (its frame was delivered, or it was removed before).
    virtual bool remove(std::uint64_t handle) = 0;
};

// The request's reply sender until one stage takes it out.
struct ReplyCell {
    std::mutex mutex;
    std::optional<korvel_base::OneShotSender<korvel_base::json::Value>> sender;
};

// What the observer owns from the moment the frame is asked for.
struct CaptureJob {
    std::string instance;
    korvel_base::json::Value last_snapshot;     // without diagnostics, as last compared
    korvel_base::json::Value current_snapshot;  // whole, diagnostics included
    std::shared_ptr<ReplyCell> reply;
    std::uint64_t revision = 0;
    std::uint64_t operation = 0;
    std::uint64_t settle_frame = 0;
};

// What the thread "korvel-capture" owns.
struct ReadBackJob {
    korvel_base::OneShotSender<korvel_base::json::Value> reply;
    std::string instance;
    CapturedFrame image;
    korvel_base::json::Value state;
    std::uint64_t revision = 0;
    std::uint64_t operation = 0;
    std::uint64_t settle_frame = 0;
    std::uint64_t frame_id = 0;
};

// An error reply of the capture: api 1, the instance, the revision, a null result and the error
// with the code, the message and the fixed hint.
korvel_base::json::Value reply_failure(std::string_view instance, std::uint64_t revision,
                                       korvel_control::ControlErrorCode code, std::string_view message);

// The success reply: `api`, `instance`, `result` {`capture_revision`, `frame_completion_marker`,
// `frame_id`, `operation`, `png_base64`, `state`} and `revision`; or, when the PNG could not be
// made, the `capture_failed` reply with the failure's text. Both carry the job's revision.
korvel_base::json::Value reply_value(const ReadBackJob& job, const std::expected<std::string, std::string>& png);

// The capture system, once per frame at its end: drops a capture whose deadline passed (no
// reply), answers a parked capture that cannot be taken, and otherwise asks `capture` for the
// window's frame with the observer below. Nothing without a control state. The read-back
// threads start through `spawner`.
void finish_frame(ControlState* control, WindowCapture& capture,
                  std::shared_ptr<korvel_base::Spawner> spawner = korvel_base::system_spawner());

// The observer: refuses a frame of another view or size, else starts "korvel-capture" with the
// image. A thread that cannot start drops the job with its sender: the agent gets no reply.
void observe_image(CaptureJob& job, const CaptureEvent& event, ControlState& control,
                   korvel_base::Spawner& spawner = *korvel_base::system_spawner());

// The body of "korvel-capture": encodes the image and sends the one reply; a send the endpoint
// no longer waits for is ignored.
void read_back_thread(ReadBackJob job, const PngEncoder& encoder = default_encoder);

}  // namespace control::capture
