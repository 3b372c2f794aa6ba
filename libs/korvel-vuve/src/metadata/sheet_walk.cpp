/*
 * Finds a sheet's layout, parses it and hands its drawings one by one to a reader callback
 * supplied by the caller. walk_sheet_drawings does the project lookups and size check, then
 * walk_layout parses the text, fills in the paper size and runs the callback. The two are split so
 * that failures from parsing onward, and the diagnostics collected meanwhile, can be given the
 * layout member's path in one place. Link readings leave the opening and closing cancellation and
 * validity checks to the caller; element readings get them here. Callbacks can use
 * single_view_placement to place a drawing that must not have several views.
 */
#include "metadata/sheet_walk.hpp"

#include "korvel_base/result.hpp"
#include "korvel_vuve/metadata/drawings.hpp"
#include "korvel_vuve/metadata/publisher_item.hpp"
#include "korvel_vuve/metadata/sheet_links.hpp"
#include "korvel_vuve/model/cancel.hpp"

namespace korvel_vuve::metadata::detail {

namespace {

// Steps from the parsed layout on; their failures are given the layout member's path.
VuveResult<void> walk_layout(const CatalogContent::Sheet& sheet, const Guid& identity,
                             const project::LayoutDocument& layout, const SheetWalk& walk, const CancelProbe& cancel,
                             const DrawingReader& read_drawing, PaperSize& paper) {
    const xml::Document document = TRY(xml::parse_document(layout.text, walk.limits));
    const xml::Node root = document.root_element();
    const SheetDescriptor descriptor = TRY(read_publisher_item(root, identity));
    // Set before the checks below, so a view item, which succeeds without any drawing being read,
    // still reports its paper size.
    paper = PaperSize{descriptor.width, descriptor.height};
    // Both the item's own descriptor and the catalog entry must say one page; disagreement is
    // refused just like a real multipage sheet.
    if (descriptor.pages != 1 || sheet.page_count != 1)
        return fail(VuveErrorKind::Unsupported, std::string(walk.multipage_text));
    if (!sheet.page_count_confirmed) return fail(VuveErrorKind::Missing, "Source sheet page count could not be verified");
    if (descriptor.is_view) return {};

    const xml::Node element = TRY(catalog::pages::layout_or_view_node(root));
    std::uint64_t index = 0;
    for (const xml::Node drawing : layout_drawings(element)) {
        TRY(model::check_canceled(cancel, walk.cancelled_text));
        TRY(read_drawing(drawing, index, paper));
        // Counts each drawing the reader accepted, including those it only recorded an issue for,
        // so the index stays the drawing's position in the layout.
        ++index;
    }
    return {};
}

}  // namespace

VuveResult<void> walk_sheet_drawings(const VuveProject& project, std::uint64_t row, const SheetWalk& walk,
                                     const CancelProbe& cancel, const DrawingReader& read_drawing,
                                     std::vector<VuveError>& diagnostics, PaperSize& paper) {
    const bool links = walk.reading == SheetWalk::Reading::Links;
    if (!links) TRY(model::check_canceled(cancel, walk.cancelled_text));
    if (links && row >= project.opened.entries.size()) return fail(VuveErrorKind::Missing, "Missing source occurrence");
    const CatalogContent::Sheet* sheet = TRY(project::sheet_entry(project, row));
    const auto& identity = project.opened.entries[row].guid;
    if (!identity) return fail(VuveErrorKind::Missing, "Missing source item GUID");

    // An oversized layout is refused before any byte of it is read.
    if (sheet->publisher_item && *sheet->publisher_item < project.opened.publisher_items.size()) {
        // Without a single layout member there is no size to test here, and sheet_layout is called
        // directly.
        if (const auto index = sheet->layout.single()) {
            const BxpkMember* member = TRY(project::member(project, *index));
            TRY(sheet_links::check_layout_size(member->length));
        }
    }
    const project::LayoutDocument layout = TRY(project::sheet_layout(project, row, walk.profile, cancel));
    const BxpkMember* member = TRY(project::member(project, layout.member_index));

    // Kept as a value instead of using TRY, because the diagnostics must get their path even when
    // the walk failed.
    auto walked = walk_layout(*sheet, *identity, layout, walk, cancel, read_drawing, paper);
    // This overwrites the path of whatever the vector holds, so callers should pass in only
    // diagnostics that belong to this layout.
    for (VuveError& diagnostic : diagnostics) diagnostic.path = member->path;
    if (!walked) return std::unexpected(std::move(walked.error()).with_member_path(member->path));
    if (!links) {
        TRY(project.check_valid());
        TRY(model::check_canceled(cancel, walk.cancelled_text));
    }
    return {};
}

std::optional<DrawingPlacement> single_view_placement(xml::Node drawing, std::size_t views, std::uint64_t index,
                                                      PaperSize paper, std::string_view several_views,
                                                      std::vector<VuveError>& issues) {
    // Tested before the placement, so a drawing with several views yields one Ambiguous issue and
    // no placement error. Zero views are not refused here.
    if (views > 1) {
        push_drawing_issue(issues, index, vuve_error(VuveErrorKind::Ambiguous, std::string(several_views)));
        return std::nullopt;
    }
    auto placement = drawing_placement(drawing, paper);
    if (!placement) {
        push_drawing_issue(issues, index, std::move(placement.error()));
        return std::nullopt;
    }
    return *placement;
}

}  // namespace korvel_vuve::metadata::detail
