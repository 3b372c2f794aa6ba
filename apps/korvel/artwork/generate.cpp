// Draws the program's own pictures and writes them as PNG files into the folder named first on
// the command line; the second argument is the UI font the word mark is set in. The pictures are
// drawn the same on every run (fixed shapes, a fixed noise seed), so the build embeds the same
// bytes each time.
//
//   window-icon.png        256 × 256   the window icon and the mark of the logo
//   logo-light.png         424 × 120   the mark and the word "Tavlix" for light backgrounds
//   logo-dark.png          424 × 120   the same for dark backgrounds
//   home-illustration.png  1792 × 2000 the plan drawing of the home page
//   emboss.png             1792 × 2000 the embossed page behind sheets; its alpha is the mask
//   drawing-material.png   256 × 256   the paper grain, repeating at its edges
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Rgba {
    float r, g, b, a;  // straight (not premultiplied), 0..1
};

Rgba hex(std::uint32_t rgb, float alpha = 1) {
    return {((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f, alpha};
}

// A picture kept premultiplied in floating point while it is drawn.
class Canvas {
public:
    Canvas(int w, int h) : w_(w), h_(h), px_(static_cast<std::size_t>(w) * h * 4, 0.0f) {}
    int width() const { return w_; }
    int height() const { return h_; }

    // Source-over at one pixel with `coverage` of the colour.
    void blend(int x, int y, Rgba c, float coverage) {
        if (x < 0 || y < 0 || x >= w_ || y >= h_ || coverage <= 0) return;
        const float a = c.a * std::min(coverage, 1.0f);
        float* p = &px_[(static_cast<std::size_t>(y) * w_ + x) * 4];
        p[0] = c.r * a + p[0] * (1 - a);
        p[1] = c.g * a + p[1] * (1 - a);
        p[2] = c.b * a + p[2] * (1 - a);
        p[3] = a + p[3] * (1 - a);
    }

    // Fills the region where `distance` (signed, in pixels, negative inside) is below zero, with
    // a one-pixel soft edge, over the pixels of the box.
    template <class F>
    void fill(float x0, float y0, float x1, float y1, Rgba c, F distance) {
        const int ax = std::max(0, static_cast<int>(std::floor(x0)) - 1), ay = std::max(0, static_cast<int>(std::floor(y0)) - 1);
        const int bx = std::min(w_ - 1, static_cast<int>(std::ceil(x1)) + 1), by = std::min(h_ - 1, static_cast<int>(std::ceil(y1)) + 1);
        for (int y = ay; y <= by; ++y)
            for (int x = ax; x <= bx; ++x) {
                const float d = distance(x + 0.5f, y + 0.5f);
                blend(x, y, c, std::clamp(0.5f - d, 0.0f, 1.0f));
            }
    }

    void rounded_rect(float x0, float y0, float x1, float y1, float radius, Rgba c) {
        const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hx = (x1 - x0) / 2, hy = (y1 - y0) / 2;
        fill(x0, y0, x1, y1, c, [=](float x, float y) {
            const float qx = std::fabs(x - cx) - hx + radius, qy = std::fabs(y - cy) - hy + radius;
            const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
            return outside + std::min(std::max(qx, qy), 0.0f) - radius;
        });
    }

    // A straight stroke with round ends.
    void line(float ax, float ay, float bx, float by, float width, Rgba c) {
        const float r = width / 2;
        fill(std::min(ax, bx) - r, std::min(ay, by) - r, std::max(ax, bx) + r, std::max(ay, by) + r, c, [=](float x, float y) {
            const float dx = bx - ax, dy = by - ay;
            const float len2 = dx * dx + dy * dy;
            const float t = len2 > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / len2, 0.0f, 1.0f) : 0.0f;
            return std::hypot(x - (ax + t * dx), y - (ay + t * dy)) - r;
        });
    }

    // A stroked rectangle outline.
    void frame(float x0, float y0, float x1, float y1, float width, Rgba c) {
        line(x0, y0, x1, y0, width, c);
        line(x1, y0, x1, y1, width, c);
        line(x1, y1, x0, y1, width, c);
        line(x0, y1, x0, y0, width, c);
    }

    // A quarter-circle arc around (cx, cy) from angle a0 to a1 (radians, y down).
    void arc(float cx, float cy, float radius, float a0, float a1, float width, Rgba c) {
        const int steps = std::max(8, static_cast<int>(radius * std::fabs(a1 - a0) / 6));
        for (int i = 0; i < steps; ++i) {
            const float t0 = a0 + (a1 - a0) * i / steps, t1 = a0 + (a1 - a0) * (i + 1) / steps;
            line(cx + radius * std::cos(t0), cy + radius * std::sin(t0), cx + radius * std::cos(t1), cy + radius * std::sin(t1), width, c);
        }
    }

    // 8-bit straight RGBA.
    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> out(px_.size());
        for (std::size_t i = 0; i < px_.size(); i += 4) {
            const float a = px_[i + 3];
            for (int k = 0; k < 3; ++k) {
                const float straight = a > 0 ? px_[i + k] / a : 0.0f;
                out[i + k] = static_cast<std::uint8_t>(std::lround(std::clamp(straight, 0.0f, 1.0f) * 255));
            }
            out[i + 3] = static_cast<std::uint8_t>(std::lround(std::clamp(a, 0.0f, 1.0f) * 255));
        }
        return out;
    }

private:
    int w_, h_;
    std::vector<float> px_;
};

bool write_png(const std::string& path, int w, int h, const std::vector<std::uint8_t>& rgba) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) png_write_row(png, const_cast<png_bytep>(&rgba[static_cast<std::size_t>(y) * w * 4]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

const Rgba teal = hex(0x036E78);
const Rgba white = hex(0xFFFFFF);

// The mark: a teal tile with a folded sheet corner and a white T, in a square of side `s` at (x, y).
void mark(Canvas& c, float x, float y, float s) {
    c.rounded_rect(x, y, x + s, y + s, s * 0.19f, teal);
    // The folded corner: a lighter triangle along the top-right edge.
    const Rgba fold = hex(0x3FA7B1);
    const float fx = x + s * 0.70f, fy = y + s * 0.30f;
    c.fill(fx, y, x + s, fy, fold, [=](float px, float py) {
        // Inside the triangle (fx, y) (x + s, fy) (fx, fy): both legs and the diagonal.
        const float d_left = fx - px, d_bottom = py - fy;
        const float nx = s * 0.30f, ny = s * 0.30f, len = std::hypot(nx, ny);
        const float d_diag = ((px - fx) * ny - (py - y) * nx) / len;  // positive past the diagonal
        return std::max({d_left, d_bottom, d_diag});
    });
    const float w = s * 0.13f;
    c.line(x + s * 0.25f, y + s * 0.30f, x + s * 0.64f, y + s * 0.30f, w, white);
    c.line(x + s * 0.445f, y + s * 0.30f, x + s * 0.445f, y + s * 0.74f, w, white);
}

// Sets `text` with the UI font at `pixels` per em and weight 680, into the box from `left`
// across at most `max_width`, its cap height centred between `top` and `bottom`.
bool word(Canvas& c, const char* font_path, const std::string& text, float left, float max_width, float top, float bottom, Rgba colour) {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib)) return false;
    FT_Face face = nullptr;
    bool ok = FT_New_Face(lib, font_path, 0, &face) == 0;
    if (ok) {
        FT_MM_Var* mm = nullptr;
        if (FT_Get_MM_Var(face, &mm) == 0) {
            std::vector<FT_Fixed> coords(mm->num_axis);
            for (FT_UInt i = 0; i < mm->num_axis; ++i) {
                coords[i] = mm->axis[i].def;
                if (mm->axis[i].tag == FT_MAKE_TAG('w', 'g', 'h', 't')) coords[i] = 680 << 16;
            }
            FT_Set_Var_Design_Coordinates(face, mm->num_axis, coords.data());
            FT_Done_MM_Var(lib, mm);
        }
        // Measure at 100 px, then size the word to the box.
        auto measure = [&](unsigned px, float& width, float& cap) {
            FT_Set_Pixel_Sizes(face, 0, px);
            width = 0;
            for (unsigned char ch : text) {
                if (FT_Load_Char(face, ch, FT_LOAD_DEFAULT)) return false;
                width += static_cast<float>(face->glyph->advance.x) / 64;
            }
            if (FT_Load_Char(face, 'T', FT_LOAD_DEFAULT)) return false;
            cap = static_cast<float>(face->glyph->metrics.horiBearingY) / 64;
            return true;
        };
        float width = 0, cap = 0;
        ok = measure(100, width, cap);
        const unsigned px = ok ? static_cast<unsigned>(std::min(100 * max_width / width, 100 * (bottom - top) * 0.62f / cap)) : 0;
        ok = ok && measure(px, width, cap);
        const float baseline = std::round((top + bottom) / 2 + cap / 2);
        float pen = left;
        for (unsigned char ch : text) {
            if (!ok || FT_Load_Char(face, ch, FT_LOAD_RENDER)) {
                ok = false;
                break;
            }
            const FT_GlyphSlot g = face->glyph;
            const int gx = static_cast<int>(std::round(pen)) + g->bitmap_left, gy = static_cast<int>(baseline) - g->bitmap_top;
            for (unsigned r = 0; r < g->bitmap.rows; ++r)
                for (unsigned col = 0; col < g->bitmap.width; ++col)
                    c.blend(gx + static_cast<int>(col), gy + static_cast<int>(r), colour,
                            g->bitmap.buffer[r * static_cast<unsigned>(g->bitmap.pitch) + col] / 255.0f);
            pen += static_cast<float>(g->advance.x) / 64;
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return ok;
}

// A room plan in strokes of `ink`, drawn into the box at (x, y) of `w` × `h`.
void plan(Canvas& c, float x, float y, float w, float h, float stroke, Rgba ink, Rgba faint) {
    auto X = [&](float u) { return x + u * w; };
    auto Y = [&](float v) { return y + v * h; };
    // A faint grid behind the walls.
    for (int i = 1; i < 12; ++i) c.line(X(i / 12.0f), Y(0), X(i / 12.0f), Y(1), stroke * 0.25f, faint);
    for (int i = 1; i < 14; ++i) c.line(X(0), Y(i / 14.0f), X(1), Y(i / 14.0f), stroke * 0.25f, faint);
    // Outer walls, with a gap for the entrance.
    c.line(X(0.08f), Y(0.10f), X(0.92f), Y(0.10f), stroke * 2, ink);
    c.line(X(0.92f), Y(0.10f), X(0.92f), Y(0.90f), stroke * 2, ink);
    c.line(X(0.92f), Y(0.90f), X(0.52f), Y(0.90f), stroke * 2, ink);
    c.line(X(0.38f), Y(0.90f), X(0.08f), Y(0.90f), stroke * 2, ink);
    c.line(X(0.08f), Y(0.90f), X(0.08f), Y(0.10f), stroke * 2, ink);
    // Inner walls.
    c.line(X(0.08f), Y(0.48f), X(0.40f), Y(0.48f), stroke, ink);
    c.line(X(0.52f), Y(0.48f), X(0.92f), Y(0.48f), stroke, ink);
    c.line(X(0.58f), Y(0.10f), X(0.58f), Y(0.36f), stroke, ink);
    c.line(X(0.30f), Y(0.62f), X(0.30f), Y(0.90f), stroke, ink);
    // Door swings.
    const float door = 0.12f * w;
    c.arc(X(0.40f), Y(0.48f), door, -1.5708f, 0.0f, stroke * 0.6f, ink);
    c.line(X(0.40f), Y(0.48f), X(0.40f), Y(0.48f) - door, stroke * 0.6f, ink);
    c.arc(X(0.38f), Y(0.90f), 0.14f * w, -1.5708f, 0.0f, stroke * 0.6f, ink);
    c.line(X(0.38f), Y(0.90f), X(0.38f), Y(0.90f) - 0.14f * w, stroke * 0.6f, ink);
    // Windows: double lines in the outer walls.
    for (float u : {0.20f, 0.70f}) {
        c.line(X(u), Y(0.10f) - stroke * 0.6f, X(u + 0.12f), Y(0.10f) - stroke * 0.6f, stroke * 0.5f, ink);
        c.line(X(u), Y(0.10f) + stroke * 0.6f, X(u + 0.12f), Y(0.10f) + stroke * 0.6f, stroke * 0.5f, ink);
    }
    // A dimension line below the plan.
    c.line(X(0.08f), Y(0.96f), X(0.92f), Y(0.96f), stroke * 0.4f, ink);
    c.line(X(0.08f), Y(0.945f), X(0.08f), Y(0.975f), stroke * 0.4f, ink);
    c.line(X(0.92f), Y(0.945f), X(0.92f), Y(0.975f), stroke * 0.4f, ink);
    // Furniture: a table with chairs.
    c.frame(X(0.66f), Y(0.60f), X(0.82f), Y(0.76f), stroke * 0.5f, ink);
    for (float u : {0.70f, 0.78f}) {
        c.rounded_rect(X(u) - 0.02f * w, Y(0.56f), X(u) + 0.02f * w, Y(0.585f), 0.005f * w, faint);
        c.rounded_rect(X(u) - 0.02f * w, Y(0.775f), X(u) + 0.02f * w, Y(0.80f), 0.005f * w, faint);
    }
}

// The home page's picture: a sheet with a title block and a room plan, 896 × 1000 points at 2
// pixels a point.
Canvas home_illustration() {
    Canvas c(1792, 2000);
    const Rgba paper = hex(0xFFFFFF, 0.92f), edge = hex(0x8896A6), ink = hex(0x3D4B5C), faint = hex(0x9AA8B8, 0.35f);
    c.rounded_rect(96, 72, 1696, 1928, 24, hex(0x1F2A37, 0.08f));  // the sheet's shadow
    c.rounded_rect(80, 48, 1680, 1904, 24, paper);
    c.frame(80, 48, 1680, 1904, 4, edge);
    c.frame(160, 128, 1600, 1824, 3, edge);
    plan(c, 200, 170, 1360, 1380, 10, ink, faint);
    // The title block.
    c.frame(1040, 1600, 1600, 1824, 3, edge);
    c.line(1040, 1680, 1600, 1680, 2, edge);
    for (int i = 0; i < 3; ++i) c.line(1080, 1720 + i * 30, 1400 - i * 80, 1720 + i * 30, 10, faint);
    c.rounded_rect(1460, 1620, 1560, 1660, 8, teal);
    return c;
}

// The embossed page: its alpha is the mask, 560 × 625 points at 3.2 pixels a point.
Canvas emboss() {
    Canvas c(1792, 2000);
    const Rgba ink = hex(0x000000);
    c.frame(64, 64, 1728, 1936, 6, ink);
    c.frame(128, 128, 1664, 1872, 3, ink);
    plan(c, 176, 176, 1440, 1440, 8, ink, hex(0x000000, 0.35f));
    c.frame(1088, 1648, 1664, 1872, 3, ink);
    c.line(1088, 1728, 1664, 1728, 2, ink);
    for (int i = 0; i < 3; ++i) c.line(1128, 1768 + i * 30, 1440 - i * 80, 1768 + i * 30, 8, hex(0x000000, 0.6f));
    return c;
}

// A periodic value noise over a `cells` × `cells` lattice that wraps at the tile's edges.
struct Noise {
    int cells;
    std::vector<float> lattice;
    Noise(int cells, std::uint32_t seed) : cells(cells), lattice(static_cast<std::size_t>(cells) * cells) {
        std::uint32_t s = seed;
        for (float& v : lattice) {
            s ^= s << 13, s ^= s >> 17, s ^= s << 5;  // xorshift32
            v = static_cast<float>(s & 0xFFFF) / 65535.0f;
        }
    }
    float at(float u, float v) const {  // u, v in 0..1 of the tile
        const float x = u * cells, y = v * cells;
        const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
        const float fx = x - x0, fy = y - y0;
        auto L = [&](int i, int j) { return lattice[static_cast<std::size_t>(((j % cells) + cells) % cells) * cells + ((i % cells) + cells) % cells]; };
        const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
        const float top = L(x0, y0) + (L(x0 + 1, y0) - L(x0, y0)) * sx;
        const float bottom = L(x0, y0 + 1) + (L(x0 + 1, y0 + 1) - L(x0, y0 + 1)) * sx;
        return top + (bottom - top) * sy;
    }
};

// The paper grain: fibres of slightly darker and lighter tone, mostly faint.
std::vector<std::uint8_t> drawing_material() {
    constexpr int n = 256;
    const Noise coarse(16, 0x9E3779B9u), fine(64, 0x85EBCA6Bu), speck(256, 0xC2B2AE35u);
    std::vector<std::uint8_t> out(n * n * 4);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
            const float tone = 0.55f * coarse.at(u, v) + 0.35f * fine.at(u, v) + 0.10f * speck.at(u, v);
            const auto grey = static_cast<std::uint8_t>(std::lround(std::clamp(96 + tone * 128, 0.0f, 255.0f)));
            const float strength = std::fabs(tone - 0.5f) * 2;  // the grain shows where the tone strays
            const auto alpha = static_cast<std::uint8_t>(std::lround(std::clamp(strength * 90 + speck.at(u, v) * 20, 0.0f, 255.0f)));
            std::uint8_t* p = &out[(static_cast<std::size_t>(y) * n + x) * 4];
            p[0] = grey, p[1] = grey, p[2] = static_cast<std::uint8_t>(std::min(255, grey + 4)), p[3] = alpha;
        }
    return out;
}

Canvas logo(const char* font, bool dark, bool& ok) {
    Canvas c(424, 120);
    mark(c, 8, 8, 104);
    ok = word(c, font, "Tavlix", 134, 282, 8, 112, dark ? hex(0xE8ECF1) : hex(0x1F2A37));
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: generate OUTPUT-FOLDER FONT\n");
        return 2;
    }
    const std::string out = argv[1];
    bool ok = true;
    auto save = [&](const std::string& name, const Canvas& c) { ok = write_png(out + "/" + name, c.width(), c.height(), c.bytes()) && ok; };

    Canvas icon(256, 256);
    mark(icon, 0, 0, 256);
    save("window-icon.png", icon);
    bool set = true;
    save("logo-light.png", logo(argv[2], false, set));
    ok = ok && set;
    save("logo-dark.png", logo(argv[2], true, set));
    ok = ok && set;
    save("home-illustration.png", home_illustration());
    save("emboss.png", emboss());
    ok = write_png(out + "/drawing-material.png", 256, 256, drawing_material()) && ok;
    if (!ok) std::fprintf(stderr, "generate: cannot write the pictures into %s\n", out.c_str());
    return ok ? 0 : 1;
}
