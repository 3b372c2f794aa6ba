#pragma once
// The elements a sheet marks on its drawing (labels of one element, element links to several,
// zones with their stamps) placed on the sheet's raster, the plan canvas's coordinate space:
// outlines converted from the paper and checked, unusable records dropped and counted, and the
// referenced elements resolved against the project's models. Also the questions the shell and
// agents ask of these shapes and of element properties, and the small list helpers they share.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvel_app/sheet/tables.hpp"
#include "korvel_content/lib/fwd.hpp"
#include "korvel_vuve/metadata/placement.hpp"
#include "korvel_vuve/metadata/properties.hpp"
#include "korvel_vuve/metadata/sheet_elements.hpp"

namespace korvel_app::sheet {

// The map from the sheet's paper (its units, y up) to its full-resolution raster (pixels, y
// down): (x, y) becomes (x × kx, (paper height − y) × ky) with kx = width / paper width and
// ky = height / paper height.
struct SheetTransform {
    double kx = 0;
    double ky = 0;
    double paper_height = 0;
    // None unless the paper sides are positive finite numbers and the raster has pixels.
    static std::optional<SheetTransform> make(korvel_vuve::metadata::PaperSize paper,
                                              std::pair<std::uint32_t, std::uint32_t> raster);
};

namespace limits {
inline constexpr std::size_t outline_points_min = 3;
inline constexpr std::size_t outline_points_max = 64;
// Converted coordinates must stay below this in magnitude.
inline constexpr double coordinate = 1e9;
}  // namespace limits

// The points as (x × sx, (oy − y) × sy) in single precision, up to the first whose result is not
// finite or reaches 1e9 in magnitude on either axis; `failed` is set when one did.
std::vector<RasterPoint> to_sheet_points(std::span<const korvel_vuve::metadata::Point> points, double sx, double sy,
                                         double oy, bool& failed);

}  // namespace korvel_app::sheet

namespace korvel_app::sheet::elements {

namespace limits {
// Referenced elements resolved per sheet.
inline constexpr std::size_t identities = 4'096;
}  // namespace limits

namespace texts {
inline constexpr std::string_view paper_unavailable = "Sheet element paper size is unavailable";
inline constexpr std::string_view cancelled = "Canceled";
}  // namespace texts

using CancelHook = std::function<bool()>;

// The outline of paper points on the raster: 3 to 64 points, every converted coordinate finite
// and below 1e9 in magnitude, and bounds of positive size; none otherwise.
std::optional<SheetPolygon> polygon(std::span<const korvel_vuve::metadata::Point> paper, const SheetTransform& transform);

// The sheet's element records placed on a raster of `raster` pixels, without element
// information; unusable records are left out and counted into the warning ("Skipped N unusable
// sheet element records") unless the reader gave one. Never fails: without a usable paper or
// raster size there are no records and the warning says so.
SheetTables convert_elements(const korvel_vuve::metadata::sheet_elements::SheetElements& records,
                             std::pair<std::uint32_t, std::uint32_t> raster);

// Fills the tables' described elements from the models that publish them (at most the first
// 4,096 referenced elements), or fails with a text on a lookup failure that is neither Missing nor
// Ambiguous, or on a cancelled or changed file while the details are read.
std::expected<void, std::string> resolve_elements(SheetTables& tables, const korvel_content::lib::Source& document,
                                                  const CancelHook& is_cancelled);

// The elements of the sheet at `occurrence`: read, placed on the raster of level 0 and resolved;
// "Canceled" when cancelled. A reading failure gives a sheet without records whose warning is
// its text (so a SketchUp model or a PDF document gives its refusal).
std::expected<SheetTables, std::string> read_elements(const korvel_content::lib::Source& document,
                                                      std::uint64_t occurrence,
                                                      std::pair<std::uint32_t, std::uint32_t> raster,
                                                      const CancelHook& is_cancelled);

// What is known of the element, when the tables describe it.
const DescribedElement* find_by_guid(const SheetTables& tables, const Guid& element);

// Whether the point lies in the outline (points and their bounds): outside the bounds, or with a
// coordinate that is not finite, never; without points, everywhere within the bounds; a point on
// an edge is inside. Convex outlines are tested edge by edge; others by even-odd crossings, so
// the inner corner of an L-shaped room is read right.
bool polygon_contains(std::span<const RasterPoint> points, const Box& bounds, RasterPoint p);
inline bool polygon_contains(const SheetPolygon& outline, RasterPoint p) {
    return polygon_contains(outline.points, outline.bounds, p);
}
// The same test on paper points (used before they are converted).
bool polygon_contains(std::span<const korvel_vuve::metadata::Point> points, korvel_vuve::metadata::Point p);

// The first value, trimmed of white space, of a property named exactly `name` whose trimmed value
// is not empty.
std::optional<std::string> find_by_name(std::span<const korvel_vuve::metadata::PropertyBlock> groups,
                                        std::string_view name);

// Whether a published area value shows zero: its number (from its first digit on: digits, ","
// and ".") has no digit 1 to 9, and its unit, lower-cased, begins with "m2", "m²", "ft2",
// "ft²", "sq" or "sf".
bool is_zero_area_text(std::string_view text);

// References to the items in a stable order by `less`: insertion for up to 20 items, a merge
// sort above that.
template <class T, class Less>
std::vector<const T*> sorted_items(std::span<const T> items, Less less) {
    std::vector<const T*> refs;
    refs.reserve(items.size());
    for (const T& item : items) refs.push_back(&item);
    const auto by = [&less](const T* a, const T* b) { return less(*a, *b); };
    if (refs.size() <= 20) {
        for (std::size_t i = 1; i < refs.size(); ++i)
            for (std::size_t j = i; j > 0 && by(refs[j], refs[j - 1]); --j) std::swap(refs[j], refs[j - 1]);
    } else {
        std::stable_sort(refs.begin(), refs.end(), by);
    }
    return refs;
}

// A group of point numbers with the mean of its points.
struct GroupCentre {
    std::size_t key = 0;
    std::vector<std::size_t> members;
    RasterPoint centre;
};

// For each group, in key order, the mean of its points: their sum in double precision (a number
// past the point list adds nothing) divided by the number of members (by 1 for fewer than two).
std::vector<GroupCentre> group_centres(const std::map<std::size_t, std::vector<std::size_t>>& groups,
                                       std::span<const RasterPoint> points);

}  // namespace korvel_app::sheet::elements
