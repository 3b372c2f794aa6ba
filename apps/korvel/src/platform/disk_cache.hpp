#pragma once
// The disk tile cache: one folder per user ("Cache/display-p4-r1" in the state folder) in which
// prepared sheet tiles, page thumbnails and temporary model spools are kept across runs, bounded
// by the settings' byte limit and evicted least recently used first by the files' last-write
// times. One running instance owns the folder at a time through an exclusive lock on
// ".display-p4-r1.lock" beside it; another instance only reads the files it finds there.
//
// File names are bytes as the file system keeps them: nothing here rewrites or decodes a name
// before using it, and names order bytewise. The folder "home-p1" inside belongs to the home
// page's records and is never listed, counted or deleted here.
//
// The modules: native (tiles, the store a content source is given), thumbnail, spool.

#include <atomic>
#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "korvel_app/persistence/files.hpp"
#include "korvel_app/persistence/service.hpp"
#include "korvel_base/io.hpp"
#include "korvel_base/poison_mutex.hpp"

namespace platform::disk_cache {

namespace limits {
// The limit before settings are applied: the default settings' 8 GiB.
inline constexpr std::uint64_t default_bytes = std::uint64_t{8} << 30;
// A scan looks at this many directory entries at most, and the inventory keeps at most `entries`.
inline constexpr std::uint64_t scan_entries = 524'290;
inline constexpr std::size_t entries = 524'288;
// How many removal failures a clearing names in its failure.
inline constexpr std::size_t clear_failures_named = 8;
}  // namespace limits

namespace texts {
inline constexpr std::string_view not_a_directory = "Cache namespace is not a directory";
inline constexpr std::string_view inventory_exceeds = "cache inventory exceeds limit";
inline constexpr std::string_view size_overflow = "cache size overflow";
inline constexpr std::string_view accounting_inconsistent = "cache accounting inconsistent";
inline constexpr std::string_view maintenance_unavailable = "Disk-cache maintenance unavailable";
inline constexpr std::string_view clearing_running = "Cache clearing is already running";
inline constexpr std::string_view cache_unavailable = "Cache unavailable";
inline constexpr std::string_view state_disabled = "disabled";
inline constexpr std::string_view state_fallback = "read-only fallback (cache busy or unavailable)";
inline constexpr std::string_view state_read_write = "read/write";
inline constexpr std::string_view state_not_opened = "not opened or busy";
}  // namespace texts

// What a scan makes of a name found in the folder.
enum class NameKind : std::uint8_t {
    Entry,      // a tile, thumbnail or raw picture: ends in ".ktx2", ".png" or ".rgb"
    Temporary,  // ".tmp-…": an interrupted write or a spool of an earlier run, deleted
    OldLayout,  // "m-….page", ".pack", ".model", ".index": an older layout's file, deleted
    Ignored,    // anything else, and the home page's folder
};
NameKind classify_name(std::string_view name);

// A last use time: nanoseconds since 1970 as the file system keeps last-write times.
using UseTime = std::int64_t;
// The current system time in that form.
UseTime now();

struct Entry {
    UseTime last_use = 0;
    std::uint64_t size = 0;
    bool operator==(const Entry&) const = default;
};

// The accounted contents of the folder while this instance owns it: every entry file with its
// last use time and size, the same names in eviction order (oldest first, ties by name bytes) and
// their total size. It holds the folder's lock for as long as it lives.
class Inventory {
public:
    // Takes the folder (lock, creation, listing) and evicts down to `target` bytes (none: no byte
    // bound) and 524,288 entries. `scan_bound` is the most directory entries the listing looks at.
    static std::expected<Inventory, std::string> open(const std::filesystem::path& folder,
                                                      std::optional<std::uint64_t> target, std::uint64_t scan_bound);

    Inventory(Inventory&&) noexcept = default;
    Inventory& operator=(Inventory&&) noexcept = default;

    const std::filesystem::path& folder() const { return folder_; }
    std::uint64_t total() const { return total_; }
    std::size_t size() const { return entries_.size(); }
    const std::map<std::string, Entry, std::less<>>& entries() const { return entries_; }
    // The name evicted next, if any.
    std::optional<std::string> oldest() const;

    // Removes the oldest entries while the total exceeds `target` or there are more than
    // `max_count`; the first removal that fails ends it with that failure.
    std::expected<void, std::string> evict(std::uint64_t target, std::size_t max_count);
    // Deletes the file and forgets the entry; a file that is already gone counts as deleted. A
    // name that is no entry only has its file deleted.
    std::expected<void, std::string> remove(std::string_view name);
    // A new last use time for an entry; nothing for a name that is none.
    void touch(std::string_view name, UseTime time);
    // The next temporary number: 1 for the first.
    std::uint64_t next_temporary() { return ++temporary_; }
    // Writes `bytes` under `name` through a new temporary file renamed over it; on failure no
    // temporary and no partial file remain. Nothing is accounted.
    korvel_base::IoResult<void> write(std::string_view name, std::span<const std::uint8_t> bytes);
    // Accounts a file just written: `size` bytes used now.
    void account(std::string name, std::uint64_t size);
    // Replaces the file `name` with `bytes` and accounts it: the entry of that name goes first,
    // then, given a byte limit `room`, older entries until the file fits within it and within
    // 524,287 other entries; `room` must be at least the file's size.
    std::expected<void, std::string> put(std::string_view name, std::span<const std::uint8_t> bytes,
                                         std::optional<std::uint64_t> room);
    // A lookup hit: the entry's last use becomes now, in memory and as the file's last-write time
    // (its other times and a link at its name untouched).
    korvel_base::IoResult<void> renew(std::string_view name);
    // A lookup under the lock: what `reader` (a file path to an IoResult) makes of the file, which
    // is deleted when it refuses it and renewed when it takes it; nothing when either fails.
    template <class Reader>
    auto read(std::string_view name, Reader&& reader)
        -> std::optional<typename std::invoke_result_t<Reader, const std::filesystem::path&>::value_type> {
        auto got = reader(folder_ / std::string(name));
        if (!got) {
            (void)remove(name);
            return std::nullopt;
        }
        if (!renew(name)) return std::nullopt;
        return std::move(*got);
    }

private:
    Inventory(std::filesystem::path folder, korvel_app::persistence::StateLock lock)
        : folder_(std::move(folder)), lock_(std::move(lock)) {}
    std::expected<void, std::string> add(std::string name, Entry entry);
    void forget(std::map<std::string, Entry, std::less<>>::iterator at);

    // Eviction order: by time, then by name bytes; the name is the key of its entry, which lives
    // as long as the order holds it.
    struct Order {
        UseTime time;
        const std::string* name;
        bool operator<(const Order& other) const {
            if (time != other.time) return time < other.time;
            return *name < *other.name;
        }
    };

    std::filesystem::path folder_;
    korvel_app::persistence::StateLock lock_;
    std::map<std::string, Entry, std::less<>> entries_;
    std::set<Order> order_;
    std::uint64_t total_ = 0;
    std::uint64_t temporary_ = 0;
};

// The cache of one run, shared by every opened project, the settings job and the maintenance
// thread. The inventory is opened by the first operation that needs it; if that fails (most
// often because another instance owns the folder) the cache falls back to reading files directly
// and storing nothing, until maintenance manages to open it.
class DiskCache final : public korvel_app::persistence::DiskCacheLimits {
public:
    using Slot = korvel_base::PoisonMutex<std::optional<Inventory>>;
    using Guard = Slot::Guard;

    // Enabled, not clearing, not in fallback, no inventory, the default limit; nothing on disk.
    explicit DiskCache(std::filesystem::path folder, std::uint64_t scan_bound = limits::scan_entries);

    const std::filesystem::path& folder() const { return folder_; }
    // The folder as it is shown to the user.
    std::string display_text() const;
    std::uint64_t scan_bound() const { return scan_bound_; }

    // Applying settings: plain stores that a running operation sees either way.
    void set_limits(std::uint64_t byte_limit, bool enabled) override;
    // What the settings job runs after writing the settings: trim().
    std::expected<void, std::string> apply_current_limits() override;

    std::uint64_t limit() const { return limit_.load(std::memory_order_relaxed); }
    bool enabled() const { return enabled_.load(std::memory_order_relaxed); }
    bool clearing() const { return clearing_.load(std::memory_order_acquire); }
    bool in_fallback() const { return fallback_.load(std::memory_order_acquire); }
    // Enabled, not clearing and not in fallback: what every write and locked read asks first.
    bool writable() const { return enabled() && !clearing() && !in_fallback(); }

    std::uint64_t hits() const { return hits_.load(std::memory_order_relaxed); }
    std::uint64_t misses() const { return misses_.load(std::memory_order_relaxed); }
    void count_hit() { hits_.fetch_add(1, std::memory_order_relaxed); }
    void count_miss() { misses_.fetch_add(1, std::memory_order_relaxed); }

    // The bytes reserved by the live model spools of the run, together.
    const std::shared_ptr<std::atomic<std::uint64_t>>& spool_quota() const { return spool_quota_; }

    // The lock with the inventory ensured and evicted to the limit and 524,288 entries: nothing
    // when the lock is poisoned (it is released at once), the inventory cannot be opened (the cache
    // falls back) or eviction fails.
    std::optional<Guard> ready();
    // The lock alone, waiting; nothing when it is poisoned.
    std::optional<Guard> lock();
    // The lock only when it is free at once and not poisoned.
    std::optional<Guard> try_lock();

    // The operations of the maintenance thread that set and reset the flags.
    bool begin_clearing() { return !clearing_.exchange(true, std::memory_order_acq_rel); }
    void end_clearing() { clearing_.store(false, std::memory_order_release); }
    void set_fallback(bool on) { fallback_.store(on, std::memory_order_release); }

    // Marks the lock poisoned, as a holder that failed would (for the tests of those paths).
    void poison_lock() { slot_.poison(); }

private:
    std::filesystem::path folder_;
    std::shared_ptr<std::atomic<std::uint64_t>> spool_quota_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::atomic<std::uint64_t> limit_{limits::default_bytes};
    Slot slot_;
    std::atomic<std::uint64_t> hits_{0};
    std::atomic<std::uint64_t> misses_{0};
    std::atomic<bool> enabled_{true};
    std::atomic<bool> clearing_{false};
    std::atomic<bool> fallback_{false};
    std::uint64_t scan_bound_;
};

// The inventory behind a guard that ready() gave.
inline Inventory& held(DiskCache::Guard& guard) { return **guard; }

// The run's cache, in the cache folder of the state folder; none when there is no state folder.
std::shared_ptr<DiskCache> open();

// "Disk tile lookups this session: H hits / M misses; STATE. RAM hits bypass disk."
std::string status_text(DiskCache& cache);

// Enforces the limit now; "Disk-cache maintenance unavailable" when it cannot (in fallback, while
// clearing, poisoned, or the inventory cannot be opened). A disabled cache succeeds at once.
std::expected<void, std::string> trim(DiskCache& cache);

// Deletes every entry (tiles and thumbnails); temporary files, spools, the lock and other files
// stay. For the maintenance thread only.
std::expected<void, std::string> clear(DiskCache& cache);
// Opens the inventory when it is not open and gives the bytes in use. For the maintenance thread.
std::expected<std::uint64_t, std::string> maintain(DiskCache& cache);

}  // namespace platform::disk_cache
