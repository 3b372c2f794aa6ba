/*
 * Draws triangles in software into a one-byte-per-pixel coverage mask, with no depth test. Scene
 * triangles and drawing quads share one path: an optional cut by the section plane in scene space,
 * projection to clip space, two depth cuts, the divide by w, then a fan of screen triangles filled
 * pixel by pixel. Fills keep the larger value, so the order of shapes does not change the result.
 * The scene pass allocates the mask, a drawing can then be merged into it, and the writer saves
 * the bytes.
 */
#include "mask.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace model_probe {

namespace {

using Clip = std::array<double, 4>;

// Each result row r gathers elements r, 4 + r, 8 + r and 12 + r because the matrix is
// column-major; widening to double comes before the products.
Clip to_clip(const ClipMatrix& m, const std::array<float, 3>& p) {
    Clip out{};
    for (std::size_t r = 0; r < 4; ++r)
        out[r] = double{m[r]} * p[0] + double{m[4 + r]} * p[1] + double{m[8 + r]} * p[2] + double{m[12 + r]};
    return out;
}

// The polygon's part where distance(v) ≥ 0 (one step of polygon clipping).
template <class Distance>
std::vector<Clip> keep_inside(const std::vector<Clip>& polygon, Distance distance) {
    std::vector<Clip> out;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Clip& a = polygon[i];
        // The modulo joins the last corner to the first, so the closing edge is cut too.
        const Clip& b = polygon[(i + 1) % polygon.size()];
        const double da = distance(a), db = distance(b);
        if (da >= 0) out.push_back(a);
        if ((da >= 0) != (db >= 0)) {
            // The signs differ here, so the divisor is not zero. With da = 3 and db = -1, t is
            // 0.75: the new corner lies three quarters of the way from a to b, where a linear
            // distance reaches 0.
            const double t = da / (da - db);
            Clip c{};
            for (std::size_t k = 0; k < 4; ++k) c[k] = a[k] + t * (b[k] - a[k]);
            out.push_back(c);
        }
    }
    return out;
}

// Fills the pixels whose centres lie in the screen triangle a, b, c (either winding, edges
// included).
void fill(std::vector<std::uint8_t>& mask, std::uint32_t width, std::uint32_t height, const std::array<double, 2>& a,
          const std::array<double, 2>& b, const std::array<double, 2>& c, std::uint8_t value) {
    const double area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    // Without this, a triangle collapsed to a point would pass every edge test and fill its whole
    // box. A non-finite corner also makes the area non-finite and stops here.
    if (area == 0 || !std::isfinite(area)) return;
    // Clamping the box to the picture keeps the mask index in range; a triangle wholly outside
    // gives an empty range.
    const double x0 = std::max(0.0, std::floor(std::min({a[0], b[0], c[0]})));
    const double x1 = std::min(double(width) - 1, std::ceil(std::max({a[0], b[0], c[0]})));
    const double y0 = std::max(0.0, std::floor(std::min({a[1], b[1], c[1]})));
    const double y1 = std::min(double(height) - 1, std::ceil(std::max({a[1], b[1], c[1]})));
    // Multiplying by the sign makes inside non-negative for both windings.
    const double sign = area > 0 ? 1 : -1;
    auto edge = [](const std::array<double, 2>& p, const std::array<double, 2>& q, double x, double y) {
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0]);
    };
    for (double y = y0; y <= y1; ++y)
        for (double x = x0; x <= x1; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            if (sign * edge(a, b, px, py) >= 0 && sign * edge(b, c, px, py) >= 0 && sign * edge(c, a, px, py) >= 0) {
                auto& pixel = mask[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)];
                // An opaque 255 survives a later 128, even where the see-through triangle is in
                // front.
                pixel = std::max(pixel, value);
            }
        }
}

// Fills the pixels whose centres lie in the polygon's projection, cut at the near plane (z ≤ w)
// and at z ≥ −w.
// With a section plane the polygon is first cut to its kept side, as the renderer's programs cut
// it per fragment.
void fill_polygon(std::vector<std::uint8_t>& mask, const std::vector<std::array<float, 3>>& corners,
                  const ClipMatrix& view_projection, std::uint32_t width, std::uint32_t height, std::uint8_t value,
                  const std::optional<std::array<float, 4>>& section = std::nullopt) {
    std::vector<Clip> world;
    for (const auto& p : corners) world.push_back({p[0], p[1], p[2], 1.0});
    if (section) {
        const auto& s = *section;
        // The cut comes before projection because the plane is given in the same frame as the
        // corners.
        world = keep_inside(world, [&](const Clip& v) { return s[0] * v[0] + s[1] * v[1] + s[2] * v[2] + s[3]; });
        if (world.size() < 3) return;
    }
    std::vector<Clip> polygon;
    for (const auto& p : world)
        polygon.push_back(to_clip(view_projection, {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])}));
    // Together the two cuts leave w ≥ |z|, which removes points behind the camera before the
    // divide.
    polygon = keep_inside(polygon, [](const Clip& v) { return v[3] - v[2]; });
    polygon = keep_inside(polygon, [](const Clip& v) { return v[3] + v[2]; });
    if (polygon.size() < 3) return;
    std::vector<std::array<double, 2>> screen;
    for (const Clip& v : polygon) {
        // Catches w at or near zero, and NaN, which the negated test also rejects; the whole
        // polygon is then dropped.
        if (!(v[3] > 1e-12)) return;
        // Maps -1..1 to pixels, with y flipped because row 0 is the top. At 1280 × 800, x/w = 0.5
        // and y/w = 0.5 land at (960, 200).
        screen.push_back({(v[0] / v[3] * 0.5 + 0.5) * width, (0.5 - v[1] / v[3] * 0.5) * height});
    }
    // A fan from corner 0 suffices because cutting a convex polygon leaves it convex; five corners
    // give three triangles.
    for (std::size_t i = 1; i + 1 < screen.size(); ++i) fill(mask, width, height, screen[0], screen[i], screen[i + 1], value);
}

// Whether the batch's material may let the background through: a texture (whose pixels may be
// transparent) or an opacity below 1.
bool see_through(const korvel_app::model::scene::Scene& scene, const korvel_app::model::scene::SceneBatch& batch) {
    // A batch without a usable material entry counts as opaque.
    if (batch.material_flag != 1 || !scene.appearance || batch.material >= scene.appearance->materials.size()) return false;
    const auto& material = scene.appearance->materials[batch.material];
    return material.texture_binding.has_value() || material.opacity < 1;
}

}  // namespace

std::vector<std::uint8_t> scene_mask(const korvel_app::model::scene::Scene& scene, const ClipMatrix& view_projection,
                                     std::uint32_t width, std::uint32_t height,
                                     const std::optional<std::array<float, 4>>& section, bool zones_shown) {
    // Widening first keeps the product from wrapping at 32 bits.
    std::vector<std::uint8_t> mask(std::size_t{width} * height, 0);
    if (!scene.instances) return mask;
    for (const auto& batch : *scene.instances) {
        const bool zone = scene.zones && korvel_app::model::scene::instance_lookup(scene.zones->identities, batch.element_identity);
        if (zone && !zones_shown) continue;
        const std::uint64_t count = korvel_app::model::scene::triangle_count(batch);
        if (section && batch.mesh) {
            // The transform is three rows of four, with the translation in elements 3, 7 and 11.
            // One position not on the removed side keeps the batch, and its triangles are then cut
            // one by one.
            const auto& t = batch.transform;
            bool kept = false;
            for (const auto& p : batch.mesh->positions) {
                float d = (*section)[3];
                for (int a = 0; a < 3; ++a)
                    d += (*section)[a] * (t[4 * a] * p[0] + t[4 * a + 1] * p[1] + t[4 * a + 2] * p[2] + t[4 * a + 3]);
                if (!(d < 0)) kept = true;
            }
            if (!kept) continue;
        }
        const std::uint8_t value = zone || see_through(scene, batch) ? 128 : 255;
        for (std::uint64_t n = 0; n < count; ++n)
            if (const auto triangle = korvel_app::model::scene::world_triangle(batch, n))
                fill_polygon(mask, {(*triangle)[0], (*triangle)[1], (*triangle)[2]}, view_projection, width, height, value,
                             section);
    }
    return mask;
}

void add_drawing(std::vector<std::uint8_t>& mask, const std::array<float, 12>& corners, bool opaque,
                 const ClipMatrix& view_projection, std::uint32_t width, std::uint32_t height) {
    std::vector<std::array<float, 3>> quad;
    // Corners must run around the quad's edge, since the fan splits it into 0-1-2 and 0-2-3.
    for (std::size_t i = 0; i < 4; ++i) quad.push_back({corners[i * 3], corners[i * 3 + 1], corners[i * 3 + 2]});
    fill_polygon(mask, quad, view_projection, width, height, opaque ? 255 : 128);
}

bool write_pgm(const std::string& path, std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& grey) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) return false;
    if (std::fprintf(file.get(), "P5\n%u %u\n255\n", width, height) < 0) return false;
    // Flushing here reports write errors that buffering would delay until the close, whose result
    // is discarded.
    return std::fwrite(grey.data(), 1, grey.size(), file.get()) == grey.size() && std::fflush(file.get()) == 0;
}

}  // namespace model_probe
