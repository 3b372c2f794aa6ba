// Selecting, stepping through, activating and grouping the open project's occurrences.

#include <algorithm>

#include "korvel_app/reader/project_reader.hpp"
#include "korvel_content/lib.hpp"

namespace korvel_app::reader {

namespace {

// Whether `entry` lies inside `group`, within 31 steps up its parent chain.
bool inside(const std::vector<CatalogRow>& rows, std::uint64_t entry, std::uint64_t group) {
    // The entry must be a valid row, as it is not checked here; the parents are. The step limit
    // also ends a parent chain that runs in a circle.
    std::optional<std::uint64_t> parent = rows[entry].parent;
    for (int step = 0; parent && step < 31; ++step) {
        if (*parent == group) return true;
        if (*parent >= rows.size()) return false;
        parent = rows[*parent].parent;
    }
    return false;
}

}  // namespace

std::optional<failure::Failure> ProjectReader::recorded_failure(std::uint64_t entry) const {
    // Needs an open project, which activate_selected has checked. A poisoned lock is returned as a
    // failure too, so an empty answer means that the document has none recorded.
    auto guard = project_->session->lock();
    if (!guard) return failure::Failure::with_detail(failure::UserFailure::Internal, korvel_content::poisoned_lock_text);
    if (auto failed = (*guard)->entry_failure(entry)) return failure::Failure::from_content_error(*failed);
    return std::nullopt;
}

void ProjectReader::select_entry(std::uint64_t entry) {
    // An index past the rows is ignored and the earlier selection stays.
    if (!project_open() || entry >= project_->rows.size()) return;
    state_.browser_selection = entry;
}

std::vector<std::uint64_t> ProjectReader::visible_occurrences() const {
    std::vector<std::uint64_t> visible;
    if (!project_open()) return visible;
    const auto& rows = project_->rows;
    for (std::uint64_t i = 0; i < rows.size(); ++i) {
        bool shown = true;
        std::optional<std::uint64_t> parent = rows[i].parent;
        // Walks up until a collapsed parent is met. The limit by the number of rows ends a
        // circular chain.
        for (std::size_t step = 0; parent && step < rows.size(); ++step) {
            if (*parent >= rows.size() || !state_.expanded.contains(*parent)) {
                // A parent past the rows counts as no parent, so the row stays visible; a
                // collapsed parent hides it.
                shown = *parent >= rows.size();
                break;
            }
            parent = rows[*parent].parent;
        }
        if (shown) visible.push_back(i);
    }
    return visible;
}

void ProjectReader::move_selection(std::uint8_t direction) {
    const std::vector<std::uint64_t> visible = visible_occurrences();
    if (visible.empty()) return;
    // Only 1 means backwards; another value moves forwards.
    const bool previous = direction == 1;
    const auto at = state_.browser_selection ? std::find(visible.begin(), visible.end(), *state_.browser_selection)
                                             : visible.end();
    std::size_t position = 0;
    if (at == visible.end()) {
        // With no selection, or one hidden in a collapsed group, the step counts from the first
        // row: forwards gives index 1, backwards index 0.
        position = previous || visible.size() == 1 ? 0 : 1;
    } else {
        const std::size_t p = static_cast<std::size_t>(at - visible.begin());
        // The ends do not wrap: with five rows, a step forwards from index 4 stays at 4.
        position = previous ? (p == 0 ? 0 : p - 1) : std::min(p + 1, visible.size() - 1);
    }
    select_entry(visible[position]);
}

void ProjectReader::activate_selected() {
    if (!project_open() || !state_.browser_selection || *state_.browser_selection >= project_->rows.size()) return;
    const std::uint64_t entry = *state_.browser_selection;
    const CatalogRow& row = project_->rows[entry];
    // Put off into a lambda, so the session lock is taken only when a notice needs the reason.
    const auto entry_failure = [&] { return recorded_failure(entry); };
    if (row.group) {
        // erase returns 0 when the group was not expanded, and then it is inserted, so one call
        // toggles it.
        if (!state_.expanded.erase(entry)) state_.expanded.insert(entry);
        return;
    }
    // Tested before the kind, so a failed model or sheet gives a notice instead of starting a
    // load.
    if (row.failed) {
        report_notice(application::Notice{application::notice::EntryUnavailable{row.model, entry_failure()}});
        return;
    }
    if (row.model) {
        open_model(entry);
        return;
    }
    if (row.sheet) {
        open_sheet(entry);
        return;
    }
    report_notice(application::Notice{application::notice::EntryUnavailable{false, entry_failure()}});
}

void ProjectReader::select_first_in_group() {
    if (!project_open() || !state_.browser_selection) return;
    const std::uint64_t group = *state_.browser_selection;
    const auto& rows = project_->rows;
    if (group >= rows.size() || !rows[group].group) return;
    // Starts behind the group, so it counts on contents following their group in the rows. Nested
    // groups are passed over, but an entry inside them is found.
    for (std::uint64_t i = group + 1; i < rows.size(); ++i)
        if (!rows[i].group && inside(rows, i, group)) {
            select_entry(i);
            return;
        }
    // A group without such an entry loses the selection instead of keeping it.
    state_.browser_selection.reset();
}

void ProjectReader::set_expanded(std::uint64_t entry, bool expanded) {
    if (expanded)
        state_.expanded.insert(entry);
    else
        state_.expanded.erase(entry);
}

bool ProjectReader::has_adjacent_sheet(bool previous) const {
    if (target_ || !project_open()) return false;
    const auto& rows = project_->rows;
    const auto available = [&](std::uint64_t i) { return rows[i].sheet && !rows[i].failed; };
    const auto position = project_->current_sheet;
    for (std::uint64_t i = 0; i < rows.size(); ++i) {
        if (!available(i)) continue;
        // With sheets at 2 and 5 and the current one at 2, there is a next but no previous.
        // Without a current sheet, an available one counts for both directions.
        if (!position || (previous ? i < *position : i > *position)) return true;
    }
    return false;
}

}  // namespace korvel_app::reader
