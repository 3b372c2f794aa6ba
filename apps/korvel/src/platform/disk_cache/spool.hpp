#pragma once
// Model spools: temporary files in the disk tile cache folder into which model preparation
// streams decoded geometry when host memory is short. They are no cache entries: each is deleted
// when it is dropped, and all live spools of the run together stay within a quota equal to the
// cache's byte limit when each was requested. A sealed spool is read-only and checked against
// the times it had when it was sealed.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "korvel_base/io.hpp"
#include "korvel_content/lib/stores.hpp"
#include "korvel_vuve/source/file.hpp"
#include "platform/disk_cache.hpp"

namespace platform::disk_cache::spool {

namespace texts {
inline constexpr std::string_view unavailable = "Legacy model spool storage is disabled, busy or unavailable";
inline constexpr std::string_view failed = "Legacy model spool: ";
inline constexpr std::string_view quota_exhausted = "Model preparation temporary-disk quota exhausted";
inline constexpr std::string_view sealed = "Cannot append to sealed legacy spool";
inline constexpr std::string_view length_overflow = "Spool length overflow";
inline constexpr std::string_view outside = "Spool read outside range";
inline constexpr std::string_view changed = "Temporary geometry spool changed";
}  // namespace texts

// The shared counter of reserved spool bytes and the limit it may reach.
struct Quota {
    std::shared_ptr<std::atomic<std::uint64_t>> reserved;
    std::uint64_t limit = 0;

    // Adds `bytes` unless the sum would overflow or pass the limit; false then.
    bool reserve(std::uint64_t bytes) const;
};

class ModelSpool final : public korvel_content::lib::ModelSpool {
public:
    ModelSpool(std::filesystem::path path, Quota quota, std::shared_ptr<DiskCache> cache, korvel_base::UniqueFd file,
               std::uint64_t reserved);
    ModelSpool(const ModelSpool&) = delete;
    ModelSpool& operator=(const ModelSpool&) = delete;
    // Deletes the file and returns the reservation.
    ~ModelSpool() override;

    std::uint64_t len() const override { return length_; }
    std::uint64_t reserved() const { return reserved_; }
    bool is_sealed() const { return sealed_; }
    const std::filesystem::path& path() const { return path_; }

    korvel_content::ContentResult<void> validate() const override;
    korvel_content::ContentResult<void> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const override;
    korvel_content::ContentResult<void> append(std::span<const std::uint8_t> bytes) override;
    korvel_content::ContentResult<void> seal() override;

private:
    bool sealed_ = false;
    korvel_vuve::source::FileIdentity sealed_identity_;
    std::filesystem::path path_;
    Quota quota_;
    std::shared_ptr<DiskCache> cache_;
    korvel_base::UniqueFd file_;
    std::uint64_t length_ = 0;
    std::uint64_t reserved_ = 0;
};

// What an opened project's content source is given to make spools.
class ModelSpoolSource final : public korvel_content::lib::SpoolProvider {
public:
    explicit ModelSpoolSource(std::shared_ptr<DiskCache> cache) : cache_(std::move(cache)) {}
    // No spool (a null pointer) while the cache is disabled; a failure while it clears, falls
    // back or cannot be opened, when the file cannot be made or the quota has no room for the hint.
    korvel_content::ContentResult<std::unique_ptr<korvel_content::lib::ModelSpool>> create(std::uint64_t size_hint) override;

private:
    std::shared_ptr<DiskCache> cache_;
};

}  // namespace platform::disk_cache::spool
