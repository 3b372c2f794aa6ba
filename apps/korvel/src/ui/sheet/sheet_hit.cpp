/*
 * Places sheet items on screen and finds the item under the pointer. A Mapping converts linearly
 * between sheet pixels and screen points; item_at compares markers in screen points, so their
 * reach does not change with zoom, and maps the pointer back to sheet pixels for the region and
 * area tests. Later markers, regions and areas win over earlier ones.
 */
#include "ui/sheet/sheet_hit.hpp"

#include <algorithm>
#include <cmath>

#include "korvel_app/sheet/elements.hpp"

namespace ui::sheet_hit {

namespace {

// Sorts each axis separately, so a box whose corners are given in reverse still yields min <= max.
tk::Rect ordered(tk::Vec2 a, tk::Vec2 b) { return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}}; }

tk::Rect mapped_box(const Mapping& m, const korvel_app::sheet::Box& box) {
    return ordered(m.to_screen({box[0], box[1]}), m.to_screen({box[2], box[3]}));
}

}  // namespace

tk::Vec2 Mapping::to_screen(tk::Vec2 s) const {
    // Needs a sheet size other than zero. With an image 200 points wide starting at 100 and a
    // sheet of 1000 pixels, pixel 500 lands at 200.
    return {image.min.x + image.width() * s.x / sheet.x, image.min.y + image.height() * s.y / sheet.y};
}

tk::Vec2 Mapping::to_sheet(tk::Vec2 p) const {
    return {(p.x - image.min.x) * sheet.x / image.width(), (p.y - image.min.y) * sheet.y / image.height()};
}

bool contains(const Region& region, tk::Vec2 source) {
    return korvel_app::sheet::elements::polygon_contains(region.outline, region.bounds, {source.x, source.y});
}

tk::Rect item_rect(const Mapping& mapping, std::span<const Element> elements, const Item& item) {
    if (item.region) return mapped_box(mapping, item.region->bounds);
    if (item.point) {
        const tk::Vec2 at = mapping.to_screen(*item.point);
        return {{at.x - point_reach, at.y - point_reach}, {at.x + point_reach, at.y + point_reach}};
    }
    // The index is checked against the span before use; a stale or too large one falls through to
    // the top-left corner.
    if (!item.elements.empty() && item.elements.front() < elements.size() && elements[item.elements.front()].region)
        return mapped_box(mapping, elements[item.elements.front()].region->bounds);
    return mapped_box(mapping, {0, 0, 0, 0});
}

Hit item_at(std::span<const Element> elements, std::span<const Item> items, const Mapping& mapping, float x, float y) {
    const tk::Vec2 pointer{x, y};
    for (std::size_t i = items.size(); i-- > 0;) {
        if (!items[i].point) continue;
        const tk::Vec2 d = mapping.to_screen(*items[i].point) - pointer;
        if (std::hypot(d.x, d.y) <= point_reach) return {true, i};
    }
    const tk::Vec2 source = mapping.to_sheet(pointer);
    for (std::size_t i = items.size(); i-- > 0;)
        if (items[i].region && contains(*items[i].region, source)) return {true, i};
    for (std::size_t e = elements.size(); e-- > 0;) {
        if (!elements[e].region || !contains(*elements[e].region, source)) continue;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Item& item = items[i];
            // Only the first area an item lists counts, the same one item_rect shows.
            if (!item.point && !item.region && !item.elements.empty() && item.elements.front() == e) return {true, i};
        }
        // The topmost area under the pointer ends the search even when no item refers to it; areas
        // beneath it are not tried.
        break;
    }
    return {false, items.size()};
}

}  // namespace ui::sheet_hit
