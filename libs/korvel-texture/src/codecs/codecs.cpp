/*
 * Wraps the C decoders for C++ callers and allocates the buffers they fill. The PngReading
 * constructor just records the input and limits; open must succeed before read_frame, and the
 * destructor releases libpng's state. The input bytes are borrowed, so they must outlive the
 * reader.
 */
#include "korvel_texture/codecs.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <new>
#include <stdexcept>

namespace korvel_texture::codecs {

PngReading::PngReading(std::span<const std::uint8_t> bytes, std::uint64_t memory_allowance, std::uint32_t max_side,
                       int transforms) {
    reading_.data = bytes.data();
    reading_.size = bytes.size();
    reading_.memory_allowance = memory_allowance;
    reading_.max_side = max_side;
    reading_.transforms = transforms;
}

PngReading::~PngReading() { korvel_png_close(&reading_); }

bool PngReading::open() { return korvel_png_open(&reading_) != 0; }

bool PngReading::read_frame(std::span<std::uint8_t> pixels) {
    // Dividing avoids overflow in row_bytes × height, and the max keeps a zero row length from
    // dividing by zero.
    if (pixels.size() / std::max<std::size_t>(reading_.row_bytes, 1) < reading_.height) {
        std::snprintf(reading_.message, sizeof reading_.message, "frame buffer is smaller than the frame");
        return false;
    }
    return korvel_png_read_frame(&reading_, pixels.data()) != 0;
}

JpegReading open_jpeg(std::span<const std::uint8_t> bytes, unsigned max_scans) {
    return JpegReading(korvel_jpeg_create(bytes.data(), bytes.size(), max_scans));
}

std::expected<std::vector<std::uint8_t>, std::string> zeroed_bytes(std::uint64_t size) {
    if (size > std::numeric_limits<std::size_t>::max()) return std::unexpected(std::string("size exceeds the address space"));
    // Both ways a vector refuses a size become error text, so callers test a value instead of
    // catching.
    try {
        return std::vector<std::uint8_t>(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc& e) {
        return std::unexpected(std::string(e.what()));
    } catch (const std::length_error& e) {
        return std::unexpected(std::string(e.what()));
    }
}

}  // namespace korvel_texture::codecs
