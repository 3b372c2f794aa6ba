// What the host tells the memory probe on each pass: the tile renderer's holdings beside the
// ledger's, and refused drawing textures told once.
#include <gtest/gtest.h>

#include "korvel_content/reservation.hpp"
#include "render/sheets/texture_memory.hpp"
#include "render/sheets/tiles/renderer.hpp"
#include "shell_frames.hpp"

namespace probe_report_test {
namespace {

namespace memory = render::sheets::texture_memory;
using korvel_content::reservation::ResourceLedger;

TEST(ProbeReport, CountsTheTileRendererAndTellsRefusedDrawingTexturesOnce) {
    shell_test::ShellFrames f;
    host::services::install_tile_renderer(f.host);
    auto& state = f.host.tile_renderer->state();
    // An evicted tile still waiting for the GPU.
    state.releases.push_back({5, 67'600, 154'896});

    auto report = host::services::probe_report(f.host, f.ctx());
    EXPECT_EQ(report.ownership.pending_release.cpu, 154'896u);
    EXPECT_EQ(report.ownership.pending_release.gpu, 67'600u);
    EXPECT_EQ(report.ownership.working, (platform::memory_probe::Bytes{}));
    EXPECT_FALSE(report.cache_rejected) << "no drawing memory yet";

    // A drawing texture the budget refuses: told on the next pass only.
    const auto drawing = memory::store(f.ctx(), ResourceLedger(1'000, 1'000, false));
    ASSERT_FALSE(memory::reserve(f.ctx(), 100, 100));
    EXPECT_TRUE(host::services::probe_report(f.host, f.ctx()).cache_rejected);
    EXPECT_FALSE(host::services::probe_report(f.host, f.ctx()).cache_rejected);
}

}  // namespace
}  // namespace probe_report_test
