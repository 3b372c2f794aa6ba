#pragma once
// Owners of the C codec readings of codecs.h, and the zero-filled pixel buffers they decode into;
// shared by every picture decoder of the program.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "korvel_texture/codecs.h"

namespace korvel_texture::codecs {

// One libpng reading over `bytes`, closed when it goes out of scope. The bytes must outlive it.
class PngReading {
public:
    PngReading(std::span<const std::uint8_t> bytes, std::uint64_t memory_allowance, std::uint32_t max_side,
               int transforms);
    ~PngReading();
    PngReading(const PngReading&) = delete;
    PngReading& operator=(const PngReading&) = delete;

    // Each is false on failure, with the codec's text in state().message.
    bool open();
    // `pixels` holds state().height × state().row_bytes bytes.
    bool read_frame(std::span<std::uint8_t> pixels);
    const korvel_png_reading& state() const { return reading_; }

private:
    korvel_png_reading reading_{};
};

struct JpegDestroy {
    void operator()(korvel_jpeg_reading* reading) const { korvel_jpeg_destroy(reading); }
};
// Empty when the decoder's state could not be allocated.
using JpegReading = std::unique_ptr<korvel_jpeg_reading, JpegDestroy>;
JpegReading open_jpeg(std::span<const std::uint8_t> bytes, unsigned max_scans);

// `size` zero bytes, or the allocator's description of why it refused them.
std::expected<std::vector<std::uint8_t>, std::string> zeroed_bytes(std::uint64_t size);

}  // namespace korvel_texture::codecs
