#pragma once
// The export metadata of the sheet the export dialog would export (its page geometry and tile
// count), answered without blocking the frame loop: from a one-entry cache, at once when the
// reader can, or from a "tavlix-sheet-metadata" thread whose answer a later frame picks up.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <utility>
#include <variant>

#include "korvel_app/failure.hpp"
#include "korvel_app/reader/export.hpp"
#include "korvel_base/channel.hpp"
#include "korvel_base/thread.hpp"

namespace ui::shell {

inline constexpr const char* sheet_metadata_thread = "tavlix-sheet-metadata";

// The sheet asked for: the pair the export dialog passes (occurrence and revision).
using SheetKey = std::pair<std::uint64_t, std::uint64_t>;
using SheetMetadataResult = std::expected<korvel_app::reader::export_::SheetPage, korvel_app::failure::Failure>;
// The work that computes a sheet's metadata off the frame loop; it owns what it reads.
using SheetMetadataTask = std::move_only_function<SheetMetadataResult()>;

// What the reader answers for a sheet's export target: the metadata or a failure at once, or the
// task that computes it.
class ExportTargets {
public:
    virtual ~ExportTargets() = default;
    virtual std::variant<SheetMetadataResult, SheetMetadataTask> export_target(SheetKey sheet) = 0;
};

// One per export dialog.
struct SheetMetadataCache {
    struct Job {
        korvel_base::JoinHandle<void> thread;
        korvel_base::OneShotReceiver<SheetMetadataResult> slot;
    };
    std::optional<SheetKey> key;
    std::optional<SheetMetadataResult> entry;  // for `key`
    std::optional<SheetKey> pending_key;
    std::optional<Job> pending;
};

// The result for `sheet`, or nothing while it is being computed. At most one thread runs per
// cache; a request for another sheet waits until the running job has been collected. A job is
// collected when its slot is filled or its thread has ended: one that ended without an answer is
// the failure viewer.failed "sheet metadata worker stopped". A thread that cannot be started is
// viewer.failed with the system's text. Failures stay cached like results.
std::optional<SheetMetadataResult> sheet_metadata_worker(SheetMetadataCache& cache, ExportTargets& reader, SheetKey sheet,
                                                         korvel_base::Spawner& spawner = *korvel_base::system_spawner());

}  // namespace ui::shell
