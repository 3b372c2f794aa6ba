// Colour shift in the hue-saturation-lightness model.

#include "korvel_content/model_textures/color_shift.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "korvel_base/result.hpp"

namespace korvel_content::model_textures::color_shift {

namespace {

// Hue counts sixths of the colour circle, from -1 to 5, and may be negative until it is wrapped
// during the shift. It means nothing while `grey` is set.
struct Hsl {
    double h = 0, s = 0, l = 0;
    bool grey = true;
};

Hsl hsl(double r, double g, double b) {
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const double c = mx - mn;
    Hsl out;
    out.l = (mx + mn) / 2;
    // Equal channels have no hue, and the divisions by `c` below would be by zero.
    if (c < 0x1p-52) return out;
    out.grey = false;
    out.s = c / (1 - std::abs(2 * out.l - 1));
    if (r >= g && r >= b)
        out.h = (g - b) / c;
    else if (g >= b)
        out.h = (b - r) / c + 2;
    else
        out.h = (r - g) / c + 4;
    return out;
}

// The table has 4096 places. Two colours that share a place overwrite each other, which costs a
// recalculation but never gives a wrong colour.
constexpr unsigned recent_bits = 12;
constexpr std::size_t recent_colours = std::size_t{1} << recent_bits;

std::uint8_t to_byte(double v) { return static_cast<std::uint8_t>(std::round(std::clamp(v, 0.0, 1.0) * 255.0)); }

}  // namespace

// Works in place in two passes: the first finds the average colour, the second moves each pixel by
// the difference between target and average. Alpha is left as it is. The target holds red in its
// lowest byte.
ContentResult<void> apply_color_shift(std::span<std::uint8_t> pixels, std::uint32_t target,
                                      const std::function<bool()>& is_cancelled) {
    const std::size_t usable = pixels.size() / 4 * 4;
    if (usable == 0) return {};
    std::uint64_t sa = 0, sr = 0, sg = 0, sb = 0;
    // The chunk size must be a multiple of 4, or a chunk would begin inside a pixel.
    for (std::size_t chunk = 0; chunk < usable; chunk += limits::chunk_bytes) {
        TRY(check_cancelled(is_cancelled));
        const std::size_t end = std::min(usable, chunk + limits::chunk_bytes);
        for (std::size_t i = chunk; i < end; i += 4) {
            const std::uint64_t a = pixels[i + 3];
            sa += a;
            sr += pixels[i] * a;
            sg += pixels[i + 1] * a;
            sb += pixels[i + 2] * a;
        }
    }
    // A wholly transparent picture has no average to divide out and stays unchanged.
    if (sa == 0) return {};
    // Weighting by alpha keeps hidden colours out of the average. One pixel with red 255 and alpha
    // 128 gives 32640 / (255 * 128) = 1.
    const double divisor = 255.0 * static_cast<double>(sa);
    const Hsl avg = hsl(static_cast<double>(sr) / divisor, static_cast<double>(sg) / divisor,
                        static_cast<double>(sb) / divisor);
    const Hsl tgt = hsl((target & 0xFF) / 255.0, ((target >> 8) & 0xFF) / 255.0, ((target >> 16) & 0xFF) / 255.0);

    // A pixel's new colour depends on its own colour alone, and pictures repeat colours: the
    // latest colours met are kept, each in its place by a hash of the colour (a key of 0 is free).
    std::array<std::uint32_t, recent_colours> keys{};
    std::array<std::array<std::uint8_t, 3>, recent_colours> shifted;
    for (std::size_t chunk = 0; chunk < usable; chunk += limits::chunk_bytes) {
        TRY(check_cancelled(is_cancelled));
        const std::size_t end = std::min(usable, chunk + limits::chunk_bytes);
        for (std::size_t i = chunk; i < end; i += 4) {
            // Bit 24 keeps the key of black from being 0, which marks a free place.
            const std::uint32_t key = pixels[i] | std::uint32_t{pixels[i + 1]} << 8 | std::uint32_t{pixels[i + 2]} << 16 | 1u << 24;
            const std::size_t slot = (key * 0x9E3779B1u) >> (32 - recent_bits);
            if (keys[slot] == key) {
                std::copy_n(shifted[slot].begin(), 3, pixels.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            Hsl p = hsl(pixels[i] / 255.0, pixels[i + 1] / 255.0, pixels[i + 2] / 255.0);
            if (p.grey) {
                // A grey pixel borrows the average hue, so it lands on the target's hue if the
                // shift gives it saturation.
                p.h = avg.grey ? 0 : avg.h;
                p.s = 0;
            }
            const double k0 = 2 * (p.h + tgt.h - avg.h);
            const double l = std::clamp(p.l + tgt.l - avg.l, 0.0, 1.0);
            const double s = std::clamp(p.s + tgt.s - avg.s, 0.0, 1.0);
            const double a = s * (1 - std::abs(2 * l - 1)) / 2;
            // Red, green and blue read the same curve at different places. For hue 0, k is 0, 8
            // and 4, giving l + a, l - a and l - a, which is red.
            const double offsets[3] = {0, 8, 4};
            for (int ch = 0; ch < 3; ++ch) {
                double k = std::fmod(k0 + offsets[ch], 12.0);
                // fmod keeps the sign of a negative hue, so it is brought into 0 to 12 here.
                if (k < 0) k += 12.0;
                const double v = l - a * std::clamp(std::min(k - 3, 9 - k), -1.0, 1.0);
                pixels[i + static_cast<std::size_t>(ch)] = to_byte(v);
            }
            keys[slot] = key;
            std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(i), 3, shifted[slot].begin());
        }
    }
    return {};
}

}  // namespace korvel_content::model_textures::color_shift
