#pragma once
// Upload receipts: how the model upload learns that the meshes and images of one upload are on
// the GPU. The render world gives a ready receipt the serial of the submission about to be made.
#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_content/reservation.hpp"
#include "korvel_render/completion.hpp"
#include "korvel_render/gpu.hpp"

namespace korvel_render::upload_receipt {

namespace limits {
inline constexpr std::uint64_t dependencies = 1'024;
inline constexpr std::size_t slots = 32;
}  // namespace limits

namespace texts {
inline constexpr std::string_view too_many = "Model upload dependencies exceed bounded receipt";
}

struct UploadReceipt {
    std::vector<gpu::AssetId> meshes;
    std::vector<gpu::AssetId> images;
    std::atomic<std::uint64_t> acknowledged{0};  // 0 until acknowledged
    korvel_content::reservation::Lease lease;    // the receipt's own memory

    explicit UploadReceipt(korvel_content::reservation::Lease held) : lease(std::move(held)) {}
};

// A receipt for `dependencies` meshes and images (1 to 1,024): its lists reserve that many
// entries and its lease holds dependencies × 40 + 112 host bytes (category 1, resident).
std::expected<std::shared_ptr<UploadReceipt>, std::string> create(const korvel_content::reservation::ResourceLedger& ledger,
                                                                  std::uint64_t dependencies);

// The slots the render world sees; a receipt its owner dropped reads as empty.
struct UploadReceipts {
    std::array<std::weak_ptr<UploadReceipt>, limits::slots> slots;
};

// After the render phase: while no pipeline compiles or has failed, every receipt whose images
// are prepared and whose meshes are prepared with their vertex (and index) data placed gets the
// serial `submitted` + 1 (once), and `wake_at` is raised to it.
void acknowledge(const UploadReceipts& receipts, const gpu::PreparedMeshes& meshes, const gpu::PreparedImages& images,
                 const gpu::MeshAllocator& allocator, const gpu::PipelineCache& pipelines,
                 const completion::GpuCompletion& clock);

}  // namespace korvel_render::upload_receipt
