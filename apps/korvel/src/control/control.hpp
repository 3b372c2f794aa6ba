#pragma once
// Agent control on the frame thread: the state of one control session, the per-frame dispatch
// of queued requests with its fixed order of checks, and the error replies.
//
//     auto control = control::stdio_session::start(input, output, wake);   // once, at start
//     ...                                                                   // every frame:
//     control::dispatch_requests(*control, app, ui, window);
//     control::snapshot::update(*control, app, ui, window);

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "control/presence.hpp"
#include "control/ui_port.hpp"
#include "korvel_base/channel.hpp"
#include "korvel_base/clock.hpp"
#include "korvel_base/json_value.hpp"
#include "korvel_base/poison_mutex.hpp"
#include "korvel_base/thread.hpp"
#include "korvel_control/endpoint.hpp"
#include "korvel_control/reply.hpp"
#include "runtime/catalog.hpp"
#include "runtime/launch/launch.hpp"

namespace korvel_app::application {
class Application;
}
namespace korvel_app::sheet::measure::exports {
class LabelFonts;
}

namespace control::exports {
struct AgentExport;
}

namespace control {

namespace limits {
// Requests taken per dispatch call, refused ones included: the queue's capacity, so one frame
// never carries out more than a full queue.
inline constexpr std::size_t requests_per_frame = 16;
// Agent sessions the user disconnected, most recent kept.
inline constexpr std::size_t disconnected_sessions = 16;
// What the capabilities reply states of the other operations' limits.
inline constexpr std::uint64_t capture_pixels = 4'000'000;
inline constexpr std::uint64_t capture_png_bytes = 16'777'216;
inline constexpr std::uint64_t clients_served_concurrently = 1;
inline constexpr std::uint64_t operation_history = 128;
inline constexpr std::uint64_t page = 100;
inline constexpr std::uint64_t reply_bytes = 25'165'824;
inline constexpr std::uint32_t viewport_side_min = 64;
inline constexpr std::uint32_t viewport_side_max = 2048;
}  // namespace limits

enum class EndpointKind : std::uint8_t { StandardStreams, LocalSocket };

// One agent control session, owned by the host and used on the frame thread only.
struct ControlState {
    EndpointKind endpoint_kind = EndpointKind::StandardStreams;
    korvel_base::Receiver<korvel_control::QueuedRequest> requests;
    // The endpoint's thread; it owns its streams and the queue's sending side.
    std::optional<korvel_base::JoinHandle<void>> endpoint_thread;
    // The clock of the endpoint's deadlines; presence and timings use it too.
    std::shared_ptr<const korvel_base::Clock> clock;

    bool headless = true;
    bool endpoint_closed = false;
    korvel_control::InstanceIdentity instance;
    korvel_base::Instant session_start;

    // A capture waiting for the frame boundary, and the window-capture request of one being read
    // back with the parked request's deadline.
    struct CaptureInFlight {
        std::uint64_t request = 0;
        korvel_base::Instant deadline;
    };
    std::optional<korvel_control::QueuedRequest> pending_capture;
    std::optional<CaptureInFlight> capture_in_flight;

    // A request that a pass answering reads only took from the queue and left for the next
    // frame's dispatch, which takes it before the queue.
    std::optional<korvel_control::QueuedRequest> held_request;

    std::deque<std::string> disconnected_sessions;  // oldest first
    std::optional<Presence> presence;

    std::uint64_t revision = 0;
    // The upkeep's snapshots, kept as their written text (`control::snapshot::tree` reads one
    // back): the whole state snapshot, and the one without `diagnostics` as last compared (null
    // until the first upkeep and after a new retained operation resets it).
    korvel_base::json::Value current_snapshot;
    korvel_base::json::Value last_snapshot;
    // The two parts of the current snapshot as written (the members without `diagnostics`, and
    // `diagnostics`) with the sources each was written from. `application` is the generation of
    // the application as the snapshot reads it: every upkeep moves it except the one between two
    // frames, where only the read operations have run since the last upkeep. A part is written
    // again when the generation or another of its sources moved, and its kept text is reused
    // otherwise.
    struct SnapshotParts {
        std::uint64_t application = 1;
        std::uint64_t written_at = 0;  // the generation the parts were last written at; 0 never
        HostRecord host;
        std::uint32_t scale_bits = 0;
        std::string fingerprint;
        std::uint64_t elapsed_ms = 0;
        std::optional<std::uint64_t> request_elapsed_ms;
        std::optional<std::uint64_t> decode_prepare_ms;
        std::string observed;
        std::string diagnostics;
    };
    SnapshotParts snapshot_parts;

    std::uint64_t last_operation = 0;
    // The retained operations by id (at most 128, the newest kept) with the last id given, and
    // the open file's fingerprint with its worker.
    runtime::launch::RetainedOperations operations;
    runtime::launch::FingerprintCache fingerprint;
    std::string source_fingerprint;
    std::shared_ptr<korvel_base::PoisonMutex<std::string>> fingerprint_cell =
        std::make_shared<korvel_base::PoisonMutex<std::string>>();
    std::optional<std::uint64_t> last_document_session;
    // The disk tile cache an agent's opening keeps its tiles in; the headless session has none.
    runtime::DiskCacheHandle disk_cache;
    std::uint64_t settle_frame = 0;
    bool last_viewer_ready = false;
    // What a restored viewpoint still has to apply once its model has reloaded with the drawing
    // it places (the reload replaces the camera and the lighting): run by the upkeep when
    // operation `operation` finds its model on view, dropped when the operation ends otherwise.
    struct DeferredRestore {
        std::uint64_t operation = 0;
        std::pair<std::uint64_t, std::uint8_t> overlay;
        std::function<void(korvel_app::application::Application&)> apply;
    };
    std::optional<DeferredRestore> deferred_restore;
    // The label fonts of measurements drawn into cut-outs, once loaded.
    std::shared_ptr<const korvel_app::sheet::measure::exports::LabelFonts> label_fonts;
    // The one sheet export an agent asked for, until a differing request replaces it; releasing
    // it cancels a worker that still runs.
    std::shared_ptr<exports::AgentExport> agent_export;

    explicit ControlState(korvel_base::Receiver<korvel_control::QueuedRequest> receiver)
        : requests(std::move(receiver)) {}
    ControlState(ControlState&&) noexcept = default;
    ControlState& operator=(ControlState&&) noexcept = default;
    ~ControlState();
};

// The identity of this process for agents: the process id, a hyphen and the system time in
// nanoseconds since 1970-01-01T00:00:00Z, both in decimal; a failure when the system time lies
// before that instant.
std::expected<korvel_control::InstanceIdentity, std::string> instance_identity(const korvel_base::Clock& clock);

// A control state in its initial form over the queue's receiving side.
ControlState session_state(korvel_base::Receiver<korvel_control::QueuedRequest> requests, EndpointKind kind,
                           korvel_control::InstanceIdentity instance, std::shared_ptr<const korvel_base::Clock> clock);

// The reply value of an error: api 1, this session's identity and revision, a null result.
korvel_base::json::Value error_reply(const ControlState& control, korvel_control::ControlError error);

// Takes at most 16 queued requests without waiting, checks each in the fixed order (deadline,
// agent, headless limits, stills, api, instance, revision, capture) and carries out the rest,
// answering every one except an accepted capture. The control upkeep runs before the first
// request taken and after each one carried out that may change what is shown. Sets
// `endpoint_closed` when the queue's sending side is gone.
void dispatch_requests(ControlState& control, korvel_app::application::Application& app, UiPort& ui,
                       const HostRecord& window);

// Answers the queued reads that change nothing (`state`, `diagnostics`, `capabilities`) as
// `dispatch_requests` would, the upkeep first, between two frames: true when it answered every
// request it found. It stops at the first other request, which it keeps for the next frame's
// dispatch, and at a closed queue (setting `endpoint_closed`); both answer false, and the host
// then runs its whole frame. The caller lets nothing else touch the application between the last
// upkeep (its frame's, or an earlier pass's) and this call: the upkeep here reuses the parts of
// the snapshot that only the application feeds (`snapshot::update_between_frames`).
bool dispatch_reads(ControlState& control, korvel_app::application::Application& app, UiPort& ui,
                    const HostRecord& window);

}  // namespace control
