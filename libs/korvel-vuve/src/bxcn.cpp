#include "korvel_vuve/bxcn.hpp"

#include <array>

#include "catalog/common.hpp"
#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"
#include "korvel_vuve/raster.hpp"
#include "korvel_vuve/xml/document.hpp"

namespace korvel_vuve::bxcn {

namespace {

using korvel_base::bytes::as_text;

VuveError malformed(std::string message) { return vuve_error(VuveErrorKind::Malformed, std::move(message)); }
VuveError unsupported(std::string message) { return vuve_error(VuveErrorKind::Unsupported, std::move(message)); }

using catalog::detail::at_index;

// A failure of reading index.xml as XML, as one about the member.
VuveError at_index(VuveError error) {
    error.path = {std::string(catalog::index_member)};
    error.span = std::nullopt;
    return error;
}

// The XML documents the catalog reads next: index.xml, the layouts and the sheet packages'
// tile sets, each no larger than the catalog reads it.
bool read_by_catalog(const BxpkMember& member) {
    const std::string_view name = member.path.back();
    if (member.path.size() == 2) return name == catalog::tileset_member && member.length <= catalog::limits::tileset_bytes;
    if (member.path.size() != 1) return false;
    if (name == catalog::index_member) return member.length <= limits::index_xml_bytes;
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || name.size() - dot != 4) return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(name[dot + 1]) == 'x' && lower(name[dot + 2]) == 'm' && lower(name[dot + 3]) == 'l' &&
           member.length <= catalog::limits::layout_bytes;
}

// What the catalog asks of the member list, noted as the records are made. Every list holds
// indexes in member order.
class NotedMembers final : public container::MemberNotes {
public:
    std::optional<std::size_t> index_xml;  // the first root member named index.xml
    // The root members the member index takes, with their keys.
    std::vector<std::pair<catalog::MemberKey, std::size_t>> keyed;
    std::vector<std::size_t> packages;  // nested packages: only they carry problems
    // Each root package with those of its own members that the catalog looks for in a sheet
    // package (names and indexes).
    using Named = std::vector<std::pair<std::string_view, std::size_t>>;
    std::vector<std::pair<std::size_t, Named>> looked_for;
    // The layouts the catalog may read, read as they were kept: root members named by a GUID and
    // ".xml", each read against the GUID of its name, which is the one the catalog finds it by.
    std::vector<std::pair<std::size_t, PublisherItem>> layouts;
    // The tile sets of root packages, read as they were kept: their page counts.
    std::vector<std::pair<std::size_t, VuveResult<std::uint64_t>>> tilesets;

    std::unique_ptr<MemberNotes> fresh() const override { return std::make_unique<NotedMembers>(); }

    void note(std::size_t i, const BxpkMember& member) override {
        forget_from(i);
        const std::size_t depth = member.path.size();
        if (depth == 1) {
            const std::string_view name = member.path.back();
            if (!index_xml && name == catalog::index_member) index_xml = i;
            if (auto key = catalog::member_key(name)) keyed.emplace_back(std::move(*key), i);
            if (member.kind == BxpkMemberKind::Bxpk) looked_for.emplace_back(i, Named{});
        } else if (depth == 2 && !looked_for.empty() && catalog::detail::looked_for_in_package(member.path.back())) {
            // Members come depth first: a second-level member lies in the last root package.
            looked_for.back().second.emplace_back(member.path.back(), i);
        }
        if (member.kind == BxpkMemberKind::Bxpk) packages.push_back(i);
    }

    void kept(std::size_t i, const BxpkMember& member, std::span<const std::uint8_t> bytes) override {
        if (member.path.size() == 2 && member.path.back() == catalog::tileset_member &&
            member.length <= catalog::limits::tileset_bytes) {
            tilesets.emplace_back(i, raster::read_tileset_document(bytes));
            return;
        }
        if (member.path.size() != 1 || member.length > catalog::limits::layout_bytes) return;
        // The member's key, noted as it was told.
        if (keyed.empty() || keyed.back().second != i || keyed.back().first.second != "xml") return;
        layouts.emplace_back(i, catalog::pages::read_sheet_descriptor(source::Bytes(bytes.begin(), bytes.end()), member,
                                                                      keyed.back().first.first));
    }

    void complete(std::size_t size) override { forget_from(size); }

    void append(MemberNotes&& later_notes, std::size_t offset) override {
        auto& later = static_cast<NotedMembers&>(later_notes);
        if (!index_xml && later.index_xml) index_xml = *later.index_xml + offset;
        for (auto& [key, i] : later.keyed) keyed.emplace_back(std::move(key), i + offset);
        for (const std::size_t i : later.packages) packages.push_back(i + offset);
        for (auto& [i, layout] : later.layouts) layouts.emplace_back(i + offset, std::move(layout));
        for (auto& [i, count] : later.tilesets) tilesets.emplace_back(i + offset, std::move(count));
        for (auto& [package, named] : later.looked_for) {
            for (auto& item : named) item.second += offset;
            looked_for.emplace_back(package + offset, std::move(named));
        }
    }

private:
    // What was noted of member `i` and those after it: they were dropped with a damaged package.
    void forget_from(std::size_t i) {
        if (index_xml && *index_xml >= i) index_xml.reset();
        while (!keyed.empty() && keyed.back().second >= i) keyed.pop_back();
        while (!packages.empty() && packages.back() >= i) packages.pop_back();
        while (!layouts.empty() && layouts.back().first >= i) layouts.pop_back();
        while (!tilesets.empty() && tilesets.back().first >= i) tilesets.pop_back();
        while (!looked_for.empty() && looked_for.back().first >= i) looked_for.pop_back();
        if (looked_for.empty()) return;
        Named& named = looked_for.back().second;
        while (!named.empty() && named.back().second >= i) named.pop_back();
    }
};

// The BXPK road: the members, then index.xml up to its root, then the catalog. One read-ahead
// serves all three: the documents the catalog reads are kept as the member reading passes them.
VuveResult<OpenedSource> open_bxpk(const source::ByteSource& source) {
    OpenedSource opened;
    source::ReadAhead reads(source, limits::catalog_read_ahead_bytes);
    container::MemberReading reading;
    reading.keep = read_by_catalog;
    NotedMembers noted;
    reading.notes = &noted;
    opened.members = TRY(container::read_bxpk_members(reads, reading));
    const std::vector<BxpkMember>& members = opened.members;

    if (!noted.index_xml) return std::unexpected(at_index(VuveErrorKind::Missing, "missing root index.xml"));
    const BxpkMember* index = &members[*noted.index_xml];
    if (index->length > catalog::limits::aggregate_xml_bytes)
        return std::unexpected(at_index(VuveErrorKind::ResourceLimit, "aggregate XML byte resource limit exceeded"));
    const auto bytes = TRY(source::read_member_bytes(reads, *index, limits::index_xml_bytes));
    std::string text(bytes.begin(), bytes.end());

    auto document = xml::parse_document(text, xml::limits::small);
    if (!document) return std::unexpected(at_index(std::move(document.error())));
    const xml::Node root = document->root_element();
    if (!xml::is_named(root, "Metadata"))
        return std::unexpected(at_index(VuveErrorKind::Unsupported, "need Metadata XML root", root.range()));
    if (auto version = catalog::check_format_version(root); !version)
        return std::unexpected(at_index(VuveErrorKind::Unsupported, std::move(version.error()), root.range()));
    const xml::Node hyper_document = TRY(catalog::find_hyper_document(root));

    catalog::BuildContext context;
    context.source = &source;
    context.reads = &reads;
    context.members = &members;
    context.member_index = catalog::index_members(std::move(noted.keyed));
    context.layouts_read = std::move(noted.layouts);
    context.tilesets_read = std::move(noted.tilesets);
    for (const std::size_t i : noted.packages)
        context.diagnostics.insert(context.diagnostics.end(), members[i].problems.begin(), members[i].problems.end());
    for (auto& [package, named] : noted.looked_for)
        catalog::detail::note_package_members(context, package, std::move(named));
    context.layout_xml_budget = catalog::limits::aggregate_xml_bytes - index->length;
    context.tileset_xml_budget = context.layout_xml_budget;
    // Room for every entry the catalog may hold, so that entries are never moved as it grows.
    context.entries.reserve(context.entry_limit);

    if (auto built = catalog::build_catalog(context, std::nullopt, hyper_document); !built)
        return std::unexpected(at_index(VuveErrorKind::ResourceLimit, std::move(built.error()), hyper_document.range()));
    if (!catalog::has_ready_sheet(context.entries, members, context.publisher_items))
        context.diagnostics.push_back(at_index(VuveErrorKind::Missing,
                                               "no catalog-ready sheets; raster readability is not checked",
                                               hyper_document.range()));

    opened.entries = std::move(context.entries);
    if (opened.entries.size() < context.entry_limit / 2) opened.entries.shrink_to_fit();
    opened.publisher_items = std::move(context.publisher_items);
    opened.diagnostics = std::move(context.diagnostics);
    // What was read ahead was checked as it was read; this check covers the building since.
    TRY(reads.finish());
    opened.catalog_document = CatalogDocument::of_text(std::move(text));
    return opened;
}

}  // namespace

VuveResult<ContainerKind> detect_container_kind(const source::ByteSource& source) {
    TRY(source.ensure_unchanged());
    const std::uint64_t n = source.len();
    if (n < 4) return std::unexpected(malformed("truncated VUVe container marker"));

    const auto tail = TRY(source::read_range(source, n - 4, n, 4));
    // A legacy model file is recognised by its tail alone, whatever its head holds.
    if (as_text(tail) == "ZRES") return ContainerKind::LegacyZres;

    const auto head = TRY(source::read_range(source, 0, 4, 4));
    if (as_text(head) == "BXCN") {
        const auto version = TRY(source::read_range(source, 4, 5, 1));
        if (version[0] == 1) return ContainerKind::Bxcn;
        return std::unexpected(unsupported("unsupported BXCN version"));
    }
    if (n < 16) return std::unexpected(malformed("truncated VUVe container header/trailer"));
    if (as_text(tail) != "KPXB") return std::unexpected(unsupported("unsupported VUVe container signature"));
    const auto version = TRY(source::read_range(source, n - 8, n - 4, 4));
    if (korvel_base::bytes::le32(version, 0) == 1) return ContainerKind::Bxpk;
    return std::unexpected(unsupported("unsupported BXPK trailer version"));
}

VuveResult<SourceRange> member_range(const source::ByteSource& source, const BxpkMember& member) {
    if (!member.location.is_direct()) {
        BxcnStorage storage = TRY(storage::open(source, member.location.page_size));
        return storage::locate_stream(storage, member.location.descriptor);
    }
    if (member.length > UINT64_MAX - member.offset) return std::unexpected(malformed("member range overflow"));
    return SourceRange{member.offset, member.offset + member.length};
}

}  // namespace korvel_vuve::bxcn

namespace korvel_vuve::bxcn {

VuveResult<OpenedSource> open_source(const source::ByteSource& source) {
    switch (TRY(detect_container_kind(source))) {
    case ContainerKind::Bxpk: return open_bxpk(source);
    case ContainerKind::Bxcn: return read_container(source);
    case ContainerKind::LegacyZres: break;
    }
    return open_standalone_zres(source.len());
}

OpenedSource open_standalone_zres(std::uint64_t length) {
    OpenedSource opened;
    BxpkMember member;
    member.path = {"standalone.vuve"};
    member.location = MemberLocation::direct();
    member.offset = 0;
    member.length = length;
    member.kind = BxpkMemberKind::Zres;
    opened.members.push_back(std::move(member));

    CatalogContent::Model model;
    model.legacy = MemberLookup::one(0);
    model.model_kind = ModelKind::Legacy;
    CatalogEntry entry;
    entry.content.value = model;
    entry.title = "Standalone model";
    opened.entries.push_back(std::move(entry));
    opened.catalog_document = CatalogDocument::legacy_zres();
    return opened;
}

}  // namespace korvel_vuve::bxcn
