#pragma once
// The document named on the command line: opened once the window's application state exists,
// and, with --json-events, one line on standard output once its opening has settled, saying
// whether it became ready or why not. Also what agents ask of the open document beside it: the
// status of a retained operation and the file's fingerprint.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cli/options.hpp"
#include "control/operation_status.hpp"
#include "korvel_app/history/recents.hpp"
#include "korvel_app/reader.hpp"
#include "korvel_base/channel.hpp"
#include "korvel_base/clock.hpp"
#include "korvel_base/json_value.hpp"
#include "korvel_base/thread.hpp"

namespace korvel_app::application {
class Application;
}
namespace control {
struct ControlState;
}
namespace platform::disk_cache {
class DiskCache;
}

namespace runtime::launch {

namespace texts {
inline constexpr std::string_view interrupted = "Launch interrupted by a newer operation";
inline constexpr std::string_view operation_unknown = "Operation expired or unknown in this instance";
inline constexpr std::string_view timing_origin = "accepted application dispatch (excludes host startup)";
inline constexpr std::string_view no_file = "No file is open";
inline constexpr std::string_view cannot_fingerprint = "Cannot fingerprint the open file: ";
inline constexpr std::string_view worker_stopped = "the worker stopped";
}  // namespace texts

using DiskCacheHandle = std::shared_ptr<platform::disk_cache::DiskCache>;

// The command line's document, held by the host until its launch has been reported.
struct LaunchState {
    std::optional<cli::Occurrence> selection;  // --model or --sheet
    std::optional<std::string> path;           // the system's bytes; taken by the launch
    bool unlit = false;
    bool json_events = false;
    bool started = false;
    std::uint64_t generation = 0;                 // the load generation right after the open
    std::optional<korvel_base::Instant> started_at;  // empty: nothing (more) to report

    static LaunchState from(const cli::Options& options);
};

// A path as the status line and the recent files show it: its bytes as UTF-8, each invalid
// sequence replaced by U+FFFD.
std::string display_text(std::string_view native_path);

// The job that opens a path on the reader's loading thread, and the receiving end on which it
// delivers the path to remember among the recent files once the catalog has opened.
struct OpenedJob {
    korvel_app::reader::OpenJob job;
    korvel_base::Receiver<korvel_app::history::RecentReference> completion;
};
OpenedJob open_job(std::string native_path, DiskCacheHandle disk_cache = nullptr);

// Opens `native_path` (steps 4 to 7 of the launch): OpenDocumentAt with the selection when one is
// given, else OpenDocument, and the job's completion handed to the recent files.
void open(korvel_app::application::Application& app, const std::string& native_path, DiskCacheHandle disk_cache,
          const std::optional<cli::Occurrence>& selection);

// The launch step, on each frame that builds the host's record: the first call applies the
// --unlit choice and opens the named document (if any); every later call does nothing. The disk
// cache goes with the open job, or is released when nothing opens.
void start(LaunchState& launch, korvel_app::application::Application& app, DiskCacheHandle disk_cache,
           const korvel_base::Clock& clock = *korvel_base::system_clock());

// The launch event, once, on the first frame where the opening has settled (or a newer load
// replaced it); nothing on every other frame and nothing at all without --json-events.
std::optional<korvel_base::json::Value> report(LaunchState& launch, const korvel_app::application::Application& app,
                                               const korvel_base::Clock& clock = *korvel_base::system_clock());

// The whole milliseconds from `from` to `to`, saturated to 64 bits (0 when `to` lies before).
std::uint64_t elapsed_ms(korvel_base::Instant from, korvel_base::Instant to);

// What agent control keeps of an accepted operation until it expires.
struct RetainedOperation {
    control::OperationPhase status = control::OperationPhase::Queued;
    std::uint64_t generation = 0;
    std::uint64_t revision = 0;
    std::optional<std::string> detail;
    std::optional<std::string> reason;
    std::optional<std::uint64_t> presented_ms;
    std::optional<std::uint64_t> settled_ms;
    korvel_base::Instant accepted;
    // The operation must end in a new document session; the session at acceptance.
    bool expects_session = false;
    std::uint64_t session = 0;
    // What it expects shown: 0 a model occurrence, 1 a sheet occurrence, 2 anything.
    std::uint64_t expected_kind = 2;
    std::uint64_t expected_occurrence = 0;
    // A drawing placed in (or cleared from) the expected model: its choice and mode 0 or 1, or
    // mode 2 for no drawing; none when the overlay is not part of the expectation.
    std::optional<std::pair<std::uint64_t, std::uint8_t>> expected_overlay;
    // The observable state at acceptance, replaced once an awaited load has been checked.
    korvel_base::json::Value observed;
    // A viewport change waits for the window to take the requested physical size.
    bool viewport_pending = false;
    std::array<std::uint32_t, 2> requested_viewport{};
    // Still waits for content to load (only such an operation can be canceled); opened by `open`.
    bool awaiting = false;
    bool document = false;
};
// Retained operations by their 64-bit id.
using RetainedOperations = std::map<std::uint64_t, RetainedOperation>;

// The operation's status record, or "Operation expired or unknown in this instance".
std::expected<korvel_base::json::Value, std::string> export_operation(
    const RetainedOperations& operations, std::uint64_t operation_id,
    const korvel_base::Clock& clock = *korvel_base::system_clock());

// The open file's fingerprint, computed once per document on a worker of its own.
struct FingerprintCache {
    std::uint64_t source = 0;
    bool valid = false;
    std::string text;
    struct Pending {
        korvel_base::Receiver<std::expected<std::string, std::string>> receiver;  // 64 hex digits or a failure text
        std::uint64_t source = 0;
    };
    std::optional<Pending> pending;
};
struct NotYetAvailable {
    bool operator==(const NotYetAvailable&) const = default;
};
struct Fingerprint {
    std::string hex;
    bool operator==(const Fingerprint&) const = default;
};
struct FingerprintFailure {
    std::string text;
    bool operator==(const FingerprintFailure&) const = default;
};
using FingerprintAnswer = std::variant<Fingerprint, NotYetAvailable, FingerprintFailure>;

// "No file is open" without a document; the cached digest of the open one; else starts (or keeps
// waiting for) the worker and answers that it is not yet available. A worker that cannot start,
// that failed, or that ended without answering gives "Cannot fingerprint the open file: {}".
FingerprintAnswer fingerprint_open_file(FingerprintCache& cache, const korvel_app::application::Application& app,
                                        korvel_base::Spawner& spawner = *korvel_base::system_spawner());
// The same for the agent control: the copy its state holds for the current document session
// (the digest an agent's `open` made while reading the file, taken over by the control upkeep)
// without hashing the file again; else the answer above, a digest then kept in the state with its
// session.
FingerprintAnswer fingerprint_open_file(control::ControlState& control, const korvel_app::application::Application& app,
                                        korvel_base::Spawner& spawner = *korvel_base::system_spawner());

}  // namespace runtime::launch
