// BC7 in two of its eight modes. Mode 6 (one subset, RGBA endpoints of seven bits plus a p-bit
// each, sixteen steps) serves every block; mode 1 (two subsets from a table of 64 partitions, RGB
// endpoints of six bits plus a p-bit shared by each subset's pair, eight steps) serves opaque
// blocks with more than two colours, such as a coloured line crossing a black one on white paper,
// which no single line through colour space can hold.
//
// Quality choices: a solid block is looked up in a table of the endpoint pairs that hit each value
// at each index, so it comes back exactly in almost every case. Any other block starts from the
// principal axis of its texels, tries every p-bit pair (only 1 and 1 when opaque, so that alpha
// stays 255), and refines the endpoints twice by least squares on the chosen indices; texels take
// the nearest palette entry. An opaque block that mode 6 leaves with more than an average squared
// error of 1 per channel also tries mode 1 on the two partitions whose subsets lie closest to a
// line each, fitted the same way with one refinement, and keeps the better block.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "block_encoders.hpp"

namespace korvel_content::block_encoders {

namespace {

constexpr std::array<int, 16> weights4{0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};
constexpr std::array<int, 8> weights3{0, 9, 18, 27, 37, 46, 55, 64};

int interpolate(int a, int b, int w) { return ((64 - w) * a + w * b + 32) >> 6; }

using Index = std::array<std::uint8_t, 16>;
// Sets of texels: bit t stands for texel t.
constexpr std::uint16_t all_texels = 0xFFFF;
bool has(std::uint16_t mask, int texel) { return (mask >> texel & 1) != 0; }

template <std::size_t C>
using Vec = std::array<double, C>;

// ---- Fitting, shared by both modes -----------------------------------------------------------

// The line through a set of texels' first C channels: their mean, their principal axis and how
// far they reach along it either side of the mean.
template <std::size_t C>
struct Line {
    Vec<C> mean{}, axis{};
    double lo = 0, hi = 0;
    bool empty = true;

    std::pair<Vec<C>, Vec<C>> ends() const {
        Vec<C> a, b;
        for (std::size_t c = 0; c < C; ++c) {
            a[c] = mean[c] + lo * axis[c];
            b[c] = mean[c] + hi * axis[c];
        }
        return {a, b};
    }
};

template <std::size_t C>
Line<C> principal_line(const Texels& t, std::uint16_t mask) {
    Line<C> line;
    int n = 0;
    for (int texel = 0; texel < 16; ++texel)
        if (has(mask, texel)) {
            ++n;
            for (std::size_t c = 0; c < C; ++c) line.mean[c] += t[texel * 4 + c];
        }
    if (n == 0) return line;
    line.empty = false;
    for (double& m : line.mean) m /= n;
    std::array<Vec<C>, C> cov{};
    for (int texel = 0; texel < 16; ++texel)
        if (has(mask, texel))
            for (std::size_t i = 0; i < C; ++i)
                for (std::size_t j = 0; j < C; ++j)
                    cov[i][j] += (t[texel * 4 + i] - line.mean[i]) * (t[texel * 4 + j] - line.mean[j]);
    // Power iteration from the row of the largest variance.
    std::size_t widest = 0;
    for (std::size_t c = 1; c < C; ++c)
        if (cov[c][c] > cov[widest][widest]) widest = c;
    line.axis = cov[widest];
    for (int round = 0; round < 8; ++round) {
        Vec<C> next{};
        for (std::size_t i = 0; i < C; ++i)
            for (std::size_t j = 0; j < C; ++j) next[i] += cov[i][j] * line.axis[j];
        double norm = 0;
        for (double v : next) norm += v * v;
        if (norm < 1e-12) break;  // all texels alike: any axis will do
        norm = std::sqrt(norm);
        for (std::size_t c = 0; c < C; ++c) line.axis[c] = next[c] / norm;
    }
    for (int texel = 0; texel < 16; ++texel)
        if (has(mask, texel)) {
            double along = 0;
            for (std::size_t c = 0; c < C; ++c) along += (t[texel * 4 + c] - line.mean[c]) * line.axis[c];
            line.lo = std::min(line.lo, along);
            line.hi = std::max(line.hi, along);
        }
    return line;
}

// The endpoints that best reproduce the texels with the chosen indices, by least squares; false
// when all of them share one weight.
template <std::size_t C, std::size_t N>
bool least_squares(const Texels& t, std::uint16_t mask, const Index& index, const std::array<int, N>& weights,
                   Vec<C>& a, Vec<C>& b) {
    double aa = 0, ab = 0, bb = 0;
    Vec<C> ax{}, bx{};
    for (int texel = 0; texel < 16; ++texel) {
        if (!has(mask, texel)) continue;
        const double w = weights[index[texel]] / 64.0, u = 1 - w;
        aa += u * u;
        ab += u * w;
        bb += w * w;
        for (std::size_t c = 0; c < C; ++c) {
            ax[c] += u * t[texel * 4 + c];
            bx[c] += w * t[texel * 4 + c];
        }
    }
    const double det = aa * bb - ab * ab;
    if (std::abs(det) < 1e-9) return false;
    for (std::size_t c = 0; c < C; ++c) {
        a[c] = (bb * ax[c] - ab * bx[c]) / det;
        b[c] = (aa * bx[c] - ab * ax[c]) / det;
    }
    return true;
}

// Each texel of the set takes its nearest palette entry over the first `counted` channels; the
// summed squared error.
template <std::size_t N, std::size_t C>
std::uint32_t assign(const Texels& t, std::uint16_t mask, const std::array<std::array<int, C>, N>& palette,
                     std::size_t counted, Index& index) {
    std::uint32_t total = 0;
    for (int texel = 0; texel < 16; ++texel) {
        if (!has(mask, texel)) continue;
        std::uint32_t best = UINT32_MAX;
        for (std::size_t i = 0; i < N; ++i) {
            std::uint32_t error = 0;
            for (std::size_t c = 0; c < counted; ++c) {
                const int d = palette[i][c] - t[texel * 4 + c];
                error += static_cast<std::uint32_t>(d * d);
            }
            if (error < best) {
                best = error;
                index[texel] = static_cast<std::uint8_t>(i);
            }
        }
        total += best;
    }
    return total;
}

// ---- Mode 6 ----------------------------------------------------------------------------------

// Endpoint values as the decoder sees them: seven bits shifted up with the endpoint's p-bit below.
struct Endpoints {
    std::array<std::array<int, 4>, 2> value{};
    std::array<int, 2> pbit{};
};

struct Fit {
    std::uint32_t error = UINT32_MAX;
    Endpoints ends;
    Index index{};
};

// For each p-bit pair, each index below 8 (the first index's top bit is implied zero, and the
// upper eight mirror the lower) and each target value: the endpoint pair whose interpolation at
// that index comes nearest, and how far it stays.
struct SolidEntry {
    std::uint8_t e0 = 0, e1 = 0, error = 255;
};
using SolidTable = std::array<std::array<std::array<SolidEntry, 256>, 8>, 4>;

SolidTable build_solid_table() {
    SolidTable table{};
    for (int pair = 0; pair < 4; ++pair) {
        const int p0 = pair >> 1, p1 = pair & 1;
        for (int i = 0; i < 8; ++i) {
            auto& row = table[pair][i];
            for (int e0 = p0; e0 < 256; e0 += 2)
                for (int e1 = p1; e1 < 256; e1 += 2) {
                    SolidEntry& entry = row[interpolate(e0, e1, weights4[i])];
                    if (entry.error != 0) entry = {static_cast<std::uint8_t>(e0), static_cast<std::uint8_t>(e1), 0};
                }
            // Values no pair reaches take the nearest value that one does.
            for (int v = 0; v < 256; ++v) {
                if (row[v].error == 0) continue;
                for (int d = 1; d < 256; ++d) {
                    const int near = v - d >= 0 && row[v - d].error == 0 ? v - d : v + d < 256 && row[v + d].error == 0 ? v + d : -1;
                    if (near < 0) continue;
                    row[v] = {row[near].e0, row[near].e1, static_cast<std::uint8_t>(d)};
                    break;
                }
            }
        }
    }
    return table;
}

const SolidTable& solid_table() {
    static const SolidTable table = build_solid_table();
    return table;
}

bool is_solid(const Texels& t, bool opaque) {
    for (int texel = 1; texel < 16; ++texel)
        for (int c = 0; c < (opaque ? 3 : 4); ++c)
            if (t[texel * 4 + c] != t[c]) return false;
    return true;
}

Fit fit_solid(const Texels& t, bool opaque) {
    const SolidTable& table = solid_table();
    Fit best;
    for (int pair = opaque ? 3 : 0; pair < 4; ++pair)
        for (int i = 0; i < 8; ++i) {
            std::uint32_t error = 0;
            Endpoints ends{.pbit = {pair >> 1, pair & 1}};
            for (int c = 0; c < 4; ++c) {
                const SolidEntry& e = table[pair][i][opaque && c == 3 ? 255 : t[c]];
                error += static_cast<std::uint32_t>(e.error * e.error);
                ends.value[0][c] = e.e0;
                ends.value[1][c] = e.e1;
            }
            if (error < best.error) {
                best = {error, ends, {}};
                best.index.fill(static_cast<std::uint8_t>(i));
            }
        }
    return best;
}

// The endpoint values nearest to the real endpoints a and b with the given p-bits; an opaque
// block keeps alpha at 255 (seven bits of 127 and a p-bit of 1).
Endpoints quantize(const Vec<4>& a, const Vec<4>& b, int p0, int p1, bool opaque) {
    Endpoints ends{.pbit = {p0, p1}};
    for (int e = 0; e < 2; ++e) {
        const Vec<4>& v = e == 0 ? a : b;
        const int p = ends.pbit[e];
        for (int c = 0; c < 4; ++c) {
            const double target = std::clamp(v[c], 0.0, 255.0);
            const int q = std::clamp(static_cast<int>(std::lround((target - p) / 2)), 0, 127);
            ends.value[e][c] = opaque && c == 3 ? 255 : q << 1 | p;
        }
    }
    return ends;
}

// Every p-bit pair (an opaque block only 1 and 1) for the endpoints; an opaque block's alpha does
// not count towards the error: it is 255 whatever the texels say.
void try_endpoints(const Texels& t, const Vec<4>& a, const Vec<4>& b, bool opaque, Fit& best) {
    for (int pair = opaque ? 3 : 0; pair < 4; ++pair) {
        Fit fit{0, quantize(a, b, pair >> 1, pair & 1, opaque), {}};
        std::array<std::array<int, 4>, 16> palette;
        for (int i = 0; i < 16; ++i)
            for (int c = 0; c < 4; ++c)
                palette[i][c] = interpolate(fit.ends.value[0][c], fit.ends.value[1][c], weights4[i]);
        fit.error = assign(t, all_texels, palette, opaque ? 3 : 4, fit.index);
        if (fit.error < best.error) best = fit;
    }
}

Fit fit_mode6(const Texels& t, bool opaque) {
    Fit best;
    auto [a, b] = principal_line<4>(t, all_texels).ends();
    try_endpoints(t, a, b, opaque, best);
    for (int round = 0; round < 2 && best.error > 0; ++round) {
        if (!least_squares<4>(t, all_texels, best.index, weights4, a, b)) break;
        try_endpoints(t, a, b, opaque, best);
    }
    return best;
}

// ---- Mode 1 ----------------------------------------------------------------------------------

// Two-subset partitions: bit t set puts texel t in subset 1.
constexpr std::array<std::uint16_t, 64> partitions{
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80, 0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8,
    0xFF00, 0xFFF0, 0xF000, 0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE, 0x088C, 0x3110,
    0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C, 0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696,
    0xA55A, 0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660, 0x0272, 0x04E4, 0x4E40, 0x2720,
    0xC936, 0x936C, 0x39C6, 0x639C, 0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22};
// The texel of subset 1 whose index has its top bit implied zero (subset 0's is texel 0).
constexpr std::array<std::uint8_t, 64> anchors{
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 2,  8, 2,  2, 8,  8,  15, 2,  8,  2, 2,
    8,  8,  2,  2,  15, 15, 6,  8,  2,  8,  15, 15, 2,  8,  2,  2,  2,  15, 15, 6, 6,  2,  6,  8,  15, 15, 2, 2,
    15, 15, 15, 15, 15, 2,  2,  15};

std::uint16_t subset_mask(int partition, int subset) {
    return static_cast<std::uint16_t>(subset == 1 ? partitions[partition] : ~partitions[partition]);
}

// Six bits and a p-bit make seven; the decoder widens seven bits to eight by repeating the top one.
int widen7(int seven) { return seven << 1 | seven >> 6; }

// One subset's endpoints in six bits each, its shared p-bit and its texels' indices.
struct SubsetFit {
    std::uint32_t error = UINT32_MAX;
    std::array<std::array<int, 3>, 2> six{};
    int pbit = 0;
    Index index{};  // for the subset's texels only
};

struct Mode1Fit {
    std::uint32_t error = UINT32_MAX;
    int partition = 0;
    std::array<SubsetFit, 2> subset;
};

// The six-bit value whose widened seven-bit form with p-bit p comes nearest to `target`.
int nearest_six(double target, int p) {
    const double seven = std::clamp(target, 0.0, 255.0) * 127 / 255;
    const int low = std::clamp(static_cast<int>(std::floor((seven - p) / 2)), 0, 63);
    const int high = std::min(low + 1, 63);
    return std::abs(widen7(low << 1 | p) - target) <= std::abs(widen7(high << 1 | p) - target) ? low : high;
}

void try_subset_ends(const Texels& t, std::uint16_t mask, const Vec<3>& a, const Vec<3>& b, SubsetFit& best) {
    for (int p = 0; p < 2; ++p) {
        SubsetFit fit{0, {}, p, {}};
        for (int c = 0; c < 3; ++c) {
            fit.six[0][c] = nearest_six(a[c], p);
            fit.six[1][c] = nearest_six(b[c], p);
        }
        std::array<std::array<int, 3>, 8> palette;
        for (int i = 0; i < 8; ++i)
            for (int c = 0; c < 3; ++c)
                palette[i][c] = interpolate(widen7(fit.six[0][c] << 1 | p), widen7(fit.six[1][c] << 1 | p), weights3[i]);
        fit.error = assign(t, mask, palette, 3, fit.index);
        if (fit.error < best.error) best = fit;
    }
}

SubsetFit fit_subset(const Texels& t, std::uint16_t mask) {
    const Line<3> line = principal_line<3>(t, mask);
    if (line.empty) return {0, {}, 0, {}};
    SubsetFit best;
    auto [a, b] = line.ends();
    try_subset_ends(t, mask, a, b, best);
    if (best.error > 0 && least_squares<3>(t, mask, best.index, weights3, a, b)) try_subset_ends(t, mask, a, b, best);
    return best;
}

// How far each partition's subsets lie from a line each (the variance off their principal lines,
// summed): a cheap stand-in for the error of a fit. The 128 subsets are worked side by side, lane
// s × 64 + p for subset s of partition p, so that the long chains of dependent steps of one
// subset's line (the power iteration above all) overlap with the others' instead of waiting on
// themselves. Each lane does what principal_line does for its subset, and then sums what
// it leaves over, operation for operation and in the same order, so the figures, and with them the blocks, are the same: a
// texel outside the subset enters with its differences multiplied by 0, which adds a zero to sums
// that began at +0 and so can never be −0, leaving them as they were.
struct SubsetLanes {
    static constexpr std::size_t lanes = 128;
    using Row = std::array<double, lanes>;
    std::array<Row, 16> weight{};  // 1 where the texel belongs to the lane's subset, else 0
    Row count{};
    SubsetLanes() {
        for (std::size_t lane = 0; lane < lanes; ++lane) {
            const std::uint16_t mask = subset_mask(static_cast<int>(lane % 64), static_cast<int>(lane / 64));
            for (int texel = 0; texel < 16; ++texel) {
                weight[static_cast<std::size_t>(texel)][lane] = has(mask, texel) ? 1.0 : 0.0;
                count[lane] += has(mask, texel) ? 1.0 : 0.0;
            }
        }
    }
};

const SubsetLanes& subset_lanes() {
    static const SubsetLanes lanes;
    return lanes;
}

std::array<double, 64> partition_spreads(const Texels& t) {
    constexpr std::size_t L = SubsetLanes::lanes;
    using Row = SubsetLanes::Row;
    const SubsetLanes& s = subset_lanes();
    // Means: the sums are of whole numbers, exact in any order.
    std::array<Row, 3> mean{};
    for (std::size_t texel = 0; texel < 16; ++texel)
        for (std::size_t c = 0; c < 3; ++c) {
            const double v = t[texel * 4 + c];
            for (std::size_t l = 0; l < L; ++l) mean[c][l] += v * s.weight[texel][l];
        }
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t l = 0; l < L; ++l) mean[c][l] = s.count[l] > 0 ? mean[c][l] / s.count[l] : 0.0;
    // The covariances, texel by texel; the matrix is symmetric to the bit (a product does not
    // depend on its order), so six of its nine entries are kept.
    Row c00{}, c01{}, c02{}, c11{}, c12{}, c22{};
    for (std::size_t texel = 0; texel < 16; ++texel) {
        const double r = t[texel * 4], g = t[texel * 4 + 1], b = t[texel * 4 + 2];
        const Row& w = s.weight[texel];
        for (std::size_t l = 0; l < L; ++l) {
            const double d0 = (r - mean[0][l]) * w[l], d1 = (g - mean[1][l]) * w[l], d2 = (b - mean[2][l]) * w[l];
            c00[l] += d0 * d0;
            c01[l] += d0 * d1;
            c02[l] += d0 * d2;
            c11[l] += d1 * d1;
            c12[l] += d1 * d2;
            c22[l] += d2 * d2;
        }
    }
    // Power iteration from the row of the largest variance; a lane whose texels are all alike
    // keeps the axis it has.
    std::array<Row, 3> axis;
    for (std::size_t l = 0; l < L; ++l) {
        int widest = 0;
        if (c11[l] > c00[l]) widest = 1;
        if (c22[l] > (widest == 0 ? c00[l] : c11[l])) widest = 2;
        axis[0][l] = widest == 0 ? c00[l] : widest == 1 ? c01[l] : c02[l];
        axis[1][l] = widest == 0 ? c01[l] : widest == 1 ? c11[l] : c12[l];
        axis[2][l] = widest == 0 ? c02[l] : widest == 1 ? c12[l] : c22[l];
    }
    std::array<bool, L> settled{};
    for (int round = 0; round < 8; ++round)
        for (std::size_t l = 0; l < L; ++l) {
            if (settled[l]) continue;
            const double a0 = axis[0][l], a1 = axis[1][l], a2 = axis[2][l];
            const double n0 = ((0.0 + c00[l] * a0) + c01[l] * a1) + c02[l] * a2;
            const double n1 = ((0.0 + c01[l] * a0) + c11[l] * a1) + c12[l] * a2;
            const double n2 = ((0.0 + c02[l] * a0) + c12[l] * a1) + c22[l] * a2;
            double norm = ((0.0 + n0 * n0) + n1 * n1) + n2 * n2;
            if (norm < 1e-12) {
                settled[l] = true;
                continue;
            }
            norm = std::sqrt(norm);
            axis[0][l] = n0 / norm;
            axis[1][l] = n1 / norm;
            axis[2][l] = n2 / norm;
        }
    // What each line leaves over.
    Row off{};
    for (std::size_t texel = 0; texel < 16; ++texel) {
        const double r = t[texel * 4], g = t[texel * 4 + 1], b = t[texel * 4 + 2];
        const Row& w = s.weight[texel];
        for (std::size_t l = 0; l < L; ++l) {
            const double d0 = (r - mean[0][l]) * w[l], d1 = (g - mean[1][l]) * w[l], d2 = (b - mean[2][l]) * w[l];
            const double along = ((0.0 + d0 * axis[0][l]) + d1 * axis[1][l]) + d2 * axis[2][l];
            const double square = ((0.0 + d0 * d0) + d1 * d1) + d2 * d2;
            off[l] += square - along * along;
        }
    }
    std::array<double, 64> spread;
    for (std::size_t p = 0; p < 64; ++p) spread[p] = (0.0 + off[p]) + off[64 + p];
    return spread;
}

Mode1Fit fit_mode1(const Texels& t) {
    std::array<std::pair<double, int>, 64> ranked;
    const std::array<double, 64> spread = partition_spreads(t);
    for (int p = 0; p < 64; ++p) ranked[p] = {spread[static_cast<std::size_t>(p)], p};
    std::partial_sort(ranked.begin(), ranked.begin() + 2, ranked.end());
    Mode1Fit best;
    for (int k = 0; k < 2; ++k) {
        const int partition = ranked[k].second;
        Mode1Fit fit{0, partition, {fit_subset(t, subset_mask(partition, 0)), fit_subset(t, subset_mask(partition, 1))}};
        fit.error = fit.subset[0].error + fit.subset[1].error;
        if (fit.error < best.error) best = fit;
    }
    return best;
}

// ---- Packing ---------------------------------------------------------------------------------

// Bits go in from the least significant bit of byte 0 upwards.
struct BitWriter {
    Block& out;
    unsigned at = 0;
    void put(unsigned value, unsigned count) {
        for (unsigned i = 0; i < count; ++i, ++at)
            out[at / 8] = static_cast<std::uint8_t>(out[at / 8] | ((value >> i) & 1) << (at % 8));
    }
};

Block pack_mode6(Fit fit) {
    // The first texel's index must have its top bit clear: mirror the block when it does not.
    if (fit.index[0] >= 8) {
        std::swap(fit.ends.value[0], fit.ends.value[1]);
        std::swap(fit.ends.pbit[0], fit.ends.pbit[1]);
        for (auto& i : fit.index) i = static_cast<std::uint8_t>(15 - i);
    }
    Block out{};
    BitWriter bits{out};
    bits.put(1u << 6, 7);  // mode 6
    for (int c = 0; c < 4; ++c)
        for (int e = 0; e < 2; ++e) bits.put(static_cast<unsigned>(fit.ends.value[e][c] >> 1), 7);
    for (int e = 0; e < 2; ++e) bits.put(static_cast<unsigned>(fit.ends.pbit[e]), 1);
    for (int texel = 0; texel < 16; ++texel) bits.put(fit.index[texel], texel == 0 ? 3 : 4);
    return out;
}

Block pack_mode1(Mode1Fit fit) {
    // Each subset's anchor index must have its top bit clear: mirror the subset when it does not.
    for (int subset = 0; subset < 2; ++subset) {
        SubsetFit& s = fit.subset[subset];
        const std::uint16_t mask = subset_mask(fit.partition, subset);
        if (s.index[subset == 0 ? 0 : anchors[fit.partition]] < 4) continue;
        std::swap(s.six[0], s.six[1]);
        for (int texel = 0; texel < 16; ++texel)
            if (has(mask, texel)) s.index[texel] = static_cast<std::uint8_t>(7 - s.index[texel]);
    }
    Block out{};
    BitWriter bits{out};
    bits.put(1u << 1, 2);  // mode 1
    bits.put(static_cast<unsigned>(fit.partition), 6);
    for (int c = 0; c < 3; ++c)
        for (int e = 0; e < 4; ++e) bits.put(static_cast<unsigned>(fit.subset[e / 2].six[e % 2][c]), 6);
    for (int subset = 0; subset < 2; ++subset) bits.put(static_cast<unsigned>(fit.subset[subset].pbit), 1);
    for (int texel = 0; texel < 16; ++texel) {
        const int subset = has(partitions[fit.partition], texel) ? 1 : 0;
        const bool anchor = texel == 0 || (subset == 1 && texel == anchors[fit.partition]);
        bits.put(fit.subset[subset].index[texel], anchor ? 2 : 3);
    }
    return out;
}

// An average squared error of 1 per colour channel: a mode 6 block this good is kept as it is.
constexpr std::uint32_t good_enough = 48;

}  // namespace

Block encode_bc7(const Texels& texels, bool opaque) {
    if (is_solid(texels, opaque)) return pack_mode6(fit_solid(texels, opaque));
    const Fit one = fit_mode6(texels, opaque);
    if (opaque && one.error > good_enough) {
        const Mode1Fit two = fit_mode1(texels);
        if (two.error < one.error) return pack_mode1(two);
    }
    return pack_mode6(one);
}

}  // namespace korvel_content::block_encoders
