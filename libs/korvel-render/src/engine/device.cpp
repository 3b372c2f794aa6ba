/*
 * Tells whether a matrix flips handedness, and converts colour channels between linear light and
 * sRGB.
 */
#include "korvel_render/engine/device.hpp"

#include <algorithm>
#include <cmath>

namespace korvel_render::engine::device {

bool mirrors(const Matrix& m) {
    // Determinant of the upper-left 3 × 3, column-major: a scale of (-1, 1, 1) gives -1, while a
    // flattening scale gives 0 and does not count.
    const float det = m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
                      m[8] * (m[1] * m[6] - m[5] * m[2]);
    return det < 0.0f;
}

std::uint8_t encode_srgb(float linear) {
    const float c = std::clamp(linear, 0.0f, 1.0f);
    const float e = c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    return static_cast<std::uint8_t>(std::lround(e * 255.0f));
}

float decode_srgb(float encoded) {
    const float c = std::clamp(encoded, 0.0f, 1.0f);
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

}  // namespace korvel_render::engine::device
