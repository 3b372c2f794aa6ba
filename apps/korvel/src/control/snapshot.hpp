#pragma once
// What agents read of the application in one piece: the state snapshot (`state`), the
// diagnostics snapshot (`diagnostics`), and the per-frame control upkeep that dispatch runs
// before its first request and after each successful one, and the host once more after its
// services.

#include "control/control.hpp"
#include <string>
#include <string_view>

#include "korvel_base/json_value.hpp"

namespace control::snapshot {

// The diagnostics snapshot: renderer, texture, timing and memory figures; never fails.
korvel_base::json::Value diagnostics(const ControlState& control, const korvel_app::application::Application& app,
                                     const HostRecord& host);

// The state snapshot: what the application shows and does now, with the diagnostics snapshot
// under `diagnostics`; `scale` is the UI context's pixels-per-point. Never fails.
korvel_base::json::Value state(const ControlState& control, const korvel_app::application::Application& app,
                               const HostRecord& host, float scale);

// The same two snapshots written as their reply text, appended to `out`: what the upkeep keeps
// and what `state` answers. `write_observed` writes the state snapshot without `diagnostics`.
void write_diagnostics(std::string& out, const ControlState& control, const korvel_app::application::Application& app,
                       const HostRecord& host);
void write_state(std::string& out, const ControlState& control, const korvel_app::application::Application& app,
                 const HostRecord& host, float scale);
void write_observed(std::string& out, const ControlState& control, const korvel_app::application::Application& app,
                    const HostRecord& host, float scale);

// A kept snapshot as a value tree: the upkeep keeps its snapshots as written text, which this
// reads back; any other value is returned as it is.
korvel_base::json::Value tree(const korvel_base::json::Value& snapshot);

// Whether `observed` (snapshot text without `diagnostics`) equals the last snapshot compared, as
// JSON values: a null last snapshot (none yet, or reset by a new retained operation) never does.
bool same_snapshot(const korvel_base::json::Value& last, std::string_view observed);

// Rebuilds the state snapshot and keeps it; when it differs without `diagnostics` from the last
// one compared (as JSON values: 1 and 1.0 differ), that copy becomes the last one and the state
// revision advances by 1. Keeps the frame repainting while a capture waits or is read back.
// The application counts as changed at every call: each part of the snapshot is written anew.
void update(ControlState& control, korvel_app::application::Application& app, UiPort& ui, const HostRecord& host);

// The same upkeep between two frames, for a caller that has let nothing but the read operations
// (`state`, `diagnostics`, `capabilities`) touch the application since the last upkeep: a part
// of the snapshot is written again only when a source it reads beside the application moved
// (the host record, the scale, the session's fingerprint, the clock's milliseconds and the
// reader's timings for diagnostics), and its kept text is reused otherwise. The revision moves
// exactly as `update` would move it.
void update_between_frames(ControlState& control, korvel_app::application::Application& app, UiPort& ui,
                           const HostRecord& host);

}  // namespace control::snapshot
