#pragma once
// Hit testing of a shown sheet's items: the screen rectangle of an item (for tooltips,
// highlights and accessible nodes) and the item under the pointer. An item is a point marker, a
// region, or a reference to areas of the sheet (the link areas) that it stands for.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "korvel_app/sheet/tables.hpp"
#include "korvel_ui/tk.hpp"

namespace ui::sheet_hit {

// Markers are hit within this many points of their position (included).
inline constexpr float point_reach = 30;

// A shape in source pixels: its bounds and its outline (none: the whole of the bounds).
struct Region {
    korvel_app::sheet::Box bounds{};
    std::vector<korvel_app::sheet::RasterPoint> outline;
};

// An area of the sheet that items may refer to (a link's clickable area).
struct Element {
    std::optional<Region> region;
};

struct Item {
    std::optional<Region> region;
    std::vector<std::uint64_t> elements;  // indices into the areas
    std::optional<tk::Vec2> point;        // source pixels
};

// Where the sheet lies on screen: its rectangle in points and its size in source pixels.
struct Mapping {
    tk::Rect image;
    tk::Vec2 sheet;
    tk::Vec2 to_screen(tk::Vec2 source) const;
    tk::Vec2 to_sheet(tk::Vec2 screen) const;
};

// Whether the region holds the source point: outside its bounds, or with a coordinate that is
// not a number, never; on an edge it is inside; concave outlines are read by crossings, so the
// notch of an L-shaped zone is outside and both arms inside.
bool contains(const Region& region, tk::Vec2 source);

// The item's screen rectangle: its region's bounds; a marker grown by 30 points on each side; a
// reference to areas the first area's bounds (the sheet's top-left corner when it has none).
tk::Rect item_rect(const Mapping& mapping, std::span<const Element> elements, const Item& item);

struct Hit {
    bool found = false;
    std::size_t index = 0;  // the item count when nothing was found
};
// The item under the pointer, first match wins: the last marker within 30 points, else the last
// region holding the point, else the first item that refers to the last area holding the point.
Hit item_at(std::span<const Element> elements, std::span<const Item> items, const Mapping& mapping, float x, float y);

}  // namespace ui::sheet_hit
