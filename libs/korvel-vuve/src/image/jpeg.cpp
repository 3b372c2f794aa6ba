// JPEG pictures through libjpeg, as 8-bit RGB.

#include <memory>
#include <string>

#include "korvel_base/result.hpp"
#include "korvel_texture/codecs.hpp"
#include "image/decoders.hpp"

namespace korvel_vuve::image {

namespace {

// A reading that ran into the scan limit reports WorkLimit with the bare message; other failures
// count as malformed input and carry the "JPEG: " prefix.
std::unexpected<VuveError> decoder_failure(const korvel_jpeg_reading* reading) {
    if (korvel_jpeg_scan_limit_hit(reading) != 0)
        return fail(VuveErrorKind::WorkLimit, korvel_jpeg_message(reading));
    return fail(VuveErrorKind::Malformed, std::string("JPEG: ") + korvel_jpeg_message(reading));
}

}  // namespace

VuveResult<RgbImage> decode_jpeg(std::span<const std::uint8_t> bytes) {
    // The encoded size is tested before a decoder exists, so an oversized input costs no decoder
    // memory.
    if (bytes.size() > limits::jpeg_encoded_bytes)
        return fail(VuveErrorKind::ResourceLimit, "JPEG encoded input limit exceeded");
    const auto decoder = korvel_texture::codecs::open_jpeg(bytes, limits::jpeg_max_scans);
    if (!decoder) return fail(VuveErrorKind::ResourceLimit, "Cannot allocate JPEG decoder");
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (korvel_jpeg_read_header(decoder.get(), &width, &height) == 0) return decoder_failure(decoder.get());
    // The header alone gives the size, so both sides are judged before pixel memory is asked for.
    if (width > limits::jpeg_max_side || height > limits::jpeg_max_side) {
        char text[korvel_image_message_bytes] = {};
        // The text is written into the local buffer, which is zeroed first.
        korvel_jpeg_describe_too_big(decoder.get(), limits::jpeg_max_side, text);
        return fail(VuveErrorKind::Malformed, std::string("JPEG: ") + text);
    }
    if (width == 0 || height == 0) return fail(VuveErrorKind::Malformed, "JPEG has no dimensions");
    if (width * height > limits::jpeg_max_pixels)
        return fail(VuveErrorKind::ResourceLimit, "JPEG dimensions/pixel limit exceeded");
    // Three bytes a pixel: a 640 × 480 picture asks for 921,600 bytes, and the count is carried in
    // 64 bits.
    auto pixels = TRY(allocate_zeroed(std::uint64_t{width} * height * 3, "Cannot allocate JPEG pixels: "));
    if (korvel_jpeg_decode(decoder.get(), pixels.data(), pixels.size(), 0) == 0) return decoder_failure(decoder.get());
    return RgbImage{std::move(pixels), width, height};
}

}  // namespace korvel_vuve::image
