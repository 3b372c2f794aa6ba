/*
 * Counts the memory of textures against a budget and holds it until the GPU has finished with
 * them. `reserve` works out the bytes, takes a lease and counts it as live; dropping the
 * `DrawingTextureLease` queues the inner lease under a fresh marker, and `set_counters`, also
 * reached through `release`, gives back queued leases whose marker has passed. They all work on
 * one `MemoryState` behind a poisoning lock, and the queue shrinks only when `set_counters` runs.
 */
#include "render/sheets/texture_memory.hpp"

#include <limits>

#include "ui/sheet/sheet_store.hpp"

namespace render::sheets::texture_memory {

namespace {

using korvel_content::ContentError;
using korvel_content::ContentErrorKind;
using korvel_content::reservation::Lease;
using korvel_content::reservation::ResourceCategory;
using korvel_content::reservation::ResourceLifetime;

bool multiply(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }

// Releases the queued leases whose marker is reached, keeping the others in order.
void release_due(MemoryState& state) {
    for (auto it = state.queue.begin(); it != state.queue.end();) {
        // The caller must hold the state's lock. Without counters there is no marker to wait for,
        // so the whole queue is released.
        if (!state.counters || state.counters->released(it->marker)) {
            it->lease.release();
            it = state.queue.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

DrawingMemory::DrawingMemory(korvel_content::reservation::ResourceLedger ledger)
    : state_(std::make_shared<korvel_base::PoisonMutex<MemoryState>>(
          MemoryState{{}, korvel_content::preparation_budget::PreparationBudget(std::move(ledger)), std::nullopt, 0, 0, 0, 0, 0})) {}

DrawingTextureLease& DrawingTextureLease::operator=(DrawingTextureLease&& other) noexcept {
    if (this != &other) {
        // Runs before `memory_` changes, since the old lease must be counted off in the memory it
        // came from. The exchange then leaves `other` empty, so dropping it later does nothing.
        drop();
        memory_ = other.memory_;
        lease_ = std::exchange(other.lease_, std::nullopt);
    }
    return *this;
}

void DrawingTextureLease::drop() {
    if (!lease_) return;
    Lease lease = std::move(*lease_);
    lease_.reset();
    auto guard = memory_.state().lock();
    // With a poisoned lock neither the count nor the queue can be reached, so the bytes go back
    // straight away.
    if (!guard) {
        lease.release();
        return;
    }
    MemoryState& state = **guard;
    if (state.live > 0) --state.live;
    if (!state.counters) {
        lease.release();
        return;
    }
    // The texture may still be read by frames in flight: its bytes come back once the GPU has
    // passed the marker.
    (void)lease.advance(ResourceLifetime::PendingRelease);
    const std::uint64_t marker = state.counters->retire_serial();
    // The lease passes from `live` to the queue under one lock, so the sum that `reserve` limits
    // stays the same until the marker passes.
    state.queue.push_back({marker, std::move(lease)});
}

korvel_content::ContentResult<std::pair<std::uint64_t, std::uint64_t>> texture_bytes(std::uint32_t width, std::uint32_t height) {
    std::uint64_t staging = 0;
    // Staging rows are rounded up to 256 bytes. A 100 × 50 texture takes 2 × 256 × 50 = 25,600
    // staging bytes and 19 × 5,000 = 95,000 more: 120,600 host bytes plus the record, and 20,000
    // device bytes.
    if (!multiply(256 * ((std::uint64_t{width} + 63) / 64), height, staging))
        return std::unexpected(ContentError(ContentErrorKind::Internal, std::string(texts::staging_overflow)));
    std::uint64_t pixels = 0, colour = 0, host = 0;
    // Once 19 × pixels fits 64 bits, the smaller 4 × pixels returned below fits as well.
    if (!multiply(width, height, pixels) || !multiply(19, pixels, colour) || __builtin_add_overflow(staging, colour, &host) ||
        host > limits::host_bytes)
        return std::unexpected(ContentError(ContentErrorKind::Internal, std::string(texts::host_overflow)));
    // 4 × w × h cannot overflow: both sides are below 2^32.
    return std::pair{host + limits::record_bytes, 4 * pixels};
}

DrawingMemory store(ui::tk::Context& ctx, korvel_content::reservation::ResourceLedger ledger) {
    DrawingMemory memory(std::move(ledger));
    ui::store_drawing_memory(ctx, memory);
    return memory;
}

std::optional<DrawingMemory> find(const ui::tk::Context& ctx) { return ui::drawing_memory(ctx); }

korvel_content::ContentResult<std::optional<DrawingTextureLease>> reserve(const ui::tk::Context& ctx, std::uint32_t width,
                                                                          std::uint32_t height) {
    auto memory = find(ctx);
    // Having no drawing memory is a success with an empty lease: the texture goes uncounted.
    if (!memory) return std::optional<DrawingTextureLease>{};
    auto bytes = texture_bytes(width, height);
    if (!bytes) return std::unexpected(bytes.error());
    auto guard = memory->state().lock();
    if (!guard) return std::unexpected(ContentError(ContentErrorKind::Internal, std::string(texts::unavailable)));
    MemoryState& state = **guard;
    // Queued leases count too, so textures dropped faster than the GPU passes their markers can
    // also fill the limit.
    if (state.queue.size() + state.live >= limits::ownership_entries)
        return std::unexpected(ContentError(ContentErrorKind::ResourceLimit, std::string(texts::queue_full)));
    auto lease = state.budget.reserve(ResourceCategory::GpuTextures, bytes->first, bytes->second);
    if (!lease) {
        constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
        // The sums stop at the largest value instead of wrapping. A refusal adds to both pairs:
        // the rejected one lasts until `take_rejected`, the waiting one until a reservation
        // succeeds.
        state.rejected_host = state.rejected_host > largest - bytes->first ? largest : state.rejected_host + bytes->first;
        state.rejected_device = state.rejected_device > largest - bytes->second ? largest : state.rejected_device + bytes->second;
        state.waiting_host = state.waiting_host > largest - bytes->first ? largest : state.waiting_host + bytes->first;
        state.waiting_device = state.waiting_device > largest - bytes->second ? largest : state.waiting_device + bytes->second;
        return std::unexpected(lease.error());
    }
    state.waiting_host = 0;
    state.waiting_device = 0;
    ++state.live;
    return std::optional<DrawingTextureLease>(DrawingTextureLease(*memory, std::move(*lease)));
}

void set_counters(const DrawingMemory& memory, std::optional<korvel_render::completion::GpuCompletion> counters) {
    auto guard = memory.state().lock();
    if (!guard) return;
    (*guard)->counters = std::move(counters);
    release_due(**guard);
}

void release(const ui::tk::Context& ctx, const korvel_render::completion::GpuCompletion& counters) {
    if (auto memory = find(ctx)) set_counters(*memory, counters);
}

std::pair<std::uint64_t, std::uint64_t> take_rejected(const DrawingMemory& memory) {
    auto guard = memory.state().lock();
    if (!guard) return {0, 0};
    // Reading clears the pair, so a call gives only what was refused since the last one; `waiting`
    // leaves its pair alone.
    return {std::exchange((*guard)->rejected_host, 0), std::exchange((*guard)->rejected_device, 0)};
}

std::pair<std::uint64_t, std::uint64_t> waiting(const DrawingMemory& memory) {
    auto guard = memory.state().lock();
    if (!guard) return {0, 0};
    return {(*guard)->waiting_host, (*guard)->waiting_device};
}

}  // namespace render::sheets::texture_memory
