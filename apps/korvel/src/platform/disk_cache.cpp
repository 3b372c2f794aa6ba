/*
 * Keeps a folder of cache files within a byte limit and an entry count by evicting the least
 * recently used. A scan under the folder's lock fills a map of names, paired with a set that
 * orders the same entries for eviction; add() and forget() change both and the total together.
 * DiskCache holds that inventory in a mutex slot, beside atomic flags that are read without the
 * lock. ready() opens it on first use, evicts and returns the held guard, while clear() and
 * maintain() open it without a byte bound and end the fallback.
 */
#include "platform/disk_cache.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <limits>
#include <vector>

#include "host/settings.hpp"
#include "korvel_base/result.hpp"
#include "korvel_base/trace.hpp"
#include "korvel_base/utf8.hpp"
#include "platform/cache.hpp"

namespace platform::disk_cache {

namespace {

using korvel_base::fail;
using korvel_base::IoError;
using korvel_base::UniqueFd;

constexpr std::string_view trace_target = "korvel::platform::disk_cache";
constexpr std::string_view home_folder = "home-p1";
constexpr std::string_view temporary_prefix = ".tmp-";
constexpr std::string_view old_layout_prefix = "m-";
constexpr std::array<std::string_view, 4> old_layout_extensions = {"page", "pack", "model", "index"};
constexpr std::array<std::string_view, 3> entry_extensions = {"ktx2", "png", "rgb"};

std::string system_text() { return IoError::last_os_error().text(); }

// The text after the name's last ".", unless that dot begins the name: ".png" has none.
std::optional<std::string_view> extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    // "a.b.png" gives "png"; a name ending in a dot gives an empty text, which is none of the
    // listed extensions.
    return name.substr(dot + 1);
}

bool one_of(std::optional<std::string_view> text, std::span<const std::string_view> choices) {
    if (!text) return false;
    for (std::string_view choice : choices)
        if (*text == choice) return true;
    return false;
}

UseTime from_timespec(const timespec& time) {
    constexpr std::int64_t per_second = 1'000'000'000;
    // One second below the largest whole count, 9'223'372'035, so that adding up to 999'999'999
    // nanoseconds still fits in 64 bits. Times beyond it are clamped to the ends of the range and
    // still sort as newest or oldest.
    constexpr std::int64_t most_seconds = std::numeric_limits<std::int64_t>::max() / per_second - 1;
    if (time.tv_sec > most_seconds) return std::numeric_limits<std::int64_t>::max();
    if (time.tv_sec < -most_seconds) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(time.tv_sec) * per_second + time.tv_nsec;
}

// A folder's directory stream, closed with it.
struct DirClose {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirStream = std::unique_ptr<DIR, DirClose>;

// Lists the folder into the inventory: what each name is decides what is done with it; only
// regular files are acted on. A name that vanished meanwhile is skipped.
std::expected<void, std::string> scan(const std::filesystem::path& folder, std::uint64_t scan_bound,
                                      const std::function<std::expected<void, std::string>(std::string, Entry)>& add) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return fail(system_text());
    DirStream dir(::fdopendir(fd.get()));
    if (!dir) return fail(system_text());
    const int at = fd.release();  // the stream owns it now

    std::uint64_t examined = 0;
    while (true) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent* item = ::readdir(dir.get());
        if (!item) {
            if (errno != 0) return fail(system_text());
            break;
        }
        const std::string_view name(item->d_name);
        if (name == "." || name == "..") continue;
        // Checked before counting, so exactly `scan_bound` names pass: with a bound of 2 the third
        // name fails the scan. Ignored names count too, as the bound limits the work and not the
        // entries.
        if (examined == scan_bound) return fail(std::string(texts::inventory_exceeds));
        ++examined;

        const NameKind kind = classify_name(name);
        if (kind == NameKind::Ignored) continue;
        // Links and folders are passed over by the entry's type where the file system gives one;
        // the metadata asked for never follows a link.
        if (item->d_type != DT_REG && item->d_type != DT_UNKNOWN) continue;
        struct stat st {};
        if (::fstatat(at, item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            return fail(system_text());
        }
        // Needed for names whose type the file system reported as unknown.
        if (!S_ISREG(st.st_mode)) continue;

        switch (kind) {
        case NameKind::Temporary:
            if (::unlinkat(at, item->d_name, 0) != 0 && errno != ENOENT) return fail(system_text());
            break;
        // An old file that cannot be deleted is left behind without failing the scan, unlike a
        // temporary one.
        case NameKind::OldLayout: (void)::unlinkat(at, item->d_name, 0); break;
        case NameKind::Entry:
            TRY(add(std::string(name), Entry{from_timespec(st.st_mtim), static_cast<std::uint64_t>(st.st_size)}));
            break;
        case NameKind::Ignored: break;
        }
    }
    return {};
}

}  // namespace

// The order of the tests decides overlapping names: ".tmp-5.png" is temporary although it has an
// entry's extension, while "m-1.png" is an entry because "png" is not an old layout's extension.
NameKind classify_name(std::string_view name) {
    if (name == home_folder) return NameKind::Ignored;
    if (name.starts_with(temporary_prefix)) return NameKind::Temporary;
    const auto ext = extension(name);
    if (name.starts_with(old_layout_prefix) && one_of(ext, old_layout_extensions)) return NameKind::OldLayout;
    if (one_of(ext, entry_extensions)) return NameKind::Entry;
    return NameKind::Ignored;
}

UseTime now() {
    timespec time{};
    ::clock_gettime(CLOCK_REALTIME, &time);
    return from_timespec(time);
}

// ---- Inventory -------------------------------------------------------------------------------

std::expected<Inventory, std::string> Inventory::open(const std::filesystem::path& folder,
                                                      std::optional<std::uint64_t> target, std::uint64_t scan_bound) {
    // The lock comes before the scan because the scan deletes temporary files, which a running
    // owner could still be writing.
    auto lock = TRY(platform::cache::namespace_folder(folder));
    Inventory inventory(folder, std::move(lock));
    TRY(scan(folder, scan_bound, [&](std::string name, Entry entry) { return inventory.add(std::move(name), entry); }));
    // Without a target the bound is the largest number, so only the entry count can cause
    // evictions.
    TRY(inventory.evict(target.value_or(std::numeric_limits<std::uint64_t>::max()), limits::entries));
    // Moving the inventory out moves the map's nodes without relocating them, so the key pointers
    // in the eviction order stay valid.
    return inventory;
}

std::optional<std::string> Inventory::oldest() const {
    if (order_.empty()) return std::nullopt;
    return *order_.begin()->name;
}

std::expected<void, std::string> Inventory::add(std::string name, Entry entry) {
    // Tested before anything changes, so a failure leaves the accounting as it was.
    if (entry.size > std::numeric_limits<std::uint64_t>::max() - total_) return fail(std::string(texts::size_overflow));
    // An entry of the same name goes first, or its size would count twice: a total of 100 with an
    // old size of 30 and a new one of 50 becomes 120.
    if (auto old = entries_.find(name); old != entries_.end()) forget(old);
    const auto [at, added] = entries_.emplace(std::move(name), entry);
    // The order points at the key inside the map's node, so the entry has to be in the map first.
    order_.insert(Order{entry.last_use, &at->first});
    total_ += entry.size;
    return {};
}

void Inventory::forget(std::map<std::string, Entry, std::less<>>::iterator at) {
    // Must precede the map's erase, which destroys the key that this lookup and the order's
    // comparisons read.
    order_.erase(Order{at->second.last_use, &at->first});
    total_ -= at->second.size;
    entries_.erase(at);
}

std::expected<void, std::string> Inventory::evict(std::uint64_t target, std::size_t max_count) {
    // Sizes 40, 30 and 20, oldest first, with a target of 50: removing the 40 leaves exactly 50,
    // which is not over the target, and the loop stops.
    while (total_ > target || entries_.size() > max_count) {
        // Bytes or entries without an order to pick from would otherwise loop forever.
        if (order_.empty()) return fail(std::string(texts::accounting_inconsistent));
        // A copy, since remove() destroys the key the order points at.
        const std::string name = *order_.begin()->name;
        TRY(remove(name));
    }
    return {};
}

std::expected<void, std::string> Inventory::remove(std::string_view name) {
    const std::filesystem::path path = folder_ / std::string(name);
    // When deletion fails the entry stays accounted, because its file still takes up space.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(system_text());
    if (auto at = entries_.find(name); at != entries_.end()) forget(at);
    return {};
}

void Inventory::touch(std::string_view name, UseTime time) {
    auto at = entries_.find(name);
    if (at == entries_.end()) return;
    // The time is part of the set's sort key, so the element is taken out under the old time and
    // inserted under the new one; changing the time first would make this erase miss it.
    order_.erase(Order{at->second.last_use, &at->first});
    at->second.last_use = time;
    order_.insert(Order{time, &at->first});
}

korvel_base::IoResult<void> Inventory::write(std::string_view name, std::span<const std::uint8_t> bytes) {
    // Numbers restart at 1 with each inventory; the scan has by then deleted regular files left
    // under this prefix, so O_EXCL does not trip over them.
    const std::filesystem::path temporary = folder_ / (std::string(temporary_prefix) + std::to_string(next_temporary()));
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd) return fail(IoError::last_os_error());
    // Failures of writing and of renaming come back through one result, so the temporary file is
    // removed in one place.
    auto written = [&]() -> korvel_base::IoResult<void> {
        TRY(korvel_base::write_all(fd.get(), bytes));
        // Readers see the old file or the whole new one, never a part.
        if (::rename(temporary.c_str(), (folder_ / std::string(name)).c_str()) != 0)
            return fail(IoError::last_os_error());
        return {};
    }();
    fd.reset();
    if (!written) (void)::unlink(temporary.c_str());
    return written;
}

void Inventory::account(std::string name, std::uint64_t size) {
    // The stores make room before they write, so the total cannot overflow here.
    (void)add(std::move(name), Entry{now(), size});
}

std::expected<void, std::string> Inventory::put(std::string_view name, std::span<const std::uint8_t> bytes,
                                                 std::optional<std::uint64_t> room) {
    // Removing the old file first frees its bytes before room is made, but a later failure then
    // leaves neither the old file nor the new one.
    TRY(remove(name));
    // Leaves space for the new file and one free entry: with room for 1000 bytes and a file of
    // 300, the others shrink to 700. The subtraction is unsigned, hence the rule that `room`
    // covers the file.
    if (room) TRY(evict(*room - bytes.size(), limits::entries - 1));
    if (auto written = write(name, bytes); !written) return fail(written.error().text());
    account(std::string(name), bytes.size());
    return {};
}

korvel_base::IoResult<void> Inventory::renew(std::string_view name) {
    const UseTime time = now();
    // The new time holds in memory even when setting the file's time fails below.
    touch(name, time);
    constexpr std::int64_t per_second = 1'000'000'000;
    // The file's time carries the order over to the next run, whose scan reads it back.
    // 1'500'000'000 splits into 1 second and 500'000'000 nanoseconds.
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(time / per_second), static_cast<long>(time % per_second)}};
    if (::utimensat(AT_FDCWD, (folder_ / std::string(name)).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(IoError::last_os_error());
    return {};
}

// ---- DiskCache -------------------------------------------------------------------------------

DiskCache::DiskCache(std::filesystem::path folder, std::uint64_t scan_bound)
    : folder_(std::move(folder)), scan_bound_(scan_bound) {}

// For display only: lossy decoding may alter bytes, so the text need not lead back to the folder.
std::string DiskCache::display_text() const { return korvel_base::utf8::decode_lossy(folder_.native()); }

void DiskCache::set_limits(std::uint64_t byte_limit, bool enabled) {
    limit_.store(byte_limit, std::memory_order_relaxed);
    enabled_.store(enabled, std::memory_order_relaxed);
}

std::expected<void, std::string> DiskCache::apply_current_limits() { return trim(*this); }

std::optional<DiskCache::Guard> DiskCache::lock() {
    auto guard = slot_.lock();
    if (!guard) return std::nullopt;  // the poisoned lock is released with the failure
    return std::optional<Guard>(std::move(*guard));
}

std::optional<DiskCache::Guard> DiskCache::try_lock() {
    auto guard = slot_.try_lock();
    if (!guard) return std::nullopt;
    return std::optional<Guard>(std::move(*guard));
}

// Does not look at the enabled, clearing or fallback flags itself; trim() tests them before
// calling.
std::optional<DiskCache::Guard> DiskCache::ready() {
    auto guard = lock();
    if (!guard) return std::nullopt;
    std::optional<Inventory>& slot = **guard;
    if (!slot) {
        auto opened = Inventory::open(folder_, limit(), scan_bound_);
        if (!opened) {
            korvel_base::trace::debug(trace_target, "Disk tile cache reads only", {{"failure", opened.error()}});
            // From here writable() is false until an inventory is opened successfully.
            set_fallback(true);
            return std::nullopt;
        }
        slot.emplace(std::move(*opened));
        set_fallback(false);
    }
    // A failed eviction releases the lock but keeps the inventory open and sets no fallback, so a
    // later call tries again.
    if (!slot->evict(limit(), limits::entries)) return std::nullopt;
    return guard;
}

std::shared_ptr<DiskCache> open() {
    auto folder = host::settings::cache_folder();
    if (!folder) return nullptr;
    return std::make_shared<DiskCache>(std::move(*folder));
}

std::string status_text(DiskCache& cache) {
    std::string_view state;
    if (!cache.enabled()) {
        state = texts::state_disabled;
    } else if (cache.in_fallback()) {
        state = texts::state_fallback;
    } else {
        // Does not wait, so asking for the status never blocks behind a running operation; a held
        // lock reads as "not opened or busy".
        auto guard = cache.try_lock();
        state = guard && (**guard).has_value() ? texts::state_read_write : texts::state_not_opened;
    }
    return "Disk tile lookups this session: " + std::to_string(cache.hits()) + " hits / " +
           std::to_string(cache.misses()) + " misses; " + std::string(state) + ". RAM hits bypass disk.";
}

std::expected<void, std::string> trim(DiskCache& cache) {
    if (!cache.enabled()) return {};
    // ready() does the actual trimming and runs only when the flags allow it; its guard is
    // released again at the end of the condition.
    if (cache.clearing() || cache.in_fallback() || !cache.ready())
        return fail(std::string(texts::maintenance_unavailable));
    return {};
}

namespace {

// The inventory under the held lock, opened without a byte bound when there is none yet.
std::expected<Inventory*, std::string> opened_for_maintenance(DiskCache& cache, std::optional<Inventory>& slot) {
    // No byte bound, so opening for maintenance does not evict files just to meet the settings'
    // limit; the next ready() does that.
    if (!slot) slot.emplace(TRY(Inventory::open(cache.folder(), std::nullopt, cache.scan_bound())));
    return &*slot;
}

std::expected<void, std::string> clear_locked(DiskCache& cache) {
    auto guard = cache.lock();
    if (!guard) return fail(std::string(DiskCache::Slot::PoisonError::message));
    std::optional<Inventory>& slot = **guard;
    TRY(opened_for_maintenance(cache, slot));
    struct stat st {};
    // Removal goes by path, so the path is checked even when the inventory was opened earlier;
    // lstat makes a link fail here, even one to a folder.
    if (::lstat(cache.folder().c_str(), &st) != 0) return fail(system_text());
    if (!S_ISDIR(st.st_mode)) return fail(std::string(texts::not_a_directory));
    cache.set_fallback(false);
    if (!slot) return fail(std::string(texts::cache_unavailable));

    // The names are copied because remove() erases from the map that would be iterated.
    std::vector<std::string> names;
    names.reserve(slot->size());
    for (const auto& [name, entry] : slot->entries()) names.push_back(name);
    std::vector<std::string> failures;
    for (const std::string& name : names) {
        auto removed = slot->remove(name);
        // Past the eighth failure removal still goes on; further failures are just not named.
        if (!removed && failures.size() < limits::clear_failures_named)
            failures.push_back(korvel_base::utf8::decode_lossy(name) + ": " + removed.error());
    }
    if (failures.empty()) return {};
    // The total was lowered by each successful removal, so it now counts only the entries that
    // stayed.
    std::string text = "Some generated tiles could not be cleared. " + std::to_string(slot->total()) + " bytes remain. ";
    for (std::size_t i = 0; i < failures.size(); ++i) text += (i ? "; " : "") + failures[i];
    return fail(std::move(text));
}

}  // namespace

std::expected<void, std::string> clear(DiskCache& cache) {
    // The flag's exchange lets one caller in; while it is set, trim() fails at once without
    // waiting for the lock.
    if (!cache.begin_clearing()) return fail(std::string(texts::clearing_running));
    // The result is kept so that the flag is reset after a failure as well as a success.
    auto cleared = clear_locked(cache);
    cache.end_clearing();
    return cleared;
}

std::expected<std::uint64_t, std::string> maintain(DiskCache& cache) {
    auto guard = cache.lock();
    if (!guard) return fail(std::string(DiskCache::Slot::PoisonError::message));
    Inventory* inventory = TRY(opened_for_maintenance(cache, **guard));
    // Reached only with an open inventory: a failed opening returns above and leaves the fallback
    // as it was.
    cache.set_fallback(false);
    return inventory->total();
}

}  // namespace platform::disk_cache
