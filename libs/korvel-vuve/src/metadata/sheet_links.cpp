// The links of one drawing of a layout, and the resolution of a link against the project's
// published targets.
#include "korvel_vuve/metadata/sheet_links.hpp"

#include "korvel_base/result.hpp"
#include "metadata/sheet_walk.hpp"

namespace korvel_vuve::metadata::sheet_links {

namespace {

// The comparison is exact and case-sensitive. A link with another type, or none, is passed over by
// read_links without being counted or reported.
bool is_typed(xml::Node element) {
    const auto type = xml::attribute(element, "type");
    return type && (*type == "ViewPoint" || *type == "Drawing" || *type == "Layout");
}

// The `Link` elements of a view's link lists, in document order.
std::vector<xml::Node> view_links(xml::Node view) {
    return xml::children_named(xml::children_named(view, "LinkList"), "Link");
}

// The subtype decides as much as the type: "Drawing" is accepted bare or with "IES", "ViewPoint"
// only bare, and "Layout" only with "IES". So "Layout" without a subtype yields nothing, which
// read_link reports as Unsupported.
std::optional<SheetLinkTarget> target_of(std::string_view type, std::optional<std::string_view> subtype) {
    if (type == "ViewPoint" && !subtype) return SheetLinkTarget::ViewPoint;
    if (type == "Drawing" && (!subtype || *subtype == "IES")) return SheetLinkTarget::Drawing;
    if (type == "Layout" && subtype && *subtype == "IES") return SheetLinkTarget::Layout;
    return std::nullopt;
}

// One typed link of the drawing's view; a fault of the link is recorded and the link skipped.
void read_link(xml::Node element, std::uint64_t index, const DrawingPlacement& placement, SheetLinks& out) {
    auto shape = check_link_shape(element, placement);
    if (!shape) return push_drawing_issue(out.diagnostics, index, std::move(shape.error()));
    // The shape is checked first, so a badly formed link is reported even if it would not show. A
    // well-formed but invisible one is dropped silently, before its GUID or target type is looked
    // at.
    if (!shape->visible()) return;

    const auto guid = Guid::parse(xml::attribute(element, "guid").value_or(""));
    if (!guid || guid->is_nil())
        return push_drawing_issue(out.diagnostics, index,
                                  vuve_error(VuveErrorKind::Malformed, "Link requires a nonzero target GUID"));
    const auto subtype = xml::attribute(element, "subtype");
    const auto target = target_of(xml::attribute(element, "type").value_or(""), subtype);
    if (!target)
        return push_drawing_issue(out.diagnostics, index,
                                  vuve_error(VuveErrorKind::Unsupported, "Unknown sheet link target type"));

    SheetLink link;
    if (const auto marker = xml::attribute(element, "sourceMarker")) {
        if (*marker == "0") {
            link.source_marker = SourceMarker::Hidden;
        } else if (*marker == "1") {
            link.source_marker = SourceMarker::Shown;
        } else {
            // Unlike the faults above, this one does not drop the link: it is still added, with
            // `source_marker` left at its default.
            push_drawing_issue(out.diagnostics, index, vuve_error(VuveErrorKind::Unsupported, "Unknown sourceMarker flag"));
        }
    }
    link.outline = std::move(shape->outline);
    link.drawing = index;
    link.anchor = shape->anchor;
    link.ies = subtype && *subtype == "IES";
    link.target_kind = *target;
    link.target = *guid;
    out.links.push_back(std::move(link));
}

}  // namespace

// Each typed link spends one unit of the allowance, and `stop` is set once none is left. An
// untyped element costs nothing but still reports `stop` when the allowance is already zero.
TypedLinkCount count_typed_link(std::uint32_t& allowance, std::uint32_t count, xml::Node element) {
    if (!is_typed(element)) return {count, allowance == 0};
    if (allowance > 0) --allowance;
    return {count + 1, allowance == 0};
}

// A layout of exactly the limit passes; one byte more is refused.
VuveResult<void> check_layout_size(std::uint64_t bytes) {
    if (bytes > limits::layout_bytes) return fail(VuveErrorKind::WorkLimit, std::string(texts::too_large));
    return {};
}

VuveResult<PlacedBox> check_link_shape(xml::Node link, const DrawingPlacement& placement) {
    if (!check_element_content(link, {"box", "guid", "type", "subtype", "sourceMarker"}, std::nullopt))
        return fail(VuveErrorKind::Unsupported, "Unsupported sheet link shape or attributes");
    const auto box = xml::attribute(link, "box");
    if (!box) return fail(VuveErrorKind::Missing, "Missing link box");
    return place_box(placement, *box, "Link");
}

// Runs in two passes: the first only counts typed links and enforces the sheet-wide limit, the
// second reads them. Only the limit makes this fail; placement and link faults become diagnostics,
// so the walk goes on to the next drawing.
VuveResult<void> read_links(xml::Node drawing, std::uint64_t index, SheetLinks& links, PaperSize paper,
                            std::uint32_t& typed_links) {
    const std::vector<xml::Node> views = xml::children_named(drawing, "View");

    // A bounded walk first: the typed links of every view count, whatever becomes of them.
    std::uint32_t allowance = limits::typed_links + 1 - std::min(typed_links, limits::typed_links);
    // The allowance is one more than what remains, so the walk can go just far enough to prove the
    // limit broken. Taking the 4096 of the message below, 4000 links already counted leave 97;
    // stopping at the 97th gives 4097, which fails.
    std::uint32_t count = 0;
    bool stop = false;
    for (std::size_t v = 0; v < views.size() && !stop; ++v)
        for (const xml::Node link : view_links(views[v])) {
            const TypedLinkCount counted = count_typed_link(allowance, count, link);
            count = counted.count;
            // The break leaves only the inner loop; `stop` in the outer condition ends the walk
            // over the views.
            if ((stop = counted.stop)) break;
        }
    typed_links += count;
    if (typed_links > limits::typed_links)
        return fail(VuveErrorKind::WorkLimit, "More than 4096 typed links on the source sheet");
    // Leaving before placement means a drawing with several views but no typed links raises no
    // issue.
    if (count == 0) return {};
    const auto placement = detail::single_view_placement(drawing, views.size(), index, paper,
                                                         "Drawing has multiple link source views", links.diagnostics);
    if (!placement) return {};
    // A nonzero count proves there is at least one view, and single_view_placement has refused
    // more than one, so front() is the only view.
    for (const xml::Node link : view_links(views.front()))
        if (is_typed(link)) read_link(link, index, *placement, links);
    return {};
}

VuveResult<std::vector<LinkTarget>> lookup_target(const LinkTargetIndex& index, const TargetKey& key) {
    const auto found = index.targets.find(key);
    if (found == index.targets.end()) {
        // With diagnostics in the index, an absent key does not prove the target unpublished, so
        // the answer is Unsupported instead of Missing.
        if (!index.diagnostics.empty()) return fail(VuveErrorKind::Unsupported, std::string(texts::unchecked));
        return fail(VuveErrorKind::Missing, std::string(texts::not_published));
    }
    // An entry holds either an error kind or a list of targets; the kind is returned with a fixed
    // text.
    if (const auto* kind = std::get_if<VuveErrorKind>(&found->second))
        return fail(*kind, std::string(texts::no_sheet_page));
    const auto& targets = std::get<std::vector<LinkTarget>>(found->second);
    if (targets.empty()) return fail(VuveErrorKind::Missing, std::string(texts::not_published));
    return targets;
}

// Sets both fields on either path, so a link resolved again keeps nothing stale: it ends with a
// non-empty `targets` and no error, or with an error and no targets.
void resolve_target(SheetLink& link, const LinkTargetIndex& index) {
    auto found = lookup_target(index, TargetKey{link.target_kind, link.target});
    if (found) {
        link.unresolved.reset();
        link.targets = std::move(*found);
    } else {
        link.unresolved = std::move(found.error());
        link.targets.clear();
    }
}

}  // namespace korvel_vuve::metadata::sheet_links
