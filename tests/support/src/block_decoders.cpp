/*
 * Decodes BC7, ETC2 RGBA8 and ASTC 4x4 images to RGBA bytes and measures how far a decoded image
 * is from its original. BC7 and ETC2 share one loop that hands each 16-byte block to a block
 * decoder and places the 16 texels in the image; ASTC goes to the astcenc library as a whole
 * image. BC7 covers modes 1 and 6, and a block in another mode makes the whole decode return
 * nullopt. The mode queries use the same bit tests as the decoders, so they report the mode that
 * decoding would follow.
 */
#include "korvel_testkit/block_decoders.hpp"

#include <astcenc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

namespace korvel_testkit::blocks {

namespace {

std::uint8_t clamp255(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// All three formats store a 4x4 block in 16 bytes, so an 8x4 image needs exactly 32. Empty images
// and sides that are not multiples of 4 are refused, as partial blocks are not handled.
bool sizes_fit(std::size_t block_bytes, std::uint32_t width, std::uint32_t height) {
    return width > 0 && height > 0 && width % 4 == 0 && height % 4 == 0 &&
           block_bytes == static_cast<std::size_t>(width / 4) * (height / 4) * 16;
}

// Calls decode(block, texels) for every block, texels being 16 RGBA values in row order, and
// places them in the image; any block the decoder refuses refuses the image.
template <class Decode>
std::optional<Bytes> decode_image(std::span<const std::uint8_t> blocks, std::uint32_t width, std::uint32_t height,
                                  Decode decode) {
    // Checking the sizes first keeps each subspan and each row copy below in bounds.
    if (!sizes_fit(blocks.size(), width, height)) return std::nullopt;
    Bytes image(static_cast<std::size_t>(width) * height * 4);
    std::size_t at = 0;
    for (std::uint32_t by = 0; by < height / 4; ++by)
        for (std::uint32_t bx = 0; bx < width / 4; ++bx, at += 16) {
            std::array<std::uint8_t, 64> texels{};
            // decode_image relies on the block decoder to fill all 64 bytes; what it leaves
            // unwritten stays 0 from the initialisation above.
            if (!decode(std::span<const std::uint8_t, 16>(blocks.subspan(at, 16)), texels)) return std::nullopt;
            for (std::uint32_t y = 0; y < 4; ++y)
                std::copy_n(&texels[y * 16], 16, &image[((by * 4 + y) * static_cast<std::size_t>(width) + bx * 4) * 4]);
        }
    return image;
}

// ---- BC7 -------------------------------------------------------------------------------------

// Bits are read from the least significant bit of byte 0 upwards.
struct BitReader {
    std::span<const std::uint8_t, 16> bytes;
    unsigned at = 0;
    // Does no bounds check, so a caller must not take more than the block's 128 bits. The first
    // bit read becomes the lowest bit of the result.
    unsigned take(unsigned count) {
        unsigned v = 0;
        for (unsigned i = 0; i < count; ++i, ++at) v |= static_cast<unsigned>((bytes[at / 8] >> (at % 8)) & 1) << i;
        return v;
    }
};

// Weights are in 64ths: 0 selects the first endpoint exactly and 64 the second.
constexpr std::array<int, 16> bc7_weights4{0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};
constexpr std::array<int, 8> bc7_weights3{0, 9, 18, 27, 37, 46, 55, 64};

// Two-subset partitions: bit t set puts texel t in subset 1.
constexpr std::array<std::uint16_t, 64> bc7_partitions2{
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80, 0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8,
    0xFF00, 0xFFF0, 0xF000, 0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE, 0x088C, 0x3110,
    0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C, 0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696,
    0xA55A, 0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660, 0x0272, 0x04E4, 0x4E40, 0x2720,
    0xC936, 0x936C, 0x39C6, 0x639C, 0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22};
// The texel of subset 1 whose index has its top bit implied zero.
constexpr std::array<std::uint8_t, 64> bc7_anchors2{
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 2,  8, 2,  2, 8,  8,  15, 2,  8,  2, 2,
    8,  8,  2,  2,  15, 15, 6,  8,  2,  8,  15, 15, 2,  8,  2,  2,  2,  15, 15, 6, 6,  2,  6,  8,  15, 15, 2, 2,
    15, 15, 15, 15, 15, 2,  2,  15};

// Mode 6: one subset of RGBA endpoints, seven bits and a p-bit each, four-bit indices.
void decode_bc7_mode6(BitReader& in, std::array<std::uint8_t, 64>& texels) {
    std::array<std::array<int, 4>, 2> endpoint{};
    // Endpoints are stored by channel: both reds, then both greens, blues and alphas. Swapping the
    // two loops would mix up the channels.
    for (int channel = 0; channel < 4; ++channel)
        for (int e = 0; e < 2; ++e) endpoint[e][channel] = static_cast<int>(in.take(7));
    for (int e = 0; e < 2; ++e) {
        const int p = static_cast<int>(in.take(1));
        // The p-bit becomes the lowest bit of all four channels: 127 with p = 1 gives 255, and
        // with p = 0 gives 254.
        for (int& c : endpoint[e]) c = c << 1 | p;
    }
    // Seven mode bits, 56 endpoint bits, 2 p-bits and 63 index bits use up the 128-bit block
    // exactly.
    for (int t = 0; t < 16; ++t) {
        const int w = bc7_weights4[in.take(t == 0 ? 3 : 4)];  // the first index's top bit is implied 0
        // Adding 32 before the shift rounds to nearest. Endpoints 0 and 255 with weight 30 give
        // (7650 + 32) >> 6 = 120.
        for (int c = 0; c < 4; ++c)
            texels[t * 4 + c] = static_cast<std::uint8_t>(((64 - w) * endpoint[0][c] + w * endpoint[1][c] + 32) >> 6);
    }
}

// Mode 1: two subsets of RGB endpoints, six bits and a p-bit shared by the subset's two
// endpoints, three-bit indices; alpha is 255.
void decode_bc7_mode1(BitReader& in, std::array<std::uint8_t, 64>& texels) {
    const unsigned partition = in.take(6);
    // Endpoints 0 and 1 belong to subset 0, and 2 and 3 to subset 1.
    std::array<std::array<int, 3>, 4> endpoint{};
    for (int channel = 0; channel < 3; ++channel)
        for (int e = 0; e < 4; ++e) endpoint[e][channel] = static_cast<int>(in.take(6));
    for (int subset = 0; subset < 2; ++subset) {
        const int p = static_cast<int>(in.take(1));
        for (int e = subset * 2; e < subset * 2 + 2; ++e)
            for (int& c : endpoint[e]) {
                // Six bits and the p-bit make seven, and the top bit is repeated at the bottom to
                // fill eight. A stored 32 with p = 0 becomes 64, then 128 | 1 = 129.
                const int seven = c << 1 | p;
                c = seven << 1 | seven >> 6;
            }
    }
    for (int t = 0; t < 16; ++t) {
        const int subset = bc7_partitions2[partition] >> t & 1;
        // Each subset has one anchor texel whose index is a bit shorter. Reading 3 bits there
        // would shift every later index; with the two anchors the 46 index bits end exactly at bit
        // 128.
        const bool anchor = t == 0 || (subset == 1 && t == bc7_anchors2[partition]);
        const int w = bc7_weights3[in.take(anchor ? 2 : 3)];
        for (int c = 0; c < 3; ++c)
            texels[t * 4 + c] = static_cast<std::uint8_t>(
                ((64 - w) * endpoint[subset * 2][c] + w * endpoint[subset * 2 + 1][c] + 32) >> 6);
        texels[t * 4 + 3] = 255;
    }
}

bool decode_bc7_block(std::span<const std::uint8_t, 16> block, std::array<std::uint8_t, 64>& texels) {
    const auto mode = bc7_mode(block);
    // An empty mode compares unequal to both numbers, so a block whose first byte is 0 is refused
    // here and *mode below is never read without a value.
    if (mode != 1 && mode != 6) return false;
    // Mode m is written as m zero bits and a one, so the fields start at bit m + 1: bit 2 for mode
    // 1 and bit 7 for mode 6.
    BitReader in{block, static_cast<unsigned>(*mode) + 1};
    if (mode == 6)
        decode_bc7_mode6(in, texels);
    else
        decode_bc7_mode1(in, texels);
    return true;
}

// ---- ETC2 and EAC ----------------------------------------------------------------------------

std::uint64_t be64(std::span<const std::uint8_t> b) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | b[i];
    return v;
}

// The count must stay below 64, as a shift by the full width is undefined.
unsigned bits(std::uint64_t v, unsigned low, unsigned count) {
    return static_cast<unsigned>((v >> low) & ((std::uint64_t{1} << count) - 1));
}

// Three-bit two's complement: 3 stays 3, 4 becomes -4 and 7 becomes -1.
int signed3(unsigned v) { return v >= 4 ? static_cast<int>(v) - 8 : static_cast<int>(v); }
// Multiplying by 17 repeats the four bits, so 15 becomes 255. The next three helpers fill their
// low bits from the top bits for the same reason: zero maps to 0 and the maximum to 255.
int expand4(unsigned v) { return static_cast<int>(v * 17); }
int expand5(unsigned v) { return static_cast<int>(v << 3 | v >> 2); }
int expand6(unsigned v) { return static_cast<int>(v << 2 | v >> 4); }
int expand7(unsigned v) { return static_cast<int>(v << 1 | v >> 6); }

// The two-bit index of the pixel in column x, row y: pixels are numbered down the columns, the
// high bits in the upper half of the word.
unsigned etc_index(std::uint64_t c, int x, int y) {
    const int j = x * 4 + y;
    return bits(c, 16 + j, 1) << 1 | bits(c, j, 1);
}

// Each row holds a small and a large step; the sign comes from the index's high bit.
constexpr std::array<std::array<int, 2>, 8> etc1_modifiers{
    {{2, 8}, {5, 17}, {9, 29}, {13, 42}, {18, 60}, {24, 80}, {33, 106}, {47, 183}}};
constexpr std::array<int, 8> etc2_distances{3, 6, 11, 16, 23, 32, 41, 64};

using Rgb = std::array<int, 3>;

Rgb plus(const Rgb& c, int d) { return {clamp255(c[0] + d), clamp255(c[1] + d), clamp255(c[2] + d)}; }

Etc2Mode mode_of(std::uint64_t c) {
    // With this bit clear, the colour fields are independent 4-bit values, so the overflow tests
    // below would have no meaning.
    if (bits(c, 33, 1) == 0) return Etc2Mode::Individual;
    const auto overflows = [&](unsigned base_at, unsigned delta_at) {
        const int v = static_cast<int>(bits(c, base_at, 5)) + signed3(bits(c, delta_at, 3));
        return v < 0 || v > 31;
    };
    // The order is part of the format: red decides first, then green, then blue. A red base of 31
    // with a delta of 1 sums to 32 and selects T whatever green and blue hold.
    if (overflows(59, 56)) return Etc2Mode::T;
    if (overflows(51, 48)) return Etc2Mode::H;
    if (overflows(43, 40)) return Etc2Mode::Planar;
    return Etc2Mode::Differential;
}

void decode_etc2_colour(std::uint64_t c, std::array<std::uint8_t, 64>& texels) {
    const auto put = [&](int x, int y, const Rgb& rgb) {
        for (int ch = 0; ch < 3; ++ch) texels[(y * 4 + x) * 4 + ch] = static_cast<std::uint8_t>(rgb[ch]);
    };
    const Etc2Mode mode = mode_of(c);
    switch (mode) {
        case Etc2Mode::Individual:
        case Etc2Mode::Differential: {
            std::array<Rgb, 2> base;
            if (mode == Etc2Mode::Individual) {
                base[0] = {expand4(bits(c, 60, 4)), expand4(bits(c, 52, 4)), expand4(bits(c, 44, 4))};
                base[1] = {expand4(bits(c, 56, 4)), expand4(bits(c, 48, 4)), expand4(bits(c, 40, 4))};
            } else {
                const unsigned r = bits(c, 59, 5), g = bits(c, 51, 5), b = bits(c, 43, 5);
                base[0] = {expand5(r), expand5(g), expand5(b)};
                // mode_of has already ruled out sums outside 0 to 31 here, so the cast to unsigned
                // cannot wrap.
                base[1] = {expand5(static_cast<unsigned>(static_cast<int>(r) + signed3(bits(c, 56, 3)))),
                           expand5(static_cast<unsigned>(static_cast<int>(g) + signed3(bits(c, 48, 3)))),
                           expand5(static_cast<unsigned>(static_cast<int>(b) + signed3(bits(c, 40, 3))))};
            }
            const std::array<unsigned, 2> table{bits(c, 37, 3), bits(c, 34, 3)};
            const bool flip = bits(c, 32, 1) != 0;
            for (int x = 0; x < 4; ++x)
                for (int y = 0; y < 4; ++y) {
                    // With flip set the two halves lie one above the other; otherwise they are
                    // side by side. Each half has its own base colour and modifier row.
                    const int sub = flip ? y / 2 : x / 2;
                    const unsigned index = etc_index(c, x, y);
                    const int magnitude = etc1_modifiers[table[sub]][index & 1];
                    // Row 0 with index 3 gives -8 and with index 0 gives +2; plus clamps each
                    // channel.
                    put(x, y, plus(base[sub], index & 2 ? -magnitude : magnitude));
                }
            return;
        }
        case Etc2Mode::T: {
            // Red is split around bit 58, because the bits between and above its two parts are
            // what make the red sum overflow and so mark the block as T.
            const Rgb c1{expand4(bits(c, 59, 2) << 2 | bits(c, 56, 2)), expand4(bits(c, 52, 4)), expand4(bits(c, 48, 4))};
            const Rgb c2{expand4(bits(c, 44, 4)), expand4(bits(c, 40, 4)), expand4(bits(c, 36, 4))};
            // Bit 33 is skipped because it is the mode flag, already known to be set.
            const int d = etc2_distances[bits(c, 34, 2) << 1 | bits(c, 32, 1)];
            // The paint order is fixed by the pixel index: the first colour is used flat, while
            // the second also appears lighter and darker by d.
            const std::array<Rgb, 4> paint{c1, plus(c2, d), c2, plus(c2, -d)};
            for (int x = 0; x < 4; ++x)
                for (int y = 0; y < 4; ++y) put(x, y, paint[etc_index(c, x, y)]);
            return;
        }
        case Etc2Mode::H: {
            const unsigned r1 = bits(c, 59, 4), g1 = bits(c, 56, 3) << 1 | bits(c, 52, 1),
                           b1 = bits(c, 51, 1) << 3 | bits(c, 47, 3);
            const unsigned r2 = bits(c, 43, 4), g2 = bits(c, 39, 4), b2 = bits(c, 35, 4);
            const Rgb c1{expand4(r1), expand4(g1), expand4(b1)};
            const Rgb c2{expand4(r2), expand4(g2), expand4(b2)};
            // The distance's lowest bit is not stored: it is whether the first colour is the larger.
            const unsigned order = (r1 << 8 | g1 << 4 | b1) >= (r2 << 8 | g2 << 4 | b2) ? 1 : 0;
            // With bits 34 and 32 holding 1 and 0 and the first colour larger or equal, the index
            // is 4 + 0 + 1 = 5 and the distance 32.
            const int d = etc2_distances[bits(c, 34, 1) << 2 | bits(c, 32, 1) << 1 | order];
            const std::array<Rgb, 4> paint{plus(c1, d), plus(c1, -d), plus(c2, d), plus(c2, -d)};
            for (int x = 0; x < 4; ++x)
                for (int y = 0; y < 4; ++y) put(x, y, paint[etc_index(c, x, y)]);
            return;
        }
        case Etc2Mode::Planar: {
            // The three colours lie at x = 0, y = 0 (o), at x = 4 (h) and at y = 4 (v); the last
            // two positions are just outside the block.
            const Rgb o{expand6(bits(c, 57, 6)), expand7(bits(c, 56, 1) << 6 | bits(c, 49, 6)),
                        expand6(bits(c, 48, 1) << 5 | bits(c, 43, 2) << 3 | bits(c, 39, 3))};
            const Rgb h{expand6(bits(c, 34, 5) << 1 | bits(c, 32, 1)), expand7(bits(c, 25, 7)), expand6(bits(c, 19, 6))};
            const Rgb v{expand6(bits(c, 13, 6)), expand7(bits(c, 6, 7)), expand6(bits(c, 0, 6))};
            for (int x = 0; x < 4; ++x)
                for (int y = 0; y < 4; ++y) {
                    Rgb rgb;
                    for (int ch = 0; ch < 3; ++ch)
                        rgb[ch] = clamp255((x * (h[ch] - o[ch]) + y * (v[ch] - o[ch]) + 4 * o[ch] + 2) >> 2);
                    put(x, y, rgb);
                }
            return;
        }
    }
}

constexpr std::array<std::array<int, 8>, 16> eac_modifiers{{
    {-3, -6, -9, -15, 2, 5, 8, 14},  {-3, -7, -10, -13, 2, 6, 9, 12}, {-2, -5, -8, -13, 1, 4, 7, 12},
    {-2, -4, -6, -13, 1, 3, 5, 12},  {-3, -6, -8, -12, 2, 5, 7, 11},  {-3, -7, -9, -11, 2, 6, 8, 10},
    {-4, -7, -8, -11, 3, 6, 7, 10},  {-3, -5, -8, -11, 2, 4, 7, 10},  {-2, -6, -8, -10, 1, 5, 7, 9},
    {-2, -5, -8, -10, 1, 4, 7, 9},   {-2, -4, -8, -10, 1, 3, 7, 9},   {-2, -5, -7, -10, 1, 4, 6, 9},
    {-3, -4, -7, -10, 2, 3, 6, 9},   {-1, -2, -3, -10, 0, 1, 2, 9},   {-4, -6, -8, -9, 3, 5, 7, 8},
    {-3, -5, -7, -9, 2, 4, 6, 8},
}};

void decode_eac_alpha(std::uint64_t a, std::array<std::uint8_t, 64>& texels) {
    const int base = static_cast<int>(bits(a, 56, 8));
    const int multiplier = static_cast<int>(bits(a, 52, 4));
    const auto& table = eac_modifiers[bits(a, 48, 4)];
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) {
            // Indices run down the columns from the top of the 48-bit field: pixel 0 uses bits 45
            // to 47 and pixel 15 bits 0 to 2.
            const unsigned index = bits(a, 45 - 3 * static_cast<unsigned>(x * 4 + y), 3);
            // Base 128, multiplier 2, row 0 and index 3 give 128 - 30 = 98. A multiplier of 0
            // leaves the whole block at the base.
            texels[(y * 4 + x) * 4 + 3] = clamp255(base + table[index] * multiplier);
        }
}

bool decode_etc2_block(std::span<const std::uint8_t, 16> block, std::array<std::uint8_t, 64>& texels) {
    // Alpha fills every fourth byte and colour the other three, so the two halves do not overwrite
    // each other. Every bit pattern has a decoding, so no block is refused.
    decode_eac_alpha(be64(block.first(8)), texels);
    decode_etc2_colour(be64(block.last(8)), texels);
    return true;
}

// ---- ASTC ------------------------------------------------------------------------------------

struct ContextFree {
    void operator()(astcenc_context* c) const { astcenc_context_free(c); }
};

}  // namespace

std::optional<int> bc7_mode(std::span<const std::uint8_t, 16> block) {
    // The lowest set bit of byte 0 is the mode, whatever lies above it: 0x40 is mode 6, but 0x42
    // is mode 1.
    for (int mode = 0; mode < 8; ++mode)
        if (block[0] >> mode & 1) return mode;
    return std::nullopt;
}

std::optional<Bytes> decode_bc7(std::span<const std::uint8_t> blocks, std::uint32_t width, std::uint32_t height) {
    return decode_image(blocks, width, height, decode_bc7_block);
}

Etc2Mode etc2_mode(std::span<const std::uint8_t, 16> block) { return mode_of(be64(block.last(8))); }

std::string_view etc2_mode_name(Etc2Mode mode) {
    switch (mode) {
        case Etc2Mode::Individual: return "individual";
        case Etc2Mode::Differential: return "differential";
        case Etc2Mode::T: return "T";
        case Etc2Mode::H: return "H";
        case Etc2Mode::Planar: return "planar";
    }
    return "?";
}

std::optional<Bytes> decode_etc2_rgba8(std::span<const std::uint8_t> blocks, std::uint32_t width,
                                       std::uint32_t height) {
    return decode_image(blocks, width, height, decode_etc2_block);
}

std::optional<Bytes> decode_astc_srgb(std::span<const std::uint8_t> blocks, std::uint32_t width,
                                      std::uint32_t height) {
    if (!sizes_fit(blocks.size(), width, height)) return std::nullopt;
    astcenc_config config{};
    if (astcenc_config_init(ASTCENC_PRF_LDR_SRGB, 4, 4, 1, ASTCENC_PRE_FAST, ASTCENC_FLG_DECOMPRESS_ONLY, &config) !=
        ASTCENC_SUCCESS)
        return std::nullopt;
    astcenc_context* raw = nullptr;
    if (astcenc_context_alloc(&config, 1, &raw) != ASTCENC_SUCCESS) return std::nullopt;
    // Ownership passes to the pointer at once, so the context is also freed when decompression
    // fails.
    const std::unique_ptr<astcenc_context, ContextFree> context(raw);
    Bytes image(static_cast<std::size_t>(width) * height * 4);
    // The library writes straight into image through this pointer, so image must not be resized
    // before the call returns.
    void* slices[1] = {image.data()};
    astcenc_image out{width, height, 1, ASTCENC_TYPE_U8, slices};
    const astcenc_swizzle identity{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    // The context was allocated for one thread, so the thread index is 0.
    if (astcenc_decompress_image(context.get(), blocks.data(), blocks.size(), &out, &identity, 0) != ASTCENC_SUCCESS)
        return std::nullopt;
    return image;
}

// The stride is in texels and applies to both images, so padding to the right of width is skipped.
// With channels = 3 alpha is left out. Both spans must cover the region, as nothing here checks
// them.
double psnr(std::span<const std::uint8_t> original, std::span<const std::uint8_t> decoded, std::uint32_t stride,
            std::uint32_t width, std::uint32_t height, int channels) {
    double sum = 0;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                const std::size_t at = (static_cast<std::size_t>(y) * stride + x) * 4 + static_cast<std::size_t>(c);
                const double d = static_cast<double>(original[at]) - decoded[at];
                sum += d * d;
            }
    // Identical images, and empty regions, return infinity here, before a division by zero can
    // occur.
    if (sum == 0) return std::numeric_limits<double>::infinity();
    const double mse = sum / (static_cast<double>(width) * height * channels);
    // If every compared value is off by 1, the mean square error is 1 and the result about 48.13
    // dB.
    return 10 * std::log10(255.0 * 255.0 / mse);
}

// Takes the same region and stride as psnr but returns the largest single channel difference,
// which an average would hide; an empty region gives 0.
int max_difference(std::span<const std::uint8_t> original, std::span<const std::uint8_t> decoded,
                   std::uint32_t stride, std::uint32_t width, std::uint32_t height, int channels) {
    int worst = 0;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                const std::size_t at = (static_cast<std::size_t>(y) * stride + x) * 4 + static_cast<std::size_t>(c);
                worst = std::max(worst, std::abs(static_cast<int>(original[at]) - decoded[at]));
            }
    return worst;
}

}  // namespace korvel_testkit::blocks
