// Resident models: the leases the model loaders hold, taken from the preparation budget; the
// model option's texture choice; the decoded export buffer; and whole preparations of generated
// SDA and legacy models through the real loaders, with what the ledger holds afterwards.

#include "korvel_content/resident.hpp"

#include <gtest/gtest.h>

#include "korvel_content/legacy_backing.hpp"
#include "korvel_content/lib.hpp"
#include "korvel_testkit/legacy_export.hpp"
#include "korvel_testkit/mdp_writer.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/texture_writers.hpp"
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

// Sums what the ledger currently counts in host memory, whatever its category or lifetime. The
// tests compare it with the leases they can see, so any byte left behind by a failure or a
// destroyed object shows up as a difference.
std::uint64_t host_used(const ResourceLedger& ledger) { return ledger.snapshot(false)->host_used; }

// Follows one lease through a ledger of 10'000 bytes: 6'000 reserved as Preparation and Working,
// moved to Retained, cut to 2'500, then released to 0. The checks depend on this order, because
// each one reads the total left by the step before.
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
    // The argument is the new size, not the amount to give back: 6'000 becomes 2'500. That is why
    // the later call with 3'000 fails, since it would enlarge a lease that now holds 2'500.
    ASSERT_TRUE(lease->reduce(2'500));
    EXPECT_EQ(host_used(ledger), 2'500u);
    EXPECT_FALSE(lease->reduce(3'000));

    // What does not fit is refused with the budget's text, as a resource limit.
    const auto refused = memory.reserve(9'000);
    // 2'500 of the 10'000 bytes are still held here, so 7'500 are free and a request for 9'000
    // cannot fit. After a reduction to 1'000 or less, the same request would fit.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, korvel_vuve::VuveErrorKind::ResourceLimit);
    EXPECT_TRUE(refused.error().message.starts_with("Resource allocation needs ")) << refused.error().message;

    lease->release();
    EXPECT_EQ(host_used(ledger), 0u);
    // A default-made lease has no ledger lease behind it, so ledger_lease answers null. Code that
    // advances or accounts a model's lease has to allow for that.
    model::ModelLease empty;
    EXPECT_EQ(ledger_lease(empty), nullptr);
}

// Loads a small untextured SDA model directly through the SDA loader, without prepare_model, and
// compares the ledger total with the lease of the finished model. Equality shows that whatever the
// loader reserved while working has been given back by the time it returns.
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
    // The outcome is a variant, and std::get throws if it holds another alternative, which fails
    // the test. Moving the model out makes this local the owner of the lease, so clearing it below
    // is what releases the bytes.
    auto resident = std::get<model::ResidentModel>(std::move(*outcome));
    EXPECT_EQ(host_used(ledger), resident.lease.host_bytes());
    // The terms add up to 5'288 bytes. The comparison is exact, so a change in how the loader
    // sizes the model's parts needs this sum changed with it.
    EXPECT_EQ(resident.lease.host_bytes(), 4'096u + 128 + 56 * 4 + 12 * 2 + 48 + 512 + 256);
    resident = {};
    EXPECT_EQ(host_used(ledger), 0u);
}

// Checks the mapping from a device's compression bits to the texture choice, and the two ways of
// making those bits: from a drawing's block format code and from separate feature flags.
TEST(ResidentTextureChoice, ModelOptionMapping) {
    using model_textures::EncodedFormat;
    struct Case {
        std::string_view name;
        std::uint16_t option;
        TextureChoice expected;
    };
    // ASTC wins as the encoding whenever its bit is set, but the BC and ETC2 flags are still
    // reported beside it. The first number after the inner braces is 2 for ASTC without BC and
    // drops to 1 as soon as BC is present. The value 7 sets all three family bits, while 0xFFF8
    // sets every bit except those three and so gives the same choice as 0.
    const Case cases[] = {
        {"none: RGBA8, plain pixels first", 0, {{false, false, std::nullopt}, 0, 0}},
        {"BC", option_bits::bc, {{true, false, EncodedFormat::Bc7}, 1, 0}},
        {"ETC2", option_bits::etc2, {{false, true, EncodedFormat::Etc2}, 0, 1}},
        {"ASTC", option_bits::astc, {{false, false, EncodedFormat::Astc}, 2, 0}},
        {"ASTC with BC", option_bits::astc | option_bits::bc, {{true, false, EncodedFormat::Astc}, 1, 0}},
        {"every family", 7, {{true, true, EncodedFormat::Astc}, 1, 1}},
        {"unknown bits count for nothing", 0xFFF8, {{false, false, std::nullopt}, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(texture_choice(c.option), c.expected);
    }
    // The drawings' block format codes name the family; 0xFF (and any other code) none.
    EXPECT_EQ(model_option_for_block_format(0), option_bits::astc);
    EXPECT_EQ(model_option_for_block_format(1), option_bits::etc2);
    EXPECT_EQ(model_option_for_block_format(2), option_bits::bc);
    // Codes without a family become option 0, which the table above maps to plain RGBA8, so an
    // unknown code falls back to uncompressed textures and is not an error.
    EXPECT_EQ(model_option_for_block_format(0xFF), 0);
    EXPECT_EQ(model_option_for_block_format(3), 0);
    EXPECT_EQ(model_option({.bc = true, .etc2 = false, .astc = true}), option_bits::bc | option_bits::astc);
}

// ---- The decoded export buffer -----------------------------------------------------------------

// A disk spool in memory; the provider counts its requests and answers as told.
class MemoryModelSpool final : public lib::ModelSpool {
public:
    std::uint64_t len() const override { return bytes.size(); }
    ContentResult<void> validate() const override { return {}; }
    // A range that runs past the end fails as a whole, and nothing is copied into the buffer.
    ContentResult<void> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const override {
        if (offset + buffer.size() > bytes.size()) return std::unexpected(ContentError(ContentErrorKind::Io, "past end"));
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), buffer.size(), buffer.begin());
        return {};
    }
    ContentResult<void> append(std::span<const std::uint8_t> more) override {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return {};
    }
    ContentResult<void> seal() override { return {}; }
    std::vector<std::uint8_t> bytes;
};

// Stands in for the disk side of ExportBuffers. Nothing is a successful result holding a null
// pointer, meaning that spooling is switched off, while Failure is a real error. The buffer code
// has to tell the two apart: the first lets it carry on with RAM, the second ends the attempt.
class Spools final : public lib::SpoolProvider {
public:
    enum class Answer { Spool, Nothing, Failure };
    explicit Spools(Answer answer = Answer::Spool) : answer(answer) {}
    ContentResult<std::unique_ptr<lib::ModelSpool>> create(std::uint64_t) override {
        // Counted before the answer is chosen, so requests that end in Nothing or Failure count as
        // well.
        ++requests;
        switch (answer) {
        case Answer::Spool: return std::make_unique<MemoryModelSpool>();
        case Answer::Nothing: return std::unique_ptr<lib::ModelSpool>();
        case Answer::Failure: break;
        }
        return std::unexpected(ContentError(ContentErrorKind::Io, "spool folder unwritable"));
    }
    Answer answer;
    int requests = 0;
};

// Builds an observation in which host memory is scarce but pressure stays Normal. Pressure is kept
// out of it because Critical refuses outright, which would hide the choice between disk and RAM.
preparation_budget::Observation host_short(std::uint64_t available) {
    preparation_budget::Observation o;
    o.host = preparation_budget::HostMemory{1ull << 34, available};
    o.pressure = preparation_budget::MemoryPressure::Normal;
    return o;
}

// Tells the two kinds of buffer apart by their dynamic type: a buffer made from the provider's
// spool arrives wrapped in ErrorKindAdapter, and one in RAM does not. If that wrapper changes,
// this test has to change too.
bool on_disk(const korvel_vuve::model::legacy::LegacySpool& spool) {
    return dynamic_cast<const legacy_backing::ErrorKindAdapter*>(&spool) != nullptr;
}

// The table covers the order of the decision for a 4'096-byte buffer. With a short host the
// provider is asked first, and a null answer leads to a RAM reservation. With room on the host the
// reservation comes first, and the provider is asked only if it is refused. In each case the
// provider is asked at most once.
TEST(ResidentExportBuffer, DiskWhenHostIsShortElseRam) {
    struct Case {
        std::string_view name;
        // Set against the 4'096 bytes requested: 1 << 20 leaves room for the buffer, and 1'000
        // makes the ledger refuse it.
        std::uint64_t host_budget;
        bool short_host;
        std::optional<Spools::Answer> provider;
        // 1 on disk, 0 in RAM, −1 refused
        int expected;
        int requests;
        std::string_view failure;
    };
    using A = Spools::Answer;
    // The text the budget gives for 4'096 bytes against a ledger of 1'000 with nothing held. The
    // expected failure puts the export prefix before it and the no-disk remark after it, so the
    // reader learns both why RAM was refused and that disk was no way out.
    const std::string refusal = "Resource allocation needs 4096 host/shared bytes; 1000 bytes available";
    const std::string legacy = std::string(texts::export_prefix) + refusal + std::string(texts::export_no_disk);
    const Case cases[] = {
        {"short host with a provider: on disk, no reservation", 1 << 20, true, A::Spool, 1, 1, ""},
        {"room in RAM: in RAM, the provider not asked", 1 << 20, false, A::Spool, 0, 0, ""},
        {"short host, spooling switched off: in RAM", 1 << 20, true, A::Nothing, 0, 1, ""},
        {"refused in RAM: the provider asked after all", 1000, false, A::Spool, 1, 1, ""},
        {"short host, the provider's failure is the answer", 1000, true, A::Failure, -1, 1, "spool folder unwritable"},
        {"refused without a provider", 1000, false, std::nullopt, -1, 0, legacy},
        {"refused, spooling switched off", 1000, false, A::Nothing, -1, 1, legacy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ResourceLedger ledger(c.host_budget, 0, false);
        const preparation_budget::PreparationBudget budget(ledger);
        // Must come before the buffer is requested, because the choice rests on the budget's
        // latest observation. With 100 bytes available, a 4'096-byte buffer counts as short.
        if (c.short_host) budget.apply_observation({}, host_short(100), std::nullopt);
        // No provider at all and a provider that answers Nothing are separate cases. Both end in
        // the same refusal text, but only the second records a request.
        std::shared_ptr<Spools> spools = c.provider ? std::make_shared<Spools>(*c.provider) : nullptr;
        ExportBuffers buffers(budget, spools);
        auto made = buffers.buffer(4096);
        EXPECT_EQ(spools ? spools->requests : 0, c.requests);
        if (c.expected < 0) {
            ASSERT_FALSE(made);
            EXPECT_EQ(made.error().message, c.failure);
            // A refusal by the budget is reported as ResourceLimit, while an error from the
            // provider keeps its own kind, here Io. Either way no reservation may stay behind.
            EXPECT_EQ(made.error().kind,
                      c.failure == legacy ? ContentErrorKind::ResourceLimit : ContentErrorKind::Io);
            EXPECT_EQ(host_used(ledger), 0u);
            continue;
        }
        ASSERT_TRUE(made) << made.error().message;
        EXPECT_EQ(on_disk(**made), c.expected == 1);
        // Bytes on disk take no host reservation, so the ledger stays at 0 there. In RAM the whole
        // 4'096 bytes are counted as soon as the buffer is made, before anything is appended.
        EXPECT_EQ(host_used(ledger), c.expected == 1 ? 0u : 4096u);
        ASSERT_TRUE((*made)->append(std::vector<std::uint8_t>(4096, 7)));
        ASSERT_TRUE((*made)->seal());
        std::vector<std::uint8_t> back(2);
        // Offsets 4094 and 4095 are the last two bytes of the 4'096 written, so this read ends
        // exactly at the end of the buffer.
        ASSERT_TRUE((*made)->read_at(4094, back));
        EXPECT_EQ(back, (std::vector<std::uint8_t>{7, 7}));
        // Destroying the buffer is what returns its reservation; sealing and reading leave it in
        // place.
        made->reset();
        EXPECT_EQ(host_used(ledger), 0u);
    }

    // Critical pressure refuses before anything is asked.
    const ResourceLedger ledger = ResourceLedger::unbounded();
    // The ledger is unbounded and only 10 bytes are asked for, so nothing but the pressure can
    // cause the refusal. The call goes through make, which reports a VuveErrorKind where buffer
    // above reports a ContentErrorKind.
    const preparation_budget::PreparationBudget budget(ledger);
    preparation_budget::Observation critical;
    critical.pressure = preparation_budget::MemoryPressure::Critical;
    budget.apply_observation({}, critical, std::nullopt);
    auto spools = std::make_shared<Spools>();
    const auto refused = ExportBuffers(budget, spools).make(10);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, korvel_vuve::VuveErrorKind::ResourceLimit);
    EXPECT_EQ(spools->requests, 0);
}

// ---- Whole preparations ------------------------------------------------------------------------

namespace lx = korvel_testkit::legacy_export;

// A project of two models: the standard SDA model (textured) at 0, a textured legacy model at 1.
korvel_testkit::Bytes two_models() {
    lx::ExportSpec spec;
    spec.materials = {lx::Material{1}, lx::Material{2}};
    // Texture 7 is given to the first material only, and it matches the one entry in the texture
    // list below. The second material stays without a texture, so the legacy model has meshes of
    // both sorts.
    spec.materials[0].texture = 7;
    spec.textures = {lx::Texture{7, korvel_testkit::texture::write(korvel_testkit::texture::dds_blocks(8, 8, 4, "DXT1")), 1}};
    spec.elements[0].meshes = {lx::triangle(1), lx::triangle(2, 1)};
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_model({.title = "SDA", .sda_payload = korvel_testkit::resident::standard_payload().build(),
                       .mdp_payload = korvel_testkit::resident::standard_package()});
    project.add_model({.title = "Legacy", .sda = false, .legacy = true, .legacy_payload = lx::store(lx::write(spec), true)});
    return project.build();
}

// Keeps the byte source beside the opened project, so that a test can count reads or mark the file
// as changed after opening.
struct Opened {
    std::shared_ptr<korvel_testkit::MemorySource> bytes;
    lib::Source source;
    // Reservations are made through the source's budget but checked through this copy. The tests
    // therefore rely on copies of a ledger sharing one account.
    ResourceLedger ledger;
};

Opened open_two_models(ResourceLedger ledger = ResourceLedger::unbounded(),
                       std::shared_ptr<lib::SpoolProvider> spools = nullptr) {
    auto bytes = std::make_shared<korvel_testkit::MemorySource>(two_models());
    auto opened = lib::Source::open(bytes, 1 << 20);
    // Throws because GoogleTest's fatal assertions can only be used in functions that return void.
    // The exception fails the calling test with the same message.
    if (!opened) throw std::runtime_error(opened.error().display_text());
    lib::Source source = std::move(*opened).with_budget(ledger);
    if (spools) source = std::move(source).with_spool(std::move(spools));
    return {bytes, std::move(source), ledger};
}

// Adds up the texture leases and the alpha leases held by the material assignments. Together with
// the model's own lease this has to equal the ledger total, so a new kind of lease in the record
// would have to be added here.
std::uint64_t texture_bytes(const PreparedResident& prepared) {
    std::uint64_t total = 0;
    for (const auto& texture : prepared.record->textures->textures) total += texture.lease.host_bytes();
    for (const auto& assignment : prepared.record->textures->assignments) total += assignment.alpha.lease.host_bytes();
    return total;
}

// Runs the same checks on occurrence 0, the SDA model, and occurrence 1, the legacy model. Option
// 0 is passed, so the RGBA8 encoding is expected even though the legacy texture is stored as DXT1
// blocks.
TEST(ResidentPreparation, GeneratedModelsThroughTheRealLoaders) {
    for (const std::uint64_t occurrence : {0u, 1u}) {
        SCOPED_TRACE(occurrence);
        Opened o = open_two_models();
        std::vector<std::uint8_t> stages;
        auto prepared = prepare_model(o.source, occurrence, 0, {},
                                      [&](std::uint8_t stage, std::uint64_t, std::uint64_t) { stages.push_back(stage); });
        ASSERT_TRUE(prepared) << prepared.error().display_text();
        // Refers into prepared, so it must not be used once prepared is overwritten at the end of
        // the loop.
        const model::ResidentModel& resident = *prepared->model;
        EXPECT_TRUE(korvel_testkit::resident::invariant_faults(resident).empty());
        EXPECT_FALSE(stages.empty());
        ASSERT_EQ(prepared->record->occurrence, occurrence);

        // Every texture image is one of the table's, bound to the material that shows it, RGBA8
        // on a device without compression.
        ASSERT_FALSE(resident.appearance.texture_images.empty());
        for (const auto& image : resident.appearance.texture_images) {
            const auto* texture = dynamic_cast<const ResidentTexture*>(image.get());
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(texture->prepared().encoding, model_textures::TextureEncoding::rgba8());
            EXPECT_FALSE(texture->prepared().levels.empty());
        }
        EXPECT_TRUE(std::any_of(resident.appearance.materials.begin(), resident.appearance.materials.end(),
                                [](const model::ModelMaterial& m) { return m.texture_binding.has_value(); }));
        // Their resident texture plan: a slot per image, over a texture of the table and inside it
        // (it holds the table, so it goes before the ledger is checked).
        {
            const auto plan = resident_plan(resident.appearance.texture_images);
            ASSERT_TRUE(plan);
            ASSERT_EQ(plan->slots.size(), resident.appearance.texture_images.size());
            for (const auto& slot : plan->slots) {
                ASSERT_LT(slot.texture, plan->texture_count());
                const auto& texture = plan->texture(slot.texture);
                // The rectangle is read as x, y, width and height, so each sum is the far edge,
                // which may touch the texture's border but not cross it.
                EXPECT_LE(slot.rect[0] + slot.rect[2], texture.extent.width);
                EXPECT_LE(slot.rect[1] + slot.rect[3], texture.extent.height);
                EXPECT_GE(slot.levels, 1u);
                EXPECT_LE(slot.levels, texture.levels.size());
            }
        }

        // The ledger holds the model's lease and its textures', all retained.
        const auto snapshot = *o.ledger.snapshot(false);
        EXPECT_EQ(snapshot.host_used, resident.lease.host_bytes() + texture_bytes(*prepared));
        // Equality with the total means that no Working bytes are left: everything still held has
        // been moved on to Retained.
        EXPECT_EQ(snapshot.lifetime(ResourceLifetime::Retained).host, snapshot.host_used);
        if (occurrence == 1) {
            EXPECT_EQ(resident.lease.host_bytes(), legacy_backing::heap_bytes(resident));
        }
        // Storing an error destroys the prepared model and its textures together, and their leases
        // with them. Anything else still holding the textures at this point, such as the plan
        // above, would keep the total above 0.
        prepared = std::unexpected(ContentError());
        EXPECT_EQ(host_used(o.ledger), 0u);
    }
}

TEST(ResidentPreparation, LegacyExportOnDiskWhenHostIsShort) {
    auto spools = std::make_shared<Spools>();
    Opened o = open_two_models(ResourceLedger::unbounded(), spools);
    // The ledger is unbounded, so this observation of 1 available byte is what sends the export to
    // disk. It is applied after opening and before the preparation that reads it.
    o.source.budget().apply_observation({}, host_short(1), std::nullopt);
    auto prepared = prepare_model(o.source, 1, 0, {}, {});
    ASSERT_TRUE(prepared) << prepared.error().display_text();
    EXPECT_EQ(spools->requests, 1);
    // The disk spool is gone with the preparation; the model holds only its own lease.
    EXPECT_EQ(host_used(o.ledger), prepared->model->lease.host_bytes() + texture_bytes(*prepared));
}

TEST(ResidentPreparation, FailuresLeaveNothingReserved) {
    // A changed file is found before anything is read.
    {
        Opened o = open_two_models();
        // Opening the project has already read from the source, so the counters are cleared first.
        // A count of 0 afterwards then speaks for prepare_model alone.
        o.bytes->reset_counters();
        o.bytes->set_changed(true);
        const auto changed = prepare_model(o.source, 0, 0, {}, {});
        ASSERT_FALSE(changed);
        EXPECT_EQ(changed.error().kind, ContentErrorKind::SourceChanged);
        EXPECT_EQ(o.bytes->read_calls(), 0u);
    }
    // A cancel, a file changed while loading, a refused reservation, an entry that is no model.
    struct Case {
        std::string_view name;
        std::uint64_t occurrence;
        // An empty function leaves the opened project as it is. An empty cancel function is passed
        // on as it stands and means that nothing cancels.
        std::function<void(Opened&)> arrange;
        std::function<bool()> cancel;
        ContentErrorKind kind;
    };
    // change_after_checks(3) lets the first checks of the source pass, so the change is met
    // partway through the work and not at the start as in the block above. Occurrence 7 does not
    // exist, since the project holds only 0 and 1.
    const Case cases[] = {
        {"cancelled", 0, {}, [] { return true; }, ContentErrorKind::Cancelled},
        {"legacy cancelled", 1, {}, [] { return true; }, ContentErrorKind::Cancelled},
        {"changed while loading", 1, [](Opened& o) { o.bytes->change_after_checks(3); }, {},
         ContentErrorKind::SourceChanged},
        {"no such occurrence", 7, {}, {}, ContentErrorKind::Missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o = open_two_models();
        if (c.arrange) c.arrange(o);
        const auto failed = prepare_model(o.source, c.occurrence, 0, c.cancel, {});
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().kind, c.kind) << failed.error().display_text();
        EXPECT_EQ(host_used(o.ledger), 0u);
    }
}

// A legacy model takes the rooms and classes its element documents publish, beside the zone
// elements of its own stream; a package too large to list leaves only its own, with a note.
TEST(ResidentPreparation, LegacyModelsTakeTheirElementMetadata) {
    namespace mdp = korvel_testkit::mdp;
    const auto guid = [](std::uint64_t n) { return *korvel_vuve::Guid::parse(korvel_testkit::vuve::guid_text(n)); };
    lx::ExportSpec spec;
    // This element is part of the legacy stream itself, not of the package. It is the zone that
    // must appear among the rooms in both cases, whether or not the package can be listed.
    spec.elements.push_back({.guid = korvel_testkit::vuve::guid_text(30), .kind = 17, .meshes = {lx::triangle(1, 1)}});
    const model::ModelGuid zone = guid(30);
    struct Case {
        std::string_view name;
        std::uint64_t padded_index;  // 0: the package lists its documents
        std::set<model::ModelGuid> rooms;
        std::map<model::ModelGuid, std::uint8_t> classes;
        bool note;
    };
    // In the first case ROOM 22 joins zone 30 as a room, DOOR 20 gets class 0, CWAL 21 class 1 and
    // CEIL 23 class 2, while ROOF 24 gets no entry. In the second, the index is padded to
    // 8'388'609, or 2^23 + 1, so none of these documents counts: only zone 30 remains, and the
    // preparation still succeeds.
    const Case cases[] = {
        {"published", 0, {guid(22), zone}, {{guid(20), 0}, {guid(21), 1}, {guid(23), 2}}, false},
        {"package past the member-index limit", 8'388'609, {zone}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        korvel_testkit::vuve::ProjectBuilder project;
        // The package is built by a callback because it has to carry the model id that the project
        // builder passes in.
        project.add_model({.title = "Legacy", .sda = false, .legacy = true,
                           .legacy_payload = lx::store(lx::write(spec), true),
                           .mdp_payload = [&](const std::string& id) {
                               mdp::MdpBuilder package;
                               package.model({.id = id});
                               package.element({.id = korvel_testkit::vuve::guid_text(22), .type = "ROOM"});
                               package.element({.id = korvel_testkit::vuve::guid_text(20), .type = "DOOR"});
                               package.element({.id = korvel_testkit::vuve::guid_text(21), .type = "CWAL"});
                               package.element({.id = korvel_testkit::vuve::guid_text(23), .type = "CEIL"});
                               package.element({.id = korvel_testkit::vuve::guid_text(24), .type = "ROOF"});
                               if (c.padded_index) package.padded_to_index_size(c.padded_index);
                               return package.build();
                           }});
        auto opened = lib::Source::open(std::make_shared<korvel_testkit::MemorySource>(project.build()), 1 << 20);
        ASSERT_TRUE(opened) << opened.error().display_text();
        const auto prepared = prepare_model(*opened, 0, 0, {}, {});
        ASSERT_TRUE(prepared) << prepared.error().display_text();
        const model::ResidentModel& resident = *prepared->model;
        EXPECT_EQ(resident.rooms, c.rooms);
        EXPECT_EQ(resident.element_classes, c.classes);
        EXPECT_TRUE(resident.room_edges.empty());
        // Only the start and end of the note are compared, since the package's name stands between
        // them. The result is checked in both cases, so a note on a package that could be listed
        // fails the test too.
        const bool noted = std::any_of(resident.appearance.notes.begin(), resident.appearance.notes.end(), [](const auto& n) {
            return n.starts_with(model::element_metadata_unavailable_prefix) &&
                   n.ends_with(".mdp: BXPK index resource limit exceeded");
        });
        EXPECT_EQ(noted, c.note);
    }
}

// Opening the PDF must succeed, so that the refusal comes from prepare_model itself. The progress
// count of 0 shows that it refuses before reporting any stage.
TEST(ResidentPreparation, PdfFilesHaveNoModel) {
    using korvel_content::pdf::HelperCommand;
    const HelperCommand engine{HelperCommand::Process{KORVEL_PDF_HELPER, {KORVEL_PDF_FAKE_ENGINE}}};
    auto opened = lib::Source::open(std::make_shared<korvel_testkit::MemorySource>(korvel_testkit::ascii("%PDF-\npage 100 200\n")),
                                    1000, engine);
    ASSERT_TRUE(opened) << opened.error().display_text();
    int progress = 0;
    const auto failed = prepare_model(*opened, 0, 0, {}, [&](std::uint8_t, std::uint64_t, std::uint64_t) { ++progress; });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), ContentError(ContentErrorKind::Unsupported, std::string(texts::pdf_no_model)));
    EXPECT_EQ(progress, 0);
}

}  // namespace
}  // namespace resident_test
}  // namespace korvel_content::resident
