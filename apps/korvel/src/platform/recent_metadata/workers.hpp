#pragma once
// The background work behind the home page: one pass of the metadata worker over the recent list
// (which files are missing or unreadable, and their title, project name and author), the preview
// workers that load or revalidate one preview at a time, and the recent-preview worker that
// builds the newest recent file's preview while the user works in it. Each kind has a small
// state object that its owner updates regularly on the UI thread; it starts at most one thread
// at a time, gives it owned inputs, a shared cancel flag and a wake-up callback, and collects its
// results through a channel without waiting.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvel_app/failure.hpp"
#include "korvel_app/persistence/files.hpp"
#include "korvel_app/persistence/service.hpp"
#include "korvel_base/channel.hpp"
#include "korvel_base/thread.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_content/reservation.hpp"
#include "platform/recent_metadata/records.hpp"
#include "runtime/catalog.hpp"

namespace korvel_app::application {
class Application;
}

namespace platform::recent_metadata {

using korvel_app::failure::Failure;
using korvel_content::preparation_budget::PreparationBudget;
using WakeUp = std::function<void()>;

namespace limits {
inline constexpr std::size_t recent_entries = 128;
inline constexpr std::size_t prefetched_previews = 12;
inline constexpr std::uint32_t preview_width = 1024;
inline constexpr std::uint32_t preview_height = 512;
inline constexpr std::uint64_t cached_preview_lease = 25'165'824;
inline constexpr std::uint64_t built_preview_lease = 100'663'296;
inline constexpr std::uint64_t record_write_lease = 33'554'432;
inline constexpr std::uint64_t kept_preview_bytes = 8'192;
inline constexpr std::uint64_t vuve_preview_member = 8'388'608;
}  // namespace limits

namespace names {
inline constexpr std::string_view metadata_thread = "korvel-home-metadata";
inline constexpr std::string_view preview_thread = "korvel-home-preview";
inline constexpr std::string_view recent_preview_thread = "korvel-recent-preview";
}  // namespace names

inline constexpr std::string_view no_embedded_preview = "No embedded preview available";
inline constexpr std::string_view not_regular_source = "Source is not a regular file";

struct SourceStatus {
    enum class Kind : std::uint8_t { Missing, Unreadable };
    Kind kind = Kind::Missing;
    std::string text;  // the system's text of an unreadable file
    bool operator==(const SourceStatus&) const = default;
};

// The preview of one recent file, immutable once built; its lease accounts for its memory until
// the last holder lets it go.
struct HomePreview {
    std::string origin;
    std::optional<std::string> title;
    std::optional<PreviewImage> image;
    std::string revision;
    korvel_content::reservation::Lease lease;
};
using SharedPreview = std::shared_ptr<const HomePreview>;

// What a preview reader produced before it is packaged.
struct PreviewParts {
    std::string origin;
    std::optional<std::string> title;
    std::optional<PreviewImage> image;
};

// What storing a freshly built preview needs; the preview namespace's lock goes with it.
struct PreviewWrite {
    std::filesystem::path record;
    std::filesystem::path source;
    std::string revision;
    PreparationBudget budget;
    korvel_app::persistence::StateLock lock;
};

struct LoadedPreview {
    SharedPreview preview;
    std::optional<PreviewWrite> write;
};

// Opens a recent file as a content document (runtime::open_catalog unless a test says otherwise).
using Opener = std::function<std::expected<runtime::Document, Failure>(std::string_view path)>;

struct WorkerHooks {
    std::shared_ptr<korvel_base::Spawner> spawner = korvel_base::system_spawner();
    Opener open;  // empty: runtime::open_catalog
};

// ---- Per-file work, on the worker threads ----

// The file behind an entry: nothing when it is readable, else missing or unreadable.
std::optional<SourceStatus> probe_source(const Entry& entry);
std::expected<HomeMetadata, std::string> load_metadata(const Entry& entry, const std::optional<std::filesystem::path>& cache_root,
                                                       const std::atomic<bool>& cancel, const Opener& open = {});
std::expected<LoadedPreview, Failure> load_preview(const Entry& entry, const std::optional<std::filesystem::path>& cache_root,
                                                   std::span<const Entry> keep, const std::atomic<bool>& cancel,
                                                   const PreparationBudget& budget, const Opener& open = {});
std::expected<PreviewParts, Failure> read_source_preview(const runtime::Document& source, const std::atomic<bool>& cancel);
std::expected<PreviewParts, Failure> read_vuve_preview(const runtime::Document& source, const std::atomic<bool>& cancel);
std::expected<SharedPreview, Failure> finish_preview(PreviewParts parts, std::string revision,
                                                     korvel_content::reservation::Lease lease, const std::atomic<bool>& cancel);
void write_fresh_preview(LoadedPreview& loaded, const std::atomic<bool>& cancel);

// ---- The state objects, updated on the UI thread ----

using Flag = std::shared_ptr<std::atomic<bool>>;

class HomeMetadataWorker {
public:
    using Message = std::pair<std::map<Entry, HomeMetadata>, std::map<Entry, SourceStatus>>;

    // The recent list while the home page is active, none otherwise.
    void update(const std::optional<std::vector<Entry>>& list, const std::optional<std::filesystem::path>& cache_root,
                WakeUp wake);

    // No pass is running.
    bool idle() const { return !worker; }
    // The last pass was for exactly `recents` and left metadata or a status for every entry.
    bool complete(std::span<const Entry> recents) const;

    std::optional<korvel_base::Receiver<Message>> worker;
    std::optional<std::vector<Entry>> list;
    Flag cancel;
    std::map<Entry, HomeMetadata> metadata;
    std::map<Entry, SourceStatus> status;
    bool started = false;
    WorkerHooks hooks;
};

using PreviewOutcome = std::variant<SharedPreview, Failure>;

class HomePreviews {
public:
    struct Validated {
        bool unchanged = false;
    };
    using Message = std::variant<SharedPreview, Failure, Validated>;
    struct Running {
        korvel_base::Receiver<Message> receiver;
        Entry entry;
        Flag cancel;
    };

    void update(const std::optional<Entry>& selected, const std::optional<std::filesystem::path>& cache_root,
                std::span<const Entry> recents, WakeUp wake);
    // Drops a failed outcome of the entry, so that it is loaded again.
    void retry(const Entry& entry);
    // No worker runs and no kept preview waits to be checked against its file.
    bool idle() const { return !worker && !validate; }
    // The selected entry, when it is one of `recents`, has its outcome (a preview or a failure).
    bool complete(std::span<const Entry> recents) const;

    std::optional<Running> worker;
    bool received = false;
    std::optional<Entry> selected;
    std::optional<Entry> validate;
    std::optional<PreparationBudget> budget;
    std::map<Entry, PreviewOutcome> previews;
    bool prefetch = true;
    WorkerHooks hooks;

private:
    void start(const Entry& entry, const std::optional<std::filesystem::path>& cache_root,
               std::span<const Entry> considered, const WakeUp& wake, std::optional<std::string> revision);
};

// The history writer's side: builds the newest recent file's preview into the cache while the
// application is idle, so that the home page finds it there later.
class RecentPreview {
public:
    // `pending` is the file the history writer recorded as opened, if any, since the last call.
    void update(const korvel_app::application::Application& app, const std::optional<std::filesystem::path>& cache_root,
                std::optional<Entry> pending);

    std::optional<korvel_base::Receiver<bool>> worker;
    Flag cancel;
    std::optional<Entry> pending;
    // The ledger the previews are admitted in when the application names none.
    std::optional<PreparationBudget> budget;
    WorkerHooks hooks;
};

// The persistence service's hooks with the cache folder and the recent-preview maker.
korvel_app::persistence::ServiceHooks recent_preview_hooks(
    std::function<std::optional<std::filesystem::path>()> cache_folder, std::optional<PreparationBudget> budget = std::nullopt,
    std::shared_ptr<RecentPreview> state = std::make_shared<RecentPreview>());

}  // namespace platform::recent_metadata
