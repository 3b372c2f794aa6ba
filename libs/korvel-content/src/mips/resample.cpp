// The linear-light area resampler shared by previews, overlays and model texture mip levels.

#include <algorithm>
#include <bit>
#include <limits>
#include <cmath>
#include <new>
#include <vector>

#include "korvel_base/alloc.hpp"
#include "korvel_base/result.hpp"
#include "korvel_content/mips.hpp"

namespace korvel_content::mips {

const std::array<double, 256>& srgb_to_linear_table() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            t[static_cast<std::size_t>(i)] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table;
}

namespace {

// The sRGB byte of a linear value as the rule computes it, with a power for every value.
std::uint8_t computed_srgb_byte(double v) {
    if (v >= 1.0) return 255;
    const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    const double byte = std::round(s * 255.0);
    return static_cast<std::uint8_t>(std::clamp(byte, 0.0, 255.0));
}

// For each byte k from 1 to 255 the least double whose computed byte is k or more (and +∞ past
// 255). The computed byte never falls as the value grows (the power is within an ulp of exact, and
// no value near a step's edge lies near the switch between the rule's two pieces), so a value's
// byte is the number of edges at or below it. Found by halving the range of the doubles' bit
// patterns, which run in the doubles' order for values from 0 to 1.
struct SrgbEdges {
    static constexpr std::size_t buckets = 4096;
    std::array<double, 257> edge{};
    // The byte at the start of each 1/4096 of the range. The curve rises by less than 0.81 of a
    // byte over such a bucket (its steepest slope is 12.92 × 255 per unit), so at most one edge
    // lies inside a bucket.
    std::array<std::uint8_t, buckets> first{};
};

const SrgbEdges& srgb_edges() {
    static const SrgbEdges edges = [] {
        SrgbEdges e;
        e.edge[0] = -std::numeric_limits<double>::infinity();
        e.edge[256] = std::numeric_limits<double>::infinity();
        for (int k = 1; k < 256; ++k) {
            std::uint64_t low = std::bit_cast<std::uint64_t>(0.0), high = std::bit_cast<std::uint64_t>(1.0);
            while (low < high) {
                const std::uint64_t middle = low + (high - low) / 2;
                if (computed_srgb_byte(std::bit_cast<double>(middle)) >= k)
                    high = middle;
                else
                    low = middle + 1;
            }
            e.edge[static_cast<std::size_t>(k)] = std::bit_cast<double>(low);
        }
        std::size_t byte = 0;
        for (std::size_t i = 0; i < SrgbEdges::buckets; ++i) {
            const double start = static_cast<double>(i) / SrgbEdges::buckets;
            while (byte < 255 && e.edge[byte + 1] <= start) ++byte;
            e.first[i] = static_cast<std::uint8_t>(byte);
        }
        return e;
    }();
    return edges;
}

}  // namespace

std::uint8_t linear_to_srgb(double v) {
    // Only every output channel's value comes here: its bucket and at most one edge stand in for
    // the power. v × 4096 is exact, so the bucket is the one the value lies in.
    if (!(v > 0.0 && v < 1.0)) return computed_srgb_byte(v);
    const SrgbEdges& edges = srgb_edges();
    const std::uint8_t byte = edges.first[static_cast<std::size_t>(v * SrgbEdges::buckets)];
    return static_cast<std::uint8_t>(byte + (edges.edge[std::size_t{byte} + 1] <= v ? 1 : 0));
}

namespace {

// The source cells along one axis that destination cell `d` covers, with their weights in units
// of 1 / (source × destination) of a cell.
struct Span {
    std::uint64_t first = 0;
    std::uint64_t end = 0;
};

Span covered(std::uint64_t d, std::uint64_t src, std::uint64_t dst) {
    const std::uint64_t lo = d * src, hi = (d + 1) * src;
    return {lo / dst, (hi + dst - 1) / dst};
}

std::uint64_t weight(std::uint64_t c, std::uint64_t d, std::uint64_t src, std::uint64_t dst) {
    const std::uint64_t hi = std::min((d + 1) * src, (c + 1) * dst);
    const std::uint64_t lo = std::max(d * src, c * dst);
    return hi > lo ? hi - lo : 0;
}

// The cells and weights of every destination cell along one axis, worked out once for the whole
// image: cell d covers source cells first[d] .. end[d] - 1, with weights from at[d] on.
struct Axis {
    std::vector<std::uint64_t> first, end, weights;
    std::vector<std::size_t> at;
};

ContentError refused_memory(const std::string& text) { return ContentError(ContentErrorKind::ResourceLimit, text); }
ContentError cancelled() { return ContentError(ContentErrorKind::Cancelled, std::string(texts::cancelled)); }

std::uint8_t round_byte(double value) {
    return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0, 255.0));
}

ContentResult<Axis> axis(std::uint64_t src, std::uint64_t dst) {
    Axis out;
    // Each destination cell covers at most src / dst + 2 source cells.
    const std::uint64_t most = dst * (src / std::max<std::uint64_t>(dst, 1) + 2);
    for (auto* list : {&out.first, &out.end})
        if (auto room = korvel_base::alloc::reserve(*list, dst); !room) return std::unexpected(refused_memory(room.error()));
    if (auto room = korvel_base::alloc::reserve(out.at, dst); !room) return std::unexpected(refused_memory(room.error()));
    if (auto room = korvel_base::alloc::reserve(out.weights, most); !room) return std::unexpected(refused_memory(room.error()));
    for (std::uint64_t d = 0; d < dst; ++d) {
        const Span cells = covered(d, src, dst);
        out.first.push_back(cells.first);
        out.end.push_back(cells.end);
        out.at.push_back(out.weights.size());
        for (std::uint64_t c = cells.first; c < cells.end; ++c) out.weights.push_back(weight(c, d, src, dst));
    }
    return out;
}

// Reserves the destination and fills it row by row, asking the query before each row.
template <std::size_t Channels, class Pixel>
ContentResult<std::vector<std::uint8_t>> resample(Size to, const std::function<bool()>& is_cancelled, Pixel pixel) {
    std::vector<std::uint8_t> out;
    if (auto room = korvel_base::alloc::resize(out, std::uint64_t{to.width} * to.height * Channels); !room)
        return std::unexpected(refused_memory(room.error()));
    for (std::uint32_t y = 0; y < to.height; ++y) {
        if (is_cancelled && is_cancelled()) return std::unexpected(cancelled());
        for (std::uint32_t x = 0; x < to.width; ++x) {
            const auto px = pixel(x, y);
            std::copy(px.begin(), px.end(), out.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} * to.width + x) * Channels));
        }
    }
    return out;
}

// The sums of one destination pixel over the source cells it covers, rows then columns, each
// cell weighted by row_weight(r) × column_weight(c): one order of additions for the pixel-at-a-time
// resamplers and the whole-image ones, so that both give the same bytes.
template <class RowWeight, class ColumnWeight>
std::array<std::uint8_t, 3> rgb_sums(std::span<const std::uint8_t> source, std::uint64_t width, Span rows, Span cols,
                                     RowWeight row_weight, ColumnWeight column_weight,
                                     const std::array<double, 256>& table) {
    double sum[3] = {0, 0, 0};
    double total = 0;
    for (std::uint64_t r = rows.first; r < rows.end; ++r) {
        const std::uint64_t wy = row_weight(r);
        for (std::uint64_t c = cols.first; c < cols.end; ++c) {
            const std::uint64_t at = (r * width + c) * 3;
            if (at + 3 > source.size()) continue;
            const double w = static_cast<double>(wy * column_weight(c));
            total += w;
            for (int k = 0; k < 3; ++k) sum[k] += w * table[source[at + static_cast<std::size_t>(k)]];
        }
    }
    const double divisor = std::max(total, 1.0);
    return {linear_to_srgb(sum[0] / divisor), linear_to_srgb(sum[1] / divisor), linear_to_srgb(sum[2] / divisor)};
}

// As rgb_sums, with each colour weighted by its cell's alpha as well.
template <class RowWeight, class ColumnWeight>
std::array<std::uint8_t, 4> rgba_sums(std::span<const std::uint8_t> source, std::uint64_t width, Span rows, Span cols,
                                      RowWeight row_weight, ColumnWeight column_weight,
                                      const std::array<double, 256>& table) {
    double colour[3] = {0, 0, 0};
    double area = 0, covered_alpha = 0;
    for (std::uint64_t r = rows.first; r < rows.end; ++r) {
        const std::uint64_t wy = row_weight(r);
        for (std::uint64_t c = cols.first; c < cols.end; ++c) {
            const std::uint64_t at = (r * width + c) * 4;
            if (at + 4 > source.size()) continue;
            const double a = static_cast<double>(wy * column_weight(c));
            const double s = a * source[at + 3] / 255.0;
            area += a;
            covered_alpha += s;
            for (int k = 0; k < 3; ++k) colour[k] += s * table[source[at + static_cast<std::size_t>(k)]];
        }
    }
    std::array<std::uint8_t, 4> out{};
    if (covered_alpha > 0)
        for (int k = 0; k < 3; ++k) out[static_cast<std::size_t>(k)] = linear_to_srgb(colour[k] / covered_alpha);
    out[3] = round_byte(covered_alpha / std::max(area, 1.0) * 255.0);
    return out;
}

// A destination pixel's weights worked out as it goes, along each axis.
auto direct_weight(std::uint32_t d, std::uint64_t src, std::uint64_t dst) {
    return [=](std::uint64_t c) { return weight(c, d, src, dst); };
}

// The same weights read from an axis's tables.
auto table_weight(const Axis& axis, std::uint32_t d) {
    const std::uint64_t* weights = axis.weights.data() + axis.at[d];
    const std::uint64_t first = axis.first[d];
    return [=](std::uint64_t c) { return weights[c - first]; };
}

Span span_of(const Axis& axis, std::uint32_t d) { return {axis.first[d], axis.end[d]}; }

}  // namespace

std::array<std::uint8_t, 3> resample_rgb_pixel(std::span<const std::uint8_t> source, Size from, Size to, std::uint32_t x,
                                               std::uint32_t y, const std::array<double, 256>& table) {
    return rgb_sums(source, from.width, covered(y, from.height, to.height), covered(x, from.width, to.width),
                    direct_weight(y, from.height, to.height), direct_weight(x, from.width, to.width), table);
}

ContentResult<std::vector<std::uint8_t>> resample_rgb(std::span<const std::uint8_t> source, Size from, Size to,
                                                      const std::function<bool()>& is_cancelled) {
    const auto& table = srgb_to_linear_table();
    const Axis columns = TRY(axis(from.width, to.width));
    const Axis rows = TRY(axis(from.height, to.height));
    return resample<3>(to, is_cancelled, [&](std::uint32_t x, std::uint32_t y) {
        return rgb_sums(source, from.width, span_of(rows, y), span_of(columns, x), table_weight(rows, y),
                        table_weight(columns, x), table);
    });
}

std::array<std::uint8_t, 4> resample_rgba_pixel(std::span<const std::uint8_t> source, Size from, Size to, std::uint32_t x,
                                                std::uint32_t y, const std::array<double, 256>& table) {
    return rgba_sums(source, from.width, covered(y, from.height, to.height), covered(x, from.width, to.width),
                     direct_weight(y, from.height, to.height), direct_weight(x, from.width, to.width), table);
}

ContentResult<std::vector<std::uint8_t>> resample_rgba(std::span<const std::uint8_t> source, Size from, Size to,
                                                       const std::function<bool()>& is_cancelled) {
    const auto& table = srgb_to_linear_table();
    const Axis columns = TRY(axis(from.width, to.width));
    const Axis rows = TRY(axis(from.height, to.height));
    return resample<4>(to, is_cancelled, [&](std::uint32_t x, std::uint32_t y) {
        return rgba_sums(source, from.width, span_of(rows, y), span_of(columns, x), table_weight(rows, y),
                         table_weight(columns, x), table);
    });
}

}  // namespace korvel_content::mips
