#pragma once
// An agent's capture after its pixels were read back: the frame turned into the PNG file as
// Base64 text (`encode_png`), and the thread "korvel-capture" that encodes it and answers the
// agent.
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_base/channel.hpp"
#include "korvel_base/json_value.hpp"
#include "korvel_base/thread.hpp"

namespace control::capture {

namespace texts {
inline constexpr std::string_view too_many_pixels = "Captured image exceeds four million physical pixels";
inline constexpr std::string_view png_too_large = "PNG exceeds 16 MiB";
inline constexpr std::string_view pixels_mismatch = "Captured pixels do not match the image size";
inline constexpr std::string_view start_failed = "Cannot start capture encoder: ";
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

// What the capture's reply carries besides the picture.
struct CaptureReply {
    std::string instance;
    std::uint64_t revision = 0;
    korvel_base::json::Value state;
    std::uint64_t operation = 0;
    std::uint64_t frame_completion_marker = 0;
    std::uint64_t capture_revision = 0;
    std::uint64_t frame_id = 0;
};

// The agent's reply: `api`, `instance`, `revision` and `result`, the result an object with
// `png_base64`, `state`, `operation`, `frame_completion_marker`, `capture_revision` and `frame_id`;
// or, for an encoding failure, the reply with the `capture_failed` error and the failure's text.
korvel_base::json::Value reply_value(const CaptureReply& reply, const std::expected<std::string, std::string>& png);

// Starts the detached thread "korvel-capture": it encodes the frame, sends the reply and ends.
// A thread that cannot start answers the agent here with the failure reply.
void start_encoder(CapturedFrame frame, CaptureReply reply, korvel_base::OneShotSender<korvel_base::json::Value> sender,
                   korvel_base::Spawner& spawner = *korvel_base::system_spawner());

}  // namespace control::capture
