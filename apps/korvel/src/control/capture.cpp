/*
 * Carries a parked capture request from a finished frame to a PNG reply. finish_frame checks the
 * request and asks the window for an image, observe_image checks that the image still belongs to
 * the view that was asked for, and a thread of its own converts, encodes and answers. The control
 * state holds at most one parked request and one record of a capture in flight, with its deadline.
 * The reply sender moves along this path and is used up by whichever step answers.
 */
#include "control/capture.hpp"

#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "control/control.hpp"
#include "control/snapshot.hpp"
#include "korvel_base/base64.hpp"
#include "korvel_base/trace.hpp"
#include "korvel_control/reply.hpp"
#include "platform/png_writer.hpp"

namespace control::capture {

namespace {

namespace json = korvel_base::json;
using korvel_control::ControlErrorCode;

constexpr std::string_view trace_target = "korvel::control::capture";

void send(korvel_base::OneShotSender<json::Value> sender, json::Value value) {
    // The endpoint stops waiting after its deadline; a late answer has nobody to go to.
    (void)std::move(sender).send(std::move(value));
}

// Gives nullptr both for a value that is no object and for a missing key, so callers test one
// pointer.
const json::Value* member(const json::Value& object, std::string_view key) {
    const auto* members = object.if_object();
    return members ? members->find(key) : nullptr;
}

// Element `i` of the state's `window_physical` as an unsigned integer.
std::optional<std::uint64_t> window_side(const json::Value& state, std::size_t i) {
    const json::Value* sides = member(state, "window_physical");
    const json::Array* array = sides ? sides->if_array() : nullptr;
    if (!array || i >= array->size()) return std::nullopt;
    const auto* number = (*array)[i].if_number();
    return number ? number->as_u64() : std::nullopt;
}

// 6. The pixels of the window the snapshot names: the product of its sides (unsigned integers
// only), or why it cannot be captured.
std::expected<std::uint64_t, std::string_view> window_pixels(const json::Value& state) {
    // Takes the whole array, so an entry that is no unsigned integer leaves the product as it was
    // and an empty array gives 1. [1920, 1080] gives 2073600.
    const json::Value* sides = member(state, "window_physical");
    if (!sides || !sides->is_array()) return std::unexpected(texts::missing_window);
    std::uint64_t product = 1;
    for (const json::Value& side : *sides->if_array()) {
        const auto* number = side.if_number();
        const auto value = number ? number->as_u64() : std::nullopt;
        if (!value) continue;
        // Dividing the maximum by the side finds an overflow before the multiplication could wrap;
        // the zero test comes first because it guards that division.
        if (*value != 0 && product > std::numeric_limits<std::uint64_t>::max() / *value)
            return std::unexpected(texts::dimension_overflow);
        product *= *value;
    }
    if (product > max_pixels) return std::unexpected(texts::window_too_large);
    return product;
}

std::size_t bytes_per_pixel(PixelFormat format) {
    switch (format) {
    case PixelFormat::Rgba8:
    case PixelFormat::Bgra8: return 4;
    case PixelFormat::Rgb8: return 3;
    case PixelFormat::Rgba16Float: return 8;
    }
    // Reached only by a value outside the enumeration. The expected size is then 0, so a frame
    // with any bytes fails the size check in to_rgba8.
    return 0;
}

// The frame as packed 8-bit RGBA.
std::expected<std::vector<std::uint8_t>, std::string> to_rgba8(const CapturedFrame& frame) {
    const std::size_t pixels = static_cast<std::size_t>(frame.width) * frame.height;
    // The size must match exactly, so rows have to be packed without padding: a 2 × 1 Rgb8 frame
    // has 6 bytes. This check also keeps the loops below inside the buffer.
    if (frame.bytes.size() != pixels * bytes_per_pixel(frame.format)) return std::unexpected(std::string(texts::pixels_mismatch));
    switch (frame.format) {
    case PixelFormat::Rgba8: return frame.bytes;
    case PixelFormat::Bgra8: {
        std::vector<std::uint8_t> out(frame.bytes);
        // Exchanges the first and third byte of each pixel: 10, 20, 30, 255 becomes 30, 20, 10,
        // 255. Green and alpha stay in place.
        for (std::size_t i = 0; i < out.size(); i += 4) std::swap(out[i], out[i + 2]);
        return out;
    }
    case PixelFormat::Rgb8: {
        std::vector<std::uint8_t> out(pixels * 4);
        for (std::size_t i = 0; i < pixels; ++i) {
            out[i * 4] = frame.bytes[i * 3];
            out[i * 4 + 1] = frame.bytes[i * 3 + 1];
            out[i * 4 + 2] = frame.bytes[i * 3 + 2];
            // The source has no alpha, so each pixel is made opaque; 3 bytes in become 4 out.
            out[i * 4 + 3] = 255;
        }
        return out;
    }
    case PixelFormat::Rgba16Float: break;
    }
    return std::unexpected(std::string("Captured pixel format Rgba16Float cannot be converted to 8-bit RGBA"));
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> default_encoder(std::uint32_t width, std::uint32_t height,
                                                                      std::span<const std::uint8_t> rgba) {
    return platform::png::write(width, height, platform::png::Channels::Rgba, rgba);
}

// Stops at the first failing step and returns that step's text. The pixel count is taken in 64
// bits, since 70000 × 70000 would not fit in 32. The size limit applies to the PNG file itself,
// before base64 makes it about a third longer.
std::expected<std::string, std::string> encode_png(const CapturedFrame& frame, const PngEncoder& encoder) {
    // 1. Before anything is allocated.
    if (static_cast<std::uint64_t>(frame.width) * frame.height > max_pixels) return std::unexpected(std::string(texts::too_many_pixels));
    // 2 and 3.
    auto rgba = to_rgba8(frame);
    if (!rgba) return std::unexpected(std::move(rgba.error()));
    auto file = encoder(frame.width, frame.height, *rgba);
    if (!file) return std::unexpected(std::move(file.error()));
    // 4.
    if (file->size() > max_png_bytes) return std::unexpected(std::string(texts::png_too_large));
    // 5.
    return korvel_base::base64::encode(std::span<const std::uint8_t>(*file));
}

json::Value reply_failure(std::string_view instance, std::uint64_t revision, ControlErrorCode code, std::string_view message) {
    namespace reply = korvel_control::reply;
    return reply::send(reply::make(instance, revision, reply::endpoint_error(code, message)));
}

// Instance, revision and state come from the job, so the reply describes the view as it was when
// the capture was requested, even if the control state has moved on while the thread was encoding.
json::Value reply_value(const ReadBackJob& job, const std::expected<std::string, std::string>& png) {
    namespace reply = korvel_control::reply;
    if (!png) return reply_failure(job.instance, job.revision, ControlErrorCode::CaptureFailed, png.error());
    auto out = reply::make(job.instance, job.revision, std::nullopt);
    json::Object result;
    result.insert_or_assign("capture_revision", job.revision);
    result.insert_or_assign("frame_completion_marker", job.settle_frame);
    result.insert_or_assign("frame_id", job.frame_id);
    result.insert_or_assign("operation", job.operation);
    result.insert_or_assign("png_base64", *png);
    result.insert_or_assign("state", job.state);
    out.result = json::Value(std::move(result));
    return reply::send(std::move(out));
}

void read_back_thread(ReadBackJob job, const PngEncoder& encoder) {
    // 1 to 6.
    const auto png = encode_png(job.image, encoder);
    job.image.bytes = {};
    json::Value value = reply_value(job, png);
    // 7.
    send(std::move(job.reply), std::move(value));
}

// Does at most one thing per call: drop an expired capture, or refuse or start the parked one.
// After dropping, it returns, so a parked request waits for a later call. A deadline equal to the
// current time has not yet expired.
void finish_frame(ControlState* control, WindowCapture& capture, std::shared_ptr<korvel_base::Spawner> spawner) {
    // 1.
    if (!control) return;
    // 2. The job and its sender go with the request; the endpoint answers the agent as for any
    // request that got no reply.
    if (control->capture_in_flight && control->capture_in_flight->deadline < control->clock->now()) {
        const std::uint64_t handle = control->capture_in_flight->request;
        control->capture_in_flight.reset();
        if (!capture.remove(handle)) korvel_base::trace::warn(trace_target, texts::request_gone, {{"request", handle}});
        return;
    }
    // 3.
    if (!control->pending_capture) return;
    korvel_control::QueuedRequest parked = std::move(*control->pending_capture);
    // Moving out of an optional leaves it engaged, so without the reset the same request would be
    // taken up again on the next frame.
    control->pending_capture.reset();
    // Moves the sender out of the parked request, so it can run only once and only before the
    // sender goes into the cell below; each use therefore returns at once.
    const auto refuse = [&](std::string_view text) {
        send(std::move(parked.reply), reply_failure(control->instance, control->revision, ControlErrorCode::CaptureUnavailable, text));
    };
    // A parked command of another type gives a null pointer here, and the lookup below then treats
    // it like an unknown operation.
    const auto* op = std::get_if<korvel_control::Command::Capture>(&parked.request.command.value);
    // 4 and 5.
    const auto record = op ? control->operations.find(op->operation) : control->operations.end();
    if (record == control->operations.end()) return refuse(texts::unknown_operation);
    // Being settled is not enough, the operation must have settled at the present revision: one
    // settled at 7 is refused once control is at 8.
    if (record->second.status != OperationPhase::Settled || record->second.revision != control->revision)
        return refuse(texts::not_settled);
    // 6.
    if (auto pixels = window_pixels(snapshot::tree(control->last_snapshot)); !pixels) return refuse(pixels.error());
    // 7.
    auto cell = std::make_shared<ReplyCell>();
    cell->sender.emplace(std::move(parked.reply));
    // Fixes the snapshots, revision and settle frame at the time of the request; observe_image
    // compares the first and the revision with the control state when the image arrives.
    CaptureJob job{control->instance, control->last_snapshot, control->current_snapshot, std::move(cell),
                   control->revision,  op->operation,         control->settle_frame};
    // 8 and 9.
    const std::uint64_t handle =
        capture.request([job = std::move(job), spawner = std::move(spawner)](const CaptureEvent& event, ControlState& state) mutable {
            observe_image(job, event, state, *spawner);
        });
    // Set once the handle is known. observe_image clears this record, so the callback has to run
    // after this assignment, not inside the request call.
    control->capture_in_flight = ControlState::CaptureInFlight{handle, parked.deadline};
}

void observe_image(CaptureJob& job, const CaptureEvent& event, ControlState& control, korvel_base::Spawner& spawner) {
    // 1.
    control.capture_in_flight.reset();
    // 2.
    std::lock_guard guard(job.reply->mutex);
    // An empty cell means the reply was already taken. Together with the reset below, this keeps a
    // repeated event from answering twice.
    if (!job.reply->sender) return;
    auto sender = std::move(*job.reply->sender);
    job.reply->sender.reset();
    // 3.
    if (!(control.last_snapshot == job.last_snapshot) || control.revision != job.revision)
        return send(std::move(sender), reply_failure(job.instance, job.revision, ControlErrorCode::Superseded, texts::view_changed));
    // 4.
    const json::Value shown = snapshot::tree(job.current_snapshot);
    // window_side gives no value for a missing or non-integer side, and that compares unequal to
    // any number, so such a state is refused too. A recorded 1920 × 1080 against an image of 1920
    // × 1079 is refused as well.
    if (window_side(shown, 0) != event.image.width || window_side(shown, 1) != event.image.height)
        return send(std::move(sender),
                    reply_failure(control.instance, control.revision, ControlErrorCode::Superseded, texts::size_changed));
    // 5. The handle is not kept: the thread ends on its own after its one reply.
    ReadBackJob read_back{std::move(sender), job.instance,  event.image,     job.current_snapshot,
                          job.revision,      job.operation, job.settle_frame, event.frame_id};
    auto started = korvel_base::spawn(spawner, "korvel-capture",
                                      [read_back = std::move(read_back)]() mutable { read_back_thread(std::move(read_back)); });
    if (started) started->detach();
    // 6. The guard unlocks.
}

}  // namespace control::capture
