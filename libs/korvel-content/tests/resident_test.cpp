// The ledger side of resident models: leases the model loaders hold, taken from the preparation
// budget, and an SDA model loaded through them.

#include "korvel_content/resident.hpp"

#include <gtest/gtest.h>

#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/resident_model.hpp"
#include "korvel_testkit/sda_writer.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "korvel_vuve/model/occurrence.hpp"
#include "korvel_vuve/model/sda/resident.hpp"

namespace korvel_content::resident {
namespace resident_test {
namespace {

using reservation::ResourceCategory;
using reservation::ResourceLedger;
using reservation::ResourceLifetime;
namespace kit = korvel_testkit::sda;
namespace model = korvel_vuve::model;

std::uint64_t host_used(const ResourceLedger& ledger) { return ledger.snapshot(false)->host_used; }

TEST(ResidentLedger, LeasesAreLedgerLeases) {
    const ResourceLedger ledger(10'000, 0, false);
    LedgerReservation memory{preparation_budget::PreparationBudget(ledger)};
    auto lease = memory.reserve(6'000);
    ASSERT_TRUE(lease) << lease.error().message;
    EXPECT_EQ(lease->host_bytes(), 6'000u);
    const auto snapshot = *ledger.snapshot(false);
    EXPECT_EQ(snapshot.category(ResourceCategory::Preparation).host, 6'000u);
    EXPECT_EQ(snapshot.lifetime(ResourceLifetime::Working).host, 6'000u);

    // The content layer reaches the ledger lease behind it, to account the finished model.
    reservation::Lease* held = ledger_lease(*lease);
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(held->advance(ResourceLifetime::Retained));
    EXPECT_EQ(ledger.snapshot(false)->lifetime(ResourceLifetime::Retained).host, 6'000u);
    ASSERT_TRUE(lease->reduce(2'500));
    EXPECT_EQ(host_used(ledger), 2'500u);
    EXPECT_FALSE(lease->reduce(3'000));

    // What does not fit is refused with the budget's text, as a resource limit.
    const auto refused = memory.reserve(9'000);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, korvel_vuve::VuveErrorKind::ResourceLimit);
    EXPECT_TRUE(refused.error().message.starts_with("Resource allocation needs ")) << refused.error().message;

    lease->release();
    EXPECT_EQ(host_used(ledger), 0u);
    model::ModelLease empty;
    EXPECT_EQ(ledger_lease(empty), nullptr);
}

TEST(ResidentLedger, ModelLoadedThroughTheLedgerHoldsOnlyItsLease) {
    kit::PayloadBuilder b;
    b.pools.push_back({.id = kit::id(1), .blocked = true});
    kit::MeshSpec mesh = b.add_geometry(0, korvel_testkit::resident::lit_square(0));
    mesh.ranges = {{.material = kit::id(30), .triangle_count = 2}};
    b.objects.push_back({.id = kit::id(10), .meshes = {mesh}, .instances = {{.id = kit::id(20)}}});
    b.materials.push_back({.id = kit::id(30)});
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_model({.sda_payload = b.build()});
    auto opened = model::open_project(std::make_shared<korvel_testkit::MemorySource>(project.build()));
    ASSERT_TRUE(opened) << opened.error().diagnostic_text();

    const ResourceLedger ledger = ResourceLedger::unbounded();
    LedgerReservation memory{preparation_budget::PreparationBudget(ledger)};
    korvel_testkit::resident::TaggingPreparer preparer;
    korvel_testkit::resident::ProgressLog progress;
    const model::sda::resident::BuildContext context{.texture_preparer = preparer, .progress = progress, .memory = memory};
    auto outcome = model::sda::resident::load(*opened, 0, context, korvel_vuve::NeverCancelled{});
    ASSERT_TRUE(outcome) << outcome.error().diagnostic_text();
    auto resident = std::get<model::ResidentModel>(std::move(*outcome));
    EXPECT_EQ(host_used(ledger), resident.lease.host_bytes());
    EXPECT_EQ(resident.lease.host_bytes(), 4'096u + 128 + 56 * 4 + 12 * 2 + 48 + 512 + 256);
    resident = {};
    EXPECT_EQ(host_used(ledger), 0u);
}

}  // namespace
}  // namespace resident_test
}  // namespace korvel_content::resident
