/*
 * Tracks when a group of meshes and images is ready to draw. create makes a receipt whose memory
 * is charged to the ledger, and acknowledge goes through the receipts and stamps each one whose
 * dependencies are all in place. The stamp is written once, with zero meaning not yet
 * acknowledged.
 */
#include "korvel_render/upload_receipt.hpp"

#include "korvel_content/preparation_budget.hpp"

namespace korvel_render::upload_receipt {

using korvel_content::reservation::ResourceCategory;
using korvel_content::reservation::ResourceLifetime;

std::expected<std::shared_ptr<UploadReceipt>, std::string> create(const korvel_content::reservation::ResourceLedger& ledger,
                                                                  std::uint64_t dependencies) {
    // The upper limit also keeps the size computed below small; three dependencies cost 3 * 40 +
    // 112 = 232 host bytes.
    if (dependencies == 0 || dependencies > limits::dependencies) return std::unexpected(std::string(texts::too_many));
    auto lease = korvel_content::preparation_budget::PreparationBudget(ledger).reserve(ResourceCategory::ModelInstances,
                                                                                       dependencies * 40 + 112, 0);
    if (!lease) return std::unexpected(lease.error().message);
    if (auto moved = lease->advance(ResourceLifetime::Retained); !moved) return std::unexpected(moved.error().message);
    auto receipt = std::make_shared<UploadReceipt>(std::move(*lease));
    // Either list can hold the full number, since the split between meshes and images isn't known
    // yet.
    receipt->meshes.reserve(dependencies);
    receipt->images.reserve(dependencies);
    return receipt;
}

void acknowledge(const UploadReceipts& receipts, const gpu::PreparedMeshes& meshes, const gpu::PreparedImages& images,
                 const gpu::MeshAllocator& allocator, const gpu::PipelineCache& pipelines,
                 const completion::GpuCompletion& clock) {
    // Pipelines still waiting hold back every receipt, even those with all resources placed; a
    // later call tries again.
    if (pipelines.waiting() > 0) return;
    if (clock.pipeline_failure()) return;
    // One past the submitted count, so a stamp can't be mistaken for the zero of an open receipt.
    const std::uint64_t stamp = completion::saturating_add(clock.submitted->load(), 1);
    for (const auto& slot : receipts.slots) {
        auto receipt = slot.lock();
        if (!receipt) continue;
        bool ready = true;
        for (const auto& image : receipt->images) ready = ready && images.prepared(image);
        for (const auto& mesh : receipt->meshes) {
            if (!ready) break;
            const auto indexed = meshes.indexed(mesh);
            const auto placed = allocator.slabs_of(mesh);
            // A mesh needs a vertex slab, and an index slab only if it is indexed; one unknown to
            // `meshes` isn't ready.
            ready = indexed && placed.vertex && (!*indexed || placed.index);
        }
        if (!ready) continue;
        std::uint64_t expected = 0;
        // Only the exchange from zero succeeds, so later calls keep the first stamp and don't
        // raise the wake again.
        if (receipt->acknowledged.compare_exchange_strong(expected, stamp, std::memory_order_acq_rel)) clock.raise_wake(stamp);
    }
}

}  // namespace korvel_render::upload_receipt
