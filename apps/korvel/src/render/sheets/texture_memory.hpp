#pragma once
// Drawing texture memory: the handle through which the other sheet textures (overview pictures)
// account their host and device bytes in the shared resource ledger. A dropped texture's lease
// waits in the ownership queue, stamped with a release marker, until the GPU has passed the
// marker; only then are its bytes handed back.
//
// One `DrawingMemory` per UI context, shared behind one poisoning lock; the host puts it into the
// data store under "drawing-memory" and gives it the completion counters every frame.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "korvel_base/poison_mutex.hpp"
#include "korvel_content/error.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_content/reservation.hpp"
#include "korvel_render/completion.hpp"
#include "korvel_ui/tk.hpp"

namespace render::sheets::texture_memory {

inline constexpr std::string_view store_id = "drawing-memory";

namespace limits {
// Drawing texture leases live or waiting for the GPU at one time.
inline constexpr std::uint64_t ownership_entries = 1'024;
// The fixed host bytes counted for each texture's record.
inline constexpr std::uint64_t record_bytes = 4'096;
// The largest host figure a texture may have before the record: 2^64 − 4,097.
inline constexpr std::uint64_t host_bytes = 18'446'744'073'709'547'519ull;
}  // namespace limits

namespace texts {
inline constexpr std::string_view staging_overflow = "Drawing texture staging size overflow";
inline constexpr std::string_view host_overflow = "Drawing texture host size overflow";
inline constexpr std::string_view unavailable = "Drawing texture accounting unavailable";
inline constexpr std::string_view queue_full = "Drawing texture ownership queue is full; waiting for GPU completion";
}  // namespace texts

struct MemoryState {
    struct Owned {
        std::uint64_t marker = 0;
        korvel_content::reservation::Lease lease;
    };
    std::deque<Owned> queue;  // the ownership queue, in the order of release
    korvel_content::preparation_budget::PreparationBudget budget;
    std::optional<korvel_render::completion::GpuCompletion> counters;
    std::uint64_t live = 0;  // leases handed out and not yet queued
    std::uint64_t rejected_host = 0, rejected_device = 0;
    // The bytes refused since the last granted reservation: what drawing textures wait for.
    std::uint64_t waiting_host = 0, waiting_device = 0;
};

// The drawing memory handle; copies share one.
class DrawingMemory {
public:
    explicit DrawingMemory(korvel_content::reservation::ResourceLedger ledger);
    korvel_base::PoisonMutex<MemoryState>& state() const { return *state_; }
    bool same_as(const DrawingMemory& other) const { return state_ == other.state_; }

private:
    std::shared_ptr<korvel_base::PoisonMutex<MemoryState>> state_;
};

// The bytes of one drawing texture, held while the texture lives. Dropping it queues the lease
// until the GPU is done with the texture (at once without counters, or when the handle's lock is
// poisoned).
class DrawingTextureLease {
public:
    DrawingTextureLease(DrawingMemory memory, korvel_content::reservation::Lease lease)
        : memory_(std::move(memory)), lease_(std::move(lease)) {}
    DrawingTextureLease(DrawingTextureLease&& other) noexcept
        : memory_(other.memory_), lease_(std::exchange(other.lease_, std::nullopt)) {}
    DrawingTextureLease& operator=(DrawingTextureLease&& other) noexcept;
    DrawingTextureLease(const DrawingTextureLease&) = delete;
    DrawingTextureLease& operator=(const DrawingTextureLease&) = delete;
    ~DrawingTextureLease() { drop(); }

    const korvel_content::reservation::Lease& lease() const { return *lease_; }
    // Moves the bytes on to a later stage of their lifetime (once the texture exists, Retained).
    korvel_content::ContentResult<void> advance(korvel_content::reservation::ResourceLifetime target) {
        return lease_->advance(target);
    }

private:
    void drop();
    DrawingMemory memory_;
    std::optional<korvel_content::reservation::Lease> lease_;
};

// Host and device bytes of a drawing texture of `width` × `height`: 256 × ⌈w ÷ 64⌉ × h staging
// bytes + 19 × w × h, then + 4,096; and 4 × w × h. Failures: the overflow texts (Internal).
korvel_content::ContentResult<std::pair<std::uint64_t, std::uint64_t>> texture_bytes(std::uint32_t width, std::uint32_t height);

// Creates the handle over `ledger` and puts it into the data store.
DrawingMemory store(ui::tk::Context& ctx, korvel_content::reservation::ResourceLedger ledger);

// The handle the data store holds, if any.
std::optional<DrawingMemory> find(const ui::tk::Context& ctx);

// Reserves a drawing texture of `width` × `height` in category GpuTextures: nothing without a
// handle in the data store (the caller goes on without accounting), the lease, or a failure:
// the overflow texts, the poisoned handle, the full ownership queue (ResourceLimit) or the
// budget's own refusal, whose amounts are added to the rejected sums.
korvel_content::ContentResult<std::optional<DrawingTextureLease>> reserve(const ui::tk::Context& ctx, std::uint32_t width,
                                                                          std::uint32_t height);

// Gives the handle its counters and releases every queued lease whose marker is reached (all
// of them without counters).
void set_counters(const DrawingMemory& memory, std::optional<korvel_render::completion::GpuCompletion> counters);

// The host's step each frame: the drawing memory of `ctx` (when the data store holds one) gets
// the counters and releases what the GPU is done with.
void release(const ui::tk::Context& ctx, const korvel_render::completion::GpuCompletion& counters);

// The rejected sums (host, device), which are then cleared; (0, 0) when the lock is poisoned.
std::pair<std::uint64_t, std::uint64_t> take_rejected(const DrawingMemory& memory);

// The bytes (host, device) drawing textures were refused since a reservation was last granted:
// the memory they wait for, which the sheet tile reservations leave free. Kept until a drawing
// texture is granted; (0, 0) when the lock is poisoned.
std::pair<std::uint64_t, std::uint64_t> waiting(const DrawingMemory& memory);

}  // namespace render::sheets::texture_memory
