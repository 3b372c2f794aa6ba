#pragma once
// Marks of a shown sheet's interactive items (links, zones, plan and section labels, elements):
// outlines or point markers, their fills, the highlight ring of the active item and the count
// badge of a point standing for several elements. Items with a target are teal, items without
// one grey with dashed outlines.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "korvel_ui/tk.hpp"

namespace ui::sheet_marks {

// A straight (not premultiplied) sRGB colour.
struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};
inline constexpr Rgba teal{0x03, 0x6E, 0x78, 255};
inline constexpr Rgba grey{0x56, 0x5F, 0x6A, 255};
inline constexpr Rgba white{255, 255, 255, 255};
inline constexpr float point_radius = 30;
inline constexpr float dash = 5, gap = 3;

// 0 normal, 1 hovered, 2 pressed or current.
enum class SheetItemState : std::uint8_t { Normal = 0, Hovered = 1, Pressed = 2 };

// An element of the sheet as the marks read it: its target reference (−1: none) and its outline
// in sheet pixels.
struct MarkElement {
    std::int32_t target = -1;
    std::vector<tk::Vec2> outline;
};

// One item of the sheet panel. Kind −1 is an element item, which stands for elements of the sheet
// rather than for an outline of its own.
struct SheetItem {
    std::int32_t kind = 0;
    std::vector<tk::Vec2> outline;                 // sheet pixels, when the kind is not −1
    std::optional<std::vector<tk::Vec2>> second;   // shown for hovered or pressed items
    std::vector<std::size_t> elements;             // element items
    bool is_point = false;
    tk::Vec2 point;                                // sheet pixels
};

// Where the drawing lies on screen and its raster size: a sheet point p maps to
// drawing.min + p / raster × drawing size.
struct CanvasMapping {
    tk::Rect drawing;
    tk::Vec2 raster;
    tk::Vec2 to_screen(tk::Vec2 p) const;
};

// The translucent colour that over white shows `colour` mixed with white at strength / 255, with
// the smallest opacity (in linear light).
Rgba overwhite(Rgba colour, std::uint8_t strength);
// The same colour premultiplied for painting.
tk::Colour paint_colour(Rgba colour);

// Whether exactly four points each lie within 0.5 of a corner of their bounding box.
bool is_rectangle(std::span<const tk::Vec2> points);

void draw_item(const tk::Ui& ui, const tk::Painter& painter, tk::Rect visible, const CanvasMapping& mapping, std::span<const MarkElement> elements,
               const SheetItem& item, SheetItemState state);
void outline(const tk::Painter& painter, std::span<const tk::Vec2> points, bool unavailable, bool corner_mark, SheetItemState state);
void point_marker(const tk::Painter& painter, tk::Vec2 centre, float radius, SheetItemState state, bool unavailable);
void count_badge(const tk::Ui& ui, const tk::Painter& painter, tk::Vec2 centre, std::size_t count, bool unavailable);
void dashed_outline(const tk::Painter& painter, std::span<const tk::Vec2> points, tk::Stroke stroke);

}  // namespace ui::sheet_marks
