// The drawings of a sheet's layout.
#include "korvel_vuve/metadata/drawings.hpp"

#include "korvel_base/result.hpp"
#include "korvel_vuve/metadata/publisher_item.hpp"
#include "korvel_vuve/model/cancel.hpp"

namespace korvel_vuve::metadata {

namespace {

// Shared by the probes at the start and end of read_drawing, so both report cancellation with the
// same words.
constexpr std::string_view cancelled_text = "Drawing loading canceled";

// Absent text and text that does not parse both give an empty result, so callers cannot tell a
// missing identity from a malformed one.
std::optional<Guid> guid_of(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    const auto guid = Guid::parse(*text);
    if (!guid) return std::nullopt;
    return *guid;
}

}  // namespace

// The scale summary, the drawing entries and the link target scan walk this same list, so a
// drawing's position, counted from zero, means the same in each.
std::vector<xml::Node> layout_drawings(xml::Node layout) {
    return xml::children_named(layout, "Drawing", xml::NamespaceRule::Ignored);
}

VuveResult<LayoutDrawingGeometry> read_drawing_placement(xml::Node drawing) { return read_drawing_geometry(drawing); }

std::vector<DrawingEntry> read_drawing_entries(xml::Node layout, std::span<const xml::stream::DrawingRange> ranges) {
    std::vector<DrawingEntry> entries;
    std::uint64_t index = 0;
    for (const xml::Node drawing : layout_drawings(layout)) {
        DrawingEntry entry;
        entry.index = index;
        // Ranges pair with drawings by position alone. With two ranges and three drawings, indexes
        // 0 and 1 take the ranges and index 2 falls back to the range of its parsed node.
        entry.range = index < ranges.size() ? ByteSpan{ranges[index].start, ranges[index].end} : drawing.range();
        entry.id = guid_of(xml::attribute(drawing, "id"));
        entry.name = std::string(xml::attribute(drawing, "name").value_or(untitled_drawing));
        // The lookup's error is dropped on purpose of listing: a drawing with no View, or with
        // two, still gets an entry, only without a view point.
        if (const auto view = single_child_lookup(drawing, "View"))
            entry.view_point = guid_of(xml::attribute(*view, "viewPointId"));
        // Stored without TRY, so a placement that cannot be read stays a matter of this entry and
        // the loop goes on to the next drawing.
        entry.placement = read_drawing_placement(drawing);
        entries.push_back(std::move(entry));
        ++index;
    }
    return entries;
}

VuveResult<SheetDrawing> read_drawing(const VuveProject& project, std::uint64_t row, const CancelProbe& cancel) {
    TRY(model::check_canceled(cancel, cancelled_text));
    TRY(project.check_valid());
    project::LayoutDocument layout =
        TRY(project::sheet_layout(project, row, xml::stream::SelectionProfile::Drawings, cancel));
    const auto& entries = project.opened.entries;
    // The row is tested before entries[row] is touched, and the guid is dereferenced below to read
    // the publisher item.
    if (row >= entries.size() || !entries[row].guid)
        return fail(VuveErrorKind::Missing, "Missing sheet publishing identity");

    // One parse serves both the descriptor and the drawings.
    auto document = xml::parse_document(layout.text, xml::limits::standard);
    if (!document) return std::unexpected(xml_failure(std::move(document.error())));
    const xml::Node root = document->root_element();
    auto item = read_publisher_item(root, *entries[row].guid);
    if (!item) return std::unexpected(std::move(item.error()));

    SheetDrawing out;
    // A view has no Layout element to look up, so its drawing list stays empty instead of failing
    // as Missing.
    if (!item->is_view) {
        const xml::Node element = TRY(single_child_lookup(root, "Layout"));
        out.drawings = read_drawing_entries(element, layout.drawings);
    }
    // Tested again after the work, so a project that became invalid during the read yields an
    // error and not a result.
    TRY(project.check_valid());
    TRY(model::check_canceled(cancel, cancelled_text));
    out.item = std::move(*item);
    // Moved out only now, after parsing and the reading of entries are done with the text.
    out.layout_text = std::move(layout.text);
    out.entry = row;
    out.layout_member = layout.member_index;
    out.layout_length = layout.member_length;
    return out;
}

// Only the kind and the message are carried over; a member path on the parse failure is not.
VuveError xml_failure(VuveError parse_failure) { return vuve_error(parse_failure.kind, std::move(parse_failure.message)); }

// The level counts only when has_level is set. The failure is flattened to its diagnostic text, so
// callers of this function no longer see its kind.
std::expected<DrawingModelPlacement, std::string> drawing_geometry_read(const DrawingGeometry& record, double page_width,
                                                                        double page_height, bool has_level,
                                                                        double level) {
    const StoryElevation story = has_level ? StoryElevation::found(level) : StoryElevation{};
    auto placement = check_drawing_geometry(record, page_width, page_height, story);
    if (!placement) return std::unexpected(placement.error().diagnostic_text());
    return std::move(*placement);
}

// Keeps the two failures apart, Missing for no child and Ambiguous for several, with the child's
// name as the whole message. Where that difference does not matter, only_child gives a plain
// optional.
VuveResult<xml::Node> single_child_lookup(xml::Node element, std::string_view name) {
    const std::vector<xml::Node> children = xml::children_named(element, name);
    if (children.empty()) return fail(VuveErrorKind::Missing, std::string(name));
    if (children.size() > 1) return fail(VuveErrorKind::Ambiguous, std::string(name));
    return children.front();
}

}  // namespace korvel_vuve::metadata
