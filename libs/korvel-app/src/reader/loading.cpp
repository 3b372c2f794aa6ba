// The loading task: its frame, the Open, Sheet and FirstReadableSheet requests with the sheet
// steps, the progress rules, and the session ids. The model requests are in model_loading.cpp
// and drawing_loading.cpp.

#include "korvel_app/reader/loading.hpp"

#include "korvel_app/application/opening_progress.hpp"

#include <algorithm>
#include <limits>

#include "korvel_app/sheet/reading.hpp"
#include "korvel_base/overloaded.hpp"
#include "korvel_vuve/helpers.hpp"
#include "korvel_vuve/metadata/model_metadata.hpp"

namespace korvel_app::reader {

namespace {

using failure::Failure;
using failure::UserFailure;
using namespace loading;

Failure cancelled() { return Failure(UserFailure::Cancelled); }

// Answer for a session lock that cannot be taken. The detail is the content library's own text, so
// both requests that lock here report it in the same words.
Failure poisoned() {
    return Failure::with_detail(UserFailure::Internal, korvel_content::poisoned_lock_text);
}

// Gives the width and height of level 0, the size that links and elements are both read against.
// An entry without content gives {0, 0}, so the null test is made here once.
std::pair<std::uint32_t, std::uint32_t> level_0(const EntryContent& content) {
    if (!content) return {0, 0};
    return korvel_vuve::helpers::level_lookup(content->levels, 0);
}

// The name of an entry, when it has one.
std::optional<std::string> entry_name(const Document& document, std::uint64_t entry) {
    const auto& catalog = document.catalog();
    if (entry >= catalog.size()) return std::nullopt;
    return catalog[entry].title;
}

}  // namespace

// An index past the catalog counts as a Folder, so first_readable_sheet passes over it and
// published_scale gives it no scale. Unsupported falls out of the switch and becomes Other, which
// keeps its row but can be neither opened nor expanded.
EntryKind entry_kind(const Document& document, std::uint64_t entry) {
    using Kind = korvel_content::lib::CatalogItem::Kind;
    const auto& catalog = document.catalog();
    if (entry >= catalog.size()) return EntryKind::Folder;
    switch (catalog[entry].kind) {
    case Kind::Folder: return EntryKind::Folder;
    case Kind::Sheet: return EntryKind::Sheet;
    case Kind::Model: return EntryKind::Model;
    case Kind::Unsupported: break;
    }
    return EntryKind::Other;
}

// Records are made in catalog order with none left out, so the position of a record is also its
// entry number. Leaving one out would shift the parent indices that the rows carry.
std::vector<EntryRecord> entry_records(const Document& document) {
    std::vector<EntryRecord> records;
    const auto& catalog = document.catalog();
    const auto project = document.vuve_project();
    records.reserve(catalog.size());
    for (std::uint64_t i = 0; i < catalog.size(); ++i) {
        const auto& item = catalog[i];
        const EntryKind kind = entry_kind(document, i);
        EntryRecord record;
        CatalogRow& row = record.row;
        row.parent = item.parent;
        row.name = item.title;
        // A missing title stays absent in name but becomes an empty string in title, so a reader
        // of title needs no test.
        row.title = item.title.value_or("");
        row.group = kind == EntryKind::Folder;
        row.sheet = kind == EntryKind::Sheet;
        row.model = kind == EntryKind::Model;
        // The failure has to be set first, since failed and then excluded are derived from it. An
        // entry that the document could not read thus starts out excluded.
        if (auto failed = document.entry_failure(i)) record.failure = Failure::from_content_error(*failed);
        row.failed = record.failure.has_value();
        row.excluded = row.failed;
        // Every page of a PDF carries its position, a document of one page too. A VUVe sheet
        // package of one page is no paged source: only the pages of one with several do.
        const bool paged = document.kind() == korvel_content::lib::SourceKind::Pdf;
        // For example, page {1, 1} is kept for a PDF and dropped for other sources, while {2, 3}
        // is kept for both.
        if (item.page && (paged || item.page->second > 1)) row.page = item.page;
        row.identifier = item.number;
        // A model's renovation filter; a model whose settings cannot be read shows none.
        if (row.model && project)
            if (auto settings = korvel_vuve::metadata::read_view_settings(**project, i))
                row.filter = std::move(settings->renovation_filter);
        records.push_back(std::move(record));
    }
    return records;
}

// Without a VUVe project, for an entry that is no sheet, or with settings that cannot be read, the
// answer is None. A scale therefore never makes a sheet fail to load.
SheetScale published_scale(const Document& document, std::uint64_t entry) {
    const auto project = document.vuve_project();
    if (!project || entry_kind(document, entry) != EntryKind::Sheet) return sheet_scale::None{};
    const auto settings = korvel_vuve::metadata::read_view_settings(**project, entry);
    if (!settings) return sheet_scale::None{};
    // The stored type decides, not the value: a whole 100 gives Exact{100}, while a double of 50.0
    // still gives Approximate{50.0}.
    return std::visit(korvel_base::Overloaded{
                          [](std::monostate) -> SheetScale { return sheet_scale::None{}; },
                          [](std::uint32_t whole) -> SheetScale { return sheet_scale::Exact{whole}; },
                          [](double fraction) -> SheetScale { return sheet_scale::Approximate{fraction}; },
                          [](korvel_vuve::metadata::MixedScale) -> SheetScale { return sheet_scale::Mixed{}; },
                      },
                      settings->sheet.scale);
}

// Keeps the rows and drops the failures held beside them. A row still tells that it failed, but
// the reason must be asked of the document again, as ProjectReader::recorded_failure does.
std::vector<CatalogRow> build_rows(const Document& document) {
    std::vector<CatalogRow> rows;
    for (EntryRecord& record : entry_records(document)) rows.push_back(std::move(record.row));
    return rows;
}

// Collects the keys whose flag is false, in the sorted order of the map.
std::vector<sheet::Guid> unflagged_keys(const std::map<sheet::Guid, bool>& flags) {
    std::vector<sheet::Guid> keys;
    for (const auto& [key, flag] : flags)
        if (!flag) keys.push_back(key);
    return keys;
}

sheet::SheetImage sheet_image_of(const EntryContent& content) {
    sheet::SheetImage image;
    // Without content the image goes back as it was constructed, with no size, paper or note
    // filled in.
    if (!content) return image;
    const auto [width, height] = korvel_vuve::helpers::level_lookup(content->levels, 0);
    image.width = width;
    image.height = height;
    // The paper in metres, which is also the page size a link's target area is given in.
    if (const auto* paper = content->physical()) {
        // Both sizes are copied from one physical size, so they are set together or not at all.
        image.paper_size = std::array<double, 2>{paper->width, paper->height};
        image.page_size = image.paper_size;
    }
    if (const auto* note = content->physical_note()) image.placement_unavailable = *note;
    return image;
}

// Numbers start at 1, and fetch_add returns the value before the addition, so two threads cannot
// draw the same one. Relaxed order is enough for that, but it makes no other memory visible
// between threads.
std::uint64_t next_preview_serial() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// Changes a copy and then swaps the pointer, so whoever still holds the earlier model keeps seeing
// the earlier cut. An empty cut clears it, and without a resident model nothing happens.
void Reader::set_model_cut(std::optional<model::RendererPlane> cut) {
    const auto& shown = state_.resident_model;
    if (!shown) return;
    auto copy = std::make_shared<ResidentModel>(*shown);
    // The first copy points back to the model it was made from. Later copies carry that pointer
    // along, so publication still names the first model after many changes of the cut.
    if (!copy->publication) copy->publication = shown;
    copy->cut = cut;
    state_.resident_model = std::move(copy);
}

std::expected<ResolvedContent, Failure> resolve_sheet_content(const Document& document, std::uint64_t entry,
                                                             const std::atomic<bool>& cancel) {
    // The cancel flag goes down as a probe. An error comes back as a Failure without a name;
    // load_sheet adds the name of the entry.
    auto resolved = document.resolve_occurrence(entry, probe(cancel));
    if (!resolved) return std::unexpected(Failure::from_content_error(resolved.error()));
    return std::move(*resolved);
}

std::expected<sheet::SheetLinks, Failure> read_sheet_links(const Document& document, std::uint64_t entry,
                                                           const EntryContent& content, const std::atomic<bool>& cancel) {
    auto records = document.sheet_links(entry, probe(cancel));
    if (records) return sheet::ratio_over_list(*records, level_0(content), document.catalog());
    // Cancellation must be told apart here, or a stopped load would go on as a sheet that merely
    // has no links.
    if (records.error().kind == korvel_content::ContentErrorKind::Cancelled) return std::unexpected(cancelled());
    // A sheet whose links cannot be read is shown without them.
    sheet::SheetLinks links;
    links.note = records.error().message;
    return links;
}

std::expected<sheet::SheetTables, Failure> read_sheet_elements(const Document& document, std::uint64_t entry,
                                                               const EntryContent& content,
                                                               const std::atomic<bool>& cancel) {
    auto tables = sheet::elements::reader_helper(document, entry, level_0(content), probe(cancel));
    if (tables) return std::move(*tables);
    // The element reader gives its error as plain text without a kind, so the flag has to tell a
    // stopped read from a broken one. If both happen together, Cancelled is reported.
    if (cancel.load(std::memory_order_relaxed)) return std::unexpected(cancelled());
    return std::unexpected(Failure::with_detail(UserFailure::ViewerFailed, tables.error()));
}

// The steps are set by position, so their order must match the fields of SheetSteps: resolve,
// links, elements.
SheetSteps default_sheet_steps() { return SheetSteps{resolve_sheet_content, read_sheet_links, read_sheet_elements}; }

namespace loading {

namespace {

// Algorithm 2.
LoadOutcome open_document(request::Open& open, const std::atomic<bool>& cancel, const ProgressHandle& handle) {
    // The document belongs to this function alone until it is moved into a session below, so it is
    // read here without a lock.
    auto document = open.opener(cancel);
    if (!document) return outcome::Failed{std::move(document.error())};
    // The fields are kind, total, done and stage, so this reports 1 of 2 counted steps; the
    // thumbnail schedule is the second.
    progress(handle, {1, 2, 1, stage::opening});
    auto schedule = browser::schedule::build_schedule(*document, cancel);
    if (!schedule) return outcome::Failed{std::move(schedule.error())};
    progress(handle, {1, 2, 2, stage::opening});
    if (cancel.load()) return outcome::Failed{cancelled()};

    std::vector<CatalogRow> rows = build_rows(*document);
    // When there is a display name for this kind of source, it replaces name and title in all
    // rows. The catalog's own titles remain only when there is none.
    if (const auto display = korvel_content::lib::display_name(document->kind(), open.name)) {
        for (CatalogRow& row : rows) {
            row.name = *display;
            row.title = *display;
        }
    }
    // The kind is 0 for a model, 1 for a sheet and 2 for neither. The 2 remains when the document
    // has no first entry, or has one of another kind, whose index is still passed on.
    std::uint64_t initial_kind = 2;
    std::uint64_t initial_index = 0;
    switch (open.wanted_kind) {
    case WantedKind::Model:
    case WantedKind::Sheet:
        // The enum value goes out as the number itself, so the values of WantedKind must agree
        // with the 0 and 1 set in the automatic case.
        initial_kind = static_cast<std::uint64_t>(open.wanted_kind);
        initial_index = open.wanted_index;
        break;
    case WantedKind::Automatic:
        if (const auto first = document->first_entry()) {
            initial_index = *first;
            switch (entry_kind(*document, *first)) {
            case EntryKind::Sheet: initial_kind = 1; break;
            case EntryKind::Model: initial_kind = 0; break;
            default: initial_kind = 2;
            }
        }
        break;
    }
    // The kind is read now because the document is moved into the session a few lines on. Rows,
    // first entry and schedule are taken above for the same reason.
    const auto kind = document->kind();
    OpenProject project;
    project.thumbnails = std::move(*schedule);
    project.name = open.name;
    project.rows = std::move(rows);
    project.session = make_session(std::move(*document));
    project.session_id = next_session_id();
    // This goes by the kind of source, not by the catalog: a source other than a PDF counts as
    // having models even when it lists none.
    project.has_models = kind != korvel_content::lib::SourceKind::Pdf;
    project.vuve = kind == korvel_content::lib::SourceKind::Vuve;
    return outcome::Opened{std::move(project), initial_kind, initial_index};
}

// A read sheet with its first image when the job asks for it, still under the session lock.
LoadOutcome with_overview(const Document& document, LoadOutcome read, const LoadJob& job) {
    // A failed read, or a job that wants no overviews, passes through unchanged. The entry comes
    // from the outcome, because FirstReadableSheet learns it only by trying.
    auto* ready = std::get_if<outcome::SheetReady>(&read);
    if (!ready || !job.sheet_overviews) return read;
    auto overview = sheet_overview(document, ready->entry, *job.cancel);
    // sheet_overview fails only on cancellation. The sheet already read is then given up and the
    // job ends as cancelled.
    if (!overview) return outcome::Failed{std::move(overview.error())};
    ready->overview = std::move(*overview);
    return read;
}

// Algorithm 3.
LoadOutcome read_sheet(const request::Sheet& sheet, const LoadJob& job) {
    // The guard lives until the return, so the sheet and its overview are read under one hold of
    // the lock.
    auto guard = sheet.session->lock();
    if (!guard) return outcome::Failed{poisoned()};
    return with_overview(**guard, load_sheet(**guard, sheet.entry, *job.cancel, job.sheet_steps, job.progress, 0), job);
}

// Algorithm 4.
LoadOutcome first_readable_sheet(const request::FirstReadableSheet& list, const LoadJob& job) {
    auto guard = list.session->lock();
    if (!guard) return outcome::Failed{poisoned()};
    const Document& document = **guard;
    // Counts the candidates passed before the one returned, without folders and without indices
    // past the catalog. For a folder, a model, a sheet that fails and a sheet that loads, the last
    // gets position 2.
    std::uint64_t position = 0;
    std::optional<Failure> last;
    for (const std::uint64_t entry : list.candidates) {
        // Asked for each candidate, since folders and models are passed over without reaching a
        // step that looks at the flag.
        if (job.cancel->load()) return outcome::Failed{cancelled()};
        if (entry >= document.catalog().size()) continue;
        const EntryKind kind = entry_kind(document, entry);
        if (kind == EntryKind::Folder) continue;
        if (kind != EntryKind::Sheet) {
            ++position;
            continue;
        }
        LoadOutcome read = load_sheet(document, entry, *job.cancel, job.sheet_steps, job.progress, position);
        if (std::holds_alternative<outcome::SheetReady>(read)) return with_overview(document, std::move(read), job);
        // load_sheet returns either SheetReady or Failed, so the get cannot throw here. A further
        // kind of outcome there would need handling at this place.
        Failure& failed = std::get<outcome::Failed>(read).failure;
        // A cancelled read ends the search at once. Other failures are kept, each replacing the
        // one before, and the next candidate is tried.
        if (failed.code == UserFailure::Cancelled) return read;
        last = std::move(failed);
        ++position;
    }
    // No failure kept means that no candidate was a sheet, so there is no detail to give.
    // Otherwise the text of the last failed sheet becomes the detail.
    if (!last) return outcome::Failed{Failure(UserFailure::ContentDamaged)};
    return outcome::Failed{Failure::with_detail(UserFailure::ContentDamaged, last->fmt())};
}

}  // namespace

// The record in the opening-progress cell's layout.
static void publish_record(const ProgressRecord& record) {
    // A record without a published cell still keeps its progress but shows it nowhere. Both
    // callers hold the record's lock, so the cell receives the values in the order in which the
    // record changes.
    if (!record.published) return;
    const Progress& p = record.current;
    if (p.kind == no_load) {
        application::progress::publish(*record.published, application::opening_progress::encode_none());
        return;
    }
    // Only kind 1 carries a count; for another kind, done and total are left out of the value.
    application::OpeningProgress value = p.kind == 1 ? application::OpeningProgress::with_count(p.stage, p.done, p.total)
                                                     : application::OpeningProgress::without_count(p.stage);
    value.compact = record.label == progress_label::sheet;
    application::progress::publish(*record.published, application::opening_progress::encode(value));
}

ProgressState make_progress_state() { return std::make_shared<korvel_base::PoisonMutex<ProgressRecord>>(); }

// The handle remembers the generation of this moment. Once restart_progress has raised it,
// progress drops what comes in through the handle, so a superseded job cannot overwrite the
// display of its successor.
ProgressHandle current_handle(const ProgressState& state) {
    auto guard = state->lock();
    // A poisoned lock still gives a usable handle. Its generation is the largest number, set apart
    // from the counted ones, and reports through it end at the same lock.
    if (!guard) return ProgressHandle{state, std::numeric_limits<std::uint64_t>::max()};
    return ProgressHandle{state, (*guard)->generation};
}

// Starts a new load, or clears the display when start is empty. The generation rises in both
// cases, so a handle for the new load must be taken after this call.
void restart_progress(const ProgressState& state, std::optional<std::pair<std::uint32_t, Progress>> start) {
    auto guard = state->lock();
    if (!guard) return;
    ProgressRecord& record = **guard;
    ++record.generation;
    record.label = start ? start->first : 0;
    record.current = start ? start->second : Progress{no_load, 0, 0, 0};
    publish_record(record);
}

void progress(const ProgressHandle& handle, const Progress& next) {
    auto guard = handle.state->lock();
    if (!guard) return;
    ProgressRecord& record = **guard;
    // Drops reports from an earlier generation, and also reports that arrive while no load is
    // shown, so a late one cannot bring a cleared display back.
    if (record.generation != handle.generation || record.current.kind == no_load) return;
    const Progress& stored = record.current;
    // Progress never runs backwards. With stage 2 at 3 done stored, stage 2 at 2 is dropped and
    // stage 3 at 0 is taken. The last case lets a count replace a stage that was shown without
    // one, even at 0 done.
    const bool moves_on = next.stage > stored.stage || (next.stage == stored.stage && next.done > stored.done) ||
                          (next.stage == stored.stage && stored.kind == 0 && next.kind != 0);
    if (moves_on) {
        record.current = next;
        publish_record(record);
    }
}

void report_stage_progress(const ProgressHandle& handle, std::uint8_t phase, std::uint64_t done, std::uint64_t total) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint32_t>::max();
    // Limited to 32 bits before the casts below, which would otherwise cut off the high bits.
    // Since done is held to total as well, a report of 12 of 10 goes on as 10 of 10.
    total = std::min(total, most);
    done = std::min({done, most, total});
    // A total of 0 means that no count is known and is sent as kind 0. The stage is the phase plus
    // one, so phase 0 is reported as stage 1.
    progress(handle, Progress{total != 0 ? 1u : 0u, static_cast<std::uint32_t>(total), static_cast<std::uint32_t>(done),
                              static_cast<std::uint8_t>(phase + 1)});
}

std::expected<std::shared_ptr<const OverviewPicture>, Failure> sheet_overview(const Document& document,
                                                                             std::uint64_t entry,
                                                                             const std::atomic<bool>& cancel) {
    auto first = document.first_image(entry, cancel);
    if (!first) {
        if (first.error().kind == korvel_content::ContentErrorKind::Cancelled || cancel.load()) return std::unexpected(cancelled());
        // A null picture is a success, not a failure: the sheet opens without an overview.
        return nullptr;
    }
    // The picture's making was admitted on its own; the few hundred kilobytes it keeps are the
    // parked outcome's until the host has made a texture of it.
    auto picture = std::make_shared<OverviewPicture>();
    picture->width = first->image.width;
    picture->height = first->image.height;
    // The pixels are moved out of first, so from here on only its sizes may be used.
    picture->pixels = std::move(first->image.pixels);
    // A first tile shows its part of the coarsest level; a thumbnail the whole sheet.
    auto part = [](std::uint32_t shown, std::uint32_t whole) {
        // For 256 pixels shown of 1024 the part is 0.25. A whole of 0 gives 1, which avoids the
        // division, and a tile larger than its level is held to 1.
        return whole == 0 || shown >= whole ? 1.0f : static_cast<float>(shown) / static_cast<float>(whole);
    };
    picture->coverage = {part(first->tile_size.first, first->level_size.first),
                         part(first->tile_size.second, first->level_size.second)};
    return picture;
}

// Runs the sheet steps in a fixed order on a document that the caller has locked. Cancellation is
// asked before each progress report, so a stopped load does not report the step it was stopped in.
LoadOutcome load_sheet(const Document& document, std::uint64_t entry, const std::atomic<bool>& cancel,
                       const SheetSteps& steps, const ProgressHandle& handle, std::uint64_t position) {
    // Read before the first step, so that a failed resolve or read can carry the name of the
    // sheet.
    const std::optional<std::string> name = entry_name(document, entry);
    auto resolved = steps.resolve(document, entry, cancel);
    if (!resolved) {
        if (name) resolved.error().context = *name;
        return outcome::Failed{std::move(resolved.error())};
    }
    if (cancel.load()) return outcome::Failed{cancelled()};
    progress(handle, {1, 3, 1, stage::sheet});
    // This read takes no cancel flag, so a cancel during it is noticed by the links step or by the
    // check after it.
    auto content = document.read_entry_bytes(entry);
    if (!content) {
        Failure failed = Failure::from_content_error(content.error());
        if (name) failed.context = *name;
        return outcome::Failed{std::move(failed)};
    }
    auto links = steps.links(document, entry, *content, cancel);
    if (!links) return outcome::Failed{std::move(links.error())};
    if (cancel.load()) return outcome::Failed{cancelled()};
    progress(handle, {1, 3, 2, stage::sheet});
    auto elements = steps.elements(document, entry, *content, cancel);
    if (!elements) return outcome::Failed{std::move(elements.error())};
    if (cancel.load()) return outcome::Failed{cancelled()};
    SheetScale scale = published_scale(document, entry);
    // published_scale cannot be stopped and reports no error, so the flag is asked once more
    // before the sheet counts as ready.
    if (cancel.load()) return outcome::Failed{cancelled()};
    progress(handle, {1, 3, 3, stage::sheet});
    return outcome::SheetReady{std::move(*resolved),
                               std::move(*content),
                               std::make_shared<const sheet::SheetLinks>(std::move(*links)),
                               std::make_shared<const sheet::SheetTables>(std::move(*elements)),
                               entry,
                               position,
                               std::move(scale)};
}

LoadOutcome run_loading_task(LoadJob job) {
    const auto started = std::chrono::steady_clock::now();
    // Starts as cancelled, so a job stopped before its start does no work but still passes through
    // the timing and the notification below.
    LoadOutcome result = outcome::Failed{cancelled()};
    if (!job.cancel->load()) {
        result = std::visit(korvel_base::Overloaded{
                                [&](request::Open& open) { return open_document(open, *job.cancel, job.progress); },
                                [&](request::Sheet& sheet) { return read_sheet(sheet, job); },
                                [&](request::FirstReadableSheet& list) { return first_readable_sheet(list, job); },
                                [&](request::Model& model) { return model_task(model, job); },
                                [&](request::ChooseModel& choose) { return choose_model_task(choose, job); },
                                [&](request::Overlay& overlay) { return overlay_task(overlay, job); },
                            },
                            job.request);
    }
    // A poisoned timing slot keeps nothing.
    if (job.timing) {
        if (auto timing = job.timing->lock()) **timing = std::chrono::steady_clock::now() - started;
    }
    // Both the pointer and the function it holds may be empty. The call comes after the work, for
    // failed and cancelled jobs too, but before the result is returned, so the host may still have
    // to wait for it.
    if (job.notify && *job.notify) (*job.notify)();
    return result;
}

LoadOutcome loading_worker(LoadJob job) { return run_loading_task(std::move(job)); }

// Ids start at 1 and rise for the life of the process, so a project opened again gets a new one.
std::uint64_t next_session_id() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
}

}  // namespace loading
}  // namespace korvel_app::reader
