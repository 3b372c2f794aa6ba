// Draws the sky's two detail textures and writes them as KTX 2.0 files into the folder named on
// the command line, in two sets: BC4 for devices that sample BC textures and R8 for the others.
// Both are one red channel, linear, with full mip chains; the pictures are drawn the same on every
// run (fixed noise seeds), so the build embeds the same bytes each time.
//
//   clouds-bc4.ktx2   1024 × 1024, 11 levels   a tileable cloud-coverage layer
//   stars-bc4.ktx2     512 × 512 × 6, 10 levels a star-field cube
//   clouds-r8.ktx2     512 × 512, 10 levels
//   stars-r8.ktx2      256 × 256 × 6, 9 levels
//
// The files hold the 80-byte header and index, 24 bytes per level, a 44-byte basic data format
// descriptor, no key/value data and no supercompression; the levels follow smallest first, each
// on a multiple of the least common multiple of the block size and 4.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Plane = std::vector<float>;  // one channel, 0..1, row by row

// ---- Pictures ----

std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    std::uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}
float unit(std::uint32_t h) { return static_cast<float>(h & 0xFFFFFF) / 16777215.0f; }

// Value noise on a lattice of `cells` per side that wraps, so the picture tiles.
float lattice(float u, float v, std::uint32_t cells, std::uint32_t seed) {
    const float x = u * cells, y = v * cells;
    const auto x0 = static_cast<std::uint32_t>(std::floor(x)), y0 = static_cast<std::uint32_t>(std::floor(y));
    const float fx = x - std::floor(x), fy = y - std::floor(y);
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    auto at = [&](std::uint32_t i, std::uint32_t j) { return unit(hash(i % cells, j % cells, seed)); };
    const float a = at(x0, y0), b = at(x0 + 1, y0), c = at(x0, y0 + 1), d = at(x0 + 1, y0 + 1);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

Plane clouds(std::uint32_t side) {
    Plane p(std::size_t{side} * side);
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x) {
            const float u = (x + 0.5f) / side, v = (y + 0.5f) / side;
            float sum = 0, weight = 0, amplitude = 1;
            std::uint32_t cells = 4;
            for (int octave = 0; octave < 6; ++octave, cells *= 2, amplitude *= 0.5f) {
                sum += amplitude * lattice(u, v, cells, 17u + octave);
                weight += amplitude;
            }
            const float n = sum / weight;
            // Coverage: thin wisps below 0.45, dense above 0.7.
            const float t = std::clamp((n - 0.45f) / 0.25f, 0.0f, 1.0f);
            p[std::size_t{y} * side + x] = t * t * (3 - 2 * t);
        }
    return p;
}

// Six faces of scattered stars; a star is a soft dot of one or two texels.
std::vector<Plane> stars(std::uint32_t side) {
    std::vector<Plane> faces;
    for (std::uint32_t f = 0; f < 6; ++f) {
        Plane p(std::size_t{side} * side, 0.0f);
        const std::uint32_t count = side * side / 96;
        for (std::uint32_t s = 0; s < count; ++s) {
            const std::uint32_t h = hash(s, f, 991);
            const float cx = unit(h) * side, cy = unit(hash(h, s, 7)) * side;
            const float brightness = std::pow(unit(hash(s, h, 13)), 3.0f);
            const float radius = 0.6f + 0.9f * brightness;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int x = static_cast<int>(cx) + dx, y = static_cast<int>(cy) + dy;
                    if (x < 0 || y < 0 || x >= static_cast<int>(side) || y >= static_cast<int>(side)) continue;
                    const float ex = x + 0.5f - cx, ey = y + 0.5f - cy;
                    const float fall = std::exp(-(ex * ex + ey * ey) / (radius * radius));
                    auto& texel = p[static_cast<std::size_t>(y) * side + x];
                    texel = std::min(1.0f, texel + brightness * fall);
                }
        }
        faces.push_back(std::move(p));
    }
    return faces;
}

// The next level by a 2 × 2 box (sides halve, at least 1).
Plane halve(const Plane& p, std::uint32_t side) {
    const std::uint32_t half = std::max<std::uint32_t>(side / 2, 1);
    Plane out(std::size_t{half} * half);
    for (std::uint32_t y = 0; y < half; ++y)
        for (std::uint32_t x = 0; x < half; ++x) {
            float sum = 0;
            for (std::uint32_t j = 0; j < 2; ++j)
                for (std::uint32_t i = 0; i < 2; ++i)
                    sum += p[std::size_t{std::min(2 * y + j, side - 1)} * side + std::min(2 * x + i, side - 1)];
            out[std::size_t{y} * half + x] = sum / 4;
        }
    return out;
}

std::uint8_t byte(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// ---- Encodings ----

Bytes r8(const Plane& p) {
    Bytes out;
    out.reserve(p.size());
    for (float v : p) out.push_back(byte(v));
    return out;
}

// BC4: per 4 × 4 block the two end values (the larger first, so all eight steps are used) and a
// 3-bit index per texel; a side below 4 repeats its last texel.
Bytes bc4(const Plane& p, std::uint32_t side) {
    const std::uint32_t blocks = (side + 3) / 4;
    Bytes out;
    out.reserve(std::size_t{blocks} * blocks * 8);
    for (std::uint32_t by = 0; by < blocks; ++by)
        for (std::uint32_t bx = 0; bx < blocks; ++bx) {
            std::array<std::uint8_t, 16> texels{};
            for (std::uint32_t j = 0; j < 4; ++j)
                for (std::uint32_t i = 0; i < 4; ++i)
                    texels[j * 4 + i] = byte(p[std::size_t{std::min(by * 4 + j, side - 1)} * side + std::min(bx * 4 + i, side - 1)]);
            const auto [lo, hi] = std::minmax_element(texels.begin(), texels.end());
            std::uint8_t r0 = *hi, r1 = *lo;
            std::uint64_t indices = 0;
            if (r0 != r1) {
                // Palette with r0 > r1: 0 → r0, 1 → r1, 2..7 → (8 − k) r0 / 7 + (k − 1) r1 / 7 steps.
                std::array<int, 8> palette{r0, r1};
                for (int k = 2; k < 8; ++k) palette[k] = ((8 - k) * r0 + (k - 1) * r1) / 7;
                for (std::size_t t = 0; t < 16; ++t) {
                    int best = 0, error = 256;
                    for (int k = 0; k < 8; ++k)
                        if (const int e = std::abs(palette[k] - texels[t]); e < error) error = e, best = k;
                    indices |= static_cast<std::uint64_t>(best) << (3 * t);
                }
            }
            out.push_back(r0);
            out.push_back(r1);
            for (int k = 0; k < 6; ++k) out.push_back(static_cast<std::uint8_t>(indices >> (8 * k)));
        }
    return out;
}

// ---- The container ----

void put32(Bytes& b, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}
void put64(Bytes& b, std::uint64_t v) {
    for (int k = 0; k < 8; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}
void set64(Bytes& b, std::size_t at, std::uint64_t v) {
    for (int k = 0; k < 8; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// The basic descriptor of one linear red channel: for BC4 a 4 × 4 block of 8 bytes, for R8 one
// texel of one byte.
Bytes descriptor(bool block) {
    Bytes d;
    put32(d, 44);                   // total size
    put32(d, 0);                    // vendor 0 (Khronos), descriptor type 0
    put32(d, 2 | 40u << 16);        // version 2, block size 40
    // Colour model (BC4 128, RGBSDA 1), primaries BT.709 (1), transfer linear (1), flags straight (0).
    d.push_back(block ? 128 : 1);
    d.push_back(1);
    d.push_back(1);
    d.push_back(0);
    // Texel block dimensions minus one, then the bytes plane 0 holds.
    d.push_back(block ? 3 : 0);
    d.push_back(block ? 3 : 0);
    d.push_back(0);
    d.push_back(0);
    d.push_back(block ? 8 : 1);
    for (int k = 0; k < 7; ++k) d.push_back(0);
    // One sample: bit offset 0, bit length minus one, channel red (0), linear unsigned.
    put32(d, 0 | (block ? 63u : 7u) << 16 | 0u << 24);
    d.push_back(0);  // sample position
    d.push_back(0);
    d.push_back(0);
    d.push_back(0);
    put32(d, 0);                    // lower
    put32(d, block ? 0xFFFFFFFFu : 255u);  // upper
    return d;
}

// One file: levels[level][face] encoded, level 0 first.
Bytes ktx2(std::uint32_t vk_format, std::uint32_t side, std::uint32_t faces, const std::vector<std::vector<Bytes>>& levels,
           std::uint32_t block_bytes) {
    const std::array<std::uint8_t, 12> identifier{0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes f(identifier.begin(), identifier.end());
    const auto count = static_cast<std::uint32_t>(levels.size());
    for (std::uint32_t v : {vk_format, 1u, side, side, 0u, 0u, faces, count, 0u}) put32(f, v);
    const Bytes dfd = descriptor(vk_format == 139);
    const std::uint64_t dfd_offset = 80 + 24ull * count;
    put32(f, static_cast<std::uint32_t>(dfd_offset));
    put32(f, static_cast<std::uint32_t>(dfd.size()));
    put32(f, 0);  // key/value data
    put32(f, 0);
    put64(f, 0);  // supercompression global data
    put64(f, 0);
    const std::size_t index = f.size();
    f.resize(f.size() + 24ull * count, 0);
    f.insert(f.end(), dfd.begin(), dfd.end());
    const std::uint32_t align = std::lcm(block_bytes, 4u);
    for (std::uint32_t l = count; l-- > 0;) {
        while (f.size() % align) f.push_back(0);
        const std::uint64_t offset = f.size();
        for (const auto& face : levels[l]) f.insert(f.end(), face.begin(), face.end());
        const std::uint64_t length = f.size() - offset;
        set64(f, index + 24ull * l, offset);
        set64(f, index + 24ull * l + 8, length);
        set64(f, index + 24ull * l + 16, length);
    }
    return f;
}

std::uint32_t level_count(std::uint32_t side) {
    std::uint32_t n = 1;
    while (side > 1) side /= 2, ++n;
    return n;
}

Bytes texture_file(bool bc, std::uint32_t side, std::vector<Plane> faces) {
    std::vector<std::vector<Bytes>> levels;
    std::uint32_t s = side;
    for (std::uint32_t l = 0; l < level_count(side); ++l) {
        std::vector<Bytes> encoded;
        for (auto& face : faces) encoded.push_back(bc ? bc4(face, s) : r8(face));
        levels.push_back(std::move(encoded));
        for (auto& face : faces) face = halve(face, s);
        s = std::max<std::uint32_t>(s / 2, 1);
    }
    return ktx2(bc ? 139 : 9, side, static_cast<std::uint32_t>(faces.size()), levels, bc ? 8 : 1);
}

bool write(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: korvel_sky_generator FOLDER\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];
    const struct {
        const char* name;
        Bytes bytes;
    } files[] = {
        {"clouds-bc4.ktx2", texture_file(true, 1024, {clouds(1024)})},
        {"stars-bc4.ktx2", texture_file(true, 512, stars(512))},
        {"clouds-r8.ktx2", texture_file(false, 512, {clouds(512)})},
        {"stars-r8.ktx2", texture_file(false, 256, stars(256))},
    };
    for (const auto& file : files)
        if (!write(dir + "/" + file.name, file.bytes)) {
            std::fprintf(stderr, "korvel_sky_generator: cannot write %s/%s\n", dir.c_str(), file.name);
            return 1;
        }
    return 0;
}
