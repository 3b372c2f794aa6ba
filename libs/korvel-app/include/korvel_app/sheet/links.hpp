#pragma once
// A sheet's links on its raster: outlined regions that lead to another sheet (a view point, a
// drawing or a layout published elsewhere in the project), converted from the paper with a
// marker point and a destination among the sheets that can show the target, the others kept as
// alternatives. Also the grouping of markers that crowd together at the current zoom, and the
// link region under the pointer.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "korvel_app/sheet/elements.hpp"
#include "korvel_app/sheet/tables.hpp"
#include "korvel_content/lib/catalog_item.hpp"
#include "korvel_vuve/metadata/sheet_links.hpp"

namespace korvel_app::sheet::links {

namespace texts {
inline constexpr std::string_view paper_unavailable = "Sheet link paper size is unavailable";
inline constexpr std::string_view not_displayable = "Destination sheet cannot be displayed";
}  // namespace texts

namespace limits {
// Markers closer than this many screen points are grouped.
inline constexpr float cluster_points = 60;
}  // namespace limits

using Record = korvel_vuve::metadata::sheet_links::SheetLink;
using Candidate = korvel_vuve::metadata::sheet_links::LinkTarget;
using Catalog = std::span<const korvel_content::lib::CatalogItem>;

// The sheet's links in the reader's order, placed on a raster of `raster` pixels, the unusable
// ones left out and counted into the note ("Skipped N unusable link regions") unless the reader
// gave a warning. `sheet` is the publishing index of the sheet being read. Never fails: without
// a usable paper or raster size there are no links and the note says so.
SheetLinks convert_links(const korvel_vuve::metadata::sheet_links::SheetLinks& records,
                         std::pair<std::uint32_t, std::uint32_t> raster, Catalog catalog, std::uint64_t sheet);

// One link placed: its region, marker and destination; none when its outline is unusable.
std::optional<LinkEntry> link_geometry(const Record& record, const SheetTransform& transform, Catalog catalog,
                                       std::uint64_t sheet);

// Where the link's marker goes on the paper: nothing for a link without a marker, else its anchor
// when that lies in the outline (or the outline is empty), else the centre of the outline's
// bounds.
std::optional<korvel_vuve::metadata::Point> link_marker_anchor(const Record& record);

// The candidates whose occurrence is a sheet of the catalog that can be shown.
std::vector<Candidate> visible_targets(std::span<const Candidate> candidates, Catalog catalog);

// A group of links whose markers lie close together: its member links, ordered, and the mean of
// their markers.
struct LinkCluster {
    std::vector<std::size_t> members;
    RasterPoint position;
    bool operator==(const LinkCluster&) const = default;
};

// The links with a marker grouped within `radius` raster pixels (a radius that is not a positive
// finite number groups nothing): groups join while their positions, each the mean of its
// members' markers, come closer than the radius. Clusters are ordered by position, y first.
std::vector<LinkCluster> cluster_links(std::span<const LinkEntry> links, float radius);

// The radius the shell groups markers with at `zoom` (display pixels per raster pixel): 60 screen
// points at the zoom rounded down to a quarter power of two; infinite when the zoom is not a
// positive finite number.
float cluster_radius(float zoom);

// The clusters of one link list at one radius, computed again only when either changes.
class ClusterCache {
public:
    const std::vector<LinkCluster>& clusters(const std::shared_ptr<const SheetLinks>& links, float radius);

private:
    std::shared_ptr<const SheetLinks> links_;
    std::optional<std::uint32_t> radius_bits_;
    std::vector<LinkCluster> clusters_;
};

// The topmost link without a marker whose region holds the point, or none.
std::optional<std::size_t> region_at(std::span<const LinkEntry> links, RasterPoint point);

// The link's destination, when it leads somewhere, followed by its alternatives.
std::vector<const LinkTarget*> destinations(const LinkEntry& link);

}  // namespace korvel_app::sheet::links
