#pragma once
// One level of a model texture made from RGBA8 pixels: a rectangle of a decoded image seen
// without copying it, packed as Rgba8 or padded to whole blocks and block-encoded.

#include <cstdint>
#include <span>
#include <vector>

#include "korvel_content/model_textures.hpp"
#include "korvel_content/sheet_image.hpp"

namespace korvel_content::model_textures::encode {

using sheet_image::BlockEncoder;

// The block encoder the sheet tiles use; tests stand another in its place.
const BlockEncoder& default_encoder();

// A rectangle of an RGBA8 image: `bytes` runs from its first byte to the last byte of its last
// row; rows start `stride` bytes apart and are `row_length` bytes long.
struct RowView {
    std::span<const std::uint8_t> bytes;
    std::size_t stride = 0;
    std::size_t row_length = 0;
    std::uint32_t rows = 0;

    std::span<const std::uint8_t> row(std::uint32_t r) const { return bytes.subspan(r * stride, row_length); }
};

// The rectangle `rect` at `origin` of an image of `width` × `height` RGBA8 pixels. Malformed
// "Source atlas rectangle exceeds mip bounds" when it is empty or not inside the image, Malformed
// "Truncated source mip" when the image bytes end before it does.
ContentResult<RowView> crop_view(std::span<const std::uint8_t> image, std::uint32_t width, std::uint32_t height,
                                 Extent rect, std::pair<std::uint32_t, std::uint32_t> origin);

// The level's bytes in `encoding` (Rgba8 or Encoded): rows packed, or the image padded to whole
// blocks by repeating its last column and row and encoded, with the encoder's working memory
// admitted first. Unsupported "Model texture {format} compression failed" when the encoder gives
// nothing or anything but 16 bytes per block.
ContentResult<std::vector<std::uint8_t>> encode_level(const RowView& view, Extent level, TextureEncoding encoding,
                                                      const preparation_budget::PreparationBudget& budget,
                                                      const BlockEncoder& encoder = default_encoder());

}  // namespace korvel_content::model_textures::encode
