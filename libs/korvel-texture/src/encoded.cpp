// PNG and JPEG texture sources to RGBA through libpng and libjpeg (codecs.h), at the size the
// source's layout declares and within the caller's budget.

#include "korvel_texture/texture/encoded.hpp"

#include <cstring>

#include "korvel_texture/codecs.hpp"

namespace korvel_texture::texture::encoded {

namespace {

std::unexpected<std::string> failure(std::string text) { return std::unexpected(std::move(text)); }

// Both sides in range and width × height × 4 within the budget, before the codec is started.
TextResult<std::uint64_t> check_declared(Extent declared, std::uint64_t budget) {
    const auto size = rgba_size(declared.width, declared.height);
    if (!size) return size;
    // A budget equal to the size passes: a 2 × 2 image needs 16 bytes and is accepted with exactly
    // 16.
    if (budget < *size) return failure("Decoded texture budget exceeded");
    return size;
}

}  // namespace

TextResult<std::vector<std::uint8_t>> decode_png(std::span<const std::uint8_t> file, Extent declared,
                                                 std::uint64_t budget) {
    if (auto checked = check_declared(declared, budget); !checked) return std::unexpected(checked.error());
    // The codec's working memory has its own allowance, separate from the pixel budget. The object
    // closes the decoder on every return below.
    codecs::PngReading png(file, limits::png_codec_memory, limits::max_side, korvel_png_expand_to_8);
    if (!png.open()) return failure(std::string("PNG: ") + png.state().message);
    const korvel_png_reading& read = png.state();
    // The declared size is what the budget test covered and what the caller lays out, so a file of
    // another size is refused before its pixels are allocated.
    if (read.width != declared.width || read.height != declared.height)
        return failure("PNG dimensions differ from the declared texture size");

    const std::uint64_t samples = static_cast<std::uint64_t>(read.channels);
    // These fields describe rows after expansion. Five RGB pixels at 8 bits are 120 bits, so a
    // line is 15 bytes.
    const std::uint64_t row_bits = std::uint64_t{read.width} * samples * static_cast<std::uint64_t>(read.bit_depth);
    const std::uint64_t line = (row_bits + 7) / 8;
    std::uint64_t frame = 0;
    if (__builtin_mul_overflow(line, std::uint64_t{read.height}, &frame) || frame > budget)
        return failure("PNG decoded buffer exceeds its budget");
    // The codec writes rows of its own length into the buffer sized here.
    if (line != read.row_bytes || read.bit_depth != 8) return failure("PNG: decoder rows differ from the header");
    // This buffer and the RGBA copy made by expand_samples exist at the same time. Each is held to
    // the budget alone, so their sum can exceed it.
    auto buffer = codecs::zeroed_bytes(frame);
    if (!buffer) return failure("Cannot allocate PNG samples: " + buffer.error());
    if (!png.read_frame(*buffer)) return failure(std::string("PNG: ") + png.state().message);
    return expand_samples(*buffer, static_cast<std::uint32_t>(samples), std::uint64_t{declared.width} * declared.height * 4);
}

TextResult<std::vector<std::uint8_t>> expand_samples(std::span<const std::uint8_t> samples,
                                                     std::uint32_t samples_per_pixel, std::uint64_t rgba_length) {
    const std::uint64_t n = samples_per_pixel;
    // The range test comes first because a zero count would divide by zero. Twelve samples at 3
    // per pixel are 4 pixels and must match an RGBA length of 16.
    if (n < 1 || n > 4 || samples.size() % n != 0 || samples.size() / n * 4 != rgba_length)
        return failure("PNG sample count differs from its dimensions");
    auto out = codecs::zeroed_bytes(rgba_length);
    if (!out) return failure("Cannot allocate RGBA pixels: " + out.error());
    std::uint8_t* to = out->data();
    const std::uint8_t* from = samples.data();
    const std::size_t pixels = samples.size() / n;
    // One sample is grey, two are grey with alpha and three are RGB. Grey is repeated into the
    // three colours, and a missing alpha becomes 255.
    switch (n) {
    case 1:
        for (std::size_t i = 0; i < pixels; ++i, from += 1, to += 4) to[0] = to[1] = to[2] = from[0], to[3] = 255;
        break;
    case 2:
        for (std::size_t i = 0; i < pixels; ++i, from += 2, to += 4) to[0] = to[1] = to[2] = from[0], to[3] = from[1];
        break;
    case 3:
        for (std::size_t i = 0; i < pixels; ++i, from += 3, to += 4) std::memcpy(to, from, 3), to[3] = 255;
        break;
    // Reached with 4 samples per pixel, where the sample count equals the output length and the
    // bytes are already in order.
    default: std::memcpy(to, from, samples.size()); break;
    }
    return out;
}

// Checks run from cheap to costly: declared size and budget, then the header, then the pixel
// buffer and the decode.
TextResult<std::vector<std::uint8_t>> decode_jpeg(std::span<const std::uint8_t> file, Extent declared,
                                                  std::uint64_t budget) {
    const auto size = check_declared(declared, budget);
    if (!size) return std::unexpected(size.error());
    const auto jpeg = codecs::open_jpeg(file, limits::jpeg_max_scans);
    // `jpeg` is null when the reading could not be allocated or libjpeg failed to create its
    // decoder, so there is no message to read.
    if (!jpeg) return failure("JPEG: cannot allocate the decoder");
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (korvel_jpeg_read_header(jpeg.get(), &width, &height) == 0)
        return failure(std::string("JPEG: ") + korvel_jpeg_message(jpeg.get()));
    if (width != declared.width || height != declared.height)
        return failure("JPEG dimensions differ from the declared texture size");
    auto pixels = codecs::zeroed_bytes(*size);
    if (!pixels) return failure("Cannot allocate JPEG pixels: " + pixels.error());
    // The last argument asks libjpeg for RGBA directly, so no expansion step follows. The buffer
    // must be exactly the frame's size, or the decoder refuses it.
    if (korvel_jpeg_decode(jpeg.get(), pixels->data(), pixels->size(), 1) == 0)
        return failure(std::string("JPEG: ") + korvel_jpeg_message(jpeg.get()));
    return pixels;
}

}  // namespace korvel_texture::texture::encoded
