/*
 * Opens a byte source as a SketchUp model, a PDF document or a project, tried in that order, and
 * then answers questions about its catalog, sheets, tiles, links and metadata. Whichever probe
 * recognises the bytes decides the kind, the catalog and which of the per-kind members is filled,
 * and later calls branch on that member. PDF sheet reads are bracketed by revalidate, and project
 * reads go through read_checked, so content from a file that changed meanwhile is not returned.
 * Sheets and entries are addressed by their index.
 */
#include "korvel_content/lib.hpp"

#include <algorithm>
#include <array>

#include "korvel_base/result.hpp"
#include "korvel_base/unicode.hpp"
#include "korvel_content/sketchup.hpp"
#include "korvel_vuve/model/occurrence.hpp"
#include "korvel_vuve/raster/sheets.hpp"
#include "lib_reads.hpp"

namespace korvel_content::lib {

namespace {

using korvel_vuve::source::ByteSource;

// The catalog's standing notes on model entries: it checks no model payload while it reads, and a
// legacy choice is read by the legacy loader rather than as SDA. Both are kept with the entry, but
// neither stops the model from being opened: its loaders check the payload themselves.
constexpr std::string_view model_payload_note =
    "3D catalog references do not validate payloads; load model geometry explicitly; wider profiles and metadata "
    "semantics remain unsupported";
constexpr std::string_view legacy_choice_note =
    "Legacy ZRES/QLZ model detected; use model_geometry for the supported legacy profiles";

// Kind and full text must both match, so any other Unsupported failure still blocks the model. The
// two notes have to equal the catalog's wording letter for letter; a change on one side only would
// make these models unavailable.
bool is_model_note(const korvel_vuve::VuveError& failure) {
    return failure.kind == korvel_vuve::VuveErrorKind::Unsupported &&
           (failure.message == model_payload_note || failure.message == legacy_choice_note);
}

// The first failure that keeps the entry from being read: neither a notice about an optional
// preview picture nor one of the model notes.
const korvel_vuve::VuveError* blocking_failure(const korvel_vuve::CatalogEntry& entry) {
    // The pointer returned leads into the entry's own list, so it is valid only while that entry
    // lives unchanged.
    for (const korvel_vuve::VuveError& failure : entry.failures)
        if (failure.role != korvel_vuve::VuveErrorRole::Preview && !is_model_note(failure)) return &failure;
    return nullptr;
}

std::string format_of(korvel_vuve::ModelKind kind) {
    switch (kind) {
    case korvel_vuve::ModelKind::Sda: return "sda";
    case korvel_vuve::ModelKind::Legacy: return "legacy";
    case korvel_vuve::ModelKind::None: break;
    }
    return "none";
}

// A layout text as the catalog shows it: trimmed of white space, absent when nothing is left.
std::optional<std::string> layout_text(std::string_view text) {
    const std::string_view trimmed = korvel_base::unicode::trim(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace

// Appends one item per entry in the same order, so in a list that started empty an item's index is
// also its entry's index. Content that is neither folder, sheet nor model still gets an item,
// which keeps the two in step.
void vuve_catalog_entries(std::span<const korvel_vuve::CatalogEntry> entries,
                          std::span<const korvel_vuve::PublisherItem> layouts, std::vector<CatalogItem>& out) {
    out.reserve(out.size() + entries.size());
    for (const korvel_vuve::CatalogEntry& entry : entries) {
        // Made in its place in the list: an item is never moved.
        CatalogItem& item = out.emplace_back();
        item.parent = entry.parent;
        item.title = entry.title;
        if (entry.content.is_folder()) {
            item.kind = CatalogItem::Kind::Folder;
            item.available = true;
        } else if (const auto* sheet = entry.content.sheet()) {
            item.kind = CatalogItem::Kind::Sheet;
            item.page = std::pair{sheet->page, sheet->page_count};
            // The layout index comes from the entry and may lie past the list. Number and name
            // then stay unset, and the sheet is still listed.
            if (sheet->publisher_item && *sheet->publisher_item < layouts.size())
                if (const auto& record = layouts[*sheet->publisher_item].record) {
                    item.number = layout_text(record->number);
                    item.name = layout_text(record->name);
                }
            // For a sheet every failure counts, whereas a model below is allowed its standing
            // notes.
            item.available = entry.failures.empty();
        } else if (const auto* model = entry.content.model()) {
            item.kind = CatalogItem::Kind::Model;
            item.format = format_of(model->model_kind);
            item.available = std::none_of(entry.failures.begin(), entry.failures.end(),
                                          [](const korvel_vuve::VuveError& f) { return !is_model_note(f); });
        }
    }
}

std::vector<CatalogItem> catalog_items(const korvel_vuve::OpenedSource& opened) {
    std::vector<CatalogItem> items;
    vuve_catalog_entries(opened.entries, opened.publisher_items, items);
    return items;
}

// Pages have no failures to weigh, so each one is listed as available.
std::vector<CatalogItem> catalog_items(const pdf::PdfDocument& document) {
    std::vector<CatalogItem> items;
    items.reserve(document.entries().size());
    for (const pdf::PageEntry& entry : document.entries()) {
        CatalogItem item;
        item.kind = CatalogItem::Kind::Sheet;
        item.title = entry.title;
        item.page = std::pair{entry.page_number, entry.page_count};
        item.available = true;
        items.push_back(std::move(item));
    }
    return items;
}

// Each probe takes the pointer over and hands it back inside its "not this format" answer. An
// error from a probe ends the opening at once; it is not read as a reason to try the next format.
ContentResult<Source> Source::open(std::shared_ptr<const ByteSource> bytes, std::uint64_t cache_budget,
                                   const std::optional<pdf::HelperCommand>& pdf_engine) {
    auto probed = TRY(sketchup::probe_sketchup(std::move(bytes)));
    if (auto* model = std::get_if<sketchup::SketchupDescription>(&probed)) {
        Source source(SourceKind::SketchUp, std::move(model->source), cache_budget);
        source.catalog_ = sketchup::catalog_entries();
        source.sketchup_ = std::make_unique<sketchup_prepared::SketchupPrepared>(std::move(model->version), model->packaged);
        // The check comes last, so a file that changed while it was being probed is not returned
        // as an opened source.
        TRY(source.revalidate());
        return source;
    }
    // bytes was given away to the probe, so it must be refilled from the answer before the next
    // attempt.
    bytes = std::move(std::get<sketchup::NotSketchup>(probed).source);

    auto document = TRY(pdf::open_document(std::move(bytes), pdf_engine));
    if (auto* opened_pdf = std::get_if<std::unique_ptr<pdf::PdfDocument>>(&document)) {
        Source source(SourceKind::Pdf, (*opened_pdf)->shared_source(), cache_budget);
        // The catalog is built while the document is still held here; once it has moved into pdf_,
        // this pointer is null.
        source.catalog_ = catalog_items(**opened_pdf);
        source.pdf_ = std::move(*opened_pdf);
        TRY(source.revalidate());
        return source;
    }
    bytes = std::move(std::get<pdf::NotPdf>(document).source);

    // bytes is passed without a move because open_project takes it next.
    Source source(SourceKind::Vuve, bytes, cache_budget);
    VuveProject project = TRY(reported(korvel_vuve::model::open_project(std::move(bytes))));
    // This has to come before project is moved into vuve_, which would leave its entries
    // moved-from.
    source.catalog_ = catalog_items(project.opened);
    source.vuve_.emplace(std::move(project));
    TRY(source.revalidate());
    return source;
}

// Success isn't remembered: each call asks the byte source again. A caller that reads directly
// needs one call before the read and one after it.
ContentResult<void> Source::revalidate() const {
    auto unchanged = reported(bytes_->ensure_unchanged());
    // Nothing read from a file that changed may be handed out again.
    if (!unchanged) drop_cached();
    return unchanged;
}

ContentResult<const VuveProject*> Source::vuve_project() const {
    switch (kind_) {
    case SourceKind::Vuve: break;
    case SourceKind::SketchUp:
        return std::unexpected(ContentError(ContentErrorKind::Unsupported, std::string(texts::not_vuve_sketchup)));
    case SourceKind::Pdf:
        return std::unexpected(ContentError(ContentErrorKind::Unsupported, std::string(texts::not_vuve_pdf)));
    }
    // open fills vuve_ before it returns a source of this kind, and the dereference relies on
    // that. The pointer leads into this Source, so it must not be kept beyond its life or across a
    // move.
    return &*vuve_;
}

std::optional<std::string> Source::renderer_identity() const {
    if (!pdf_) return std::nullopt;
    return pdf::renderer_identity(pdf_->build());
}

ContentResult<SheetDescription> Source::sheet_description(std::uint64_t sheet) const {
    if (pdf_) {
        TRY(revalidate());
        auto levels = pdf::page_levels(*pdf_, sheet);
        // Catches a change made during the read, in which case the levels are discarded for the
        // error. Because the result of page_levels is not unwrapped first, a changed file is also
        // reported ahead of a failure that the change may have caused.
        TRY(revalidate());
        return levels;
    }
    return read_checked<SheetDescription>(
        [&](const VuveProject& project) { return korvel_vuve::raster::sheet_levels(project, sheet); });
}

ContentResult<void> Source::check_sheet_complete(std::uint64_t sheet) const {
    // A PDF page passes without the file being checked or the sheet index tested.
    if (pdf_) return {};
    return read_checked<void>(
        [&](const VuveProject& project) { return korvel_vuve::raster::check_complete(project, sheet); });
}

ContentResult<korvel_vuve::image::RgbImage> Source::read_raster_tile(std::uint64_t sheet,
                                                                    const korvel_vuve::RasterTileAddress& tile,
                                                                    const std::function<bool()>& is_cancelled) const {
    return read_checked<korvel_vuve::image::RgbImage>([&](const VuveProject& project)
                                                          -> korvel_vuve::VuveResult<korvel_vuve::image::RgbImage> {
        // The callback must answer with a reader's result, so cancelling is expressed as a reader
        // error here. It is asked once, just before the tile is read; a read that has started is
        // not interrupted from here.
        if (is_cancelled && is_cancelled())
            return korvel_vuve::fail(korvel_vuve::VuveErrorKind::Cancelled, std::string(cancelled_text));
        return korvel_vuve::raster::read_occurrence_tile(project, sheet, tile.level, tile.x, tile.y);
    });
}

ContentResult<korvel_vuve::raster::tiles::EncodedTile> Source::read_raster_tile_bytes(
    std::uint64_t sheet, const korvel_vuve::RasterTileAddress& tile) const {
    return read_checked<korvel_vuve::raster::tiles::EncodedTile>([&](const VuveProject& project) {
        return korvel_vuve::raster::read_occurrence_tile_bytes(project, sheet, tile.level, tile.x, tile.y);
    });
}

// Takes no part in the file checks: read_raster_tile_bytes has already fetched the tile, and only
// the decoding is left.
ContentResult<korvel_vuve::image::RgbImage> Source::decode_raster_tile(const korvel_vuve::raster::tiles::EncodedTile& tile) {
    return reported(korvel_vuve::raster::tiles::decode_tile(tile));
}

std::optional<std::uint64_t> Source::first_entry() const {
    // Every page of a PDF document can be shown, and a SketchUp file's one model.
    if (pdf_ || sketchup_) return catalog_.empty() ? std::nullopt : std::optional<std::uint64_t>(0);
    if (!vuve_) return std::nullopt;
    const auto& entries = vuve_->opened.entries;
    // A readable sheet wins over a model even when the model comes earlier. For a folder at 0, a
    // model at 1 and a sheet at 2 the answer is 2; if that sheet has a failure, the second loop
    // gives 1.
    for (std::uint64_t i = 0; i < entries.size(); ++i) {
        const auto* sheet = entries[i].content.sheet();
        if (sheet && sheet->package.single() && !korvel_vuve::project::first_failure(entries[i])) return i;
    }
    for (std::uint64_t i = 0; i < entries.size(); ++i) {
        const auto* model = entries[i].content.model();
        // Models are judged by blocking_failure, so one that carries only standing notes or
        // preview notices can still be chosen.
        if (model && model->model_kind != korvel_vuve::ModelKind::None && !blocking_failure(entries[i]))
            return i;
    }
    return std::nullopt;
}

std::optional<ContentError> Source::entry_failure(std::uint64_t entry) const {
    // An index past the end, or a source that is not a project, gives the same empty answer as a
    // readable entry, so this can't tell whether an entry exists.
    if (!vuve_ || entry >= vuve_->opened.entries.size()) return std::nullopt;
    const auto* failure = blocking_failure(vuve_->opened.entries[entry]);
    if (!failure) return std::nullopt;
    return error_report(*failure);
}

ContentResult<SheetDescription> Source::resolve_occurrence(std::uint64_t entry,
                                                           const std::function<bool()>& is_cancelled) const {
    // Cancelling is asked about only here, because sheet_description takes no cancel function.
    if (is_cancelled && is_cancelled()) return std::unexpected(ContentError(ContentErrorKind::Cancelled, std::string(cancelled_text)));
    return sheet_description(entry);
}

// The result is the sheet's description, as from resolve_occurrence without the cancel check, and
// not raw bytes.
ContentResult<SheetDescription> Source::read_entry_bytes(std::uint64_t entry) const { return sheet_description(entry); }

namespace {

namespace sheet_links = korvel_vuve::metadata::sheet_links;

// A PDF page's links as a sheet's: each rectangle (metres from the top-left corner) turned into
// a counter-clockwise outline on the paper (metres, y up) with its centre as anchor, leading to
// the page it names.
SheetLinks pdf_sheet_links(const pdf::PageLinks& page) {
    using korvel_vuve::metadata::Point;
    // Each PDF page stands as a sheet of its own with a single page, so the page's value goes into
    // sheet and page stays 1.
    SheetLinks out{.sheet = page.page, .page = 1};
    out.paper = {page.width_m, page.height_m};
    for (const pdf::PageLink& link : page.links) {
        // min and max accept the corners in either order; a swapped pair would otherwise reverse
        // the direction of the outline.
        const double left = std::min(link.left, link.right), right = std::max(link.left, link.right);
        // Flips y from down to up. On a page 0.297 m high, a link reaching from 0.05 to 0.07 m
        // below the top edge gets bottom 0.227 and top 0.247.
        const double bottom = page.height_m - std::max(link.top, link.bottom);
        const double top = page.height_m - std::min(link.top, link.bottom);
        sheet_links::SheetLink record;
        record.source_marker = sheet_links::SourceMarker::Hidden;
        record.outline = {Point{left, bottom}, Point{right, bottom}, Point{right, top}, Point{left, top}};
        record.anchor = Point{(left + right) / 2, (bottom + top) / 2};
        record.target_kind = sheet_links::SheetLinkTarget::Layout;
        if (link.target) {
            // Clears any reason a new record starts with, so a link carries either a target or a
            // reason, not both.
            record.unresolved.reset();
            record.targets.push_back(sheet_links::LinkTarget{.sheet = *link.target, .page = 1});
        } else {
            // A link that names no page is kept with its outline and the reason, rather than left
            // out.
            record.unresolved = korvel_vuve::vuve_error(korvel_vuve::VuveErrorKind::Missing,
                                                        std::string(texts::pdf_link_without_page));
        }
        out.links.push_back(std::move(record));
    }
    return out;
}

}  // namespace

ContentResult<SheetLinks> Source::sheet_links(std::uint64_t sheet, const std::function<bool()>& is_cancelled) const {
    if (pdf_) {
        TRY(revalidate());
        const pdf::PageLinks page = TRY(pdf::page_links(*pdf_, sheet, is_cancelled));
        // Links read from a file that changed during the read are dropped here, before they are
        // converted.
        TRY(revalidate());
        return pdf_sheet_links(page);
    }
    // The callback holds the probe by reference, so the probe must live until read_checked
    // returns.
    const korvel_vuve::CallbackProbe cancel(is_cancelled);
    return read_checked<SheetLinks>([&](const VuveProject& project) {
        return korvel_vuve::metadata::sheet_links::read_link_records(project, sheet, cancel);
    });
}

ContentResult<SheetMetadata> Source::sheet_elements(std::uint64_t sheet) const {
    return read_checked<SheetMetadata>([&](const VuveProject& project) {
        // With no cancel function to pass on, the read runs until it finishes or fails.
        return korvel_vuve::metadata::read_sheet_elements(project, sheet, korvel_vuve::NeverCancelled{});
    });
}

ContentResult<SheetElements> Source::sheet_element_geometry(std::uint64_t sheet,
                                                            const std::function<bool()>& is_cancelled) const {
    const korvel_vuve::CallbackProbe cancel(is_cancelled);
    return read_checked<SheetElements>([&](const VuveProject& project) {
        return korvel_vuve::metadata::read_sheet_element_geometry(project, sheet, cancel);
    });
}

ContentResult<SheetDrawing> Source::drawing(std::uint64_t sheet, const std::function<bool()>& is_cancelled) const {
    const korvel_vuve::CallbackProbe cancel(is_cancelled);
    return read_checked<SheetDrawing>(
        [&](const VuveProject& project) { return korvel_vuve::metadata::read_drawing(project, sheet, cancel); });
}

// Gives a SketchUp file's name without its suffix, in any mix of letter case: "House.SKP" becomes
// "House", and "House.pdf" stays whole. Other kinds give nothing.
std::optional<std::string> display_name(SourceKind kind, std::string_view name) {
    if (kind != SourceKind::SketchUp) return std::nullopt;
    constexpr std::string_view suffix = ".skp";
    // Keeps a name that is just ".skp" from becoming empty, and keeps the subtraction below from
    // wrapping for shorter names.
    if (name.size() <= suffix.size()) return std::string(name);
    const std::string_view tail = name.substr(name.size() - suffix.size());
    const bool matches = std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
        // Folding only A to Z by hand keeps the comparison independent of the locale.
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
    return std::string(matches ? name.substr(0, name.size() - suffix.size()) : name);
}

ContentResult<bool> is_vuve_source(const ByteSource& bytes) {
    auto kind = korvel_vuve::bxcn::detect_container_kind(bytes);
    // Any recognised container kind is enough; which one it was is not passed on.
    if (kind) return true;
    // Only an answer about the bytes says "not this format"; a cancelled, failed or exhausted
    // check says nothing about them.
    switch (kind.error().kind) {
    case korvel_vuve::VuveErrorKind::Malformed:
    case korvel_vuve::VuveErrorKind::Unsupported:
    case korvel_vuve::VuveErrorKind::Missing: return false;
    default: return std::unexpected(error_report(kind.error()));
    }
}

// ---- Sheet content: the reads of sheet_content.cpp between two checks of the file ----
template ContentResult<std::optional<korvel_vuve::image::RgbImage>> Source::read_checked(
    const std::function<korvel_vuve::VuveResult<std::optional<korvel_vuve::image::RgbImage>>(const VuveProject&)>&)
    const;
// Explicit instantiation emits this form here, so other translation units can link to it with only
// the declaration in view. A further result type used that way needs its own line.
template ContentResult<std::vector<std::uint8_t>> Source::read_checked(
    const std::function<korvel_vuve::VuveResult<std::vector<std::uint8_t>>(const VuveProject&)>&) const;

}  // namespace korvel_content::lib
