#pragma once
// An open VUVe project: its byte source, what opening it found (members, catalog, publisher
// items) and the caches filled while it is read, with the accessors the content layer and the
// raster sheet code ask it through. A project is used by one thread at a time.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvel_base/borrow_cell.hpp"
#include "korvel_vuve/bxcn.hpp"
#include "korvel_vuve/catalog.hpp"
#include "korvel_vuve/error.hpp"
#include "korvel_vuve/guid.hpp"
#include "korvel_vuve/image.hpp"
#include "korvel_vuve/metadata/link_targets.hpp"
#include "korvel_vuve/raster.hpp"
#include "korvel_vuve/source.hpp"
#include "korvel_vuve/xml/stream.hpp"

namespace korvel_vuve {

struct VuveProject {
    std::shared_ptr<const source::ByteSource> source;
    OpenedSource opened;
    // Reconciled raster sheet pages by sheet identity, each filled once and kept while the
    // project is open.
    korvel_base::BorrowCell<std::map<std::uint64_t, std::shared_ptr<const RasterSheet>>> raster_cache;
    // Where the sheets' links lead, built on the first sheet that has a link.
    korvel_base::BorrowCell<metadata::sheet_links::LinkTargetCache> link_targets;

    bool is_bxcn() const { return opened.catalog_document.form == CatalogDocument::Form::BxcnContainer; }
    // Success while the source is what was opened: its cancellation or change otherwise.
    VuveResult<void> check_valid() const { return source->ensure_unchanged(); }

    // --- Project and model metadata ---
    // The members named after a GUID in one folder (a model's metadata package, or the top level
    // when the key is empty), by GUID in member order; each folder is indexed on first use and
    // kept while the project is open, never emptied.
    using GuidMemberIndex = std::map<Guid, std::vector<std::size_t>>;
    using MetadataFolders = std::map<std::optional<std::size_t>, GuidMemberIndex>;
    korvel_base::BorrowCell<MetadataFolders> model_metadata_cache;

    // The readers' name for `check_valid`.
    VuveResult<void> ensure_unchanged() const { return check_valid(); }
    // Streams every byte of the project's file into the sink, in order.
    VuveResult<void> fingerprint(const FingerprintSink& sink, const CancelProbe& cancel) const {
        return source::fingerprint(*source, sink, cancel);
    }
};

// The open project as the metadata readers name it.
using VuveDocument = VuveProject;

namespace project {

inline constexpr std::string_view invalid_member_text = "invalid catalog member";

// The first failure the catalog recorded for the entry; its findings about the optional preview
// picture are notices and do not count.
const VuveError* first_failure(const CatalogEntry& entry);

// The sheet entry of the occurrence at `row`: Missing "publishing occurrence does not exist",
// Unsupported "publishing entry is not a 2D sheet", or the first failure the catalog recorded
// for it. Failures about the optional preview picture are notices and do not count.
VuveResult<const CatalogContent::Sheet*> sheet_entry(const VuveProject& project, std::uint64_t row);

// The member at `index`, or Malformed "invalid catalog member".
VuveResult<const BxpkMember*> member(const VuveProject& project, std::uint64_t index);

// A sheet's layout document: the text kept by the catalog, or the part of the member that the
// selection profile picks.
struct LayoutDocument {
    std::string text;
    std::size_t member_index = 0;
    std::uint64_t member_length = 0;
    // The byte ranges of the layout's drawings in the member, when the selection recorded them.
    std::vector<xml::stream::DrawingRange> drawings;
};

// The layout of the sheet at `row`. BXCN containers keep no layout documents.
VuveResult<LayoutDocument> sheet_layout(const VuveProject& project, std::uint64_t row,
                                        xml::stream::SelectionProfile profile, const CancelProbe& cancel);

// The layout document of the sheet entry's layout record.
VuveResult<LayoutDocument> layout_document(const VuveProject& project, const CatalogContent::Sheet& sheet,
                                           xml::stream::SelectionProfile profile, const CancelProbe& cancel);

// The published item descriptor of the sheet at `row`, with its paper size in metres: the one
// the catalog read, or read now from the layout (and not kept).
VuveResult<SheetDescriptor> layout_physical_size(const VuveProject& project, std::uint64_t row);

// The picture held by the member at `index`, read under the limits' encoded size as budget and
// decoded under the limits; failures name the member's path.
VuveResult<image::RgbImage> decode_member_image(const VuveProject& project, std::uint64_t index,
                                                const image::DecodeLimits& limits);

}  // namespace project
}  // namespace korvel_vuve
