// Mesh memory: the admission estimate, the staging lease, and reconcile's conversion of placed
// meshes into slab, buffer and mesh leases and its retirement of what the allocator freed.
#include <gtest/gtest.h>

#include <limits>

#include "fakes.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_render/resource_memory.hpp"

namespace resource_memory_test {
namespace {

namespace rm = korvel_render::resource_memory;
using korvel_content::reservation::ResourceLedger;
using korvel_render::gpu::AssetId;
// The highest 64-bit value, 2^64 − 1; the overflow cases below step down from it to land just past
// a limit.
constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

TEST(MeshEstimate, BlocksAndStagingWithTheirLimits) {
    EXPECT_EQ(rm::buffer_estimate(0).error(), "Stream mesh cannot allocate empty data");
    // One byte short of 4 MiB is still charged as a whole 5 MiB block on both the host and the
    // device side.
    EXPECT_EQ(*rm::buffer_estimate(4'194'303), (rm::Estimate{5'242'880, 5'242'880}));
    // A buffer of its own costs the host a flat 4,096 bytes and the device its size plus 1,024:
    // 4,194,304 + 1,024 = 4,195,328.
    EXPECT_EQ(*rm::buffer_estimate(4'194'304), (rm::Estimate{4'096, 4'195'328})) << "4 MiB gets a buffer of its own";
    // This size is 2^64 − 1,024, the smallest that wraps once those 1,024 bytes are added.
    EXPECT_EQ(rm::buffer_estimate(largest - 1'023).error(), "Mesh buffer overflow");
    EXPECT_EQ(rm::add_estimate({largest, 0}, {1, 0}).error(), "Mesh host allocation overflow");
    EXPECT_EQ(rm::add_estimate({0, largest}, {0, 1}).error(), "Mesh device allocation overflow");

    auto ledger = ResourceLedger::unbounded();
    auto staging = rm::staging_lease(ledger, 1);
    ASSERT_TRUE(staging);
    // One byte is padded to 256. The host side counts the padded size three times and the device
    // side once, each with 4,096 more: 4,864 and 4,352 bytes.
    EXPECT_EQ(staging->host_bytes(), 3u * 256 + 4'096);
    EXPECT_EQ(staging->device_bytes(), 256u + 4'096);
    // 2^64 − 255 has no multiple of 256 above it that fits 64 bits, so the padding itself fails.
    // The next size, 2^64 − 301, pads to 2^64 − 256 and fails only in the sums that follow.
    EXPECT_EQ(rm::staging_lease(ledger, largest - 254).error(), "Upload staging alignment overflow");
    EXPECT_EQ(rm::staging_lease(ledger, largest - 300).error(), "Upload allocation size overflow");

    rm::MeshMemory memory;
    // The stride must lie in 1 to 256. The 256 used further down passes this check and fails on
    // the byte count instead, as 256 × (2^63 − 1) does not fit.
    EXPECT_EQ(rm::admit_stream_mesh(memory, ledger, 0, 10, 0).error(), "Stream mesh vertex stride exceeds admitted layout");
    EXPECT_EQ(rm::admit_stream_mesh(memory, ledger, 257, 10, 0).error(), "Stream mesh vertex stride exceeds admitted layout");
    EXPECT_EQ(rm::admit_stream_mesh(memory, ledger, 32, 0, 0).error(), "Stream mesh cannot allocate empty data");
    EXPECT_EQ(rm::admit_stream_mesh(memory, ledger, 256, largest / 2, 0).error(), "Mesh allocation size overflow");
    auto admitted = rm::admit_stream_mesh(memory, ledger, 32, 1'000, 6'000);
    ASSERT_TRUE(admitted);
    // The mesh is estimated at three whole blocks, though its 32 × 1,000 vertex bytes would fill
    // little of one; reconcile later replaces such estimates with what was really placed.
    EXPECT_EQ(admitted->mesh.host_bytes(), 3 * 5'242'880u + 4'096);
    EXPECT_EQ(admitted->mesh.device_bytes(), 3 * 5'242'880u);
    EXPECT_EQ(memory.state->lock().value()->base->host_bytes(), 65'536u) << "the first admission takes the base lease";

    // Poisoning comes last because the state cannot be locked afterwards: the request below is
    // small and well formed, and is refused for that reason alone.
    memory.state->poison();
    EXPECT_EQ(rm::admit_stream_mesh(memory, ledger, 32, 1, 0).error(), "Mesh memory accounting unavailable");
}

// The rows share one ledger, and an admission yields two leases: the image for the texture itself
// and the staging for its upload.
TEST(ImageAdmission, TheMipChainDecidesTheBytesAndEveryRefusalHasItsText) {
    using F = rm::TextureFormat;
    using D = rm::TextureDimension;
    auto ledger = ResourceLedger::unbounded();
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::string_view name;
        rm::TextureDescription description;
        // The bytes of all levels packed tightly, which must match the description exactly: RGBA8
        // 4 × 2 gives 4·2·4 + 2·1·4 + 1·1·4 = 44.
        std::uint64_t payload;
        // Here each row of texels or blocks is padded to 256 bytes. The three levels of that 4 × 2
        // chain have 2 + 1 + 1 rows, hence 4 × 256.
        std::uint64_t staged;        // the staging admission's bytes when admitted
        std::string_view failure;    // empty: admitted
    };
    // In the row for tight bytes, a side of 0xffffffff texels is 2^30 blocks, so 2^60 blocks of 16
    // bytes come to exactly 2^64.
    const Case cases[] = {
        {"RGBA8 chain of 4 x 2", {4, 2, 1, 3, 1, D::D2, F::Rgba8Srgb}, 32 + 8 + 4, 4 * 256, ""},
        {"BC1 10 x 6, one level", {10, 6, 1, 1, 1, D::D2, F::Bc1Srgb}, 3 * 2 * 8, 2 * 256, ""},
        {"BC7 8 x 8, levels past 1 x 1", {8, 8, 1, 6, 1, D::D2, F::Bc7Srgb}, (4 + 1 + 1 + 1 + 1 + 1) * 16, 2 * 256 + 5 * 256, ""},
        {"ASTC 1 x 1", {1, 1, 1, 1, 1, D::D2, F::Astc4x4Srgb}, 16, 256, ""},
        {"a texture array", {8, 8, 2, 1, 1, D::D2, F::Rgba8Srgb}, 0, 0, "Stream image exceeds admitted 2D mip layout"},
        {"multisampled", {8, 8, 1, 1, 4, D::D2, F::Rgba8Srgb}, 0, 0, "Stream image exceeds admitted 2D mip layout"},
        {"a volume", {8, 8, 1, 1, 1, D::D3, F::Rgba8Srgb}, 0, 0, "Stream image exceeds admitted 2D mip layout"},
        {"no width", {0, 8, 1, 1, 1, D::D2, F::Rgba8Srgb}, 0, 0, "Stream image exceeds admitted 2D mip layout"},
        {"33 levels", {8, 8, 1, 33, 1, D::D2, F::Rgba8Srgb}, 0, 0, "Stream image exceeds admitted 2D mip layout"},
        {"no block layout", {8, 8, 1, 1, 1, D::D2, F::Depth24Stencil8}, 256, 0, "Unsupported stream texture format"},
        {"tight bytes past 2^64", {0xffff'ffff, 0xffff'ffff, 1, 1, 1, D::D2, F::Bc7Srgb}, 0, 0, "Image allocation overflow"},
        // Rows of 2^34 − 16 bytes fit; padded to 2^34 their 2^30 rows reach 2^64.
        {"staged bytes past 2^64", {0xffff'fffc, 0xffff'fffd, 1, 1, 1, D::D2, F::Bc7Srgb}, top - (std::uint64_t{1} << 34) + 1,
         0, "Image staging allocation overflow"},
        {"short payload", {4, 4, 1, 1, 1, D::D2, F::Rgba8Srgb}, 63, 0, "Stream image payload does not match allocation"},
        {"no levels", {4, 4, 1, 0, 1, D::D2, F::Rgba8Srgb}, 0, 0, "Stream image payload does not match allocation"},
    };
    for (const auto& c : cases) {
        auto admitted = rm::admit_stream_image(ledger, c.description, c.payload);
        if (c.failure.empty()) {
            ASSERT_TRUE(admitted) << c.name << ": " << admitted.error();
            EXPECT_EQ(admitted->image.device_bytes(), c.payload) << c.name;
            EXPECT_EQ(admitted->image.host_bytes(), 4'096u) << c.name;
            // The same rule as for mesh staging, on the padded size: BC1 10 × 6 has 512 staged
            // bytes, so 4,608 on the device and 5,632 on the host.
            EXPECT_EQ(admitted->staging.device_bytes(), c.staged + 4'096) << c.name;
            EXPECT_EQ(admitted->staging.host_bytes(), 3 * c.staged + 4'096) << c.name;
        } else {
            EXPECT_EQ(admitted.error(), c.failure) << c.name;
        }
    }
    // Both leases end with `admitted` at the close of each pass, so a zero here also shows that no
    // refusal left a charge behind.
    EXPECT_EQ(ledger.snapshot(false)->host_used, 0u) << "every lease of the table went back";
    EXPECT_EQ(ledger.snapshot(false)->device_used, 0u);

    // The budget refuses the image, or the staging after the image (whose lease goes back).
    const rm::TextureDescription bc7{256, 256, 1, 1, 1, D::D2, F::Bc7Srgb};
    const std::uint64_t bytes = 64 * 64 * 16;
    // The image alone needs 65,536 device bytes, far over the 1,000 allowed, so the first
    // reservation fails.
    const ResourceLedger no_device(1u << 30, 1'000, false);
    EXPECT_TRUE(rm::admit_stream_image(no_device, bc7, bytes).error().starts_with("Resource allocation needs "));
    // The image fits and leaves 5,000 bytes; its staging needs 65,536 + 4,096, so the second
    // reservation fails and the first has to be undone.
    const ResourceLedger no_staging(1u << 30, bytes + 5'000, false);
    EXPECT_TRUE(rm::admit_stream_image(no_staging, bc7, bytes).error().starts_with("Resource allocation needs "));
    EXPECT_EQ(no_staging.snapshot(false)->device_used, 0u);

    // A compressed format the device cannot sample is refused at admission.
    using korvel_render::gpu::features::texture_compression_bc;
    using korvel_render::gpu::features::texture_compression_etc2;
    // Support for another compression family does not help a BC7 texture, while uncompressed RGBA8
    // passes with no feature bits at all.
    EXPECT_EQ(rm::admit_stream_image(ledger, bc7, bytes, texture_compression_etc2).error(), "Unsupported stream texture format");
    EXPECT_TRUE(rm::admit_stream_image(ledger, bc7, bytes, texture_compression_bc));
    EXPECT_TRUE(rm::admit_stream_image(ledger, {4, 4, 1, 1, 1, D::D2, F::Rgba8Srgb}, 64, 0));
}

// The tests play the allocator by filling `placed` and `slabs` by hand, and reconcile compares
// those with the leases in `memory`. The ledger is declared first, so it is destroyed after the
// leases.
struct Meshes {
    ResourceLedger ledger = ResourceLedger::unbounded();
    korvel_render::completion::GpuCompletion clock;
    korvel_render::fakes::FakeAllocator allocator;
    rm::MeshMemory memory;

    // Leaves the mesh's estimate pending under `id` until reconcile finds it placed. A failed
    // ASSERT returns from this helper only, and the test goes on.
    void admit(AssetId id, std::uint64_t vertices, std::uint64_t indices) {
        auto admitted = rm::admit_stream_mesh(memory, ledger, 16, vertices, indices);
        ASSERT_TRUE(admitted) << admitted.error();
        ASSERT_TRUE(rm::record_pending(memory, id, std::move(admitted->mesh)));
    }
    korvel_content::reservation::LedgerSnapshot snapshot() const { return *ledger.snapshot(false); }
    std::size_t pending() const { return memory.state->lock().value()->pending.size(); }
};

TEST(MeshReconcile, TwoMeshesShareANewSlabAndAPartlyPlacedMeshWaits) {
    Meshes m;
    const AssetId a = AssetId::index(1, 0), b = AssetId::index(2, 0);
    m.admit(a, 100, 600);
    m.admit(b, 100, 0);
    // The first number is the vertex slab and the second the index slab; b has no indices and
    // therefore needs slab 7 alone.
    m.allocator.placed[a] = {7, 8, {}};
    m.allocator.placed[b] = {7, std::nullopt, {}};
    m.allocator.slabs[7] = {false, 4'194'304};
    m.allocator.slabs[8] = {false, std::nullopt};  // the index slab's buffer is not made yet
    rm::reconcile(m.memory, m.allocator, m.clock);
    EXPECT_EQ(m.pending(), 1u) << "a waits for its index slab";
    {
        // The guard ends with this block, before reconcile is called again on the same locked
        // state.
        auto s = m.memory.state->lock().value();
        EXPECT_EQ(s->slabs.at(7).host_bytes(), 5'242'880u) << "b pays for the shared slab";
        EXPECT_EQ(s->meshes.at(b).host_bytes(), 4'096u);
    }
    // With the last buffer made, a can be converted too; slab 7 is already paid for by b and must
    // not be charged twice.
    m.allocator.slabs[8] = {false, 4'194'304};
    rm::reconcile(m.memory, m.allocator, m.clock);
    EXPECT_EQ(m.pending(), 0u);
    const auto scene = m.snapshot().category(korvel_content::reservation::ResourceCategory::ModelScene);
    EXPECT_EQ(scene.host, 2 * 5'242'880u + 2 * 4'096u) << "two slabs charged once, two meshes";
    // The device side now carries the buffers' real 4 MiB sizes in place of the 5 MiB estimates,
    // while the host side keeps 5 MiB a slab.
    EXPECT_EQ(scene.device, 2 * 4'194'304u);
    EXPECT_EQ(m.snapshot().lifetime(korvel_content::reservation::ResourceLifetime::Retained).host, scene.host);
}

TEST(MeshReconcile, AFreedSlabStaysChargedUntilTwoSubmissionsAhead) {
    Meshes m;
    const AssetId a = AssetId::index(1, 0);
    m.admit(a, 100, 0);
    m.allocator.placed[a] = {3, std::nullopt, {}};
    // The true flag marks a buffer that is not shared, which is why its host charge is 4,096 and
    // not a whole block.
    m.allocator.slabs[3] = {true, 9'000'000};
    rm::reconcile(m.memory, m.allocator, m.clock);
    EXPECT_EQ(m.memory.state->lock().value()->slabs.at(3).host_bytes(), 4'096u) << "a buffer of its own";
    m.clock.submitted->store(10);
    // Emptying the allocator's maps is how a freed mesh looks to reconcile. It then retires the
    // leases under serial 10 + 2 = 12.
    m.allocator.placed.clear();
    m.allocator.slabs.clear();
    rm::reconcile(m.memory, m.allocator, m.clock);
    const auto charged = m.snapshot().category(korvel_content::reservation::ResourceCategory::ModelScene);
    EXPECT_EQ(charged.device, 9'000'000u);
    EXPECT_EQ(m.clock.wake_at->load(), 12u) << "the host is woken when the marker completes";
    // One serial short of the marker, so the full device charge must still stand.
    m.clock.completed->store(11);
    rm::reconcile(m.memory, m.allocator, m.clock);
    EXPECT_EQ(m.snapshot().category(korvel_content::reservation::ResourceCategory::ModelScene).device, 9'000'000u);
    m.clock.completed->store(12);
    rm::reconcile(m.memory, m.allocator, m.clock);
    // The empty pair covers the host side as well: the slab's and the mesh's own 4,096 bytes are
    // both returned.
    EXPECT_EQ(m.snapshot().category(korvel_content::reservation::ResourceCategory::ModelScene), (korvel_content::reservation::BytePair{}));
}

TEST(MeshReconcile, TheRetiringListShrinksOnlyWhenMostlyEmpty) {
    Meshes m;
    struct Case {
        std::size_t grown, left, capacity;
    };
    // 10 entries in room for 1,000 are cut to an exact fit; 100 in room for 150 keep their
    // capacity.
    for (const Case c : {Case{1'000, 10, 10}, Case{150, 100, 150}}) {
        {
            auto s = m.memory.state->lock().value();
            // Drops the previous case's entries and storage, so that the capacity comes from this
            // case's reserve.
            s->retiring.clear();
            s->retiring.shrink_to_fit();
            s->retiring.reserve(c.grown);
            // Serial 1,000,000 is far beyond the clock, so reconcile releases none of these
            // one-byte leases and only the capacity can change.
            for (std::size_t i = 0; i < c.left; ++i)
                s->retiring.push_back({1'000'000, *korvel_content::preparation_budget::PreparationBudget(m.ledger).reserve(
                                                      korvel_content::reservation::ResourceCategory::ModelScene, 1, 0)});
        }
        rm::reconcile(m.memory, m.allocator, m.clock);
        EXPECT_EQ(m.memory.state->lock().value()->retiring.capacity(), c.capacity) << c.grown;
    }
}

}  // namespace
}  // namespace resource_memory_test
