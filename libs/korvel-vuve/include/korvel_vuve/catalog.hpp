#pragma once
// The catalog of publishing occurrences: the ordered list of a project's folders, sheet pages,
// models and entries this system cannot show, with what is needed to find each occurrence's
// members and the problems met while finding them. Every other part of the system addresses an
// occurrence by its position in this list. For a BXPK package the catalog is read from the
// package's `index.xml`; a BXCN container produces the same entries from its items.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "korvel_vuve/container.hpp"
#include "korvel_vuve/error.hpp"
#include "korvel_vuve/guid.hpp"
#include "korvel_vuve/source.hpp"
#include "korvel_vuve/source/read_ahead.hpp"
#include "korvel_vuve/xml/document.hpp"

namespace korvel_vuve {

// The member found for one role of an entry: none, exactly one, or several candidates.
struct MemberLookup {
    enum class Kind : std::uint8_t { Missing, One, Many };
    Kind kind = Kind::Missing;
    std::vector<std::size_t> indexes;  // One: the member's index; Many: every candidate's

    static MemberLookup missing() { return {}; }
    static MemberLookup one(std::size_t index) { return {Kind::One, {index}}; }
    static MemberLookup many(std::vector<std::size_t> indexes) { return {Kind::Many, std::move(indexes)}; }

    bool is_missing() const { return kind == Kind::Missing; }
    std::optional<std::size_t> single() const {
        if (kind == Kind::One) return indexes.front();
        return std::nullopt;
    }
    bool operator==(const MemberLookup&) const = default;
};

enum class ModelKind : std::uint8_t { None = 0, Sda = 1, Legacy = 2 };

struct CatalogContent {
    // A grouping element; its contents follow it and name it as their parent.
    struct Folder {
        bool operator==(const Folder&) const = default;
    };
    // One page of a published sheet.
    struct Sheet {
        std::optional<std::size_t> publisher_item;  // index into the opened source's publisher items
        MemberLookup layout;
        MemberLookup package;
        MemberLookup preview;
        std::uint64_t page = 1;  // one-based
        std::uint64_t page_count = 1;
        bool page_count_confirmed = false;
        bool operator==(const Sheet&) const = default;
    };
    // One published 3D model.
    struct Model {
        MemberLookup sda;
        MemberLookup legacy;
        MemberLookup mdp;
        MemberLookup preview;
        ModelKind model_kind = ModelKind::None;
        bool operator==(const Model&) const = default;
    };
    // Something this system does not show; the entry's failures say why.
    struct Unsupported {
        bool operator==(const Unsupported&) const = default;
    };

    std::variant<Folder, Sheet, Model, Unsupported> value = Unsupported{};

    const Sheet* sheet() const { return std::get_if<Sheet>(&value); }
    Sheet* sheet() { return std::get_if<Sheet>(&value); }
    const Model* model() const { return std::get_if<Model>(&value); }
    Model* model() { return std::get_if<Model>(&value); }
    bool is_folder() const { return std::holds_alternative<Folder>(value); }
    bool is_unsupported() const { return std::holds_alternative<Unsupported>(value); }
    bool operator==(const CatalogContent&) const = default;
};

struct CatalogEntry {
    std::optional<std::uint64_t> parent;  // the folder entry holding this one
    CatalogContent content;
    std::vector<VuveError> failures;
    std::optional<std::string> id;     // as written (a BXCN item: its identity text)
    std::optional<std::string> title;  // as written (a BXCN item: its metadata title)
    std::optional<ByteSpan> span;      // the entry's element in the text of index.xml
    std::optional<Guid> guid;
    bool operator==(const CatalogEntry&) const = default;
};

// What a sheet's layout XML (a `PublisherItem` document) says about the sheet.
struct SheetDescriptor {
    std::string item_id;
    std::string view_id;
    std::string name;
    std::string number;
    Guid member_identity;
    Guid view_identity;
    double width = 0;
    double height = 0;
    std::uint32_t pages = 1;
    bool is_view = false;  // the descriptor element is a direct View, not a Layout
    bool operator==(const SheetDescriptor&) const = default;
};

// The reading of one layout XML member. An empty item (no problems, no text, no record) stands
// for a layout that was not read.
struct PublisherItem {
    std::vector<VuveError> problems;
    std::optional<std::string> text;
    std::optional<SheetDescriptor> record;
    bool operator==(const PublisherItem&) const = default;
};

namespace catalog {

namespace limits {
inline constexpr std::size_t entries = 4096;
inline constexpr std::size_t publisher_items = 1024;
inline constexpr std::uint64_t layout_bytes = 1'048'576;
inline constexpr std::uint64_t tileset_bytes = 65'536;
inline constexpr std::uint64_t aggregate_xml_bytes = 16'777'216;
}  // namespace limits

inline constexpr std::string_view index_member = "index.xml";
// The member of a sheet package that gives its pages.
inline constexpr std::string_view tileset_member = "tileset.xml";

// Members with a one-segment path named by a GUID, ".", and an extension (lower-cased), by
// (GUID, extension), each list in member order.
using MemberKey = std::pair<Guid, std::string>;
struct MemberKeyHash {
    std::size_t operator()(const MemberKey& key) const noexcept;
};
using MemberIndex = std::unordered_map<MemberKey, std::vector<std::size_t>, MemberKeyHash>;

// Everything one build of the catalog reads and appends to.
struct BuildContext {
    const source::ByteSource* source = nullptr;
    // The opening's reads, when it has them: members already read ahead cost no further read.
    source::ReadAhead* reads = nullptr;
    const std::vector<BxpkMember>* members = nullptr;
    MemberIndex member_index;
    std::vector<CatalogEntry> entries;
    std::vector<PublisherItem> publisher_items;
    std::vector<VuveError> diagnostics;
    std::map<std::size_t, std::size_t> publisher_item_of_layout;              // layout member → item
    // Layout members read before the build (as the member list was read), by member index in
    // ascending order, each with its reading: the build takes them instead of reading them again.
    std::vector<std::pair<std::size_t, PublisherItem>> layouts_read;
    // The same for tile set members of sheet packages: their page counts, or the failures of
    // reading them.
    std::vector<std::pair<std::size_t, VuveResult<std::uint64_t>>> tilesets_read;
    std::map<std::size_t, std::optional<std::uint64_t>> page_count_of_package;  // none: unknown
    // For each sheet package whose tileset or thumbnails were looked for: those of its own
    // members, by name and then member order.
    std::map<std::size_t, std::vector<std::pair<std::string_view, std::size_t>>> nested_members_of_package;
    // Tile set documents already read, with what their reading gave: the packages of one
    // publication often carry the same tile set, byte for byte. A few small ones are kept.
    std::vector<std::pair<std::string, VuveResult<std::uint64_t>>> tileset_readings;
    std::uint64_t layout_xml_budget = 0;
    std::uint64_t tileset_xml_budget = 0;
    std::size_t entry_limit = limits::entries;
    std::size_t publisher_item_limit = limits::publisher_items;
};

// The catalog document's format version must be exactly "1.0" or "1.1".
std::expected<void, std::string> check_format_version(xml::Node element);
// The single `HyperDocument` child of the root (Missing or Ambiguous otherwise; path index.xml,
// span the root).
VuveResult<xml::Node> find_hyper_document(xml::Node root);
MemberIndex index_members(const std::vector<BxpkMember>& members);
// The key of a member whose one-segment path is `name`, when the index takes it.
std::optional<MemberKey> member_key(std::string_view name);
// The index of members whose keys were taken already, each with its index, in member order.
MemberIndex index_members(std::vector<std::pair<MemberKey, std::size_t>> keyed);
// The bytes of a member the build reads, through its reads when it has them.
VuveResult<source::Bytes> read_member(BuildContext& context, const BxpkMember& member, std::uint64_t budget);

// Reads the entries among the child nodes of `element`, appending to the context; a text result
// is a limit or fault that ends the whole build.
std::expected<void, std::string> build_catalog(BuildContext& context, std::optional<std::uint64_t> parent,
                                               xml::Node element);

// Whether some entry is a sheet that can be shown (with its layout read and its package a BXPK
// package); only Missing and Ambiguous failures are tolerated on it.
bool has_ready_sheet(const std::vector<CatalogEntry>& entries, const std::vector<BxpkMember>& members,
                     const std::vector<PublisherItem>& publisher_items);

// The attribute's text, or element name + " missing required " + attribute name.
std::expected<std::string_view, std::string> entry_text(xml::Node element, std::string_view attribute);
// A positive finite number, or element name + " missing required " + name, "invalid " + name,
// name + " must be positive and finite".
std::expected<double, std::string> positive_attribute(xml::Node element, std::string_view attribute);
// Unsupported "unsupported tile member \"NAME\"; need level_page_column_row.png", no path.
VuveError tile_member_error(std::string_view name);

// The member of the entry's GUID with the extension: Missing without a GUID or a member.
MemberLookup lookup_member(const MemberIndex& index, const std::optional<Guid>& guid, std::string_view extension);

// The model entries of a 3D `Item`: one, or two (SDA first, then legacy) when both kinds of
// geometry are published; each carries its failures.
std::vector<CatalogEntry> read_model_entries(const CatalogEntry& entry, xml::Node item, const MemberIndex& index,
                                             const std::vector<BxpkMember>& members);
// The failure of a role's member whose signature is not the expected one: Unsupported "ROLE does
// not have the expected LABEL signature; payload not validated", naming the member.
VuveError unexpected_signature(std::string_view role, BxpkMemberKind expected, const BxpkMember& member);
// Records the failure that a role's lookup deserves, if any.
void check_model_member(CatalogEntry& entry, const MemberLookup& lookup, std::string_view role,
                        BxpkMemberKind expected, const std::vector<BxpkMember>& members);
// Removes every failure about the item preview.
void drop_preview_failures(std::vector<VuveError>& failures);

// The member holding a model's geometry, as the catalog chose it: (is legacy, the member).
VuveResult<std::pair<bool, const BxpkMember*>> model_geometry_member(const CatalogContent::Model& model,
                                                                      const std::vector<BxpkMember>& members);
// The same admitting SDA geometry only; a legacy model is refused with the reason.
VuveResult<const BxpkMember*> sda_geometry_member(const CatalogContent::Model& model,
                                                   const std::vector<BxpkMember>& members);

namespace pages {

// The `Sheet` content of a sheet `Item` (page 1 of 1, unconfirmed), its publisher item read or
// reused; failures go onto the entry, a text result ends the build.
std::expected<CatalogContent::Sheet, std::string> read_sheet_entries(BuildContext& context, CatalogEntry& entry,
                                                                     xml::Node item);

// Reads one layout XML member; never fails as a whole: at most one problem is recorded, next
// to what could be read.
PublisherItem read_sheet_descriptor(const source::ByteSource& source, const BxpkMember& member,
                                    const Guid& expected_identity);
// The same over the member's bytes as read (or the failure of reading them).
PublisherItem read_sheet_descriptor(VuveResult<source::Bytes> bytes, const BxpkMember& member,
                                    const Guid& expected_identity);
// The one `Layout` or `View` element among the root's descendants.
VuveResult<xml::Node> layout_or_view_node(xml::Node root);
// The descriptor's fields, in order; the first failure is the result.
std::expected<SheetDescriptor, std::string> sheet_descriptor_fields(xml::Node root, xml::Node element,
                                                                    const Guid& expected_identity);

}  // namespace pages
}  // namespace catalog
}  // namespace korvel_vuve
