// The background behind the model: the procedural cube, the model's own environment picture and
// the built-in sky previews, each leased from the fixed memory before it is made.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <numbers>

#include "korvel_base/io.hpp"
#include "korvel_base/vecmath.hpp"
#include "korvel_base/parallel.hpp"
#include "korvel_base/trace.hpp"
#include "korvel_render/completion.hpp"
#include "korvel_render/kept_file.hpp"
#include "korvel_render/model/bridge.hpp"
#include "korvel_render/model/environment.hpp"
#include "korvel_render/model/target/fixed_memory.hpp"

namespace korvel_render::model::environment {

namespace {

constexpr std::string_view trace_target = "korvel_render::model::environment";
constexpr float pi = std::numbers::pi_v<float>;

using Vec3 = std::array<float, 3>;
using korvel_base::vecmath::normalise;

std::uint8_t quantise(float c) { return static_cast<std::uint8_t>(std::clamp(c, 0.0f, 1.0f) * 255.0f); }

ProceduralKey key_of(const bridge::Environment& e) {
    return {e.background, e.azimuth, e.altitude, e.illuminance, e.ambient, e.shadows, e.enhanced_shading, e.quality, e.image};
}

void drop_image(engine::Assets<engine::Image>& images, BackgroundState& state) {
    if (state.image) images.remove(*state.image);
    state.image.reset();
    state.procedural.reset();
    state.environment_mark.reset();
    state.environment_angles.reset();
}

// The background image replaced in place, or made.
std::expected<void, std::string> place(engine::Assets<engine::Image>& images, BackgroundState& state, engine::Image image) {
    if (state.image) return images.insert(*state.image, std::move(image));
    state.image = images.add(std::move(image));
    return {};
}

SkyboxChoice finish(const BackgroundState& state) { return {state.image, constants::skybox_brightness}; }

}  // namespace

std::array<float, 3> face_direction(std::uint32_t face, std::uint32_t i, std::uint32_t j, std::uint32_t n) {
    const float s = (2.0f * static_cast<float>(i) + 1.0f) / static_cast<float>(n) - 1.0f;
    const float t = (2.0f * static_cast<float>(j) + 1.0f) / static_cast<float>(n) - 1.0f;
    switch (face) {
        case 0: return normalise(Vec3{1, -t, -s});
        case 1: return normalise(Vec3{-1, -t, s});
        case 2: return normalise(Vec3{s, 1, t});
        case 3: return normalise(Vec3{s, -1, -t});
        case 4: return normalise(Vec3{s, -t, 1});
        default: return normalise(Vec3{-s, -t, -1});
    }
}

std::array<float, 3> procedural_colour(const std::array<float, 3>& d, const std::array<float, 3>& sun, float sun_height,
                                       bool gradient) {
    if (gradient) {
        const float g = std::clamp(0.4f * d[1] + 0.55f, 0.05f, 0.95f);
        return {g, g, g};
    }
    if (d[1] < 0) return {0.38f, 0.39f, 0.40f};
    const float D = std::sqrt(d[1]);
    const float glow = std::pow(std::max(d[0] * sun[0] + d[1] * sun[1] + d[2] * sun[2], 0.0f), 256.0f) * sun_height;
    return {0.78f * (1 - D) + 0.20f * D + glow, 0.85f * (1 - D) + 0.42f * D + 0.80f * glow,
            0.92f * (1 - D) + 0.72f * D + 0.45f * glow};
}

std::vector<std::uint8_t> procedural_cube(float azimuth_degrees, float altitude_degrees, bool gradient, std::uint32_t face) {
    const float a = azimuth_degrees * pi / 180.0f, h = altitude_degrees * pi / 180.0f;
    const std::array<float, 3> sun{std::cos(a) * std::cos(h), std::sin(h), -std::sin(a) * std::cos(h)};
    const float height = std::max(std::sin(h), 0.0f);
    std::vector<std::uint8_t> out(std::size_t{face} * face * 6 * 4);
    std::size_t at = 0;
    for (std::uint32_t f = 0; f < 6; ++f)
        for (std::uint32_t j = 0; j < face; ++j)
            for (std::uint32_t i = 0; i < face; ++i) {
                const auto c = procedural_colour(face_direction(f, i, j, face), sun, height, gradient);
                out[at++] = quantise(c[0]);
                out[at++] = quantise(c[1]);
                out[at++] = quantise(c[2]);
                out[at++] = 255;
            }
    return out;
}

namespace {

// The factors of an RGBE word's parts: 2^(e − 136) for each exponent (0 for the black exponent 0)
// and each mantissa byte plus one half, all exact in single precision, so that a texel costs three
// look-ups and three products.
struct RgbeTables {
    std::array<float, 256> scale{};
    std::array<float, 256> mantissa{};
    RgbeTables() {
        for (int e = 1; e < 256; ++e) scale[static_cast<std::size_t>(e)] = std::ldexp(1.0f, e - 136);
        for (int m = 0; m < 256; ++m) mantissa[static_cast<std::size_t>(m)] = static_cast<float>(m) + 0.5f;
    }
};

const RgbeTables& rgbe_tables() {
    static const RgbeTables tables;
    return tables;
}

inline std::array<float, 3> decode_with(const RgbeTables& t, std::uint32_t word) {
    const float scale = t.scale[word >> 24];
    if (scale == 0) return {0, 0, 0};
    return {t.mantissa[word & 0xFF] * scale, t.mantissa[word >> 8 & 0xFF] * scale, t.mantissa[word >> 16 & 0xFF] * scale};
}

#if defined(__SSE2__)
// `decode_with` in the first three lanes (red, green, blue): the mantissa bytes widened to 32 bits,
// made floats, plus one half, times the exponent's factor, each step exact as the tables' are.
inline __m128 decode_lanes(const RgbeTables& t, std::uint32_t word) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(word)), zero), zero);
    const __m128 mantissa = _mm_add_ps(_mm_cvtepi32_ps(bytes), _mm_set1_ps(0.5f));
    return _mm_mul_ps(mantissa, _mm_set1_ps(t.scale[word >> 24]));
}
#endif

// The rows of work that one thread takes at a time when a picture is converted on every core.
constexpr std::uint32_t rows_per_share = 8;

}  // namespace

std::array<float, 3> decode_rgbe(std::uint32_t word) { return decode_with(rgbe_tables(), word); }

std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> usable_size(const EnvironmentPicture& picture) {
    const std::uint32_t w = std::clamp<std::uint32_t>(picture.width, 1, constants::largest_picture_side);
    const std::uint32_t h = std::clamp<std::uint32_t>(picture.height, 1, constants::largest_picture_side);
    if (picture.words().size() != std::uint64_t{w} * h)
        return std::unexpected("picture holds " + std::to_string(picture.words().size()) + " pixels for " + std::to_string(w) +
                               " × " + std::to_string(h));
    return std::pair{w, h};
}

std::uint16_t to_half(float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t sign = bits >> 16 & 0x8000;
    const std::uint32_t exponent = bits >> 23 & 0xFF;
    std::uint32_t mantissa = bits & 0x7FFFFF;
    if (exponent == 0xFF) return static_cast<std::uint16_t>(sign | 0x7C00 | (mantissa ? 0x200 : 0));
    const int e = static_cast<int>(exponent) - 127 + 15;
    if (e >= 31) return static_cast<std::uint16_t>(sign | 0x7C00);
    if (e <= 0) {
        if (e < -10) return static_cast<std::uint16_t>(sign);
        mantissa |= 0x800000;
        const int shift = 14 - e;
        std::uint32_t half = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1), halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1))) ++half;
        return static_cast<std::uint16_t>(sign | half);
    }
    std::uint32_t half = static_cast<std::uint32_t>(e) << 10 | mantissa >> 13;
    const std::uint32_t rest = mantissa & 0x1FFF;
    if (rest > 0x1000 || (rest == 0x1000 && (half & 1))) ++half;  // may carry into the exponent
    return static_cast<std::uint16_t>(sign | half);
}

namespace {

// A texel's luminance 0.2126 r + 0.7152 g + 0.0722 b (in double precision, from its decoded
// single-precision channels) is found from tables of each channel's weighted mantissa: each
// channel is its mantissa's value times the exponent's power of two, which every product and sum
// of the luminance carries through unrounded (all of them stay far inside the doubles' normal
// range), so that the weighted mantissas summed in the same order and multiplied by the power of
// two last are the luminance to the bit; the black exponent's factor is 0.
struct LuminanceTables {
    std::array<double, 256> red{}, green{}, blue{}, scale{};
    LuminanceTables() {
        const RgbeTables& t = rgbe_tables();
        for (std::size_t k = 0; k < 256; ++k) {
            red[k] = 0.2126 * t.mantissa[k];
            green[k] = 0.7152 * t.mantissa[k];
            blue[k] = 0.0722 * t.mantissa[k];
            scale[k] = t.scale[k];
        }
    }
};

const LuminanceTables& luminance_tables() {
    static const LuminanceTables tables;
    return tables;
}

// The luminance sums of the rows of share `share` (rows_per_share rows) of a w × h picture into
// `rows`: each row summed from its first texel to its last, as one pass adds them; the rows of a
// share side by side, so that their sums do not wait for one another.
void sum_rows(std::span<const std::uint32_t> picture, std::uint32_t w, std::uint32_t h, std::size_t share, std::vector<double>& rows) {
    const LuminanceTables& t = luminance_tables();
    const auto first = static_cast<std::uint32_t>(share) * rows_per_share;
    const std::uint32_t end = std::min(h, first + rows_per_share);
    const auto luminance = [&t](std::uint32_t word) {
        return (t.red[word & 0xFF] + t.green[word >> 8 & 0xFF] + t.blue[word >> 16 & 0xFF]) * t.scale[word >> 24];
    };
    std::uint32_t i = first;
    for (; i + 4 <= end; i += 4) {
        const std::uint32_t* words = picture.data() + std::size_t{i} * w;
        double r0 = 0, r1 = 0, r2 = 0, r3 = 0;
        for (std::uint32_t x = 0; x < w; ++x) {
            r0 += luminance(words[x]);
            r1 += luminance(words[w + x]);
            r2 += luminance(words[2 * std::size_t{w} + x]);
            r3 += luminance(words[3 * std::size_t{w} + x]);
        }
        rows[i] = r0, rows[i + 1] = r1, rows[i + 2] = r2, rows[i + 3] = r3;
    }
    for (; i < end; ++i) {
        double row = 0;
        const std::uint32_t* words = picture.data() + std::size_t{i} * w;
        for (std::uint32_t x = 0; x < w; ++x) row += luminance(words[x]);
        rows[i] = row;
    }
}

std::uint32_t row_sum_shares(std::uint32_t h) { return (h + rows_per_share - 1) / rows_per_share; }

// The rows' sums weighted by sin((i + 0.5)π / h), in order.
float weighted_mean(const std::vector<double>& rows, std::uint32_t w) {
    const auto h = static_cast<std::uint32_t>(rows.size());
    double sum = 0, weight = 0;
    for (std::uint32_t i = 0; i < h; ++i) {
        const double wi = std::sin((i + 0.5) * std::numbers::pi / h);
        sum += wi * rows[i];
        weight += wi * w;
    }
    return weight > 0 ? static_cast<float>(sum / weight) : 0.0f;
}

}  // namespace

float mean_luminance(const EnvironmentPicture& picture) {
    auto size = usable_size(picture);
    if (!size) return 0;
    const auto [w, h] = *size;
    // Each row's sum on whichever thread takes it, then the rows in order, as one pass adds them.
    std::vector<double> rows(h);
    const bool summed = korvel_base::parallel::for_each_index(
        "korvel-environment", row_sum_shares(h), korvel_base::parallel::helper_threads(),
        [&](std::size_t share) { sum_rows(picture.words(), w, h, share, rows); });
    if (!summed) return 0;
    return weighted_mean(rows, w);
}

namespace {

// `face_direction` before its division by the length, from the face's s and t.
inline Vec3 face_vector(std::uint32_t face, float s, float t) {
    switch (face) {
        case 0: return {1, -t, -s};
        case 1: return {-1, -t, s};
        case 2: return {s, 1, t};
        case 3: return {s, -1, -t};
        case 4: return {s, -t, 1};
        default: return {-s, -t, -1};
    }
}

// Row `t` of face `face` (the face's s taken from `coordinates`) made unit vectors as `normalise`
// does it, the same operations in the same order, four texels at a time where the processor can:
// into `y` the longitude's first argument −z, into `x` its second, into `up` the direction's y
// clamped to [−1, 1].
void unit_row(std::uint32_t face, std::span<const float> coordinates, float t, float* y, float* x, float* up) {
    const std::size_t n = coordinates.size();
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128 sign = _mm_set1_ps(-0.0f), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), minus_one = _mm_set1_ps(-1.0f);
    const __m128 T = _mm_set1_ps(t), minus_t = _mm_set1_ps(-t);
    for (; k + 4 <= n; k += 4) {
        const __m128 s = _mm_loadu_ps(coordinates.data() + k), minus_s = _mm_xor_ps(s, sign);
        __m128 vx, vy, vz;
        switch (face) {
            case 0: vx = one, vy = minus_t, vz = minus_s; break;
            case 1: vx = minus_one, vy = minus_t, vz = s; break;
            case 2: vx = s, vy = one, vz = T; break;
            case 3: vx = s, vy = minus_one, vz = minus_t; break;
            case 4: vx = s, vy = minus_t, vz = one; break;
            default: vx = minus_s, vy = minus_t, vz = minus_one; break;
        }
        const __m128 l = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(vx, vx), _mm_mul_ps(vy, vy)), _mm_mul_ps(vz, vz)));
        const __m128 positive = _mm_cmpgt_ps(l, zero);
        const auto divided = [&](__m128 c) { return _mm_or_ps(_mm_and_ps(positive, _mm_div_ps(c, l)), _mm_andnot_ps(positive, c)); };
        _mm_storeu_ps(y + k, _mm_xor_ps(divided(vz), sign));
        _mm_storeu_ps(x + k, divided(vx));
        // Neither bound is crossed by a number, as `std::clamp` leaves it (no lane is not a number:
        // one of each direction's parts is ±1).
        _mm_storeu_ps(up + k, _mm_min_ps(_mm_max_ps(divided(vy), minus_one), one));
    }
#endif
    for (; k < n; ++k) {
        const auto d = normalise(face_vector(face, coordinates[k], t));
        y[k] = -d[2], x[k] = d[0], up[k] = std::clamp(d[1], -1.0f, 1.0f);
    }
}

// The s (or t) of each column (or row) of a face of `face` texels a side, as `face_direction`
// finds it.
std::vector<float> face_coordinates(std::uint32_t face) {
    std::vector<float> coordinates(face);
    for (std::uint32_t i = 0; i < face; ++i)
        coordinates[i] = (2.0f * static_cast<float>(i) + 1.0f) / static_cast<float>(face) - 1.0f;
    return coordinates;
}

// The rows a share of the angles' work takes from the top half of a face; each brings its row
// mirrored across the middle and the same rows of the opposite face.
constexpr std::uint32_t angle_rows_per_share = 4;

std::uint32_t angle_row_shares(std::uint32_t face) { return ((face + 1) / 2 + angle_rows_per_share - 1) / angle_rows_per_share; }

// The rows the angles' share `share` makes: of faces 2p and 2p + 1, rows [first, end) of the top
// half and the rows mirrored to them.
struct AngleBand {
    std::uint32_t pair, first, end;
};

AngleBand angle_band(std::uint32_t face, std::size_t share) {
    const std::uint32_t shares = angle_row_shares(face);
    const auto first = static_cast<std::uint32_t>(share % shares) * angle_rows_per_share;
    return {static_cast<std::uint32_t>(share / shares), first, std::min((face + 1) / 2, first + angle_rows_per_share)};
}

// Texels mirrored across a face's middle row or column, and the same texel of the opposite face,
// often look along directions that give the two angles the very same arguments (the longitude of
// a side face's texel and of the texel mirrored across its middle row, the angle from up of a
// texel of +x and the same texel of −x), or arguments of opposite sign alone (the longitude of a
// texel and of the one mirrored across its middle column): each such group of up to eight texels
// is taken together and a function is called once for each of its distinct arguments, found by
// their bits. The longitude is odd in its first argument, atan2(−y, x) = −atan2(y, x) to the bit
// in the system's library, so it is found for |y| and given y's sign; every angle is still the
// function's own answer for its texel.
void make_angles(CubeAngles& made, std::span<const float> coordinates, const AngleBand& band) {
    const std::uint32_t face = made.face, half = (face + 1) / 2;
    std::array<float, 2>* const angles = made.angles.data();
    // The unit directions of a row of each face and its mirrored row, as the two arguments of the
    // longitude (−z and x) and the clamped argument of the angle from up (y): a whole row at a
    // time, so that the roots and divisions of its texels overlap.
    std::vector<float> rows(std::size_t{4} * 3 * face);
    const auto row_of = [&](std::size_t slot, std::size_t part) { return rows.data() + (slot * 3 + part) * face; };
    struct Longitude {
        std::uint32_t y_bits, x_bits;
        float value;
    };
    struct Up {
        std::uint32_t bits;
        float value;
    };
    for (std::uint32_t j = band.first; j < band.end; ++j) {
        const std::uint32_t mirrored = face - 1 - j;
        const std::uint32_t row_count = mirrored == j ? 1 : 2;  // the middle row of an odd face is its own mirror
        for (std::uint32_t side = 0; side < 2; ++side)
            for (std::uint32_t r = 0; r < row_count; ++r) {
                const std::size_t slot = side * 2 + r;
                unit_row(2 * band.pair + side, coordinates, coordinates[r == 0 ? j : mirrored], row_of(slot, 0), row_of(slot, 1),
                         row_of(slot, 2));
            }
        for (std::uint32_t i = 0; i < half; ++i) {
            const std::uint32_t column_count = face - 1 - i == i ? 1 : 2;
            std::array<Longitude, 8> longitudes;
            std::array<Up, 8> ups;
            std::size_t distinct_longitudes = 0, distinct_ups = 0;
            for (std::uint32_t side = 0; side < 2; ++side)
                for (std::uint32_t r = 0; r < row_count; ++r)
                    for (std::uint32_t c = 0; c < column_count; ++c) {
                        const std::size_t slot = side * 2 + r;
                        const std::uint32_t ii = c == 0 ? i : face - 1 - i, jj = r == 0 ? j : mirrored;
                        const float y = row_of(slot, 0)[ii], x = row_of(slot, 1)[ii], up = row_of(slot, 2)[ii];
                        const std::uint32_t y_bits = std::bit_cast<std::uint32_t>(y) & 0x7FFF'FFFFu;
                        const std::uint32_t x_bits = std::bit_cast<std::uint32_t>(x), up_bits = std::bit_cast<std::uint32_t>(up);
                        std::size_t l = 0;
                        while (l < distinct_longitudes && (longitudes[l].y_bits != y_bits || longitudes[l].x_bits != x_bits)) ++l;
                        if (l == distinct_longitudes)
                            longitudes[distinct_longitudes++] = {y_bits, x_bits, std::atan2(std::fabs(y), x)};
                        std::size_t u = 0;
                        while (u < distinct_ups && ups[u].bits != up_bits) ++u;
                        if (u == distinct_ups) ups[distinct_ups++] = {up_bits, std::acos(up)};
                        std::array<float, 2>& out = angles[(std::size_t{2 * band.pair + side} * face + jj) * face + ii];
                        out[0] = std::signbit(y) ? -longitudes[l].value : longitudes[l].value;
                        out[1] = ups[u].value;
                    }
        }
    }
}

}  // namespace

std::shared_ptr<const CubeAngles> cube_angles(std::uint32_t face, std::size_t helpers) {
    auto made = std::make_shared<CubeAngles>();
    made->face = face;
    made->angles.resize(std::size_t{face} * face * 6);
    const std::vector<float> coordinates = face_coordinates(face);
    const bool done = korvel_base::parallel::for_each_index(
        "korvel-environment", std::size_t{3} * angle_row_shares(face), helpers,
        [&](std::size_t share) { make_angles(*made, coordinates, angle_band(face, share)); });
    if (!done) return nullptr;
    return made;
}

std::shared_ptr<const CubeAngles> cube_angles(std::uint32_t face) { return cube_angles(face, korvel_base::parallel::helper_threads()); }

namespace {

// A kept angles file: its magic (the format's version in its last two characters), the face's
// side, the count of its pieces and the payload's length, then the checksum of each piece of the
// payload, then the payload: the angles as they are held (each texel's longitude, then its angle
// from up, as 4-byte floats of this processor's order), face after face, row after row. The
// pieces are read and checked on every core, each while it is in its core's cache.
constexpr std::array<char, 8> angles_magic{'K', 'V', 'A', 'N', 'G', 'L', '0', '1'};
constexpr std::size_t angles_header = 8 + 4 + 4 + 8;
constexpr std::size_t angles_piece = 1 << 20;

std::uint64_t angles_bytes(std::uint32_t face) { return std::uint64_t{face} * face * 6 * sizeof(std::array<float, 2>); }
std::uint32_t angles_pieces(std::uint64_t length) { return static_cast<std::uint32_t>((length + angles_piece - 1) / angles_piece); }
// Where the payload starts.
std::uint64_t angles_payload(std::uint32_t pieces) { return angles_header + std::uint64_t{pieces} * sizeof(kept::Checksum); }

// Every byte of `out` from `fd` at `offset`, however many reads it takes.
bool read_at(int fd, std::uint8_t* out, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The kept angles of `face`, or none when there is no such file; a file that is cut, long,
// foreign, of another face or format, or one of whose pieces fails its checksum, is removed and
// never trusted.
std::shared_ptr<const CubeAngles> load_angles(const std::filesystem::path& path, std::uint32_t face) {
    const korvel_base::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return nullptr;
    std::error_code ec;
    auto drop = [&] {
        std::filesystem::remove(path, ec);
        return nullptr;
    };
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return nullptr;
    // The size before anything is allocated: exactly the header, the pieces' checksums and this
    // face's angles.
    const std::uint64_t length = angles_bytes(face);
    const std::uint32_t pieces = angles_pieces(length);
    const std::uint64_t payload = angles_payload(pieces);
    if (static_cast<std::uint64_t>(status.st_size) != payload + length) return drop();
    std::vector<std::uint8_t> header(static_cast<std::size_t>(payload));
    if (!read_at(file.get(), header.data(), header.size(), 0)) return drop();
    std::uint32_t side = 0, count = 0;
    std::uint64_t held = 0;
    std::memcpy(&side, header.data() + 8, 4);
    std::memcpy(&count, header.data() + 12, 4);
    std::memcpy(&held, header.data() + 16, 8);
    if (std::memcmp(header.data(), angles_magic.data(), angles_magic.size()) != 0 || side != face || count != pieces ||
        held != length)
        return drop();
    auto made = std::make_shared<CubeAngles>();
    made->face = face;
    made->angles.resize(std::size_t{face} * face * 6);
    auto* bytes = reinterpret_cast<std::uint8_t*>(made->angles.data());
    std::atomic<bool> whole{true};
    const bool ran = korvel_base::parallel::for_each_index(
        "korvel-environment", pieces, korvel_base::parallel::helper_threads(), [&](std::size_t k) {
            const std::uint64_t at = std::uint64_t{k} * angles_piece;
            const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(angles_piece, length - at));
            if (!read_at(file.get(), bytes + at, size, payload + at) ||
                std::memcmp(kept::checksum({bytes + at, size}).data(), header.data() + angles_header + k * sizeof(kept::Checksum),
                            sizeof(kept::Checksum)) != 0)
                whole = false;
        });
    if (!ran) return nullptr;
    if (!whole) return drop();
    // Used now: the last of the folder to be pruned.
    (void)::futimens(file.get(), nullptr);
    return made;
}

std::expected<void, std::string> store_angles(const std::filesystem::path& folder, const std::filesystem::path& path,
                                              const CubeAngles& angles) {
    const std::uint64_t length = angles_bytes(angles.face);
    const std::uint32_t pieces = angles_pieces(length);
    const std::uint64_t payload = angles_payload(pieces);
    // The header and the pieces' checksums, then the angles written from where they are held (a
    // copy of 12.6 MB into fresh memory would cost as much as writing them).
    std::vector<std::uint8_t> header(static_cast<std::size_t>(payload));
    std::memcpy(header.data(), angles_magic.data(), angles_magic.size());
    std::memcpy(header.data() + 8, &angles.face, 4);
    std::memcpy(header.data() + 12, &pieces, 4);
    std::memcpy(header.data() + 16, &length, 8);
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(angles.angles.data()), static_cast<std::size_t>(length));
    for (std::uint32_t k = 0; k < pieces; ++k) {
        const std::uint64_t at = std::uint64_t{k} * angles_piece;
        const auto sum = kept::checksum(data.subspan(at, std::min<std::uint64_t>(angles_piece, length - at)));
        std::memcpy(header.data() + angles_header + std::size_t{k} * sizeof(kept::Checksum), sum.data(), sum.size());
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(folder.string() + ": " + ec.message());
    if (auto written = kept::write_kept_file(path, {header, data}); !written) return written;
    kept::prune(folder, kept::environment_bytes);
    return {};
}

}  // namespace

std::filesystem::path kept_angles_file(const std::filesystem::path& folder, std::uint32_t face) {
    return folder / ("angles-" + std::to_string(face) + ".bin");
}

std::shared_ptr<const CubeAngles> read_kept_angles(std::uint32_t face, const std::filesystem::path& folder) {
    if (face == 0 || face > largest_kept_angles_face) return nullptr;
    return load_angles(kept_angles_file(folder, face), face);
}

void keep_cube_angles(const CubeAngles& angles, const std::filesystem::path& folder) {
    if (angles.face == 0 || angles.face > largest_kept_angles_face) return;
    // Not kept: the next run makes them again, which is all a full or unwritable folder costs.
    if (auto stored = store_angles(folder, kept_angles_file(folder, angles.face), angles); !stored)
        korvel_base::trace::debug(trace_target, "the cube's angles are not kept: " + stored.error());
}

std::shared_ptr<const CubeAngles> kept_cube_angles(std::uint32_t face, const std::filesystem::path& folder) {
    if (auto loaded = read_kept_angles(face, folder)) return loaded;
    auto made = cube_angles(face);
    if (made) keep_cube_angles(*made, folder);
    return made;
}

namespace {

void halves_scalar(std::span<const float> in, std::span<std::uint16_t> out) {
    for (std::size_t k = 0; k < in.size(); ++k) out[k] = to_half(in[k]);
}

#if defined(__x86_64__) || defined(__i386__)
// Eight at a time, rounding to nearest even as `to_half` does; a not-a-number keeps part of its
// payload here, so its lanes take `to_half`'s answer instead.
__attribute__((target("f16c"))) void halves_f16c(std::span<const float> in, std::span<std::uint16_t> out) {
    std::size_t k = 0;
    for (; k + 8 <= in.size(); k += 8) {
        const __m256 v = _mm256_loadu_ps(in.data() + k);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data() + k), _mm256_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT));
        if (_mm256_movemask_ps(_mm256_cmp_ps(v, v, _CMP_UNORD_Q)) != 0)
            for (std::size_t n = k; n < k + 8; ++n)
                if (std::isnan(in[n])) out[n] = to_half(in[n]);
    }
    halves_scalar(in.subspan(k), out.subspan(k));
}

bool has_f16c() {
    static const bool has = [] {
        __builtin_cpu_init();
        // Its eight lanes are the vector registers' that only a processor and system with their
        // wider state have.
        return __builtin_cpu_supports("f16c") != 0 && __builtin_cpu_supports("avx") != 0;
    }();
    return has;
}
#endif

}  // namespace

void to_halves(std::span<const float> in, std::span<std::uint16_t> out) {
#if defined(__x86_64__) || defined(__i386__)
    if (has_f16c()) return halves_f16c(in, out);
#endif
    halves_scalar(in, out);
}

namespace {

#if defined(__SSE2__)
// `std::floor` of each lane: a lane of 2^23 or more in size (or not a number) is whole already;
// the others are truncated and taken one down where that rose above them; the sign is kept, so
// that −0 stays −0 and (−1, 0) goes to −1.
inline __m128 floor_lanes(__m128 v) {
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 fraction = _mm_cmplt_ps(_mm_andnot_ps(sign, v), _mm_set1_ps(8'388'608.0f));
    const __m128 truncated = _mm_cvtepi32_ps(_mm_cvttps_epi32(v));
    const __m128 down = _mm_sub_ps(truncated, _mm_and_ps(_mm_cmpgt_ps(truncated, v), _mm_set1_ps(1.0f)));
    return _mm_or_ps(_mm_or_ps(_mm_and_ps(fraction, down), _mm_andnot_ps(fraction, v)), _mm_and_ps(v, sign));
}
#endif

// The cube's rows read from the picture by their texels' angles, one row at a time, with the
// buffers of the thread that takes them.
class RowGather {
public:
    RowGather(std::span<const std::uint32_t> words, std::uint32_t w, std::uint32_t h, float rotation, std::uint32_t face,
              std::uint8_t* cube)
        : words_(words), w_(w), h_(h), r_(rotation), W_(static_cast<float>(w)), H_(static_cast<float>(h)), face_(face),
          cube_(cube), row_(std::size_t{face} * 4), halves_(row_.size()), taps_(face) {}

    // Row `j` of face `f`, whose texels look along `look` (the row's angles).
    void row(std::uint32_t f, std::uint32_t j, const std::array<float, 2>* look) {
        const RgbeTables& tables = rgbe_tables();
        const std::uint32_t* words = words_.data();
        // Where the row's texels read the picture, found first for the whole row so that the
        // picture's words are on their way from memory before they are read (the reads, scattered
        // over a picture as large as the cache, cost more than the arithmetic).
        const auto tap = [&](std::uint32_t i, float fx, float fy, float tx, float ty) {
            const std::uint32_t c0 = wrap(fx), c1 = wrap(fx + 1);
            const std::uint32_t r0 = static_cast<std::uint32_t>(fy), r1 = std::min<std::uint32_t>(r0 + 1, h_ - 1);
            const std::size_t top = std::size_t{r0} * w_, bottom = std::size_t{r1} * w_;
            taps_[i] = {top + c0, top + c1, bottom + c0, bottom + c1, tx, ty};
            __builtin_prefetch(words + top + c0);
            __builtin_prefetch(words + bottom + c0);
        };
        std::uint32_t i = 0;
#if defined(__SSE2__)
        // Four texels at a time, each lane the operations of one texel below in the same order.
        {
            const __m128 R = _mm_set1_ps(r_), turn = _mm_set1_ps(-2.0f * pi), half = _mm_set1_ps(0.5f), PI = _mm_set1_ps(pi);
            const __m128 W = _mm_set1_ps(W_), H = _mm_set1_ps(H_), last = _mm_set1_ps(H_ - 1.0f), zero = _mm_setzero_ps();
            alignas(16) std::array<float, 4> fx, fy, tx, ty;
            for (; i + 4 <= face_; i += 4) {
                const __m128 a = _mm_loadu_ps(look[i].data()), b = _mm_loadu_ps(look[i + 2].data());
                const __m128 longitude = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
                const __m128 from_up = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
                const __m128 u = _mm_add_ps(_mm_div_ps(_mm_sub_ps(longitude, R), turn), half);
                const __m128 x = _mm_sub_ps(_mm_mul_ps(W, _mm_sub_ps(u, floor_lanes(u))), half);
                // std::clamp's comparisons, in its order: below 0 is 0, above the last row is it.
                const __m128 y = _mm_min_ps(last, _mm_max_ps(zero, _mm_sub_ps(_mm_mul_ps(_mm_div_ps(from_up, PI), H), half)));
                const __m128 x_floor = floor_lanes(x), y_floor = floor_lanes(y);
                _mm_store_ps(fx.data(), x_floor);
                _mm_store_ps(fy.data(), y_floor);
                _mm_store_ps(tx.data(), _mm_sub_ps(x, x_floor));
                _mm_store_ps(ty.data(), _mm_sub_ps(y, y_floor));
                for (std::uint32_t k = 0; k < 4; ++k) tap(i + k, fx[k], fy[k], tx[k], ty[k]);
            }
        }
#endif
        for (; i < face_; ++i) {
            const float u = (look[i][0] - r_) / (-2.0f * pi) + 0.5f;
            const float x = W_ * (u - std::floor(u)) - 0.5f;
            const float y = std::clamp(look[i][1] / pi * H_ - 0.5f, 0.0f, H_ - 1.0f);
            const float fx = std::floor(x), fy = std::floor(y);
            tap(i, fx, fy, x - fx, y - fy);
        }
        for (std::uint32_t i = 0; i < face_; ++i) {
            const Taps& t = taps_[i];
            float* out = row_.data() + std::size_t{i} * 4;
#if defined(__SSE2__)
            // The three channels side by side, each lane the same operations as one channel
            // alone; the fourth lane's value is dropped.
            const __m128 a = decode_lanes(tables, words[t.top0]), b = decode_lanes(tables, words[t.top1]);
            const __m128 c = decode_lanes(tables, words[t.bottom0]), e = decode_lanes(tables, words[t.bottom1]);
            const __m128 vx = _mm_set1_ps(t.tx), vy = _mm_set1_ps(t.ty);
            const __m128 top = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), vx));
            const __m128 bottom = _mm_add_ps(c, _mm_mul_ps(_mm_sub_ps(e, c), vx));
            _mm_storeu_ps(out, _mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), vy)));
#else
            const auto a = decode_with(tables, words[t.top0]), b = decode_with(tables, words[t.top1]);
            const auto c = decode_with(tables, words[t.bottom0]), e = decode_with(tables, words[t.bottom1]);
            for (std::size_t k = 0; k < 3; ++k) {
                const float top = a[k] + (b[k] - a[k]) * t.tx, bottom = c[k] + (e[k] - c[k]) * t.tx;
                out[k] = top + (bottom - top) * t.ty;
            }
#endif
            out[3] = 1.0f;
        }
        to_halves(row_, halves_);
        std::memcpy(cube_ + (std::size_t{f} * face_ + j) * face_ * 8, halves_.data(), halves_.size() * 2);
    }

private:
    struct Taps {
        std::size_t top0, top1, bottom0, bottom1;
        float tx, ty;
    };
    // A column of the picture: the left one of the pair read lies one before the first column
    // or on the last, the right one one past the last at most.
    std::uint32_t wrap(float c) const {
        const auto m = static_cast<std::int64_t>(c);
        if (m >= 0 && m < w_) return static_cast<std::uint32_t>(m);
        if (m == -1) return w_ - 1;
        if (m == w_) return 0u;
        const auto rest = m % static_cast<std::int64_t>(w_);
        return static_cast<std::uint32_t>(rest < 0 ? rest + w_ : rest);
    }

    std::span<const std::uint32_t> words_;
    std::uint32_t w_, h_;
    float r_, W_, H_;
    std::uint32_t face_;
    std::uint8_t* cube_;
    // A row's values, turned into half floats together.
    std::vector<float> row_;
    std::vector<std::uint16_t> halves_;
    std::vector<Taps> taps_;
};

}  // namespace

std::expected<EnvironmentCube, std::string> convert_environment(const EnvironmentPicture& picture, std::uint32_t face,
                                                                const CubeAngles* angles, std::shared_ptr<const CubeAngles>* made) {
    auto size = usable_size(picture);
    if (!size) return std::unexpected(std::move(size).error());
    // Angles not given (or of another size) are made in the same pass as the texels that read
    // them: each share makes its rows' angles and reads those rows at once, so that the angles
    // are read while they are in the cache and the helpers start once.
    std::shared_ptr<CubeAngles> own;
    std::vector<float> coordinates;
    if (!angles || angles->face != face || angles->angles.size() != std::size_t{face} * face * 6) {
        own = std::make_shared<CubeAngles>();
        own->face = face;
        own->angles.resize(std::size_t{face} * face * 6);
        coordinates = face_coordinates(face);
        angles = own.get();
    }
    const auto [w, h] = *size;
    // A rotation that is not a finite number turns nothing; a large one turns by its remainder.
    const float r = std::isfinite(picture.rotation) ? std::fmod(picture.rotation, 360.0f) * pi / 180.0f : 0.0f;
    EnvironmentCube cube;
    cube.face = face;
    cube.rgba16f.resize(std::size_t{face} * face * 6 * 8);
    const std::span<const std::uint32_t> words = picture.words();
    // Every texel depends on its direction alone: the cube's rows are shared among the cores.
    // The picture's rows of luminance are summed in the same pass, after the cube's shares.
    const std::uint32_t row_shares = (face + rows_per_share - 1) / rows_per_share;
    const std::size_t cube_shares = own ? std::size_t{3} * angle_row_shares(face) : std::size_t{6} * row_shares;
    const std::array<float, 2>* const look = angles->angles.data();
    std::vector<double> luminance_rows(h);
    const bool converted = korvel_base::parallel::for_each_index(
        "korvel-environment", cube_shares + row_sum_shares(h), korvel_base::parallel::helper_threads(), [&](std::size_t share) {
        if (share >= cube_shares) return sum_rows(words, w, h, share - cube_shares, luminance_rows);
        RowGather gather(words, w, h, r, face, cube.rgba16f.data());
        const auto at = [&](std::uint32_t f, std::uint32_t j) { return look + (std::size_t{f} * face + j) * face; };
        if (own) {
            const AngleBand band = angle_band(face, share);
            make_angles(*own, coordinates, band);
            for (std::uint32_t f = 2 * band.pair; f < 2 * band.pair + 2; ++f)
                for (std::uint32_t j = band.first; j < band.end; ++j) {
                    gather.row(f, j, at(f, j));
                    if (face - 1 - j != j) gather.row(f, face - 1 - j, at(f, face - 1 - j));
                }
            return;
        }
        const auto f = static_cast<std::uint32_t>(share / row_shares);
        const auto first = static_cast<std::uint32_t>(share % row_shares) * rows_per_share;
        for (std::uint32_t j = first; j < std::min(face, first + rows_per_share); ++j) gather.row(f, j, at(f, j));
    });
    if (!converted) return std::unexpected(std::string("the picture could not be converted"));
    cube.mean_luminance = weighted_mean(luminance_rows, w);
    if (made && own) *made = std::move(own);
    return cube;
}

std::expected<void, std::string> release_background(target::fixed_memory::FixedMemory& memory,
                                                     const completion::GpuCompletion& clock,
                                                     engine::Assets<engine::Image>& images, BackgroundState& state) {
    drop_image(images, state);
    state.preview.reset();
    return target::fixed_memory::retire_slot(memory, std::exchange(memory.preview, std::nullopt), clock);
}

std::expected<std::optional<SkyboxChoice>, std::string> background_step(BackgroundInputs in, BackgroundState& state) {
    const auto& env = in.bridge.environment;
    // 1. A preview.
    if (in.bridge.sky_preview) {
        const std::uint8_t k = *in.bridge.sky_preview;
        if (state.preview != k) {
            state.preview = k;
            auto shown = [&]() -> std::expected<void, std::string> {
                if (k >= 10) return std::unexpected(std::string(texts::unknown_preview));
                auto picture = in.previews(k);
                if (!picture) return std::unexpected(std::move(picture).error());
                if (picture->width != 512 || picture->height != 3072)
                    return std::unexpected(std::string(texts::preview_dimensions));
                // Six stacked faces: one cube.
                picture->height = 512;
                picture->layers = 6;
                picture->render_world_only = true;
                if (auto lease = target::fixed_memory::reserve_preview(in.memory, in.bridge.ledger, in.clock,
                                                                       constants::preview_host, constants::preview_device);
                    !lease)
                    return std::unexpected(lease.error());
                if (state.image) in.images.remove(*state.image);
                state.image = in.images.add(std::move(*picture));
                state.procedural.reset();
                state.environment_mark.reset();
                state.environment_angles.reset();
                return {};
            }();
            if (!shown) korvel_base::trace::warn(trace_target, std::string(texts::preview_failed) + shown.error());
        }
        return finish(state);
    }
    // 2. A preview no longer selected.
    if (state.preview) {
        if (auto released = release_background(in.memory, in.clock, in.images, state); !released)
            return std::unexpected(released.error());
    }
    // 3.
    if (env.background != background::environment) {
        if (in.physical || env.background <= background::gray) {
            // Physical daylight paints its own background; the plain ones use none. The image and
            // its lease are given back.
            if (state.image || in.memory.preview)
                if (auto released = release_background(in.memory, in.clock, in.images, state); !released)
                    return std::unexpected(released.error());
            return SkyboxChoice{std::nullopt, constants::skybox_brightness};
        }
        const auto key = key_of(env);
        if (state.image && state.procedural == key && !state.environment_mark) return finish(state);
        if (auto lease = target::fixed_memory::reserve_preview(in.memory, in.bridge.ledger, in.clock,
                                                               constants::procedural_host, constants::procedural_device);
            !lease) {
            in.report.pause = lease.error();
            return std::nullopt;
        }
        engine::Image cube;
        cube.width = constants::procedural_face;
        cube.height = constants::procedural_face;
        cube.layers = 6;
        cube.rgba = procedural_cube(env.azimuth, env.altitude, env.background == background::gradient);
        if (auto placed = place(in.images, state, std::move(cube)); !placed) return std::unexpected(placed.error());
        state.procedural = key;
        state.environment_mark.reset();
        state.environment_angles.reset();
        return finish(state);
    }
    // 4. The model's own environment, when it can be shown.
    const EnvironmentPicture* picture = nullptr;
    if (env.image && *env.image < in.environments.size()) {
        const auto& entry = in.environments[static_cast<std::size_t>(*env.image)];
        if (entry.skybox_intensity || entry.light_intensity) picture = &entry;
    }
    if (picture && state.environment_mark != picture->identity) {
        // A picture that does not hold its own size in pixels is not usable.
        if (auto usable = usable_size(*picture); !usable) {
            if (std::ranges::find(state.warned, picture->identity) == state.warned.end()) {
                state.warned.push_back(picture->identity);
                korvel_base::trace::warn(trace_target, std::string(texts::environment_failed) + usable.error());
            }
            picture = nullptr;
        }
    }
    if (!picture) return SkyboxChoice{std::nullopt, constants::skybox_brightness};  // 5.
    if (state.environment_mark != picture->identity) {
        const std::uint64_t device = picture->light_intensity ? constants::environment_device_lit : constants::environment_device;
        if (auto lease = target::fixed_memory::reserve_preview(in.memory, in.bridge.ledger, in.clock,
                                                               constants::environment_host, device);
            !lease) {
            in.report.pause = lease.error();
            return SkyboxChoice{std::nullopt, constants::skybox_brightness};
        }
        // The angles kept with the lease, else those an earlier run kept; else the conversion
        // makes them on its way, and they are kept for the next picture and the next run.
        if ((!state.environment_angles || state.environment_angles->face != constants::environment_face) && state.angles_folder)
            state.environment_angles = read_kept_angles(constants::environment_face, *state.angles_folder);
        std::shared_ptr<const CubeAngles> made;
        auto cube = convert_environment(*picture, constants::environment_face, state.environment_angles.get(), &made);
        if (!cube) return std::unexpected(std::move(cube).error());
        if (made) {
            if (state.angles_folder) keep_cube_angles(*made, *state.angles_folder);
            state.environment_angles = std::move(made);
        }
        engine::Image image;
        image.width = cube->face;
        image.height = cube->face;
        image.layers = 6;
        image.format = resource_memory::TextureFormat::Rgba16Float;
        image.levels.push_back(std::move(cube->rgba16f));
        if (auto placed = place(in.images, state, std::move(image)); !placed) return std::unexpected(placed.error());
        state.procedural.reset();
        state.environment_mark = picture->identity;
        state.environment_luminance = cube->mean_luminance;
    }
    SkyboxChoice choice{std::nullopt, constants::skybox_brightness};
    if (picture->skybox_intensity) {
        choice.image = state.image;
        choice.brightness = *picture->skybox_intensity / constants::skybox_scale;
    }
    state.pending = EnvironmentRecord{picture->skybox_intensity, picture->light_intensity, state.image, picture->identity,
                                      state.environment_luminance};
    return choice;
}

}  // namespace korvel_render::model::environment
