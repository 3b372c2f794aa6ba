/*
 * Turns a sheet's element records from paper coordinates into raster outlines, then looks up the
 * elements they name. read_elements runs the chain: it fetches the records, convert_elements
 * builds the tables, and resolve_elements fills in descriptions for the identities found in them,
 * so conversion has to come first. Unusable records are dropped and noted in the tables' single
 * warning, where an earlier message is not replaced by a later one. Cancellation and some lookup
 * errors fail the whole read. The remaining functions work on the results: hit tests, property
 * lookup, a text check for zero areas and group centres.
 */
#include "korvel_app/sheet/elements.hpp"

#include <cmath>
#include <limits>
#include <set>

#include "korvel_base/unicode.hpp"
#include "korvel_content/lib.hpp"
#include "sheet/outline_test.hpp"

namespace korvel_app::sheet {

namespace metadata = korvel_vuve::metadata;

// Rejects zero, negative and non-finite paper sizes as well as an empty raster, since the scales
// are quotients of the two and would be infinite, zero or meaningless.
std::optional<SheetTransform> SheetTransform::make(metadata::PaperSize paper,
                                                   std::pair<std::uint32_t, std::uint32_t> raster) {
    const auto positive = [](double v) { return std::isfinite(v) && v > 0; };
    if (!positive(paper.width) || !positive(paper.height) || raster.first == 0 || raster.second == 0)
        return std::nullopt;
    // A paper of 200 by 100 on a raster of 400 by 200 gives a scale of 2 on both axes. The paper
    // height is kept for flipping y.
    return SheetTransform{raster.first / paper.width, raster.second / paper.height, paper.height};
}

// Subtracting y from oy turns the axis over, as raster rows count downwards from the top. With
// scales of 2 and a paper height of 100, the point (50, 30) becomes (100, 140). One unusable point
// stops the conversion with a partial list, so callers must look at failed before using the
// result. It is only ever set to true here and has to start out false.
std::vector<RasterPoint> to_sheet_points(std::span<const metadata::Point> points, double sx, double sy, double oy,
                                         bool& failed) {
    std::vector<RasterPoint> out;
    out.reserve(points.size());
    // Checked as computed and as stored: just below 1e9 rounds to 1e9 in single precision.
    const auto usable = [](double v) {
        return std::isfinite(v) && std::fabs(v) < limits::coordinate &&
               std::fabs(static_cast<float>(v)) < static_cast<float>(limits::coordinate);
    };
    for (const metadata::Point& p : points) {
        const double x = p.x * sx;
        const double y = (oy - p.y) * sy;
        if (!usable(x) || !usable(y)) {
            failed = true;
            return out;
        }
        out.push_back(RasterPoint{static_cast<float>(x), static_cast<float>(y)});
    }
    return out;
}

}  // namespace korvel_app::sheet

namespace korvel_app::sheet::elements {

namespace {

namespace metadata = korvel_vuve::metadata;
namespace records = korvel_vuve::metadata::sheet_elements;
using korvel_content::ContentErrorKind;

// An absent box and a box with an unusable outline give the same empty result.
std::optional<SheetPolygon> placed(const std::optional<metadata::PlacedBox>& box, const SheetTransform& transform) {
    if (!box) return std::nullopt;
    return polygon(box->outline, transform);
}

// Fills a record's bounds and outline from a converted polygon.
void take(const SheetPolygon& outline, std::optional<Box>& box, std::vector<RasterPoint>& points) {
    box = outline.bounds;
    points = outline.points;
}

// The identities the sheet refers to, each once, in the order of first appearance: the labels'
// elements, then the element links' identities link by link.
std::vector<Guid> referenced(const SheetTables& tables) {
    // The set rejects repeats while the vector keeps the order. The order matters because
    // resolve_elements keeps only the first limits::identities entries.
    std::vector<Guid> out;
    std::set<Guid> seen;
    const auto add = [&](const Guid& guid) {
        if (seen.insert(guid).second) out.push_back(guid);
    };
    for (const LabelMark& label : tables.labels)
        if (label.element) add(*label.element);
    for (const ScheduleRow& row : tables.rows)
        for (const Guid& guid : row.elements) add(guid);
    return out;
}

}  // namespace

std::optional<SheetPolygon> polygon(std::span<const metadata::Point> paper, const SheetTransform& transform) {
    // The bounds below start from points[0], which relies on outline_points_min being at least 1.
    if (paper.size() < sheet::limits::outline_points_min || paper.size() > sheet::limits::outline_points_max)
        return std::nullopt;
    bool failed = false;
    SheetPolygon out;
    out.points = to_sheet_points(paper, transform.kx, transform.ky, transform.paper_height, failed);
    if (failed) return std::nullopt;
    Box bounds{out.points[0].x, out.points[0].y, out.points[0].x, out.points[0].y};
    for (const RasterPoint& p : out.points) {
        bounds[0] = std::min(bounds[0], p.x);
        bounds[1] = std::min(bounds[1], p.y);
        bounds[2] = std::max(bounds[2], p.x);
        bounds[3] = std::max(bounds[3], p.y);
    }
    // An outline without width or height is refused. This is judged on the stored single-precision
    // points, so a very thin outline can collapse to equal bounds and be refused too.
    if (!(bounds[2] > bounds[0] && bounds[3] > bounds[1])) return std::nullopt;
    out.bounds = bounds;
    return out;
}

SheetTables convert_elements(const records::SheetElements& source, std::pair<std::uint32_t, std::uint32_t> raster) {
    SheetTables tables;
    const auto transform = SheetTransform::make(source.paper, raster);
    if (!transform) {
        tables.warning = std::string(texts::paper_unavailable);
        return tables;
    }
    for (const records::SheetLabel& label : source.labels) {
        const auto outline = polygon(label.box.outline, *transform);
        // Leaving here also gives up the label's element box, even if that box is usable.
        if (!outline) continue;
        const Guid guid = label.element.bytes;
        tables.labels.push_back(LabelMark{guid, outline->bounds, outline->points});
        // The label's element box places the element itself, once per element.
        if (const auto element = placed(label.element_box, *transform)) {
            // When several labels name the same element, the first usable element box wins and
            // later ones are ignored.
            const bool known = std::any_of(tables.elements.begin(), tables.elements.end(),
                                           [&](const SheetElement& e) { return e.guid == guid; });
            if (!known) tables.elements.push_back(SheetElement{guid, element->bounds, element->points});
        }
    }
    for (const records::SheetElementLink& link : source.element_links) {
        const auto outline = polygon(link.box.outline, *transform);
        // A link that names no elements is dropped even with a good outline, since its row would
        // lead nowhere.
        if (!outline || link.elements.empty()) continue;
        ScheduleRow row;
        for (const korvel_vuve::Guid& element : link.elements) row.elements.push_back(element.bytes);
        take(*outline, row.box, row.outline);
        tables.rows.push_back(std::move(row));
    }
    for (const records::SheetZone& zone : source.zones) {
        const auto outline = placed(zone.box, *transform);
        const auto stamp = placed(zone.stamp, *transform);
        // Either shape is enough to keep a zone; the one that could not be converted simply stays
        // unset.
        if (!outline && !stamp) continue;
        Zone kept;
        if (outline) take(*outline, kept.box, kept.outline);
        if (stamp) take(*stamp, kept.stamp, kept.stamp_outline);
        kept.name = zone.name;
        kept.number = zone.number;
        kept.category = zone.category;
        for (const records::ZoneProperty& property : zone.properties)
            kept.properties.push_back(ZoneProperty{property.name, property.value});
        if (zone.element) kept.element = zone.element->bytes;
        tables.zones.push_back(std::move(kept));
    }
    // Each source record adds at most one entry to its table, so the subtraction below cannot go
    // negative. For example, 5 labels, 2 links and 3 zones with 9 entries kept give 1 skipped.
    const std::size_t given = source.labels.size() + source.element_links.size() + source.zones.size();
    const std::size_t skipped = given - (tables.labels.size() + tables.rows.size() + tables.zones.size());
    // A diagnostic from the source takes precedence over the skip count, and only the first one is
    // kept.
    if (!source.diagnostics.empty())
        tables.warning = source.diagnostics.front().message;
    else if (skipped > 0)
        tables.warning = "Skipped " + std::to_string(skipped) + " unusable sheet element records";
    return tables;
}

std::expected<void, std::string> resolve_elements(SheetTables& tables, const korvel_content::lib::Source& document,
                                                  const CancelHook& is_cancelled) {
    std::vector<Guid> identities = referenced(tables);
    if (identities.size() > limits::identities) {
        // The message is built before the resize because it reports the full number of identities.
        if (!tables.warning)
            tables.warning = "Resolved the first " + std::to_string(limits::identities) + " of " +
                             std::to_string(identities.size()) + " sheet elements";
        identities.resize(limits::identities);
    }
    for (const Guid& guid : identities) {
        const korvel_vuve::Guid element{guid};
        auto located = document.locate_element(element, is_cancelled);
        if (!located) {
            const ContentErrorKind kind = located.error().kind;
            // An element that is missing or ambiguous is passed over and the rest go on. Any other
            // error ends the run, possibly with some elements already described; read_elements
            // then discards the tables.
            if (kind == ContentErrorKind::Missing || kind == ContentErrorKind::Ambiguous) continue;
            return std::unexpected(located.error().message);
        }
        // A model skipped because its element documents cannot be listed is the sheet's warning:
        // the element may be published there.
        if (!located->unavailable.empty() && !tables.warning) tables.warning = located->unavailable.front().message;
        // With no occurrence there is no entry in described, so find_by_guid returns null for this
        // element.
        if (located->occurrences.empty()) continue;
        DescribedElement described;
        described.models = located->occurrences;
        // Taking the lowest model makes the choice independent of the order in which occurrences
        // are listed. The dereference needs the non-empty list ensured above.
        const std::uint64_t model = *std::min_element(described.models.begin(), described.models.end());
        auto details = document.element_metadata(model, element, is_cancelled);
        if (!details) {
            const ContentErrorKind kind = details.error().kind;
            // Only cancellation or a changed source is fatal here. After any other failure the
            // element is still recorded with its models, but without name or type.
            if (kind == ContentErrorKind::Cancelled || kind == ContentErrorKind::SourceChanged)
                return std::unexpected(details.error().message);
        } else {
            described.name = details->name;
            described.type_tag = details->type;
            described.type = find_by_name(details->blocks, "Type");
            described.library_part_name = find_by_name(details->blocks, "Library Part Name");
        }
        tables.described.insert_or_assign(guid, std::move(described));
    }
    return {};
}

std::expected<SheetTables, std::string> read_elements(const korvel_content::lib::Source& document,
                                                      std::uint64_t occurrence,
                                                      std::pair<std::uint32_t, std::uint32_t> raster,
                                                      const CancelHook& is_cancelled) {
    auto records = document.sheet_element_geometry(occurrence, is_cancelled);
    if (!records) {
        // Cancellation is an error, while any other failure yields empty tables with a warning, so
        // callers can go on without element data.
        if (records.error().kind == ContentErrorKind::Cancelled) return std::unexpected(std::string(texts::cancelled));
        SheetTables tables;
        tables.warning = records.error().message;
        return tables;
    }
    SheetTables tables = convert_elements(*records, raster);
    if (auto resolved = resolve_elements(tables, document, is_cancelled); !resolved)
        return std::unexpected(std::move(resolved.error()));
    // Catches a cancellation that arrives after the last lookup, so finished tables are not handed
    // to a caller that has given up.
    if (is_cancelled && is_cancelled()) return std::unexpected(std::string(texts::cancelled));
    return tables;
}

// The pointer refers to an entry inside tables.described, so it must not be used after the tables
// or that entry are gone.
const DescribedElement* find_by_guid(const SheetTables& tables, const Guid& element) {
    const auto found = tables.described.find(element);
    return found == tables.described.end() ? nullptr : &found->second;
}

bool polygon_contains(std::span<const RasterPoint> points, const Box& bounds, RasterPoint p) {
    // A NaN would pass the four bounds comparisons below, because each of them is false for it.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    if (p.x < bounds[0] || p.x > bounds[2] || p.y < bounds[1] || p.y > bounds[3]) return false;
    // Without an outline the box itself is the shape, and its edges count as inside.
    if (points.empty()) return true;
    return outline_test::contains(points, p.x, p.y);
}

bool polygon_contains(std::span<const metadata::Point> points, metadata::Point p) {
    return outline_test::contains(points, p.x, p.y);
}

// Returns the first value that is not blank after trimming, in block order. If the first block
// holds a blank "Type" and the second holds "Wall", the result is "Wall". Keys must match exactly,
// including case.
std::optional<std::string> find_by_name(std::span<const metadata::PropertyBlock> groups, std::string_view name) {
    for (const metadata::PropertyBlock& group : groups)
        for (const metadata::PropertyEntry& property : group.entries) {
            if (property.key != name) continue;
            const std::string_view value = korvel_base::unicode::trim(property.value);
            if (!value.empty()) return std::string(value);
        }
    return std::nullopt;
}

// Looks only at the first number in the text and the unit after it. "0,00 m²" and "Area: 0 sq ft"
// are accepted; "0.5 m2" fails on its digit 5, and "0 m" fails for lack of an area unit.
bool is_zero_area_text(std::string_view text) {
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto first = std::find_if(text.begin(), text.end(), is_digit);
    if (first == text.end()) return false;
    // Commas and dots belong to the number, so either decimal style is read as one run of
    // characters.
    const auto end = std::find_if(first, text.end(), [&](char c) { return !is_digit(c) && c != ',' && c != '.'; });
    if (std::any_of(first, end, [](char c) { return c >= '1' && c <= '9'; })) return false;
    std::string unit(korvel_base::unicode::trim_start(text.substr(static_cast<std::size_t>(end - text.begin()))));
    // Only ASCII letters are lowered, which lets "M2" and "SF" match and leaves the bytes of "²"
    // unchanged.
    for (char& c : unit)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (unit.size() < 2) return false;
    for (const std::string_view prefix : {"m2", "m²", "ft2", "ft²", "sq", "sf"})
        if (unit.starts_with(prefix)) return true;
    return false;
}

// Averages the points of each group, returning the groups in key order. Members at (10, 20) and
// (30, 40) give a centre of (20, 30).
std::vector<GroupCentre> group_centres(const std::map<std::size_t, std::vector<std::size_t>>& groups,
                                       std::span<const RasterPoint> points) {
    std::vector<GroupCentre> out;
    out.reserve(groups.size());
    for (const auto& [key, members] : groups) {
        double x = 0, y = 0;
        // Members are indices into points, and an index past the end is not read.
        for (std::size_t i : members)
            if (i < points.size()) {
                x += points[i].x;
                y += points[i].y;
            }
        // An empty group divides by 1 instead of 0 and gets the centre (0, 0).
        const double n = members.size() < 2 ? 1.0 : static_cast<double>(members.size());
        out.push_back(GroupCentre{key, members, RasterPoint{static_cast<float>(x / n), static_cast<float>(y / n)}});
    }
    return out;
}

}  // namespace korvel_app::sheet::elements
