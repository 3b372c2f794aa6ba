/*
 * Turns what the content source reports about one row into a JSON object. The three public
 * functions do their reads first and leave through TRY with the read's error; once the reads have
 * succeeded they return an object. The small converters in the unnamed namespace build the
 * repeated shapes, and the public functions nest the results. A missing name, id or box is written
 * as null, while a part that could not be read is reported as text under a key of its own, so one
 * bad link or drawing does not lose the rest. No state is kept between calls.
 */
#include "metadata.hpp"

#include <string>

#include "korvel_base/result.hpp"

namespace sheet_probe {

namespace {

namespace json = korvel_base::json;
namespace metadata = korvel_vuve::metadata;
namespace links_ns = korvel_vuve::metadata::sheet_links;

// Null stands for a missing text and "" for a text that is present but empty, so a reader of the
// JSON can tell the two apart.
json::Value optional_text(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value(nullptr);
}

json::Value optional_guid(const std::optional<korvel_vuve::Guid>& guid) {
    return guid ? json::Value(guid->text()) : json::Value(nullptr);
}

json::Array point(const metadata::Point& p) { return {json::Value(p.x), json::Value(p.y)}; }

json::Array outline(const std::vector<metadata::Point>& points) {
    json::Array out;
    for (const auto& p : points) out.emplace_back(point(p));
    return out;
}

// A missing box gives null rather than an object with empty parts. A box that is present has both
// keys, even when its outline has no points.
json::Value placed(const std::optional<metadata::PlacedBox>& box) {
    if (!box) return nullptr;
    json::Object out;
    out.insert_or_assign("anchor", point(box->anchor));
    out.insert_or_assign("outline", outline(box->outline));
    return out;
}

// Keeps the order of the errors. With no errors the array is empty, so the key it is stored under
// is still there to be read.
json::Array issues(const std::vector<korvel_vuve::VuveError>& errors) {
    json::Array out;
    for (const auto& e : errors) out.emplace_back(e.diagnostic_text());
    return out;
}

// The switch has no default, so a compiler that checks enum switches can point out an enumerator
// added later. A value outside the three cases leaves the switch and gives "?".
std::string_view kind_of(links_ns::SheetLinkTarget kind) {
    switch (kind) {
    case links_ns::SheetLinkTarget::ViewPoint: return "ViewPoint";
    case links_ns::SheetLinkTarget::Drawing: return "Drawing";
    case links_ns::SheetLinkTarget::Layout: return "Layout";
    }
    return "?";
}

std::string_view marker_of(links_ns::SourceMarker marker) {
    switch (marker) {
    case links_ns::SourceMarker::Unspecified: return "unspecified";
    case links_ns::SourceMarker::Hidden: return "hidden";
    case links_ns::SourceMarker::Shown: return "shown";
    }
    return "?";
}

// The "drawing" key is written in both cases: null when the link leads to the sheet as a whole, an
// object when it names a drawing.
json::Object target(const links_ns::LinkTarget& t) {
    json::Object out;
    out.insert_or_assign("sheet", t.sheet);
    out.insert_or_assign("page", t.page);
    if (t.drawing) {
        json::Object d;
        d.insert_or_assign("number", t.drawing->number);
        d.insert_or_assign("id", optional_guid(t.drawing->id));
        d.insert_or_assign("name", optional_text(t.drawing->name));
        // The frame is a value or an error. A value is flattened to min x, min y, max x, max y
        // under "frame"; an error goes under "frame_failure" instead, so a drawing has exactly one
        // of the two keys.
        if (t.drawing->frame) {
            const auto& f = *t.drawing->frame;
            d.insert_or_assign("frame", json::Array{json::Value(f.min.x), json::Value(f.min.y), json::Value(f.max.x),
                                                    json::Value(f.max.y)});
        } else {
            d.insert_or_assign("frame_failure", t.drawing->frame.error().diagnostic_text());
        }
        out.insert_or_assign("drawing", std::move(d));
    } else {
        out.insert_or_assign("drawing", nullptr);
    }
    return out;
}

// The JSON type tells the cases apart: a whole scale stays an integer, a fractional one is a
// double, a mixed one is the text "mixed", and whatever else the variant holds becomes null.
json::Value scale_of(const metadata::SheetScale& s) {
    if (const auto* whole = std::get_if<std::uint32_t>(&s)) return *whole;
    if (const auto* fraction = std::get_if<double>(&s)) return *fraction;
    if (std::holds_alternative<metadata::MixedScale>(s)) return "mixed";
    return nullptr;
}

// Same output forms as scale_of but without the fractional case: anything other than a whole
// number or a mixed scale gives null.
json::Value declared_of(const metadata::DeclaredScale& s) {
    if (const auto* whole = std::get_if<std::uint32_t>(&s)) return *whole;
    if (std::holds_alternative<metadata::MixedScale>(s)) return "mixed";
    return nullptr;
}

// Joins two levels of the input: "floor" comes from the outer record, the other keys from the
// geometry inside it. The matrix is written as one flat array in its stored order, not as nested
// rows.
json::Object geometry(const metadata::LayoutDrawingGeometry& read) {
    const auto& g = read.geometry;
    json::Object out;
    out.insert_or_assign("kind", g.kind);
    json::Array matrix;
    for (double v : g.matrix) matrix.emplace_back(v);
    out.insert_or_assign("matrix", std::move(matrix));
    out.insert_or_assign("frame", json::Array{json::Value(g.frame[0]), json::Value(g.frame[1]), json::Value(g.frame[2]),
                                              json::Value(g.frame[3])});
    // The order is left, bottom, right, top. A reader has to go by position, since the array
    // carries no names.
    out.insert_or_assign("insets", json::Array{json::Value(g.insets.left), json::Value(g.insets.bottom),
                                               json::Value(g.insets.right), json::Value(g.insets.top)});
    out.insert_or_assign("cut_plane", g.cut_plane ? json::Value(*g.cut_plane) : json::Value(nullptr));
    out.insert_or_assign("scale", g.scale);
    out.insert_or_assign("floor", read.floor ? json::Value(*read.floor) : json::Value(nullptr));
    return out;
}

}  // namespace

korvel_content::ContentResult<json::Object> links(const korvel_content::lib::Source& document, std::uint64_t row) {
    const auto read = TRY(document.sheet_links(row));
    json::Array list;
    for (const auto& link : read.links) {
        json::Object l;
        l.insert_or_assign("drawing", link.drawing);
        l.insert_or_assign("kind", kind_of(link.target_kind));
        l.insert_or_assign("target", link.target.text());
        l.insert_or_assign("ies", link.ies);
        l.insert_or_assign("marker", marker_of(link.source_marker));
        l.insert_or_assign("anchor", point(link.anchor));
        l.insert_or_assign("outline", outline(link.outline));
        // A link has either "unresolved" or "targets", not both. An empty "targets" array
        // therefore means a link that was resolved to nothing, which differs from one that could
        // not be resolved.
        if (link.unresolved) {
            l.insert_or_assign("unresolved", link.unresolved->diagnostic_text());
        } else {
            json::Array targets;
            for (const auto& t : link.targets) targets.emplace_back(target(t));
            l.insert_or_assign("targets", std::move(targets));
        }
        // The object is moved from here, so new keys have to be inserted above this line.
        list.emplace_back(std::move(l));
    }
    json::Object out;
    out.insert_or_assign("sheet", read.sheet);
    out.insert_or_assign("page", read.page);
    out.insert_or_assign("links", std::move(list));
    // These are the diagnostics of the whole read; the trouble of a single link stands in that
    // link's "unresolved".
    out.insert_or_assign("issues", issues(read.diagnostics));
    return out;
}

korvel_content::ContentResult<json::Object> elements(const korvel_content::lib::Source& document, std::uint64_t row) {
    const auto summary = TRY(document.sheet_elements(row));
    // A second read of the same row. If either read fails the whole answer is an error, even when
    // the summary was already there. The "issues" below are taken from this read.
    const auto read = TRY(document.sheet_element_geometry(row));
    json::Object s;
    s.insert_or_assign("identity", summary.identity.text());
    s.insert_or_assign("name", optional_text(summary.summary.name));
    s.insert_or_assign("number", optional_text(summary.summary.number));
    s.insert_or_assign("revision", optional_text(summary.summary.revision));
    s.insert_or_assign("scale", scale_of(summary.summary.scale));
    s.insert_or_assign("declared_scale", declared_of(summary.summary.declared_scale));

    json::Array zones;
    for (const auto& z : read.zones) {
        json::Object o;
        o.insert_or_assign("drawing", z.drawing);
        // A zone may lack its element and then shows null, whereas a label's element is written
        // without such a check.
        o.insert_or_assign("element", optional_guid(z.element));
        o.insert_or_assign("name", optional_text(z.name));
        o.insert_or_assign("number", optional_text(z.number));
        o.insert_or_assign("category", optional_text(z.category));
        o.insert_or_assign("box", placed(z.box));
        o.insert_or_assign("stamp", placed(z.stamp));
        // An array of name and value pairs rather than an object keyed by name: a property may
        // have no name, and two with the same name would overwrite each other under
        // insert_or_assign.
        json::Array properties;
        for (const auto& p : z.properties) {
            json::Object property;
            property.insert_or_assign("name", optional_text(p.name));
            property.insert_or_assign("value", optional_text(p.value));
            properties.emplace_back(std::move(property));
        }
        o.insert_or_assign("properties", std::move(properties));
        zones.emplace_back(std::move(o));
    }
    json::Array labels;
    for (const auto& l : read.labels) {
        json::Object o;
        o.insert_or_assign("drawing", l.drawing);
        o.insert_or_assign("element", l.element.text());
        o.insert_or_assign("box", placed(l.box));
        o.insert_or_assign("element_box", placed(l.element_box));
        labels.emplace_back(std::move(o));
    }
    json::Array element_links;
    for (const auto& l : read.element_links) {
        json::Object o;
        o.insert_or_assign("drawing", l.drawing);
        json::Array ids;
        for (const auto& g : l.elements) ids.emplace_back(g.text());
        o.insert_or_assign("elements", std::move(ids));
        o.insert_or_assign("box", placed(l.box));
        element_links.emplace_back(std::move(o));
    }
    json::Object out;
    out.insert_or_assign("summary", std::move(s));
    out.insert_or_assign("zones", std::move(zones));
    out.insert_or_assign("labels", std::move(labels));
    out.insert_or_assign("element_links", std::move(element_links));
    out.insert_or_assign("issues", issues(read.diagnostics));
    return out;
}

korvel_content::ContentResult<json::Object> drawings(const korvel_content::lib::Source& document, std::uint64_t row) {
    const auto read = TRY(document.drawing(row));
    json::Array list;
    for (const auto& d : read.drawings) {
        json::Object o;
        o.insert_or_assign("index", d.index);
        o.insert_or_assign("name", d.name);
        o.insert_or_assign("id", optional_guid(d.id));
        o.insert_or_assign("view_point", optional_guid(d.view_point));
        o.insert_or_assign("range", json::Array{json::Value(d.range.start), json::Value(d.range.end)});
        // Each drawing carries its own result. One whose placement failed still lists its index,
        // name, ids and range, with "failure" in place of "geometry", and the loop goes on to the
        // next drawing.
        if (d.placement) {
            o.insert_or_assign("geometry", geometry(*d.placement));
        } else {
            o.insert_or_assign("failure", d.placement.error().diagnostic_text());
        }
        list.emplace_back(std::move(o));
    }
    json::Object out;
    out.insert_or_assign("sheet", read.entry);
    out.insert_or_assign("name", read.item.name);
    out.insert_or_assign("number", read.item.number);
    out.insert_or_assign("view", read.item.is_view);
    out.insert_or_assign("layout_member", read.layout_member);
    out.insert_or_assign("drawings", std::move(list));
    return out;
}

}  // namespace sheet_probe
