/*
 * Turns the publishing elements of an index document into a flat list of catalog entries.
 * build_catalog walks the children in document order, recursing into folders; a sheet is expanded
 * into one entry per page, with the page count taken from the tile set document in its package.
 * BuildContext is shared by the whole walk and holds the entries, the budgets, the diagnostics and
 * the results kept per package. Problems with a single entry are recorded in its failures or in
 * the diagnostics and the walk goes on, while an unexpected result, such as an exceeded limit,
 * ends the build.
 */
#include "korvel_vuve/catalog.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "catalog/common.hpp"
#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"
#include "korvel_vuve/raster.hpp"
#include "korvel_vuve/xml/values.hpp"

namespace korvel_vuve::catalog {

namespace detail {

VuveError at_index(VuveErrorKind kind, std::string message, std::optional<ByteSpan> span, VuveErrorRole role) {
    VuveError error = vuve_error(kind, std::move(message));
    error.path = {std::string(index_member)};
    error.span = span;
    error.role = role;
    return error;
}

bool is_blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

bool is_ignored(xml::Node node) {
    switch (node.kind()) {
    case xml::NodeKind::Comment:
    case xml::NodeKind::ProcessingInstruction: return true;
    // Text with other characters is not ignored, so build_catalog records it as an unsupported
    // entry instead of dropping it.
    case xml::NodeKind::Text: return is_blank(node.value());
    default: return false;
    }
}

}  // namespace detail

namespace {

constexpr std::string_view thumbnail_prefix = "thumb_";

}  // namespace

namespace detail {

// Only the start of a thumbnail name is tested, so this may admit more names than are ever asked
// for; find_nested_member later compares the full name.
bool looked_for_in_package(std::string_view own_name) {
    return own_name == tileset_member || own_name.starts_with(thumbnail_prefix);
}

void note_package_members(BuildContext& context, std::size_t package,
                          std::vector<std::pair<std::string_view, std::size_t>> named) {
    // Sorting by name and then by member index is what the binary search in find_nested_member
    // needs, and it puts the first member of a repeated name in front. The names are views, so the
    // text they point to must stay alive and in place while the context uses them.
    std::sort(named.begin(), named.end());
    context.nested_members_of_package.insert_or_assign(package, std::move(named));
}

}  // namespace detail

namespace {

using detail::at_index;

constexpr std::string_view publishing_entry_limit = "publishing entry resource limit exceeded";

// The name of an entry in refusal texts: the local name, "{namespace}local" for a namespaced
// element, empty for text.
std::string expanded_name(xml::Node node) {
    if (!node.is_element()) return {};
    if (!node.has_namespace()) return std::string(node.local_name());
    return "{" + std::string(node.namespace_uri()) + "}" + std::string(node.local_name());
}

std::string local_name(xml::Node node) { return node.is_element() ? std::string(node.local_name()) : std::string(); }

// Page 3 gives "thumb_3_.png"; pages count from 1 and are not padded.
std::string thumbnail_name(std::uint64_t page) {
    return std::string(thumbnail_prefix) + std::to_string(page) + "_.png";
}

// The first member of the package (a member index) named `name`, one of the names the catalog
// looks for in a sheet package: its tileset.xml and its thumb_N_.png thumbnails. A package's
// contents follow it in the member list, so one walk over them, made the first time the package
// is asked, finds those it holds (unless the opening noted them as it read the members).
std::optional<std::size_t> find_nested_member(BuildContext& context, std::size_t package, std::string_view name) {
    auto known = context.nested_members_of_package.find(package);
    if (known == context.nested_members_of_package.end()) {
        std::vector<std::pair<std::string_view, std::size_t>> named;
        const auto& members = *context.members;
        const std::size_t depth = members[package].path.size();
        // The package's contents end at the first member whose path is no longer than the
        // package's own. For a package with a path of 1 part, members with 2 parts are candidates,
        // those with 3 are stepped over as contents of something nested, and the next one with 1
        // part stops the walk.
        for (std::size_t i = package + 1; i < members.size() && members[i].path.size() > depth; ++i) {
            const std::string_view own = members[i].path.back();
            if (members[i].path.size() == depth + 1 && detail::looked_for_in_package(own)) named.emplace_back(own, i);
        }
        detail::note_package_members(context, package, std::move(named));
        known = context.nested_members_of_package.find(package);
    }
    const auto& named = known->second;
    // Index 0 sorts before or level with any real index, so the search lands on the lowest member
    // index recorded for the name.
    const auto found = std::lower_bound(named.begin(), named.end(), std::pair<std::string_view, std::size_t>(name, 0));
    if (found == named.end() || found->first != name) return std::nullopt;
    return found->second;
}

// The page count a tile set document gives, or its refusal. A document read before, byte for
// byte, gives what it gave then without being read again; the reading is a matter of the bytes
// alone.
VuveResult<std::uint64_t> tileset_page_count(BuildContext& context, std::string_view bytes) {
    constexpr std::size_t kept_documents = 16;
    constexpr std::size_t kept_bytes = 4096;  // each
    // Refusals are kept as well as counts, so a repeated bad document is refused again without
    // being parsed. The two limits hold the stored text to 16 * 4096 = 65,536 bytes and keep this
    // linear search short.
    for (const auto& [text, reading] : context.tileset_readings)
        if (text == bytes) return reading;
    auto reading = raster::read_tileset_document(bytes);
    if (bytes.size() <= kept_bytes && context.tileset_readings.size() < kept_documents)
        context.tileset_readings.emplace_back(std::string(bytes), reading);
    return reading;
}

// Step 1 of the page expansion: the page count of the sheet's package, read once per package.
std::expected<std::pair<std::uint64_t, bool>, std::string> page_count(BuildContext& context,
                                                                      const CatalogContent::Sheet& sheet) {
    const auto package = sheet.package.single();
    if (!package) return std::pair<std::uint64_t, bool>{1, false};
    if (auto known = context.page_count_of_package.find(*package); known != context.page_count_of_package.end()) {
        // A stored empty value means that the package was already tried without success. It gives
        // the same fallback again and keeps the diagnostic from being repeated for other sheets
        // that use the package.
        if (known->second) return std::pair<std::uint64_t, bool>{*known->second, true};
        return std::pair<std::uint64_t, bool>{1, false};
    }
    const auto& members = *context.members;
    if (*package >= members.size()) return std::unexpected(std::string("invalid sheet package"));
    const auto tileset = find_nested_member(context, *package, tileset_member);
    if (!tileset) {
        context.page_count_of_package[*package] = std::nullopt;
        return std::pair<std::uint64_t, bool>{1, false};
    }
    const BxpkMember& member = members[*tileset];
    // The budget is charged by the member's length before its content is looked at, also when its
    // reading was made before the build, so the total does not depend on which way the reading was
    // obtained.
    if (context.tileset_xml_budget < member.length)
        return std::unexpected(std::string("aggregate XML byte resource limit exceeded"));
    context.tileset_xml_budget -= member.length;

    auto count = [&]() -> VuveResult<std::uint64_t> {
        // take_read_before moves the reading out of its slot, so it must not be taken twice.
        // Storing the outcome in page_count_of_package on both paths below ensures that.
        if (auto read = detail::take_read_before(context.tilesets_read, *tileset)) return std::move(*read);
        const auto bytes = TRY(read_member(context, member, limits::tileset_bytes));
        return tileset_page_count(context, korvel_base::bytes::as_text(bytes));
    }();
    if (!count) {
        VuveError problem = std::move(count.error());
        // A path already set by the reader is kept; otherwise the diagnostic points at the tileset
        // member.
        if (problem.path.empty()) problem.path = member.path;
        context.diagnostics.push_back(std::move(problem));
        context.page_count_of_package[*package] = std::nullopt;
        return std::pair<std::uint64_t, bool>{1, false};
    }
    context.page_count_of_package[*package] = *count;
    return std::pair<std::uint64_t, bool>{*count, true};
}

// A sheet becomes one entry per page of its tile set.
std::expected<void, std::string> append_pages(BuildContext& context, CatalogEntry entry) {
    auto& sheet = *entry.content.sheet();
    const auto [count, confirmed] = TRY(page_count(context, sheet));
    sheet.page_count = count;
    sheet.page_count_confirmed = confirmed;

    if (sheet.publisher_item && *sheet.publisher_item < context.publisher_items.size()) {
        const auto& record = context.publisher_items[*sheet.publisher_item].record;
        // A mismatch is only reported. The entries below still follow count, not the publisher's
        // number.
        if (record && record->pages != count)
            context.diagnostics.push_back(at_index(VuveErrorKind::Malformed,
                                                   "publisher page count differs from tileset; raster pages use tileset order",
                                                   entry.span, VuveErrorRole::None));
    }
    // build_catalog lets no node through once the list is full, so the subtraction cannot wrap.
    // Checking the whole count first means that no page is added when they do not all fit: with a
    // limit of 100 and 98 entries, a count of 3 is refused.
    if (count > context.entry_limit - context.entries.size()) return std::unexpected(std::string(publishing_entry_limit));

    for (std::uint64_t page = 1; page <= count; ++page) {
        // Every page but the last is a copy; the last takes the entry itself.
        CatalogEntry copy = page < count ? entry : std::move(entry);
        auto& page_sheet = *copy.content.sheet();
        page_sheet.page = page;
        // One preview cannot stand for several pages, so each page looks up its own thumbnail, and
        // failures about the sheet's preview are dropped with it. A page without a thumbnail keeps
        // a missing preview and gets no failure here. A single page keeps the preview it came
        // with.
        if (count >= 2) {
            drop_preview_failures(copy.failures);
            page_sheet.preview = MemberLookup::missing();
            if (const auto package = page_sheet.package.single()) {
                if (const auto thumbnail = find_nested_member(context, *package, thumbnail_name(page)))
                    page_sheet.preview = MemberLookup::one(*thumbnail);
            }
        }
        context.entries.push_back(std::move(copy));
    }
    return {};
}

}  // namespace

std::expected<void, std::string> check_format_version(xml::Node element) {
    const auto version = xml::attribute(element, "vuveFile_FormatVersion");
    // The comparison is on the text, so "1.00" is refused, and so is a missing attribute.
    if (version && (*version == "1.0" || *version == "1.1")) return {};
    return std::unexpected(std::string("unsupported vuveFile_FormatVersion: need 1.0 or 1.1"));
}

// Exactly one HyperDocument child is accepted, whatever its namespace; none and several are told
// apart by the error kind.
VuveResult<xml::Node> find_hyper_document(xml::Node root) {
    const auto found = xml::children_named(root, "HyperDocument", xml::NamespaceRule::Ignored);
    if (found.empty()) return std::unexpected(at_index(VuveErrorKind::Missing, "missing HyperDocument", root.range()));
    if (found.size() > 1)
        return std::unexpected(
            at_index(VuveErrorKind::Ambiguous, "ambiguous HyperDocument: multiple nodes", root.range()));
    return found.front();
}

namespace {

void add_to_member_index(MemberIndex& index, const std::vector<BxpkMember>& members, std::size_t i) {
    // Only top-level members are indexed; those inside a package have longer paths and are reached
    // through find_nested_member.
    if (members[i].path.size() != 1) return;
    if (auto key = member_key(members[i].path.front())) index.try_emplace(std::move(*key)).first->second.push_back(i);
}

}  // namespace

std::size_t MemberKeyHash::operator()(const MemberKey& key) const noexcept {
    // The GUID's bytes are as good as random already; the extension tells a GUID's few members apart.
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, key.first.bytes.data(), 8);
    std::memcpy(&high, key.first.bytes.data() + 8, 8);
    // A plain XOR of the halves would give the same value for two GUIDs with their halves swapped;
    // multiplying one half first breaks that symmetry.
    return static_cast<std::size_t>(low ^ (high * 0x9E3779B97F4A7C15ull)) ^ std::hash<std::string>{}(key.second);
}

// The key is the GUID before the last dot and the extension after it, in lower case, so a GUID
// followed by ".PNG" gives the extension "png". Only A to Z are changed, independent of the
// locale. A name without a dot fails the position test too, since npos is not 36.
std::optional<MemberKey> member_key(std::string_view name) {
    const auto dot = name.rfind('.');
    // A GUID stem is 36 characters: other names are passed over without a refusal text made.
    if (dot != 36) return std::nullopt;
    const auto guid = Guid::parse(name.substr(0, dot));
    if (!guid) return std::nullopt;
    MemberKey key{*guid, std::string(name.substr(dot + 1))};
    for (char& c : key.second)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

// Members are added in ascending order, so the list under a key is ascending too and its front is
// the first such member.
MemberIndex index_members(const std::vector<BxpkMember>& members) {
    MemberIndex index;
    for (std::size_t i = 0; i < members.size(); ++i) add_to_member_index(index, members, i);
    return index;
}

// Here the lists keep the order of keyed, so the caller decides the order in which repeated
// members appear.
MemberIndex index_members(std::vector<std::pair<MemberKey, std::size_t>> keyed) {
    MemberIndex index;
    index.reserve(keyed.size());
    for (auto& [key, i] : keyed) index.try_emplace(std::move(key)).first->second.push_back(i);
    return index;
}

VuveResult<source::Bytes> read_member(BuildContext& context, const BxpkMember& member, std::uint64_t budget) {
    if (context.reads) return source::read_member_bytes(*context.reads, member, budget);
    return source::read_member_bytes(*context.source, member, budget);
}

// The extension is compared as given, while the keys from member_key are in lower case and have no
// dot: pass "png", not ".PNG". Repeated members are all returned, which leaves the ambiguity to
// the caller.
MemberLookup lookup_member(const MemberIndex& index, const std::optional<Guid>& guid, std::string_view extension) {
    if (!guid) return MemberLookup::missing();
    const auto found = index.find({*guid, std::string(extension)});
    if (found == index.end() || found->second.empty()) return MemberLookup::missing();
    if (found->second.size() == 1) return MemberLookup::one(found->second.front());
    return MemberLookup::many(found->second);
}

// The parent is an index into context.entries, not a pointer, so it stays valid when the vector
// grows. Folders nest by recursion, so the call depth follows the depth of the document.
std::expected<void, std::string> build_catalog(BuildContext& context, std::optional<std::uint64_t> parent,
                                               xml::Node element) {
    for (xml::Node node : element.children()) {
        if (detail::is_ignored(node)) continue;
        if (context.entries.size() >= context.entry_limit) return std::unexpected(std::string(publishing_entry_limit));

        CatalogEntry entry;
        entry.parent = parent;
        entry.span = node.range();
        const auto id = xml::attribute(node, "id");
        const auto title = xml::attribute(node, "title");
        if (id) entry.id = std::string(*id);
        if (title) entry.title = std::string(*title);

        // A missing or invalid id is recorded on the entry without skipping it, so it still
        // appears in the catalog, only without a guid.
        if (!id) {
            entry.failures.push_back(
                at_index(VuveErrorKind::Malformed, local_name(node) + " missing required id", entry.span));
        } else if (auto guid = Guid::parse(*id); !guid) {
            entry.failures.push_back(at_index(VuveErrorKind::Malformed, guid.error(), entry.span));
        } else {
            entry.guid = *guid;
        }
        if (!title) entry.failures.push_back(at_index(VuveErrorKind::Malformed, "missing publishing title", entry.span));

        const bool plain = node.is_element() && !node.has_namespace();
        const auto type = xml::attribute(node, "type");
        if (plain && node.local_name() == "Item" && !type) {
            entry.content.value = TRY(pages::read_sheet_entries(context, entry, node));
            TRY(append_pages(context, std::move(entry)));
            continue;
        }
        // Dereferencing type is valid here because an Item without a type was handled by the
        // branch above. An Item of another type falls through to the unsupported entry at the end.
        if (plain && node.local_name() == "Item" && *type == "3D") {
            auto models = read_model_entries(entry, node, context.member_index, *context.members);
            // One element can give several models, so the check made at the top of the loop, which
            // ensures room for one entry, is not enough.
            if (models.size() > context.entry_limit - context.entries.size())
                return std::unexpected(std::string(publishing_entry_limit));
            for (auto& model : models) context.entries.push_back(std::move(model));
            continue;
        }
        if (plain && node.local_name() == "Folder") {
            entry.content.value = CatalogContent::Folder{};
            // The index is taken before the push, so it is the folder's own position. The folder
            // goes in before its children, which therefore have a higher index than their parent.
            const std::uint64_t own_index = context.entries.size();
            context.entries.push_back(std::move(entry));
            TRY(build_catalog(context, own_index, node));
            continue;
        }
        const std::string shown_type = type ? "Some(" + quote_text(*type) + ")" : "None";
        entry.failures.push_back(at_index(VuveErrorKind::Unsupported,
                                          "unsupported publishing entry " + expanded_name(node) + ", type " + shown_type,
                                          entry.span));
        context.entries.push_back(std::move(entry));
    }
    return {};
}

// True as soon as one sheet has a publisher item, a guid, a title, a single layout and a single
// package of kind Bxpk. Missing or ambiguous parts are tolerated among its failures, but one
// failure of another kind, such as Malformed, rules the sheet out.
bool has_ready_sheet(const std::vector<CatalogEntry>& entries, const std::vector<BxpkMember>& members,
                     const std::vector<PublisherItem>& publisher_items) {
    for (const CatalogEntry& entry : entries) {
        const auto* sheet = entry.content.sheet();
        if (!sheet || !sheet->publisher_item || !entry.guid || !entry.title) continue;
        const bool tolerable = std::all_of(entry.failures.begin(), entry.failures.end(), [](const VuveError& f) {
            return f.kind == VuveErrorKind::Missing || f.kind == VuveErrorKind::Ambiguous;
        });
        if (!tolerable || !sheet->layout.single()) continue;
        const auto package = sheet->package.single();
        if (!package || *package >= members.size() || members[*package].kind != BxpkMemberKind::Bxpk) continue;
        if (*sheet->publisher_item >= publisher_items.size()) continue;
        const PublisherItem& item = publisher_items[*sheet->publisher_item];
        // An item with text but no record does not count as ready; one with neither text nor
        // record does, provided it has no problems.
        if (item.problems.empty() && (item.record || !item.text)) return true;
    }
    return false;
}

// An attribute that is present but empty passes; only absence is refused. The result is a view, so
// it must not outlive the text it points to.
std::expected<std::string_view, std::string> entry_text(xml::Node element, std::string_view attribute) {
    if (const auto value = xml::attribute(element, attribute)) return *value;
    return std::unexpected(local_name(element) + " missing required " + std::string(attribute));
}

std::expected<double, std::string> positive_attribute(xml::Node element, std::string_view attribute) {
    const auto text = TRY(entry_text(element, attribute));
    const auto value = xml::parse_real(text);
    if (!value) return std::unexpected("invalid " + std::string(attribute));
    // Writing the test as !(value > 0) refuses zero, negative values and NaN alike, and isfinite
    // also refuses infinity.
    if (!std::isfinite(*value) || !(*value > 0))
        return std::unexpected(std::string(attribute) + " must be positive and finite");
    return *value;
}

VuveError tile_member_error(std::string_view name) {
    return vuve_error(VuveErrorKind::Unsupported,
                      "unsupported tile member " + quote_text(name) + "; need level_page_column_row.png");
}

// Works by role, not by message, so a failure about a preview has to carry VuveErrorRole::Preview
// to be removed. The others keep their order.
void drop_preview_failures(std::vector<VuveError>& failures) {
    std::erase_if(failures, [](const VuveError& f) { return f.role == VuveErrorRole::Preview; });
}

}  // namespace korvel_vuve::catalog
