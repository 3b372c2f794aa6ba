/*
 * Looks up the sheets, layout documents and member pictures of an opened project by row or member
 * index. Row and index are checked against their lists before use, and a bad one gives an error.
 * Layout text and page size are taken from the publisher item when it already holds them, and
 * otherwise read from the layout member. Errors from parsing or decoding get the member's path
 * added here.
 */
#include "korvel_vuve/project.hpp"

#include "korvel_base/result.hpp"
#include "korvel_vuve/metadata/publisher_item.hpp"

namespace korvel_vuve::project {

namespace {

// The catalog's findings about the item preview concern a picture the sheet can do without.
bool is_notice(const VuveError& failure) { return failure.role == VuveErrorRole::Preview; }

// Null covers both a sheet without a publisher item and an index past the list. sheet_layout
// refuses that as Missing, while layout_document goes on to read the member.
const PublisherItem* layout_record(const VuveProject& project, const CatalogContent::Sheet& sheet) {
    if (!sheet.publisher_item || *sheet.publisher_item >= project.opened.publisher_items.size()) return nullptr;
    return &project.opened.publisher_items[*sheet.publisher_item];
}

}  // namespace

// Preview findings are passed over, so null means nothing stands in the way of using the sheet.
// The pointer refers into the entry.
const VuveError* first_failure(const CatalogEntry& entry) {
    for (const VuveError& failure : entry.failures)
        if (!is_notice(failure)) return &failure;
    return nullptr;
}

VuveResult<const CatalogContent::Sheet*> sheet_entry(const VuveProject& project, std::uint64_t row) {
    const auto& entries = project.opened.entries;
    if (row >= entries.size()) return fail(VuveErrorKind::Missing, "publishing occurrence does not exist");
    const CatalogEntry& entry = entries[row];
    const CatalogContent::Sheet* sheet = entry.content.sheet();
    if (sheet == nullptr) return fail(VuveErrorKind::Unsupported, "publishing entry is not a 2D sheet");
    // Comes after the type check, so a row that is not a sheet is reported as such even if it also
    // has failures.
    if (const VuveError* failure = first_failure(entry)) return std::unexpected(*failure);
    return sheet;
}

// The pointer refers into the project's member list and holds only as long as that list is
// unchanged.
VuveResult<const BxpkMember*> member(const VuveProject& project, std::uint64_t index) {
    if (index >= project.opened.members.size()) return fail(VuveErrorKind::Malformed, std::string(invalid_member_text));
    return &project.opened.members[index];
}

// Runs the checks that need no member read first, then leaves the work to layout_document. Unlike
// that function, it insists on a publisher item.
VuveResult<LayoutDocument> sheet_layout(const VuveProject& project, std::uint64_t row,
                                        xml::stream::SelectionProfile profile, const CancelProbe& cancel) {
    if (cancel.is_cancelled()) return fail(VuveErrorKind::Cancelled, "Layout metadata reading canceled");
    TRY(project.check_valid());
    if (project.is_bxcn())
        return fail(VuveErrorKind::Unsupported, "BXCN binary sheet descriptors are not interpreted");
    const CatalogContent::Sheet* sheet = TRY(sheet_entry(project, row));
    if (layout_record(project, *sheet) == nullptr) return fail(VuveErrorKind::Missing, "Layout metadata unavailable");
    return layout_document(project, *sheet, profile, cancel);
}

VuveResult<LayoutDocument> layout_document(const VuveProject& project, const CatalogContent::Sheet& sheet,
                                           xml::stream::SelectionProfile profile, const CancelProbe& cancel) {
    const auto index = sheet.layout.single();
    if (!index) return fail(VuveErrorKind::Malformed, std::string(invalid_member_text));
    const BxpkMember* layout = TRY(member(project, *index));
    const PublisherItem* record = layout_record(project, sheet);
    // A recorded problem wins over recorded text: the first one is returned and nothing is read.
    if (record != nullptr && !record->problems.empty()) return std::unexpected(record->problems.front());
    // Text already held saves the read. The profile plays no part on this path, and no drawings
    // are passed on.
    if (record != nullptr && record->text) return LayoutDocument{*record->text, *index, layout->length};
    auto selected = TRY(xml::stream::read_selected(*project.source, *layout, profile, cancel));
    return LayoutDocument{std::move(selected.text), *index, layout->length, std::move(selected.drawings)};
}

// Returns the descriptor already parsed when the publisher item has one; otherwise it reads the
// layout with the PageExtent profile and parses that.
VuveResult<SheetDescriptor> layout_physical_size(const VuveProject& project, std::uint64_t row) {
    TRY(project.check_valid());
    const CatalogContent::Sheet* sheet = TRY(sheet_entry(project, row));
    if (const PublisherItem* record = layout_record(project, *sheet); record != nullptr && record->record)
        return *record->record;
    // No probe is passed into this function, so the read below gets a local one.
    const NeverCancelled never;
    const LayoutDocument layout = TRY(sheet_layout(project, row, xml::stream::SelectionProfile::PageExtent, never));
    // Indexing is in range because sheet_entry has already accepted this row.
    const auto& identity = project.opened.entries[row].guid;
    if (!identity) return fail(VuveErrorKind::Missing, "Missing sheet publishing identity");
    const BxpkMember* layout_member = TRY(member(project, layout.member_index));
    auto descriptor = metadata::parse_publisher_item(layout.text, *identity);
    // The parser sees only text and an identity, so the path is added here.
    if (!descriptor) return std::unexpected(std::move(descriptor.error()).with_member_path(layout_member->path));
    return std::move(*descriptor);
}

VuveResult<image::RgbImage> decode_member_image(const VuveProject& project, std::uint64_t index,
                                                const image::DecodeLimits& limits) {
    const BxpkMember* picture = TRY(member(project, index));
    // The encoded size limit applies to the read itself, ahead of decoding, which then gets the
    // full set of limits.
    const auto bytes = TRY(source::read_member_bytes(*project.source, *picture, limits.max_encoded_bytes));
    auto decoded = image::decode(bytes, limits);
    if (!decoded) return std::unexpected(std::move(decoded.error()).with_member_path(picture->path));
    return std::move(*decoded);
}

}  // namespace korvel_vuve::project
