#pragma once
// The loader of an agent's `open`: the body of the opening that the reader's loading task runs,
// off the frame thread. It opens the file at the agent's path (a named pipe fails at once rather
// than holding the loading thread), refuses a source too large to hash, opens the document,
// fingerprints it under the loading task's cancellation, and reports the file's absolute path and
// its fingerprint back to agent control. A failure sends nothing and leaves the fingerprint slot
// as it was.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "korvel_app/failure.hpp"
#include "korvel_app/history/recents.hpp"
#include "korvel_app/reader.hpp"
#include "korvel_base/channel.hpp"
#include "korvel_base/poison_mutex.hpp"
#include "runtime/catalog.hpp"

namespace control {

namespace limits {
// The largest source an agent may open: its bytes are hashed whole (8 GiB; exactly that passes).
inline constexpr std::uint64_t source_bytes = 8'589'934'592;
}  // namespace limits

namespace texts {
inline constexpr std::string_view source_too_large = "source exceeds automation's 8 GiB hash/read bound";
}

// What one agent opening carries to the reader. The sender is shared by the copies of the
// opener that the reader keeps; it is used once.
struct SourceLoader {
    std::string path;  // as the agent gave it
    std::shared_ptr<korvel_base::Sender<korvel_app::history::RecentReference>> completion;
    std::shared_ptr<korvel_base::PoisonMutex<std::string>> fingerprint;
    runtime::DiskCacheHandle disk_cache;  // none in the headless session
};

// Runs the loader once: the opened document, or the failure of the first step that failed.
std::expected<runtime::Document, korvel_app::failure::Failure> source_loader(const SourceLoader& loader,
                                                                             const std::atomic<bool>& cancel);

// The loader packed as the job the open commands carry, with the receiving end on which it sends
// the absolute path once the document has opened.
struct SourceLoaderJob {
    korvel_app::reader::OpenJob job;
    korvel_base::Receiver<korvel_app::history::RecentReference> completion;
};
SourceLoaderJob source_loader_job(std::string path, std::shared_ptr<korvel_base::PoisonMutex<std::string>> fingerprint,
                                  runtime::DiskCacheHandle disk_cache = nullptr);

}  // namespace control
