// Upload receipts: their bounded size and lease, and when the render world acknowledges them.
#include <gtest/gtest.h>

#include "fakes.hpp"
#include "korvel_render/upload_receipt.hpp"

namespace upload_receipt_test {
namespace {

namespace receipts = korvel_render::upload_receipt;
using korvel_content::reservation::ResourceLedger;
using korvel_render::gpu::AssetId;

// The count runs from 1 to 1,024, so the refusals are tried just outside both ends. At the upper
// end the lease is 1,024 × 40 + 112 = 41,072 host bytes.
TEST(UploadReceipt, BoundedDependenciesAndTheirLease) {
    auto ledger = ResourceLedger::unbounded();
    for (std::uint64_t n : {0ull, 1'025ull})
        EXPECT_EQ(receipts::create(ledger, n).error(), "Model upload dependencies exceed bounded receipt") << n;
    auto receipt = receipts::create(ledger, 1'024);
    ASSERT_TRUE(receipt);
    EXPECT_EQ((*receipt)->lease.host_bytes(), 1'024u * 40 + 112);
    EXPECT_EQ((*receipt)->lease.lifetime(), korvel_content::reservation::ResourceLifetime::Retained);
    EXPECT_GE((*receipt)->meshes.capacity(), 1'024u);
    EXPECT_TRUE(receipts::create(ResourceLedger(100, 0, false), 1).error().starts_with("Resource allocation needs "));
}

TEST(UploadReceipt, AcknowledgedOnceEverythingItCoversIsOnTheGpu) {
    auto ledger = ResourceLedger::unbounded();
    korvel_render::completion::GpuCompletion clock;
    korvel_render::fakes::FakeMeshes meshes;
    korvel_render::fakes::FakeImages images;
    korvel_render::fakes::FakeAllocator allocator;
    korvel_render::fakes::FakePipelines pipelines;
    receipts::UploadReceipts slots;
    auto empty = *receipts::create(ledger, 1);
    auto indexed = *receipts::create(ledger, 2);
    auto plain = *receipts::create(ledger, 2);
    const AssetId a = AssetId::index(1, 0), b = AssetId::index(2, 0), picture = AssetId::index(3, 0);
    indexed->meshes = {a};
    plain->meshes = {b};
    plain->images = {picture};
    // The slots don't own the receipts, so the local pointers must stay alive for as long as a
    // receipt is to be seen. Slots 0, 3 and 31 leave gaps, so the walk also has to pass over empty
    // slots.
    slots.slots[0] = empty;
    slots.slots[3] = indexed;
    slots.slots[31] = plain;
    // The flag says whether a mesh has indices: a needs both placements, while b is complete with
    // vertex data alone.
    meshes.meshes = {{a, true}, {b, false}};
    allocator.placed[a] = {1, std::nullopt, {}};  // vertex data placed, index data not yet
    allocator.placed[b] = {2, std::nullopt, {}};
    images.images = {picture};
    clock.submitted->store(6);

    // Pipelines gate every receipt, even the one without dependencies.
    pipelines.pending = 1;
    receipts::acknowledge(slots, meshes, images, allocator, pipelines, clock);
    EXPECT_EQ(empty->acknowledged.load(), 0u) << "pipelines still compile";
    pipelines.pending = 0;
    // The pipelines count as settled here, yet the error alone still holds back the
    // acknowledgement.
    clock.set_pipelines(true, "Shader pipeline failed: x; previous view retained");
    receipts::acknowledge(slots, meshes, images, allocator, pipelines, clock);
    EXPECT_EQ(empty->acknowledged.load(), 0u) << "a pipeline failed";
    clock.set_pipelines(true, std::nullopt);
    // The marker is one past the last submitted frame: 6 + 1 = 7.
    receipts::acknowledge(slots, meshes, images, allocator, pipelines, clock);
    EXPECT_EQ(empty->acknowledged.load(), 7u) << "nothing to wait for: the first free frame";
    EXPECT_EQ(plain->acknowledged.load(), 7u) << "the same frame gives the same marker";
    EXPECT_EQ(indexed->acknowledged.load(), 0u) << "its index data has no place yet";
    EXPECT_GE(clock.wake_at->load(), 7u);

    allocator.placed[a].index = 4;
    // With a's index data placed, the later frame gives 9 + 1 = 10. The receipts marked 7 must not
    // move along with it.
    clock.submitted->store(9);
    receipts::acknowledge(slots, meshes, images, allocator, pipelines, clock);
    EXPECT_EQ(indexed->acknowledged.load(), 10u);
    EXPECT_EQ(empty->acknowledged.load(), 7u) << "an acknowledged receipt keeps its marker";
    // This drops the last strong reference, so the final call has to cope with an expired slot.
    plain.reset();
    EXPECT_TRUE(slots.slots[31].expired()) << "a dropped receipt reads as empty";
    receipts::acknowledge(slots, meshes, images, allocator, pipelines, clock);
}

}  // namespace
}  // namespace upload_receipt_test
