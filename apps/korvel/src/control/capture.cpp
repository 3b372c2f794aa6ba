#include "control/capture.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "korvel_base/base64.hpp"
#include "korvel_control/reply.hpp"
#include "platform/png_writer.hpp"

namespace control::capture {

namespace {

namespace json = korvel_base::json;

std::size_t bytes_per_pixel(PixelFormat format) {
    switch (format) {
    case PixelFormat::Rgba8:
    case PixelFormat::Bgra8: return 4;
    case PixelFormat::Rgb8: return 3;
    case PixelFormat::Rgba16Float: return 8;
    }
    return 0;
}

// The frame as packed 8-bit RGBA.
std::expected<std::vector<std::uint8_t>, std::string> to_rgba8(const CapturedFrame& frame) {
    const std::size_t pixels = static_cast<std::size_t>(frame.width) * frame.height;
    if (frame.bytes.size() != pixels * bytes_per_pixel(frame.format)) return std::unexpected(std::string(texts::pixels_mismatch));
    switch (frame.format) {
    case PixelFormat::Rgba8: return frame.bytes;
    case PixelFormat::Bgra8: {
        std::vector<std::uint8_t> out(frame.bytes);
        for (std::size_t i = 0; i < out.size(); i += 4) std::swap(out[i], out[i + 2]);
        return out;
    }
    case PixelFormat::Rgb8: {
        std::vector<std::uint8_t> out(pixels * 4);
        for (std::size_t i = 0; i < pixels; ++i) {
            out[i * 4] = frame.bytes[i * 3];
            out[i * 4 + 1] = frame.bytes[i * 3 + 1];
            out[i * 4 + 2] = frame.bytes[i * 3 + 2];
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

json::Value reply_value(const CaptureReply& reply, const std::expected<std::string, std::string>& png) {
    namespace reply_ns = korvel_control::reply;
    if (!png)
        return reply_ns::send(reply_ns::make(reply.instance, reply.revision,
                                             reply_ns::endpoint_error(korvel_control::ControlErrorCode::CaptureFailed, png.error())));
    auto out = reply_ns::make(reply.instance, reply.revision, std::nullopt);
    json::Object result;
    result.insert_or_assign("png_base64", *png);
    result.insert_or_assign("state", reply.state);
    result.insert_or_assign("operation", reply.operation);
    result.insert_or_assign("frame_completion_marker", reply.frame_completion_marker);
    result.insert_or_assign("capture_revision", reply.capture_revision);
    result.insert_or_assign("frame_id", reply.frame_id);
    out.result = json::Value(std::move(result));
    return reply_ns::send(std::move(out));
}

void start_encoder(CapturedFrame frame, CaptureReply reply, korvel_base::OneShotSender<json::Value> sender,
                   korvel_base::Spawner& spawner) {
    // The sender stays reachable here when the thread cannot start.
    auto slot = std::make_shared<std::optional<korvel_base::OneShotSender<json::Value>>>(std::move(sender));
    auto started = korvel_base::spawn(spawner, "korvel-capture",
                                      [frame = std::move(frame), reply, slot]() mutable {
                                          const auto png = encode_png(frame);
                                          frame.bytes = {};
                                          if (auto taken = std::exchange(*slot, std::nullopt))
                                              (void)std::move(*taken).send(reply_value(reply, png));
                                      });
    if (started) {
        started->detach();
        return;
    }
    if (auto taken = std::exchange(*slot, std::nullopt))
        (void)std::move(*taken).send(
            reply_value(reply, std::unexpected(std::string(texts::start_failed) + std::string(started.error().text()))));
}

}  // namespace control::capture
