// Drawing texture memory: the figures a texture reserves, the refusals before and at admission,
// the bounded ownership queue, and released bytes that stay counted until their marker is
// reached on the GPU.
#include <gtest/gtest.h>

#include "korvel_render/completion.hpp"
#include "render/sheets/texture_memory.hpp"
#include "ui_frames.hpp"

namespace texture_memory_test {
namespace {

namespace memory = render::sheets::texture_memory;
using korvel_content::reservation::ResourceCategory;
using korvel_content::reservation::ResourceLedger;
using korvel_content::reservation::ResourceLifetime;
using namespace ui_test;

korvel_content::reservation::LedgerSnapshot snapshot(const ResourceLedger& ledger) { return *ledger.snapshot(false); }

TEST(DrawingTextureMemory, ReservesTheTexturesFiguresInGpuTextures) {
    Frames f;
    auto ledger = ResourceLedger::unbounded();
    memory::store(*f.ctx, ledger);
    auto lease = memory::reserve(*f.ctx, 1'000, 1'000);
    ASSERT_TRUE(lease) << lease.error().message;
    ASSERT_TRUE(lease->has_value());
    // Staging rows are padded to multiples of 256 bytes: 1,000 pixels × 4 bytes is 4,000, which
    // rounds up to 16 × 256 = 4,096, and there are 1,000 rows. With 19 bytes a pixel and a flat
    // 4,096 the host figure is 23,100,096 bytes.
    const std::uint64_t host = 256ull * 16 * 1'000 + 19'000'000 + 4'096;
    EXPECT_EQ((*lease)->lease().host_bytes(), host);
    EXPECT_EQ((*lease)->lease().device_bytes(), 4'000'000u);
    const auto snap = snapshot(ledger);
    EXPECT_EQ(snap.category(ResourceCategory::GpuTextures).host, host);
    EXPECT_EQ(snap.category(ResourceCategory::GpuTextures).device, 4'000'000u);
}

TEST(DrawingTextureMemory, WithoutAHandleNothingIsAccounted) {
    Frames f;
    // No ledger was stored on this context, so the call succeeds with an empty optional. A caller
    // has to tell that apart from an error, which means a refusal.
    auto lease = memory::reserve(*f.ctx, 64, 64);
    ASSERT_TRUE(lease);
    EXPECT_FALSE(lease->has_value());
}

TEST(DrawingTextureMemory, SizeOverflowsAndAPoisonedHandleAreRefused) {
    struct Case {
        std::uint32_t w, h;
        std::string_view text;
    };
    // In the first case a row of nearly 2^34 bytes times nearly 2^32 rows is about 2^66, past 64
    // bits before the host sum is reached. The second gets through staging and fails on the 19
    // bytes a pixel, so each text belongs to one step.
    const Case cases[] = {
        {0xFFFF'FFFFu, 0xFFFF'FFFFu, memory::texts::staging_overflow},
        {1u << 30, 1u << 30, memory::texts::host_overflow},  // staging 2^62 fits, 19 × 2^60 does not
    };
    Frames f;
    auto memory_handle = memory::store(*f.ctx, ResourceLedger::unbounded());
    for (const auto& c : cases) EXPECT_EQ(memory::reserve(*f.ctx, c.w, c.h).error().message, c.text) << c.w << " × " << c.h;
    memory_handle.state().poison();
    // A 4 × 4 texture cannot overflow either figure, so this refusal can come only from the
    // poisoned state.
    EXPECT_EQ(memory::reserve(*f.ctx, 4, 4).error().message, memory::texts::unavailable);
    EXPECT_EQ(memory::take_rejected(memory_handle), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
}

TEST(DrawingTextureMemory, RefusedReservationsAddUpUntilTaken) {
    Frames f;
    auto handle = memory::store(*f.ctx, ResourceLedger(100'000, 100'000, false));
    auto refused = memory::reserve(*f.ctx, 100, 100);
    ASSERT_FALSE(refused);
    (void)memory::reserve(*f.ctx, 100, 100);
    // A row of 400 bytes pads to 512, so host is 51,200 + 190,000 + 4,096 = 245,296, over the
    // limit of 100,000. The 40,000 device bytes would fit, yet both figures of a refused texture
    // are added to the total.
    const std::uint64_t host = 256ull * 2 * 100 + 19ull * 100 * 100 + 4'096;
    EXPECT_EQ(memory::take_rejected(handle), (std::pair<std::uint64_t, std::uint64_t>{2 * host, 2 * 40'000}));
    // Taking the total also resets it, so the same refusals are not reported twice.
    EXPECT_EQ(memory::take_rejected(handle), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
}

TEST(DrawingTextureMemory, ReleasedBytesStayCountedUntilTheirMarkerIsReached) {
    Frames f;
    auto ledger = ResourceLedger::unbounded();
    auto handle = memory::store(*f.ctx, ledger);
    korvel_render::completion::GpuCompletion clock;
    clock.submitted->fetch_add(1);
    memory::set_counters(handle, clock);
    {
        // The outer star opens the optional and the inner one the expected result. Both are
        // temporaries, so the lease is moved out before they die at the end of the statement.
        auto lease = std::move(**memory::reserve(*f.ctx, 64, 64));
        auto moved = std::move(lease);  // a moved-from lease releases nothing
    }
    auto snap = snapshot(ledger);
    EXPECT_GT(snap.host_used, 0u) << "the GPU may still read the texture of frame 1";
    // One texture is 16,384 device bytes. The exact figure shows that the two lease objects dying
    // above released it once between them.
    EXPECT_EQ(snap.lifetime(ResourceLifetime::PendingRelease).device, 64u * 64 * 4);
    clock.submitted->fetch_add(1);
    clock.submitted->fetch_add(1);
    clock.completed->store(2);
    // The counters are shared through pointers, but the ledger is read only after they have been
    // handed over again, which is where reached markers are settled.
    memory::set_counters(handle, clock);
    EXPECT_GT(snapshot(ledger).host_used, 0u) << "marker 3 is not reached by frame 2";
    clock.completed->store(3);
    memory::set_counters(handle, clock);
    EXPECT_EQ(snapshot(ledger).host_used, 0u);
    EXPECT_EQ(snapshot(ledger).device_used, 0u);

    // Without counters a dropped lease goes at once, and clearing them releases what waits.
    { auto lease = **memory::reserve(*f.ctx, 8, 8); }
    // The counters are still set and nothing has completed since, so this lease waits like the
    // first one.
    EXPECT_GT(snapshot(ledger).host_used, 0u);
    memory::set_counters(handle, std::nullopt);
    EXPECT_EQ(snapshot(ledger).host_used, 0u);
    { auto lease = **memory::reserve(*f.ctx, 8, 8); }
    EXPECT_EQ(snapshot(ledger).host_used, 0u);
}

TEST(DrawingTextureMemory, TheOwnershipQueueHoldsAtMost1024LiveOrWaitingTextures) {
    Frames f;
    auto handle = memory::store(*f.ctx, ResourceLedger::unbounded());
    korvel_render::completion::GpuCompletion clock;
    memory::set_counters(handle, clock);
    std::vector<memory::DrawingTextureLease> live;
    for (int i = 0; i < 1'000; ++i) live.push_back(std::move(**memory::reserve(*f.ctx, 4, 4)));
    // Erasing moves the last 500 leases down over the first 500 and destroys the moved-from tail.
    // Exactly 500 textures must be released by that, none twice and none lost.
    live.erase(live.begin(), live.begin() + 500);  // waiting for the GPU: still counted
    for (int i = 0; i < 24; ++i) live.push_back(std::move(**memory::reserve(*f.ctx, 4, 4)));
    // 500 live leases, 500 waiting and 24 new ones make 1,024 entries, so this is the first
    // reservation over the bound.
    auto full = memory::reserve(*f.ctx, 4, 4);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().message, memory::texts::queue_full);
    clock.submitted->fetch_add(1);
    clock.submitted->fetch_add(1);
    clock.submitted->fetch_add(1);
    clock.completed->store(3);
    memory::set_counters(handle, clock);
    // Completing frame 3 frees the 500 waiting entries, which leaves 524 in the queue.
    EXPECT_TRUE(memory::reserve(*f.ctx, 4, 4)) << "released entries make room";
}

}  // namespace
}  // namespace texture_memory_test
