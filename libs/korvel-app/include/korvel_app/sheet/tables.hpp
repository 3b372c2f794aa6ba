#pragma once
// What a read sheet offers besides its picture: the table of its links and the tables of the
// elements placed on it (label marks, schedule rows, zones and the elements that a published 3D
// model describes). The reader builds them once per sheet and shares them immutably.

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvel_app::sheet {

// The 16-byte identity of a published element, ordered byte by byte (first byte most
// significant).
using Guid = std::array<std::uint8_t, 16>;

// left, top, right, bottom in source pixels (y down).
using Box = std::array<float, 4>;

// A point on the sheet's full-resolution raster, in source pixels (y down).
struct RasterPoint {
    float x = 0;
    float y = 0;
    bool operator==(const RasterPoint&) const = default;
};

// An outline on the raster: 3 to 64 points in the order the sheet publishes them, and its
// bounds (min x, min y, max x, max y), larger than a point on both axes.
struct SheetPolygon {
    std::vector<RasterPoint> points;
    Box bounds{};
    bool operator==(const SheetPolygon&) const = default;
};

// The smaller minimum and the larger maximum on each axis; where one of the two values compared is
// not a number, the other one.
Box unite(const Box& a, const Box& b);

// The size record of the sheet's picture.
struct SheetImage {
    std::uint32_t width = 0;  // source pixels of the full-resolution raster
    std::uint32_t height = 0;
    // The page size in the coordinates of the sheet's links, when the sheet has one.
    std::optional<std::array<double, 2>> page_size;
    // The paper's width and height in metres, which measuring reads; when the sheet has none,
    // the reason that drawings cannot be placed by it.
    std::optional<std::array<double, 2>> paper_size;
    std::optional<std::string> placement_unavailable;
    bool operator==(const SheetImage&) const = default;
};

// Where a link leads.
enum class LinkKind : std::uint8_t {
    Area = 0,         // a target area on the target sheet
    Named = 1,        // a target named by a text
    NoArea = 2,       // the target sheet as a whole
    Unresolved = 0xFF,
};

// The drawing behind a link, for showing it in a 3D model.
struct DrawingRef {
    std::uint64_t sheet = 0;
    std::uint64_t drawing = 0;
    bool operator==(const DrawingRef&) const = default;
};

// Why a link leads nowhere: the target is published nowhere, ambiguous, on no sheet that can be
// shown, or not supported.
enum class UnavailableKind : std::uint8_t { NotPublished = 0, Ambiguous = 1, NotDisplayable = 2, Unsupported = 3 };

struct LinkTarget {
    LinkKind kind = LinkKind::Unresolved;
    // left, bottom, right, top in the target page's coordinates (y up).
    std::array<double, 4> area{};
    // The width and height of the page the area lies on, when the link's target publishes it.
    std::optional<std::array<double, 2>> page_size;
    std::optional<std::string> text;
    std::optional<DrawingRef> drawing;
    std::uint64_t sheet = 0;  // the target sheet's publishing index
    std::uint64_t page = 1;   // the target's page of that sheet
    std::string reason;       // why an unresolved target could not be resolved
    UnavailableKind unavailable = UnavailableKind::NotPublished;
    bool resolved() const { return kind != LinkKind::Unresolved; }
    bool operator==(const LinkTarget&) const = default;
};

struct LinkEntry {
    LinkTarget target;
    std::vector<LinkTarget> alternatives;
    std::optional<Box> region;  // the bounds of the link's clickable area on this sheet
    // The area's outline (none: the whole of `region`) and where its marker sits, when it has one.
    std::vector<RasterPoint> outline;
    std::optional<RasterPoint> marker;
    bool operator==(const LinkEntry&) const = default;
};

struct SheetLinks {
    std::vector<LinkEntry> entries;
    // Why the list is empty when the sheet's links could not be read.
    std::optional<std::string> note;
};

// An element placed on the sheet, with the outline (and its bounds) a label gives it.
struct SheetElement {
    Guid guid{};
    std::optional<Box> box;
    std::vector<RasterPoint> outline;
};

// A label tagging one element: its box, and its outline when the sheet published one.
struct LabelMark {
    std::optional<Guid> element;
    Box box{};
    std::vector<RasterPoint> outline;
};

struct ZoneProperty {
    std::optional<std::string> name;
    std::optional<std::string> value;
    bool operator==(const ZoneProperty&) const = default;
};

// A zone (a room or an area): its outline and its stamp's, each with its bounds, and what the
// sheet publishes about it.
struct Zone {
    std::optional<Box> box;
    std::optional<Box> stamp;
    std::vector<RasterPoint> outline;
    std::vector<RasterPoint> stamp_outline;
    std::optional<std::string> name;
    std::optional<std::string> number;
    std::optional<std::string> category;
    std::vector<ZoneProperty> properties;
    std::optional<Guid> element;
    bool has_region() const { return box || stamp; }
};

// An outline that stands for the elements it lists (a schedule row, an element link).
struct ScheduleRow {
    std::vector<Guid> elements;  // in row order
    std::optional<Box> box;
    std::vector<RasterPoint> outline;
};

// An element that a published 3D model describes.
struct DescribedElement {
    std::vector<std::uint64_t> models;  // publishing indices of the models that contain it
    std::string name;
    std::string type_tag;  // empty when the element has no model entry
    std::optional<std::string> library_part_name;
    std::optional<std::string> type;
};

struct SheetTables {
    std::vector<SheetElement> elements;
    std::vector<Zone> zones;
    std::vector<LabelMark> labels;
    std::vector<ScheduleRow> rows;
    std::map<Guid, DescribedElement> described;
    // What went wrong while the records were read or placed, when anything did.
    std::optional<std::string> warning;

    const SheetElement* find_by_guid(const Guid& guid) const;
};

// A region of a sheet that a request frames.
struct Region {
    enum class Kind : std::uint32_t { Rect = 0, Zone = 1, Label = 2 };
    Kind kind = Kind::Rect;
    Box rect{};              // for Rect
    std::uint64_t index = 0;  // for Zone and Label
    bool operator==(const Region&) const = default;
};

// The box of a region in source pixels, or nothing: a rectangle is its own box, as given; a zone
// the union of its box and its stamp's box (either alone when the other is missing); a label its
// box united with its element's box. An index past its list gives nothing.
std::optional<Box> focus_bounds(const Region& region, const SheetTables* tables);

}  // namespace korvel_app::sheet
