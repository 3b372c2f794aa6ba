#pragma once
// 8-bit RGB pictures encoded as PNG row by row into an output sink: the sheet PNG export writes
// bands of rows through it, and a PDF page's preview is encoded whole for the tile store.

#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

#include "korvel_base/io.hpp"
#include "korvel_content/error.hpp"
#include "korvel_content/sheet_pdf/output.hpp"
#include "korvel_vuve/image.hpp"

namespace korvel_content::png_encoder {

// One picture being written. A sink failure is returned as the sink gave it; the encoder's own
// as "PNG encoder failed: " and its text.
class RowEncoder {
public:
    // Writes the picture's head for `width` × `height` RGB pixels.
    static std::expected<RowEncoder, korvel_base::IoError> start(sheet_pdf::OutputSink& sink, std::uint32_t width,
                                                                 std::uint32_t height);
    RowEncoder(RowEncoder&&) noexcept;
    RowEncoder& operator=(RowEncoder&&) noexcept;
    ~RowEncoder();

    // One row of width × 3 bytes, top row first.
    std::expected<void, korvel_base::IoError> write_row(const std::uint8_t* row);
    // After the last row.
    std::expected<void, korvel_base::IoError> finish();

    // The encoder's state, which its callbacks reach.
    struct Writer;

private:
    explicit RowEncoder(std::unique_ptr<Writer> writer);
    std::unique_ptr<Writer> writer_;
};

// The whole picture as PNG bytes; an encoder failure is Internal.
ContentResult<std::vector<std::uint8_t>> encode_rgb(const korvel_vuve::image::RgbImage& image);

}  // namespace korvel_content::png_encoder
