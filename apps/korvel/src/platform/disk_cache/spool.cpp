/*
 * Makes temporary spool files and controls their growth, sealing and reading. The source creates
 * the file under the cache guard, reserves the size hint and hands both to a spool, which then
 * works on its own descriptor. Appends draw on an atomic counter shared through the quota, and the
 * destructor gives back all that the spool reserved. Once sealed, a spool refuses appends, and
 * reads compare the file with the identity recorded at sealing.
 */
#include "platform/disk_cache/spool.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "korvel_base/result.hpp"

namespace platform::disk_cache::spool {

namespace {

using korvel_base::fail;
using korvel_content::ContentError;
using korvel_content::ContentErrorKind;
using korvel_content::ContentResult;

constexpr std::string_view spool_prefix = ".tmp-model-spool-";

ContentError error(ContentErrorKind kind, std::string_view text) { return ContentError(kind, std::string(text)); }
ContentError io_failure(const korvel_base::IoError& failure) {
    return ContentError(ContentErrorKind::Io, std::string(texts::failed) + failure.text());
}

}  // namespace

bool Quota::reserve(std::uint64_t bytes) const {
    std::uint64_t held = reserved->load(std::memory_order_relaxed);
    do {
        // The first test keeps held + bytes from wrapping. With a limit of 100 and 70 held, 30 is
        // granted and 31 refused.
        if (bytes > std::numeric_limits<std::uint64_t>::max() - held || held + bytes > limit) return false;
    } while (!reserved->compare_exchange_weak(held, held + bytes, std::memory_order_acq_rel, std::memory_order_relaxed));
    return true;
}

ModelSpool::ModelSpool(std::filesystem::path path, Quota quota, std::shared_ptr<DiskCache> cache,
                       korvel_base::UniqueFd file, std::uint64_t reserved)
    : path_(std::move(path)), quota_(std::move(quota)), cache_(std::move(cache)), file_(std::move(file)),
      reserved_(reserved) {}

ModelSpool::~ModelSpool() {
    (void)::unlink(path_.c_str());
    // This covers the size hint and whatever append() reserved later, so reserved_ must match what
    // was added to the counter.
    quota_.reserved->fetch_sub(reserved_, std::memory_order_acq_rel);
}

ContentResult<void> ModelSpool::validate() const {
    auto identity = korvel_vuve::source::identity_of(file_.get());
    if (!identity) return fail(io_failure(identity.error()));
    // The size must match at any time, but the times count only after sealing, since each append
    // changes them.
    const bool intact = identity->size == length_ &&
                        (!sealed_ || (identity->last_write_time == sealed_identity_.last_write_time &&
                                      identity->creation_time == sealed_identity_.creation_time &&
                                      identity->change_time == sealed_identity_.change_time));
    if (!intact) return fail(error(ContentErrorKind::SourceChanged, texts::changed));
    return {};
}

ContentResult<void> ModelSpool::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    TRY(validate());
    if (buffer.size() > std::numeric_limits<std::uint64_t>::max() - offset || offset + buffer.size() > length_)
        return fail(error(ContentErrorKind::Malformed, texts::outside));
    if (auto read = korvel_base::read_exact_at(file_.get(), buffer, offset); !read) return fail(io_failure(read.error()));
    // The second check catches a file that changed during the read; the buffer is valid only when
    // this succeeds too.
    return validate();
}

ContentResult<void> ModelSpool::append(std::span<const std::uint8_t> bytes) {
    if (sealed_) return fail(error(ContentErrorKind::Io, texts::sealed));
    if (bytes.size() > std::numeric_limits<std::uint64_t>::max() - length_)
        return fail(error(ContentErrorKind::ResourceLimit, texts::length_overflow));
    const std::uint64_t length = length_ + bytes.size();
    // Only the growth is reserved: with 100 reserved and 90 written, 30 more bytes need 120 and
    // reserve 20. Appends within the hint leave the counter alone.
    if (length > reserved_) {
        if (!quota_.reserve(length - reserved_)) return fail(error(ContentErrorKind::ResourceLimit, texts::quota_exhausted));
        // Recorded before the write, so the destructor returns these bytes even if the write
        // fails, and a retry does not reserve them twice.
        reserved_ = length;
    }
    // The spool's own end, whatever else the file holds after a failed append.
    if (::lseek(file_.get(), static_cast<off_t>(length_), SEEK_SET) < 0)
        return fail(io_failure(korvel_base::IoError::last_os_error()));
    if (auto written = korvel_base::write_all(file_.get(), bytes); !written) return fail(io_failure(written.error()));
    // Moves only after a complete write, so an append after a failed one starts at the same
    // offset.
    length_ = length;
    return {};
}

ContentResult<void> ModelSpool::seal() {
    // The data is flushed before the identity is taken, so that the recorded times belong to the
    // finished file. An interrupted call is repeated.
    while (::fsync(file_.get()) != 0)
        if (errno != EINTR) return fail(io_failure(korvel_base::IoError::last_os_error()));
    auto identity = korvel_vuve::source::identity_of(file_.get());
    if (!identity) return fail(io_failure(identity.error()));
    sealed_identity_ = *identity;
    // Set before the last check: a spool that fails it stays sealed and takes no more appends.
    sealed_ = true;
    return validate();
}

ContentResult<std::unique_ptr<korvel_content::lib::ModelSpool>> ModelSpoolSource::create(std::uint64_t size_hint) {
    DiskCache& cache = *cache_;
    if (!cache.enabled()) return nullptr;
    const Quota quota{cache.spool_quota(), cache.limit()};
    if (!cache.writable()) return fail(error(ContentErrorKind::Io, texts::unavailable));

    std::filesystem::path path;
    korvel_base::UniqueFd file;
    {
        // The lock only names and makes the file; the spool is used without it.
        auto guard = cache.ready();
        if (!guard) return fail(error(ContentErrorKind::Io, texts::unavailable));
        Inventory& inventory = held(*guard);
        path = inventory.folder() / (std::string(spool_prefix) + std::to_string(inventory.next_temporary()));
        // O_EXCL makes an existing file an error instead of reusing it, and O_CLOEXEC keeps the
        // descriptor out of programs started later.
        file.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!file) return fail(io_failure(korvel_base::IoError::last_os_error()));
    }
    // No spool owns the file yet, so a refusal must close and delete it here. On success the hint
    // becomes the spool's reserved_, which its destructor returns.
    if (!quota.reserve(size_hint)) {
        file.reset();
        (void)::unlink(path.c_str());
        return fail(error(ContentErrorKind::ResourceLimit, texts::quota_exhausted));
    }
    return std::make_unique<ModelSpool>(std::move(path), quota, cache_, std::move(file), size_hint);
}

}  // namespace platform::disk_cache::spool
