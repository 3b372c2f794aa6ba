// The element records of one drawing of a layout, and of a whole sheet.
#include "korvel_vuve/metadata/sheet_elements.hpp"

#include <algorithm>

#include "korvel_base/result.hpp"
#include "korvel_base/unicode.hpp"
#include "korvel_vuve/model/cancel.hpp"
#include "korvel_vuve/xml/values.hpp"
#include "metadata/sheet_walk.hpp"

namespace korvel_vuve::metadata::sheet_elements {

namespace {

// A text attribute: trimmed, absent when empty, else its first `max_chars` characters.
std::optional<std::string> text_attribute(xml::Node element, std::string_view name, std::size_t max_chars) {
    // An absent and a blank attribute give the same result, so callers can't tell them apart.
    const auto value = xml::attribute(element, name);
    if (!value) return std::nullopt;
    const std::string_view trimmed = korvel_base::unicode::trim(*value);
    if (trimmed.empty()) return std::nullopt;
    return std::string(xml::limit_chars(trimmed, max_chars));
}

// The records of a view by kind, in the order they are read.
std::vector<xml::Node> zones_of(xml::Node view) { return xml::children_named(xml::children_named(view, "ZoneList"), "Zone"); }
// Joins the labels of several `LabelList` children into one sequence. `count_records` walks the
// same names, so the two must be changed together.
std::vector<xml::Node> labels_of(xml::Node view) {
    return xml::children_named(xml::children_named(view, "LabelList"), "Label");
}
// The elements are called `Link`, and their `Elem` children are read later by `element_link`.
std::vector<xml::Node> element_links_of(xml::Node view) {
    return xml::children_named(xml::children_named(view, "ElemLinkList"), "Link");
}

// A bounded count of the records of the drawing's views: it stops once `allowance` is spent.
std::uint64_t count_records(const std::vector<xml::Node>& views, std::uint64_t allowance) {
    // One counter for the three kinds and all views. The lambda returns false once the allowance
    // is reached, which also ends the outer loop, so a huge drawing is not walked to its end.
    std::uint64_t count = 0;
    const auto count_lists = [&](xml::Node view, std::string_view list, std::string_view record) {
        for (const xml::Node l : view.children()) {
            if (!xml::is_named(l, list)) continue;
            for (const xml::Node r : l.children()) {
                if (!xml::is_named(r, record)) continue;
                // Counts first and then compares, so the result can equal the allowance but not
                // exceed it, given an allowance of at least 1.
                if (++count >= allowance) return false;
            }
        }
        return true;
    };
    for (const xml::Node view : views)
        if (!count_lists(view, "ZoneList", "Zone") || !count_lists(view, "LabelList", "Label") ||
            !count_lists(view, "ElemLinkList", "Link"))
            break;
    return count;
}

// Reads the records of a single drawing and appends the accepted ones to the output of the sheet.
// Each kind has a method that returns an error when the record is unusable; `record` then turns
// that into an issue or lets it end the read. Defects in optional parts are reported on the spot
// and the record is kept.
class RecordReader {
public:
    RecordReader(std::uint64_t index, const DrawingPlacement& placement, SheetElements& out, SheetElementCounts& counts)
        : index_(index), placement_(placement), out_(out), counts_(counts) {}

    // Ties the error to this drawing through its index.
    void issue(VuveError error) { push_drawing_issue(out_.diagnostics, index_, std::move(error)); }

    // A record whose failure is not a work limit becomes an issue.
    VuveResult<void> record(const VuveResult<void>& read) {
        if (read) return {};
        // A spent limit belongs to the whole sheet, so going on would meet it again at the next
        // reference; it is passed up to end the read.
        if (read.error().kind == VuveErrorKind::WorkLimit) return std::unexpected(read.error());
        issue(read.error());
        return {};
    }

    // Needs a `box` or a `stampBox`, and one visible box is enough to keep the zone. A bad id
    // costs the zone its element but not its place in the output.
    VuveResult<void> zone(xml::Node element) {
        TRY(check_element_content(element, {"id", "name", "number", "category", "box", "stampBox"}, "PropertyList"));
        const auto box = xml::attribute(element, "box");
        const auto stamp = xml::attribute(element, "stampBox");
        if (!box && !stamp) return fail(VuveErrorKind::Missing, "Zone has neither box nor stampBox");
        SheetZone zone;
        zone.drawing = index_;
        if (auto id = guid_attribute(element, "id")) {
            zone.element = *id;
        } else {
            issue(std::move(id.error()));
        }
        for (const xml::Node list : xml::children_named(element, "PropertyList"))
            for (const xml::Node property : xml::children_named(list, "Property")) {
                // Taken before the property is checked, so a malformed property uses up the limit
                // too. `TRY` leaves the method here, and the zone is not stored.
                TRY(take_reference());
                if (auto checked = check_element_content(property, {"name", "value"}, std::nullopt); !checked) {
                    issue(std::move(checked.error()));
                    continue;
                }
                zone.properties.push_back(ZoneProperty{text_attribute(property, "name", limits::text_chars),
                                                       text_attribute(property, "value", limits::value_chars)});
            }
        if (box) zone.box = optional_box(*box, "Zone");
        if (stamp) zone.stamp = optional_box(*stamp, "Zone stamp");
        // Reached when both boxes failed or are not visible. This is a success without a zone: a
        // failed box has already added its issue, and an invisible one needs none. The properties
        // read above still count as references.
        if (!zone.box && !zone.stamp) return {};
        zone.name = text_attribute(element, "name", limits::text_chars);
        zone.number = text_attribute(element, "number", limits::text_chars);
        zone.category = text_attribute(element, "category", limits::text_chars);
        out_.zones.push_back(std::move(zone));
        return {};
    }

    // Unlike a zone, a label can't do without its element id or its main box; an error in either
    // drops it.
    VuveResult<void> label(xml::Node element) {
        TRY(check_element_content(element, {"elem_id", "box", "elem_box"}, std::nullopt));
        const auto id = TRY(guid_attribute(element, "elem_id"));
        // The id comes back in two layers: an unreadable one has left through `TRY` above, and an
        // empty optional means that the attribute is absent.
        if (!id) return fail(VuveErrorKind::Missing, "Label requires an elem_id");
        PlacedBox box = TRY(read_box(placement_, element, "Label"));
        // A label outside the visible area is left out without an issue. `element_box` is
        // optional, so its failure keeps the label.
        if (!box.visible()) return {};
        SheetLabel label{std::move(box), std::nullopt, index_, *id};
        if (const auto element_box = xml::attribute(element, "elem_box"))
            label.element_box = optional_box(*element_box, "Label element");
        out_.labels.push_back(std::move(label));
        return {};
    }

    // The box is read first, so a link that isn't visible returns before its `Elem` children are
    // counted as references, whereas a zone counts its properties in any case.
    VuveResult<void> element_link(xml::Node element) {
        TRY(check_element_content(element, {"box"}, "Elem"));
        PlacedBox box = TRY(read_box(placement_, element, "Element link"));
        if (!box.visible()) return {};
        SheetElementLink link{std::move(box), {}, index_};
        for (const xml::Node elem : xml::children_named(element, "Elem")) {
            TRY(take_reference());
            if (auto checked = check_element_content(elem, {"id"}, std::nullopt); !checked) {
                issue(std::move(checked.error()));
                continue;
            }
            // Bad, absent and repeated ids skip just this `Elem`. For ids A, bad, B, A the link
            // keeps A and B in that order, with one issue for the bad one; the repeat is dropped
            // silently.
            auto id = guid_attribute(elem, "id");
            if (!id) {
                issue(std::move(id.error()));
            } else if (!*id) {
                issue(vuve_error(VuveErrorKind::Missing, "Element link Elem requires an id"));
            } else if (std::find(link.elements.begin(), link.elements.end(), **id) == link.elements.end()) {
                link.elements.push_back(**id);
            }
        }
        // Single bad ids are tolerated, but a link left with no element is an error and is not
        // stored.
        if (link.elements.empty()) return fail(VuveErrorKind::Missing, "Element link has no usable element");
        out_.element_links.push_back(std::move(link));
        return {};
    }

private:
    // Tests before counting, so the counter stops at the limit. Zone properties and link elements
    // draw on the same counter, which carries over from drawing to drawing.
    VuveResult<void> take_reference() {
        if (counts_.references >= limits::references)
            return fail(VuveErrorKind::WorkLimit, "More than 131072 element references on the source sheet");
        ++counts_.references;
        return {};
    }

    // A box the record can do without: its failure is an issue, and so it has no box.
    std::optional<PlacedBox> optional_box(std::string_view text, std::string_view label) {
        auto placed = place_box(placement_, text, label);
        if (!placed) {
            issue(std::move(placed.error()));
            return std::nullopt;
        }
        // Not being visible is no defect, so unlike a failed placement it adds no issue.
        if (!placed->visible()) return std::nullopt;
        return std::move(*placed);
    }

    std::uint64_t index_;
    // This and the two members below refer to objects of the caller, which must outlive the
    // reader.
    const DrawingPlacement& placement_;
    SheetElements& out_;
    SheetElementCounts& counts_;
};

}  // namespace

// Separates an absent `box`, reported as `Missing`, from one that can't be placed, whose error
// comes from `place_box`.
VuveResult<PlacedBox> read_box(const DrawingPlacement& placement, xml::Node element, std::string_view label) {
    const auto box = xml::attribute(element, "box");
    if (!box) return fail(VuveErrorKind::Missing, "Missing " + std::string(label) + " box");
    return place_box(placement, *box, label);
}

// Counts the records before reading them, so an oversized sheet fails before this drawing adds
// anything. `elements` and `counts` are shared by the drawings of a sheet and have to be passed on
// unchanged between calls.
VuveResult<void> read_elements(xml::Node drawing, std::uint64_t index, SheetElements& elements, PaperSize paper,
                               SheetElementCounts& counts, const CancelProbe& cancel) {
    const std::vector<xml::Node> views = xml::children_named(drawing, "View");
    // The allowance is one more than what is left, so that going over can be noticed. With a limit
    // of 16384 and 16380 used it is 5, and a fifth new record makes 16385, which fails below. The
    // `min` keeps the unsigned subtraction from wrapping.
    const std::uint64_t count = count_records(views, limits::records + 1 - std::min(counts.records, limits::records));
    counts.records += count;
    if (counts.records > limits::records)
        return fail(VuveErrorKind::WorkLimit, "More than 16384 element records on the source sheet");
    // Returns before the placement is worked out, so a drawing with several views but no records
    // raises no issue. From here on there is at least one view, which `views.front()` relies on.
    if (count == 0) return {};
    const auto placement = detail::single_view_placement(drawing, views.size(), index, paper,
                                                         "Drawing has multiple element record views", elements.diagnostics);
    // Without a placement the drawing is skipped and the sheet goes on.
    if (!placement) return {};

    RecordReader reader(index, *placement, elements, counts);
    // Runs on through the three loops, so cancellation is probed at an even interval over all
    // records of the drawing, starting with the first.
    std::uint64_t walked = 0;
    const auto next = [&] { return model::check_canceled(cancel, cancelled_text); };
    const xml::Node view = views.front();
    for (const xml::Node zone : zones_of(view)) {
        if (walked++ % limits::cancel_interval == 0) TRY(next());
        // `zone` returns its own error and `record` decides whether it ends the read; the loops
        // below work the same way.
        TRY(reader.record(reader.zone(zone)));
    }
    for (const xml::Node label : labels_of(view)) {
        if (walked++ % limits::cancel_interval == 0) TRY(next());
        TRY(reader.record(reader.label(label)));
    }
    for (const xml::Node link : element_links_of(view)) {
        if (walked++ % limits::cancel_interval == 0) TRY(next());
        TRY(reader.record(reader.element_link(link)));
    }
    return {};
}

}  // namespace korvel_vuve::metadata::sheet_elements

namespace korvel_vuve::metadata {

// Walks the drawings of the sheet in `row` and collects their records into one result. The walk
// supplies the paper size to the callback and fills in the diagnostics and paper of the result.
VuveResult<sheet_elements::SheetElements> read_sheet_element_geometry(const VuveProject& project, std::uint64_t row,
                                                                      const CancelProbe& cancel) {
    // The records of a large sheet select up to 16 MiB of its layout, read with the large limits.
    static const detail::SheetWalk walk{detail::SheetWalk::Reading::Elements,
                                        xml::stream::SelectionProfile::ElementGeometry, xml::limits::large,
                                        sheet_elements::cancelled_text,
                                        "Sheet element geometry has no multipage addressing"};
    sheet_elements::SheetElements out;
    // Lives outside the callback, so the record and reference limits hold for the sheet and not
    // for each drawing.
    sheet_elements::SheetElementCounts counts;
    TRY(detail::walk_sheet_drawings(
        project, row, walk, cancel,
        [&](xml::Node drawing, std::uint64_t index, PaperSize paper) {
            return sheet_elements::read_elements(drawing, index, out, paper, counts, cancel);
        },
        out.diagnostics, out.paper));
    return out;
}

// Reads the layout summary of a sheet, with its row and GUID, and not the placed records of
// `read_sheet_element_geometry`; the narrower `Drawings` selection serves for that.
VuveResult<SheetMetadata> read_sheet_elements(const VuveProject& project, std::uint64_t row, const CancelProbe& cancel) {
    TRY(model::check_canceled(cancel, sheet_elements::cancelled_text));
    const project::LayoutDocument layout =
        TRY(project::sheet_layout(project, row, xml::stream::SelectionProfile::Drawings, cancel));
    const auto& identity = project.opened.entries[row].guid;
    if (!identity) return fail(VuveErrorKind::Missing, "Missing source item GUID");
    const BxpkMember* member = TRY(project::member(project, layout.member_index));
    auto summary = read_layouts(layout.text);
    // `read_layouts` sees nothing but text, so the member path is added to its error here.
    if (!summary) return std::unexpected(std::move(summary.error()).with_member_path(member->path));
    // The project and the cancel probe are checked after the reading, so a summary is discarded if
    // either fails by then.
    TRY(project.check_valid());
    TRY(model::check_canceled(cancel, sheet_elements::cancelled_text));
    return SheetMetadata{row, *identity, std::move(*summary)};
}

}  // namespace korvel_vuve::metadata
