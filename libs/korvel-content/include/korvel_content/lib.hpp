#pragma once
// A `Source` is one opened project file as the content package sees it: a VUVe package, a
// SketchUp model or a PDF document, with the catalog of what it publishes. It checks that the
// file has not changed before and after every question it answers.
//
// A SketchUp model is recognised by its header and opens as a project of one model; what its
// questions are answered from is kept in its holder once the model has been prepared. PDF
// documents open through the page helpers of the engine configuration the source is given.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "korvel_base/blake3.hpp"
#include "korvel_base/borrow_cell.hpp"
#include "korvel_content/cache.hpp"
#include "korvel_content/error.hpp"
#include "korvel_content/lib/catalog_item.hpp"
#include "korvel_content/lib/fwd.hpp"
#include "korvel_content/lib/registry.hpp"
#include "korvel_content/lib/stores.hpp"
#include "korvel_content/pdf/document.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_content/sketchup_prepared.hpp"
#include "korvel_vuve/bxcn.hpp"
#include "korvel_vuve/guid.hpp"
#include "korvel_vuve/image.hpp"
#include "korvel_vuve/metadata/drawings.hpp"
#include "korvel_vuve/metadata/model_metadata.hpp"
#include "korvel_vuve/metadata/project_info.hpp"
#include "korvel_vuve/metadata/properties.hpp"
#include "korvel_vuve/metadata/sheet_elements.hpp"
#include "korvel_vuve/metadata/sheet_links.hpp"
#include "korvel_vuve/project.hpp"
#include "korvel_vuve/project/models.hpp"
#include "korvel_vuve/raster.hpp"
#include "korvel_vuve/raster/sheets.hpp"
#include "korvel_vuve/source.hpp"

namespace korvel_content::lib {

enum class SourceKind : std::uint8_t { Vuve = 0, SketchUp = 1, Pdf = 2 };

// An opened VUVe file with the byte source it was read from and its caches.
using VuveProject = korvel_vuve::VuveProject;

// A sheet's metadata as the project's readers give it: its links with where they lead, its
// identity and summary, its element records, and its drawings.
using SheetLinks = korvel_vuve::metadata::sheet_links::SheetLinks;
using SheetMetadata = korvel_vuve::metadata::SheetMetadata;
using SheetElements = korvel_vuve::metadata::sheet_elements::SheetElements;
using SheetDrawing = korvel_vuve::metadata::SheetDrawing;

namespace texts {
inline constexpr std::string_view pdf_unavailable = pdf::texts::unavailable;
inline constexpr std::string_view not_vuve_sketchup = "SketchUp models have no VUVe publishing content";
inline constexpr std::string_view not_vuve_pdf = "PDF files have no VUVe publishing content";
inline constexpr std::string_view element_flags_incomplete =
    "Element metadata flags unavailable: the model lists more element documents than are read";
inline constexpr std::string_view pdf_link_without_page = "PDF link leads to no page of this document";
}  // namespace texts

namespace limits {
// Held in the ledger while a file is fingerprinted.
inline constexpr std::uint64_t fingerprint_reservation = 65'536;
}  // namespace limits

// The first image of a sheet, made while its tiles are not ready yet: the image, the admission
// it was made under, and which part of the sheet it covers: with the page's thumbnail both sizes
// are 1 × 1 (the whole sheet); with the coarsest level's first tile, that tile's size and the
// level's size.
struct FirstImage {
    korvel_vuve::image::RgbImage image;
    reservation::Lease lease;
    std::pair<std::uint32_t, std::uint32_t> tile_size;
    std::pair<std::uint32_t, std::uint32_t> level_size;
};

// The models that publish an element, by publishing index, and the failures of the models that
// were skipped because their element documents cannot be listed (the element may be published
// there; with one, `occurrences` may be empty).
struct LocatedElement {
    std::vector<std::uint64_t> occurrences;
    std::vector<ContentError> unavailable;
    bool operator==(const LocatedElement&) const = default;
};

// What the caches hold, for diagnostics.
struct CacheFigures {
    std::uint64_t tile_capacity = 0;
    std::uint64_t tile_used = 0;
    std::size_t tile_entries = 0;
    std::uint64_t second_capacity = 0;
    std::uint64_t second_used = 0;
    std::size_t second_entries = 0;
    bool operator==(const CacheFigures&) const = default;
};

class Source {
public:
    // Recognises and opens the file: SketchUp models first, then PDF documents, then VUVe. The
    // cache budget is kept with the source for its content caches. A PDF needs the engine
    // configuration that starts its page helpers; without one it fails with EngineUnavailable.
    static ContentResult<Source> open(std::shared_ptr<const korvel_vuve::source::ByteSource> bytes,
                                      std::uint64_t cache_budget,
                                      const std::optional<pdf::HelperCommand>& pdf_engine = std::nullopt);

    SourceKind kind() const { return kind_; }
    std::uint64_t cache_budget() const { return cache_budget_; }
    // Success while the file is unchanged; typically SourceChanged or Io otherwise.
    ContentResult<void> revalidate() const;
    const std::vector<CatalogItem>& catalog() const { return catalog_; }
    // The VUVe project itself; refused for the other kinds.
    ContentResult<const VuveProject*> vuve_project() const;
    // The PDF document of a Pdf source; nothing for the other kinds.
    const pdf::PdfDocument* pdf_document() const { return pdf_.get(); }
    // The prepared-model holder of a SketchUp source; nothing for the other kinds.
    const sketchup_prepared::SketchupPrepared* sketchup() const { return sketchup_.get(); }
    // The file's bytes as the source reads them.
    const std::shared_ptr<const korvel_vuve::source::ByteSource>& byte_source() const { return bytes_; }
    // What names the material this source's renderer makes: "pdf1-pdfium" and the PDF engine's
    // build for a PDF document; nothing for the other kinds, whose content is their own.
    std::optional<std::string> renderer_identity() const;

    // The sheets, by catalog index. Each checks the file before and after reading; a failure
    // of the closing check wins over what was read.
    ContentResult<SheetDescription> sheet_description(std::uint64_t sheet) const;
    // Success when every level's tile grid of the sheet is complete, else its first gap (a PDF
    // page renders every tile of its levels).
    ContentResult<void> check_sheet_complete(std::uint64_t sheet) const;
    // One source tile of the sheet, decoded; `is_cancelled` is asked before the tile is read.
    ContentResult<korvel_vuve::image::RgbImage> read_raster_tile(std::uint64_t sheet,
                                                                 const korvel_vuve::RasterTileAddress& tile,
                                                                 const std::function<bool()>& is_cancelled = {}) const;
    // The same in two steps: the tile's stored bytes, read between two checks of the file, and
    // their decoding, which needs nothing of the source and may run on any thread.
    ContentResult<korvel_vuve::raster::tiles::EncodedTile> read_raster_tile_bytes(
        std::uint64_t sheet, const korvel_vuve::RasterTileAddress& tile) const;
    static ContentResult<korvel_vuve::image::RgbImage> decode_raster_tile(const korvel_vuve::raster::tiles::EncodedTile& tile);

    // ---- Sheet content: budgets, caches, stores and the images of a sheet ----------------------
    // A source starts with a limited ledger of its own (384 MiB host, 64 MiB device, shared
    // memory), no stores and empty caches; the application configures it before sharing it.

    // The application's ledger in place of the source's own; the standing reserve is released.
    Source with_budget(reservation::ResourceLedger ledger) &&;
    Source with_disk_store(std::shared_ptr<TileStore> store) &&;
    Source with_spool(std::shared_ptr<SpoolProvider> provider) &&;
    // From now on every insertion into either cache must be accepted by the registry.
    Source with_registry(std::shared_ptr<ContentByteRegistry> registry) &&;

    const preparation_budget::PreparationBudget& budget() const { return budget_; }
    const std::shared_ptr<TileStore>& disk_store() const { return disk_store_; }
    const std::shared_ptr<SpoolProvider>& spool() const { return spool_; }

    // The tile cache gets the smaller of total / 3 and 256 MiB, the second cache the rest; each
    // evicts until it fits.
    void set_cache_budget(std::uint64_t total) const;
    // Drops the decoded source tiles of the tile cache (keeping its other entries) and empties
    // the second cache.
    void clear_caches() const;
    CacheFigures cache_figures() const;

    // A decoded source tile: the tile at (column, row) of the sheet's resolution `resolution`,
    // from the tile cache when it holds it, else read (a PDF page's rendered by its helpers) and
    // kept there.
    ContentResult<SharedImage> source_tile(std::uint64_t sheet, std::uint64_t resolution, std::uint32_t column,
                                           std::uint32_t row) const;
    // The sheet page's stored thumbnail, decoded and cached; nothing when it has none (a PDF page
    // never has one).
    ContentResult<std::optional<SharedImage>> sheet_thumbnail(std::uint64_t sheet) const;
    // The bytes of the occurrence's stored preview picture.
    ContentResult<std::vector<std::uint8_t>> stored_preview(std::uint64_t occurrence) const;
    // The occurrence's preview picture, decoded. A PDF page's is the first tile of its coarsest
    // level, kept in the disk store, when there is one, as PNG under the page's identity.
    ContentResult<korvel_vuve::image::RgbImage> preview_image(std::uint64_t occurrence,
                                                               const std::function<bool()>& is_cancelled) const;
    // The first image of a sheet, at most 256 pixels a side: its thumbnail, else the first tile
    // of its coarsest resolution; under the initial image admission.
    ContentResult<FirstImage> first_image(std::uint64_t sheet, const std::atomic<bool>& cancel) const;

    // The reader's questions about catalog entries.
    // The entry shown first: the first sheet page the catalog lets be read, else the first model
    // with geometry and no recorded failure; a PDF document's first page.
    std::optional<std::uint64_t> first_entry() const;
    // The reading failure the catalog recorded for the entry, converted; nothing when it has none
    // (the notices about an optional preview picture do not count).
    std::optional<ContentError> entry_failure(std::uint64_t entry) const;
    // The entry resolved for reading as a sheet: its description (Cancelled when `is_cancelled`
    // answers yes first).
    ContentResult<SheetDescription> resolve_occurrence(std::uint64_t entry, const std::function<bool()>& is_cancelled) const;
    // The entry's stored content: a sheet's levels with its paper size or the note why it has
    // none. The file is checked before and after.
    ContentResult<SheetDescription> read_entry_bytes(std::uint64_t entry) const;

    // A sheet's metadata, by catalog index, checked like the sheets above; `is_cancelled` is asked
    // between the reading's steps. VUVe only, but for the links of a PDF page: its links are
    // given as a VUVe sheet's are, each a rectangle in metres on the page (y up) leading to the
    // page it names, without a marker.
    ContentResult<SheetLinks> sheet_links(std::uint64_t sheet, const std::function<bool()>& is_cancelled = {}) const;
    ContentResult<SheetMetadata> sheet_elements(std::uint64_t sheet) const;
    ContentResult<SheetElements> sheet_element_geometry(std::uint64_t sheet,
                                                        const std::function<bool()>& is_cancelled = {}) const;
    ContentResult<SheetDrawing> drawing(std::uint64_t sheet, const std::function<bool()>& is_cancelled = {}) const;

    // --- Project and model metadata ---
    // Cancellation hooks answer whether the work is cancelled; none never cancels.
    using CancelHook = std::function<bool()>;

    // The project's place and published sunlight (an empty record for a PDF document).
    ContentResult<korvel_vuve::metadata::ProjectLocation> project_info() const;
    // The names shown for the project; none for a SketchUp model or a PDF document.
    ContentResult<std::optional<korvel_vuve::metadata::ProjectSummary>> project_summary() const;
    // The publication fields of the model at `occurrence` (an empty record for the other kinds).
    ContentResult<korvel_vuve::metadata::Publication> publication_entries(std::uint64_t occurrence) const;
    // The model's own metadata document with its member's path.
    ContentResult<korvel_vuve::metadata::OccurrenceMetadata> model_metadata_xml(std::uint64_t occurrence,
                                                                              const CancelHook& is_cancelled = {}) const;
    // The properties of one element of the model.
    ContentResult<korvel_vuve::metadata::ElementProperties> element_metadata(std::uint64_t occurrence,
                                                                           const korvel_vuve::Guid& element,
                                                                           const CancelHook& is_cancelled = {}) const;
    // Where an element is published: the publishing indices of the 3D models that describe it,
    // ascending; Missing when none does, Ambiguous when only ambiguous ones do.
    ContentResult<LocatedElement> locate_element(const korvel_vuve::Guid& element,
                                                 const CancelHook& is_cancelled = {}) const;
    // The GUIDs of the model's element documents (none for a PDF document); a prepared
    // SketchUp model's element identities.
    ContentResult<korvel_vuve::project::ElementGuids> element_guids(std::uint64_t occurrence,
                                                                  const CancelHook& is_cancelled = {}) const;
    // The elements of a prepared SketchUp model with their names; empty for the other kinds.
    std::vector<sketchup_prepared::ModelElement> model_elements() const;
    // A SketchUp element's facts and, for a picked face, its material; nothing for the other
    // kinds.
    ContentResult<std::optional<sketchup_prepared::SketchupDetail>> sketchup_detail(
        const sketchup_prepared::SketchupDetailQuery& query) const;
    // The level of the story numbered `story` in the model, where a drawing of that story goes.
    ContentResult<double> drawing_story(std::uint64_t occurrence, std::int32_t story) const;
    // The BLAKE3 digest of the file's bytes, read under a 64 KiB reservation in the ledger;
    // `progress` hears the bytes hashed so far and the file's length.
    ContentResult<korvel_base::blake3::Digest> fingerprint(
        const CancelHook& is_cancelled = {},
        const std::function<void(std::uint64_t done, std::uint64_t total)>& progress = {}) const;

private:
    // The VUVe read between two checks of the file; the other kinds are refused.
    template <class T>
    ContentResult<T> read_checked(const std::function<korvel_vuve::VuveResult<T>(const VuveProject&)>& read) const;

    Source(SourceKind kind, std::shared_ptr<const korvel_vuve::source::ByteSource> bytes, std::uint64_t cache_budget)
        : kind_(kind), bytes_(std::move(bytes)), cache_budget_(cache_budget) {}

    SourceKind kind_;
    std::shared_ptr<const korvel_vuve::source::ByteSource> bytes_;
    std::uint64_t cache_budget_;
    std::optional<VuveProject> vuve_;
    std::unique_ptr<pdf::PdfDocument> pdf_;
    std::unique_ptr<sketchup_prepared::SketchupPrepared> sketchup_;
    std::vector<CatalogItem> catalog_;

    // ---- Sheet content ----
    // Empties both caches, as a failed check of the file does.
    void drop_cached() const;
    // A PDF page's preview: from the disk store when it keeps one, else its coarsest level's
    // first tile, which is then kept there.
    ContentResult<korvel_vuve::image::RgbImage> pdf_preview(std::uint64_t page,
                                                            const std::function<bool()>& is_cancelled) const;

    preparation_budget::PreparationBudget budget_{reservation::ResourceLedger::default_limited()};
    korvel_base::BorrowCell<std::optional<reservation::Lease>> standing_reserve_;
    std::shared_ptr<TileStore> disk_store_;
    std::shared_ptr<SpoolProvider> spool_;
    korvel_base::BorrowCell<cache::TileCache> tile_cache_{cache::TileCache(cache_budget_)};
    korvel_base::BorrowCell<cache::SecondaryCache> second_cache_;
};

// The name a document of `kind` is shown under, when it differs from the file's name: for a
// SketchUp model the name without a final ".skp" (any letter case), unless nothing would remain.
std::optional<std::string> display_name(SourceKind kind, std::string_view name);

// The element metadata flags of the model at catalog index `model`: on for every element whose
// metadata document the project publishes in the model's package. An element the map does not
// name has its flag off, as the model's metadata leaves it out. A model whose package cannot be
// resolved, or lists more documents than are read, fails (it says nothing of its elements); so
// do a SketchUp model and a PDF document, which publish no VUVe content.
ContentResult<std::map<korvel_vuve::Guid, bool>> element_flags(const Source& document, std::uint64_t model,
                                                               const Source::CancelHook& is_cancelled = {});

// Appends one catalog item per VUVe catalog entry, in catalog order; `layouts` are the opened
// file's publisher items, which sheets name by index.
void vuve_catalog_entries(std::span<const korvel_vuve::CatalogEntry> entries,
                          std::span<const korvel_vuve::PublisherItem> layouts, std::vector<CatalogItem>& out);

// The catalog items of an opened VUVe file, one per entry.
std::vector<CatalogItem> catalog_items(const korvel_vuve::OpenedSource& opened);
// The catalog items of a PDF document: one sheet per page, titled by its label.
std::vector<CatalogItem> catalog_items(const pdf::PdfDocument& document);

// True when the bytes are a VUVe container; false when they are not one (recognition fails as
// Malformed, Unsupported or Missing); any other failure (Io, SourceChanged, Cancelled,
// ResourceLimit, ...) is returned, since it says nothing about the format.
ContentResult<bool> is_vuve_source(const korvel_vuve::source::ByteSource& bytes);

}  // namespace korvel_content::lib
