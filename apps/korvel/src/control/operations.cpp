/*
 * Tracks what agents asked for and decides when each request counts as presented, settled, failed
 * or superseded. open_operation supersedes the live records, stores a new one with a snapshot from
 * observable_state and returns its id. Later calls of advance move that record along by comparing
 * its load generation, expectation and revision with the current ones and by asking frame_done
 * whether a late enough frame has finished. Commands have to be executed before open_operation,
 * because the snapshot it takes is what later states are compared with.
 */
#include "control/operations.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <variant>

#include "control/environment.hpp"
#include "control/json.hpp"
#include "control/operation_status.hpp"
#include "control/render_options.hpp"
#include "control/view.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/application/status.hpp"
#include "korvel_app/model/scene.hpp"
#include "korvel_app/reader/agent_facts.hpp"

namespace control {

namespace {

using korvel_base::json::Array;
using korvel_base::json::Object;
using korvel_base::json::Value;
using korvel_app::application::Application;
using runtime::launch::RetainedOperation;
namespace enc = control::json::record_serializers;

constexpr std::string_view unknown_cancel = "Unknown/expired operation";
constexpr std::string_view not_cancelable = "Only the identified pending load can be canceled";
constexpr std::string_view viewport_unrealised = "Window manager did not realize requested viewport; actual physical size ";
// Counted from the moment the operation was accepted, not from the first mismatch.
constexpr korvel_base::Duration viewport_wait = std::chrono::seconds(2);
constexpr korvel_base::Duration unsettled_repaint = std::chrono::milliseconds(16);
// Serves both as the last operation id and as a settle frame that is not expected to be reached.
constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

// Queued, presented and settled count as live. Settled belongs here because a later change of the
// view can still supersede it; the phases above 2 are final for advance.
bool live(control::OperationPhase phase) { return static_cast<std::uint8_t>(phase) <= 2; }

Value optional_u64(const std::optional<std::uint64_t>& v) { return v ? Value(*v) : Value(nullptr); }

// The shown model's drawing is the expected one (mode 2: none is shown). A placement the reader
// could not make keeps the previous view, which is no success of the placement.
// The expectation of an awaiting record against what is on view now.
bool expectation_holds(const RetainedOperation& record, const Application& app,
                       const std::optional<korvel_control::view::View>& view) {
    // Kind 0 expects a model and kind 1 a sheet; with another kind it is enough that some view
    // exists.
    const auto& reading = app.reading();
    switch (record.expected_kind) {
        case 0:
            // The model has arrived: it is the resident one, shown, and no model load is under way.
            if (!view || !app.model_shown || view->occurrence != record.expected_occurrence || reading.model_load_phase)
                return false;
            if (record.expected_overlay && !operations::overlay_holds(*record.expected_overlay, app)) return false;
            break;
        case 1:
            if (!view || app.model_shown || view->occurrence != record.expected_occurrence) return false;
            break;
        default:
            break;
    }
    if (!view) return false;
    // For a document record success means that the document has changed: one was open and is now
    // closed, none was open and now one is, or the revision differs from the recorded session.
    if (!record.document) return true;
    if (!reading.document_open()) return record.expects_session;
    if (!record.expects_session) return true;
    return reading.document_revision != record.session;
}

}  // namespace

// advance compares two of these values for equality to see whether the view has changed since an
// operation was recorded. A field that changes by itself, such as a clock or a counter of frames,
// would therefore supersede operations nobody disturbed.
Value observable_state(const Application& app, const HostRecord& host) {
    const auto& reading = app.reading();
    const bool open = reading.document_open();
    using korvel_app::reader::ContentKind;
    Object out;
    out.reserve(14);
    // With no document open, the model, sheet, selection and session are reported as null,
    // whatever the reading still holds.
    const bool model_held = open && reading.resident_model != nullptr;
    out.insert_or_assign("active_model", model_held ? Value(reading.resident_model->identity) : Value(nullptr));
    const bool sheet_on = open && !app.home_shown && !app.model_shown && reading.content_kind == ContentKind::Sheet;
    out.insert_or_assign("active_sheet", sheet_on ? Value(reading.content_index) : Value(nullptr));
    const auto& camera = app.camera;
    out.insert_or_assign("camera", Array{Array{enc::encode(camera.yaw), enc::encode(camera.pitch)},
                                         Array{enc::encode(camera.target[0]), enc::encode(camera.target[1]),
                                               enc::encode(camera.target[2])},
                                         enc::encode(camera.distance)});
    out.insert_or_assign("demo", false);
    out.insert_or_assign("environment", control::environment::record(app, host.shadow_map_limit));
    Object flight;
    flight.insert_or_assign("captured", host.flight_state == 3);
    flight.insert_or_assign("requested", host.flight_state != 0);
    flight.insert_or_assign("speed_mps", host.flight_speed_mps ? enc::encode(*host.flight_speed_mps) : Value(nullptr));
    out.insert_or_assign("flight", std::move(flight));
    out.insert_or_assign("generation", reading.load_generation);
    out.insert_or_assign("home", app.home_shown);
    out.insert_or_assign("lighting", !app.unlit);
    out.insert_or_assign("render_options",
                         control::render_options::requested_object(control::render_options::pack(app.settings.model_optimizations)));
    out.insert_or_assign("selected", open ? optional_u64(reading.browser_selection) : Value(nullptr));
    out.insert_or_assign("session", open ? Value(reading.document_revision) : Value(nullptr));
    Object sheet;
    sheet.insert_or_assign("center", Array{enc::encode(app.sheet_view.center[0]), enc::encode(app.sheet_view.center[1])});
    sheet.insert_or_assign("fitted", app.sheet_view.fitted);
    sheet.insert_or_assign("zoom", enc::encode(app.sheet_view.zoom));
    out.insert_or_assign("sheet", std::move(sheet));
    out.insert_or_assign("source_model", open && app.model_shown);
    return out;
}

Value open_operation(ControlState& control, const Application& app, UiPort& ui, const HostRecord& host,
                     const Expectation& expectation) {
    ui.clear_flight_request();
    // Done before the new record is inserted, so that it is not superseded along with the older
    // ones.
    for (auto& [id, record] : control.operations)
        if (live(record.status)) record.status = OperationPhase::Superseded;
    // Ids never wrap: a control state that opened 2^64 - 1 operations is a program fault.
    if (control.last_operation == largest) std::abort();
    const std::uint64_t id = ++control.last_operation;
    RetainedOperation record;
    record.accepted = control.clock->now();
    record.observed = observable_state(app, host);
    record.generation = app.reading().load_generation;
    // Set one ahead because the change is expected to raise the revision by one. At revision 41
    // the record holds 42: advance accepts it directly at 42, and at another revision it compares
    // the observed state instead.
    record.revision = control.revision + 1;
    record.awaiting = expectation.awaiting;
    record.expects_session = expectation.expects_session;
    record.session = expectation.session;
    record.expected_kind = expectation.kind;
    record.expected_occurrence = expectation.occurrence;
    record.expected_overlay = expectation.overlay;
    control.operations.insert_or_assign(id, std::move(record));
    while (control.operations.size() > control::limits::operation_history) control.operations.erase(control.operations.begin());
    control.last_snapshot = Value(nullptr);
    Object ack;
    ack.insert_or_assign("operation", id);
    ack.insert_or_assign("status", operation_status::status_value(OperationPhase::Queued));
    return ack;
}

// The repaint is needed for progress as well as for display: advance presents a record only after
// a suitable frame has finished.
Value finish_view_change(ControlState& control, Application& app, UiPort& ui, const HostRecord& host) {
    ui.request_repaint();
    return open_operation(control, app, ui, host, Expectation{});
}

namespace operations {

// The pair is a drawing and its mode. {5, 1} needs drawing 5 shown in mode 1, while {5, 2} holds
// when no overlay is shown or its mode is above 1, and the drawing is then ignored.
bool overlay_holds(const std::pair<std::uint64_t, std::uint8_t>& expected, const Application& app) {
    const auto& model = app.reading().resident_model;
    const auto* overlay = model && model->scene && model->scene->overlay ? &*model->scene->overlay : nullptr;
    if (expected.second > 1) return !overlay || overlay->mode > 1;
    return overlay && overlay->drawing == expected.first && overlay->mode == expected.second;
}

std::expected<Value, std::string> status(const ControlState& control, std::uint64_t id) {
    return runtime::launch::export_operation(control.operations, id, *control.clock);
}

std::expected<Value, std::string> cancel(ControlState& control, Application& app, UiPort& ui, std::uint64_t id) {
    const auto found = control.operations.find(id);
    if (found == control.operations.end()) return std::unexpected(std::string(unknown_cancel));
    RetainedOperation& record = found->second;
    // A record can be canceled while it belongs to the current load, still awaits content and is
    // queued. A plain view change that awaits nothing is refused here.
    if (record.generation != app.reading().load_generation || !record.awaiting || record.status != OperationPhase::Queued)
        return std::unexpected(std::string(not_cancelable));
    // Marked before the command runs. A canceled record is not live, so advance leaves it alone
    // even if canceling changes the load generation.
    record.status = OperationPhase::Canceled;
    ui.clear_flight_request();
    app.execute(korvel_app::application::commands::CancelLoading{});
    return status(control, id);
}

std::uint64_t settle_frame(const HostRecord& host) {
    // Without a completion record there is no frame to count from, so the target is put out of
    // reach.
    if (!host.completion) return largest;
    const std::uint64_t frames = host.completion->frames;
    // The target is the frame after those already counted: 120 frames give 121. At the maximum it
    // stays there, since wrapping to 0 would let the next check pass at once.
    return frames == largest ? largest : frames + 1;
}

bool frame_done(const HostRecord& host, std::uint64_t settle) {
    if (!host.completion) return false;
    const auto& c = *host.completion;
    // The latest submitted frame is not counted as finished yet. With 7 completed and 7 submitted
    // the result is 6, which satisfies a settle frame of 6 but not one of 7.
    const std::uint64_t finished = c.submitted == 0 ? c.completed : std::min(c.completed, c.submitted - 1);
    return finished >= settle && c.ready;
}

std::string session_fingerprint(const ControlState& control, const Application& app) {
    const std::uint64_t generation = app.reading().load_generation;
    for (const auto& [id, record] : control.operations) {
        // The first document record of the current load generation decides the answer; records
        // from earlier loads are passed over.
        if (!record.document || record.generation != generation) continue;
        if (!control.fingerprint_cell) return {};
        auto guard = control.fingerprint_cell->lock();
        // A lock that cannot be had gives the same empty string as a missing cell, so callers
        // cannot tell the two apart.
        if (!guard) return {};
        return guard->get();
    }
    return {};
}

// Each live record passes the same gates in order: load generation, viewport size, awaited
// content, then revision. A gate that is not passed ends the record's turn, either with a final
// phase or unchanged until the next call.
void advance(ControlState& control, const Application& app, UiPort& ui, const HostRecord& host) {
    const korvel_base::Instant now = control.clock->now();
    const float scale = ui.pixels_per_point();
    const bool busy = !korvel_app::reader::idle(*app.reader);
    const bool done = frame_done(host, control.settle_frame);
    // The view and the observable state are made only for a record that needs them: most
    // upkeeps find every operation at rest.
    std::optional<std::optional<korvel_control::view::View>> view_now;
    auto current_view = [&]() -> const std::optional<korvel_control::view::View>& {
        if (!view_now) view_now = control::view::current(control, app, host, scale);
        return *view_now;
    };
    std::optional<Value> observed_now;
    auto current_observed = [&]() -> const Value& {
        if (!observed_now) observed_now = observable_state(app, host);
        return *observed_now;
    };
    const std::uint64_t generation = app.reading().load_generation;
    // The home screen counts as at rest without asking whether the viewer is ready.
    const bool at_rest = host.viewer_ready || app.home_shown;

    for (auto& [id, record] : control.operations) {
        if (!live(record.status)) continue;
        // Tested first, because a newer load makes the viewport and the expectation of this record
        // irrelevant.
        if (record.generation != generation) {
            record.status = OperationPhase::Superseded;
            continue;
        }
        if (record.viewport_pending) {
            const auto actual = control::view::physical_viewport(host, scale);
            if (actual != record.requested_viewport) {
                if (now.saturating_since(record.accepted) > viewport_wait) {
                    record.status = OperationPhase::Failed;
                    record.detail = std::string(viewport_unrealised) + "[" + std::to_string(actual[0]) + ", " +
                                    std::to_string(actual[1]) + "]";
                } else {
                    // Still within the two seconds, so the record goes back to queued, even if it
                    // had got further.
                    record.status = OperationPhase::Queued;
                }
                continue;
            }
            record.viewport_pending = false;
            // The requested size has been reached. Taking the current revision keeps changes made
            // on the way there from superseding the record.
            record.revision = control.revision;
        }
        if (record.awaiting) {
            // The expectation is not judged while the reader works, since content that is merely
            // late would be taken for a failure.
            if (busy) continue;
            if (!expectation_holds(record, app, current_view())) {
                record.status = OperationPhase::Failed;
                std::string line;
                // The application's status line becomes the detail, so the agent reads the same
                // explanation as the application gives.
                korvel_app::application::status::write_status(app.status(), line);
                record.detail = std::move(line);
                const auto reason = korvel_app::application::status::text_of(app.status());
                if (reason) record.reason = std::string(*reason);
                continue;
            }
            record.revision = control.revision;
            // The content is right but no suitable frame has finished. The record stays awaiting,
            // and its expectation is tested again next time.
            if (!done) continue;
            record.awaiting = false;
            // The snapshot from acceptance predates the loaded content. It is replaced here so
            // that the arrival of that content is not mistaken for a later change.
            record.observed = current_observed();
        }
        auto present = [&] {
            if (!done) return;
            // Each time is stored once, so the first presentation and the first settling are kept
            // even if the phase moves between presented and settled afterwards.
            if (!record.presented_ms) record.presented_ms = runtime::launch::elapsed_ms(record.accepted, now);
            if (at_rest) {
                record.status = OperationPhase::Settled;
                if (!record.settled_ms) record.settled_ms = runtime::launch::elapsed_ms(record.accepted, now);
            } else {
                record.status = OperationPhase::Presented;
            }
        };
        if (record.revision == control.revision) {
            // Nothing has changed since the record was stamped, so only the frame and the viewer's
            // readiness matter.
            present();
        } else if (record.status == OperationPhase::Settled) {
            // A settled operation ends at a new revision without a comparison of states, because
            // it has already been achieved.
            record.status = OperationPhase::Superseded;
        } else if (record.observed == current_observed()) {
            // The revision moved but the observable state is the same, so the record adopts the
            // new revision instead of being lost to a change that cannot be seen.
            record.revision = control.revision;
            present();
        } else {
            record.status = OperationPhase::Superseded;
        }
    }

    // A waiting or running capture also needs further frames, so it keeps the repaints coming even
    // when no operation is open.
    bool unsettled = control.pending_capture.has_value() || control.capture_in_flight;
    for (const auto& [id, record] : control.operations)
        unsettled = unsettled || record.status == OperationPhase::Queued || record.status == OperationPhase::Presented;
    // Keeps frames coming while something is unfinished; once all records are settled or final and
    // no capture remains, no further repaint is requested from here.
    if (unsettled) ui.request_repaint_after(unsettled_repaint);
}

}  // namespace operations

}  // namespace control
