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

struct LinkTarget {
    LinkKind kind = LinkKind::Unresolved;
    // left, bottom, right, top in the target page's coordinates (y up).
    std::array<double, 4> area{};
    std::optional<std::string> text;
    std::optional<DrawingRef> drawing;
    std::uint64_t sheet = 0;  // the target sheet's publishing index
    std::string reason;       // why an unresolved target could not be resolved
    bool resolved() const { return kind != LinkKind::Unresolved; }
    bool operator==(const LinkTarget&) const = default;
};

struct LinkEntry {
    LinkTarget target;
    std::vector<LinkTarget> alternatives;
    std::optional<Box> region;  // the link's clickable area on this sheet
    bool operator==(const LinkEntry&) const = default;
};

struct SheetLinks {
    std::vector<LinkEntry> entries;
    // Why the list is empty when the sheet's links could not be read.
    std::optional<std::string> note;
};

struct SheetElement {
    Guid guid{};
    std::optional<Box> box;
};

struct LabelMark {
    std::optional<Guid> element;
    Box box{};
};

struct Zone {
    std::optional<Box> box;
    std::optional<Box> stamp;
    bool has_region() const { return box || stamp; }
};

struct ScheduleRow {
    std::vector<Guid> elements;  // in row order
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
