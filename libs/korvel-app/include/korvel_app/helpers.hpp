#pragma once
// Small helpers of the application core that several of its parts share: list marking, and the
// label placement grid. Labels of one pass (a frame of the measuring overlay, or one export)
// are placed one at a time on the first of a few candidate boxes around their anchor that keeps
// clear of every box placed before. A coarse grid of square cells keeps each test to the nearby
// boxes. Units are the caller's (screen points, or the export's layout units).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korvel_app::helpers {

// An item to mark: the identifiers it stands for, and identifiers it names within a category.
template <class Id, class Category>
struct MarkItem {
    std::vector<Id> identifiers;
    std::vector<std::pair<Category, Id>> categorised;
};

// For each item, whether one of its identifiers is in `wanted`, or one of its categorised
// identifiers is in the wanted set of its category.
template <class Id, class Category>
std::vector<bool> mark_matches(std::span<const MarkItem<Id, Category>> items, const std::set<Id>& wanted,
                               const std::map<Category, std::set<Id>>& wanted_by_category) {
    std::vector<bool> out;
    out.reserve(items.size());
    for (const MarkItem<Id, Category>& item : items) {
        bool hit = false;
        for (const Id& id : item.identifiers) hit = hit || wanted.contains(id);
        for (const auto& [category, id] : item.categorised) {
            if (hit) break;
            const auto found = wanted_by_category.find(category);
            hit = found != wanted_by_category.end() && found->second.contains(id);
        }
        out.push_back(hit);
    }
    return out;
}

using Point = std::array<float, 2>;

namespace limits {
inline constexpr float cell = 64;            // side of a grid cell
inline constexpr float clearance = 2;        // kept between boxes, and the padding of registration
inline constexpr std::int32_t cells_per_axis = 9;  // a box is registered in at most this many
inline constexpr std::uint64_t tested_placements = 2048;  // clearance tests of one pass
}  // namespace limits

// A box: left, top, right, bottom.
struct Rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const Rect&) const = default;
};

// Where a label wants to go: a point and the side it prefers (a unit vector, or zero for none).
struct Anchor {
    Point point{};
    Point direction{};
    bool operator==(const Anchor&) const = default;
};

// The kind key of angle labels: they are left out when no free place exists.
inline constexpr std::uint8_t droppable_kind = 3;

struct LabelRequest {
    float width = 0, height = 0;
    Anchor primary;
    std::optional<Anchor> secondary;
    std::uint8_t kind = 0;
    bool operator==(const LabelRequest&) const = default;
};

// The cells of a box grown by the clearance: columns and rows from first to last (inclusive),
// at most nine each; empty when a last lies before its first.
struct CellRange {
    std::int32_t first_column = 0, last_column = -1;
    std::int32_t first_row = 0, last_row = -1;
    // Whether the box reaches beyond the nine cells it is registered in.
    bool truncated = false;
    bool empty() const { return last_column < first_column || last_row < first_row; }
};

// One pass of placements.
struct LabelGrid {
    struct CellKey {
        std::int32_t x = 0, y = 0;
        bool operator==(const CellKey&) const = default;
    };
    struct CellHash {
        std::size_t operator()(const CellKey& k) const {
            return std::hash<std::uint64_t>()(std::uint64_t(std::uint32_t(k.x)) << 32 | std::uint32_t(k.y));
        }
    };

    std::vector<Rect> placed;  // in placement order; a label's index is its position
    std::unordered_map<CellKey, std::vector<std::uint32_t>, CellHash> cells;
    // Boxes wider or taller than nine cells: the cells hold only part of them, so every test also
    // looks at these.
    std::vector<std::uint32_t> oversize;
    std::uint64_t tested = 0;
};

// The cells a box is registered in and tested against.
CellRange rect_grid_cells(const Rect& rect);

// Whether `rect` comes within the clearance of a placed box.
bool rect_grid_collides(const LabelGrid& grid, const Rect& rect);

// Places one label: the first free candidate, or, when none is free (or the pass has used up its
// tests), none for an angle label and the first candidate, overlapping, for any other.
std::optional<Rect> rect_grid(LabelGrid& grid, const LabelRequest& request);

}  // namespace korvel_app::helpers
