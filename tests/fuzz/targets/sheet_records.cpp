// A sheet's link and element records made from the input (counts, outlines of any length, NaN,
// infinities and huge values; sheet_records_input.hpp) placed on a raster, with the links'
// markers grouped and the link regions probed.
//
// Invariants: every placed outline has 3 to 64 finite points below 1e9 in magnitude, within its
// bounds, whose size is positive; a marker lies within its region's bounds; the clusters hold
// every link with a marker exactly once and no other; a region found under a point belongs to a
// link without a marker whose bounds hold the point; a destination is a sheet the catalog can
// show, and only an unresolved destination has no sheet.

#include <cmath>
#include <set>

#include "fuzz_check.hpp"
#include "korvel_app/sheet/elements.hpp"
#include "korvel_app/sheet/links.hpp"
#include "sheet_records_input.hpp"

namespace {

using namespace korvel_app::sheet;
using korvel_content::lib::CatalogItem;

// Sheets 0, 2 and 4 can be shown; 1 is a model, 3 a sheet that cannot be shown, 5 a folder.
const std::vector<CatalogItem> catalog = {
    {.kind = CatalogItem::Kind::Sheet, .available = true},  {.kind = CatalogItem::Kind::Model, .available = true},
    {.kind = CatalogItem::Kind::Sheet, .available = true},  {.kind = CatalogItem::Kind::Sheet, .available = false},
    {.kind = CatalogItem::Kind::Sheet, .available = true},  {.kind = CatalogItem::Kind::Folder, .available = true},
};

bool within(const Box& b, RasterPoint p) { return p.x >= b[0] && p.x <= b[2] && p.y >= b[1] && p.y <= b[3]; }

void check_outline(const std::vector<RasterPoint>& points, const std::optional<Box>& bounds) {
    FUZZ_CHECK(bounds.has_value());
    FUZZ_CHECK(points.size() >= 3 && points.size() <= 64);
    FUZZ_CHECK((*bounds)[2] > (*bounds)[0] && (*bounds)[3] > (*bounds)[1]);
    for (const RasterPoint& p : points) {
        FUZZ_CHECK(std::isfinite(p.x) && std::isfinite(p.y));
        FUZZ_CHECK(std::fabs(p.x) < 1e9f && std::fabs(p.y) < 1e9f);
        FUZZ_CHECK(within(*bounds, p));
    }
}

void check_target(const LinkTarget& target) {
    if (!target.resolved()) return;
    FUZZ_CHECK(target.sheet < catalog.size());
    FUZZ_CHECK(catalog[target.sheet].kind == CatalogItem::Kind::Sheet && catalog[target.sheet].available);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = korvel_fuzz::sheet_records::read({data, size});
    const std::pair raster{input.raster_width, input.raster_height};

    const SheetLinks links = links::convert_links(input.links, raster, catalog, 0);
    FUZZ_CHECK(links.entries.size() <= input.links.links.size());
    std::set<std::size_t> marked;
    for (std::size_t i = 0; i < links.entries.size(); ++i) {
        const LinkEntry& link = links.entries[i];
        check_outline(link.outline, link.region);
        if (link.marker) {
            FUZZ_CHECK(within(*link.region, *link.marker));
            marked.insert(i);
        }
        check_target(link.target);
        if (!link.target.resolved()) FUZZ_CHECK(link.alternatives.empty());
        for (const LinkTarget& alternative : link.alternatives) {
            FUZZ_CHECK(alternative.resolved());
            check_target(alternative);
        }
    }
    if (links.entries.size() < input.links.links.size()) FUZZ_CHECK(links.note.has_value());

    std::set<std::size_t> clustered;
    for (const links::LinkCluster& cluster : links::cluster_links(links.entries, input.radius)) {
        FUZZ_CHECK(!cluster.members.empty());
        for (std::size_t member : cluster.members) FUZZ_CHECK(clustered.insert(member).second);
    }
    FUZZ_CHECK(clustered == marked);

    for (const auto& probe : input.probes) {
        const RasterPoint p{static_cast<float>(probe.x), static_cast<float>(probe.y)};
        if (const auto found = links::region_at(links.entries, p)) {
            FUZZ_CHECK(*found < links.entries.size());
            FUZZ_CHECK(!links.entries[*found].marker);
            FUZZ_CHECK(within(*links.entries[*found].region, p));
        }
    }

    const SheetTables tables = elements::convert_elements(input.elements, raster);
    for (const LabelMark& label : tables.labels) check_outline(label.outline, label.box);
    for (const SheetElement& element : tables.elements) check_outline(element.outline, element.box);
    for (const ScheduleRow& row : tables.rows) {
        check_outline(row.outline, row.box);
        FUZZ_CHECK(!row.elements.empty());
    }
    for (const Zone& zone : tables.zones) {
        FUZZ_CHECK(zone.box || zone.stamp);
        if (zone.box) check_outline(zone.outline, zone.box);
        if (zone.stamp) check_outline(zone.stamp_outline, zone.stamp);
    }
    const std::size_t given =
        input.elements.labels.size() + input.elements.element_links.size() + input.elements.zones.size();
    if (tables.labels.size() + tables.rows.size() + tables.zones.size() < given) FUZZ_CHECK(tables.warning.has_value());
    FUZZ_CHECK(tables.described.empty());
    return 0;
}
