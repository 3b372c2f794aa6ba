// ETC2 RGBA8: eight bytes of EAC alpha, then eight bytes of ETC2 colour, each a big-endian word.
//
// Quality choices: the colour block is the best, by summed squared error, of
//  - individual and differential blocks in the flip whose halves spread least: each half takes
//    its average colour and the two neighbours along the grey axis as base colours, every
//    modifier table, and each pixel the better of the two modifiers around its offset from the
//    base; a differential pair that does not fit its 3-bit offsets is pulled together from
//    either side;
//  - when those leave more than an average squared error of 1 per channel: a planar block
//    fitted by least squares, each corner value rounded down and up (skipped when the plane
//    itself misses by more), and T and H blocks from a two-colour split of the pixels (principal
//    axis, then two rounds of k-means) at every distance.
// A solid block takes the planar block of its colour (within 2 of it on every channel) unless a
// search of every table and modifier for the nearest base does better. Alpha is the constant
// 255 for opaque images; otherwise every EAC table is tried with the multipliers and base values
// that span the block's alpha range, then the base a few steps either side.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "block_encoders.hpp"

namespace korvel_content::block_encoders {

namespace {

using Rgb = std::array<int, 3>;
using Pixels = std::array<Rgb, 16>;  // pixel (x, y) at y * 4 + x

int clamp255(int v) { return std::clamp(v, 0, 255); }
int expand4(int v) { return v * 17; }
int expand5(int v) { return v << 3 | v >> 2; }
int expand6(int v) { return v << 2 | v >> 4; }
int expand7(int v) { return v << 1 | v >> 6; }

std::uint32_t distance2(const Rgb& a, const Rgb& b) {
    std::uint32_t sum = 0;
    for (int c = 0; c < 3; ++c) sum += static_cast<std::uint32_t>((a[c] - b[c]) * (a[c] - b[c]));
    return sum;
}

Rgb shifted(const Rgb& c, int d) { return {clamp255(c[0] + d), clamp255(c[1] + d), clamp255(c[2] + d)}; }

// The squared error of pixel p against colour c moved by d on every channel.
inline std::uint32_t shifted_error(const Rgb& c, int d, const Rgb& p) {
    std::uint32_t sum = 0;
    for (int i = 0; i < 3; ++i) {
        int v = c[i] + d;
        v = v < 0 ? 0 : v > 255 ? 255 : v;
        sum += static_cast<std::uint32_t>((v - p[i]) * (v - p[i]));
    }
    return sum;
}

// Index bits: pixels are numbered down the columns; the high bit of pixel j is bit 16 + j of the
// word, the low bit is bit j.
std::uint64_t index_bits(int x, int y, unsigned index) {
    const int j = x * 4 + y;
    return static_cast<std::uint64_t>(index >> 1) << (16 + j) | static_cast<std::uint64_t>(index & 1) << j;
}

struct Candidate {
    std::uint32_t error = UINT32_MAX;
    std::uint64_t word = 0;
};

void keep(Candidate& best, std::uint32_t error, std::uint64_t word) {
    if (error < best.error) best = {error, word};
}

// ---- Individual and differential blocks ------------------------------------------------------

// Magnitudes {a, b} of each table; index 0 adds a, 1 adds b, 2 subtracts a, 3 subtracts b.
constexpr std::array<std::array<int, 2>, 8> modifiers{
    {{2, 8}, {5, 17}, {9, 29}, {13, 42}, {18, 60}, {24, 80}, {33, 106}, {47, 183}}};

int modifier(int table, unsigned index) {
    const int m = modifiers[table][index & 1];
    return index & 2 ? -m : m;
}

struct Half {
    std::array<Rgb, 8> pixel;
    std::array<std::array<int, 2>, 8> at;  // x, y
};

struct HalfFit {
    std::uint32_t error = UINT32_MAX;
    Rgb base{};  // in 4 or 5 bits
    int table = 0;
    std::array<unsigned, 8> index{};
};

// The best table and indices for a half with a given base colour (in bits of `expand`). Without
// clamping a pixel's error only depends on how far the modifier is from the pixel's mean offset
// from the base, so only the two modifiers around that offset are weighed exactly.
HalfFit fit_half(const Half& half, const Rgb& base, int (*expand)(int)) {
    const Rgb colour{expand(base[0]), expand(base[1]), expand(base[2])};
    std::array<int, 8> offset3;  // three times the mean offset
    for (int p = 0; p < 8; ++p)
        offset3[p] = half.pixel[p][0] + half.pixel[p][1] + half.pixel[p][2] - colour[0] - colour[1] - colour[2];
    HalfFit best;
    for (int table = 0; table < 8; ++table) {
        const int a = modifiers[table][0];
        HalfFit fit{0, base, table, {}};
        for (int p = 0; p < 8 && fit.error < best.error; ++p) {
            // Index 3 is -b, 2 is -a, 0 is +a, 1 is +b.
            std::array<unsigned, 2> around;
            if (offset3[p] <= -3 * a)
                around = {3, 2};
            else if (offset3[p] < 3 * a)
                around = {2, 0};
            else
                around = {0, 1};
            const std::uint32_t e0 = shifted_error(colour, modifier(table, around[0]), half.pixel[p]);
            const std::uint32_t e1 = shifted_error(colour, modifier(table, around[1]), half.pixel[p]);
            fit.index[p] = e1 < e0 ? around[1] : around[0];
            fit.error += std::min(e0, e1);
        }
        if (fit.error < best.error) best = fit;
    }
    return best;
}

// The best base for a half: its average colour in `levels` steps, and one step darker and lighter.
HalfFit best_half(const Half& half, int levels, int (*expand)(int)) {
    std::array<double, 3> mean{};
    for (const Rgb& p : half.pixel)
        for (int c = 0; c < 3; ++c) mean[c] += p[c] / 8.0;
    HalfFit best;
    for (int shift : {0, -1, 1}) {
        Rgb base;
        for (int c = 0; c < 3; ++c)
            base[c] = std::clamp(static_cast<int>(std::lround(mean[c] * levels / 255.0)) + shift, 0, levels);
        HalfFit fit = fit_half(half, base, expand);
        if (fit.error < best.error) best = fit;
        if (best.error == 0) break;
    }
    return best;
}

std::uint64_t half_indices(const Half& half, const HalfFit& fit) {
    std::uint64_t word = 0;
    for (int p = 0; p < 8; ++p) word |= index_bits(half.at[p][0], half.at[p][1], fit.index[p]);
    return word;
}

std::uint64_t individual_word(const std::array<Half, 2>& halves, const HalfFit& a, const HalfFit& b, bool flip) {
    std::uint64_t w = 0;
    for (int c = 0; c < 3; ++c) {
        w |= static_cast<std::uint64_t>(a.base[c]) << (60 - 8 * c);
        w |= static_cast<std::uint64_t>(b.base[c]) << (56 - 8 * c);
    }
    w |= static_cast<std::uint64_t>(a.table) << 37 | static_cast<std::uint64_t>(b.table) << 34;
    w |= static_cast<std::uint64_t>(flip) << 32;
    return w | half_indices(halves[0], a) | half_indices(halves[1], b);
}

std::uint64_t differential_word(const std::array<Half, 2>& halves, const HalfFit& a, const HalfFit& b, bool flip) {
    std::uint64_t w = 0;
    for (int c = 0; c < 3; ++c) {
        const int delta = b.base[c] - a.base[c];
        w |= static_cast<std::uint64_t>(a.base[c]) << (59 - 8 * c);
        w |= static_cast<std::uint64_t>(delta & 7) << (56 - 8 * c);
    }
    w |= static_cast<std::uint64_t>(a.table) << 37 | static_cast<std::uint64_t>(b.table) << 34;
    w |= std::uint64_t{1} << 33 | static_cast<std::uint64_t>(flip) << 32;
    return w | half_indices(halves[0], a) | half_indices(halves[1], b);
}

bool offsets_fit(const Rgb& a, const Rgb& b) {
    for (int c = 0; c < 3; ++c)
        if (b[c] - a[c] < -4 || b[c] - a[c] > 3) return false;
    return true;
}

// The spread of a half's pixels around their mean: the flip whose halves spread least is the one
// whose two base colours can serve best.
double spread(const Half& half) {
    std::array<double, 3> mean{};
    for (const Rgb& p : half.pixel)
        for (int c = 0; c < 3; ++c) mean[c] += p[c] / 8.0;
    double sum = 0;
    for (const Rgb& p : half.pixel)
        for (int c = 0; c < 3; ++c) sum += (p[c] - mean[c]) * (p[c] - mean[c]);
    return sum;
}

std::array<Half, 2> halves_of(const Pixels& px, bool flip) {
    std::array<Half, 2> halves;
    std::array<int, 2> filled{};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const int h = flip ? y / 2 : x / 2;
            halves[h].pixel[filled[h]] = px[y * 4 + x];
            halves[h].at[filled[h]++] = {x, y};
        }
    return halves;
}

void try_halves(const Pixels& px, Candidate& best) {
    const std::array<Half, 2> side_by_side = halves_of(px, false), stacked = halves_of(px, true);
    const bool flip = spread(stacked[0]) + spread(stacked[1]) < spread(side_by_side[0]) + spread(side_by_side[1]);
    const std::array<Half, 2>& halves = flip ? stacked : side_by_side;

    const HalfFit i0 = best_half(halves[0], 15, expand4), i1 = best_half(halves[1], 15, expand4);
    keep(best, i0.error + i1.error, individual_word(halves, i0, i1, flip));

    const HalfFit d0 = best_half(halves[0], 31, expand5), d1 = best_half(halves[1], 31, expand5);
    if (offsets_fit(d0.base, d1.base)) {
        keep(best, d0.error + d1.error, differential_word(halves, d0, d1, flip));
        return;
    }
    // Pull the second base towards the first, or the first towards the second.
    Rgb towards_first, towards_second;
    for (int c = 0; c < 3; ++c) {
        const int delta = std::clamp(d1.base[c] - d0.base[c], -4, 3);
        towards_first[c] = d0.base[c] + delta;
        towards_second[c] = d1.base[c] - delta;
    }
    const HalfFit moved1 = fit_half(halves[1], towards_first, expand5);
    keep(best, d0.error + moved1.error, differential_word(halves, d0, moved1, flip));
    const HalfFit moved0 = fit_half(halves[0], towards_second, expand5);
    keep(best, moved0.error + d1.error, differential_word(halves, moved0, d1, flip));
}

// ---- Solid blocks ----------------------------------------------------------------------------

// Every table and modifier with, per channel, the base nearest to the colour; one base for both
// halves (a differential block with zero offsets, or an individual one).
void try_solid(const Rgb& colour, Candidate& best) {
    for (const bool differential : {true, false}) {
        const int levels = differential ? 31 : 15;
        for (int table = 0; table < 8; ++table)
            for (unsigned index = 0; index < 4; ++index) {
                const int m = modifier(table, index);
                std::uint32_t error = 0;
                Rgb base{};
                for (int c = 0; c < 3; ++c) {
                    // The base nearest to colour - m, and its neighbours, for the clamping.
                    const int guess = static_cast<int>(std::lround((colour[c] - m) * levels / 255.0));
                    int nearest = INT32_MAX;
                    for (int b = std::max(guess - 1, 0); b <= std::min(guess + 1, levels); ++b) {
                        const int value = differential ? expand5(b) : expand4(b);
                        const int d = std::abs(clamp255(value + m) - colour[c]);
                        if (d < nearest) {
                            nearest = d;
                            base[c] = b;
                        }
                    }
                    if (nearest == INT32_MAX) {  // colour - m lies beyond the ends
                        base[c] = guess < 0 ? 0 : levels;
                        const int value = differential ? expand5(base[c]) : expand4(base[c]);
                        nearest = std::abs(clamp255(value + m) - colour[c]);
                    }
                    error += static_cast<std::uint32_t>(nearest * nearest);
                }
                if (error >= best.error) continue;
                std::uint64_t w = 0;
                for (int c = 0; c < 3; ++c)
                    w |= differential ? static_cast<std::uint64_t>(base[c]) << (59 - 8 * c)
                                      : static_cast<std::uint64_t>(base[c] << 4 | base[c]) << (56 - 8 * c);
                w |= static_cast<std::uint64_t>(table) << 37 | static_cast<std::uint64_t>(table) << 34;
                w |= static_cast<std::uint64_t>(differential) << 33;
                for (int x = 0; x < 4; ++x)
                    for (int y = 0; y < 4; ++y) w |= index_bits(x, y, index);
                keep(best, error, w);
                if (best.error == 0) return;
            }
    }
}

// ---- Planar blocks ---------------------------------------------------------------------------

// The planar word for corner values o, h, v (6, 7 and 6 bits per channel). The bits the colours
// leave free are set so that the block reads as differential with red and green in range and
// blue overflowing, which is what makes it planar.
std::uint64_t planar_word(const Rgb& o, const Rgb& h, const Rgb& v) {
    const auto u = [](int value) { return static_cast<std::uint64_t>(value); };
    std::uint64_t w = u(o[0]) << 57 | u(o[1] >> 6) << 56 | u(o[1] & 63) << 49 | u(o[2] >> 5) << 48 |
                      u(o[2] >> 3 & 3) << 43 | u(o[2] & 7) << 39 | u(h[0] >> 1) << 34 | std::uint64_t{1} << 33 |
                      u(h[0] & 1) << 32 | u(h[1]) << 25 | u(h[2]) << 19 | u(v[0]) << 13 | u(v[1]) << 6 | u(v[2]);
    // Red: a negative offset (its sign is bit 1 of o's red) needs a base of 16 or more.
    w |= u(o[0] >> 1 & 1) << 63;
    // Green likewise, its offset's sign being bit 1 of o's green.
    w |= u(o[1] >> 1 & 1) << 55;
    // Blue must overflow: base 28 and up with a positive offset, or 0 to 3 with a negative one.
    if ((o[2] >> 3 & 3) + (o[2] >> 1 & 3) >= 4)
        w |= u(7) << 45;
    else
        w |= u(1) << 42;
    return w;
}

int planar_value(int o, int h, int v, int x, int y) { return clamp255((x * (h - o) + y * (v - o) + 4 * o + 2) >> 2); }

// The least-squares solution of value(x, y) = o + x (h - o) / 4 + y (v - o) / 4 over the 16
// pixels is a fixed linear map of the pixel values: its three rows, for o, h and v.
using PlanarFit = std::array<std::array<double, 16>, 3>;

PlanarFit planar_fit() {
    std::array<std::array<double, 3>, 3> ata{};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const std::array<double, 3> row{1 - x / 4.0 - y / 4.0, x / 4.0, y / 4.0};
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) ata[i][j] += row[i] * row[j];
        }
    // The inverse by cofactors; the grid makes the matrix well conditioned.
    const auto& m = ata;
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    std::array<std::array<double, 3>, 3> inv;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            inv[i][j] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
        }
    PlanarFit fit{};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const std::array<double, 3> row{1 - x / 4.0 - y / 4.0, x / 4.0, y / 4.0};
            for (int k = 0; k < 3; ++k)
                for (int j = 0; j < 3; ++j) fit[k][y * 4 + x] += inv[k][j] * row[j];
        }
    return fit;
}

// The fitted plane's corner values of one channel, and its squared error before rounding.
std::array<double, 3> plane_corners(const Pixels& px, int c, double& residual) {
    static const PlanarFit fit = planar_fit();
    std::array<double, 3> corner{};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 16; ++i) corner[k] += fit[k][i] * px[i][c];
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const double d =
                corner[0] + x * (corner[1] - corner[0]) / 4 + y * (corner[2] - corner[0]) / 4 - px[y * 4 + x][c];
            residual += d * d;
        }
    return corner;
}

// The corner values of one channel (6 or 7 bits) next to the fitted plane's: each rounded down
// and up.
template <int Levels>
std::uint32_t fit_planar_channel(const Pixels& px, int c, const std::array<double, 3>& corner, int& o, int& h, int& v) {
    const auto expand = [](int q) { return Levels == 127 ? expand7(q) : expand6(q); };
    std::array<int, 3> low;
    for (int k = 0; k < 3; ++k)
        low[k] = std::clamp(static_cast<int>(std::floor(corner[k] * Levels / 255.0)), 0, Levels - 1);
    std::uint32_t best = UINT32_MAX;
    for (int qo = low[0]; qo <= low[0] + 1; ++qo)
        for (int qh = low[1]; qh <= low[1] + 1; ++qh)
            for (int qv = low[2]; qv <= low[2] + 1; ++qv) {
                const int eo = expand(qo), eh = expand(qh), ev = expand(qv);
                std::uint32_t e = 0;
                for (int y = 0; y < 4 && e < best; ++y)
                    for (int x = 0; x < 4; ++x) {
                        const int d = planar_value(eo, eh, ev, x, y) - px[y * 4 + x][c];
                        e += static_cast<std::uint32_t>(d * d);
                    }
                if (e < best) {
                    best = e;
                    o = qo;
                    h = qh;
                    v = qv;
                }
            }
    return best;
}

void try_planar(const Pixels& px, Candidate& best) {
    // A block far from any plane (an edge, a line) is not worth rounding corners for.
    double residual = 0;
    const std::array<std::array<double, 3>, 3> corners{plane_corners(px, 0, residual), plane_corners(px, 1, residual),
                                                       plane_corners(px, 2, residual)};
    if (residual >= best.error) return;
    Rgb o{}, h{}, v{};
    const std::uint32_t error = fit_planar_channel<63>(px, 0, corners[0], o[0], h[0], v[0]) +
                                fit_planar_channel<127>(px, 1, corners[1], o[1], h[1], v[1]) +
                                fit_planar_channel<63>(px, 2, corners[2], o[2], h[2], v[2]);
    keep(best, error, planar_word(o, h, v));
}

// A planar block of one colour: every corner the channel's nearest value.
void try_planar_solid(const Rgb& colour, Candidate& best) {
    Rgb q{};
    std::uint32_t error = 0;
    for (int c = 0; c < 3; ++c) {
        const int levels = c == 1 ? 127 : 63;
        const auto expand = c == 1 ? expand7 : expand6;
        const int low = std::min(colour[c] * levels / 255, levels - 1);
        const int dl = colour[c] - expand(low), dh = expand(low + 1) - colour[c];
        q[c] = dl <= dh ? low : low + 1;
        error += static_cast<std::uint32_t>(std::min(dl, dh) * std::min(dl, dh));
    }
    keep(best, error, planar_word(q, q, q));
}

// ---- T and H blocks --------------------------------------------------------------------------

constexpr std::array<int, 8> distances{3, 6, 11, 16, 23, 32, 41, 64};

Rgb quantize4(const std::array<double, 3>& c) {
    Rgb q;
    for (int i = 0; i < 3; ++i) q[i] = std::clamp(static_cast<int>(std::lround(c[i] / 17.0)), 0, 15);
    return q;
}

Rgb expanded4(const Rgb& q) { return {expand4(q[0]), expand4(q[1]), expand4(q[2])}; }

// Each pixel's nearest paint colour, with the summed error and the index bits.
std::pair<std::uint32_t, std::uint64_t> paint(const Pixels& px, const std::array<Rgb, 4>& paints,
                                              std::uint32_t give_up) {
    std::uint32_t error = 0;
    std::uint64_t word = 0;
    for (int y = 0; y < 4 && error < give_up; ++y)
        for (int x = 0; x < 4; ++x) {
            std::uint32_t nearest = UINT32_MAX;
            unsigned chosen = 0;
            for (unsigned i = 0; i < 4; ++i) {
                const std::uint32_t e = distance2(paints[i], px[y * 4 + x]);
                if (e < nearest) {
                    nearest = e;
                    chosen = i;
                }
            }
            error += nearest;
            word |= index_bits(x, y, chosen);
        }
    return {error, word};
}

// Two colour groups: split along the principal axis, then two rounds of k-means.
bool two_colours(const Pixels& px, std::array<std::array<double, 3>, 2>& centre) {
    std::array<double, 3> mean{};
    for (const Rgb& p : px)
        for (int c = 0; c < 3; ++c) mean[c] += p[c] / 16.0;
    std::array<std::array<double, 3>, 3> cov{};
    for (const Rgb& p : px)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) cov[i][j] += (p[i] - mean[i]) * (p[j] - mean[j]);
    int widest = 0;
    for (int c = 1; c < 3; ++c)
        if (cov[c][c] > cov[widest][widest]) widest = c;
    std::array<double, 3> axis = cov[widest];
    for (int round = 0; round < 6; ++round) {
        std::array<double, 3> next{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) next[i] += cov[i][j] * axis[j];
        const double norm = std::sqrt(next[0] * next[0] + next[1] * next[1] + next[2] * next[2]);
        if (norm < 1e-9) return false;  // one colour
        for (int c = 0; c < 3; ++c) axis[c] = next[c] / norm;
    }
    std::array<int, 16> group{};
    for (int i = 0; i < 16; ++i) {
        double along = 0;
        for (int c = 0; c < 3; ++c) along += (px[i][c] - mean[c]) * axis[c];
        group[i] = along > 0;
    }
    for (int round = 0; round < 3; ++round) {
        std::array<std::array<double, 3>, 2> sum{};
        std::array<int, 2> count{};
        for (int i = 0; i < 16; ++i) {
            ++count[group[i]];
            for (int c = 0; c < 3; ++c) sum[group[i]][c] += px[i][c];
        }
        if (count[0] == 0 || count[1] == 0) return false;
        for (int g = 0; g < 2; ++g)
            for (int c = 0; c < 3; ++c) centre[g][c] = sum[g][c] / count[g];
        if (round == 2) break;
        for (int i = 0; i < 16; ++i) {
            double d[2] = {0, 0};
            for (int g = 0; g < 2; ++g)
                for (int c = 0; c < 3; ++c) d[g] += (px[i][c] - centre[g][c]) * (px[i][c] - centre[g][c]);
            group[i] = d[1] < d[0];
        }
    }
    return true;
}

std::uint64_t t_word(const Rgb& c1, const Rgb& c2, int distance) {
    const auto u = [](int value) { return static_cast<std::uint64_t>(value); };
    const int r1a = c1[0] >> 2, r1b = c1[0] & 3;
    std::uint64_t w = u(r1a) << 59 | u(r1b) << 56 | u(c1[1]) << 52 | u(c1[2]) << 48 | u(c2[0]) << 44 |
                      u(c2[1]) << 40 | u(c2[2]) << 36 | u(distance >> 1) << 34 | std::uint64_t{1} << 33 |
                      u(distance & 1) << 32;
    // Red must overflow: base 28 and up with a positive offset, or 0 to 3 with a negative one.
    if (r1a + r1b >= 4)
        w |= u(7) << 61;
    else
        w |= u(1) << 58;
    return w;
}

std::uint64_t h_word(const Rgb& c1, const Rgb& c2, int distance) {
    const auto u = [](int value) { return static_cast<std::uint64_t>(value); };
    const int g1a = c1[1] >> 1, g1b = c1[1] & 1, b1a = c1[2] >> 3, b1b = c1[2] & 7;
    std::uint64_t w = u(c1[0]) << 59 | u(g1a) << 56 | u(g1b) << 52 | u(b1a) << 51 | u(b1b) << 47 | u(c2[0]) << 43 |
                      u(c2[1]) << 39 | u(c2[2]) << 35 | u(distance >> 2) << 34 | std::uint64_t{1} << 33 |
                      u(distance >> 1 & 1) << 32;
    // Red must stay in range: a negative offset (g1a from 4) needs a base of 16 or more.
    w |= u(g1a >> 2) << 63;
    // Green must overflow, as red does in a T block.
    if ((g1b << 1 | b1a) + (b1b >> 1) >= 4)
        w |= u(7) << 53;
    else
        w |= u(1) << 50;
    return w;
}

void try_t_and_h(const Pixels& px, Candidate& best) {
    std::array<std::array<double, 3>, 2> centre;
    if (!two_colours(px, centre)) return;
    const std::array<Rgb, 2> q{quantize4(centre[0]), quantize4(centre[1])};

    // T: one colour alone, the other with a step either side.
    for (int single = 0; single < 2; ++single) {
        const Rgb c1 = q[single], c2 = q[1 - single];
        const Rgb e1 = expanded4(c1), e2 = expanded4(c2);
        for (int d = 0; d < 8; ++d) {
            const auto [error, indices] =
                paint(px, {e1, shifted(e2, distances[d]), e2, shifted(e2, -distances[d])}, best.error);
            keep(best, error, t_word(c1, c2, d) | indices);
        }
    }

    // H: both colours with a step either side. The distance's lowest bit is the order of the two
    // colours, so the colours swap places for the distances that need the other order.
    const auto packed = [](const Rgb& c) { return c[0] << 8 | c[1] << 4 | c[2]; };
    for (int d = 0; d < 8; ++d) {
        Rgb c1 = q[0], c2 = q[1];
        if ((packed(c1) >= packed(c2)) != ((d & 1) == 1)) std::swap(c1, c2);
        if ((packed(c1) >= packed(c2)) != ((d & 1) == 1)) continue;  // equal colours need an odd distance
        const Rgb e1 = expanded4(c1), e2 = expanded4(c2);
        const int step = distances[d];
        const auto [error, indices] =
            paint(px, {shifted(e1, step), shifted(e1, -step), shifted(e2, step), shifted(e2, -step)}, best.error);
        keep(best, error, h_word(c1, c2, d) | indices);
    }
}

// A block whose error is at most this (an average squared error of 1 per channel) is not worth
// trying the planar, T and H blocks on.
constexpr std::uint32_t good_enough = 48;

std::uint64_t encode_colour(const Pixels& px) {
    Candidate best;
    if (std::all_of(px.begin(), px.end(), [&](const Rgb& p) { return p == px[0]; })) {
        try_planar_solid(px[0], best);
        if (best.error > 0) try_solid(px[0], best);
        return best.word;
    }
    try_halves(px, best);
    if (best.error > good_enough) try_planar(px, best);
    if (best.error > good_enough) try_t_and_h(px, best);
    return best.word;
}

// ---- EAC alpha -------------------------------------------------------------------------------

constexpr std::array<std::array<int, 8>, 16> alpha_modifiers{{
    {-3, -6, -9, -15, 2, 5, 8, 14},  {-3, -7, -10, -13, 2, 6, 9, 12}, {-2, -5, -8, -13, 1, 4, 7, 12},
    {-2, -4, -6, -13, 1, 3, 5, 12},  {-3, -6, -8, -12, 2, 5, 7, 11},  {-3, -7, -9, -11, 2, 6, 8, 10},
    {-4, -7, -8, -11, 3, 6, 7, 10},  {-3, -5, -8, -11, 2, 4, 7, 10},  {-2, -6, -8, -10, 1, 5, 7, 9},
    {-2, -5, -8, -10, 1, 4, 7, 9},   {-2, -4, -8, -10, 1, 3, 7, 9},   {-2, -5, -7, -10, 1, 4, 6, 9},
    {-3, -4, -7, -10, 2, 3, 6, 9},   {-1, -2, -3, -10, 0, 1, 2, 9},   {-4, -6, -8, -9, 3, 5, 7, 8},
    {-3, -5, -7, -9, 2, 4, 6, 8},
}};
// Table 13's index 4 adds nothing: with it one alpha value is exact everywhere.
constexpr int exact_table = 13;
constexpr unsigned exact_index = 4;

std::uint64_t alpha_word(int base, int multiplier, int table, const std::array<unsigned, 16>& index) {
    std::uint64_t w = static_cast<std::uint64_t>(base) << 56 | static_cast<std::uint64_t>(multiplier) << 52 |
                      static_cast<std::uint64_t>(table) << 48;
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) w |= static_cast<std::uint64_t>(index[y * 4 + x]) << (45 - 3 * (x * 4 + y));
    return w;
}

std::uint64_t constant_alpha(int value) {
    std::array<unsigned, 16> index;
    index.fill(exact_index);
    return alpha_word(value, 1, exact_table, index);
}

std::uint64_t encode_alpha(const std::array<int, 16>& alpha) {
    const auto [lo_it, hi_it] = std::minmax_element(alpha.begin(), alpha.end());
    const int lo = *lo_it, hi = *hi_it;
    if (lo == hi) return constant_alpha(lo);
    int sum = 0;
    for (int a : alpha) sum += a;

    std::uint32_t best_error = UINT32_MAX;
    std::uint64_t best = 0;
    const auto evaluate = [&](int base, int multiplier, int table) {
        std::array<unsigned, 16> index{};
        std::uint32_t error = 0;
        for (int i = 0; i < 16 && error < best_error; ++i) {
            std::uint32_t nearest = UINT32_MAX;
            for (unsigned k = 0; k < 8; ++k) {
                const int d = clamp255(base + alpha_modifiers[table][k] * multiplier) - alpha[i];
                if (static_cast<std::uint32_t>(d * d) < nearest) {
                    nearest = static_cast<std::uint32_t>(d * d);
                    index[i] = k;
                }
            }
            error += nearest;
        }
        if (error < best_error) {
            best_error = error;
            best = alpha_word(base, multiplier, table, index);
        }
    };
    int best_base = 0, best_multiplier = 1, best_table = 0;
    for (int table = 0; table < 16 && best_error > 0; ++table) {
        const int low = alpha_modifiers[table][3], high = alpha_modifiers[table][7];
        const int fitted = std::max(1, (hi - lo + (high - low) - 1) / (high - low));
        for (int multiplier = fitted - 1; multiplier <= fitted + 1; ++multiplier) {
            if (multiplier < 1 || multiplier > 15) continue;
            for (int base : {lo - low * multiplier, hi - high * multiplier, (lo + hi + 1) / 2, (sum + 8) / 16}) {
                const std::uint32_t before = best_error;
                evaluate(clamp255(base), multiplier, table);
                if (best_error < before) {
                    best_base = clamp255(base);
                    best_multiplier = multiplier;
                    best_table = table;
                }
            }
        }
    }
    // A few steps of the base around the best found.
    for (int step = -3; step <= 3 && best_error > 0; ++step)
        if (step != 0) evaluate(clamp255(best_base + step), best_multiplier, best_table);
    return best;
}

void put_be64(Block& out, int at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
}

}  // namespace

Block encode_etc2(const Texels& texels, bool opaque) {
    Pixels px;
    std::array<int, 16> alpha;
    for (int i = 0; i < 16; ++i) {
        px[i] = {texels[i * 4], texels[i * 4 + 1], texels[i * 4 + 2]};
        alpha[i] = texels[i * 4 + 3];
    }
    Block out{};
    put_be64(out, 0, opaque ? constant_alpha(255) : encode_alpha(alpha));
    put_be64(out, 8, encode_colour(px));
    return out;
}

}  // namespace korvel_content::block_encoders
