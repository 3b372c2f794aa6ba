// The sheet on view: what it offers (schedule rows, links, zones, labels), element information
// of its elements, zone queries and link choices.

#include <algorithm>

#include "application/handlers.hpp"

namespace korvel_app::application {

namespace {

// Can be null even with a sheet on view, when its tables are absent. The pointer is borrowed from
// the reader's state, so do not keep it across a call that may change the content.
const sheet::SheetTables* tables_on_view(const Application& app) {
    return app.sheet_on_view() ? app.reading().sheet_tables.get() : nullptr;
}

// The sheet is on view with its tables and the measure tool is off.
const sheet::SheetTables* ready_tables(const Application& app) {
    return app.measurement.active ? nullptr : tables_on_view(app);
}

// A result belongs to one document revision and one sheet index. If either differs, or the sheet's
// tables are not on view, the accessors treat the stored result as absent without deleting it.
bool element_result_current(const Application& app, std::uint64_t revision, std::uint64_t sheet) {
    return tables_on_view(app) && revision == app.reading().document_revision && sheet == app.reading().content_index;
}

// What the open document has read of a catalog entry so far, or nothing.
const reader::EntryDetails* entry_details(const Application& app, std::uint64_t entry) {
    if (!app.reading().document_open()) return nullptr;
    const auto found = app.reading().entry_details.find(entry);
    return found == app.reading().entry_details.end() ? nullptr : &found->second;
}

bool entry_is_model(const Application& app, std::uint64_t index) {
    const auto& catalog = app.reading().catalog;
    return index < catalog.size() && catalog[index].model && !catalog[index].failed;
}

}  // namespace

// ---- Accessors ----

bool Application::sheet_on_view() const {
    // Loaded sheet content is not enough: with Home or the model in front, the sheet queries
    // answer as if there were no sheet.
    const auto& state = reading();
    return state.content_kind == reader::ContentKind::Sheet && state.sheet_content && !home_shown && !model_shown;
}

bool Application::model_on_view() const { return model_shown && reading().resident_model; }

// True when a document is open and idle, with no load pending and nothing opening, yet neither a
// sheet nor a model is on view and Home is not shown.
bool Application::ready_override() const {
    const auto& state = reading();
    return !home_shown && state.document_open() && !state.load_pending() && !state.opening && !sheet_on_view() &&
           !model_on_view();
}

// All or nothing: one index outside the current links empties the whole answer, so a caller never
// receives a shortened choice. The returned pointers refer into the reader's link list and last no
// longer than it does.
std::vector<const sheet::LinkEntry*> Application::link_choice_entries() const {
    const auto& state = reading();
    if (!link_choice || !sheet_on_view() || !state.sheet_links || state.content_index != link_choice->sheet) return {};
    std::vector<const sheet::LinkEntry*> out;
    for (std::uint64_t index : link_choice->links) {
        if (index >= state.sheet_links->entries.size()) return {};
        out.push_back(&state.sheet_links->entries[index]);
    }
    return out;
}

// The pointer leads into app state that end_results() resets, so fetch it anew after running a
// command.
const ElementInfo* Application::sheet_part_a() const {
    if (!element_info || !element_result_current(*this, element_info->revision, element_info->sheet)) return nullptr;
    return &*element_info;
}

const ElementHits* Application::sheet_part_b() const {
    if (!element_hits || !element_result_current(*this, element_hits->revision, element_hits->sheet)) return nullptr;
    return &*element_hits;
}

std::vector<reader::ElementKey> Application::model_part_a() const {
    if (!model_on_view()) return {};
    return reading().resident_model->elements;
}

std::vector<std::string> Application::model_part_b() const {
    if (!model_on_view()) return {};
    return reading().resident_model->tags;
}

std::vector<std::shared_ptr<const model::scene::Scene>> Application::model_scenes() const {
    if (!model_on_view() || !reading().resident_model->scene) return {};
    return {reading().resident_model->scene};
}

std::optional<Application::TagRecord> Application::model_tag_record() const {
    if (!model_on_view()) return std::nullopt;
    const auto& model = *reading().resident_model;
    return TagRecord{model.tags, model.tag_table.untagged};
}

std::vector<schedule_rows::RowElement> Application::sheet_row_query(std::uint64_t row) const {
    const auto* tables = tables_on_view(*this);
    return tables ? schedule_rows::build(*tables, row) : std::vector<schedule_rows::RowElement>{};
}

const std::vector<sheet::SheetElement>* Application::sheet_elements() const {
    const auto* tables = tables_on_view(*this);
    return tables ? &tables->elements : nullptr;
}

// Null means there are no tables on view or zones are switched off in the settings; a sheet
// without zones gives an empty vector instead.
const std::vector<sheet::Zone>* Application::zones() const {
    const auto* tables = tables_on_view(*this);
    return tables && settings.show_sheet_zones ? &tables->zones : nullptr;
}

// The index counts the full zone list, including zones without a region, for which this returns
// null. Going through zones() makes the visibility setting apply here as well.
const sheet::Zone* Application::zone_at(std::uint64_t index) const {
    const auto* all = zones();
    if (!all || index >= all->size() || !(*all)[index].has_region()) return nullptr;
    return &(*all)[index];
}

const std::vector<sheet::LabelMark>* Application::label_marks() const {
    const auto* tables = tables_on_view(*this);
    return tables && settings.show_sheet_labels ? &tables->labels : nullptr;
}

// Null covers several cases: no open document, an entry not read yet, or a preview in a state
// other than Ready. sheet_entry_b() tells a failed preview apart from the rest.
std::shared_ptr<const reader::PreviewImage> Application::sheet_entry_a(std::uint64_t entry) const {
    const auto* details = entry_details(*this, entry);
    if (const auto* ready = details ? std::get_if<reader::preview::Ready>(&details->preview) : nullptr)
        return ready->image;
    return nullptr;
}

std::optional<failure::Failure> Application::sheet_entry_b(std::uint64_t entry) const {
    const auto* details = entry_details(*this, entry);
    if (const auto* failed = details ? std::get_if<reader::preview::Failed>(&details->preview) : nullptr)
        return failed->failure;
    return std::nullopt;
}

std::optional<reader::SheetMetadata> Application::sheet_entry_c(std::uint64_t entry) const {
    const auto* details = entry_details(*this, entry);
    return details ? details->metadata : std::nullopt;
}

namespace status {

bool has_rows(const Application& app) {
    const auto* tables = ready_tables(app);
    return tables && !sheet_items::described_rows(*tables).empty();
}

// Asks for the links alone, not the tables, so it can be true while has_rows() has nothing to look
// at. Links without a region do not count.
bool has_links(const Application& app) {
    if (app.measurement.active || !app.sheet_on_view() || !app.reading().sheet_links) return false;
    const auto& entries = app.reading().sheet_links->entries;
    return std::any_of(entries.begin(), entries.end(), [](const sheet::LinkEntry& e) { return e.region.has_value(); });
}

bool has_zones(const Application& app) {
    const auto* tables = ready_tables(app);
    return tables && app.settings.show_sheet_zones && !sheet_items::zones_with_regions(*tables).empty();
}

bool has_labels(const Application& app) {
    const auto* tables = ready_tables(app);
    return tables && app.settings.show_sheet_labels && !sheet_items::described_labels(*tables).empty();
}

// Checks the stored request again on every call, because the sheet, revision or settings may have
// changed since query_zone() recorded it. A request that no longer fits gives no hint but stays
// stored. The zone pointer in the result is borrowed from the tables.
std::optional<ZoneHint> hint(const Application& app) {
    const auto& request = app.work_request;
    const auto* tables = ready_tables(app);
    if (request.kind != 1 || !tables || !app.settings.show_sheet_zones) return std::nullopt;
    if (request.revision != app.reading().document_revision || request.sheet != app.reading().content_index)
        return std::nullopt;
    if (request.index >= tables->zones.size() || !tables->zones[request.index].has_region()) return std::nullopt;
    return ZoneHint{request, &tables->zones[request.index]};
}

}  // namespace status

namespace sheet_view {

// Tells whether the sheet has zones to offer at all: unlike status::has_zones(), it ignores both
// the visibility setting and the measure tool.
bool has_zones(const Application& app) {
    const auto* tables = tables_on_view(app);
    return tables && !sheet_items::zones_with_regions(*tables).empty();
}

// A label counts only if it names an element that the tables can find by its GUID.
bool has_label_targets(const Application& app) {
    const auto* tables = tables_on_view(app);
    if (!tables) return false;
    return std::any_of(tables->labels.begin(), tables->labels.end(), [&](const sheet::LabelMark& label) {
        return label.element && tables->find_by_guid(*label.element);
    });
}

bool can_step(const Application& app, std::uint8_t direction) {
    const auto& state = app.reading();
    if (!state.document_open()) return false;
    const auto& catalog = state.catalog;
    // Without a current sheet the whole catalog is searched, in either direction. Otherwise the
    // current entry is left out: at index 4 of 10, direction 1 looks at 0 to 3 and other values at
    // 5 to 9. At index 0, direction 1 has an empty range and the answer is false.
    const bool current = app.sheet_on_view() && state.content_index < catalog.size();
    std::size_t begin = 0, end = catalog.size();
    if (current) {
        if (direction == 1)
            end = static_cast<std::size_t>(state.content_index);
        else
            begin = static_cast<std::size_t>(state.content_index) + 1;
    }
    for (std::size_t i = begin; i < end; ++i)
        if (catalog[i].sheet) return true;
    return false;
}

}  // namespace sheet_view

namespace sheet_parts {

// Hands out image, links and tables only as a complete set, and only for the sheet the caller
// names, so parts of different sheets are not mixed.
std::optional<Parts> sheet_parts(const Application& app, std::uint64_t sheet) {
    const auto& state = app.reading();
    if (!app.sheet_on_view() || state.content_index != sheet) return std::nullopt;
    if (!state.sheet_image || !state.sheet_links || !state.sheet_tables) return std::nullopt;
    return Parts{state.sheet_image, state.sheet_links, state.sheet_tables};
}

}  // namespace sheet_parts

// ---- Element information ----

namespace element_info {

// Ends the running read before dropping the results. The link choice and zone request are left
// alone; callers that want those gone clear them themselves.
void end_results(Application& app) {
    if (app.services) app.services->abandon_element_info(app);
    app.element_info.reset();
    app.element_hits.reset();
}

void close(Application& app) { end_results(app); }

// Every check comes before the first change, so an unknown element or one without models leaves
// the current information in place. element_hits is not touched, because pick() decides whether
// the list stays beside the opened element.
void open(Application& app, const commands::PickSheetElement& pick, const sheet::Guid& guid) {
    const auto* tables = tables_on_view(app);
    if (!tables) return;
    const auto found = tables->described.find(guid);
    if (found == tables->described.end() || found->second.models.empty()) return;
    app.link_choice.reset();
    app.work_request = WorkRequest{};
    if (app.services) app.services->abandon_element_info(app);
    const auto& state = app.reading();
    // The Loading record is stored before the read starts, so a start that fails has a record to
    // carry its failure. Reading begins with the first model in the list.
    app.element_info = ElementInfo{pick, ElementInfo::Loading{}, found->second.models, state.content_index, guid,
                                   state.document_revision};
    std::expected<void, failure::Failure> started =
        app.services ? app.services->start_element_info(app, found->second.models.front(), guid)
                     : std::unexpected(failure::Failure::with_detail(failure::UserFailure::ViewerFailed,
                                                                      "element information reading is unavailable"));
    if (!started) app.element_info->state = std::move(started).error();
}

// Kind 2 picks the label at index `first`. Other kinds concern the schedule row `second`: kind 1
// takes the element at position `first` of that row, and the rest pick the row as a whole.
void pick(Application& app, const commands::PickSheetElement& pick) {
    const auto* tables = ready_tables(app);
    if (!tables) return;
    if (pick.kind == 2) {
        if (!app.settings.show_sheet_labels || sheet_items::described_labels(*tables).empty()) return;
        if (pick.first >= tables->labels.size()) return;
        const auto& label = tables->labels[pick.first];
        if (!label.element || !tables->described.contains(*label.element)) return;
        app.element_hits.reset();
        open(app, pick, *label.element);
        return;
    }
    if (sheet_items::described_rows(*tables).empty()) return;
    auto elements = schedule_rows::build(*tables, pick.second);
    if (elements.empty()) return;
    std::optional<sheet::Guid> chosen;
    bool keep = false;
    // A row of three elements picked as a whole lists the three and opens none; kind 1 with
    // `first` 2 then opens the third and keeps the list. A row with a single element is opened
    // directly, without a list.
    if (pick.kind == 1) {
        if (pick.first >= elements.size()) return;
        chosen = elements[pick.first].guid;
        keep = elements.size() > 1;
        if (!keep) app.element_hits.reset();
    } else if (elements.size() == 1) {
        chosen = elements.front().guid;
        app.element_hits.reset();
    } else {
        // This has to precede the assignment of element_hits below, since close() resets that
        // field and would wipe the new list.
        close(app);
        app.link_choice.reset();
        keep = true;
    }
    if (keep) {
        const auto& state = app.reading();
        // `chosen` holds its own copy of the GUID, so moving the elements away here does not
        // affect the open() that follows.
        app.element_hits = ElementHits{std::move(elements), state.content_index, pick.second, state.document_revision};
    }
    if (chosen) open(app, pick, *chosen);
}

// Each refusal posts its own notice and leaves the element information open. The information is
// closed only once a load is pending or the load generation has moved on.
void show_in_3d(Application& app, bool model_given, std::uint64_t model) {
    if (!app.element_info || !element_result_current(app, app.element_info->revision, app.element_info->sheet)) {
        post_notice(app, notice::ElementInfoClosed{});
        return;
    }
    const auto& info = *app.element_info;
    // front() relies on open() having refused elements with an empty model list.
    if (!model_given) model = info.models.front();
    if (std::find(info.models.begin(), info.models.end(), model) == info.models.end()) {
        post_notice(app, notice::ModelLacksElement{model});
        return;
    }
    if (!entry_is_model(app, model)) {
        post_notice(app, notice::ModelUnavailable{model});
        return;
    }
    if (app.reading().load_pending()) {
        post_notice(app, notice::BusyLoading{BusyAction::ShowIn3d});
        return;
    }
    // Copied because close() resets element_info, to which `info` refers, before the GUID is
    // needed for the pending focus.
    const sheet::Guid guid = info.guid;
    const std::uint64_t generation_before = app.reading().load_generation;
    browser::select_entry(app, model);
    app.reader->activate_selected();
    const auto& state = app.reading();
    // No pending load and an unchanged generation mean that activation started nothing, so there
    // is no content to focus on and the information stays.
    if (!state.load_pending() && state.load_generation == generation_before) return;
    close(app);
    // Records the generation as it stands after activation, not generation_before, which ties the
    // focus to the load just started.
    app.pending_focus = PendingFocus{guid, state.load_generation, state.document_revision, model};
}

}  // namespace element_info

// ---- Zones and link choices ----

namespace sheet_commands {

// An unusable zone is rejected before anything is cleared, so a bad index keeps the current link
// choice and element information.
void query_zone(Application& app, std::uint64_t zone) {
    if (app.measurement.active || !app.settings.show_sheet_zones) return;
    const auto* tables = tables_on_view(app);
    if (!tables || sheet_items::zones_with_regions(*tables).empty()) return;
    if (zone >= tables->zones.size() || !tables->zones[zone].has_region()) return;
    app.link_choice.reset();
    element_info::end_results(app);
    // Sheet and revision are stored with the zone index because the index alone could name another
    // zone after a change; status::hint() compares both.
    app.work_request = WorkRequest{1, app.reading().content_index, zone, app.reading().document_revision};
}

void offer_links(Application& app, std::vector<std::uint64_t> links) {
    const auto& state = app.reading();
    if (links.empty() || app.measurement.active || !app.sheet_on_view() || !state.sheet_links ||
        state.sheet_links->entries.empty())
        return;
    // One bad index refuses the whole offer: links 0 and 5 on a sheet with four entries change
    // nothing.
    for (std::uint64_t index : links)
        if (index >= state.sheet_links->entries.size()) return;
    element_info::end_results(app);
    // Resetting kind is enough to end the zone hint, as hint() answers only for kind 1; the other
    // fields may keep old values.
    app.work_request.kind = 0;
    app.link_choice = LinkChoice{std::move(links), state.content_index};
}

}  // namespace sheet_commands

}  // namespace korvel_app::application
