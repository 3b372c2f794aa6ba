#include "korvel_content/sheet_image.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <exception>
#include <new>
#include <stdexcept>

#include "block_encoders/block_encoders.hpp"
#include "korvel_base/parallel.hpp"
#include "korvel_base/result.hpp"
#include "korvel_content/ktx2.hpp"

namespace korvel_content::sheet_image {

namespace {

std::uint64_t round_up_to_4(std::uint32_t n) { return (static_cast<std::uint64_t>(n) + 3) / 4 * 4; }

bool side_in_range(std::uint32_t n) { return n >= 1 && n <= limits::tile_side; }

// What the cache's containers must declare beyond a known vkFormat: a plain 2D (or
// one-deep, one-layer) texture of one face and one level, with its blocks stored as they are.
bool takes_header(const ktx2::Header& h) {
    return side_in_range(h.pixel_width) && side_in_range(h.pixel_height) && h.pixel_depth <= 1 &&
           h.layer_count <= 1 && h.face_count == 1 && h.level_count == 1 && h.supercompression_scheme == 0;
}

}  // namespace

std::optional<BlockFormat> block_format(std::uint8_t code) {
    for (const auto& f : block_formats)
        if (f.code == code) return f;
    return std::nullopt;
}

std::optional<std::uint8_t> code_for_vk_format(std::uint32_t vk_format) {
    for (const auto& f : block_formats)
        if (f.vk_format == vk_format) return f.code;
    return std::nullopt;
}

std::uint64_t padded_size(std::uint32_t width, std::uint32_t height) {
    return (round_up_to_4(width) & 0xFFFF'FFFFu) | round_up_to_4(height) << 32;
}

std::uint64_t block_bytes(std::uint32_t width, std::uint32_t height) {
    return 16 * ((static_cast<std::uint64_t>(width) + 3) / 4) * ((static_cast<std::uint64_t>(height) + 3) / 4);
}

std::uint64_t encoding_memory(std::uint8_t code, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t padded_pixels = round_up_to_4(width) * round_up_to_4(height);
    return 64 * padded_pixels + (code == astc_4x4_srgb ? limits::astc_encoder_bytes : limits::block_encoder_bytes);
}

bool is_valid_tile(const NativeSheetTile& tile) {
    if (!side_in_range(tile.width) || !side_in_range(tile.height)) return false;
    const std::uint64_t padded = padded_size(tile.width, tile.height);
    if (tile.padded_width != padded_width_of(padded) || tile.padded_height != padded_height_of(padded)) return false;
    return tile.data.size() == static_cast<std::uint64_t>(tile.padded_width) * tile.padded_height;
}

std::optional<NativeSheetTile> read_container(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > limits::container_bytes) return std::nullopt;
    const auto container = ktx2::parse(bytes);
    if (!container) return std::nullopt;
    const ktx2::Header& h = container->header;
    const auto code = code_for_vk_format(h.vk_format);
    if (!code || !takes_header(h)) return std::nullopt;
    const ktx2::Level& level = container->levels.front();
    if (level.byte_length != block_bytes(h.pixel_width, h.pixel_height) || container->levels.size() != 1)
        return std::nullopt;

    const auto blocks = bytes.subspan(static_cast<std::size_t>(level.byte_offset), static_cast<std::size_t>(level.byte_length));
    const std::uint64_t padded = padded_size(h.pixel_width, h.pixel_height);
    NativeSheetTile tile{
        .data = std::vector<std::uint8_t>(blocks.begin(), blocks.end()),
        .width = h.pixel_width,
        .height = h.pixel_height,
        .padded_width = padded_width_of(padded),
        .padded_height = padded_height_of(padded),
        .block_format = *code,
    };
    if (!is_valid_tile(tile)) return std::nullopt;
    return tile;
}

// ---- Encoding --------------------------------------------------------------------------------


namespace {

using korvel_base::fail;

bool modes_agree(EncodedFormat format, AlphaMode alpha, EncoderMode mode) {
    if (alpha != AlphaMode::Translucent && alpha != AlphaMode::Opaque) return false;
    if (mode == EncoderMode::General) return true;
    return mode == EncoderMode::OpaqueBc7 && format == EncodedFormat::Bc7 && alpha == AlphaMode::Opaque;
}

// The blocks encoded lately, by their texels. A drawing repeats the same few blocks over and over
// (blank paper, the inside of a filled room, a straight line crossing block after block at the
// same offset), and the per-block encoders give the same block for the same texels, so a block
// met again is copied rather than searched for anew: the output is the same either way.
class RecentBlocks {
public:
    const block_encoders::Block* find(const block_encoders::Texels& texels, std::size_t slot) const {
        const Entry& entry = entries_[slot];
        return entry.used && entry.texels == texels ? &entry.block : nullptr;
    }
    void remember(const block_encoders::Texels& texels, std::size_t slot, const block_encoders::Block& block) {
        entries_[slot] = Entry{texels, block, true};
    }
    // A hash of a block's texels, and where the block is remembered.
    static std::uint64_t hash_of(const block_encoders::Texels& texels) {
        std::uint64_t hash = 0x9E37'79B9'7F4A'7C15u;
        for (std::size_t at = 0; at < texels.size(); at += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, texels.data() + at, 8);
            hash = (hash ^ word) * 0xFF51'AFD7'ED55'8CCDu;
        }
        return hash ^ hash >> 29;
    }
    static std::size_t slot_of(const block_encoders::Texels& texels) {
        return static_cast<std::size_t>(hash_of(texels) >> (64 - slot_bits));
    }

private:
    static constexpr unsigned slot_bits = 8;
    struct Entry {
        block_encoders::Texels texels{};
        block_encoders::Block block{};
        bool used = false;
    };
    std::array<Entry, std::size_t{1} << slot_bits> entries_{};
};

// The blocks one thread takes at a time when an image's blocks are shared among threads: enough
// that handing them over costs little beside encoding them.
constexpr std::size_t parallel_band_blocks = 256;

// Runs a per-block encoder over block rows [first, last) of the image into `out` (the whole
// image's blocks).
template <class Encode>
void encode_block_rows(RgbaPixels pixels, std::size_t first, std::size_t last, Encode encode, std::span<std::uint8_t> out) {
    const std::size_t columns = pixels.width / 4;
    const auto recent = std::make_unique<RecentBlocks>();
    block_encoders::Texels texels;
    for (std::size_t by = first; by < last; ++by)
        for (std::size_t bx = 0; bx < columns; ++bx) {
            for (std::size_t y = 0; y < 4; ++y) {
                const std::size_t row_at = ((by * 4 + y) * pixels.width + bx * 4) * 4;
                std::copy_n(pixels.bytes.begin() + static_cast<std::ptrdiff_t>(row_at), 16, texels.begin() + y * 16);
            }
            const auto to = out.begin() + static_cast<std::ptrdiff_t>((by * columns + bx) * 16);
            const std::size_t slot = RecentBlocks::slot_of(texels);
            if (const block_encoders::Block* known = recent->find(texels, slot)) {
                std::copy(known->begin(), known->end(), to);
                continue;
            }
            const block_encoders::Block block = encode(texels);
            recent->remember(texels, slot, block);
            std::copy(block.begin(), block.end(), to);
        }
}

// Runs a per-block encoder over the image, block rows top to bottom.
template <class Encode>
std::vector<std::uint8_t> encode_each_block(RgbaPixels pixels, Encode encode) {
    std::vector<std::uint8_t> out(std::size_t{pixels.width} / 4 * (pixels.height / 4) * 16);
    encode_block_rows(pixels, 0, pixels.height / 4, encode, out);
    return out;
}

// The same over bands of block rows shared among threads. Each band keeps its own recent blocks;
// since a block's encoding depends on its texels alone, the bytes are those of one pass.
template <class Encode>
std::optional<std::vector<std::uint8_t>> encode_each_block_wide(RgbaPixels pixels, Encode encode, std::size_t helpers) {
    const std::size_t rows = pixels.height / 4;
    std::vector<std::uint8_t> out(std::size_t{pixels.width} / 4 * rows * 16);
    const std::size_t band = std::max<std::size_t>(1, parallel_band_blocks / std::max<std::size_t>(1, pixels.width / 4));
    const std::size_t bands = (rows + band - 1) / band;
    const bool done = korvel_base::parallel::for_each_index(
        "korvel-texture-encode", bands, helpers,
        [&](std::size_t b) { encode_block_rows(pixels, b * band, std::min(rows, (b + 1) * band), encode, out); });
    if (!done) return std::nullopt;
    return out;
}

// The blocks of an image, each by the number of the first block with the same texels.
struct DistinctBlocks {
    std::vector<block_encoders::Texels> texels;  // one per distinct block, in order of first use
    std::vector<std::uint32_t> of_block;         // for each block of the image, its distinct block
};

DistinctBlocks distinct_blocks(RgbaPixels pixels) {
    const std::size_t columns = pixels.width / 4, rows = pixels.height / 4, count = columns * rows;
    DistinctBlocks out;
    out.of_block.resize(count);
    // Open addressing over the distinct blocks' numbers plus one (0: free), at most half full.
    std::size_t slots = 16;
    while (slots < 2 * count) slots *= 2;
    std::vector<std::uint32_t> table(slots, 0);
    block_encoders::Texels texels;
    for (std::size_t by = 0; by < rows; ++by)
        for (std::size_t bx = 0; bx < columns; ++bx) {
            for (std::size_t y = 0; y < 4; ++y) {
                const std::size_t row_at = ((by * 4 + y) * pixels.width + bx * 4) * 4;
                std::copy_n(pixels.bytes.begin() + static_cast<std::ptrdiff_t>(row_at), 16, texels.begin() + y * 16);
            }
            std::size_t slot = RecentBlocks::hash_of(texels) & (slots - 1);
            while (table[slot] != 0 && out.texels[table[slot] - 1] != texels) slot = (slot + 1) & (slots - 1);
            if (table[slot] == 0) {
                out.texels.push_back(texels);
                table[slot] = static_cast<std::uint32_t>(out.texels.size());
            }
            out.of_block[by * columns + bx] = table[slot] - 1;
        }
    return out;
}

// ASTC of an image whose blocks repeat: the codec works on each 4-by-4 block on its own, so only
// the distinct blocks are encoded, laid side by side in a smaller image, and each block of the
// image takes its distinct block's encoding; the output is the one encoding the whole image gives.
// An image with few repeats is encoded whole.
bool encode_astc_distinct(RgbaPixels pixels, bool opaque, std::span<std::uint8_t> out, std::size_t helpers = 0) {
    const DistinctBlocks distinct = distinct_blocks(pixels);
    const std::size_t count = distinct.of_block.size(), unique = distinct.texels.size();
    const auto encode = [helpers](std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                  bool opaque_image, std::span<std::uint8_t> blocks) {
        // A small image is not worth the threads' start.
        if (helpers == 0 || std::size_t{width} / 4 * (height / 4) < 2 * parallel_band_blocks)
            return block_encoders::encode_astc(rgba, width, height, opaque_image, blocks);
        return block_encoders::encode_astc_wide(rgba, width, height, opaque_image, blocks, helpers);
    };
    if (unique * 4 > count * 3) return encode(pixels.bytes, pixels.width, pixels.height, opaque, out);
    const std::size_t columns = std::min<std::size_t>(unique, 64), rows = (unique + columns - 1) / columns;
    const std::size_t width = columns * 4;
    std::vector<std::uint8_t> laid(width * rows * 4 * 4);
    for (std::size_t k = 0; k < columns * rows; ++k) {
        // Places past the last distinct block repeat it; their blocks are not used.
        const block_encoders::Texels& texels = distinct.texels[std::min(k, unique - 1)];
        for (std::size_t y = 0; y < 4; ++y)
            std::copy_n(texels.begin() + static_cast<std::ptrdiff_t>(y * 16), 16,
                        laid.begin() + static_cast<std::ptrdiff_t>(((k / columns * 4 + y) * width + k % columns * 4) * 4));
    }
    std::vector<std::uint8_t> blocks(columns * rows * 16);
    if (!encode(laid, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(rows * 4), opaque, blocks))
        return false;
    for (std::size_t b = 0; b < count; ++b)
        std::copy_n(blocks.begin() + static_cast<std::ptrdiff_t>(distinct.of_block[b] * 16), 16,
                    out.begin() + static_cast<std::ptrdiff_t>(b * 16));
    return true;
}

ContentError invalid_pixels() { return {ContentErrorKind::Malformed, std::string(invalid_pixels_text)}; }
ContentError compression_failed() { return {ContentErrorKind::Unsupported, std::string(compression_failed_text)}; }

}  // namespace

std::optional<EncodedFormat> encoded_format(std::uint8_t code) {
    if (!block_format(code)) return std::nullopt;
    return static_cast<EncodedFormat>(code);
}

std::optional<std::vector<std::uint8_t>> encode_blocks(RgbaPixels pixels, EncodedFormat format, AlphaMode alpha,
                                                       EncoderMode mode) {
    const std::uint64_t w = pixels.width, h = pixels.height;
    if (w == 0 || h == 0 || w % 4 != 0 || h % 4 != 0 || pixels.bytes.size() != w * h * 4) return std::nullopt;
    if (!modes_agree(format, alpha, mode)) return std::nullopt;
    const bool opaque = alpha == AlphaMode::Opaque;
    try {
        switch (format) {
            case EncodedFormat::Bc7:
                return encode_each_block(pixels, [&](const auto& t) { return block_encoders::encode_bc7(t, opaque); });
            case EncodedFormat::Etc2:
                return encode_each_block(pixels, [&](const auto& t) { return block_encoders::encode_etc2(t, opaque); });
            case EncodedFormat::Astc: {
                std::vector<std::uint8_t> out(static_cast<std::size_t>(w / 4 * (h / 4) * 16));
                if (!encode_astc_distinct(pixels, opaque, out)) return std::nullopt;
                return out;
            }
        }
    } catch (...) {
        // Out of memory inside an encoder or the codec: the caller sees a failed encoding.
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> encode_blocks_wide(RgbaPixels pixels, EncodedFormat format, AlphaMode alpha,
                                                            EncoderMode mode, std::size_t helpers) {
    const std::uint64_t w = pixels.width, h = pixels.height;
    if (w == 0 || h == 0 || w % 4 != 0 || h % 4 != 0 || pixels.bytes.size() != w * h * 4) return std::nullopt;
    if (!modes_agree(format, alpha, mode)) return std::nullopt;
    if (helpers == 0 || w / 4 * (h / 4) < 2 * parallel_band_blocks) return encode_blocks(pixels, format, alpha, mode);
    const bool opaque = alpha == AlphaMode::Opaque;
    try {
        switch (format) {
            case EncodedFormat::Bc7:
                return encode_each_block_wide(
                    pixels, [&](const auto& t) { return block_encoders::encode_bc7(t, opaque); }, helpers);
            case EncodedFormat::Etc2:
                return encode_each_block_wide(
                    pixels, [&](const auto& t) { return block_encoders::encode_etc2(t, opaque); }, helpers);
            case EncodedFormat::Astc: {
                std::vector<std::uint8_t> out(static_cast<std::size_t>(w / 4 * (h / 4) * 16));
                if (!encode_astc_distinct(pixels, opaque, out, helpers)) return std::nullopt;
                return out;
            }
        }
    } catch (...) {
        // Out of memory inside an encoder or the codec: the caller sees a failed encoding.
    }
    return std::nullopt;
}

ContentResult<std::vector<std::uint8_t>> expand_rgba(RgbPixels pixels) {
    const std::uint32_t w = pixels.width, h = pixels.height;
    if (!side_in_range(w) || !side_in_range(h) || pixels.bytes.size() != static_cast<std::size_t>(w) * h * 3)
        return fail(invalid_pixels());
    const std::uint64_t padded = padded_size(w, h);
    const std::uint32_t pw = padded_width_of(padded), ph = padded_height_of(padded);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(pw) * ph * 4);
    std::size_t at = 0;
    for (std::uint32_t y = 0; y < ph; ++y) {
        const std::size_t row = static_cast<std::size_t>(std::min(y, h - 1)) * w;
        for (std::uint32_t x = 0; x < pw; ++x) {
            const std::size_t from = (row + std::min(x, w - 1)) * 3;
            rgba[at++] = pixels.bytes[from];
            rgba[at++] = pixels.bytes[from + 1];
            rgba[at++] = pixels.bytes[from + 2];
            rgba[at++] = 255;
        }
    }
    return rgba;
}

ContentResult<NativeSheetTile> encode_tile(RgbPixels pixels, std::uint8_t code) {
    return encode_tile_with(pixels, code, encode_blocks);
}

ContentResult<NativeSheetTile> encode_tile_with(RgbPixels pixels, std::uint8_t code, const BlockEncoder& encoder) {
    const std::vector<std::uint8_t> rgba = TRY(expand_rgba(pixels));
    const auto format = encoded_format(code);
    if (!format) return fail(compression_failed());
    const std::uint64_t padded = padded_size(pixels.width, pixels.height);
    const RgbaPixels image{padded_width_of(padded), padded_height_of(padded), rgba};
    const auto mode = *format == EncodedFormat::Bc7 ? EncoderMode::OpaqueBc7 : EncoderMode::General;
    std::optional<std::vector<std::uint8_t>> blocks = encoder(image, *format, AlphaMode::Opaque, mode);
    if (!blocks || blocks->empty() || blocks->size() != block_bytes(pixels.width, pixels.height))
        return fail(compression_failed());
    return NativeSheetTile{
        .data = std::move(*blocks),
        .width = pixels.width,
        .height = pixels.height,
        .padded_width = image.width,
        .padded_height = image.height,
        .block_format = code,
    };
}

ContentResult<std::vector<std::uint8_t>> zeroed_pixels(std::size_t length) {
    try {
        return std::vector<std::uint8_t>(length);
    } catch (const std::bad_alloc& e) {
        return fail(ContentError{ContentErrorKind::ResourceLimit, e.what()});
    } catch (const std::length_error& e) {
        return fail(ContentError{ContentErrorKind::ResourceLimit, e.what()});
    }
}

void release_idle_encoders() { block_encoders::release_idle_astc(); }

std::optional<std::vector<std::uint8_t>> decode_astc_blocks(std::span<const std::uint8_t> blocks, std::uint32_t width,
                                                            std::uint32_t height) {
    if (width == 0 || height == 0 || width % 4 != 0 || height % 4 != 0) return std::nullopt;
    // 4 bytes a texel are 64 a block: the count of blocks is bounded before it is multiplied.
    const std::uint64_t count = std::uint64_t{width / 4} * (height / 4);
    if (count > SIZE_MAX / 64 || blocks.size() != count * 16) return std::nullopt;
    // A constant-colour block whose two reserved bits (10 and 11) are not both set is an error
    // block to the codec, but the colour it holds to the drivers' software decoders, which do not
    // read those bits: such blocks are decoded from a copy with the bits set.
    auto loose = [](std::span<const std::uint8_t> b) { return b[0] == 0xFC && (b[1] & 0x01) && (b[1] & 0x0C) != 0x0C; };
    std::vector<std::uint8_t> mended;
    for (std::size_t at = 0; at < blocks.size(); at += 16) {
        if (!loose(blocks.subspan(at, 16))) continue;
        if (mended.empty()) {
            auto copy = zeroed_pixels(blocks.size());
            if (!copy) return std::nullopt;
            mended = std::move(*copy);
            std::copy(blocks.begin(), blocks.end(), mended.begin());
        }
        mended[at + 1] |= 0x0C;
    }
    auto texels = zeroed_pixels(static_cast<std::size_t>(count * 64));
    if (!texels) return std::nullopt;
    const std::span<const std::uint8_t> decoded = mended.empty() ? blocks : std::span<const std::uint8_t>(mended);
    if (!block_encoders::decode_astc(decoded, width, height, *texels)) return std::nullopt;
    return std::move(*texels);
}

ContentResult<reservation::Lease> reserve_encoding_memory(const preparation_budget::PreparationBudget& budget,
                                                          std::uint8_t code, std::uint32_t width, std::uint32_t height) {
    return budget.reserve(reservation::ResourceCategory::Preparation, encoding_memory(code, width, height), 0);
}

}  // namespace korvel_content::sheet_image
