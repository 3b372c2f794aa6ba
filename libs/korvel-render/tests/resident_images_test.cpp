// Resident model textures: the plan the content layer's prepared textures give the scene, their
// admission one by one against the device limit, the budget and the receipt slots, whole-block
// layouts, the atlas regions of the materials, the ledger's stages through completion and
// retirement, and the model upload's transition when the texture detail changes.
#include <gtest/gtest.h>

#include "fakes.hpp"
#include "installed_renderer.hpp"
#include "korvel_base/trace.hpp"
#include "korvel_content/resident.hpp"
#include "korvel_render/engine/fake_device.hpp"
#include "korvel_render/host.hpp"
#include "korvel_render/model/appearance.hpp"
#include "korvel_render/model/upload.hpp"

namespace resident_images_test {
namespace {

namespace engine = korvel_render::engine;
namespace appearance = korvel_render::model::appearance;
namespace bridge = korvel_render::model::bridge;
namespace upload = korvel_render::model::upload;
namespace scene_ns = korvel_app::model::scene;
namespace mt = korvel_content::model_textures;
using korvel_content::reservation::ResourceLedger;
using korvel_content::reservation::ResourceLifetime;

// Textures prepared on a ledger of their own, so that the renderer's ledger holds only what the
// renderer takes.
struct Prepared {
    ResourceLedger ledger{1ull << 34, 1ull << 34, false};
    korvel_content::preparation_budget::PreparationBudget budget{ledger};
    std::shared_ptr<mt::PreparedTextureSet> set = std::make_shared<mt::PreparedTextureSet>();

    // A texture of `levels` levels; every block (or texel) holds its index within its level.
    std::size_t add(mt::Extent extent, mt::TextureEncoding encoding, std::uint32_t levels, std::uint32_t flags = 0) {
        std::vector<std::vector<std::uint8_t>> bytes;
        for (std::uint32_t i = 0; i < levels; ++i) {
            const std::uint64_t units = mt::level_units(encoding, mt::level_extent(extent, i));
            std::vector<std::uint8_t> level;
            for (std::uint64_t u = 0; u < units; ++u)
                level.insert(level.end(), encoding.bytes_per_unit(), static_cast<std::uint8_t>(u + 1));
            bytes.push_back(std::move(level));
        }
        set->textures.push_back(mt::PreparedTexture{std::move(bytes), *mt::admit(budget, 16), extent, flags, encoding});
        return set->textures.size() - 1;
    }
    // One slot per texture of the set, each over its whole texture.
    std::shared_ptr<mt::ResidentTexturePlan> plan() const {
        auto p = std::make_shared<mt::ResidentTexturePlan>();
        p->set = set;
        for (std::size_t v = 0; v < set->textures.size(); ++v) {
            const auto& t = set->textures[v];
            p->textures.push_back(v);
            p->slots.push_back({v, {0, 0, t.extent.width, t.extent.height}, static_cast<std::uint32_t>(t.levels.size())});
        }
        return p;
    }
};

std::shared_ptr<bridge::Scene> scene_with(std::shared_ptr<const mt::ResidentTexturePlan> plan) {
    auto s = std::make_shared<bridge::Scene>();
    s->instances = std::make_shared<const std::vector<scene_ns::SceneBatch>>();
    auto a = std::make_shared<korvel_vuve::model::ModelAppearance>();
    korvel_vuve::model::ModelMaterial m;
    m.texture_binding = 0;
    a->materials.push_back(m);
    s->appearance = a;
    s->resident_textures = std::move(plan);
    return s;
}

// The renderer's side of one admission: its ledger, the receipt slots and the stores.
struct Admission {
    ResourceLedger ledger;
    korvel_render::upload_receipt::UploadReceipts slots;
    engine::Assets<engine::Image> images;
    engine::Assets<engine::StandardMaterial> materials;
    appearance::AppearanceState state;
    korvel_render::completion::GpuCompletion clock;

    explicit Admission(std::uint64_t host = 1ull << 32, std::uint64_t device = 1ull << 32)
        : ledger(host, device, false) {}
    std::expected<bool, std::string> admit(const bridge::Scene& scene, appearance::Settings settings = {}) {
        appearance::ResidentContext context{ledger, slots};
        return appearance::admit_textures(state, scene, settings, context, images, materials);
    }
    korvel_content::reservation::LedgerSnapshot snapshot() const { return *ledger.snapshot(false); }
    // The render world's acknowledgement of every receipt with serial `s`.
    void acknowledge(std::uint64_t s) {
        for (auto& slot : slots.slots)
            if (auto r = slot.lock()) r->acknowledged.store(s);
    }
};

TEST(ResidentTextures, BlocksLevelsAndTheBaseLevelOfADetail) {
    Prepared p;
    p.add({10, 6}, mt::TextureEncoding::bc1(), 3);
    p.add({16, 8}, mt::TextureEncoding::bc3(), 2);
    const auto scene = scene_with(p.plan());
    Admission a;
    ASSERT_EQ(a.admit(*scene), true);
    ASSERT_EQ(a.state.resident.size(), 2u);
    // BC1 10×6: 12×8, the source's 3×2 blocks copied as they are; level 1 (5×3, 2×1 blocks) into
    // 6×4 (2×1 blocks); level 2 (2×1, one block) into 3×2 (one block).
    const auto* bc1 = a.images.get(a.state.resident[0].image);
    ASSERT_TRUE(bc1);
    EXPECT_EQ(bc1->width, 12u);
    EXPECT_EQ(bc1->height, 8u);
    EXPECT_EQ(bc1->format, korvel_render::resource_memory::TextureFormat::Bc1Srgb);
    ASSERT_EQ(bc1->levels.size(), 3u);
    EXPECT_EQ(bc1->levels[0], p.set->textures[0].levels[0]);
    EXPECT_EQ(bc1->levels[1], p.set->textures[0].levels[1]);
    EXPECT_EQ(a.state.resident[0].device_bytes, 48u + 16u + 8u);
    EXPECT_EQ(a.state.resident_bytes(), 72u + (4u * 2u + 2u * 1u) * 16u);
    EXPECT_EQ(a.state.texture_uploads, 2u);
    EXPECT_EQ(a.state.made, 2u);
    ASSERT_EQ(a.state.sets.size(), 1u) << "the materials are built once every texture is in";
    EXPECT_EQ(a.materials.get(a.state.sets[0].main)->base_colour_texture, a.state.resident[0].image);

    // Detail 3 with two source levels: the base is level 1 (16×8 → 8×4, one level left).
    Admission detailed;
    ASSERT_EQ(detailed.admit(*scene, {.detail = 3}), true);
    const auto* bc3 = detailed.images.get(detailed.state.resident[1].image);
    EXPECT_EQ(bc3->width, 8u);
    EXPECT_EQ(bc3->height, 4u);
    ASSERT_EQ(bc3->levels.size(), 1u);
    EXPECT_EQ(bc3->levels[0], p.set->textures[1].levels[1]);
    // Level 2 of the BC1 texture (2×1) padded to 4×4: without mipmaps one level of one block.
    Admission single;
    ASSERT_EQ(single.admit(*scene, {.detail = 2, .mipmaps = false}), true);
    EXPECT_EQ(single.images.get(single.state.resident[0].image)->levels.size(), 1u);
    EXPECT_EQ(single.state.resident[0].host_copy->host_bytes(), 8u);
    EXPECT_EQ(mt::host_copy_size(3, 0, true, mt::TextureEncoding::bc1(), {10, 6}), 72u);
    EXPECT_EQ(mt::host_copy_size(0, 0, false, mt::TextureEncoding::bc1(), {10, 6}), 48u);
}

TEST(ResidentTextures, RefusalsTheDeviceLimitAndAMissingPlan) {
    Prepared p;
    p.add({10, 6}, mt::TextureEncoding::bc1(), 3);
    Admission a;
    // Nothing in flight: the texture larger than the device's side fails the generation's upload.
    auto limited = a.admit(*scene_with(p.plan()), {.max_side = 8});
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error(), "Resident model texture cannot be admitted: Texture extent [12, 8] exceeds device limit 8");
    EXPECT_TRUE(a.state.resident.empty());
    EXPECT_EQ(a.images.size(), 0u);

    auto missing = a.admit(*scene_with(nullptr));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Missing resident texture plan");

    // A level that does not hold its blocks, and a plan naming a texture it does not have.
    Prepared torn;
    torn.add({10, 6}, mt::TextureEncoding::bc1(), 2);
    torn.set->textures[0].levels[1].pop_back();
    auto invalid = Admission().admit(*scene_with(torn.plan()));
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error(), "Resident model texture cannot be admitted: Invalid source mip layout");
    auto stray = std::make_shared<mt::ResidentTexturePlan>(*p.plan());
    stray->slots[0].texture = 4;
    auto inconsistent = Admission().admit(*scene_with(stray));
    ASSERT_FALSE(inconsistent);
    EXPECT_TRUE(inconsistent.error().starts_with("Model scene data is inconsistent: ")) << inconsistent.error();

    // A format the device cannot sample is refused by the stream image admission.
    auto unsampled = Admission().admit(*scene_with(p.plan()), {.features = 0});
    ASSERT_FALSE(unsampled);
    EXPECT_EQ(unsampled.error(), "Resident model texture cannot be admitted: Unsupported stream texture format");
}

TEST(ResidentTextures, ABudgetRefusalWaitsForAnUploadInFlight) {
    Prepared p;
    p.add({8, 8}, mt::TextureEncoding::bc1(), 1);
    p.add({1024, 1024}, mt::TextureEncoding::rgba8(), 1);  // a 4 MiB host copy
    const auto scene = scene_with(p.plan());
    Admission a(1ull << 20, 1ull << 32);
    EXPECT_EQ(a.admit(*scene), false) << "the second texture waits while the first is in flight";
    EXPECT_EQ(a.state.resident.size(), 1u);
    EXPECT_EQ(a.admit(*scene), false);
    // Once the first upload is done nothing is in flight: the refusal is the failure.
    a.acknowledge(1);
    a.clock.completed->store(1);
    ASSERT_TRUE(appearance::complete_uploads(a.state, a.clock));
    auto refused = a.admit(*scene);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Resident model texture cannot be admitted: ")) << refused.error();
    EXPECT_GT(refused.error().size(), std::string("Resident model texture cannot be admitted: ").size());
}

TEST(ResidentTextures, PacedByBytesAndReceiptSlots) {
    // 2 MiB each: four reach 8 MiB, the fifth waits for the next frame.
    Prepared big;
    for (int i = 0; i < 5; ++i) big.add({2048, 2048}, mt::TextureEncoding::bc1(), 1);
    Admission a;
    const auto scene = scene_with(big.plan());
    EXPECT_EQ(a.admit(*scene), false);
    EXPECT_EQ(a.state.resident.size(), 4u);
    EXPECT_EQ(a.admit(*scene), true);
    EXPECT_EQ(a.state.resident.size(), 5u);

    // Small ones: each holds a receipt slot until acknowledged, and an admission needs two free.
    Prepared small;
    for (int i = 0; i < 40; ++i) small.add({4, 4}, mt::TextureEncoding::bc1(), 1);
    Admission b;
    const auto many = scene_with(small.plan());
    EXPECT_EQ(b.admit(*many), false);
    EXPECT_EQ(b.state.resident.size(), 31u);
    EXPECT_EQ(b.admit(*many), false) << "one slot free";
    EXPECT_EQ(b.state.resident.size(), 31u);
    b.acknowledge(1);  // an acknowledged receipt's slot is free again
    EXPECT_EQ(b.admit(*many), true);
    EXPECT_EQ(b.state.resident.size(), 40u);
}

TEST(ResidentTextures, StagesThroughCompletionAndRetirementBackToTheLedgersTotals) {
    Prepared p;
    p.add({10, 6}, mt::TextureEncoding::bc1(), 3);
    const auto scene = scene_with(p.plan());
    Admission a;
    const auto before = a.snapshot();
    ASSERT_EQ(a.admit(*scene), true);
    const auto& r = a.state.resident[0];
    EXPECT_EQ(r.image_lease.lifetime(), ResourceLifetime::Working);
    EXPECT_EQ(r.image_lease.device_bytes(), 72u);
    EXPECT_EQ(r.host_copy->host_bytes(), 72u);
    EXPECT_GT(a.snapshot().host_used, before.host_used);

    // Acknowledged but not yet completed by the GPU: nothing moves.
    a.acknowledge(3);
    a.clock.completed->store(2);
    ASSERT_TRUE(appearance::complete_uploads(a.state, a.clock));
    EXPECT_TRUE(a.state.resident_in_flight());
    a.clock.completed->store(3);
    ASSERT_TRUE(appearance::complete_uploads(a.state, a.clock));
    EXPECT_FALSE(a.state.resident_in_flight());
    EXPECT_EQ(a.state.resident[0].image_lease.lifetime(), ResourceLifetime::Retained);
    EXPECT_FALSE(a.state.resident[0].staging) << "the staging rows are given back with the upload done";

    // Retired under submitted + 2 with wake_at raised to it; released once the GPU gets there.
    a.clock.submitted->store(3);
    appearance::retire_textures(a.state, a.clock);
    appearance::release(a.state, a.images, a.materials);
    ASSERT_EQ(a.state.retiring.size(), 1u);
    EXPECT_EQ(a.state.retiring[0].first, 5u);
    EXPECT_EQ(a.clock.wake_at->load(), 5u);
    EXPECT_EQ(a.state.retiring[0].second[0].image_lease.lifetime(), ResourceLifetime::PendingRelease);
    a.clock.completed->store(4);
    ASSERT_TRUE(appearance::complete_uploads(a.state, a.clock));
    EXPECT_EQ(a.state.retiring.size(), 1u);
    a.clock.completed->store(5);
    ASSERT_TRUE(appearance::complete_uploads(a.state, a.clock));
    EXPECT_TRUE(a.state.retiring.empty());
    const auto after = a.snapshot();
    EXPECT_EQ(after.host_used, before.host_used);
    EXPECT_EQ(after.device_used, before.device_used);
    EXPECT_EQ(a.images.size(), 0u);
}

TEST(ResidentTextures, AtlasRegionsOfTheSlots) {
    Prepared p;
    p.add({512, 256}, mt::TextureEncoding::bc1(), 3);
    const auto& atlas = p.set->textures[0];
    // The whole texture, no sampling flags, its own levels: nothing new to say.
    EXPECT_FALSE(appearance::atlas_region({0, {0, 0, 512, 256}, 3}, atlas, 0, true));
    EXPECT_FALSE(appearance::atlas_region({0, {0, 0, 512, 256}, 3}, atlas, 1, true));
    // Its right half with detail 1: the rectangle at level 1.
    const auto right = appearance::atlas_region({0, {256, 0, 256, 256}, 2}, atlas, 1, true);
    ASSERT_TRUE(right);
    EXPECT_EQ(right->rect, (std::array<std::uint32_t, 4>{128, 0, 128, 128}));
    EXPECT_EQ(right->levels, 1u);
    // Sampling flags, fewer levels than the texture or a size short of whole blocks speak.
    Prepared q;
    q.add({10, 6}, mt::TextureEncoding::bc1(), 3, mt::flags::swap_red_blue);
    q.add({10, 6}, mt::TextureEncoding::bc1(), 3);
    EXPECT_EQ(appearance::atlas_region({0, {0, 0, 12, 8}, 3}, q.set->textures[0], 0, true)->sampling, 1u);
    EXPECT_EQ(appearance::atlas_region({0, {0, 0, 512, 256}, 2}, atlas, 0, true)->levels, 2u);
    EXPECT_FALSE(appearance::atlas_region({0, {0, 0, 512, 256}, 2}, atlas, 0, false)) << "one level either way";
    EXPECT_EQ(appearance::atlas_region({0, {0, 0, 10, 6}, 3}, q.set->textures[1], 0, true)->rect,
              (std::array<std::uint32_t, 4>{0, 0, 10, 6}));
}

// The content layer's prepared textures as a plan: one slot per image over the texture its
// assignment names (shared ones once), at the assignment's origin with the use's rectangle.
TEST(ResidentTextures, ThePlanOfPreparedImages) {
    Prepared p;
    p.add({512, 256}, mt::TextureEncoding::bc1(), 3);
    p.add({64, 64}, mt::TextureEncoding::rgba8(), 1);
    auto use = [&](std::size_t texture, std::optional<std::pair<std::uint32_t, std::uint32_t>> origin, mt::Extent extent,
                   std::uint32_t levels) {
        mt::TextureAssignment a{.alpha = {.lease = *mt::admit(p.budget, 256)}, .texture = texture, .origin = origin};
        a.alpha.extent = extent;
        a.alpha.levels = levels;
        p.set->assignments.push_back(std::move(a));
    };
    use(1, std::nullopt, {64, 64}, 1);
    use(0, std::pair{256u, 0u}, {256, 256}, 2);
    use(0, std::pair{0u, 0u}, {256, 128}, 3);
    std::shared_ptr<const mt::PreparedTextureSet> table = p.set;
    korvel_vuve::model::ModelGuid id;
    std::vector<korvel_vuve::model::SharedTextureImage> images;
    for (std::size_t i = 0; i < 3; ++i) images.push_back(std::make_shared<korvel_content::resident::ResidentTexture>(id, table, i));
    const auto plan = korvel_content::resident::resident_plan(images);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->textures, (std::vector<std::size_t>{1, 0}));
    ASSERT_EQ(plan->slots.size(), 3u);
    EXPECT_EQ(plan->slots[0], (mt::ResidentSlot{0, {0, 0, 64, 64}, 1}));
    EXPECT_EQ(plan->slots[1], (mt::ResidentSlot{1, {256, 0, 256, 256}, 2}));
    EXPECT_EQ(plan->slots[2], (mt::ResidentSlot{1, {0, 0, 256, 128}, 3}));
    EXPECT_EQ(&plan->texture(1), &p.set->textures[0]);
    // None without images, or with an image that is not a prepared one of the table.
    EXPECT_FALSE(korvel_content::resident::resident_plan({}));
    images.push_back(std::make_shared<korvel_vuve::model::TextureImage>(id));
    EXPECT_FALSE(korvel_content::resident::resident_plan(images));
}

// ---- Through the model upload ----

struct Rig : korvel_render::testing::InstalledRenderer {
    Rig() { EXPECT_TRUE(installed); }
};

std::size_t begins(const korvel_base::trace::ScopedCapture& capture) {
    std::size_t n = 0;
    for (const auto& e : capture.events()) n += e.message == "Model transition: begin";
    return n;
}

TEST(ResidentTextures, ASceneWithResidentTexturesBeginsATransitionForANewDetailAndRetiresTheOldOnes) {
    korvel_base::trace::ScopedCapture capture(korvel_base::trace::Level::Debug);
    Rig rig;
    Prepared p;
    p.add({10, 6}, mt::TextureEncoding::bc1(), 3);
    auto scene = scene_with(p.plan());
    auto mesh = std::make_shared<scene_ns::SceneMesh>();
    mesh->positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh->normals.assign(3, {0, 0, 1});
    mesh->texture_coordinates.assign(3, {0, 0});
    mesh->indices = {0, 1, 2};
    scene_ns::SceneBatch batch;
    batch.mesh = mesh;
    batch.material_flag = 1;
    scene->instances = std::make_shared<const std::vector<scene_ns::SceneBatch>>(std::vector{batch});
    rig.show(scene, 1);
    for (int i = 0; i < 6; ++i) rig.frame();
    auto& up = rig.app.get<upload::Upload>();
    const auto& report = rig.app.get<bridge::ModelReport>();
    ASSERT_FALSE(report.failure) << *report.failure;
    ASSERT_EQ(up.appearance.resident.size(), 1u);
    EXPECT_FALSE(up.appearance.resident_in_flight()) << "the texture's upload completed";
    EXPECT_EQ(up.appearance.resident[0].image_lease.lifetime(), ResourceLifetime::Retained);
    EXPECT_EQ(up.admitted_draws, 1u);
    EXPECT_EQ(report.presented_scene, scene);
    const auto stats = up.statistics(scene.get());
    EXPECT_EQ(*stats.if_object()->find("gpu_texture_bytes"), korvel_base::json::Value(std::uint64_t{72}));
    // The slot covers 10×6 of the 12×8 image: the draw's surface carries the region.
    const auto* surface = rig.app.world().get<upload::SourceSurface>(up.draws[0].entity);
    ASSERT_TRUE(surface && surface->region);
    EXPECT_EQ(surface->region->rect, (std::array<std::uint32_t, 4>{0, 0, 10, 6}));
    EXPECT_EQ(begins(capture), 1u);

    // Republished with the same inputs: nothing begins.
    rig.show(scene, 1);
    rig.frame();
    EXPECT_EQ(begins(capture), 1u);

    // A new texture detail begins a transition: the old texture is retired, the new one admitted
    // at level 1 and the draws uploaded again.
    const auto old_image = up.appearance.resident[0].image;
    const auto removals = up.mesh_removals;
    rig.app.get<bridge::ModelBridge>().texture_detail = 1;
    rig.frame();
    EXPECT_EQ(begins(capture), 2u);
    EXPECT_GT(up.mesh_removals, removals);
    EXPECT_FALSE(rig.app.get<engine::Assets<engine::Image>>().contains(old_image));
    for (int i = 0; i < 6; ++i) rig.frame();
    ASSERT_EQ(up.appearance.resident.size(), 1u);
    EXPECT_EQ(rig.app.get<engine::Assets<engine::Image>>().get(up.appearance.resident[0].image)->width, 8u);
    EXPECT_TRUE(up.appearance.retiring.empty()) << "the old texture was released once the GPU passed its serial";
    EXPECT_EQ(up.admitted_draws, 1u);
    EXPECT_FALSE(report.failure) << *report.failure;
    EXPECT_EQ(begins(capture), 2u);

    // The scene removed: the textures retire and are released after the GPU.
    rig.show(nullptr, 2);
    for (int i = 0; i < 4; ++i) rig.frame();
    EXPECT_TRUE(up.appearance.resident.empty());
    EXPECT_TRUE(up.appearance.retiring.empty());
}

}  // namespace
}  // namespace resident_images_test
