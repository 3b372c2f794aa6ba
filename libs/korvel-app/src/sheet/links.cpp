/*
 * Turns the link records read from a sheet into regions, markers and targets on its raster, and
 * groups nearby markers for display. `convert_links` builds one entry per usable record through
 * `link_geometry`, which places the marker and picks the targets the catalog can show.
 * `cluster_links` then merges the markers of those entries in repeated passes, and `ClusterCache`
 * keeps its last result. Links without a marker take no part in clusters; `region_at` finds those
 * by their outline instead. Clusters refer to links by index, so they hold only for the list they
 * were made from.
 */
#include "korvel_app/sheet/links.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <string>

namespace korvel_app::sheet::links {

namespace {

namespace metadata = korvel_vuve::metadata;
using korvel_vuve::VuveErrorKind;
using metadata::Point;

// The largest magnitude whose double still halves exactly when added to another of its size.
constexpr double halving_limit = 8.988465674311579e307;

LinkTarget unavailable(std::string reason, UnavailableKind kind) {
    LinkTarget target;
    target.kind = LinkKind::Unresolved;
    target.reason = std::move(reason);
    target.unavailable = kind;
    return target;
}

// Why the reader could not resolve the target: not published, ambiguous, or anything else as
// unsupported.
UnavailableKind unavailable_kind(VuveErrorKind kind) {
    switch (kind) {
    case VuveErrorKind::Missing: return UnavailableKind::NotPublished;
    case VuveErrorKind::Ambiguous: return UnavailableKind::Ambiguous;
    default: return UnavailableKind::Unsupported;
    }
}

// A place that publishes the target: the whole sheet, or a drawing on it, framed when its frame
// is known.
LinkTarget target_of(const Candidate& candidate) {
    LinkTarget target;
    target.sheet = candidate.sheet;
    target.page = candidate.page;
    // NoArea stands when the candidate names no drawing; a drawing changes it to Area or Named
    // below.
    target.kind = LinkKind::NoArea;
    if (const auto& drawing = candidate.drawing) {
        target.drawing = DrawingRef{candidate.sheet, drawing->number};
        if (drawing->frame) {
            target.kind = LinkKind::Area;
            target.area = {drawing->frame->min.x, drawing->frame->min.y, drawing->frame->max.x, drawing->frame->max.y};
            const auto& page = drawing->page_size;
            if (page.width > 0 && page.height > 0 && std::isfinite(page.width) && std::isfinite(page.height))
                target.page_size = std::array<double, 2>{page.width, page.height};
        } else {
            target.kind = LinkKind::Named;
            // The reason the frame is missing travels with the target as its text.
            target.text = drawing->frame.error().message;
        }
    }
    return target;
}

double midpoint(double lo, double hi) {
    // Adding first is exact enough only while the sum can't overflow: 1.6e308 and 1.2e308 would
    // add up to infinity, so larger values are halved before the addition, giving 1.4e308.
    if (std::fabs(lo) <= halving_limit && std::fabs(hi) <= halving_limit) return (lo + hi) * 0.5;
    return lo * 0.5 + hi * 0.5;
}

RasterPoint bounds_centre(const Box& box) { return {(box[0] + box[2]) / 2, (box[1] + box[3]) / 2}; }

// The marker on the raster: the anchor converted when it lands in the region, else the centre of
// the region's bounds.
RasterPoint marker_of(Point anchor, const SheetTransform& transform, const SheetPolygon& region) {
    bool failed = false;
    const auto converted = to_sheet_points(std::span<const Point>(&anchor, 1), transform.kx, transform.ky,
                                           transform.paper_height, failed);
    // A failed conversion must be caught before the point is tested against the region.
    if (failed) return bounds_centre(region.bounds);
    if (!elements::polygon_contains(region, converted[0])) return bounds_centre(region.bounds);
    return converted[0];
}

// IEEE total order of single-precision numbers, as signed integers.
std::int32_t total_order(float v) {
    const auto bits = std::bit_cast<std::int32_t>(v);
    // Flipping the lower 31 bits of negatives makes larger magnitudes sort lower. Then -0.0
    // becomes -1 and +0.0 becomes 0, and a NaN has a fixed place too, so the sorts here get a
    // consistent order for whatever floats come in.
    return bits ^ ((bits >> 31) & 0x7FFF'FFFF);
}

bool by_y_then_x(RasterPoint a, RasterPoint b) {
    const auto ay = total_order(a.y), by = total_order(b.y);
    if (ay != by) return ay < by;
    return total_order(a.x) < total_order(b.x);
}

// Disjoint sets over indexes 0 to n - 1. A root is its own parent, and every index starts as one.
class Sets {
public:
    explicit Sets(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), std::size_t{0}); }
    // The second loop hangs each index on the path directly under the root, which keeps later
    // lookups short.
    std::size_t find(std::size_t i) {
        std::size_t root = i;
        while (parent_[root] != root) root = parent_[root];
        while (parent_[i] != root) i = std::exchange(parent_[i], root);
        return root;
    }
    bool join(std::size_t a, std::size_t b) {
        const std::size_t ra = find(a), rb = find(b);
        // False for two that already share a set, so a caller can tell a real merge from a repeat.
        if (ra == rb) return false;
        // The smaller root wins, so a root is the smallest index in its set; `merge_pass` relies
        // on this for its output order.
        parent_[std::max(ra, rb)] = std::min(ra, rb);
        return true;
    }

private:
    std::vector<std::size_t> parent_;
};

// Members are indexes into the links, and the position is the marker itself or the mean after a
// merge.
struct Group {
    std::vector<std::size_t> members;
    RasterPoint position;
};

// One merging pass over groups sorted by x; false when nothing was joined.
bool merge_pass(std::vector<Group>& groups, float radius, std::span<const RasterPoint> markers) {
    const auto order = elements::sorted_items(std::span<const Group>(groups), [](const Group& a, const Group& b) {
        return total_order(a.position.x) < total_order(b.position.x);
    });
    // The positions in that order, side by side, for the sweep.
    std::vector<RasterPoint> at;
    std::vector<std::size_t> group_of;
    at.reserve(order.size());
    group_of.reserve(order.size());
    for (const Group* g : order) {
        at.push_back(g->position);
        // Sorting gives pointers into `groups`, and the subtraction recovers each one's index,
        // which the sets work on.
        group_of.push_back(static_cast<std::size_t>(g - groups.data()));
    }
    Sets sets(groups.size());
    bool joined = false;
    for (std::size_t i = 0; i < at.size(); ++i) {
        const RasterPoint a = at[i];
        for (std::size_t j = i + 1; j < at.size(); ++j) {
            const RasterPoint b = at[j];
            // With x ascending, later groups are no nearer, so the sweep can stop here. Exactly
            // one radius apart does not join.
            if (!(b.x - a.x < radius)) break;
            // hypot is never below the difference on either axis.
            if (!(std::fabs(b.y - a.y) < radius)) continue;
            // Joining carries over: markers at x = 0, 3 and 6 on one line with radius 4 become one
            // set around 3, though the outer two are 6 apart.
            if (std::hypot(b.x - a.x, b.y - a.y) < radius) joined |= sets.join(group_of[i], group_of[j]);
        }
    }
    if (!joined) return false;
    // Each set becomes one group, in the order of its first group (a set's root is its smallest
    // group). A group that joined nothing stays as it is; the others get their members' mean.
    std::vector<std::size_t> root(groups.size());
    std::vector<std::size_t> size(groups.size(), 0);
    for (std::size_t g = 0; g < groups.size(); ++g) ++size[root[g] = sets.find(g)];
    // Ordered by root, the same order in which the last loop meets the roots. That loop takes one
    // centre per set with a single iterator, so the two orders must agree.
    std::map<std::size_t, std::vector<std::size_t>> merged;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (size[root[g]] < 2) continue;
        auto& set = merged[root[g]];
        set.insert(set.end(), groups[g].members.begin(), groups[g].members.end());
    }
    // Centres are worked out from the original markers of all members, not from the positions of
    // earlier groups.
    std::vector<elements::GroupCentre> centres = elements::group_centres(merged, markers);
    std::vector<Group> next;
    next.reserve(groups.size());
    auto centre = centres.begin();
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (root[g] != g) continue;
        if (size[g] < 2) {
            next.push_back(std::move(groups[g]));
        } else {
            next.push_back(Group{std::move(centre->members), centre->centre});
            ++centre;
        }
    }
    groups = std::move(next);
    // True means at least two groups became one, so repeated passes end after fewer passes than
    // there are groups, plus the last one that joins nothing.
    return true;
}

}  // namespace

// Tries the record's own anchor first, then the centre of the outline's bounds. A finite anchor is
// taken as it is when there is no outline to test it against; otherwise it must lie inside. Empty
// means the link shows no marker.
std::optional<Point> link_marker_anchor(const Record& record) {
    if (record.source_marker == metadata::sheet_links::SourceMarker::Hidden) return std::nullopt;
    const Point anchor = record.anchor;
    const bool finite = std::isfinite(anchor.x) && std::isfinite(anchor.y);
    if (finite && record.outline.empty()) return anchor;
    if (finite && elements::polygon_contains(std::span<const Point>(record.outline), anchor)) return anchor;
    // Must come before `outline[0]` is read; here the anchor is not finite and there is nothing to
    // fall back on.
    if (record.outline.empty()) return std::nullopt;
    double min_x = record.outline[0].x, max_x = min_x, min_y = record.outline[0].y, max_y = min_y;
    for (const Point& p : record.outline) {
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
    const Point centre{midpoint(min_x, max_x), midpoint(min_y, max_y)};
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y)) return std::nullopt;
    return centre;
}

// Keeps the order of the candidates and drops those whose sheet is past the end of the catalog, is
// not a sheet or is not available.
std::vector<Candidate> visible_targets(std::span<const Candidate> candidates, Catalog catalog) {
    using Kind = korvel_content::lib::CatalogItem::Kind;
    std::vector<Candidate> out;
    for (const Candidate& candidate : candidates) {
        if (candidate.sheet >= catalog.size()) continue;
        const auto& item = catalog[candidate.sheet];
        if (item.kind == Kind::Sheet && item.available) out.push_back(candidate);
    }
    return out;
}

std::optional<LinkEntry> link_geometry(const Record& record, const SheetTransform& transform, Catalog catalog,
                                       std::uint64_t sheet) {
    const auto region = elements::polygon(record.outline, transform);
    // Without a usable region there is no link at all, and `convert_links` counts the record as
    // skipped. An unresolved target, by contrast, still gives an entry with region and marker.
    if (!region) return std::nullopt;
    LinkEntry link;
    link.region = region->bounds;
    link.outline = region->points;
    if (const auto anchor = link_marker_anchor(record)) link.marker = marker_of(*anchor, transform, *region);

    if (record.unresolved) {
        link.target = unavailable(record.unresolved->message, unavailable_kind(record.unresolved->kind));
        return link;
    }
    std::vector<Candidate> candidates = visible_targets(record.targets, catalog);
    // The sheet being read is offered last: a link leads elsewhere when it can.
    std::stable_partition(candidates.begin(), candidates.end(),
                          [sheet](const Candidate& c) { return c.sheet != sheet; });
    if (candidates.empty()) {
        link.target = unavailable(std::string(texts::not_displayable), UnavailableKind::NotDisplayable);
        return link;
    }
    // The first candidate is the main target and the rest are alternatives. Reading sheet 4,
    // candidates on sheets 4, 7, 4, 9 are ordered 7, 9, 4, 4, so the link leads to 7.
    link.target = target_of(candidates.front());
    for (std::size_t i = 1; i < candidates.size(); ++i) link.alternatives.push_back(target_of(candidates[i]));
    return link;
}

SheetLinks convert_links(const metadata::sheet_links::SheetLinks& records, std::pair<std::uint32_t, std::uint32_t> raster,
                         Catalog catalog, std::uint64_t sheet) {
    SheetLinks out;
    const auto transform = SheetTransform::make(records.paper, raster);
    // Nothing can be placed without the paper's transform, so the result is a note and no entries.
    if (!transform) {
        out.note = std::string(texts::paper_unavailable);
        return out;
    }
    std::uint64_t skipped = 0;
    for (const Record& record : records.links) {
        if (auto link = link_geometry(record, *transform, catalog, sheet))
            out.entries.push_back(std::move(*link));
        else
            ++skipped;
    }
    // One note is all there is room for: the reader's first diagnostic goes before the count of
    // skipped regions.
    if (!records.diagnostics.empty())
        out.note = records.diagnostics.front().message;
    else if (skipped > 0)
        out.note = "Skipped " + std::to_string(skipped) + " unusable link regions";
    return out;
}

std::vector<LinkCluster> cluster_links(std::span<const LinkEntry> links, float radius) {
    // Indexed by link, so a link without a marker leaves an unused entry that no group refers to.
    std::vector<RasterPoint> markers(links.size());
    std::vector<Group> groups;
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (!links[i].marker) continue;
        markers[i] = *links[i].marker;
        groups.push_back(Group{{i}, *links[i].marker});
    }
    // A radius that is infinite, not a number or not positive turns merging off. Each marked link
    // is then a cluster of its own, in link order and without the final sort.
    const bool groups_markers = std::isfinite(radius) && radius > 0;
    if (groups_markers)
        while (merge_pass(groups, radius, markers)) {
        }
    std::vector<LinkCluster> clusters;
    clusters.reserve(groups.size());
    for (Group& group : groups) {
        if (group.members.size() > 1)
            std::stable_sort(group.members.begin(), group.members.end(), [&](std::size_t a, std::size_t b) {
                if (by_y_then_x(markers[a], markers[b])) return true;
                if (by_y_then_x(markers[b], markers[a])) return false;
                // Markers at the same place fall back to link order, so the result does not depend
                // on the merging.
                return a < b;
            });
        clusters.push_back(LinkCluster{std::move(group.members), group.position});
    }
    if (!groups_markers) return clusters;
    std::stable_sort(clusters.begin(), clusters.end(),
                     [](const LinkCluster& a, const LinkCluster& b) { return by_y_then_x(a.position, b.position); });
    return clusters;
}

float cluster_radius(float zoom) {
    // `cluster_links` takes an infinite radius as no merging.
    if (!std::isfinite(zoom) || zoom <= 0) return std::numeric_limits<float>::infinity();
    // Zoom is rounded down to a quarter power of two, so the radius holds still during small zoom
    // changes: zoom 3 counts as 2^1.5, about 2.83, and zooms from 1 to just under 1.19 count as 1.
    return limits::cluster_points / std::exp2(std::floor(4 * std::log2(zoom)) / 4);
}

const std::vector<LinkCluster>& ClusterCache::clusters(const std::shared_ptr<const SheetLinks>& links, float radius) {
    // Compared as bits, so a NaN radius equals itself and does not force a rebuild on each call.
    const auto bits = std::bit_cast<std::uint32_t>(radius);
    if (links != links_ || radius_bits_ != bits) {
        clusters_ = links ? cluster_links(links->entries, radius) : std::vector<LinkCluster>{};
        // Holding the pointer keeps the links alive, so a new list can't turn up at the same
        // address and be taken for the old one. The reference returned below changes content when
        // a later call brings other links or another radius.
        links_ = links;
        radius_bits_ = bits;
    }
    return clusters_;
}

std::optional<std::size_t> region_at(std::span<const LinkEntry> links, RasterPoint point) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) return std::nullopt;
    // Runs from the last link to the first, so where regions overlap the later link wins.
    for (std::size_t i = links.size(); i-- > 0;) {
        const LinkEntry& link = links[i];
        if (link.marker || !link.region) continue;
        if (elements::polygon_contains(link.outline, *link.region, point)) return i;
    }
    return std::nullopt;
}

// The main target comes first when it is resolved. The pointers lead into `link`, which must
// outlive them unchanged.
std::vector<const LinkTarget*> destinations(const LinkEntry& link) {
    std::vector<const LinkTarget*> out;
    if (link.target.resolved()) out.push_back(&link.target);
    for (const LinkTarget& alternative : link.alternatives) out.push_back(&alternative);
    return out;
}

}  // namespace korvel_app::sheet::links
