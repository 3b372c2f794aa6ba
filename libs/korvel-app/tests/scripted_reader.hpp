/*
 * Keeps at most one finished load in a parking slot until the core collects it. begin_load notes
 * the index being loaded and marks the state busy, finish_sheet or finish_model fills the slot
 * under that index, pump tells what is waiting, and open_helper moves the slot into the reading
 * state or drops it with a failure. Opening, releasing and cancelling raise the load generation,
 * as does a new load unless it continues an opening. Requests for links, drawings and thumbnails
 * are recorded in public vectors for the test to compare.
 */
#pragma once
// A scripted reading state for the application core's tests: it opens documents, loads sheets
// and models and answers navigation the way the reader does, but every load finishes only when
// the test says so (finish_open, finish_sheet, finish_model), so a test plays the frames of a
// session one by one. It reads nothing and starts no thread.

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvel_app/reader.hpp"

namespace korvel_app::testing {

using application::Notice;
using application::StatusLine;
namespace status = application::status;

// state_ is inherited, and edit() hands out that same object, so a test that writes to it directly
// bypasses the generation and busy bookkeeping of the methods below.
class ScriptedReader final : public reader::Reader {
public:
    // open_link_in_model fills this by position, so the fields must keep the order of its
    // parameters. model is stored as passed even when model_given is false.
    struct LinkRequest {
        sheet::LinkTarget target;
        bool model_given;
        std::uint64_t model;
        bool lighting_for_model;
        std::optional<std::uint64_t> identity;
    };
    // place_drawing fills this by position too; the two uint8_t fields could trade places without
    // a compile error.
    struct DrawingRequest {
        std::uint64_t drawing;
        std::uint8_t placement;
        std::uint8_t kind;
    };

    // What the test sees of the reader's work.
    std::vector<std::string> opened_paths;
    std::vector<LinkRequest> link_requests;
    std::vector<DrawingRequest> drawing_requests;
    std::vector<std::vector<std::uint64_t>> thumbnail_requests;
    // Answers one call: schedule_thumbnails returns it and puts it back to false.
    bool thumbnail_ready_next = false;
    // Runs parallel to thumbnail_requests: entry i of both comes from the same call.
    std::vector<bool> thumbnail_starts;
    bool thumbnails_pending = false;
    // Also rises when home_retained_sheet cancels on its way to reloading the sheet.
    std::size_t cancels = 0;

    // The state the test may set up directly.
    reader::ReadingState& edit() { return state_; }
    // The open project's name, once a document has been opened.
    std::optional<std::string> name;

    std::optional<reader::LoadTarget> loading_target() const override { return target_; }
    // The opening progress the test publishes, and the opening it belongs to.
    std::shared_ptr<application::progress::ProgressCell> progress_cell = application::progress::ProgressCell::create();
    std::uint64_t progress_generation = 1;
    // Gives a feed even when nothing is being opened; the state is not consulted.
    std::optional<OpeningProgressFeed> opening_progress() const override {
        return OpeningProgressFeed{progress_cell, progress_generation};
    }
    // A name set ahead of time stays hidden until the state has an open document.
    std::optional<std::string> project_name() const override { return state_.document_open() ? name : std::nullopt; }

    // ---- Completing loads ----

    // The document being opened is read: its catalog comes in and the first content starts
    // loading when one was asked for.
    void finish_open(std::vector<reader::CatalogEntry> catalog) {
        state_.catalog = std::move(catalog);
        // revisions_ lives outside state_, so release_content does not restart it: the first
        // document read gets 1, the next 2.
        state_.document_revision = ++revisions_;
        state_.content_kind = reader::ContentKind::Sheet;
        state_.content_index = 0;
        // The marks of the opening must go before begin_load runs, because it sets its own
        // opening, target and running job; cleared later, they would take the new load's marks
        // with them.
        state_.opening.reset();
        target_.reset();
        state_.queued_request = false;
        state_.running_job = false;
        if (first_) {
            const auto first = *first_;
            // Emptied before the load starts, so that a later finish_open does not start the same
            // content again.
            first_.reset();
            // The first content follows the opening in the same load generation.
            begin_load(first.index, first.kind == reader::ContentKind::Model, false);
        } else {
            state_.status.status = status::ProjectOpen{};
        }
    }

    // An A3 sheet of 4200 × 2970 source pixels (0.1 mm each) that publishes its paper size.
    static sheet::SheetImage a3_sheet() {
        return {4200, 2970, std::array<double, 2>{842, 595}, std::array<double, 2>{0.42, 0.297}};
    }

    // The sheet being loaded is read; the core takes it with SheetLoaded.
    void finish_sheet(std::shared_ptr<const sheet::SheetTables> tables = std::make_shared<sheet::SheetTables>(),
                      std::shared_ptr<const sheet::SheetLinks> links = std::make_shared<sheet::SheetLinks>(),
                      sheet::SheetImage image = a3_sheet()) {
        // Nothing in state_ changes yet: the load counts as running until open_helper takes the
        // slot. A second finish before that replaces the first. The index is the one begin_load
        // saw last, so a load has to be started beforehand.
        parked_ = Parked{false, loading_, std::move(tables), std::move(links), image, nullptr};
    }

    // The model being loaded is ready; the core takes it with ModelLoaded.
    void finish_model(std::shared_ptr<reader::ResidentModel> model = nullptr) {
        if (!model) model = std::make_shared<reader::ResidentModel>();
        // Replaces any identity the test gave its model. It has to happen here, since the slot
        // holds the model as pointer to const.
        model->identity = loading_;
        parked_ = Parked{true, loading_, nullptr, nullptr, {}, std::move(model)};
    }

    // ---- The reader's operations ----

    void open_document(reader::OpenJob, std::string path, std::optional<reader::ContentChoice> first) override {
        opened_paths.push_back(path);
        // Without a slash find_last_of returns npos, and npos + 1 wraps to 0, so the whole path is
        // used; "/a/plan" gives "plan".
        target_ = reader::target::Text{path.substr(path.find_last_of('/') + 1)};
        // Held back until finish_open, because the catalog it points into has not been read yet.
        first_ = first;
        ++state_.load_generation;
        state_.queued_request = true;
        state_.opening = reader::Opening{reader::opening::Entry{0}, false};
        state_.status.status = status::Opening{application::opening::ProjectContent{}};
    }

    void release_content() override {
        const auto generation = state_.load_generation;
        const auto revision = state_.document_revision;
        // A fresh state would also reset both counters, so they are carried over. The generation
        // moves on by one, while the revision stays because no other document was read.
        state_ = reader::ReadingState{};
        state_.load_generation = generation + 1;
        state_.document_revision = revision;
        state_.status = StatusLine{};
        parked_.reset();
        target_.reset();
    }

    void release_model() override { state_.resident_model.reset(); }

    void cancel_loading() override {
        ++cancels;
        // Taken before clear_busy resets the model's load phase. If a model was loading and none
        // is resident, no model is left, which model_closed records.
        const bool model_lost = state_.model_loading() && !state_.resident_model;
        ++state_.load_generation;
        clear_busy();
        parked_.reset();
        if (model_lost) state_.model_closed = true;
        application::CanceledOutcome outcome = application::CanceledOutcome::NoProject;
        // Content still held takes precedence over an open document; with neither, the outcome
        // stays NoProject.
        if (state_.sheet_content || state_.resident_model)
            outcome = application::CanceledOutcome::ViewRetained;
        else if (state_.document_open())
            outcome = application::CanceledOutcome::ChooseContent;
        state_.status.status = status::Canceled{outcome};
    }

    bool home_retained_sheet() override {
        if (state_.content_kind != reader::ContentKind::Sheet || !state_.sheet_content) return false;
        state_.browser_selection = state_.content_index;
        // Drops a parked result and raises the generation, and begin_load raises it again: from 5
        // it ends at 7.
        cancel_loading();
        begin_load(state_.content_index, false);
        // begin_load has just written an Entry opening and an Occurrence status, so these two
        // lines must follow it. The loading target stays on the entry.
        state_.opening = reader::Opening{reader::opening::PreviousSheet{}, false};
        state_.status.status = status::Opening{application::opening::PreviousSheet{}};
        return true;
    }

    // Direction 0 looks forward, any other value backward. While an opening is set the call does
    // nothing, not even a notice.
    void navigate(std::uint8_t direction) override {
        if (!state_.document_open() || state_.opening) return;
        const auto n = state_.catalog.size();
        std::optional<std::uint64_t> found;
        // content_index is already 0 after finish_open, before any sheet is held. Without the
        // sheet_content check a forward search would then start at 1 and pass over entry 0.
        const bool on_sheet = state_.content_kind == reader::ContentKind::Sheet && state_.sheet_content;
        if (direction == 0) {
            for (std::uint64_t i = on_sheet ? state_.content_index + 1 : 0; i < n; ++i)
                if (state_.catalog[i].sheet && !state_.catalog[i].failed) {
                    found = i;
                    break;
                }
        } else {
            // The test compares before it decrements, which keeps the unsigned index from
            // wrapping: from sheet 3 the loop tries 2, 1, 0, and from sheet 0 it does not run.
            // Away from a sheet it begins at n - 1.
            for (std::uint64_t i = on_sheet ? state_.content_index : n; i-- > 0;)
                if (state_.catalog[i].sheet && !state_.catalog[i].failed) {
                    found = i;
                    break;
                }
        }
        // The search does not wrap around at either end; the current content stays and a notice
        // tells the direction.
        if (!found) {
            report_notice(Notice{application::notice::SheetNoneReadable{
                direction == 0 ? application::SheetDirection::Next : application::SheetDirection::Previous}});
            return;
        }
        begin_load(*found, false);
    }

    // Returns true just when new sheet content was taken over. An empty slot, a verdict and a
    // model all give false.
    bool open_helper(std::optional<failure::Failure> verdict) override {
        if (!parked_) return false;
        Parked parked = std::move(*parked_);
        parked_.reset();
        clear_busy();
        // The slot is already empty here, so a refused load cannot be taken again; content_index
        // and the content held before stay as they were.
        if (verdict) {
            report_failure(std::move(*verdict));
            return false;
        }
        state_.content_index = parked.index;
        if (parked.model) {
            // Sheet content held before is not cleared, but with the kind now Model, navigate no
            // longer counts from it.
            state_.content_kind = reader::ContentKind::Model;
            state_.resident_model = parked.model;
            state_.status.status = status::View3d{status::FittedCamera{}};
            return false;  // a model outcome changes no sheet content
        }
        state_.content_kind = reader::ContentKind::Sheet;
        state_.resident_model.reset();
        // A new allocation for each sheet taken, so the pointer differs from the one held before
        // even if the same index is loaded again.
        state_.sheet_content = std::make_shared<int>(static_cast<int>(parked.index));
        state_.sheet_tables = parked.tables;
        state_.sheet_links = parked.links;
        state_.sheet_image = std::make_shared<sheet::SheetImage>(parked.image);
        state_.status.status = status::Plan{parked.image.width, parked.image.height};
        return true;
    }

    void open_link_in_model(const sheet::LinkTarget& target, bool model_given, std::uint64_t model, bool lit,
                            std::optional<std::uint64_t> identity) override {
        link_requests.push_back({target, model_given, model, lit, identity});
    }

    void place_drawing(std::uint64_t drawing, std::uint8_t placement, std::uint8_t kind) override {
        drawing_requests.push_back({drawing, placement, kind});
        state_.placement_failure.reset();
        // Placement 2 leaves no drawing pending; any other value makes this one pending in place
        // of an earlier one.
        state_.pending_drawing = placement != 2 ? std::optional<std::uint64_t>(drawing) : std::nullopt;
    }

    void select_entry(std::uint64_t entry) override {
        if (state_.document_open() && entry < state_.catalog.size()) state_.browser_selection = entry;
    }

    void move_selection(std::uint8_t direction) override {
        if (!state_.document_open() || state_.catalog.empty()) return;
        // The first move selects entry 0 whatever the direction.
        if (!state_.browser_selection) {
            state_.browser_selection = 0;
            return;
        }
        auto& s = *state_.browser_selection;
        // Stops at both ends: with three entries, 2 stays 2 going down and 0 stays 0 going up.
        if (direction == 0 && s + 1 < state_.catalog.size()) ++s;
        if (direction == 1 && s > 0) --s;
    }

    void activate_selected() override {
        if (!state_.document_open() || !state_.browser_selection) return;
        const auto index = *state_.browser_selection;
        if (index >= state_.catalog.size()) return;
        const auto& entry = state_.catalog[index];
        if (entry.group) {
            // erase returns how many elements it removed; 0 means the group was not expanded, so
            // it is inserted instead.
            if (!state_.expanded.erase(index)) state_.expanded.insert(index);
            return;
        }
        if (entry.failed || !(entry.sheet || entry.model)) {
            report_notice(Notice{application::notice::EntryUnavailable{entry.model, std::nullopt}});
            return;
        }
        // An entry with both a sheet and a model is loaded as a model.
        begin_load(index, entry.model);
    }

    void select_first_in_group() override {
        if (!state_.browser_selection) return;
        const auto group = *state_.browser_selection;
        // Climbs the parents of each later entry that is not a group, so nested content counts:
        // with group 1, subgroup 2 and sheet 3, the climb 3, 2, 1 selects 3. It needs parent links
        // that end, and content listed after its group.
        for (std::uint64_t i = group + 1; i < state_.catalog.size(); ++i) {
            if (state_.catalog[i].group) continue;
            for (auto p = state_.catalog[i].parent; p; p = state_.catalog[*p].parent)
                if (*p == group) {
                    state_.browser_selection = i;
                    return;
                }
        }
        state_.browser_selection.reset();
    }

    void set_expanded(std::uint64_t entry, bool expanded) override {
        if (expanded)
            state_.expanded.insert(entry);
        else
            state_.expanded.erase(entry);
    }

    void report_failure(failure::Failure failure) override {
        // The status copies the failure before the next line moves it away; the order must stay.
        state_.status.status = status::Failed{failure, state_.sheet_content || state_.resident_model};
        state_.last_failure = std::move(failure);
    }

    void report_notice(Notice notice) override {
        state_.status.status = status::Noticed{notice};
        state_.notice = std::move(notice);
    }

    bool schedule_thumbnails(const std::vector<std::uint64_t>& wanted, bool start_next,
                             const korvel_content::preparation_budget::PreparationBudget*) override {
        thumbnail_requests.push_back(wanted);
        thumbnail_starts.push_back(start_next);
        return std::exchange(thumbnail_ready_next, false);
    }
    bool thumbnails_in_flight() const override { return thumbnails_pending; }

    std::shared_ptr<const reader::OverviewPicture> parked_overview() const override {
        return parked_ && !parked_->is_model ? overview : nullptr;
    }
    // The overview the next parked sheet content comes with (none: prepared without one).
    std::shared_ptr<const reader::OverviewPicture> overview;

    reader::Parked pump() override {
        // Looking does not empty the slot, so the answer repeats until open_helper, cancel_loading
        // or release_content clears it.
        if (!parked_) return reader::Parked::Nothing;
        return parked_->is_model ? reader::Parked::Model : reader::Parked::Content;
    }

private:
    // Filled by position in finish_sheet and finish_model, so the field order matters. The name
    // hides reader::Parked inside this class, which is why pump writes the qualified name.
    struct Parked {
        bool is_model = false;
        std::uint64_t index = 0;
        std::shared_ptr<const sheet::SheetTables> tables;
        std::shared_ptr<const sheet::SheetLinks> links;
        sheet::SheetImage image;
        std::shared_ptr<const reader::ResidentModel> model;
    };

    void begin_load(std::uint64_t index, bool model, bool new_generation = true) {
        if (new_generation) ++state_.load_generation;
        state_.model_closed = false;
        loading_ = index;
        state_.running_job = true;
        if (model) state_.model_load_phase = 0;
        state_.opening = reader::Opening{reader::opening::Entry{index}, false};
        target_ = reader::target::Entry{index};
        // An index beyond the catalog gives an empty title instead of reading past the end.
        const std::string name = index < state_.catalog.size() ? state_.catalog[index].title : "";
        state_.status.status = status::Opening{application::opening::Occurrence{
            name, index, model ? application::OccurrenceKind::Model : application::OccurrenceKind::Sheet}};
    }

    // Leaves parked_ and the load generation alone; callers deal with those themselves.
    void clear_busy() {
        state_.queued_request = false;
        state_.running_job = false;
        state_.model_load_phase.reset();
        state_.opening.reset();
        target_.reset();
    }

    std::optional<reader::ContentChoice> first_;
    std::optional<reader::LoadTarget> target_;
    std::optional<Parked> parked_;
    std::uint64_t loading_ = 0;
    std::uint64_t revisions_ = 0;
};

}  // namespace korvel_app::testing
