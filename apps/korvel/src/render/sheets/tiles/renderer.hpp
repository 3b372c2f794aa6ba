#pragma once
// The tile renderer as the host and the shell hold it: one per session, windowed or headless,
// made when the host builds its UI state. The host applies the memory decision to it every frame
// and gives it the GPU's completion counters once the native sheet host exists; the plan canvas
// drives and draws it through `state()`.
#include <memory>

#include "render/sheets/tiles.hpp"
#include "ui/shell/shell.hpp"

namespace render::sheets::tiles {

class Renderer final : public ::ui::shell::SheetTiles {
public:
    explicit Renderer(tiles::SheetTiles state) : state_(std::move(state)) {}

    void reset(bool release) override;
    void trim() override;
    void set_pause(bool paused) override { state_.paused = paused; }
    void set_ring_count(std::uint8_t rings) override { state_.ring_count = rings; }
    bool work_pending() const override;
    std::size_t resident_count() const override { return state_.resident.size(); }
    std::optional<::ui::status::SheetStatus> status() const override;
    bool warning() const override { return is_degraded(state_); }
    std::optional<host::reservations::TileMemoryNeed> memory_need() const override;
    // The caches' figures from the tile state's memory report: the shown sheet, its required and
    // resident tiles and their GPU bytes, the budgets, the queues and the policy.
    std::optional<::ui::information::TileCaches> cache_figures() const override;
    void store_reservations(std::uint64_t host, std::uint64_t device, bool steady) override {
        memory::store_reservations(state_, host, device, steady);
    }

    // Once per frame from the host's services: the memory decision (the probe's, or the local
    // one while no probe thread runs), and the completion counters of the native sheet host
    // once it is in the context's data store.
    void apply_memory(::ui::tk::Context& ctx, korvel_base::Instant now,
                      const platform::memory_probe::ProbeSnapshot& snapshot,
                      korvel_content::lib::ContentByteRegistry* registry);

    tiles::SheetTiles& state() { return state_; }
    const tiles::SheetTiles& state() const { return state_; }

private:
    tiles::SheetTiles state_;
};

// The decision the host applies while no memory probe thread runs: a fresh policy's at `now`
// for what the tile renderer holds (192 MiB host and 64 MiB device, Conservative).
platform::memory_probe::ProbeSnapshot local_snapshot(const tiles::SheetTiles& state, std::chrono::nanoseconds now);

}  // namespace render::sheets::tiles
