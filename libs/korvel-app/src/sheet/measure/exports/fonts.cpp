// Label fonts through FreeType: the character map, the weight axis of variable fonts, advance
// widths and outlines flattened to closed paths, cached per (character, bold).

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "korvel_app/sheet/measure/exports.hpp"
#include "korvel_base/unicode.hpp"
#include "korvel_base/utf8.hpp"

namespace korvel_app::sheet::measure::exports {

using korvel_content::marks::Point;

// The entry in files_ is made from the shared buffer, not from bytes, whose contents have been
// moved away. That buffer keeps its address when owned_ grows, and owned_ must hold it for as long
// as files_ is used.
void LabelFonts::add_owned(std::vector<std::uint8_t> bytes) {
    auto kept = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    files_.push_back(FontBytes(*kept));
    owned_.push_back(std::move(kept));
}

namespace {

// Plain weight numbers; set_weight turns them into the 16.16 form that FreeType takes.
constexpr FT_Fixed bold_weight = 600, regular_weight = 400;
constexpr FT_ULong wght_tag = FT_MAKE_TAG('w', 'g', 'h', 't');
// Curves are flattened until no chord strays more than this part of the em from its curve.
constexpr double flatness_em = 1.0 / 1024;
// Bounds the work for a single curve, even where that means a chord strays further than the
// flatness allows.
constexpr int max_curve_segments = 64;

// A glyph in em, y downwards from the baseline, the pen at x = 0.
struct Glyph {
    float advance = 0;
    std::vector<std::vector<Point>> contours;
};

struct Face {
    // Released by the destructor of State, not by this struct, so copies of a Face share one
    // handle.
    FT_Face face = nullptr;
    std::vector<FT_Fixed> axes;  // the default design coordinates, when the font is variable
    int weight_axis = -1;
    FT_Fixed weight = -1;  // the weight now set, -1 before the first
};

// The weight is part of the key because a variable font gives different outlines and widths for
// bold and regular.
struct Key {
    char32_t character;
    bool bold;
    bool operator==(const Key&) const = default;
};
struct KeyHash {
    // The shift frees the lowest bit for the weight: 'A', 65, becomes 130 when regular and 131
    // when bold.
    std::size_t operator()(const Key& k) const { return std::hash<std::uint64_t>()(std::uint64_t(k.character) << 1 | k.bold); }
};

// Collects a glyph's contours in font units while FreeType walks its outline.
struct Flattener {
    double scale;      // em per font unit
    double tolerance;  // font units
    std::vector<std::vector<Point>> contours;
    // The last point added, kept in unscaled font units because the next curve starts from it.
    double x = 0, y = 0;
    std::size_t points = 0;
    bool overflow = false;

    void add(double px, double py) {
        if (contours.empty()) return;
        // Counts over all contours of the glyph. Going past the limit sets overflow, which the
        // callbacks turn into a nonzero result that stops FreeType's walk.
        if (++points > limits::glyph_points) {
            overflow = true;
            return;
        }
        // Font outlines have y upwards, so the sign is turned along with the scaling to em.
        contours.back().push_back({static_cast<float>(px * scale), static_cast<float>(-py * scale)});
        x = px;
        y = py;
    }
    // The error of a flattened curve falls with the square of the number of steps, hence the root.
    // With 2048 units per em the tolerance is 2, so a deviation of 18 needs sqrt(9) = 3 steps. A
    // NaN deviation gives one step.
    int segments(double deviation) const {
        if (!(deviation > tolerance)) return 1;
        const double n = std::ceil(std::sqrt(deviation / tolerance));
        return n >= max_curve_segments ? max_curve_segments : static_cast<int>(n);
    }
};

Flattener& flattener(void* user) { return *static_cast<Flattener*>(user); }

int move_to(const FT_Vector* to, void* user) {
    Flattener& f = flattener(user);
    f.contours.emplace_back();
    f.add(to->x, to->y);
    return f.overflow ? 1 : 0;
}

int line_to(const FT_Vector* to, void* user) {
    Flattener& f = flattener(user);
    f.add(to->x, to->y);
    return f.overflow ? 1 : 0;
}

int conic_to(const FT_Vector* control, const FT_Vector* to, void* user) {
    Flattener& f = flattener(user);
    // The start is copied first because each add moves f.x and f.y. With start (0, 0), control
    // (50, 100) and end (100, 0) the deviation is 200 / 4 = 50, which takes 8 steps at a tolerance
    // of 1.
    const double x0 = f.x, y0 = f.y, cx = control->x, cy = control->y, x1 = to->x, y1 = to->y;
    // A chord of one of n equal steps strays at most |p0 − 2c + p1| / (4n²) from the curve.
    const int n = f.segments(std::hypot(x0 - 2 * cx + x1, y0 - 2 * cy + y1) / 4);
    for (int i = 1; i <= n && !f.overflow; ++i) {
        // The start is already in the contour, so i begins at 1; the last step has t = 1 and lands
        // exactly on the end point.
        const double t = double(i) / n, u = 1 - t;
        f.add(u * u * x0 + 2 * u * t * cx + t * t * x1, u * u * y0 + 2 * u * t * cy + t * t * y1);
    }
    return f.overflow ? 1 : 0;
}

int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    Flattener& f = flattener(user);
    const double x0 = f.x, y0 = f.y, ax = c1->x, ay = c1->y, bx = c2->x, by = c2->y, x1 = to->x, y1 = to->y;
    // The second derivative of a cubic is at most six times the larger of these two differences,
    // and a chord strays by at most an eighth of that over n², which gives the 3 / 4 below.
    const double bend = std::max(std::hypot(x0 - 2 * ax + bx, y0 - 2 * ay + by), std::hypot(ax - 2 * bx + x1, ay - 2 * by + y1));
    const int n = f.segments(bend * 3 / 4);
    for (int i = 1; i <= n && !f.overflow; ++i) {
        const double t = double(i) / n, u = 1 - t;
        const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        f.add(a * x0 + b * ax + c * bx + d * x1, a * y0 + b * ay + c * by + d * y1);
    }
    return f.overflow ? 1 : 0;
}

}  // namespace

struct TextMeasurer::State {
    FT_Library library = nullptr;
    std::vector<Face> faces;  // the readable fonts, in list order
    float ascent = layout::default_ascent;
    float descent = layout::default_descent;
    std::unordered_map<Key, Glyph, KeyHash> cache;

    State() = default;
    // The struct owns raw FreeType handles, so a copy would release them twice.
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        // Faces go before the library, because FT_Done_FreeType also destroys the faces still open
        // and their handles would then be stale.
        for (Face& f : faces) FT_Done_Face(f.face);
        if (library) FT_Done_FreeType(library);
    }

    // FreeType reads from the given memory without copying it, so the bytes must outlive the
    // measurer. A font that cannot be opened is skipped, and the others still serve.
    void open(FontBytes bytes) {
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) != 0) return;
        // Only scalable fonts have outlines to flatten, and units_per_EM is a divisor later on.
        if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
            FT_Done_Face(face);
            return;
        }
        Face f{face};
        FT_MM_Var* variations = nullptr;
        if (FT_HAS_MULTIPLE_MASTERS(face) && FT_Get_MM_Var(face, &variations) == 0) {
            for (FT_UInt i = 0; i < variations->num_axis; ++i) {
                // Every axis is kept, in the font's order, because the coordinates are set for all
                // axes at once.
                f.axes.push_back(variations->axis[i].def);
                if (variations->axis[i].tag == wght_tag && f.weight_axis < 0) f.weight_axis = static_cast<int>(i);
            }
            FT_Done_MM_Var(library, variations);
        }
        faces.push_back(std::move(f));
    }

    void set_weight(Face& f, bool bold) {
        // Without a weight axis, bold and regular text come out the same.
        if (f.weight_axis < 0) return;
        const FT_Fixed weight = bold ? bold_weight : regular_weight;
        if (f.weight == weight) return;
        // Starts from the defaults so that only the weight differs and the other axes keep their
        // design values.
        std::vector<FT_Fixed> coordinates = f.axes;
        coordinates[static_cast<std::size_t>(f.weight_axis)] = weight * 65536;
        // FreeType keeps each coordinate within its axis.
        FT_Set_Var_Design_Coordinates(f.face, static_cast<FT_UInt>(coordinates.size()), coordinates.data());
        f.weight = weight;
    }

    // Has two grades of failure. If the glyph cannot be loaded, the result is blank and has no
    // width; if only its outline is unusable, the advance is kept so that the following characters
    // stay in place.
    Glyph load(Face& f, FT_UInt index, bool bold) {
        set_weight(f, bold);
        Glyph glyph;
        // With FT_LOAD_NO_SCALE everything arrives in font units, so no size has to be set on the
        // face. An advance of 1024 at 2048 units per em becomes 0.5 em.
        const FT_Int32 flags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM;
        if (FT_Load_Glyph(f.face, index, flags) != 0) return glyph;
        const double scale = 1.0 / f.face->units_per_EM;
        const double advance = static_cast<double>(f.face->glyph->metrics.horiAdvance) * scale;
        glyph.advance = std::isfinite(advance) ? static_cast<float>(advance) : 0;
        if (f.face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return glyph;
        Flattener flat{scale, flatness_em * f.face->units_per_EM};
        const FT_Outline_Funcs walk{move_to, line_to, conic_to, cubic_to, 0, 0};
        // An outline cut short by the point limit is dropped whole instead of being drawn in part.
        if (FT_Outline_Decompose(&f.face->glyph->outline, &walk, &flat) != 0 || flat.overflow) return glyph;
        // Contours of fewer than three points enclose no area and are left out.
        for (auto& contour : flat.contours)
            if (contour.size() >= 3) glyph.contours.push_back(std::move(contour));
        return glyph;
    }

    // The font and glyph that draw a character.
    std::pair<Face*, FT_UInt> find(char32_t c) {
        // The first font in list order that has the character wins; index 0 is FreeType's answer
        // for a missing one.
        for (Face& f : faces)
            if (const FT_UInt index = FT_Get_Char_Index(f.face, c)) return {&f, index};
        return {nullptr, 0};
    }

    // Tries the character itself, then a space for white space, then glyph 0 of the first font.
    // With no fonts the glyph is empty. The reference returned stays valid as the cache grows,
    // since an unordered_map does not move its elements.
    const Glyph& glyph(char32_t c, bool bold) {
        const Key key{c, bold};
        if (auto found = cache.find(key); found != cache.end()) return found->second;
        auto [face, index] = find(c);
        // A digit separator or other space the fonts lack is drawn as a space.
        if (!face && c > 0x84 && korvel_base::unicode::is_white_space(c)) std::tie(face, index) = find(U' ');
        if (!face && !faces.empty()) std::tie(face, index) = std::pair<Face*, FT_UInt>{&faces.front(), 0};
        // Blank results are cached as well, so a glyph that failed to load is not tried again.
        Glyph g = face ? load(*face, index, bold) : Glyph{};
        return cache.emplace(key, std::move(g)).first->second;
    }
};

TextMeasurer::TextMeasurer(std::unique_ptr<State> state) : state_(std::move(state)) {}
TextMeasurer::TextMeasurer(TextMeasurer&&) noexcept = default;
TextMeasurer& TextMeasurer::operator=(TextMeasurer&&) noexcept = default;
// Defaulted here, after State is defined, because unique_ptr needs the complete type to delete it.
TextMeasurer::~TextMeasurer() = default;

float TextMeasurer::ascent() const { return state_->ascent; }
float TextMeasurer::descent() const { return state_->descent; }
std::size_t TextMeasurer::readable_fonts() const { return state_->faces.size(); }

TextMeasurer label_font(std::span<const FontBytes> fonts) {
    auto state = std::make_unique<TextMeasurer::State>();
    // If FreeType does not start, the measurer is still usable: it has no faces, keeps the default
    // ascent and descent, and gives every text a width of 0.
    if (FT_Init_FreeType(&state->library) != 0) {
        state->library = nullptr;
        return TextMeasurer(std::move(state));
    }
    for (const FontBytes& bytes : fonts) state->open(bytes);
    if (!state->faces.empty()) {
        // The first readable font sets the line metrics for all text, including characters drawn
        // from a later font. An ascender of 1536 at 2048 units per em gives 0.75.
        const FT_Face first = state->faces.front().face;
        const double ascent = double(first->ascender) / first->units_per_EM;
        const double descent = double(first->descender) / first->units_per_EM;
        state->ascent = static_cast<float>(ascent);
        state->descent = static_cast<float>(descent);
    }
    return TextMeasurer(std::move(state));
}

namespace {

template <class Visit>
void each_character(std::string_view text, Visit visit) {
    // Held in a local variable because rest is only a view into it.
    const std::string decoded = korvel_base::utf8::decode_lossy(text);
    std::string_view rest = decoded;
    while (!rest.empty()) {
        const auto one = korvel_base::utf8::decode_one(rest);
        if (!one) break;  // cannot happen after the lossy decoding
        visit(one->value);
        rest.remove_prefix(one->length);
    }
}

}  // namespace

// The width is in em, so callers multiply it by their text size. It is the plain sum of the
// advances, without kerning.
float text_width(TextMeasurer& measurer, std::string_view text, bool bold) {
    float width = 0;
    each_character(text, [&](char32_t c) { width += measurer.state().glyph(c, bold).advance; });
    return width;
}

std::vector<std::vector<Point>> text_outline(TextMeasurer& measurer, std::string_view text, bool bold, Point top_left,
                                             float size) {
    std::vector<std::vector<Point>> paths;
    // Glyphs are stored relative to the baseline, so the top is lowered by the ascent: top 10,
    // size 4 and ascent 0.75 put the baseline at 13.
    const float baseline = top_left.y + size * measurer.ascent();
    float pen = top_left.x;
    each_character(text, [&](char32_t c) {
        const Glyph& g = measurer.state().glyph(c, bold);
        for (const auto& contour : g.contours) {
            std::vector<Point>& path = paths.emplace_back();
            path.reserve(contour.size());
            for (const Point& p : contour) path.push_back({pen + p.x * size, baseline + p.y * size});
        }
        // Moves by the same advances that text_width adds up, so the drawn text fills the width
        // its box was made for.
        pen += g.advance * size;
    });
    return paths;
}

}  // namespace korvel_app::sheet::measure::exports
