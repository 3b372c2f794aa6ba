// The project's index of published link targets: one scan of the layout of every first-page
// sheet, each layout read once however many sheets show it.
#include <map>
#include <set>

#include "korvel_base/result.hpp"
#include "korvel_base/unicode.hpp"
#include "korvel_vuve/metadata/drawings.hpp"
#include "korvel_vuve/metadata/publisher_item.hpp"
#include "korvel_vuve/metadata/sheet_links.hpp"
#include "korvel_vuve/model/cancel.hpp"
#include "korvel_vuve/xml/values.hpp"

namespace korvel_vuve::metadata::sheet_links {

namespace {

// A layout's own keys, each with the drawing that claims it (none when the key is the layout's
// or several drawings claim it).
using LayoutKeys = std::map<TargetKey, std::optional<TargetDrawing>>;

struct Scan {
    const VuveProject& project;
    const CancelProbe& cancel;
    // Layout bytes that may still be read, shared by the groups of one scan.
    std::uint64_t budget = limits::scan_bytes;
    LinkTargetIndex index;
    // Set when the index itself is full, which ends the whole scan.
    std::optional<VuveError> full;
};

// An id that does not parse is treated as absent: it publishes no key and raises no diagnostic.
std::optional<Guid> guid_of(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    const auto guid = Guid::parse(*text);
    if (!guid) return std::nullopt;
    return *guid;
}

TargetDrawing drawing_part(xml::Node drawing, std::uint64_t number, const std::vector<std::string>& layout_path,
                           PaperSize page_size) {
    TargetDrawing part;
    part.number = number;
    part.page_size = page_size;
    part.id = guid_of(xml::attribute(drawing, "id"));
    if (const auto name = xml::attribute(drawing, "name")) {
        // Trimmed before it is cut to length, so leading blanks use up none of the limit. A name
        // of blanks only is left unset.
        const std::string_view trimmed = xml::limit_chars(korvel_base::unicode::trim(*name), limits::drawing_name_chars);
        if (!trimmed.empty()) part.name = std::string(trimmed);
    }
    part.frame = drawing_frame(drawing);
    // A bad frame does not drop the drawing: the error stays in the part and travels with its link
    // targets. It gains the drawing's zero-based number, and the layout's path when it has none of
    // its own.
    if (!part.frame) {
        VuveError& failure = part.frame.error();
        failure.message = "Drawing " + std::to_string(number) + ": " + failure.message;
        if (failure.path.empty()) failure.path = layout_path;
    }
    return part;
}

// The keys the drawings of one layout publish, beside the layout's own.
VuveResult<LayoutKeys> layout_keys(const Scan& scan, xml::Node layout, const Guid& layout_identity,
                                   const std::vector<std::string>& layout_path, PaperSize page_size) {
    LayoutKeys keys;
    // A key is a kind plus a guid, so a drawing or view point with the same guid as the layout
    // gets its own key and does not collide with this one.
    keys.emplace(TargetKey{SheetLinkTarget::Layout, layout_identity}, std::nullopt);
    std::uint64_t number = 0;
    for (const xml::Node drawing : layout_drawings(layout)) {
        TRY(model::check_canceled(scan.cancel, texts::cancelled));
        // Collected as a set first: two views of one drawing with the same view point must count
        // as one claim, or the second would look like a rival drawing below.
        std::set<TargetKey> own;
        if (const auto id = guid_of(xml::attribute(drawing, "id"))) own.insert({SheetLinkTarget::Drawing, *id});
        for (const xml::Node view : xml::children_named(drawing, "View"))
            if (const auto point = guid_of(xml::attribute(view, "viewPointId")))
                own.insert({SheetLinkTarget::ViewPoint, *point});
        if (!own.empty()) {
            const TargetDrawing part = drawing_part(drawing, number, layout_path, page_size);
            for (const TargetKey& key : own) {
                const auto [at, fresh] = keys.try_emplace(key, part);
                // If drawings 0 and 2 both publish view point P, the key stays but its drawing is
                // cleared, so links still reach the layout without naming a drawing. Further
                // claims leave it cleared.
                if (!fresh) at->second.reset();
            }
        }
        if (keys.size() > limits::target_keys) return fail(VuveErrorKind::WorkLimit, std::string(texts::key_limit));
        // Advances for drawings without keys too, so the number is the position in the layout and
        // not a count of targets.
        ++number;
    }
    return keys;
}

// Which sheets of a group can carry the layout's targets: the first refusal's kind, or the places.
TargetEntry places_of(const Scan& scan, const std::vector<std::uint64_t>& sheets,
                      const std::vector<std::expected<void, VuveErrorKind>>& status,
                      const std::optional<TargetDrawing>& drawing) {
    std::vector<LinkTarget> places;
    std::optional<VuveErrorKind> refusal;
    // status runs parallel to sheets. If three sheets are Missing, usable and usable, the entry
    // holds two places and the refusal is ignored; only when none is usable does the first
    // refusal, in row order, become the entry.
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        if (!status[i]) {
            if (!refusal) refusal = status[i].error();
            continue;
        }
        const auto* sheet = scan.project.opened.entries[sheets[i]].content.sheet();
        places.push_back(LinkTarget{sheets[i], sheet->page, drawing});
    }
    if (places.empty() && refusal) return *refusal;
    return places;
}

// Different layouts can publish the same key. Two lists of places are joined, a list replaces an
// earlier refusal, and a later refusal changes nothing.
VuveResult<void> merge(LinkTargetIndex& index, const TargetKey& key, TargetEntry entry) {
    if (index.targets.size() >= limits::target_keys) return fail(VuveErrorKind::WorkLimit, std::string(texts::key_limit));
    const auto [at, fresh] = index.targets.try_emplace(key, entry);
    if (fresh) return {};
    auto* added = std::get_if<std::vector<LinkTarget>>(&entry);
    if (!added) return {};  // a refusal never replaces what is known
    if (auto* present = std::get_if<std::vector<LinkTarget>>(&at->second)) {
        for (LinkTarget& place : *added) {
            // Places beyond the limit are left out without an error, so a long list does not end
            // the scan.
            if (present->size() >= limits::targets_per_key) break;
            present->push_back(std::move(place));
        }
    } else {
        at->second = std::move(entry);
    }
    return {};
}

// Steps 3 to 6 of one group: the layout read and its keys collected.
VuveResult<std::optional<LayoutKeys>> read_group_layout(Scan& scan, const CatalogContent::Sheet& first,
                                                        const Guid& identity, const BxpkMember& layout_member,
                                                        std::uint32_t& pages) {
    TRY(check_layout_size(layout_member.length));
    // Tested before the subtraction, which would otherwise wrap around in unsigned arithmetic. The
    // length is charged before the read, so a layout that then fails to parse has still used its
    // share.
    if (layout_member.length > scan.budget)
        return fail(VuveErrorKind::WorkLimit, "Target metadata exceeds 128 MiB scan budget");
    scan.budget -= layout_member.length;

    const project::LayoutDocument layout =
        TRY(project::layout_document(scan.project, first, xml::stream::SelectionProfile::ElementScan, scan.cancel));
    const xml::Document document = TRY(xml::parse_document(layout.text, xml::limits::standard));
    const xml::Node root = document.root_element();
    const SheetDescriptor descriptor = TRY(read_publisher_item(root, identity));
    pages = descriptor.pages;
    // A view publishes no targets. The empty optional tells scan_group to leave the group out
    // without reporting a failure.
    if (descriptor.is_view) return std::optional<LayoutKeys>{};
    const xml::Node element = TRY(catalog::pages::layout_or_view_node(root));
    return std::optional<LayoutKeys>{TRY(layout_keys(scan, element, descriptor.member_identity, layout_member.path,
                                                     PaperSize{descriptor.width, descriptor.height}))};
}

// One group of sheets that show the same layout; the failure is the layout's.
VuveResult<void> scan_group(Scan& scan, std::size_t item, const std::vector<std::uint64_t>& sheets) {
    TRY(model::check_canceled(scan.cancel, texts::cancelled));
    const auto& opened = scan.project.opened;
    if (item >= opened.publisher_items.size()) return fail(VuveErrorKind::Missing, "Missing target layout record");
    // The first sheet stands for the whole group: its identity and layout member are used for the
    // one read. scan_link_targets creates a group only by adding a sheet row, so front() exists
    // and sheet() is not null here.
    const CatalogEntry& first_entry = opened.entries[sheets.front()];
    if (!first_entry.guid) return fail(VuveErrorKind::Missing, "Missing target publishing identity");
    const CatalogContent::Sheet& first = *first_entry.content.sheet();
    const auto member_index = first.layout.single();
    if (!member_index) return fail(VuveErrorKind::Malformed, std::string(project::invalid_member_text));
    const BxpkMember* layout_member = TRY(project::member(scan.project, *member_index));

    std::uint32_t pages = 1;
    auto keys = read_group_layout(scan, first, *first_entry.guid, *layout_member, pages);
    // Failures from reading the layout get its member path here, so read_group_layout need not add
    // it.
    if (!keys) return std::unexpected(std::move(keys.error()).with_member_path(layout_member->path));
    if (!*keys) return {};

    std::vector<std::expected<void, VuveErrorKind>> status;
    // Worked out once per sheet and then used for each key of the layout, as a sheet's status does
    // not depend on the key.
    for (const std::uint64_t row : sheets) status.push_back(sheet_target_status(scan.project, row, pages));
    for (const auto& [key, drawing] : **keys) {
        auto merged = merge(scan.index, key, places_of(scan, sheets, status, drawing));
        if (!merged) {
            // A full index is reported through scan.full while the function itself returns
            // success, so the caller must look there first. Otherwise it would pass for a finished
            // group.
            scan.full = std::move(merged.error());
            break;
        }
    }
    return {};
}

}  // namespace

// Decides whether one sheet can be a link's destination. Both page counts, the layout's and the
// sheet's own, must be 1, and the sheet must have exactly one package member.
std::expected<void, VuveErrorKind> sheet_target_status(const VuveProject& project, std::uint64_t row,
                                                       std::uint32_t pages) {
    const auto& entries = project.opened.entries;
    // A row out of range or without a sheet leaves candidate null and is left to sheet_entry
    // below.
    const auto* candidate = row < entries.size() ? entries[row].content.sheet() : nullptr;
    if (pages != 1 || (candidate && candidate->page_count != 1)) return std::unexpected(VuveErrorKind::Unsupported);
    const auto sheet = project::sheet_entry(project, row);
    if (!sheet) return std::unexpected(sheet.error().kind);
    switch ((*sheet)->package.kind) {
    case MemberLookup::Kind::Missing: return std::unexpected(VuveErrorKind::Missing);
    case MemberLookup::Kind::Many: return std::unexpected(VuveErrorKind::Ambiguous);
    case MemberLookup::Kind::One: break;
    }
    // A page count of 1 is not enough by itself; unless it is confirmed, the sheet is refused as
    // Missing.
    if (!(*sheet)->page_count_confirmed) return std::unexpected(VuveErrorKind::Missing);
    return {};
}

VuveResult<LinkTargetIndex> scan_link_targets(const VuveProject& project, const CancelProbe& cancel) {
    Scan scan{project, cancel};
    // An ordered map filled in row order, so groups are scanned by ascending item and their sheets
    // by ascending row. Merged places and diagnostics therefore come out in the same order for the
    // same project.
    std::map<std::size_t, std::vector<std::uint64_t>> groups;
    const auto& entries = project.opened.entries;
    for (std::uint64_t row = 0; row < entries.size(); ++row) {
        const auto* sheet = entries[row].content.sheet();
        if (!sheet || sheet->page != 1) continue;
        if (sheet->publisher_item) {
            groups[*sheet->publisher_item].push_back(row);
        } else {
            // Without a publisher item the sheet belongs to no group, so its targets are left out
            // and a diagnostic says so while the scan goes on.
            scan.index.diagnostics.push_back(vuve_error(
                VuveErrorKind::Missing, "Cannot inspect target identities on sheet occurrence " + std::to_string(row)));
        }
    }
    for (const auto& [item, sheets] : groups) {
        auto scanned = scan_group(scan, item, sheets);
        // Must come before the test of scanned, which holds success when the index is full.
        if (scan.full) return std::unexpected(std::move(*scan.full));
        if (scanned) continue;
        // Kinds accepted by ends_reading stop the scan. Other failures cost only their own group
        // and are kept as diagnostics, so a successful result can still lack the targets of some
        // layouts.
        if (ends_reading(scanned.error().kind)) return std::unexpected(std::move(scanned.error()));
        scan.index.diagnostics.push_back(std::move(scanned.error()));
    }
    return std::move(scan.index);
}

}  // namespace korvel_vuve::metadata::sheet_links
