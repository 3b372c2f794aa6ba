#pragma once
// Recognising a VUVe source by its bytes, locating container members, and opening a source into
// its members and catalog. The three layouts are a BXPK package, a BXCN container and a bare
// legacy ZRES model.
//
// A BXCN container holds items, each a published sheet or model named by a GUID, with a member
// table of streams named by three-letter tags: "MTD" the item metadata (a QuickLZ string pool and
// binary records giving the title and, for a raster sheet, its canvas and resolutions), "3DM" the
// model, "PRV" the preview, "TL…" the raster tile streams. A damaged item still takes its place in
// the catalog, unusable and carrying its failures.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvel_vuve/bxcn/storage.hpp"
#include "korvel_vuve/catalog.hpp"
#include "korvel_vuve/container.hpp"
#include "korvel_vuve/error.hpp"
#include "korvel_vuve/raster.hpp"
#include "korvel_vuve/source.hpp"

namespace korvel_vuve {

enum class ContainerKind : std::uint8_t {
    Bxpk = 0,
    Bxcn = 1,
    LegacyZres = 2,
};

// The catalog document of an opened source: the text of a package's index.xml, or a marker
// that tells which of the two other layouts the source came from.
struct CatalogDocument {
    enum class Form : std::uint8_t { Text, BxcnContainer, LegacyZres };
    Form form = Form::Text;
    std::string text;  // Text only

    static CatalogDocument of_text(std::string text) { return {Form::Text, std::move(text)}; }
    static CatalogDocument bxcn_container() { return {Form::BxcnContainer, {}}; }
    static CatalogDocument legacy_zres() { return {Form::LegacyZres, {}}; }
    bool has_text() const { return form == Form::Text; }
    bool operator==(const CatalogDocument&) const = default;
};

// An opened VUVe file: its members, its catalog, the publisher items of its sheets and the
// problems that did not stop the opening.
struct OpenedSource {
    std::vector<BxpkMember> members;
    std::vector<CatalogEntry> entries;
    std::vector<PublisherItem> publisher_items;
    std::vector<VuveError> diagnostics;
    CatalogDocument catalog_document;
};

namespace bxcn {

namespace limits {
inline constexpr std::uint64_t index_xml_bytes = 65'536;
// What an opening keeps of the documents its catalog reads next: index.xml and the catalog's
// aggregate XML budget.
inline constexpr std::uint64_t catalog_read_ahead_bytes = index_xml_bytes + catalog::limits::aggregate_xml_bytes;
inline constexpr std::uint64_t header_bytes = 129;
inline constexpr std::uint64_t item_record_bytes = 68;
inline constexpr std::uint64_t publication_index_bytes = 278'595;  // short of 4,097 records
inline constexpr std::uint64_t directory_entry_bytes = 20;
inline constexpr std::uint64_t member_entry_bytes = 36;
inline constexpr std::uint64_t member_table_bytes = 9'252;  // exclusive: at most 256 entries
inline constexpr std::uint64_t metadata_pool_bytes = 1'048'576;
inline constexpr std::size_t metadata_strings = 8'192;
inline constexpr std::size_t metadata_records = 4'096;
inline constexpr std::uint64_t resolution_array_bytes = 128;  // 16 values
inline constexpr double max_dpi = 9'600;
}  // namespace limits

inline constexpr std::string_view metadata_tag = "MTD";
inline constexpr std::string_view model_tag = "3DM";
inline constexpr std::string_view preview_tag = "PRV";

// What an item's metadata stream says of it.
struct BxcnItemMetadata {
    // Width and height in inches; present with the resolutions.
    std::optional<std::pair<double, double>> canvas;
    std::string title;
    // Dots per inch, in stored order.
    std::optional<std::vector<double>> resolutions;
    bool operator==(const BxcnItemMetadata&) const = default;
};

// A raster sheet's canvas in inches and its levels, in stored order (the index is the position in
// the resolution array, which names the sheet's "TL" member).
struct SheetCanvas {
    double width = 0;
    double height = 0;
    std::vector<SourceResolution> levels;
    bool operator==(const SheetCanvas&) const = default;
};

// The accepted tags of an item's member table, each with its member's index in the member list.
using TagMap = std::map<std::string, std::size_t, std::less<>>;

// Recognises the layout and opens the source: a package through its members and index.xml, a
// container through its items, a legacy model file as one member and one model entry.
VuveResult<OpenedSource> open_source(const source::ByteSource& source);
// The opened form of a bare legacy ZRES model of `length` bytes.
OpenedSource open_standalone_zres(std::uint64_t length);

// Looks only at the head and the tail: a "ZRES" tail wins over everything, then a "BXCN" head
// with its version byte, then a "KPXB" tail with its trailer version.
VuveResult<ContainerKind> detect_container_kind(const source::ByteSource& source);

// The member's absolute byte range: [offset, offset + length) for a direct member; for a member
// held in a BXCN stream, its stream located again through a storage of its own (fresh budgets and
// claims, the recorded page size checked again).
VuveResult<SourceRange> member_range(const source::ByteSource& source, const BxpkMember& member);

// The whole container: the members of every item's member table and one catalog entry per item,
// in publication order. Only a fault of the container's own structures, or a Cancelled, Io or
// SourceChanged failure, fails the reading; a damaged item becomes a degraded entry.
VuveResult<OpenedSource> read_container(const source::ByteSource& source);

// One item from its 68-byte publication index record: its members are appended to `members` (and
// stay there when the item then fails); the result is its entry, or the failure that fails it.
VuveResult<CatalogEntry> read_member_table(BxcnStorage& storage, std::span<const std::uint8_t> record,
                                           std::vector<BxpkMember>& members);

// The entry of an item that failed: Unsupported, titled by its identity, carrying the failure
// with the path [identity text].
CatalogEntry degraded_entry(std::span<const std::uint8_t> record, VuveError failure);

// Appends `error` to an item's failures with the path [identity text, tag] and the role of the tag
// (metadata for "MTD", preview for "PRV").
void record_item_failure(std::vector<VuveError>& failures, std::string_view identity, std::string_view tag,
                         VuveError error);

// Whether some tag begins "TL": the item is a tiled raster sheet.
bool has_tile_streams(const TagMap& tags);

// The title, canvas and resolutions of the metadata stream at [range.start, range.end), read
// through the storage and decoded within its budget.
VuveResult<BxcnItemMetadata> read_item_records(BxcnStorage& storage, SourceRange range);

// A raster sheet's canvas and the pixel size of each of its levels, from its "MTD" member.
VuveResult<SheetCanvas> read_sheet_canvas(const source::ByteSource& source, const BxpkMember& member);

}  // namespace bxcn
}  // namespace korvel_vuve
