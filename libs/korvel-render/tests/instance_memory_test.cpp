// Instance memory in power-of-two steps, the presentation's pacing, and the generated mesh
// upload queue with its records, receipt slots and deferred release.
#include <gtest/gtest.h>

#include "korvel_render/model/instance_memory.hpp"

namespace instance_memory_test {
namespace {

namespace im = korvel_render::model::instance_memory;
namespace pub = korvel_render::resource_memory_publication;
using korvel_content::reservation::ResourceLedger;
using korvel_content::reservation::ResourceLifetime;
using korvel_render::completion::GpuCompletion;

// Host and device use travel as one pair so that a single EXPECT_EQ compares both. The snapshot is
// dereferenced unchecked, so a failed snapshot is not reported as a test failure here.
std::pair<std::uint64_t, std::uint64_t> used(const ResourceLedger& ledger) {
    const auto s = *ledger.snapshot(false);
    return {s.host_used, s.device_used};
}

// Runs the GPU forward: `n` submissions, all of them finished.
void finish(const GpuCompletion& clock, int n) {
    for (int i = 0; i < n; ++i) clock.advance_finished_turn();
}

// Each row starts from a fresh ledger and an empty memory, so a row's whole capacity lands in one
// bucket. The bucket index is the power of two: a request for 3 rounds up to 4 slots, which is
// 2^2, so bucket 2.
TEST(InstanceMemory, RequestsAndTheirCapacities) {
    struct Case {
        std::uint64_t request;
        std::uint64_t capacity;  // 0: refused
        std::size_t bucket;
    };
    const Case cases[] = {{0, 1, 0}, {1, 1, 0}, {2, 2, 1}, {3, 4, 2}, {65'536, 65'536, 16}, {65'537, 0, 0}};
    for (const auto& c : cases) {
        auto ledger = ResourceLedger::unbounded();
        GpuCompletion clock;
        im::InstanceMemory memory;
        auto reservation = im::reserve(memory, c.request, ledger, clock);
        // A refused row has no reservation to dereference, so it must leave the loop before the
        // checks below.
        if (c.capacity == 0) {
            EXPECT_EQ(reservation.error(), "Model exceeds 65536 active, pending and retiring entities") << c.request;
            continue;
        }
        ASSERT_TRUE(reservation) << c.request << ": " << reservation.error();
        EXPECT_EQ(reservation->capacity, c.capacity) << c.request;
        ASSERT_TRUE(im::capacity_step(memory, std::move(*reservation), clock));
        EXPECT_EQ(memory.count, c.request);
        // A request for zero still reserves one slot, yet the step leaves the held capacity at 0,
        // so the bucket checks do not apply to this row.
        if (c.request == 0) {
            EXPECT_EQ(memory.capacity, 0u) << "nothing to hold for no instances";
            continue;
        }
        EXPECT_EQ(memory.capacity, c.capacity) << c.request;
        ASSERT_TRUE(memory.buckets[c.bucket]) << c.request;
        // One slot costs 16,384 bytes on the host and as many on the device: the row for 3 holds 4
        // slots, so 65,536 of each.
        EXPECT_EQ(memory.buckets[c.bucket]->host_bytes(), c.capacity * 16'384) << c.request;
        EXPECT_EQ(memory.buckets[c.bucket]->device_bytes(), c.capacity * 16'384) << c.request;
    }
}

TEST(InstanceMemory, GrowthKeepsEachStepUntilTheGpuPassesIt) {
    auto ledger = ResourceLedger::unbounded();
    const auto start = used(ledger);
    GpuCompletion clock;
    {
        im::InstanceMemory memory;
        // This first step puts 4 slots into bucket 2, which keeps its own lease while later steps
        // fill higher buckets.
        ASSERT_TRUE(im::capacity_step(memory, *im::reserve(memory, 4, ledger, clock), clock));
        // From 4 to 5: (8 − 4) slots more, in bucket 3.
        auto grow = im::reserve(memory, 5, ledger, clock);
        ASSERT_TRUE(grow);
        EXPECT_EQ(grow->capacity, 8u);
        EXPECT_EQ(grow->previous, 4u);
        // Just the increase is leased: 4 new slots at 16,384 bytes are 65,536, not the 131,072
        // that all 8 would cost.
        EXPECT_EQ(grow->lease->host_bytes(), 65'536u);
        EXPECT_EQ(grow->lease->device_bytes(), 65'536u);
        ASSERT_TRUE(im::capacity_step(memory, std::move(*grow), clock));
        ASSERT_TRUE(memory.buckets[3]);
        EXPECT_EQ(memory.capacity, 8u);
        // Two steps have been taken and the serial is still 1: it names the submission after the
        // current one, not the number of steps. Nothing has been submitted yet, so that is 0 + 1.
        EXPECT_EQ(memory.serial, 1u);
        EXPECT_EQ(memory.buckets[3]->lifetime(), ResourceLifetime::Working);

        // A request below the count changes nothing and releases the offered lease.
        const auto before = used(ledger);
        auto lower = im::reserve(memory, 3, ledger, clock);
        ASSERT_TRUE(lower);
        EXPECT_FALSE(lower->lease) << "the capacity already covers it";
        ASSERT_TRUE(im::capacity_step(memory, std::move(*lower), clock));
        // The count does not shrink: a request for 3 after one for 5 leaves it at 5.
        EXPECT_EQ(memory.count, 5u);
        EXPECT_EQ(used(ledger), before);
        // A larger reservation that the count already covers gives its lease back as well.
        im::InstanceReservation offered{16, std::move(*im::reserve(memory, 16, ledger, clock)->lease), 8, 4};
        // The hand-built reservation asks for 4 instances against a count of 5, so its 16 slots
        // are not taken up although it carries a real lease for them.
        ASSERT_TRUE(im::capacity_step(memory, std::move(offered), clock));
        EXPECT_EQ(used(ledger), before);
        EXPECT_EQ(memory.capacity, 8u);

        // The steps stay at their stage until the submission after them has completed.
        EXPECT_TRUE(im::reserve(memory, 1, ledger, clock));
        EXPECT_EQ(memory.buckets[3]->lifetime(), ResourceLifetime::Working);
        finish(clock, 1);
        // A request for 1 is covered and needs no lease. It is repeated because the finished
        // submission shows in the buckets' lifetimes after reserve has been given the advanced
        // clock.
        EXPECT_TRUE(im::reserve(memory, 1, ledger, clock));
        EXPECT_EQ(memory.buckets[2]->lifetime(), ResourceLifetime::Retained);
        EXPECT_EQ(memory.buckets[3]->lifetime(), ResourceLifetime::Retained);

        // Another ledger may not add to the memory this one holds.
        auto other = ResourceLedger::unbounded();
        // Nine is the smallest request that the 8 held slots cannot cover, so it would need a
        // lease from the other ledger.
        EXPECT_EQ(im::reserve(memory, 9, other, clock).error(),
                  "Retained model instance capacity belongs to a different resource ledger");
        // The buckets are still held here. Without this check the equality after the scope could
        // pass for a memory that never leased anything.
        EXPECT_NE(used(ledger), start);
    }
    EXPECT_EQ(used(ledger), start) << "the memory's leases go with it";
}

TEST(InstanceMemory, BudgetRefusalAndBucketOverflow) {
    GpuCompletion clock;
    im::InstanceMemory memory;
    // Two instances need 32,768 host bytes and this ledger offers 16,384, so the host side refuses
    // while the device side has room.
    EXPECT_TRUE(im::reserve(memory, 2, ResourceLedger(16'384, 1u << 30, false), clock).error().starts_with(
        "Resource allocation needs "));
    auto ledger = ResourceLedger::unbounded();
    auto reservation = im::reserve(memory, 2, ledger, clock);
    ASSERT_TRUE(reservation);
    // Sixteen is the highest bucket index in use, for 2^16 slots, so 2^17 has no bucket to go to.
    reservation->capacity = std::uint64_t{1} << 17;  // beyond the last bucket
    reservation->requested = 5;
    EXPECT_EQ(im::capacity_step(memory, std::move(*reservation), clock).error(),
              "Model instance capacity exceeds admitted buckets");
    // The reservation was moved into the step with its lease for two slots. An error return must
    // drop that lease, or the ledger would go on counting 32,768 host bytes that no bucket owns.
    EXPECT_EQ(used(ledger).first, 0u) << "the refused step released its lease";
    EXPECT_EQ(memory.capacity, 0u);
}

TEST(Publication, ThePresentationWaitsForTheSubmissionThatCarriedTheLastOne) {
    GpuCompletion clock;
    im::ModelPublication publication;
    // A publication that has carried nothing yet has nothing to wait for.
    EXPECT_TRUE(im::publication_ready(publication, clock));
    clock.submitted->store(6);
    clock.completed->store(5);
    // With 6 submitted and 5 completed, what is published now travels in the next submission, so
    // its serial is 6 + 1 = 7. Completing 6 would not make it ready.
    im::publish(publication, clock);
    EXPECT_EQ(publication.serial, 7u);
    EXPECT_FALSE(im::publication_ready(publication, clock));
    EXPECT_EQ(clock.wake_at->load(), 7u) << "its completion wakes the frame loop";
    clock.completed->store(7);
    EXPECT_TRUE(im::publication_ready(publication, clock));
    clock.submitted->store(std::numeric_limits<std::uint64_t>::max());
    // At the top of the range the serial stays at the maximum. Adding one would wrap to 0, a
    // serial that any completed count has already reached, and the wait would be lost.
    im::publish(publication, clock);
    EXPECT_EQ(publication.serial, std::numeric_limits<std::uint64_t>::max());
}

// Three corners as flat x, y, z floats, with no normals or indices.
korvel_render::engine::Mesh triangle() {
    korvel_render::engine::Mesh mesh;
    mesh.data.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    return mesh;
}

// The declaration order matters. `start` reads the ledger in its initialiser, so the ledger comes
// first, and the publisher works on the four members handed to it, so it comes last and is
// destroyed first.
struct Queue {
    ResourceLedger ledger = ResourceLedger::unbounded();
    std::pair<std::uint64_t, std::uint64_t> start = used(ledger);
    GpuCompletion clock;
    pub::MeshUploads uploads;
    korvel_render::upload_receipt::UploadReceipts receipts;
    korvel_render::engine::Assets<korvel_render::engine::Mesh> meshes;
    pub::MeshPublisher publisher{uploads, receipts, meshes, clock};

    // A queued record carries its receipt as element 1 of `serial`. Once retire_mesh has run, the
    // tests read element 0, a plain submission number. `at` throws when the index is past the
    // queue.
    std::shared_ptr<korvel_render::upload_receipt::UploadReceipt> receipt(std::size_t i) const {
        return std::get<1>(uploads.uploads.at(i).serial);
    }
};

// Two limits apply at once, 32 receipt slots and 32 records, and the publisher reports room only
// when both have some. The test frees the slots first and the records second to tell them apart.
TEST(MeshQueue, RecordsAndReceiptSlotsBoundTheQueue) {
    Queue q;
    EXPECT_TRUE(q.publisher.can_queue());
    EXPECT_EQ(q.publisher.capacity(), 32u);
    std::vector<korvel_render::engine::Handle<korvel_render::engine::Mesh>> handles;
    for (int i = 0; i < 32; ++i) {
        auto handle = q.publisher.queue_mesh(triangle(), q.ledger);
        ASSERT_TRUE(handle) << i << ": " << handle.error();
        handles.push_back(*handle);
    }
    EXPECT_TRUE(q.uploads.queue_lease);
    EXPECT_EQ(q.uploads.queue_lease->host_bytes(), 16'384u);
    EXPECT_EQ(q.meshes.size(), 32u);
    EXPECT_EQ(q.receipt(0)->meshes, std::vector{handles[0].identity()});
    // Every slot holds an unacknowledged receipt: nothing more fits.
    EXPECT_FALSE(q.publisher.can_queue());
    EXPECT_EQ(q.publisher.capacity(), 0u);
    EXPECT_EQ(q.publisher.queue_mesh(triangle(), q.ledger).error(), "Generated mesh upload queue is full");
    auto extra = korvel_render::upload_receipt::create(q.ledger, 1);
    // A receipt registered directly competes for the same slots as those of queued meshes, so it
    // is refused too.
    EXPECT_EQ(pub::register_receipt(q.receipts, *extra).error(),
              "Model upload receipt table is full; wait for GPU extraction");

    // With every receipt acknowledged the slots are free, but 32 records still fill the queue.
    for (std::size_t i = 0; i < 32; ++i) q.receipt(i)->acknowledged.store(3);
    EXPECT_EQ(pub::free_slots(q.receipts), 32u);
    // Now 32 slots are free but no record is, and the tighter limit decides.
    EXPECT_FALSE(q.publisher.can_queue());
    EXPECT_EQ(q.publisher.capacity(), 0u);

    // The records go once the GPU has passed their receipts' serial.
    finish(q.clock, 2);
    pub::release(q.uploads, q.clock);
    EXPECT_EQ(q.uploads.uploads.size(), 32u) << "serial 3 is not complete yet";
    finish(q.clock, 1);
    pub::release(q.uploads, q.clock);
    EXPECT_TRUE(q.uploads.uploads.empty());
    EXPECT_EQ(q.publisher.capacity(), 32u);
}

// A retired mesh leaves the store at once, while its record and lease stay until the GPU is past
// the serial given at retirement.
TEST(MeshQueue, RetiredMeshesWaitTwoSubmissionsAndUnacknowledgedOnesStay) {
    Queue q;
    {
        auto kept = q.publisher.queue_mesh(triangle(), q.ledger);
        auto retired = q.publisher.queue_mesh(triangle(), q.ledger);
        ASSERT_TRUE(kept && retired);
        q.clock.submitted->store(4);
        q.clock.completed->store(4);
        ASSERT_TRUE(q.publisher.retire_mesh(*retired));
        EXPECT_FALSE(q.meshes.contains(*retired));
        // Retired at submission 4, the record waits for 4 + 2 = 6.
        EXPECT_EQ(std::get<0>(q.uploads.uploads[1].serial), 6u);
        EXPECT_EQ(q.uploads.uploads[1].lease.lifetime(), ResourceLifetime::PendingRelease);
        EXPECT_GE(q.clock.wake_at->load(), 6u);

        // Retiring a mesh without a record only takes it out of the store.
        auto loose = q.meshes.add(triangle());
        ASSERT_TRUE(q.publisher.retire_mesh(loose));
        EXPECT_FALSE(q.meshes.contains(loose));
        EXPECT_EQ(q.uploads.uploads.size(), 2u);

        pub::release(q.uploads, q.clock);
        EXPECT_EQ(q.uploads.uploads.size(), 2u);
        q.clock.submitted->store(6);
        q.clock.completed->store(6);
        // Serial 6 has completed, but a fence at 6 still holds back that serial. Setting it to 0
        // lifts the fence.
        q.clock.release_fence->store(6);  // serials from 6 on are not released yet
        pub::release(q.uploads, q.clock);
        EXPECT_EQ(q.uploads.uploads.size(), 2u);
        q.clock.release_fence->store(0);
        pub::release(q.uploads, q.clock);
        ASSERT_EQ(q.uploads.uploads.size(), 1u) << "the unacknowledged record is never released";
        EXPECT_EQ(q.uploads.uploads[0].mesh, *kept);

        ASSERT_TRUE(q.publisher.retire_mesh(*kept));
        // The second mesh is retired at submission 6, so its record waits for 8, and two finished
        // turns reach exactly that.
        finish(q.clock, 2);
        pub::release(q.uploads, q.clock);
        EXPECT_TRUE(q.uploads.uploads.empty());
        // The queue's own lease outlives its records, so it must be dropped by hand before the
        // ledger can return to its starting use.
        q.uploads.queue_lease.reset();
    }
    EXPECT_EQ(used(q.ledger), q.start) << "every lease is back once the serials completed";
}

TEST(MeshQueue, BudgetRefusalsAreReturned) {
    Queue q;
    // The queue lease alone takes 16,384 host bytes, so 8,192 fails before anything can be held.
    const ResourceLedger tight(8'192, 1u << 30, false);
    EXPECT_TRUE(q.publisher.queue_mesh(triangle(), tight).error().starts_with("Resource allocation needs "));
    EXPECT_FALSE(q.uploads.queue_lease);
    // Here the queue's 16,384 bytes would fit and leave 3,616, yet the call is still refused.
    // Neither a record nor a stored mesh may remain after it.
    const ResourceLedger small(20'000, 1u << 30, false);
    EXPECT_TRUE(q.publisher.queue_mesh(triangle(), small).error().starts_with("Resource allocation needs "));
    EXPECT_TRUE(q.uploads.uploads.empty());
    EXPECT_EQ(q.meshes.size(), 0u);
}

}  // namespace
}  // namespace instance_memory_test
