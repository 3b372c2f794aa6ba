/*
 * Accounts for model instance memory and uploaded meshes against a resource ledger and the GPU's
 * progress. For instances, reserve plans a power-of-two capacity and leases the growth, and
 * capacity_step commits that plan. publish stamps a serial on the presented work, and
 * publication_ready tells whether the GPU has completed it. For meshes, MeshPublisher leases
 * bytes, registers a receipt and stores the mesh, while release drops records whose serial the GPU
 * has passed. Both halves take their serials from the shared GpuCompletion clock.
 */
#include "korvel_render/model/instance_memory.hpp"

#include <bit>
#include <limits>

#include "korvel_content/preparation_budget.hpp"

namespace korvel_render::model::instance_memory {

namespace {

using korvel_content::reservation::ResourceCategory;
using korvel_content::reservation::ResourceLifetime;

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

// Empty slots and leases no longer tied to a ledger don't count, so only live leases stop reserve
// from switching to another ledger.
bool holds_leases(const InstanceMemory& memory) {
    for (const auto& bucket : memory.buckets)
        if (bucket && bucket->holds_ledger()) return true;
    return false;
}

}  // namespace

// Returns a plan: capacity, count and serial stay as they are until capacity_step takes the
// result, though bucket leases may already have advanced to Retained.
std::expected<InstanceReservation, std::string> reserve(InstanceMemory& memory, std::uint64_t requested,
                                                        const ResourceLedger& ledger,
                                                        const completion::GpuCompletion& clock) {
    // 1.
    if (requested > limits::instances) return fail(texts::too_many);
    // 2.
    if (memory.ledger && !memory.ledger->same_as(ledger) && holds_leases(memory)) return fail(texts::other_ledger);
    // 3. Steps whose following submission has completed count as retained.
    if (memory.serial <= clock.release_limit()) {
        for (auto& bucket : memory.buckets) {
            if (!bucket || !bucket->holds_ledger()) continue;
            if (auto moved = bucket->advance(ResourceLifetime::Retained); !moved) return fail(moved.error().message);
        }
    }
    // 4.
    InstanceReservation reservation;
    // A power of two lets capacity_step use the exponent as bucket index: 5 gives 8, 8 stays 8,
    // and 0 or 1 gives 1.
    reservation.capacity = requested < 2 ? 1 : std::bit_ceil(requested);
    reservation.previous = memory.capacity;
    reservation.requested = requested;
    // 5.
    if (memory.capacity < requested) {
        // Only the growth is leased, as earlier leases stay in their buckets: a request of 9 over
        // a capacity of 8 gives 16 and leases 8 more instances. The subtraction can't wrap,
        // because memory.capacity < requested <= reservation.capacity here.
        const std::uint64_t bytes = (reservation.capacity - memory.capacity) * limits::bytes_per_instance;
        auto lease = korvel_content::preparation_budget::PreparationBudget(ledger).reserve(ResourceCategory::ModelInstances,
                                                                                           bytes, bytes);
        if (!lease) return fail(lease.error().message);
        reservation.lease = std::move(*lease);
    }
    // Without growth the lease is empty and the planned capacity may be below the held one: 3
    // requested over 16 gives 4, which capacity_step then ignores.
    return reservation;
}

std::expected<void, std::string> capacity_step(InstanceMemory& memory, InstanceReservation reservation,
                                               const completion::GpuCompletion& clock) {
    // The count never shrinks: with a count of 10, a request of 4 leaves count and serial alone
    // and gives back any lease it brought.
    if (memory.count >= reservation.requested) {
        if (reservation.lease) reservation.lease->release();
        return {};
    }
    // 1.
    if (reservation.lease) {
        // Trailing zeros of a power of two are its exponent, so 8 goes to bucket 3. The check
        // precedes every write to memory, so a rejected capacity changes nothing there.
        const auto bucket = static_cast<std::size_t>(std::countr_zero(reservation.capacity));
        if (bucket >= limits::buckets || !std::has_single_bit(reservation.capacity)) {
            reservation.lease->release();
            return fail(texts::buckets);
        }
        // The ledger is read while the reservation still owns the lease, before the move into the
        // slot.
        if (auto owner = reservation.lease->ledger()) memory.ledger = std::move(*owner);
        auto& slot = memory.buckets[bucket];
        if (slot) slot->release();
        slot = std::move(*reservation.lease);
        memory.capacity = reservation.capacity;
    }
    // 2.
    memory.count = reservation.requested;
    // With 7 submitted the stamp is 8, and reserve leaves the buckets alone until the release
    // limit reaches 8. A wrap to 0 would count as long completed, hence the saturating add.
    memory.serial = completion::saturating_add(clock.submitted->load(std::memory_order_acquire), 1);
    return {};
}

bool publication_ready(const ModelPublication& publication, const completion::GpuCompletion& clock) {
    const std::uint64_t required = publication.serial;
    const std::uint64_t completed = clock.completed->load(std::memory_order_acquire);
    // Besides answering, the call raises wake_at to the awaited serial, so a waiting publication
    // leaves a request behind. The single load above keeps this test and the result in agreement.
    if (completed < required) completion::raise_to(*clock.wake_at, required);
    return required <= completed;
}

void publish(ModelPublication& publication, const completion::GpuCompletion& clock) {
    publication.serial = completion::saturating_add(clock.submitted->load(std::memory_order_acquire), 1);
}

}  // namespace korvel_render::model::instance_memory

namespace korvel_render::resource_memory_publication {

namespace {

using korvel_content::reservation::ResourceCategory;
using korvel_content::reservation::ResourceLifetime;

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

// Host bytes of a generated mesh's record besides its data.
constexpr std::uint64_t record_host_bytes = 4'096;

}  // namespace

// Zero means that no serial is known yet. A record starts with its receipt and waits for the
// acknowledgement; retire_mesh swaps in an inline serial.
std::uint64_t MeshUploadRecord::wait_serial() const {
    if (const auto* inline_serial = std::get_if<std::uint64_t>(&serial)) return *inline_serial;
    const auto& receipt = std::get<std::shared_ptr<upload_receipt::UploadReceipt>>(serial);
    return receipt ? receipt->acknowledged.load(std::memory_order_acquire) : 0;
}

void release(MeshUploads& uploads, const completion::GpuCompletion& clock) {
    std::vector<MeshUploadRecord> kept;
    kept.reserve(uploads.uploads.size());
    for (auto& record : uploads.uploads) {
        const std::uint64_t s = record.wait_serial();
        // The zero test comes first, since 0 marks an unacknowledged upload and not a serial long
        // past.
        if (s != 0 && clock.released(s)) {
            record.lease.release();
            continue;
        }
        // An acknowledged upload's bytes are held as the mesh's until the GPU is done with it.
        if (s != 0 && record.lease.lifetime() == ResourceLifetime::Working)
            (void)record.lease.advance(ResourceLifetime::Retained);
        kept.push_back(std::move(record));
    }
    uploads.uploads = std::move(kept);
}

// Slots hold weak pointers, so one frees up when the receipt's last owner drops it or when the
// receipt gets a nonzero acknowledged serial.
bool slot_free(const std::weak_ptr<upload_receipt::UploadReceipt>& slot) {
    const auto receipt = slot.lock();
    return !receipt || receipt->acknowledged.load(std::memory_order_acquire) != 0;
}

std::size_t free_slots(const upload_receipt::UploadReceipts& receipts) {
    std::size_t n = 0;
    for (const auto& slot : receipts.slots) n += slot_free(slot) ? 1 : 0;
    return n;
}

std::expected<void, std::string> register_receipt(upload_receipt::UploadReceipts& receipts,
                                                  const std::shared_ptr<upload_receipt::UploadReceipt>& receipt) {
    for (auto& slot : receipts.slots) {
        if (!slot_free(slot)) continue;
        slot = receipt;
        return {};
    }
    return fail(texts::receipts_full);
}

bool MeshPublisher::can_queue() const { return uploads.uploads.size() < limits::records && free_slots(receipts) > 0; }

std::size_t MeshPublisher::capacity() const {
    const std::size_t n = uploads.uploads.size();
    // The comparison guards the unsigned subtraction, which would wrap to a huge room if the list
    // ever exceeded the limit.
    const std::size_t room = n > limits::records ? 0 : limits::records - n;
    return std::min(room, free_slots(receipts));
}

std::expected<engine::Handle<engine::Mesh>, std::string> MeshPublisher::queue_mesh(engine::Mesh mesh,
                                                                                  const ResourceLedger& ledger) {
    // 1.
    if (!can_queue()) return fail(texts::queue_full);
    const korvel_content::preparation_budget::PreparationBudget budget(ledger);
    // 2.
    if (!uploads.queue_lease || !uploads.queue_lease->holds_ledger()) {
        auto lease = budget.reserve(ResourceCategory::ModelInstances, limits::queue_host_bytes, 0);
        if (!lease) return fail(lease.error().message);
        uploads.queue_lease = std::move(*lease);
        uploads_changed = true;
    }
    // 3. The mesh's bytes, its receipt in a slot, then the store and the record.
    const auto& data = mesh.data;
    const std::uint64_t bytes = (data.positions.size() + data.normals.size() + data.uvs.size()) * sizeof(float) +
                                data.indices.size() * sizeof(std::uint32_t);
    auto lease = budget.reserve(ResourceCategory::ModelScene, record_host_bytes, bytes);
    if (!lease) return fail(lease.error().message);
    auto receipt = upload_receipt::create(ledger, 1);
    if (!receipt) return fail(receipt.error());
    // Reserving the handle first lets the receipt name the mesh before the store holds it.
    const auto handle = meshes.reserve_handle();
    (*receipt)->meshes.push_back(handle.identity());
    // The slot doesn't keep the receipt alive; the local pointer does, until the record below
    // takes it over.
    if (auto registered = register_receipt(receipts, *receipt); !registered) return std::unexpected(registered.error());
    receipts_changed = true;
    if (auto inserted = meshes.insert(handle, std::move(mesh)); !inserted) return std::unexpected(inserted.error());
    uploads.uploads.push_back(MeshUploadRecord{handle, std::move(*receipt), std::move(*lease)});
    uploads_changed = true;
    // 4.
    return handle;
}

std::expected<void, std::string> MeshPublisher::retire_mesh(const engine::Handle<engine::Mesh>& mesh) {
    // 1–2. Without the store's mesh the render world drops its GPU copy; the engine keeps the
    // buffers until the frames in flight are done with them.
    (void)meshes.remove(mesh);
    // 3.
    uploads_changed = true;
    for (auto& record : uploads.uploads) {
        if (record.mesh != mesh) continue;
        if (auto moved = record.lease.advance(ResourceLifetime::PendingRelease); !moved) return fail(moved.error().message);
        const std::uint64_t s = clock.retire_serial();
        // From here release waits for the retirement serial instead of the upload's
        // acknowledgement. A mesh without a record, such as one already released, also ends in
        // success.
        record.serial = s;
        return {};
    }
    return {};
}

}  // namespace korvel_render::resource_memory_publication
