// UASTC LDR blocks: 128 bits read from bit 0 of byte 0 up. A block is one of 19 modes, each a
// fixed arrangement of ASTC 4×4 fields with a 4×4 weight grid:
//
//   mode code | transcoding hints | pattern | component selector | endpoints | weights
//
// The hints only steer transcoders to other block formats and never change a texel, so they are
// skipped by their length. The endpoints are bounded-integer sequences: the mode's endpoint
// range gives each value some plain bits and perhaps one trit or quint; the trits (five to a
// group, in 8 bits) or quints (three to a group, in 7) of all values come first as base-3 or
// base-5 numbers, lowest digit first, and the plain bits of each value follow. The first weight
// of each subset (its anchor, the subset's first texel in row order) is stored with one bit less,
// its top bit being zero; a dual-plane block interleaves the two planes' weights texel by texel
// and both weights of texel 0 are its anchors.
//
// Endpoints and weights are unquantised as ASTC does, and texels are interpolated as ASTC LDR
// does with linear (not sRGB) endpoint expansion; unlike ASTC, endpoints are never blue-contracted
// or swapped. Everything is fixed per mode, so the tables below are built at compile time.

#include "korvel_texture/texture/uastc.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <string>

namespace korvel_texture::texture::uastc {

namespace {

struct ModeCode {
    std::uint8_t bits;    // the code, low bit first
    std::uint8_t length;  // in bits
};

// By mode 0 to 18; the twentieth code is held back and names no mode.
constexpr std::array<ModeCode, 20> mode_codes{{
    {0x01, 4}, {0x35, 6}, {0x1D, 5}, {0x03, 5}, {0x13, 5}, {0x0B, 5}, {0x1B, 5}, {0x07, 5}, {0x17, 5}, {0x0F, 5},
    {0x02, 3}, {0x00, 2}, {0x06, 3}, {0x1F, 5}, {0x0D, 5}, {0x05, 7}, {0x15, 6}, {0x25, 6}, {0x09, 4}, {0x45, 7},
}};
constexpr unsigned reserved_code = 19;
constexpr unsigned solid_colour_mode = 8;

// The code each value of the low seven bits starts with; the codes are prefix-free, so exactly
// one matches.
constexpr std::array<std::uint8_t, 128> mode_of_prefix = [] {
    std::array<std::uint8_t, 128> table{};
    for (unsigned value = 0; value < 128; ++value) {
        unsigned matches = 0;
        for (unsigned mode = 0; mode < mode_codes.size(); ++mode)
            if ((value & ((1u << mode_codes[mode].length) - 1)) == mode_codes[mode].bits) {
                table[value] = static_cast<std::uint8_t>(mode);
                ++matches;
            }
        if (matches != 1) throw "the mode codes are not a prefix code";
    }
    return table;
}();

// ASTC's bounded-integer ranges by index: plain bits, and whether a trit or a quint joins them.
struct Range {
    std::uint8_t bits;
    bool trit;
    bool quint;
};
constexpr std::array<Range, 21> ranges{{
    {1, false, false}, {0, true, false}, {2, false, false}, {0, false, true}, {1, true, false},
    {3, false, false}, {1, false, true}, {2, true, false},  {4, false, false}, {2, false, true},
    {3, true, false},  {5, false, false}, {3, false, true}, {4, true, false}, {6, false, false},
    {4, false, true},  {5, true, false},  {7, false, false}, {5, false, true}, {6, true, false},
    {8, false, false},
}};

// `value`'s `bits` bits repeated from the top down to fill `width` bits.
constexpr unsigned replicate(unsigned value, unsigned bits, unsigned width) {
    unsigned out = 0;
    for (int at = static_cast<int>(width) - static_cast<int>(bits); at > -static_cast<int>(bits); at -= bits)
        out |= at >= 0 ? value << at : value >> -at;
    return out & ((1u << width) - 1);
}

// An endpoint value of range `range_index` (digit above the plain bits) to 0..255, by ASTC's
// colour unquantisation.
constexpr std::uint8_t unquantize_endpoint(unsigned range_index, unsigned value) {
    const Range range = ranges[range_index];
    if (!range.trit && !range.quint) return static_cast<std::uint8_t>(replicate(value, range.bits, 8));
    const unsigned low = value & ((1u << range.bits) - 1);
    const unsigned digit = value >> range.bits;
    const unsigned a = (low & 1) ? 0x1FF : 0;
    const auto bit = [low](unsigned i) { return (low >> i) & 1u; };
    const unsigned b = bit(1), c = bit(2), d = bit(3), e = bit(4), f = bit(5);
    unsigned spread = 0;  // ASTC's B: the bits above bit 0 spread over 9 bits
    unsigned scale = 0;   // ASTC's C
    if (range.trit) {
        switch (range.bits) {
        case 1: scale = 204; break;
        case 2: scale = 93, spread = b << 8 | b << 4 | b << 2 | b << 1; break;
        case 3: scale = 44, spread = c << 8 | b << 7 | c << 3 | b << 2 | c << 1 | b; break;
        case 4: scale = 22, spread = d << 8 | c << 7 | b << 6 | d << 2 | c << 1 | b; break;
        case 5: scale = 11, spread = e << 8 | d << 7 | c << 6 | b << 5 | e << 1 | d; break;
        case 6: scale = 5, spread = f << 8 | e << 7 | d << 6 | c << 5 | b << 4 | f; break;
        default: break;
        }
    } else {
        switch (range.bits) {
        case 1: scale = 113; break;
        case 2: scale = 54, spread = b << 8 | b << 3 | b << 2; break;
        case 3: scale = 26, spread = c << 8 | b << 7 | c << 2 | b << 1 | c; break;
        case 4: scale = 13, spread = d << 8 | c << 7 | b << 6 | d << 1 | c; break;
        case 5: scale = 6, spread = e << 8 | d << 7 | c << 6 | b << 5 | e; break;
        default: break;
        }
    }
    const unsigned t = (digit * scale + spread) ^ a;
    return static_cast<std::uint8_t>((a & 0x80) | (t >> 2));
}

// Every range's values unquantised, by range index and value.
constexpr auto endpoint_values = [] {
    std::array<std::array<std::uint8_t, 256>, ranges.size()> table{};
    for (unsigned r = 0; r < ranges.size(); ++r) {
        const unsigned levels = (1u << ranges[r].bits) * (ranges[r].trit ? 3 : ranges[r].quint ? 5 : 1);
        for (unsigned v = 0; v < levels; ++v) table[r][v] = unquantize_endpoint(r, v);
    }
    return table;
}();

// Weights of 1 to 5 bits to 0..64: the bits replicated to six, and one added above 32.
constexpr auto weight_values = [] {
    std::array<std::array<std::uint8_t, 32>, 6> table{};
    for (unsigned bits = 1; bits <= 5; ++bits)
        for (unsigned v = 0; v < (1u << bits); ++v) {
            const unsigned six = replicate(v, bits, 6);
            table[bits][v] = static_cast<std::uint8_t>(six > 32 ? six + 1 : six);
        }
    return table;
}();

// ASTC's partition function for a block of fewer than 31 texels.
constexpr std::uint32_t hash52(std::uint32_t p) {
    p ^= p >> 15;
    p -= p << 17;
    p += p << 7;
    p += p << 4;
    p ^= p >> 5;
    p += p << 16;
    p ^= p >> 7;
    p ^= p >> 3;
    p ^= p << 6;
    p ^= p >> 17;
    return p;
}

constexpr unsigned astc_partition(unsigned seed, unsigned x, unsigned y, unsigned count) {
    x <<= 1;
    y <<= 1;
    seed += (count - 1) * 1024;
    const std::uint32_t r = hash52(seed);
    unsigned s[6]{};
    for (unsigned i = 0; i < 6; ++i) s[i] = (r >> (4 * i) & 0xF) * (r >> (4 * i) & 0xF);
    unsigned sh1 = 0, sh2 = 0;
    if (seed & 1) {
        sh1 = (seed & 2) ? 4 : 5;
        sh2 = count == 3 ? 6 : 5;
    } else {
        sh1 = count == 3 ? 6 : 5;
        sh2 = (seed & 2) ? 4 : 5;
    }
    // The third coordinate's terms and the fourth partition are always zero here.
    const unsigned a = ((s[0] >> sh1) * x + (s[1] >> sh2) * y + (r >> 14)) & 0x3F;
    const unsigned b = ((s[2] >> sh1) * x + (s[3] >> sh2) * y + (r >> 10)) & 0x3F;
    const unsigned c = count < 3 ? 0 : ((s[4] >> sh1) * x + (s[5] >> sh2) * y + (r >> 6)) & 0x3F;
    if (a >= b && a >= c) return 0;
    if (b >= c) return 1;
    return 2;
}

// One partition pattern: each texel's subset (two bits a texel, texel 0 lowest) and the texels
// whose weight is stored with one bit less.
struct Pattern {
    std::uint32_t subsets = 0;
    std::uint16_t anchors = 1;
};

template <std::size_t N>
constexpr std::array<Pattern, N> patterns(const std::array<std::uint16_t, N>& seeds, unsigned count) {
    std::array<Pattern, N> out{};
    for (std::size_t p = 0; p < N; ++p) {
        unsigned seen = 0;
        Pattern pattern{.subsets = 0, .anchors = 0};
        for (unsigned t = 0; t < 16; ++t) {
            const unsigned subset = astc_partition(seeds[p], t % 4, t / 4, count);
            pattern.subsets |= subset << (2 * t);
            if (!(seen & (1u << subset))) pattern.anchors |= static_cast<std::uint16_t>(1u << t);
            seen |= 1u << subset;
        }
        out[p] = pattern;
    }
    return out;
}

// The ASTC partition seeds of the patterns that UASTC's partitioned modes may name: the two-subset
// patterns BC7 also has, the three-subset ones, and the two-subset patterns of mode 7 (those of
// BC7's three-subset patterns whose subsets ASTC can give with two).
constexpr std::array<std::uint16_t, 30> two_subset_seeds{28,  20,  16,  29,  91,  9,   107, 72,  149, 204,
                                                         50,  114, 496, 17,  78,  39,  252, 828, 43,  156,
                                                         116, 210, 476, 273, 684, 359, 246, 195, 694, 524};
constexpr std::array<std::uint16_t, 11> three_subset_seeds{260, 74, 32, 156, 183, 15, 745, 0, 335, 902, 254};
constexpr std::array<std::uint16_t, 19> mode7_seeds{36,  48,  61,  137, 161, 183, 226, 281, 302, 307,
                                                    479, 495, 593, 594, 605, 799, 812, 988, 993};

constexpr auto two_subset_patterns = patterns(two_subset_seeds, 2);
constexpr auto three_subset_patterns = patterns(three_subset_seeds, 3);
constexpr auto mode7_patterns = patterns(mode7_seeds, 2);
constexpr Pattern one_subset{};

struct Mode {
    std::uint8_t hint_bits;     // transcoding hints after the mode code
    std::uint8_t pattern_bits;  // 0 without partitions
    std::uint8_t pattern_count;
    const Pattern* patterns;
    std::uint8_t subsets;
    bool dual_plane;
    bool selects_component;    // a dual-plane block names its second plane's component in 2 bits;
                               // the luminance-alpha one always gives it alpha
    std::uint8_t components;   // endpoint components: 2 luminance and alpha, 3 RGB, 4 RGBA
    std::uint8_t endpoint_range;
    std::uint8_t weight_bits;
};

constexpr std::array<Mode, 19> modes{{
    {15, 0, 1, &one_subset, 1, false, false, 3, 19, 4},                     // 0
    {15, 0, 1, &one_subset, 1, false, false, 3, 20, 2},                     // 1
    {15, 5, 30, two_subset_patterns.data(), 2, false, false, 3, 8, 3},      // 2
    {15, 4, 11, three_subset_patterns.data(), 3, false, false, 3, 7, 2},    // 3
    {15, 5, 30, two_subset_patterns.data(), 2, false, false, 3, 12, 2},     // 4
    {15, 0, 1, &one_subset, 1, false, false, 3, 20, 3},                     // 5
    {15, 0, 1, &one_subset, 1, true, true, 3, 18, 2},                       // 6
    {15, 5, 19, mode7_patterns.data(), 2, false, false, 3, 12, 2},          // 7
    {0, 0, 1, &one_subset, 1, false, false, 4, 20, 0},                      // 8, solid colour
    {23, 5, 30, two_subset_patterns.data(), 2, false, false, 4, 8, 2},      // 9
    {17, 0, 1, &one_subset, 1, false, false, 4, 13, 4},                     // 10
    {17, 0, 1, &one_subset, 1, true, true, 4, 13, 2},                       // 11
    {17, 0, 1, &one_subset, 1, false, false, 4, 19, 3},                     // 12
    {23, 0, 1, &one_subset, 1, true, true, 4, 20, 1},                       // 13
    {23, 0, 1, &one_subset, 1, false, false, 4, 20, 2},                     // 14
    {23, 0, 1, &one_subset, 1, false, false, 2, 20, 4},                     // 15
    {23, 5, 30, two_subset_patterns.data(), 2, false, false, 2, 20, 2},     // 16
    {23, 0, 1, &one_subset, 1, true, false, 2, 20, 2},                      // 17
    {15, 0, 1, &one_subset, 1, false, false, 3, 11, 5},                     // 18
}};

__extension__ using Block128 = unsigned __int128;

// The block's bits, taken from the low end.
class Bits {
public:
    explicit Bits(std::span<const std::uint8_t, 16> block) {
        std::uint64_t low = 0, high = 0;
        std::memcpy(&low, block.data(), 8);
        std::memcpy(&high, block.data() + 8, 8);
        if constexpr (std::endian::native == std::endian::big) {
            low = std::byteswap(low);
            high = std::byteswap(high);
        }
        bits_ = Block128{high} << 64 | low;
    }
    // At most 8 bits. The masked count tells the compiler that the shift stays below 64, so the
    // 128-bit shift needs none of the selects that a longer one would; every field waits on the
    // shift before it, and the selects cost about a third of a block's time.
    unsigned take(unsigned count) {
        const unsigned value = static_cast<unsigned>(bits_) & ((1u << count) - 1);
        bits_ >>= count & 15;
        return value;
    }
    void skip(unsigned count) { bits_ >>= count; }

private:
    Block128 bits_ = 0;
};

// Bits of the last trit or quint group by the number of values it carries.
constexpr std::array<std::uint8_t, 6> trit_group_bits{0, 2, 4, 5, 7, 8};
constexpr std::array<std::uint8_t, 4> quint_group_bits{0, 3, 5, 7};

// The mode's endpoint values (subset by subset, each component's low then high value) unquantised.
void read_endpoints(Bits& bits, const Mode& mode, std::span<std::uint8_t, 24> out) {
    const Range range = ranges[mode.endpoint_range];
    const unsigned count = 2u * mode.components * mode.subsets;
    const unsigned per_group = range.trit ? 5 : range.quint ? 3 : 0;
    std::array<unsigned, 8> groups{};
    if (per_group) {
        const unsigned group_count = (count + per_group - 1) / per_group;
        for (unsigned g = 0; g < group_count; ++g) {
            const unsigned carried = g + 1 < group_count ? per_group : count - g * per_group;
            groups[g] = bits.take(range.trit ? trit_group_bits[carried] : quint_group_bits[carried]);
        }
    }
    const unsigned base = range.trit ? 3 : 5;
    const auto& values = endpoint_values[mode.endpoint_range];
    for (unsigned i = 0; i < count; ++i) {
        unsigned value = bits.take(range.bits);
        if (per_group) {
            unsigned& group = groups[i / per_group];
            value |= (group % base) << range.bits;
            group /= base;
        }
        out[i] = values[value];
    }
}

// ASTC's LDR interpolation of two 8-bit endpoints widened to 16 bits (e × 257) by a weight of
// 0..64, taken back to 8 bits: ((x × 257 + 32) >> 6) >> 8 with x = low × (64 − w) + high × w,
// which equals (x + ((x + 32) >> 8)) >> 6 and so stays within 16 bits. Each texel's four channels
// are laid out side by side so that the loop runs in vector registers.
void interpolate(const std::array<std::uint8_t, 64>& low, const std::array<std::uint8_t, 64>& high,
                 const std::array<std::uint8_t, 64>& weight, std::span<std::uint8_t, 64> out) {
    for (unsigned i = 0; i < 64; ++i) {
        const auto x = static_cast<std::uint16_t>(low[i] * (64 - weight[i]) + high[i] * weight[i]);
        out[i] = static_cast<std::uint8_t>((x + ((x + 32) >> 8)) >> 6);
    }
}

}  // namespace

std::optional<unsigned> block_mode(std::span<const std::uint8_t, 16> block) {
    const unsigned mode = mode_of_prefix[block[0] & 0x7F];
    if (mode == reserved_code) return std::nullopt;
    return mode;
}

TextResult<void> unpack_block(std::span<const std::uint8_t, 16> block, std::span<std::uint8_t, 64> out) {
    const auto malformed = [] { return std::unexpected(std::string("Malformed UASTC source block")); };
    const auto mode_index = block_mode(block);
    if (!mode_index) return malformed();
    const Mode& mode = modes[*mode_index];
    Bits bits(block);
    bits.skip(mode_codes[*mode_index].length + mode.hint_bits);

    if (*mode_index == solid_colour_mode) {
        std::array<std::uint8_t, 4> rgba{};
        for (auto& channel : rgba) channel = static_cast<std::uint8_t>(bits.take(8));
        for (unsigned t = 0; t < 16; ++t)
            for (unsigned c = 0; c < 4; ++c) out[4 * t + c] = rgba[c];
        return {};
    }

    const unsigned pattern_index = bits.take(mode.pattern_bits);
    if (pattern_index >= mode.pattern_count) return malformed();
    const Pattern& pattern = mode.patterns[pattern_index];
    const unsigned second_plane = mode.selects_component ? bits.take(2) : 3;

    std::array<std::uint8_t, 24> values{};
    read_endpoints(bits, mode, values);
    // Each subset's two endpoints as RGBA; luminance fills red, green and blue, and RGB endpoints
    // are opaque.
    std::array<std::array<std::uint8_t, 8>, 3> endpoints{};
    for (unsigned s = 0; s < mode.subsets; ++s) {
        const std::uint8_t* v = values.data() + 2 * mode.components * s;
        auto& e = endpoints[s];
        for (unsigned end = 0; end < 2; ++end) {
            if (mode.components == 2) {
                e[end * 4 + 0] = e[end * 4 + 1] = e[end * 4 + 2] = v[end];
                e[end * 4 + 3] = v[2 + end];
            } else {
                for (unsigned c = 0; c < 3; ++c) e[end * 4 + c] = v[2 * c + end];
                e[end * 4 + 3] = mode.components == 4 ? v[6 + end] : 255;
            }
        }
    }

    // Per texel and channel: the subset's two endpoints and the weight of the channel's plane.
    std::array<std::uint8_t, 64> low{}, high{}, weight{};
    const auto& weights = weight_values[mode.weight_bits];
    for (unsigned t = 0; t < 16; ++t) {
        const unsigned anchor = (pattern.anchors >> t) & 1;
        const std::uint32_t all = weights[bits.take(mode.weight_bits - anchor)] * 0x01010101u;
        std::memcpy(weight.data() + 4 * t, &all, 4);
        if (mode.dual_plane) weight[4 * t + second_plane] = weights[bits.take(mode.weight_bits - anchor)];
        const auto& e = endpoints[(pattern.subsets >> (2 * t)) & 3];
        std::memcpy(low.data() + 4 * t, e.data(), 4);
        std::memcpy(high.data() + 4 * t, e.data() + 4, 4);
    }
    interpolate(low, high, weight, out);
    return {};
}

}  // namespace korvel_texture::texture::uastc
