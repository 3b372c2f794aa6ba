// Navigation between the contents of the open document and through its history: opening and
// closing documents, the home page, finished loads, places, sheet links, requested sheet views,
// and the settle step that records places and finishes transitions after every command.

#include <algorithm>
#include <cmath>
#include <limits>

#include "application/handlers.hpp"
#include "korvel_app/sheet/measure/edit.hpp"

namespace korvel_app::application::navigation {

namespace {

using history::ModelPlace;
using history::Place;
using history::SheetPlace;
using reader::ContentKind;

bool sheet_on_view_with(const Application& app, std::uint64_t sheet) {
    return app.sheet_on_view() && app.reading().content_index == sheet;
}

// The order of the tests matters, as the last one dereferences the resident model.
bool model_on_view_with(const Application& app, std::uint64_t model) {
    return app.model_shown && model_resident(app) && app.reading().resident_model->identity == model;
}

// Only the content is compared. A different camera, drawing or sheet view still counts as the same
// place on view.
bool place_on_view(const Application& app, const Place& place) {
    if (const auto* m = std::get_if<ModelPlace>(&place)) return model_on_view_with(app, m->model);
    return sheet_on_view_with(app, std::get<SheetPlace>(place).sheet);
}

// The place's catalog entry still exists, has not failed and is readable as that kind.
bool readable(const Application& app, const Place& place) {
    const auto& catalog = app.reading().catalog;
    // Model and sheet numbers are both catalog indexes, so one lookup serves either kind. An index
    // past the end makes the place unreadable.
    const std::uint64_t index = history::content_index(place);
    if (index >= catalog.size()) return false;
    const auto& entry = catalog[index];
    if (entry.failed) return false;
    return std::holds_alternative<ModelPlace>(place) ? entry.model : entry.sheet;
}

// Selects and activates a catalog entry; true when an opening started.
bool activate(Application& app, std::uint64_t entry) {
    // The entry has to be selected first, because the reader activates whatever is selected.
    browser::select_entry(app, entry);
    app.reader->activate_selected();
    return opening_pending(app);
}

SheetPlace fitted_sheet(std::uint64_t sheet) { return SheetPlace{sheet, sheet::view::fit()}; }

// Runs from settle after every command, so moving the camera or zooming a sheet must not add
// entries: the same content overwrites its entry, and only new content is pushed. Nothing is
// recorded on the home page.
void record_current_place(Application& app) {
    auto place = current_place(app);
    if (!place) return;
    auto& h = app.history;
    // The range test covers the empty history, where current is 0 but there is no entry 0.
    if (h.current < h.entries.size() && history::same_content(h.entries[h.current], *place))
        h.entries[h.current] = std::move(*place);
    else
        push_place(h, std::move(*place));
}

// Called by settle once nothing is opening any more. Restores the target's camera or sheet view,
// updates the history and, for a model, asks for its drawing.
void finish_transition(Application& app) {
    history::Transition transition = std::move(app.history.transition);
    // A moved-from transition need not be idle, so it is reset explicitly. This happens before the
    // early returns, so the transition ends even when its target was not reached.
    app.history.transition = history::Transition{};
    if (transition.skipped > 0)
        app.reader->status().skipped = prefix::SkippedHistoryEntries{transition.skipped};
    if (app.home_shown || !transition.place) return;
    const Place& target = *transition.place;
    // The opening may have failed or ended on other content; then neither the view nor the history
    // changes.
    if (!place_on_view(app, target)) return;
    if (const auto* m = std::get_if<ModelPlace>(&target)) {
        app.camera = m->camera;
    } else {
        const auto& view = std::get<SheetPlace>(target).view;
        // An invalid stored view is skipped and the sheet keeps the view it has.
        if (sheet::view::is_valid(view)) app.sheet_view = view;
    }
    if (auto place = current_place(app)) {
        auto& h = app.history;
        // Moving through the history only shifts current and refreshes that entry, so later
        // entries stay reachable. A push would cut them off.
        if (transition.state == history::TransitionState::HistoryMove) {
            if (transition.target < h.entries.size()) {
                h.current = transition.target;
                h.entries[transition.target] = std::move(*place);
            }
        } else if (h.current < h.entries.size() && history::same_content(h.entries[h.current], *place)) {
            h.entries[h.current] = std::move(*place);
        } else {
            push_place(h, std::move(*place));
        }
    }
    // Comes after the history update, so the entry stored above holds the drawing the model has
    // now, not the wanted one, until a later settle refreshes it.
    if (const auto* m = std::get_if<ModelPlace>(&target)) {
        const reader::PlacedDrawing wanted{m->drawing, m->drawing_kind};
        if (model_resident(app) && app.reading().resident_model->drawing != wanted)
            app.reader->place_drawing(m->drawing, m->drawing_kind, 4);
    }
}

// Saved views are keyed by sheet index, which means something only within one document. Kept
// across documents, they would be applied to unrelated sheets.
void forget_sheet_views(Application& app) {
    sheet::measure::edit::clear_all(app.measurement);
    app.saved_sheet_views.clear();
    app.sheet_view = sheet::view::fit();
}

}  // namespace

std::optional<Place> current_place(const Application& app) {
    if (app.home_shown) return std::nullopt;
    const auto& reading = app.reading();
    // The model goes first: while it is shown, a sheet still held by the reader is not the current
    // place.
    if (app.model_shown && reading.resident_model) {
        const auto& model = *reading.resident_model;
        return ModelPlace{app.camera, model.drawing.index, model.drawing.kind, model.identity};
    }
    if (reading.content_kind == ContentKind::Sheet && reading.sheet_content)
        return SheetPlace{reading.content_index, app.sheet_view};
    return std::nullopt;
}

void push_place(history::NavigationHistory& h, Place place) {
    // A new place after going back drops the later ones. With A, B, C and current at A, pushing D
    // leaves A, D with current at 1.
    if (h.can_go_forward())
        h.entries.erase(h.entries.begin() + static_cast<std::ptrdiff_t>(h.current) + 1, h.entries.end());
    const std::size_t before = h.entries.size();
    h.entries.push_back(std::move(place));
    // The size is taken after the cut above and before the push, so a full history loses its
    // oldest entry and its length stays at the limit.
    if (before >= history::limits::places) h.entries.erase(h.entries.begin());
    h.current = h.entries.size() - 1;
}

// Returns every per-document view state to its start and shows the home page. The history is not
// touched here; settle clears it when the document changes or closes.
void reset_view(Application& app) {
    // Stops at the largest value instead of wrapping to zero.
    if (app.open_count != std::numeric_limits<std::uint64_t>::max()) ++app.open_count;
    // 255 must be set before the clear: with a mode below 2, clear would attach the resident model
    // again, just before it is released.
    app.inspection.mode = 255;
    inspect::clear(app);
    app.reader->release_content();
    app.pending_recent.reset();
    model_view::reset_sunlight(app);
    app.saved_sheet_views.clear();
    sheet::measure::edit::clear_all(app.measurement);
    app.measure_message.reset();
    app.sheet_view = sheet::view::fit();
    app.camera = camera::default_view();
    // 2 leaves room volumes to the next model's own default.
    app.room_volumes = 2;
    app.lighting = Lighting{};
    app.home_shown = true;
    app.model_shown = false;
}

void open_document(Application& app, reader::OpenJob job, std::string path, std::optional<reader::ContentChoice> first) {
    // The reset releases the reader's content, so it has to run before the new opening starts.
    reset_view(app);
    app.reader->open_document(std::move(job), std::move(path), first);
}

void close_project(Application& app) {
    reset_view(app);
    // Set after the reset, so the status describes the closed state.
    app.reader->status().status = status::NoProject{};
}

void show_home(Application& app, bool show_page) {
    // Set even when the early return below is taken; a successful sheet_loaded lifts it again.
    app.preview_hold = true;
    // When the page itself was not asked for and the reader can keep its sheet, the loading, the
    // model and the view flags are left alone.
    if (!show_page && app.reader->home_retained_sheet()) return;
    app.reader->cancel_loading();
    app.reader->release_model();
    app.reader->status().status = status::HomeNoSheet{};
    app.home_shown = true;
    app.model_shown = false;
}

void model_loaded(Application& app, std::optional<failure::Failure> result) {
    const auto& reading = app.reading();
    // A result that arrives when no model load is running, for example after a cancel, is ignored.
    if (!reading.model_loading()) return;
    // A load that succeeded is still turned into a failure when the budget reports pressure; a
    // load that already failed keeps its own reason.
    if (!result && app.preparation_budget) {
        if (auto pressure = app.preparation_budget->check_pressure(); !pressure)
            result = failure::Failure::with_detail(failure::UserFailure::LimitResource, pressure.error().message);
    }
    // reading refers to live state that open_helper can change, so the choice, open flag and
    // revision are copied first. failed is likewise read before result is moved away.
    const reader::ViewChoice choice = reading.load_view;
    const bool was_open = reading.document_open();
    const std::uint64_t was_revision = reading.document_revision;
    const bool failed = result.has_value();
    app.reader->open_helper(std::move(result));
    // A failed load leaves camera, lighting, room volumes and the shown view as they were.
    if (failed) return;

    sheet::measure::edit::stop_all(app.measurement);
    if (was_open != reading.document_open() || was_revision != reading.document_revision) forget_sheet_views(app);

    using reader::ViewChoiceKind;
    const bool keep_view = choice.kind == ViewChoiceKind::KeepView;
    const bool opening_view = choice.kind == ViewChoiceKind::OpeningView;
    // Takes the requested camera, else the model's published one, else the default. A Camera
    // choice that carries no camera falls through to the published one.
    if (!keep_view) {
        if ((choice.kind == ViewChoiceKind::Camera || choice.kind == ViewChoiceKind::CameraDistance) && choice.camera)
            app.camera = *choice.camera;
        else if (reading.resident_model && reading.resident_model->published_camera)
            app.camera = *reading.resident_model->published_camera;
        else
            app.camera = camera::default_view();
    }
    // Remembers which model the lighting belongs to, even when the view is kept;
    // open_link_in_model later passes this on.
    if (reading.document_open() && reading.resident_model)
        app.lighting_for_model = ModelKey{reading.document_revision, reading.resident_model->identity};
    // An opening view gets a new camera above but keeps room volumes and lighting; KeepView keeps
    // all three.
    if (!keep_view && !opening_view) {
        app.room_volumes = 2;
        model_view::reset_lighting(app);
    }
    app.home_shown = false;
    app.model_shown = true;
    recents::consume_pending(app);
    if (!keep_view && !opening_view) {
        auto& help = app.navigation_help;
        // Any help still running ends with the new model. It starts again just below only if it
        // was not requested before, the model has navigation data and the setting allows it.
        help.progress[0] = 2;
        if (!help.requested && reading.resident_model && reading.resident_model->navigation_data &&
            app.settings.navigation_help_automatic) {
            help.requested = true;
            help.progress[0] = 0;
        }
    }
}

void sheet_loaded(Application& app, std::optional<failure::Failure> result) {
    const auto& reading = app.reading();
    // The old state is captured before open_helper replaces it; the saved views below need the
    // index of the sheet being left.
    const bool was_open = reading.document_open();
    const bool was_sheet = reading.content_kind == ContentKind::Sheet && reading.sheet_content;
    const std::uint64_t was_index = reading.content_index;
    const std::uint64_t was_revision = reading.document_revision;
    if (!app.reader->open_helper(std::move(result))) return;

    // A sheet shown in place of the model leaves the model view, as a closed model does.
    if (app.model_shown && !reading.resident_model && reading.content_kind == ContentKind::Sheet) {
        app.model_shown = false;
        // No model is resident at this point, so the clear has none to attach again.
        inspect::clear(app);
        model_view::reset_sunlight(app);
        app.camera = camera::default_view();
        app.lighting = Lighting{};
    }
    sheet::measure::edit::stop_all(app.measurement);
    app.link_choice.reset();
    const bool same_document = was_open && reading.document_open() && was_revision == reading.document_revision;
    if (same_document) {
        // Saving comes before the lookup. Leaving sheet 3 for sheet 5 and coming back restores the
        // view of 3, and reloading the same sheet finds the view just saved. A sheet seen for the
        // first time is fitted.
        if (was_sheet) app.saved_sheet_views[was_index] = app.sheet_view;
        if (reading.content_kind == ContentKind::Sheet) {
            const auto saved = app.saved_sheet_views.find(reading.content_index);
            app.sheet_view = saved != app.saved_sheet_views.end() ? saved->second : sheet::view::fit();
        }
    } else {
        forget_sheet_views(app);
    }
    app.home_shown = false;
    app.preview_hold = false;
    // With no sheet to display, the browser is opened so that the user can choose other content.
    if (!reading.sheet_content) app.browser_shown = true;
    recents::consume_pending(app);
}

// Starts a move but does not finish it: the view and the history change in finish_transition. A
// place already on view needs no opening, and settle completes it directly.
void go_to_place(Application& app, const Place& place) {
    if (app.home_shown || opening_pending(app) || !document_open(app)) return;
    const std::uint64_t index = history::content_index(place);
    if (!readable(app, place)) {
        post_notice(app, notice::HistoryPlaceUnavailable{index});
        return;
    }
    // If activation started no opening, no transition is recorded, as there would be nothing to
    // finish it.
    if (!place_on_view(app, place) && !activate(app, index)) return;
    // The generation is read after activate, so it belongs to a load started there. Settle drops
    // the transition if the generation has moved on.
    app.history.transition = history::Transition{history::TransitionState::GoToPlace, 0, place,
                                                 app.reading().load_generation, 0};
}

void history_step(Application& app, std::uint8_t direction) {
    if (app.home_shown || opening_pending(app) || transition_active(app)) return;
    auto& h = app.history;
    // Direction 1 goes back; any other value goes forward.
    const bool back = direction == 1;
    if (!(back ? h.can_go_back() : h.can_go_forward())) return;
    if (!document_open(app)) return;
    std::optional<std::size_t> found;
    std::size_t skipped = 0;
    if (back) {
        // The decrement sits in the test because the index is unsigned: the body sees current - 1
        // down to 0, and nothing when current is 0. From 3, with entry 2 unreadable and 1
        // readable, it finds 1 and skips 1.
        for (std::size_t i = h.current; i-- > 0;) {
            if (readable(app, h.entries[i])) {
                found = i;
                break;
            }
            ++skipped;
        }
    } else {
        for (std::size_t i = h.current + 1; i < h.entries.size(); ++i) {
            if (readable(app, h.entries[i])) {
                found = i;
                break;
            }
            ++skipped;
        }
    }
    if (!found) {
        post_notice(app, notice::HistoryNone{back ? HistoryDirection::Earlier : HistoryDirection::Later, skipped});
        return;
    }
    // Copied, because the transition keeps the place while the entries may change. current stays
    // put until the target is really on view, so a failed opening does not lose the position.
    const Place target = h.entries[*found];
    if (!place_on_view(app, target) && !activate(app, history::content_index(target))) return;
    app.history.transition = history::Transition{history::TransitionState::HistoryMove, *found, target,
                                                 app.reading().load_generation, skipped};
}

// Posts the fitting notice itself, so callers just return on null. The pointer leads into the
// reader's current link list and must not be kept across an opening.
const sheet::LinkEntry* link_on_view(Application& app, std::uint64_t sheet, std::uint64_t link) {
    const auto& reading = app.reading();
    if (!app.sheet_on_view() || !reading.sheet_links || reading.content_index != sheet) {
        post_notice(app, notice::LinkNotDisplayed{});
        return nullptr;
    }
    const auto& entries = reading.sheet_links->entries;
    if (link >= entries.size()) {
        post_notice(app, notice::LinkUnknown{link});
        return nullptr;
    }
    return &entries[link];
}

void follow_sheet_link(Application& app, std::uint64_t sheet, std::uint64_t link, std::optional<std::uint64_t> chosen) {
    const sheet::LinkEntry* found = link_on_view(app, sheet, link);
    if (!found) return;
    const sheet::LinkEntry& entry = *found;
    const sheet::LinkTarget* target = nullptr;
    // Without a choice the link's own target is used and must be resolved. With one, the link's
    // own target is tried first, then the alternatives in order, and the first resolved match
    // wins.
    if (!chosen) {
        if (!entry.target.resolved()) {
            post_notice(app, notice::LinkUnresolved{entry.target.reason});
            return;
        }
        target = &entry.target;
    } else {
        if (entry.target.resolved() && entry.target.sheet == *chosen) {
            target = &entry.target;
        } else {
            for (const auto& alternative : entry.alternatives)
                if (alternative.resolved() && alternative.sheet == *chosen) {
                    target = &alternative;
                    break;
                }
        }
        if (!target) {
            post_notice(app, notice::LinkSheetMissing{link, *chosen});
            return;
        }
    }
    SheetViewRequest request;
    if (target->kind == sheet::LinkKind::Area) {
        request.mode = SheetViewRequest::Mode::LinkArea;
        request.area = target->area;
    }
    // Copied, like the area above, because target points into the links of the sheet that
    // go_to_place may replace.
    const std::uint64_t target_sheet = target->sheet;
    // go_to_place returns silently during an opening, so the notice has to come from here.
    if (opening_pending(app) || transition_active(app)) {
        post_notice(app, notice::BusyLoading{BusyAction::FollowSheetLink});
        return;
    }
    go_to_place(app, fitted_sheet(target_sheet));
    // The request is kept only if the sheet is on its way or already on view.
    // apply_sheet_view_request carries it out once the transition has ended.
    if (transition_active(app) || sheet_on_view_with(app, target_sheet)) {
        request.sheet = target_sheet;
        app.sheet_view_request = request;
    }
}

void open_link_in_model(Application& app, const commands::OpenLinkInModel& command) {
    if (app.home_shown || opening_pending(app)) {
        post_notice(app, notice::BusyLoading{BusyAction::ShowIn3d});
        return;
    }
    const auto& reading = app.reading();
    if (!app.sheet_on_view() || !reading.sheet_links || reading.content_index != command.sheet) {
        post_notice(app, notice::LinkNotDisplayed{});
        return;
    }
    const auto& entries = reading.sheet_links->entries;
    if (command.link >= entries.size()) {
        post_notice(app, notice::LinkUnknown{command.link});
        return;
    }
    const sheet::LinkTarget& target = entries[command.link].target;
    // Tested before resolved(), so a target with both problems is reported as having no drawing.
    if (target.kind == sheet::LinkKind::NoArea) {
        post_notice(app, notice::LinkNoDrawing{});
        return;
    }
    if (!target.resolved()) {
        post_notice(app, notice::LinkUnresolved{target.reason});
        return;
    }
    // The remembered lighting counts only for the same document revision; otherwise the reader
    // gets no model identity.
    const bool lit = app.lighting_for_model && app.lighting_for_model->revision == reading.document_revision;
    std::optional<std::uint64_t> identity;
    if (lit) identity = app.lighting_for_model->identity;
    app.reader->open_link_in_model(target, command.model_given, command.model, lit, identity);
}

void show_sheet_view(Application& app, std::uint64_t sheet, const SheetViewRequest& request) {
    if (opening_pending(app) || transition_active(app)) {
        post_notice(app, notice::BusyLoading{BusyAction::Frame});
        return;
    }
    if (app.home_shown) {
        post_notice(app, notice::FrameHome{});
        return;
    }
    if (app.model_shown || !sheet_on_view_with(app, sheet)) {
        go_to_place(app, fitted_sheet(sheet));
        // Neither on its way nor on view means go_to_place gave up, so no request is left behind.
        if (!transition_active(app) && !opening_pending(app) && !sheet_on_view_with(app, sheet)) return;
    }
    app.sheet_view_request = request;
    // The argument decides the sheet, whatever the request carried. Both settle and
    // apply_sheet_view_request compare this number.
    app.sheet_view_request.sheet = sheet;
}

// Carries out a waiting request when everything it needs is there. Until then the request stays
// stored and later calls try again.
void apply_sheet_view_request(Application& app, const sheet::view::Viewport& viewport) {
    const auto& reading = app.reading();
    auto& request = app.sheet_view_request;
    if (request.mode != SheetViewRequest::Mode::None && !transition_active(app) && !opening_pending(app) &&
        app.sheet_on_view() && request.sheet == reading.content_index && reading.sheet_image) {
        const auto& image = *reading.sheet_image;
        // The viewport must measure the loaded image to within half a pixel; otherwise it may
        // still describe another sheet and would frame the wrong spot.
        const bool fits = std::fabs(viewport.sheet_width - static_cast<float>(image.width)) <= 0.5f &&
                          std::fabs(viewport.sheet_height - static_cast<float>(image.height)) <= 0.5f;
        if (fits) {
            if (request.mode == SheetViewRequest::Mode::Region) {
                // Only plain rectangles can be framed without the sheet's tables; other regions
                // wait for them.
                const bool needs_tables = request.region.kind != sheet::Region::Kind::Rect;
                if (!needs_tables || reading.sheet_tables) {
                    if (auto box = sheet::focus_bounds(request.region, reading.sheet_tables.get())) {
                        // The margin is a share of the longer side and is added on all four sides.
                        // A box from (50, 20) to (150, 60) with margin 0.1 grows by 10 to (40, 10)
                        // and (160, 70).
                        const float grow = request.margin * std::max((*box)[2] - (*box)[0], (*box)[3] - (*box)[1]);
                        const sheet::view::PixelRect rect{(*box)[0] - grow, (*box)[1] - grow, (*box)[2] + grow,
                                                          (*box)[3] + grow};
                        app.sheet_view = sheet::view::frame_rect(viewport, rect);
                    } else {
                        post_notice(app, notice::FrameRegionMissing{});
                    }
                    // Cleared whether the region was found or not, so it is framed, or reported
                    // missing, just once.
                    request = SheetViewRequest{};
                }
            } else {
                std::optional<sheet::view::PixelRect> rect;
                // An area can be turned into pixels only when the page size is known; without it
                // the whole sheet is fitted.
                if (image.page_size)
                    rect = sheet::view::page_region_to_pixels(
                        request.area, *image.page_size,
                        {static_cast<float>(image.width), static_cast<float>(image.height)});
                app.sheet_view = rect ? sheet::view::frame_rect(viewport, *rect) : sheet::view::fit();
                request = SheetViewRequest{};
            }
        }
    }
    // Runs on every call, with or without a request, so the pan also stays in bounds after a
    // resize.
    sheet::view::clamp_pan(app.sheet_view, viewport);
}

void change_sheet_view(Application& app, const SheetViewAction& action) {
    auto& view = app.sheet_view;
    if (std::holds_alternative<sheet_action::Fit>(action)) {
        view = sheet::view::fit();
    } else if (std::holds_alternative<sheet_action::OneToOne>(action)) {
        sheet::view::one_to_one(view);
    } else if (const auto* pan = std::get_if<sheet_action::Pan>(&action)) {
        sheet::view::pan_by(view, pan->viewport, pan->distance);
    } else if (const auto* step = std::get_if<sheet_action::Step>(&action)) {
        sheet::view::zoom_step(view, step->viewport, step->direction == 0);
    } else if (const auto* zoom = std::get_if<sheet_action::ZoomAt>(&action)) {
        sheet::view::zoom_by(view, zoom->viewport, zoom->factor, zoom->point);
    } else if (const auto* set = std::get_if<sheet_action::Set>(&action)) {
        // Zoom and centre are checked together and replaced together; an invalid pair leaves the
        // view unchanged.
        if (sheet::view::is_valid(set->zoom, set->center)) view = {set->zoom, set->center, set->fitted};
    }
}

void settle(Application& app) {
    const auto& reading = app.reading();
    auto& h = app.history;
    // The history belongs to the open document.
    const bool open = reading.document_open();
    // Holds when another document is open than the one recorded, when one is open and none is
    // recorded, and when one is recorded but none is open. Old places would index the wrong
    // catalog, so entries and any transition go before the steps below use them.
    if ((open && h.document != reading.document_revision) || (!open && h.document)) {
        h.entries.clear();
        h.document = open ? std::optional<std::uint64_t>(reading.document_revision) : std::nullopt;
        h.current = 0;
        h.transition = history::Transition{};
    }
    const bool placing_drawing = reading.opening && reading.opening->places_drawing;
    if (h.transition.idle()) {
        // While a drawing is being placed, the entry keeps its earlier camera and drawing.
        if (!placing_drawing) record_current_place(app);
    } else if (h.transition.load_generation != reading.load_generation) {
        // Another load has overtaken the one this transition waited for, so its target is given up
        // and the present place is recorded instead.
        h.transition = history::Transition{};
        if (!placing_drawing) record_current_place(app);
    } else if (!opening_pending(app)) {
        finish_transition(app);
    }

    auto& request = app.sheet_view_request;
    // Checked after the transition step, which may just have become idle. A request whose sheet
    // did not come on view is dropped, so it cannot fire on a later visit.
    if (request.mode != SheetViewRequest::Mode::None && h.transition.idle() && !opening_pending(app) &&
        !sheet_on_view_with(app, request.sheet))
        request = SheetViewRequest{};

    if (app.pending_focus) {
        // A focus belongs to one load; a newer load cancels it.
        if (app.pending_focus->load_generation != reading.load_generation) {
            app.pending_focus.reset();
        } else if (!opening_pending(app) && !reading.load_pending()) {
            // Copied out before the reset, which destroys the stored one, so it is tried only once
            // even if the checks below fail.
            const PendingFocus focus = *app.pending_focus;
            app.pending_focus.reset();
            if (app.model_shown && open && focus.revision == reading.document_revision &&
                model_on_view_with(app, focus.model)) {
                app.inspection.mode = 1;
                inspect::element(app, reader::ElementKey{focus.element, 0});
            }
        }
    }
}

}  // namespace korvel_app::application::navigation

namespace korvel_app::history {

// Compares only which model or sheet it is; camera, drawing and view are ignored. A model and a
// sheet never match, even with equal numbers.
bool same_content(const Place& a, const Place& b) {
    if (const auto* ma = std::get_if<ModelPlace>(&a)) {
        const auto* mb = std::get_if<ModelPlace>(&b);
        return mb && ma->model == mb->model;
    }
    const auto* sb = std::get_if<SheetPlace>(&b);
    return sb && std::get<SheetPlace>(a).sheet == sb->sheet;
}

std::uint64_t content_index(const Place& place) {
    if (const auto* m = std::get_if<ModelPlace>(&place)) return m->model;
    return std::get<SheetPlace>(place).sheet;
}

}  // namespace korvel_app::history
