#pragma once
// The small vector and matrix arithmetic of the renderer, the scene and the collision code, in one
// place: three-component vectors as std::array (float or double), and column-major 4 × 4 float
// matrices (a position p is drawn at projection · view · model · p). Every function writes its
// terms in one fixed order, so that the results are the same, bit for bit, wherever they are used.
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>

namespace korvel_base::vecmath {

template <class T>
using Vec3 = std::array<T, 3>;
using Matrix = std::array<float, 16>;  // column-major

inline constexpr Matrix identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

template <class T>
constexpr Vec3<T> add(const Vec3<T>& a, const Vec3<T>& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
template <class T>
constexpr Vec3<T> sub(const Vec3<T>& a, const Vec3<T>& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
template <class T>
constexpr Vec3<T> scale(const Vec3<T>& v, T s) {
    return {v[0] * s, v[1] * s, v[2] * s};
}
// Component by component.
template <class T>
constexpr Vec3<T> mul(const Vec3<T>& a, const Vec3<T>& b) {
    return {a[0] * b[0], a[1] * b[1], a[2] * b[2]};
}
template <class T>
constexpr T dot(const Vec3<T>& a, const Vec3<T>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
template <class T>
constexpr Vec3<T> cross(const Vec3<T>& a, const Vec3<T>& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// The z term of the cross product of the plane vectors (ax, ay) and (bx, by): positive when b
// turns anticlockwise from a, twice the signed area of the triangle they span.
template <class T>
constexpr T cross_2d(T ax, T ay, T bx, T by) {
    return ax * by - ay * bx;
}
template <class T>
T length(const Vec3<T>& v) {
    return std::sqrt(dot(v, v));
}
template <class T>
T distance(const Vec3<T>& a, const Vec3<T>& b) {
    return length(sub(a, b));
}

// `v` divided by its length; a vector of length zero is given back as it is.
template <class T>
Vec3<T> normalise(const Vec3<T>& v) {
    const T l = length(v);
    return l > 0 ? Vec3<T>{v[0] / l, v[1] / l, v[2] / l} : v;
}
// `v` times the reciprocal of its length, as the shaders' normalize does it (its last bit can
// differ from `normalise`), for the processor twins of shader code; length zero as it is.
template <class T>
Vec3<T> normalise_by_reciprocal(const Vec3<T>& v) {
    const T l = length(v);
    return l > 0 ? scale(v, T(1) / l) : v;
}
// The length without overflow or underflow on the way (for vectors of any size, slower).
template <class T>
T hypot_length(const Vec3<T>& v) {
    return std::hypot(std::hypot(v[0], v[1]), v[2]);
}
// The unit vector along `v`, or none when its length (`hypot_length`) is not finite or not above
// `shortest`.
template <class T>
std::optional<Vec3<T>> unit(const Vec3<T>& v, T shortest) {
    const T l = hypot_length(v);
    if (!(l > shortest) || !std::isfinite(l)) return std::nullopt;
    return Vec3<T>{v[0] / l, v[1] / l, v[2] / l};
}

// The same for single precision, also taking braced lists such as `normalise({x, y, z})`.
inline Vec3<float> add(const Vec3<float>& a, const Vec3<float>& b) { return add<float>(a, b); }
inline Vec3<float> sub(const Vec3<float>& a, const Vec3<float>& b) { return sub<float>(a, b); }
inline Vec3<float> scale(const Vec3<float>& v, float s) { return scale<float>(v, s); }
inline Vec3<float> mul(const Vec3<float>& a, const Vec3<float>& b) { return mul<float>(a, b); }
inline float dot(const Vec3<float>& a, const Vec3<float>& b) { return dot<float>(a, b); }
inline Vec3<float> cross(const Vec3<float>& a, const Vec3<float>& b) { return cross<float>(a, b); }
inline float length(const Vec3<float>& v) { return length<float>(v); }
inline float distance(const Vec3<float>& a, const Vec3<float>& b) { return distance<float>(a, b); }
inline float hypot_length(const Vec3<float>& v) { return hypot_length<float>(v); }
inline Vec3<float> normalise(const Vec3<float>& v) { return normalise<float>(v); }
inline Vec3<float> normalise_by_reciprocal(const Vec3<float>& v) { return normalise_by_reciprocal<float>(v); }
inline std::optional<Vec3<float>> unit(const Vec3<float>& v, float shortest) { return unit<float>(v, shortest); }

// a · b.
inline Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix m{};
    for (std::size_t c = 0; c < 4; ++c)
        for (std::size_t r = 0; r < 4; ++r) {
            float s = 0;
            for (std::size_t k = 0; k < 4; ++k) s += a[k * 4 + r] * b[c * 4 + k];
            m[c * 4 + r] = s;
        }
    return m;
}

// The inverse by Gauss-Jordan elimination with partial pivoting, in double precision; none for
// a singular matrix.
inline std::optional<Matrix> inverse(const Matrix& m) {
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m[static_cast<std::size_t>(c * 4 + r)];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::abs(a[r][c]) > std::abs(a[pivot][c])) pivot = r;
        if (a[pivot][c] == 0.0) return std::nullopt;
        if (pivot != c)
            for (int k = 0; k < 8; ++k) std::swap(a[c][k], a[pivot][k]);
        const double scale = 1.0 / a[c][c];
        for (int k = 0; k < 8; ++k) a[c][k] *= scale;
        for (int r = 0; r < 4; ++r) {
            if (r == c || a[r][c] == 0.0) continue;
            const double f = a[r][c];
            for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
        }
    }
    Matrix out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[static_cast<std::size_t>(c * 4 + r)] = static_cast<float>(a[r][c + 4]);
    return out;
}

// The inverse of the 3 × 3 matrix of rows [[m0 m1 m2] [m3 m4 m5] [m6 m7 m8]], in the same order;
// none when the determinant's magnitude is below `smallest`.
template <class T>
std::optional<std::array<T, 9>> inverse_3x3(const std::array<T, 9>& m, T smallest) {
    const T d = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
    if (std::abs(d) < smallest) return std::nullopt;
    return std::array<T, 9>{(m[4] * m[8] - m[5] * m[7]) / d, (m[2] * m[7] - m[1] * m[8]) / d, (m[1] * m[5] - m[2] * m[4]) / d,
                            (m[5] * m[6] - m[3] * m[8]) / d, (m[0] * m[8] - m[2] * m[6]) / d, (m[2] * m[3] - m[0] * m[5]) / d,
                            (m[3] * m[7] - m[4] * m[6]) / d, (m[1] * m[6] - m[0] * m[7]) / d, (m[0] * m[4] - m[1] * m[3]) / d};
}

// The inverse of an affine transform (rotation, scale and translation) in single precision; the
// identity for a singular one.
inline Matrix affine_inverse(const Matrix& m) {
    const float a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], g = m[2], h = m[6], i = m[10];
    const float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    if (det == 0) return identity;
    const float k = 1.0f / det;
    const float r00 = (e * i - f * h) * k, r01 = (c * h - b * i) * k, r02 = (b * f - c * e) * k;
    const float r10 = (f * g - d * i) * k, r11 = (a * i - c * g) * k, r12 = (c * d - a * f) * k;
    const float r20 = (d * h - e * g) * k, r21 = (b * g - a * h) * k, r22 = (a * e - b * d) * k;
    const float tx = m[12], ty = m[13], tz = m[14];
    return Matrix{r00, r10, r20, 0, r01, r11, r21, 0, r02, r12, r22, 0,
                  -(r00 * tx + r01 * ty + r02 * tz), -(r10 * tx + r11 * ty + r12 * tz), -(r20 * tx + r21 * ty + r22 * tz), 1};
}

}  // namespace korvel_base::vecmath
