// The exact box filter. Weights are computed once per source tile for the columns and rows it
// touches; a level pixel's sums then need only multiplications and additions. When the source has
// the level's own size every weight is the same full weight Sw·Sh, so the accumulator counts in
// units of that weight and the division at the end falls away: the pixels are copied.

#include <algorithm>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>

#include "korvel_base/result.hpp"
#include "korvel_content/display.hpp"
#include "display/scaled.hpp"
#include "saturating.hpp"

namespace korvel_content::display {

namespace {

using korvel_vuve::image::RgbImage;
using u128 = unsigned __int128;

ContentError malformed(std::string_view text) { return {ContentErrorKind::Malformed, std::string(text)}; }

// Whether every weight is the full weight: the source is the level.
bool copies(PixelSize level, PixelSize source) { return level == source; }

// The source samples of each level column (or row) j in [begin, end) that lie in the tile's
// [lo, hi): offsets from lo with their overlap lengths. Level pixel j covers [j·S, (j+1)·S) and
// source pixel s covers [s·L, (s+1)·L) on the common grid.
struct Taps {
    struct Tap {
        std::uint32_t offset;
        std::uint64_t weight;
    };
    std::vector<std::uint32_t> first;  // one more than the level pixels: tap ranges
    std::vector<Tap> taps;

    std::span<const Tap> of(std::size_t i) const { return {taps.data() + first[i], taps.data() + first[i + 1]}; }
};

Taps taps_for(std::uint32_t begin, std::uint32_t end, std::uint64_t level_side, std::uint64_t source_side,
              std::uint64_t lo, std::uint64_t hi) {
    Taps out;
    out.first.reserve(end - begin + 1);
    out.first.push_back(0);
    for (std::uint64_t j = begin; j < end; ++j) {
        const std::uint64_t s0 = std::max<std::uint64_t>(u128{source_side} * j / level_side, lo);
        const u128 far = u128{source_side} * (j + 1);
        const std::uint64_t s1 = static_cast<std::uint64_t>(
            std::min<u128>((far + level_side - 1) / level_side, hi));
        for (std::uint64_t s = s0; s < s1; ++s) {
            const u128 right = std::min<u128>(u128{s + 1} * level_side, far);
            const u128 left = std::max<u128>(u128{s} * level_side, u128{source_side} * j);
            if (right <= left) continue;
            out.taps.push_back({static_cast<std::uint32_t>(s - lo), static_cast<std::uint64_t>(right - left)});
        }
        out.first.push_back(static_cast<std::uint32_t>(out.taps.size()));
    }
    return out;
}

// Adds the weighted samples of one block of source pixels (rows × columns of the tile) to one
// level pixel's three sums. The caller has checked that the block's last sample lies in the tile.
void accumulate_pixel(std::uint64_t* sums, std::span<const Taps::Tap> rows, std::span<const Taps::Tap> columns,
                      const std::uint8_t* data, std::uint64_t tile_width) {
    // Row by row: the row's weighted samples, then times the row's weight. A pixel's weights
    // multiply to at most Sw·Sh, which the accumulator keeps within (2^64 − 1) / 255, so every sum
    // is exact and the grouping changes nothing.
    std::uint64_t red = 0, green = 0, blue = 0;
    for (const Taps::Tap& r : rows) {
        const std::uint8_t* line = data + std::uint64_t{r.offset} * tile_width * 3;
        std::uint64_t row_red = 0, row_green = 0, row_blue = 0;
        for (const Taps::Tap& c : columns) {
            const std::uint8_t* sample = line + std::uint64_t{c.offset} * 3;
            row_red += c.weight * sample[0];
            row_green += c.weight * sample[1];
            row_blue += c.weight * sample[2];
        }
        red += r.weight * row_red;
        green += r.weight * row_green;
        blue += r.weight * row_blue;
    }
    sums[0] = korvel_content::detail::saturating_add(sums[0], red);
    sums[1] = korvel_content::detail::saturating_add(sums[1], green);
    sums[2] = korvel_content::detail::saturating_add(sums[2], blue);
}

// Each level column's taps padded with zero weights (at the column's first sample, or the tile's
// first) to the most any column has, up to four, so that all the columns of a row run the same
// short loop; a zero weight adds nothing, so the sums are those of the columns' own taps.
struct PaddedColumns {
    std::size_t per = 0;
    std::vector<std::uint32_t> offset;
    std::vector<std::uint64_t> weight;
};

PaddedColumns padded(const Taps& columns, std::size_t count) {
    PaddedColumns out;
    for (std::size_t j = 0; j < count; ++j) out.per = std::max(out.per, columns.of(j).size());
    if (out.per > 4) return out;  // the general loop serves such columns
    out.offset.resize(count * out.per);
    out.weight.resize(count * out.per);
    for (std::size_t j = 0; j < count; ++j) {
        const auto taps = columns.of(j);
        for (std::size_t k = 0; k < out.per; ++k) {
            out.offset[j * out.per + k] = k < taps.size() ? taps[k].offset : taps.empty() ? 0 : taps[0].offset;
            out.weight[j * out.per + k] = k < taps.size() ? taps[k].weight : 0;
        }
    }
    return out;
}

// One level row's `count` pixels from the tile, with `Per` padded taps a column.
template <std::size_t Per>
void accumulate_row(std::uint64_t* sums, std::span<const Taps::Tap> rows, const PaddedColumns& columns,
                    std::size_t count, const std::uint8_t* data, std::uint64_t tile_width) {
    for (std::size_t j = 0; j < count; ++j, sums += 3) {
        const std::uint32_t* offset = columns.offset.data() + j * Per;
        const std::uint64_t* weight = columns.weight.data() + j * Per;
        std::uint64_t red = 0, green = 0, blue = 0;
        for (const Taps::Tap& r : rows) {
            const std::uint8_t* line = data + std::uint64_t{r.offset} * tile_width * 3;
            std::uint64_t row_red = 0, row_green = 0, row_blue = 0;
            for (std::size_t k = 0; k < Per; ++k) {
                const std::uint8_t* sample = line + std::uint64_t{offset[k]} * 3;
                row_red += weight[k] * sample[0];
                row_green += weight[k] * sample[1];
                row_blue += weight[k] * sample[2];
            }
            red += r.weight * row_red;
            green += r.weight * row_green;
            blue += r.weight * row_blue;
        }
        sums[0] = korvel_content::detail::saturating_add(sums[0], red);
        sums[1] = korvel_content::detail::saturating_add(sums[1], green);
        sums[2] = korvel_content::detail::saturating_add(sums[2], blue);
    }
}

}  // namespace

ContentResult<DisplayAccumulator> DisplayAccumulator::create(PixelSize level, TileRect rect, PixelSize source) {
    if (u128{source.width} * source.height > limits::max_weight_area)
        return std::unexpected(ContentError(ContentErrorKind::ResourceLimit, std::string(weights_exceed_text)));
    const u128 values = u128{rect.width} * rect.height * 3;
    if (values > std::numeric_limits<std::size_t>::max() / sizeof(std::uint64_t))
        return std::unexpected(ContentError(ContentErrorKind::ResourceLimit, "display sums exceed memory"));
    try {
        return DisplayAccumulator(level, rect, source, std::vector<std::uint64_t>(static_cast<std::size_t>(values)));
    } catch (const std::bad_alloc& e) {
        return std::unexpected(ContentError(ContentErrorKind::ResourceLimit, e.what()));
    } catch (const std::length_error& e) {
        return std::unexpected(ContentError(ContentErrorKind::ResourceLimit, e.what()));
    }
}

ContentResult<void> accumulate_source_tile(DisplayAccumulator& accumulator, const RgbImage& tile, std::uint32_t ox,
                                           std::uint32_t oy, const std::atomic<bool>& cancel) {
    const PixelSize level = accumulator.level_, source = accumulator.source_;
    const TileRect rect = accumulator.rect_;
    const std::uint64_t tw = tile.width, th = tile.height;
    const std::uint64_t right = std::uint64_t{rect.x} + rect.width, bottom = std::uint64_t{rect.y} + rect.height;

    const std::uint32_t column_begin = std::max(rect.x, detail::scaled(level.width, ox, source.width, false, level.width));
    const std::uint32_t column_end = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(right, detail::scaled(level.width, ox + tw, source.width, true, level.width)));
    const std::uint32_t row_begin = std::max(rect.y, detail::scaled(level.height, oy, source.height, false, level.height));
    const std::uint32_t row_end = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(bottom, detail::scaled(level.height, oy + th, source.height, true, level.height)));
    if (row_begin >= row_end) return {};

    const std::uint64_t pixels = std::uint64_t{rect.width} * rect.height;
    const std::uint64_t data_size = tile.pixels.size();

    if (copies(level, source)) {
        // Level pixel (j, i) is source pixel (j, i): its one sample, in whole weights.
        for (std::uint32_t i = row_begin; i < row_end; ++i) {
            TRY(check_cancelled(cancel));
            if (column_begin >= column_end) continue;
            const std::uint64_t index = std::uint64_t{i - rect.y} * rect.width + (column_begin - rect.x);
            const std::uint64_t count = column_end - column_begin;
            if (index + count > pixels) return std::unexpected(malformed(sum_outside_text));
            const std::uint64_t first = (std::uint64_t{i - oy} * tw + (column_begin - ox)) * 3;
            if (first + count * 3 > data_size) return std::unexpected(malformed(sample_outside_text));
            const std::uint8_t* sample = tile.pixels.data() + first;
            std::uint64_t* sums = accumulator.sums_.data() + index * 3;
            // A sum grows by at most 255 per tile fed, far from the 64-bit limit.
            for (std::uint64_t k = 0; k < count * 3; ++k) sums[k] += sample[k];
        }
        return {};
    }
    const Taps columns = column_begin < column_end
                             ? taps_for(column_begin, column_end, level.width, source.width, ox, ox + tw)
                             : Taps{{0}, {}};
    const Taps rows = taps_for(row_begin, row_end, level.height, source.height, oy, oy + th);
    // Offsets grow with the level column, so the last column with taps reaches farthest.
    std::optional<std::uint32_t> farthest_column;
    for (std::uint32_t j = column_end; j > column_begin; --j)
        if (const auto taps = columns.of(j - 1 - column_begin); !taps.empty()) {
            farthest_column = taps.back().offset;
            break;
        }
    const std::size_t count = column_end > column_begin ? column_end - column_begin : 0;
    const PaddedColumns flat = padded(columns, count);
    for (std::uint32_t i = row_begin; i < row_end; ++i) {
        TRY(check_cancelled(cancel));
        if (column_begin >= column_end) continue;
        // The row's pixels lie in the rectangle, and its samples in the tile, when its last ones do.
        const std::uint64_t first = std::uint64_t{i - rect.y} * rect.width + (column_begin - rect.x);
        if (first + (column_end - column_begin - 1) >= pixels) return std::unexpected(malformed(sum_outside_text));
        const auto row_taps = rows.of(i - row_begin);
        if (row_taps.empty() || !farthest_column) continue;
        const u128 last = (u128{row_taps.back().offset} * tw + *farthest_column) * 3 + 3;
        if (last > data_size) return std::unexpected(malformed(sample_outside_text));
        std::uint64_t* sums = accumulator.sums_.data() + first * 3;
        switch (flat.per) {
        case 1: accumulate_row<1>(sums, row_taps, flat, count, tile.pixels.data(), tw); break;
        case 2: accumulate_row<2>(sums, row_taps, flat, count, tile.pixels.data(), tw); break;
        case 3: accumulate_row<3>(sums, row_taps, flat, count, tile.pixels.data(), tw); break;
        case 4: accumulate_row<4>(sums, row_taps, flat, count, tile.pixels.data(), tw); break;
        default:
            for (std::uint32_t j = column_begin; j < column_end; ++j, sums += 3)
                if (const auto column_taps = columns.of(j - column_begin); !column_taps.empty())
                    accumulate_pixel(sums, row_taps, column_taps, tile.pixels.data(), tw);
        }
    }
    return {};
}

ContentResult<std::vector<std::uint8_t>> DisplayAccumulator::finish() const {
    // In copying, every sum counts whole weights of Sw·Sh: (v·W + W/2) / W is v.
    const std::uint64_t divisor = copies(level_, source_) ? 1 : std::uint64_t{source_.width} * source_.height;
    if (divisor == 0) return std::unexpected(malformed(channel_outside_text));
    const std::uint64_t half = divisor / 2;
    std::vector<std::uint8_t> out(sums_.size());
    if (divisor == 1) {
        for (std::size_t k = 0; k < sums_.size(); ++k) {
            if (sums_[k] > 255) return std::unexpected(malformed(channel_outside_text));
            out[k] = static_cast<std::uint8_t>(sums_[k]);
        }
        return out;
    }
    // (sum + W/2) / W without a division per value. While 256·W fits 63 bits, the quotient's
    // estimate n · (1 / W) in double precision is off by far less than one, and one exact step
    // either way settles it; the quotient is at most 255, else the value is out of range.
    if (divisor <= std::uint64_t{1} << 55) {
        const std::uint64_t ceiling64 = divisor * 256;
        const double inverse = 1.0 / static_cast<double>(divisor);
        for (std::size_t k = 0; k < sums_.size(); ++k) {
            if (sums_[k] >= ceiling64 - half) return std::unexpected(malformed(channel_outside_text));
            const std::uint64_t n = sums_[k] + half;
            auto q = static_cast<std::uint64_t>(static_cast<double>(static_cast<std::int64_t>(n)) * inverse);
            if (q * divisor > n)
                --q;
            else if ((q + 1) * divisor <= n)
                ++q;
            out[k] = static_cast<std::uint8_t>(q);
        }
        return out;
    }
    // Larger weights: with m = ⌊2^64 / W⌋ the product n·m / 2^64 falls short of the quotient by
    // at most 2, and exact products settle it.
    const u128 reciprocal = (u128{1} << 64) / divisor;
    const u128 ceiling = u128{divisor} * 256;
    for (std::size_t k = 0; k < sums_.size(); ++k) {
        const u128 n = u128{sums_[k]} + half;
        if (n >= ceiling) return std::unexpected(malformed(channel_outside_text));
        auto q = static_cast<std::uint64_t>((n * reciprocal) >> 64);
        while (u128{q + 1} * divisor <= n) ++q;
        out[k] = static_cast<std::uint8_t>(q);
    }
    return out;
}

ContentResult<RgbImage> bounded_preview(const RgbImage& image, std::uint32_t max_side, const std::atomic<bool>& cancel) {
    const std::uint64_t w = image.width, h = image.height;
    if (w < 1 || w > limits::preview_input_side || h < 1 || h > limits::preview_input_side ||
        w * h > limits::preview_input_pixels || image.pixels.size() != w * h * 3)
        return std::unexpected(malformed(invalid_preview_text));
    TRY(check_cancelled(cancel));
    // A side of 1 cannot halve further, so a bound of 0 is met by 1.
    const std::uint32_t bound = std::max<std::uint32_t>(max_side, 1);
    PixelSize target{image.width, image.height};
    while (target.width > bound || target.height > bound) {
        target.width -= target.width / 2;
        target.height -= target.height / 2;
    }
    DisplayAccumulator accumulator =
        TRY(DisplayAccumulator::create(target, {0, 0, target.width, target.height}, {image.width, image.height}));
    TRY(accumulate_source_tile(accumulator, image, 0, 0, cancel));
    return RgbImage{.pixels = TRY(accumulator.finish()), .width = target.width, .height = target.height};
}

}  // namespace korvel_content::display
