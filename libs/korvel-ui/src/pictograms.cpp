/*
 * Draws small line pictograms of mouse and trackpad gestures from coordinates on a fixed grid. The
 * public function builds a short-lived drawing helper that holds origin, scale and stroke, then
 * picks the strokes for the requested gesture. Grid points are mapped to screen points before
 * curves are flattened, and the resulting polylines go to the painter. The mouse and trackpad
 * outlines are shared tables that several gestures start with.
 */
#include "korvel_ui/pictograms.hpp"

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace ui {

namespace {

// Curves are flattened this close to the curve, in points.
constexpr float curve_tolerance = 0.1f;

// One segment of an outline. It has no start point of its own: it continues from where the
// previous step ended, so the order in a table matters.
struct Step {
    enum Kind : std::uint8_t { LineTo, CurveTo } kind;
    tk::Vec2 c1, c2, to;  // the control points of a curve; `to` is where the step ends
};
// The control points stay zero here, as outline() reads them only for curves.
constexpr Step line_to(float x, float y) { return {Step::LineTo, {}, {}, {x, y}}; }
constexpr Step curve_to(float x1, float y1, float x2, float y2, float x, float y) { return {Step::CurveTo, {x1, y1}, {x2, y2}, {x, y}}; }

// The two outlines that three pictograms each start with; both end where they start.
constexpr tk::Vec2 mouse_start{18, 9};
constexpr Step mouse_body[] = {
    curve_to(11, 9, 8, 15, 8, 22), line_to(8, 25), curve_to(8, 32, 12, 35, 18, 35),
    curve_to(24, 35, 28, 31, 28, 25), line_to(28, 22), curve_to(28, 15, 25, 9, 18, 9),
};
constexpr tk::Vec2 trackpad_start{9, 10};
constexpr Step trackpad[] = {
    line_to(43, 10), curve_to(45.667f, 10, 47, 11.333f, 47, 14), line_to(47, 30), curve_to(47, 32.667f, 45.667f, 34, 43, 34),
    line_to(9, 34),  curve_to(6.333f, 34, 5, 32.667f, 5, 30),    line_to(5, 14),  curve_to(5, 11.333f, 6.333f, 10, 9, 10),
};

// Keeps a reference to the painter, so it must not outlive the one passed in.
class Drawing {
public:
    // The stroke stops thinning below a scale of 0.75, so small pictograms stay visible: scale 0.8
    // gives a width of 1.28, while 0.5 gives 1.2 and not 0.8.
    Drawing(const tk::Painter& painter, tk::Vec2 origin, tk::Colour colour, float scale)
        : painter_(painter), origin_(origin), scale_(scale), stroke_(tk::Stroke{std::max(scale, 0.75f) * 1.6f, colour}.normalised()) {}

    void line(std::initializer_list<tk::Vec2> grid) const {
        std::vector<tk::Vec2> points;
        points.reserve(grid.size());
        for (tk::Vec2 p : grid) points.push_back(at(p));
        painter_.path(std::move(points), stroke_);
    }
    template <std::size_t N>
    void outline(tk::Vec2 start, const Step (&steps)[N]) const {
        // Seeded with the start point, because a curve step reads points.back() as its beginning.
        std::vector<tk::Vec2> points{at(start)};
        for (const Step& s : steps) {
            if (s.kind == Step::LineTo)
                points.push_back(at(s.to));
            else
                tk::flatten_cubic(points.back(), at(s.c1), at(s.c2), at(s.to), curve_tolerance, points);
        }
        painter_.path(std::move(points), stroke_);
    }
    // The radius is in grid units like the centre, so both scale together.
    void touch(float x, float y, float radius) const { painter_.circle_stroke(at({x, y}), radius * scale_, stroke_); }
    void mouse() const {
        outline(mouse_start, mouse_body);
        line({{8, 20}, {28, 20}});
    }
    void pad() const { outline(trackpad_start, trackpad); }

private:
    // Maps grid to screen: with origin (10, 10) and scale 0.8, grid point (18, 9) lands at (24.4,
    // 17.2).
    tk::Vec2 at(tk::Vec2 grid) const { return {origin_.x + grid.x * scale_, origin_.y + grid.y * scale_}; }
    const tk::Painter& painter_;
    tk::Vec2 origin_;
    float scale_;
    tk::Stroke stroke_;
};

}  // namespace

// A value outside the listed cases draws nothing. Coordinates below are grid units, and
// help_pictogram_row() sets aside 52 by 44 of them.
void pictogram(const tk::Painter& painter, Pictogram which, tk::Vec2 origin, tk::Colour colour, float scale) {
    const Drawing d(painter, origin, colour, scale);
    switch (which) {
    case Pictogram::MouseDrag:
        d.mouse();
        d.line({{18, 9}, {18, 20}});
        d.line({{35, 14}, {45, 14}});
        // An arrow head is one polyline with its tip as the middle point, here (45, 14), which is
        // also where the shaft ends.
        d.line({{41, 10}, {45, 14}, {41, 18}});
        d.line({{45, 29}, {35, 29}});
        d.line({{39, 25}, {35, 29}, {39, 33}});
        break;
    case Pictogram::MouseWheel:
        d.mouse();
        d.line({{18, 13}, {18, 18}});
        d.line({{40, 11}, {40, 33}});
        d.line({{36, 15}, {40, 11}, {44, 15}});
        d.line({{36, 29}, {40, 33}, {44, 29}});
        break;
    case Pictogram::MouseShiftDrag:
        d.mouse();
        d.line({{18, 9}, {18, 20}});
        d.line({{35, 22}, {49, 22}});
        d.line({{38, 19}, {35, 22}, {38, 25}});
        d.line({{46, 19}, {49, 22}, {46, 25}});
        d.line({{42, 15}, {42, 29}});
        d.line({{39, 18}, {42, 15}, {45, 18}});
        d.line({{39, 26}, {42, 29}, {45, 26}});
        break;
    case Pictogram::TrackpadDrag:
        d.pad();
        d.touch(15, 22, 3);
        d.line({{24, 22}, {39, 22}});
        d.line({{35, 18}, {39, 22}, {35, 26}});
        break;
    case Pictogram::TrackpadPinch:
        d.pad();
        d.touch(13.5f, 16, 2.5f);
        d.touch(38.5f, 28, 2.5f);
        d.line({{19, 18}, {24, 21}});
        // The two arrows point at each other, with tips at (24, 21) and (28, 23), leaving a gap
        // between them.
        d.line({{21, 17}, {24, 21}, {19, 22}});
        d.line({{33, 26}, {28, 23}});
        d.line({{31, 27}, {28, 23}, {33, 22}});
        break;
    case Pictogram::TrackpadScroll:
        d.pad();
        d.touch(13, 22, 2);
        d.touch(20, 22, 2);
        d.line({{27, 22}, {41, 22}});
        d.line({{37, 18}, {41, 22}, {37, 26}});
        break;
    }
}

}  // namespace ui
