#include "ui/shell/sheet_metadata_worker.hpp"

#include <string>

namespace ui::shell {

namespace {

using korvel_app::failure::Failure;
using korvel_app::failure::UserFailure;

constexpr const char* stopped = "sheet metadata worker stopped";

// The job's answer once there is one: its result, or the failure of a worker that ended without
// one. The thread is joined (it has sent or ended, so the join does not wait for long).
std::optional<SheetMetadataResult> collect(SheetMetadataCache::Job& job) {
    auto got = job.slot.try_recv();
    if (!got && got.error() == korvel_base::RecvError::Empty) {
        if (!job.thread.is_finished()) return std::nullopt;
        // The answer is sent before the thread counts as finished; ask once more.
        got = job.slot.try_recv();
        if (!got && got.error() == korvel_base::RecvError::Empty) got = std::unexpected(korvel_base::RecvError::Disconnected);
    }
    if (job.thread.joinable()) (void)job.thread.join();
    if (got) return std::move(*got);
    return SheetMetadataResult(std::unexpected(Failure::with_detail(UserFailure::ViewerFailed, stopped)));
}

}  // namespace

std::optional<SheetMetadataResult> sheet_metadata_worker(SheetMetadataCache& cache, ExportTargets& reader, SheetKey sheet,
                                                         korvel_base::Spawner& spawner) {
    // 1. Collect.
    if (cache.pending) {
        if (auto result = collect(*cache.pending)) {
            cache.pending.reset();
            cache.entry = std::move(*result);
            cache.key = cache.pending_key;
            cache.pending_key.reset();
        }
    }
    // 2. The cached answer.
    if (cache.entry && cache.key == sheet) return *cache.entry;
    // 4. Another sheet's job still runs.
    if (cache.pending) return std::nullopt;
    // 3. Ask the reader.
    auto target = reader.export_target(sheet);
    if (auto* at_once = std::get_if<SheetMetadataResult>(&target)) {
        cache.key = sheet;
        cache.entry = std::move(*at_once);
        return *cache.entry;
    }
    auto [sender, receiver] = korvel_base::Channel<SheetMetadataResult>::oneshot();
    auto thread = korvel_base::spawn(spawner, sheet_metadata_thread,
                                     [task = std::move(std::get<SheetMetadataTask>(target)), sender = std::move(sender)]() mutable {
                                         (void)std::move(sender).send(task());
                                     });
    if (!thread) {
        cache.key = sheet;
        cache.entry = SheetMetadataResult(std::unexpected(Failure::with_detail(UserFailure::ViewerFailed, thread.error().text())));
        return *cache.entry;
    }
    cache.pending = SheetMetadataCache::Job{std::move(*thread), std::move(receiver)};
    cache.pending_key = sheet;
    return std::nullopt;
}

}  // namespace ui::shell
