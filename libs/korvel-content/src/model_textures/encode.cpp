// Row views of decoded images and the encoding of one level.

#include "korvel_content/model_textures/encode.hpp"

#include <algorithm>

#include "korvel_base/alloc.hpp"
#include "korvel_base/parallel.hpp"
#include "korvel_base/result.hpp"

namespace korvel_content::model_textures::encode {

namespace {

std::unexpected<ContentError> malformed(const char* text) {
    return std::unexpected(ContentError{ContentErrorKind::Malformed, text});
}

// The vector comes back empty with its room reserved, so callers must still resize it or append. A
// failed reservation becomes an error instead of an exception.
ContentResult<std::vector<std::uint8_t>> bytes_of(std::uint64_t length) {
    std::vector<std::uint8_t> out;
    if (auto room = korvel_base::alloc::reserve(out, length); !room)
        return std::unexpected(ContentError{ContentErrorKind::ResourceLimit, room.error()});
    return out;
}

// The view's rows, each followed by copies of its last pixel up to `pw` pixels, the last row
// repeated up to `ph` rows.
ContentResult<std::vector<std::uint8_t>> padded_image(const RowView& view, std::uint32_t pw, std::uint32_t ph) {
    // The padding below repeats pixel `row_pixels - 1` and row `rows - 1`; with an empty view both
    // indices would wrap around.
    if (view.rows == 0) return malformed("Empty texture mip");
    if (view.row_length < 4) return malformed("Empty texture row");
    std::vector<std::uint8_t> image = TRY(bytes_of(std::uint64_t{pw} * ph * 4));
    image.resize(std::size_t{pw} * ph * 4);
    const std::size_t row_bytes = std::size_t{pw} * 4;
    // A 5x3 view padded to 8x4 copies pixel 4 into columns 5 to 7, then row 2 into row 3.
    const std::size_t row_pixels = std::min<std::size_t>(view.row_length / 4, pw);
    const std::uint32_t rows = std::min(view.rows, ph);
    for (std::uint32_t r = 0; r < rows; ++r) {
        const auto row = view.row(r);
        std::uint8_t* out = image.data() + r * row_bytes;
        std::copy_n(row.data(), row_pixels * 4, out);
        for (std::size_t x = row_pixels; x < pw; ++x) std::copy_n(row.data() + (row_pixels - 1) * 4, 4, out + x * 4);
    }
    // Copies from the output, whose rows are already widened, so the corner is filled as well.
    for (std::uint32_t r = rows; r < ph; ++r)
        std::copy_n(image.data() + (rows - 1) * row_bytes, row_bytes, image.data() + r * row_bytes);
    return image;
}

bool has_alpha(std::span<const std::uint8_t> rgba) {
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        if (rgba[i] < 255) return true;
    return false;
}

}  // namespace

// The encoder is built once and shared by all callers; the number of helper threads is asked anew
// at each call.
const BlockEncoder& default_encoder() {
    // A model's textures are prepared by its one loading task while the user waits for the model:
    // each level's blocks are shared among the processors.
    static const BlockEncoder encoder = [](sheet_image::RgbaPixels pixels, EncodedFormat format,
                                           sheet_image::AlphaMode alpha, sheet_image::EncoderMode mode) {
        return sheet_image::encode_blocks_wide(pixels, format, alpha, mode, korvel_base::parallel::helper_threads());
    };
    return encoder;
}

// The view points into `image` without copying, so the image must outlive it.
ContentResult<RowView> crop_view(std::span<const std::uint8_t> image, std::uint32_t width, std::uint32_t height,
                                 Extent rect, std::pair<std::uint32_t, std::uint32_t> origin) {
    const std::uint64_t w = rect.width, h = rect.height, x = origin.first, y = origin.second;
    // The sums are made in 64 bits, so a large origin cannot wrap around and pass the check.
    if (w == 0 || h == 0 || x + w > width || y + h > height) return malformed("Source atlas rectangle exceeds mip bounds");
    const std::uint64_t start = (y * width + x) * 4;
    // The last row counts only up to the rectangle's right edge. A 2x2 rectangle at (1, 1) in an
    // image 4 wide starts at byte 20 and spans (2 + 4) * 4 = 24 bytes.
    const std::uint64_t span = (w + std::uint64_t{width} * (h - 1)) * 4;
    // The first comparison keeps the unsigned subtraction in the second from wrapping.
    if (image.size() < start || image.size() - start < span) return malformed("Truncated source mip");
    return RowView{.bytes = image.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(span)),
                   .stride = std::size_t{width} * 4,
                   .row_length = static_cast<std::size_t>(w * 4),
                   .rows = rect.height};
}

// RGBA8 output is the view's rows packed without gaps, with no padding and no admission made here.
// Block formats are padded to whole 4x4 blocks and passed to the encoder.
ContentResult<std::vector<std::uint8_t>> encode_level(const RowView& view, Extent level, TextureEncoding encoding,
                                                      const preparation_budget::PreparationBudget& budget,
                                                      const BlockEncoder& encoder) {
    if (encoding.kind == TextureEncoding::Kind::Rgba8) {
        std::vector<std::uint8_t> out = TRY(bytes_of(std::uint64_t{view.row_length} * view.rows));
        for (std::uint32_t r = 0; r < view.rows; ++r) {
            const auto row = view.row(r);
            out.insert(out.end(), row.begin(), row.end());
        }
        return out;
    }
    const EncodedFormat format = encoding.format;
    // Sides round up to a multiple of 4: 5 becomes 8, and 1 becomes 4.
    const std::uint32_t pw = (level.width + 3) / 4 * 4, ph = (level.height + 3) / 4 * 4;
    const std::uint64_t allowance = format == EncodedFormat::Astc ? sheet_image::limits::astc_encoder_bytes
                                                                   : sheet_image::limits::block_encoder_bytes;
    // Admitted before the padded image is allocated, so a refusal costs no memory.
    reservation::Lease working = TRY(admit(budget, std::uint64_t{pw} * ph * 64 + allowance));
    const std::vector<std::uint8_t> image = TRY(padded_image(view, pw, ph));
    // One scan decides both the alpha mode and whether BC7 may use its opaque mode. Padding only
    // repeats existing pixels, so it cannot change the answer.
    const bool alpha = has_alpha(image);
    const auto mode = format == EncodedFormat::Bc7 && !alpha ? sheet_image::EncoderMode::OpaqueBc7
                                                              : sheet_image::EncoderMode::General;
    std::optional<std::vector<std::uint8_t>> blocks =
        encoder(sheet_image::RgbaPixels{pw, ph, image}, format,
                alpha ? sheet_image::AlphaMode::Translucent : sheet_image::AlphaMode::Opaque, mode);
    // The formats used here must give 16 bytes for each 4x4 block, one per padded pixel: an 8x4
    // level must give 32. Any other size counts as a failed compression, like no result at all.
    if (!blocks || blocks->size() != std::uint64_t{pw} * ph)
        return std::unexpected(ContentError{ContentErrorKind::Unsupported,
                                            "Model texture " + std::string(format_text(format)) + " compression failed"});
    // The lease covers only the encoding work; the returned blocks carry no admission from here.
    working.release();
    return std::move(*blocks);
}

}  // namespace korvel_content::model_textures::encode
