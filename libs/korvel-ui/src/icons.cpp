// The icon drawings. Most icons are only polylines, kept as one constant table; nine add
// rectangles, circles, the arc of the undo arrow or the question mark's curve, drawn after their
// polylines in the order of the design.
#include "korvel_ui/icons.hpp"

#include <cmath>
#include <numbers>
#include <vector>

namespace ui {

namespace {

// A position on the 24 by 24 design grid, with y growing downwards; paint_icon scales it to the
// wanted size.
struct GridPoint {
    float x, y;
};
// A run of neighbouring entries in points: {2, 4} covers points 2 to 5.
struct Polyline {
    std::uint16_t first, count;
};
// A run in polylines, in the same form. A count of 0 means the icon is drawn wholly by the switch
// in paint_icon, and first is then not used.
struct IconLines {
    std::uint16_t first, count;
};

// Grid points of every icon's polylines, one after another.
constexpr GridPoint points[] = {
    {9.0f, 3.0f}, {9.0f, 21.0f}, {7.0f, 7.0f}, {9.0f, 4.0f}, {15.0f, 4.0f}, {17.0f, 7.0f},
    {8.0f, 6.0f}, {21.0f, 6.0f}, {8.0f, 12.0f}, {21.0f, 12.0f}, {8.0f, 18.0f}, {21.0f, 18.0f},
    {3.0f, 6.0f}, {3.01f, 6.0f}, {3.0f, 12.0f}, {3.01f, 12.0f}, {3.0f, 18.0f}, {3.01f, 18.0f},
    {6.0f, 9.0f}, {12.0f, 15.0f}, {18.0f, 9.0f}, {4.0f, 5.0f}, {20.0f, 5.0f}, {4.0f, 12.0f},
    {20.0f, 12.0f}, {4.0f, 19.0f}, {20.0f, 19.0f}, {12.0f, 2.0f}, {12.0f, 4.0f}, {12.0f, 20.0f},
    {12.0f, 22.0f}, {4.93f, 4.93f}, {6.34f, 6.34f}, {17.66f, 17.66f}, {19.07f, 19.07f}, {2.0f, 12.0f},
    {4.0f, 12.0f}, {20.0f, 12.0f}, {22.0f, 12.0f}, {6.34f, 17.66f}, {4.93f, 19.07f}, {19.07f, 4.93f},
    {17.66f, 6.34f}, {12.0f, 2.0f}, {2.0f, 7.0f}, {12.0f, 12.0f}, {22.0f, 7.0f}, {12.0f, 2.0f},
    {2.0f, 12.0f}, {2.58f, 12.91f}, {12.0f, 17.0f}, {21.42f, 12.91f}, {22.0f, 12.0f}, {2.0f, 17.0f},
    {2.58f, 17.91f}, {12.0f, 22.0f}, {21.42f, 17.91f}, {22.0f, 17.0f}, {8.0f, 3.0f}, {3.0f, 3.0f},
    {3.0f, 8.0f}, {21.0f, 8.0f}, {21.0f, 3.0f}, {16.0f, 3.0f}, {3.0f, 16.0f}, {3.0f, 21.0f},
    {8.0f, 21.0f}, {16.0f, 21.0f}, {21.0f, 21.0f}, {21.0f, 16.0f}, {3.0f, 3.0f}, {3.0f, 8.0f},
    {8.0f, 8.0f}, {3.0f, 3.0f}, {3.0f, 8.0f}, {8.0f, 8.0f}, {5.0f, 12.0f}, {19.0f, 12.0f},
    {12.0f, 5.0f}, {12.0f, 19.0f}, {5.0f, 12.0f}, {19.0f, 12.0f}, {3.0f, 11.0f}, {22.0f, 2.0f},
    {13.0f, 21.0f}, {11.0f, 13.0f}, {3.0f, 11.0f}, {6.0f, 22.0f}, {4.0f, 20.0f}, {4.0f, 4.0f},
    {6.0f, 2.0f}, {14.0f, 2.0f}, {20.0f, 8.0f}, {20.0f, 20.0f}, {18.0f, 22.0f}, {6.0f, 22.0f},
    {14.0f, 2.0f}, {14.0f, 7.0f}, {15.0f, 8.0f}, {20.0f, 8.0f}, {20.0f, 20.0f}, {22.0f, 18.0f},
    {22.0f, 8.0f}, {20.0f, 6.0f}, {12.0f, 6.0f}, {9.0f, 3.0f}, {4.0f, 3.0f}, {2.0f, 5.0f},
    {2.0f, 18.0f}, {4.0f, 20.0f}, {20.0f, 20.0f}, {6.0f, 14.0f}, {8.0f, 10.0f}, {20.0f, 10.0f},
    {22.0f, 12.0f}, {20.0f, 19.0f}, {18.0f, 20.0f}, {4.0f, 20.0f}, {2.0f, 18.0f}, {2.0f, 5.0f},
    {4.0f, 3.0f}, {8.0f, 3.0f}, {11.0f, 6.0f}, {18.0f, 6.0f}, {20.0f, 8.0f}, {20.0f, 10.0f},
    {4.0f, 16.0f}, {2.6f, 15.4f}, {2.0f, 14.0f}, {2.0f, 4.0f}, {2.6f, 2.6f}, {4.0f, 2.0f},
    {14.0f, 2.0f}, {15.4f, 2.6f}, {16.0f, 4.0f}, {21.0f, 8.0f}, {20.0f, 6.27f}, {13.0f, 2.27f},
    {11.0f, 2.27f}, {4.0f, 6.27f}, {3.0f, 8.0f}, {3.0f, 16.0f}, {4.0f, 17.73f}, {11.0f, 21.73f},
    {13.0f, 21.73f}, {20.0f, 17.73f}, {21.0f, 16.0f}, {21.0f, 8.0f}, {3.3f, 7.0f}, {12.0f, 12.0f},
    {20.7f, 7.0f}, {12.0f, 22.0f}, {12.0f, 12.0f}, {15.0f, 18.0f}, {9.0f, 12.0f}, {15.0f, 6.0f},
    {9.0f, 18.0f}, {15.0f, 12.0f}, {9.0f, 6.0f}, {12.0f, 19.0f}, {5.0f, 12.0f}, {12.0f, 5.0f},
    {19.0f, 12.0f}, {5.0f, 12.0f}, {5.0f, 12.0f}, {19.0f, 12.0f}, {12.0f, 5.0f}, {19.0f, 12.0f},
    {12.0f, 19.0f}, {18.0f, 6.0f}, {6.0f, 18.0f}, {6.0f, 6.0f}, {18.0f, 18.0f}, {2.0f, 9.0f},
    {2.0f, 5.0f}, {4.0f, 3.0f}, {8.0f, 3.0f}, {11.0f, 6.0f}, {20.0f, 6.0f}, {22.0f, 8.0f},
    {22.0f, 18.0f}, {20.0f, 20.0f}, {4.0f, 20.0f}, {2.0f, 18.0f}, {2.0f, 17.0f}, {2.0f, 13.0f},
    {12.0f, 13.0f}, {9.0f, 16.0f}, {12.0f, 13.0f}, {9.0f, 10.0f}, {15.0f, 21.0f}, {15.0f, 13.0f},
    {14.0f, 12.0f}, {10.0f, 12.0f}, {9.0f, 13.0f}, {9.0f, 21.0f}, {3.0f, 10.0f}, {3.7f, 8.5f},
    {10.7f, 2.5f}, {13.3f, 2.5f}, {20.3f, 8.5f}, {21.0f, 10.0f}, {21.0f, 19.0f}, {19.0f, 21.0f},
    {5.0f, 21.0f}, {3.0f, 19.0f}, {3.0f, 10.0f}, {5.0f, 5.0f}, {5.5f, 3.7f}, {6.8f, 3.0f},
    {8.008f, 3.272f}, {20.005f, 10.27f}, {21.0f, 12.0f}, {20.008f, 13.728f}, {8.008f, 20.728f}, {6.8f, 21.0f},
    {5.5f, 20.3f}, {5.0f, 19.0f}, {5.0f, 5.0f}, {21.3f, 15.3f}, {22.0f, 17.0f}, {21.3f, 18.7f},
    {18.7f, 21.3f}, {17.0f, 22.0f}, {15.3f, 21.3f}, {2.7f, 8.7f}, {2.0f, 7.0f}, {2.7f, 5.3f},
    {5.3f, 2.7f}, {7.0f, 2.0f}, {8.7f, 2.7f}, {21.3f, 15.3f}, {14.5f, 12.5f}, {16.5f, 10.5f},
    {11.5f, 9.5f}, {13.5f, 7.5f}, {8.5f, 6.5f}, {10.5f, 4.5f}, {17.5f, 15.5f}, {19.5f, 13.5f},
    {12.59f, 2.59f}, {11.17f, 2.0f}, {4.0f, 2.0f}, {2.0f, 4.0f}, {2.0f, 11.17f}, {2.59f, 12.59f},
    {11.29f, 21.29f}, {12.71f, 21.88f}, {14.71f, 21.29f}, {21.29f, 14.71f}, {21.88f, 12.71f}, {21.29f, 11.29f},
    {12.59f, 2.59f}, {7.5f, 7.5f}, {7.51f, 7.5f}, {10.0f, 11.0f}, {10.0f, 17.0f}, {14.0f, 11.0f},
    {14.0f, 17.0f}, {19.0f, 6.0f}, {19.0f, 20.0f}, {18.4f, 21.4f}, {17.0f, 22.0f}, {7.0f, 22.0f},
    {5.6f, 21.4f}, {5.0f, 20.0f}, {5.0f, 6.0f}, {3.0f, 6.0f}, {21.0f, 6.0f}, {8.0f, 6.0f},
    {8.0f, 4.0f}, {8.6f, 2.6f}, {10.0f, 2.0f}, {14.0f, 2.0f}, {15.4f, 2.6f}, {16.0f, 4.0f},
    {16.0f, 6.0f}, {20.0f, 6.0f}, {9.0f, 17.0f}, {4.0f, 12.0f},
};
// Each polyline: its first point and its point count.
constexpr Polyline polylines[] = {
    {0, 2}, {2, 4}, {6, 2}, {8, 2}, {10, 2}, {12, 2}, {14, 2}, {16, 2},
    {18, 3}, {21, 2}, {23, 2}, {25, 2}, {27, 2}, {29, 2}, {31, 2}, {33, 2},
    {35, 2}, {37, 2}, {39, 2}, {41, 2}, {43, 5}, {48, 5}, {53, 5}, {58, 3},
    {61, 3}, {64, 3}, {67, 3}, {70, 3}, {73, 3}, {76, 2}, {78, 2}, {80, 2},
    {82, 5}, {87, 9}, {96, 4}, {100, 11}, {111, 15}, {126, 9}, {135, 13}, {148, 3},
    {151, 2}, {153, 3}, {156, 3}, {159, 3}, {162, 2}, {164, 2}, {166, 3}, {169, 2},
    {171, 2}, {173, 12}, {185, 2}, {187, 3}, {190, 6}, {196, 11}, {207, 12}, {219, 13},
    {232, 2}, {234, 2}, {236, 2}, {238, 2}, {240, 13}, {253, 2}, {255, 2}, {257, 2},
    {259, 8}, {267, 2}, {269, 8}, {277, 3},
};
// Each icon, by its value: its first polyline and polyline count.
constexpr IconLines icon_lines[] = {
    {0, 1},  // Sidebar
    {1, 1},  // Camera
    {2, 6},  // List
    {8, 0},  // Grid
    {8, 1},  // ChevronDown
    {9, 3},  // Menu
    {12, 8},  // Sun
    {20, 3},  // Layers
    {23, 4},  // Fit
    {27, 1},  // Undo
    {28, 1},  // Reset
    {29, 2},  // Plus
    {31, 1},  // Minus
    {32, 1},  // Navigate
    {33, 2},  // File
    {35, 1},  // Folder
    {36, 1},  // FolderOpen
    {37, 1},  // Copy
    {38, 3},  // Box
    {41, 1},  // ChevronLeft
    {42, 1},  // ChevronRight
    {43, 2},  // ArrowLeft
    {45, 2},  // ArrowRight
    {47, 2},  // Close
    {49, 3},  // FolderImport
    {52, 2},  // Home
    {54, 1},  // Play
    {55, 0},  // Square
    {55, 5},  // Ruler
    {60, 2},  // Tag
    {62, 5},  // Trash
    {67, 1},  // Check
    {68, 0},  // Help
};
// The icon's value is the index into this table, so a new icon needs its entry at the matching
// place. The assertion checks only the number of entries, not their order.
static_assert(std::size(icon_lines) == icon_count);

// Rectangle outlines keep their corner radius in points at every size.
constexpr float corner_radius = 2;
// Smaller because the grid's squares are only 7 units wide: at size 16 that is 4.67 points, and
// two corners of radius 2 would leave just 0.67 of straight edge.
constexpr float grid_corner_radius = 1;
// The question mark's curves are flattened this close to the curve, in points.
constexpr float curve_tolerance = 0.1f;
// The undo arc's last step: 24 steps of 13.125 degrees make seven eighths of a turn.
constexpr std::uint8_t arc_steps = 24;

// Maps grid coordinates to the screen: origin is the icon's top-left corner and unit is the length
// of one grid step. At size 16 a unit is 0.667, so at(12, 12) lies 8 points right of and below the
// origin.
struct Box {
    tk::Vec2 origin;
    float unit;
    tk::Vec2 at(float gx, float gy) const { return {origin.x + gx * unit, origin.y + gy * unit}; }
};

// The corners are given in grid units and scaled, but radius is passed on in points as it is. The
// stroke is centred on the edge, so half of it falls outside the rectangle.
void outline(const tk::Painter& painter, const Box& box, float x0, float y0, float x1, float y1, float radius, tk::Stroke stroke) {
    painter.rect(tk::Rect{box.at(x0, y0), box.at(x1, y1)}, tk::CornerRadius::same(radius), tk::transparent, stroke, tk::StrokeKind::Middle);
}

// Unlike the corner radius in outline, this radius is in grid units: 3 at size 16 becomes 2
// points.
void ring(const tk::Painter& painter, const Box& box, float cx, float cy, float radius, tk::Stroke stroke) {
    painter.circle_stroke(box.at(cx, cy), radius * box.unit, stroke);
}

// The undo arrow's arc: 315 degrees counter-clockwise on the screen from (3, 12), leaving the
// gap at the upper left where the arrow head stands.
void undo_arc(const tk::Painter& painter, const Box& box, tk::Stroke stroke) {
    std::vector<tk::Vec2> points;
    // 24 steps have 25 points, as both ends are included.
    points.reserve(arc_steps + 1);
    icon_arc_points(0, arc_steps, box.origin, box.unit, points);
    painter.path(std::move(points), stroke);
}

void question_mark(const tk::Painter& painter, const Box& box, tk::Stroke stroke) {
    // Each row holds a cubic's two control points and its end. The control points either side of
    // (12.515, 6.757) mirror each other, 1.55 across and 0.263 down, which makes that join smooth;
    // moving one alone would put a kink in the curve.
    constexpr GridPoint segments[3][3] = {
        {{9.475f, 7.473f}, {10.965f, 6.494f}, {12.515f, 6.757f}},
        {{14.065f, 7.02f}, {15.149f, 8.435f}, {15, 10}},
        {{15, 12}, {12, 12.5f}, {12, 14}},
    };
    // The first curve's start. Every later curve starts from the last point in the list, so the
    // three form one unbroken path.
    std::vector<tk::Vec2> points{box.at(9.1f, 9)};
    for (const auto& s : segments)
        tk::flatten_cubic(points.back(), box.at(s[0].x, s[0].y), box.at(s[1].x, s[1].y), box.at(s[2].x, s[2].y), curve_tolerance, points);
    painter.path(std::move(points), stroke);
}

}  // namespace

// Appends the arc's points for steps first to last, both included, and leaves what the vector
// already holds. Steps 0 to 24 give the whole arc and a smaller range a part of it; nothing is
// added when first is above last.
void icon_arc_points(std::uint8_t first, std::uint8_t last, tk::Vec2 origin, float unit, std::vector<tk::Vec2>& points) {
    constexpr float pi = std::numbers::pi_v<float>;
    constexpr float turn = 2 * std::numbers::pi_v<float>;
    // The counter is wider than the arguments: a byte would wrap from 255 to 0 and never pass a
    // last of 255.
    for (unsigned j = first; j <= last; ++j) {
        // The angle starts at pi and falls. Step 0 gives (3, 12), step 6 about (10.2, 20.8), below
        // the centre because y grows downwards, and step 24 about (5.6, 5.6). The divisor has to
        // match arc_steps: raising arc_steps alone would carry the arc past its 315 degrees.
        const float angle = static_cast<float>(j) * -turn * 0.875f / 24.0f + pi;
        points.push_back({origin.x + unit * (12.0f + 9.0f * std::cos(angle)), origin.y + unit * (12.0f + 9.0f * std::sin(angle))});
    }
}

// Draws the icon in a square of side size whose top-left corner is origin: first its polylines
// from the tables, then the shapes the switch adds. All parts use the one colour.
void paint_icon(const tk::Painter& painter, Icon icon, tk::Vec2 origin, tk::Colour colour, float size) {
    const auto value = static_cast<std::uint8_t>(icon);
    // Keeps a value outside the enumeration from reading past icon_lines; such an icon draws
    // nothing.
    if (value >= icon_count) return;
    const Box box{origin, size / 24};
    // Lines are two grid units wide, so they thin out with the icon: 2 points at size 24, 1.33 at
    // size 16.
    const tk::Stroke stroke = tk::Stroke{2 * box.unit, colour}.normalised();
    const IconLines lines = icon_lines[value];
    // ChevronDown has value 4, whose entry {8, 1} leads to polyline 8, {18, 3}, and so to the
    // points (6, 9), (12, 15) and (18, 9). At size 16 they land at (4, 6), (8, 10) and (12, 6)
    // from the origin.
    for (std::uint16_t i = lines.first; i < lines.first + lines.count; ++i) {
        const Polyline line = polylines[i];
        // A new vector for each polyline, because path takes it over by move.
        std::vector<tk::Vec2> scaled;
        scaled.reserve(line.count);
        for (std::uint16_t j = line.first; j < line.first + line.count; ++j) scaled.push_back(box.at(points[j].x, points[j].y));
        painter.path(std::move(scaled), stroke);
    }
    // Only icons with more than polylines have a case; the rest end at default, already complete.
    switch (icon) {
    // Shares the outline of Square; its one polyline, from (9, 3) to (9, 21), is the dividing
    // line.
    case Icon::Sidebar:
    case Icon::Square: outline(painter, box, 3, 3, 21, 21, corner_radius, stroke); break;
    case Icon::Camera:
        // The polyline's ends at (7, 7) and (17, 7) lie on this rectangle's top edge, so the two
        // must move together.
        outline(painter, box, 2, 7, 22, 20, corner_radius, stroke);
        ring(painter, box, 12, 13.5f, 3, stroke);
        break;
    case Icon::Grid:
        // Four squares of 7 units with gaps of 4 between them.
        outline(painter, box, 3, 3, 10, 10, grid_corner_radius, stroke);
        outline(painter, box, 14, 3, 21, 10, grid_corner_radius, stroke);
        outline(painter, box, 3, 14, 10, 21, grid_corner_radius, stroke);
        outline(painter, box, 14, 14, 21, 21, grid_corner_radius, stroke);
        break;
    // The eight rays come from the polylines and stop 8 units from the centre, which leaves 4
    // units clear around this ring.
    case Icon::Sun: ring(painter, box, 12, 12, 4, stroke); break;
    case Icon::Undo:
    // Both icons look the same: each has its own copy of the arrow head (3, 3), (3, 8), (8, 8) in
    // the tables, so a change to one has to be repeated in the other.
    case Icon::Reset: undo_arc(painter, box, stroke); break;
    // The front sheet; the polyline traces just the part of the back sheet that shows, so nothing
    // has to be covered up.
    case Icon::Copy: outline(painter, box, 8, 8, 22, 22, corner_radius, stroke); break;
    case Icon::Help:
        ring(painter, box, 12, 12, 10, stroke);
        question_mark(painter, box, stroke);
        // The question mark's dot, filled with the plain colour instead of a stroke. Its radius of
        // 1.2 units makes it slightly wider than the 2-unit line above it.
        painter.circle_filled(box.at(12, 17), 1.2f * box.unit, colour);
        break;
    default: break;
    }
}

}  // namespace ui
