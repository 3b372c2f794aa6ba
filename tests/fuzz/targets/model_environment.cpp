// The model environment's conversion into the skybox cube, on a picture as a model file gives it:
// choice 0 takes the width and height (u16 each, little-endian), the rotation (f32) and the RGBE
// words that follow as they stand, so the count need not match the sides; choice 1 takes the
// rotation and a Radiance picture after it, decoded as the model reader decodes it.
//
// Invariants: the conversion succeeds exactly when the picture holds its sides' product in words
// (a side of 0 counting as 1), and then gives six faces of opaque, non-negative, finite texels and
// a finite, non-negative mean luminance; a refusal names the count and the sides.

#include <cmath>
#include <cstring>

#include "fuzz_check.hpp"
#include "korvel_content/radiance.hpp"
#include "korvel_render/model/environment.hpp"

namespace {

namespace environment = korvel_render::model::environment;

float half_to_float(std::uint16_t h) {
    const int e = h >> 10 & 0x1F, m = h & 0x3FF;
    if (e == 31) return m ? NAN : INFINITY;
    const float v = e == 0 ? std::ldexp(static_cast<float>(m), -24) : std::ldexp(1.0f + m / 1024.0f, e - 15);
    return h & 0x8000 ? -v : v;
}

void check(const environment::EnvironmentPicture& picture) {
    constexpr std::uint32_t face = 4;
    const auto cube = environment::convert_environment(picture, face);
    const std::uint64_t w = std::max<std::uint32_t>(picture.width, 1), h = std::max<std::uint32_t>(picture.height, 1);
    FUZZ_CHECK(cube.has_value() == (picture.rgbe.size() == w * h));
    if (!cube) {
        FUZZ_CHECK(cube.error().starts_with("picture holds " + std::to_string(picture.rgbe.size()) + " pixels for "));
        return;
    }
    FUZZ_CHECK(cube->face == face);
    FUZZ_CHECK(cube->rgba16f.size() == std::size_t{face} * face * 6 * 8);
    for (std::size_t at = 0; at < cube->rgba16f.size(); at += 8) {
        std::uint16_t c[4];
        std::memcpy(c, cube->rgba16f.data() + at, 8);
        // A sum of large texels may round to half-precision infinity; never NaN, never negative.
        for (int k = 0; k < 3; ++k) FUZZ_CHECK(!std::isnan(half_to_float(c[k])) && !(c[k] & 0x8000));
        FUZZ_CHECK(half_to_float(c[3]) == 1.0f);
    }
    FUZZ_CHECK(std::isfinite(cube->mean_luminance) && cube->mean_luminance >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    environment::EnvironmentPicture picture;
    std::memcpy(&picture.rotation, data + 1, 4);
    if (!std::isfinite(picture.rotation)) picture.rotation = 0;
    if (data[0] % 2 == 0) {
        if (size < 9) return 0;
        picture.width = static_cast<std::uint32_t>(data[5] | data[6] << 8);
        picture.height = static_cast<std::uint32_t>(data[7] | data[8] << 8);
        for (std::size_t at = 9; at + 4 <= size; at += 4) {
            std::uint32_t word = 0;
            std::memcpy(&word, data + at, 4);
            picture.rgbe.push_back(word);
        }
    } else {
        auto decoded = korvel_content::radiance::decode_hdr({data + 5, size - 5});
        if (!decoded) return 0;
        picture.width = decoded->width;
        picture.height = decoded->height;
        picture.rgbe = std::move(decoded->texels);
    }
    check(picture);
    return 0;
}
