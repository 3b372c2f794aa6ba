#pragma once
// Instance memory and publication pacing.
//
// `InstanceMemory` accounts the per-instance memory of the model's entities in power-of-two steps
// against the resource ledger; each step's lease stays at the stage it was taken in until the GPU
// has completed the submission after the step, then it moves to the retained stage.
// `ModelPublication` paces the presentation: it runs again only once the GPU has completed the
// submission that carried the previous one.
//
// The generated mesh upload queue (`resource_memory_publication`) takes every mesh the renderer
// makes itself to the GPU: at most 32 records in flight, each with an upload receipt in one of
// the 32 receipt slots, each record released once the GPU is done with it.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvel_content/reservation.hpp"
#include "korvel_render/completion.hpp"
#include "korvel_render/engine/assets.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/upload_receipt.hpp"

namespace korvel_render::model::instance_memory {

using korvel_content::reservation::Lease;
using korvel_content::reservation::ResourceLedger;

namespace limits {
inline constexpr std::uint64_t instances = 65'536;
inline constexpr std::size_t buckets = 17;  // capacities 2^0 to 2^16
inline constexpr std::uint64_t bytes_per_instance = 16'384;
}  // namespace limits

namespace texts {
inline constexpr std::string_view too_many = "Model exceeds 65536 active, pending and retiring entities";
inline constexpr std::string_view other_ledger = "Retained model instance capacity belongs to a different resource ledger";
inline constexpr std::string_view buckets = "Model instance capacity exceeds admitted buckets";
}  // namespace texts

struct InstanceMemory {
    std::uint64_t capacity = 0;  // 0 or a power of two
    std::uint64_t count = 0;     // instances admitted
    std::uint64_t serial = 0;    // `submitted` + 1 at the last admission
    std::optional<ResourceLedger> ledger;
    std::array<std::optional<Lease>, limits::buckets> buckets;  // k: the lease of the growth to 2^k
};

struct InstanceReservation {
    std::uint64_t capacity = 0;  // the capacity the request needs
    std::optional<Lease> lease;  // the bytes of the growth, when the memory must grow
    std::uint64_t previous = 0;  // the capacity before
    std::uint64_t requested = 0;
};

// Prepares room for `requested` instances; the memory itself changes only by advancing the
// leases of completed steps.
std::expected<InstanceReservation, std::string> reserve(InstanceMemory& memory, std::uint64_t requested,
                                                        const ResourceLedger& ledger,
                                                        const completion::GpuCompletion& clock);
// Takes a reservation into the memory (or releases its lease when the count already covers it).
std::expected<void, std::string> capacity_step(InstanceMemory& memory, InstanceReservation reservation,
                                               const completion::GpuCompletion& clock);

// The presentation waits for the GPU to finish submission `serial` (0: nothing to wait for).
struct ModelPublication {
    std::uint64_t serial = 0;
};
// `serial` ≤ `completed`; while not, `wake_at` is raised to `serial` so that its completion wakes
// the frame loop.
bool publication_ready(const ModelPublication& publication, const completion::GpuCompletion& clock);
// The end of a presentation: the next one waits for the submission about to be made.
void publish(ModelPublication& publication, const completion::GpuCompletion& clock);

}  // namespace korvel_render::model::instance_memory

namespace korvel_render::resource_memory_publication {

using korvel_content::reservation::Lease;
using korvel_content::reservation::ResourceLedger;

namespace limits {
inline constexpr std::size_t records = 32;
inline constexpr std::uint64_t queue_host_bytes = 16'384;
}  // namespace limits

namespace texts {
inline constexpr std::string_view queue_full = "Generated mesh upload queue is full";
inline constexpr std::string_view receipts_full = "Model upload receipt table is full; wait for GPU extraction";
}  // namespace texts

// One generated mesh on its way to the GPU, or retired and waiting for the GPU to finish with it.
struct MeshUploadRecord {
    engine::Handle<engine::Mesh> mesh;
    // The inline serial (set when the mesh is retired) or the receipt that carried the mesh,
    // whose serial is 0 until it is acknowledged.
    std::variant<std::uint64_t, std::shared_ptr<upload_receipt::UploadReceipt>> serial;
    Lease lease;  // the mesh's bytes

    // The serial the record waits for; 0 while its receipt is unacknowledged.
    std::uint64_t wait_serial() const;
};

struct MeshUploads {
    std::vector<MeshUploadRecord> uploads;  // in creation order
    std::optional<Lease> queue_lease;        // taken with the first queued mesh
};

// Removes the records whose serial the GPU has passed (a record still at 0 stays); their leases
// go back to the ledger. The others keep their order.
void release(MeshUploads& uploads, const completion::GpuCompletion& clock);

// Whether a receipt slot is free: empty, its receipt gone, or its receipt acknowledged.
bool slot_free(const std::weak_ptr<upload_receipt::UploadReceipt>& slot);
std::size_t free_slots(const upload_receipt::UploadReceipts& receipts);
// Gives `receipt` the first free slot.
std::expected<void, std::string> register_receipt(upload_receipt::UploadReceipts& receipts,
                                                  const std::shared_ptr<upload_receipt::UploadReceipt>& receipt);

// The queue over the main world's resources it changes; `uploads_changed` and
// `receipts_changed` tell the caller which change marks to set.
struct MeshPublisher {
    MeshUploads& uploads;
    upload_receipt::UploadReceipts& receipts;
    engine::Assets<engine::Mesh>& meshes;
    const completion::GpuCompletion& clock;
    bool uploads_changed = false;
    bool receipts_changed = false;

    // At most 31 records and a free receipt slot.
    bool can_queue() const;
    // How many meshes may be queued now.
    std::size_t capacity() const;
    // Puts `mesh` into the store for upload, accounted in `ledger`.
    std::expected<engine::Handle<engine::Mesh>, std::string> queue_mesh(engine::Mesh mesh, const ResourceLedger& ledger);
    // Takes the mesh out of the store; its record waits two submissions before it is released.
    std::expected<void, std::string> retire_mesh(const engine::Handle<engine::Mesh>& mesh);
};

}  // namespace korvel_render::resource_memory_publication
