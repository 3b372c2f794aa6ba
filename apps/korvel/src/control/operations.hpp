#pragma once
// Retained operations: an accepted change that shows only in later frames gets a numbered record
// that the agent polls (`operation`) or, while it waits for a load, stops (`cancel`); the control
// upkeep moves each record on until it is settled, failed or superseded.

#include <cstdint>
#include <expected>
#include <string>

#include "control/control.hpp"
#include "korvel_base/json_value.hpp"

namespace korvel_app::application {
class Application;
}

namespace control {

// The compact summary of what an accepted operation is expected to change: active model and
// sheet, camera, demo (always false), environment, flight, generation, home, lighting, render
// options, selection, session, sheet view and whether a model is shown. Never fails.
korvel_base::json::Value observable_state(const korvel_app::application::Application& app, const HostRecord& host);

// What the expectation of an opened operation says must be on view once its content has loaded.
struct Expectation {
    bool awaiting = false;
    bool expects_session = false;
    std::uint64_t session = 0;
    std::uint64_t kind = 2;  // 0 a model occurrence, 1 a sheet occurrence, 2 anything
    std::uint64_t occurrence = 0;
    // With a model: the drawing it must show, as its choice and mode (0 uncut, 1 cut, 2 none).
    std::optional<std::pair<std::uint64_t, std::uint8_t>> overlay;
};

// Opens a retained operation over the state right after its command was accepted: the frame's
// walk-or-fly request is dropped, every live record is superseded, the next id is taken, the
// oldest records beyond 128 are dropped and the last snapshot is reset so that the next upkeep
// advances the revision. Answers {"operation": id, "status": "queued"}; cannot fail. The caller
// that opens a document sets the new record's `document` flag afterwards
// (`control.operations.at(control.last_operation)`).
korvel_base::json::Value open_operation(ControlState& control, const korvel_app::application::Application& app,
                                        UiPort& ui, const HostRecord& host, const Expectation& expectation);

// A change of settings or view that needs no load: repaint, then a record that expects
// anything and awaits nothing.
korvel_base::json::Value finish_view_change(ControlState& control, korvel_app::application::Application& app,
                                            UiPort& ui, const HostRecord& host);

namespace operations {

// The shown model's drawing is the expected one: its choice and mode (0 uncut, 1 cut), or none
// for mode 2.
bool overlay_holds(const std::pair<std::uint64_t, std::uint8_t>& expected,
                   const korvel_app::application::Application& app);

// The `operation` arm: the record's status, or "Operation expired or unknown in this instance".
std::expected<korvel_base::json::Value, std::string> status(const ControlState& control, std::uint64_t id);

// The `cancel` arm: only a queued record of the current navigation generation that awaits a
// load can be canceled; the walk-or-fly request is dropped, the pending load is stopped and the
// record's status answered.
std::expected<korvel_base::json::Value, std::string> cancel(ControlState& control,
                                                            korvel_app::application::Application& app, UiPort& ui,
                                                            std::uint64_t id);

// The upkeep's part over the records, after the revision was advanced: readiness already
// settled, `settle frame` current. Moves each live record on and asks for a repaint in 16 ms
// while any is queued or presented or a capture waits.
void advance(ControlState& control, const korvel_app::application::Application& app, UiPort& ui,
             const HostRecord& host);

// The settle frame after a change: the tracker's frame count plus 1 (the largest value on
// overflow), the largest value without a tracker.
std::uint64_t settle_frame(const HostRecord& host);

// The last frame the tracker has finished has reached `settle_frame` and the tracker is ready;
// false without a tracker.
bool frame_done(const HostRecord& host, std::uint64_t settle_frame);

// The fingerprint text of the current session after a session change: the shared cell's text
// when the first record opened by `open` belongs to the current navigation generation, else
// empty (also when the cell is poisoned).
std::string session_fingerprint(const ControlState& control, const korvel_app::application::Application& app);

}  // namespace operations

}  // namespace control
