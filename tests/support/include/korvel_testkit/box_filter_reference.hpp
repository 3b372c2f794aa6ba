#pragma once
// A plain reference of the exact area-weighted box filter, for checking the display filter byte
// for byte: every level pixel is the overlap-weighted sum over every source pixel of the whole
// source picture, divided by Sw·Sh with rounding half up. Slow on purpose: nothing is clipped,
// tiled or precomputed. Header only.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace korvel_testkit::box_filter {

// The pixels (RGB, rows from the top) of the rectangle (x, y, w, h) of a level of lw × lh pixels
// filtered from a source picture of sw × sh pixels.
inline std::vector<std::uint8_t> reference(const std::vector<std::uint8_t>& source, std::uint64_t sw, std::uint64_t sh,
                                           std::uint64_t lw, std::uint64_t lh, std::uint64_t x, std::uint64_t y,
                                           std::uint64_t w, std::uint64_t h) {
    using u128 = unsigned __int128;
    // Overlap of level pixel j (units [j·S, (j+1)·S)) and source pixel s (units [s·L, (s+1)·L)).
    auto overlap = [](std::uint64_t j, std::uint64_t s, std::uint64_t level_side, std::uint64_t source_side) {
        const u128 lo = std::max(u128{s} * level_side, u128{j} * source_side);
        const u128 hi = std::min(u128{s + 1} * level_side, u128{j + 1} * source_side);
        return hi > lo ? static_cast<std::uint64_t>(hi - lo) : std::uint64_t{0};
    };
    // Every source column's (and row's) overlap with every level column (and row) of the
    // rectangle, the ones that do not meet left out.
    struct Weight {
        std::uint64_t at, weight;
    };
    auto weights = [&](std::uint64_t first, std::uint64_t count, std::uint64_t level_side, std::uint64_t source_side) {
        std::vector<std::vector<Weight>> out(count);
        for (std::uint64_t k = 0; k < count; ++k)
            for (std::uint64_t s = 0; s < source_side; ++s)
                if (const std::uint64_t v = overlap(first + k, s, level_side, source_side)) out[k].push_back({s, v});
        return out;
    };
    const auto columns = weights(x, w, lw, sw);
    const auto rows = weights(y, h, lh, sh);
    std::vector<std::uint8_t> out(w * h * 3);
    const u128 whole = u128{sw} * sh;
    for (std::uint64_t i = 0; i < h; ++i)
        for (std::uint64_t j = 0; j < w; ++j) {
            u128 sums[3] = {0, 0, 0};
            for (const Weight& r : rows[i])
                for (const Weight& s : columns[j])
                    for (int c = 0; c < 3; ++c)
                        sums[c] += u128{r.weight} * s.weight * source[(r.at * sw + s.at) * 3 + c];
            for (int c = 0; c < 3; ++c)
                out[(i * w + j) * 3 + c] = static_cast<std::uint8_t>((sums[c] + whole / 2) / whole);
        }
    return out;
}

}  // namespace korvel_testkit::box_filter
