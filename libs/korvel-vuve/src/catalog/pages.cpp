// Sheet items of the catalog: their members, their layout XML (a PublisherItem document) read
// once per member, and the checks made on them.
#include <string>

#include "catalog/common.hpp"
#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"
#include "korvel_base/utf8.hpp"
#include "korvel_vuve/bxcn.hpp"
#include "korvel_vuve/catalog.hpp"
#include "korvel_vuve/xml/values.hpp"

namespace korvel_vuve::catalog::pages {

namespace {

using detail::at_index;

// What sets one member of a sheet item apart: the words used in messages, the extension it is
// looked up by, and the error role its lookup failures carry.
struct Role {
    std::string_view name;
    std::string_view extension;
    VuveErrorRole role;
};

constexpr Role layout_role{"layout XML", "xml", VuveErrorRole::Metadata};
constexpr Role package_role{"sheet package", "bxp", VuveErrorRole::SheetPackage};
constexpr Role preview_role{"item preview (optional)", "png", VuveErrorRole::Preview};

// A lookup that found exactly one member adds nothing. With layout_role, an empty lookup gives
// "missing layout XML member", and two matches give "ambiguous layout XML: 2 members; no candidate
// selected".
void record_lookup(CatalogEntry& entry, const MemberLookup& lookup, const Role& role) {
    if (lookup.kind == MemberLookup::Kind::Missing) {
        entry.failures.push_back(at_index(VuveErrorKind::Missing, "missing " + std::string(role.name) + " member",
                                          entry.span, role.role));
    } else if (lookup.kind == MemberLookup::Kind::Many) {
        entry.failures.push_back(at_index(VuveErrorKind::Ambiguous,
                                          "ambiguous " + std::string(role.name) + ": " +
                                              std::to_string(lookup.indexes.size()) + " members; no candidate selected",
                                          entry.span, role.role));
    }
}

// Blank text between tags does not count, so an item that is merely spread over several lines is
// not taken for one with content.
bool holds_nested_content(xml::Node item) {
    for (xml::Node child : item.children()) {
        if (child.is_element()) return true;
        if (child.is_text() && !detail::is_blank(child.value())) return true;
    }
    return false;
}

// Step 2 of reading a sheet item: the index of its publisher item, read the first time its
// layout member is met.
std::expected<std::optional<std::size_t>, std::string> publisher_item(BuildContext& context, const CatalogEntry& entry,
                                                                      const MemberLookup& layout) {
    const auto member_index = layout.single();
    // No single layout or no GUID means no publisher item, which is not an error: record_lookup
    // has already noted a missing or ambiguous layout.
    if (!member_index || !entry.guid) return std::nullopt;
    // Looked up before the limit is tested, so entries that share a layout share one item and
    // count once. With a limit of 3 and 3 items stored, a known layout still gets its index, while
    // a new one fails.
    if (auto known = context.publisher_item_of_layout.find(*member_index);
        known != context.publisher_item_of_layout.end())
        return known->second;
    if (context.publisher_items.size() >= context.publisher_item_limit)
        return std::unexpected(std::string("layout count resource limit exceeded"));
    if (*member_index >= context.members->size()) return std::unexpected(std::string("invalid catalog member"));

    const BxpkMember& member = (*context.members)[*member_index];
    PublisherItem item;
    // A member that is too long or exceeds what is left of the budget is skipped, not failed: its
    // item stays empty. With 100 bytes left, members of 60, 50 and 40 bytes are read, skipped and
    // read, which leaves 0.
    if (member.length <= limits::layout_bytes && context.layout_xml_budget >= member.length) {
        // Charged before the bytes are obtained, and also when the item was read ahead, so which
        // layouts fit does not depend on where the reading took place.
        context.layout_xml_budget -= member.length;
        if (auto read = detail::take_read_before(context.layouts_read, *member_index))
            item = std::move(*read);
        else
            item = read_sheet_descriptor(read_member(context, member, limits::layout_bytes), member, *entry.guid);
        const bool over_limit = std::any_of(item.problems.begin(), item.problems.end(), [](const VuveError& p) {
            return p.kind == VuveErrorKind::ResourceLimit;
        });
        // An item that hit a resource limit is replaced whole, its problems included, and so looks
        // the same as one skipped for its size.
        if (over_limit) item = PublisherItem{};
    }
    // Empty items are stored and mapped too, so a skipped layout is not tried again. An index is
    // handed out because references into the vector could dangle as it grows.
    const std::size_t index = context.publisher_items.size();
    context.publisher_items.push_back(std::move(item));
    context.publisher_item_of_layout[*member_index] = index;
    return index;
}

}  // namespace

// Problems with single members go into entry.failures and the sheet is still returned. Only an
// error from publisher_item, such as the layout count limit, makes the whole call fail.
std::expected<CatalogContent::Sheet, std::string> read_sheet_entries(BuildContext& context, CatalogEntry& entry,
                                                                     xml::Node item) {
    CatalogContent::Sheet sheet;
    sheet.layout = lookup_member(context.member_index, entry.guid, layout_role.extension);
    sheet.package = lookup_member(context.member_index, entry.guid, package_role.extension);
    sheet.preview = lookup_member(context.member_index, entry.guid, preview_role.extension);
    record_lookup(entry, sheet.layout, layout_role);
    record_lookup(entry, sheet.package, package_role);
    record_lookup(entry, sheet.preview, preview_role);

    sheet.publisher_item = TRY(publisher_item(context, entry, sheet.layout));

    if (const auto package = sheet.package.single()) {
        const auto& members = *context.members;
        // Judged by the kind found from the member's bytes, not by its extension: a "bxp" member
        // without the BXPK trailer tag is reported here.
        if (*package < members.size() && members[*package].kind != BxpkMemberKind::Bxpk) {
            VuveError failure = vuve_error(VuveErrorKind::Unsupported, "sheet package is not the supported BXPK container");
            failure.path = members[*package].path;
            entry.failures.push_back(std::move(failure));
        }
    }
    if (holds_nested_content(item))
        entry.failures.push_back(at_index(VuveErrorKind::Unsupported,
                                          "nested sheet entry content is unsupported; source retained", entry.span));
    // These values are fixed, not taken from the `pages` of the layout, even when that was read;
    // page_count_confirmed stays false to tell users of the sheet so.
    sheet.page = 1;
    sheet.page_count = 1;
    sheet.page_count_confirmed = false;
    return sheet;
}

PublisherItem read_sheet_descriptor(const source::ByteSource& source, const BxpkMember& member,
                                    const Guid& expected_identity) {
    return read_sheet_descriptor(source::read_member_bytes(source, member, limits::layout_bytes), member,
                                 expected_identity);
}

// Takes the result of the read, not bare bytes, so that a failed read becomes a problem of the
// item like a failed parse. The returned item has either a record or one problem.
PublisherItem read_sheet_descriptor(VuveResult<source::Bytes> bytes, const BxpkMember& member,
                                    const Guid& expected_identity) {
    PublisherItem reading;
    // Returns a copy of `reading` with the problem added, so a caller can leave with `return
    // problem(...)` and still hand back the text kept so far.
    auto problem = [&](VuveErrorKind kind, std::string message) {
        VuveError error = vuve_error(kind, std::move(message));
        error.path = member.path;
        reading.problems.push_back(std::move(error));
        return reading;
    };

    // The kind of the read error is kept, since publisher_item looks for ResourceLimit among the
    // problems.
    if (!bytes) {
        VuveError error = std::move(bytes.error());
        error.path = member.path;
        reading.problems.push_back(std::move(error));
        return reading;
    }
    // The document is read from the member's bytes; the item keeps one copy of them as text.
    const std::string_view text = korvel_base::bytes::as_text(*bytes);
    auto document = xml::parse_document(text, xml::limits::standard);
    if (!document) {
        // Text that does not parse is still kept for display or inspection, but only if it is
        // valid UTF-8.
        if (korvel_base::utf8::is_valid(text)) reading.text.emplace(text);
        return problem(document.error().kind, std::move(document.error().message));
    }
    // Kept before the checks below, so a document with the wrong root, version or fields still has
    // its text beside the problem.
    reading.text.emplace(text);

    const xml::Node root = document->root_element();
    if (!xml::is_named(root, "PublisherItem")) return problem(VuveErrorKind::Unsupported, "need PublisherItem XML root");
    if (auto version = check_format_version(root); !version)
        return problem(VuveErrorKind::Unsupported, std::move(version.error()));
    auto element = layout_or_view_node(root);
    if (!element) return problem(element.error().kind, std::move(element.error().message));
    auto descriptor = sheet_descriptor_fields(root, *element, expected_identity);
    if (!descriptor) return problem(VuveErrorKind::Malformed, std::move(descriptor.error()));
    reading.record = std::move(*descriptor);
    return reading;
}

// Finds the one Layout or View below the root, at any depth. The search goes on after the first
// match because a second one makes the document ambiguous; none at all, as under an empty root, is
// Missing.
VuveResult<xml::Node> layout_or_view_node(xml::Node root) {
    std::optional<xml::Node> found;
    // Every descendant in document order, without recursion: documents may nest 32 deep. The
    // inside of a Layout or View is not searched: the drawings of a layout carry views of their
    // own, which describe the drawings and not the sheet.
    std::optional<xml::Node> node = root.first_child();
    while (node) {
        const bool descriptor = xml::is_named(*node, "Layout") || xml::is_named(*node, "View");
        if (descriptor) {
            if (found)
                return std::unexpected(
                    vuve_error(VuveErrorKind::Ambiguous, "ambiguous sheet descriptor: multiple Layout/View nodes"));
            found = *node;
        }
        // Goes down only outside a descriptor. For a root holding A and B, with a Layout in A that
        // contains a View, the walk visits A, the Layout, then B, and the inner View is never
        // counted.
        if (auto child = node->first_child(); child && !descriptor) {
            node = child;
            continue;
        }
        while (node && *node != root && !node->next_sibling()) node = node->parent();
        // Climbing back to the root means that no later sibling is left anywhere, so the walk ends
        // without stepping to a sibling of the root.
        if (!node || *node == root) break;
        node = node->next_sibling();
    }
    if (!found) return std::unexpected(vuve_error(VuveErrorKind::Missing, "missing Layout or direct View"));
    return *found;
}

// Stops at the first field that fails, so the order of the checks decides which message is
// reported; no partly filled descriptor gets out.
std::expected<SheetDescriptor, std::string> sheet_descriptor_fields(xml::Node root, xml::Node element,
                                                                    const Guid& expected_identity) {
    SheetDescriptor descriptor;
    descriptor.item_id = std::string(TRY(entry_text(root, "id")));
    const auto item_guid = TRY(Guid::parse(descriptor.item_id));
    // Compared as parsed GUIDs, while item_id keeps the spelling of the document. It comes before
    // the view's fields, so a layout belonging to another item is reported as such and not by some
    // later field.
    if (item_guid != expected_identity)
        return std::unexpected(std::string("PublisherItem id does not match member GUID"));
    descriptor.member_identity = expected_identity;

    descriptor.view_id = std::string(TRY(entry_text(element, "id")));

    const auto pages_text = TRY(entry_text(root, "pages"));
    const auto pages = xml::parse_integer<std::uint32_t>(pages_text);
    if (!pages) return std::unexpected(std::string("invalid pages"));
    // Zero parses as an integer, so it needs its own test: "0" gives "pages must be positive",
    // while text that is no number gives "invalid pages".
    if (*pages == 0) return std::unexpected(std::string("pages must be positive"));
    descriptor.pages = *pages;

    descriptor.is_view = element.local_name() == "View";
    // The view's id must be a GUID as well, but it is not compared with the expected identity,
    // which belongs to the item.
    descriptor.view_identity = TRY(Guid::parse(descriptor.view_id));
    descriptor.name = std::string(TRY(entry_text(element, "name")));
    descriptor.number = std::string(TRY(entry_text(element, "number")));
    // The size is read from the root, like `pages`, whereas name and number come from the Layout
    // or View element.
    descriptor.width = TRY(positive_attribute(root, "width"));
    descriptor.height = TRY(positive_attribute(root, "height"));
    return descriptor;
}

}  // namespace korvel_vuve::catalog::pages
