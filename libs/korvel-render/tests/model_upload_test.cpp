// The model upload: scene checks, mesh layouts, batching limits and draws, appearance materials
// and texture images, and the whole path from a published scene to meshes and materials on the
// device with the camera showing them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "fakes.hpp"
#include "installed_renderer.hpp"
#include "korvel_base/trace.hpp"
#include "korvel_content/resident.hpp"
#include "korvel_render/engine/fake_device.hpp"
#include "korvel_render/host.hpp"
#include "korvel_render/model/appearance.hpp"
#include "korvel_render/model/plugin.hpp"
#include "korvel_render/model/texture_image.hpp"
#include "korvel_render/model/upload.hpp"

namespace model_upload_test {
namespace {

namespace engine = korvel_render::engine;
namespace upload = korvel_render::model::upload;
namespace appearance = korvel_render::model::appearance;
namespace texture_image = korvel_render::model::texture_image;
namespace bridge = korvel_render::model::bridge;
namespace instance_memory = korvel_render::model::instance_memory;
namespace scene_ns = korvel_app::model::scene;
namespace mt = korvel_content::model_textures;
using korvel_content::reservation::ResourceLedger;
using korvel_vuve::model::ModelGuid;
using korvel_vuve::model::ModelMaterial;

// Byte 0 holds `b` whole, so two different arguments give two different identities. The last byte
// keeps the low four bits of `b` under 0xA, so guid(0x10) ends in a0 and guid(1) in a1, which is
// how the draw name expected further down can be read.
ModelGuid guid(std::uint8_t b) {
    ModelGuid g;
    g.bytes.fill(0);
    g.bytes[0] = b;
    g.bytes[15] = static_cast<std::uint8_t>(0xA0 | (b & 15));
    return g;
}

// A mesh of `vertices` vertices along x and its triangles, each normal +Z.
std::shared_ptr<scene_ns::SceneMesh> strip(std::size_t vertices, bool coordinates = false) {
    auto m = std::make_shared<scene_ns::SceneMesh>();
    for (std::size_t i = 0; i < vertices; ++i) {
        // y alternates between 0 and 1, so three neighbouring vertices never lie on one line and
        // no triangle is degenerate.
        m->positions.push_back({static_cast<float>(i), static_cast<float>(i % 2), 0});
        m->normals.push_back({0, 0, 1});
        // The coordinates are all the same point. The tests need them to be present, one for each
        // vertex, and not to map anything.
        if (coordinates) m->texture_coordinates.push_back({0, 0});
    }
    // The triangles share no vertices: 6 vertices give 0,1,2 and 3,4,5, and one or two left over
    // stay unindexed. Writing `i + 2 < vertices` rather than `i < vertices - 2` keeps the unsigned
    // arithmetic from wrapping for fewer than two vertices.
    for (std::size_t i = 0; i + 2 < vertices; i += 3)
        m->indices.insert(m->indices.end(), {static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + 1),
                                             static_cast<std::uint32_t>(i + 2)});
    return m;
}

// Every batch made here has the same definition and part identity and differs by element alone.
// Zone outlines are keyed by definition and part, so one outline entry for guid(0x10) and
// guid(0x30) applies to all of these batches.
scene_ns::SceneBatch batch_of(std::shared_ptr<const scene_ns::SceneMesh> mesh, std::uint8_t element = 1) {
    scene_ns::SceneBatch b;
    b.mesh = std::move(mesh);
    b.definition_identity = guid(0x10);
    b.element_identity = guid(element);
    b.part_identity = guid(0x30).bytes;
    // An arbitrary nonzero value that can be recognised at the end of the draw's name.
    b.first_source_triangle = 7;
    return b;
}

// Each call makes a new instance list and a new appearance, so two scenes built from equal batches
// still share neither. A test that needs shared instances copies the Scene instead. The appearance
// is never null, even with no materials.
std::shared_ptr<bridge::Scene> scene_of(std::vector<scene_ns::SceneBatch> batches, std::vector<ModelMaterial> materials = {}) {
    auto s = std::make_shared<bridge::Scene>();
    s->instances = std::make_shared<const std::vector<scene_ns::SceneBatch>>(std::move(batches));
    auto a = std::make_shared<korvel_vuve::model::ModelAppearance>();
    a->materials = std::move(materials);
    s->appearance = a;
    return s;
}

// ---- Checks and layouts ------------------------------------------------------------------------

TEST(ModelSceneCheck, InconsistentRecordsFailWithWhatWasWrong) {
    const std::string prefix = "Model scene data is inconsistent: ";
    auto good = strip(3);
    // The untouched mesh passes first, which shows that each failure below comes from the one
    // field changed in its copy. It has no coordinates at all, so an empty list is accepted.
    EXPECT_TRUE(upload::check_scene(*scene_of({batch_of(good)})));

    auto index = std::make_shared<scene_ns::SceneMesh>(*good);
    // An index equal to the vertex count is the smallest one out of range: 3 vertices allow 0 to
    // 2.
    index->indices[2] = 3;
    auto normals = std::make_shared<scene_ns::SceneMesh>(*good);
    normals->normals.pop_back();
    auto uvs = std::make_shared<scene_ns::SceneMesh>(*good);
    // Coordinates may be absent or complete, and one for three vertices is neither.
    uvs->texture_coordinates = {{0, 0}};
    const struct {
        std::shared_ptr<scene_ns::SceneMesh> mesh;
        std::string text;
    } cases[] = {{index, "mesh 0 index 3 is not below its 3 vertices"},
                 {normals, "mesh 0 has 2 normals for 3 vertices"},
                 {uvs, "mesh 0 has 1 UVs for 3 vertices"}};
    for (const auto& c : cases) {
        auto r = upload::check_scene(*scene_of({batch_of(c.mesh)}));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), prefix + c.text);
    }

    auto zoned = scene_of({batch_of(good)});
    auto zones = std::make_shared<scene_ns::SceneZones>();
    // Outline points are drawn as a line list, two to a segment, so three points leave the last
    // one without a partner.
    zones->outlines[{guid(0x10), guid(0x30).bytes}] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    zoned->zones = zones;
    auto r = upload::check_scene(*zoned);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with(prefix)) << r.error();
    EXPECT_NE(r.error().find("3 points"), std::string::npos) << r.error();
}

TEST(MeshLayout, IndexWidthAndNormalPackingFollowTheData) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The first two rows stand on either side of the 16-bit limit: 65,535 still fits a 16-bit
    // index and 65,536 needs 32 bits. The last two hold a normal with no direction, of zero length
    // or NaN, which cannot be packed and so keeps the mesh on float normals.
    const struct {
        std::uint32_t largest;
        std::array<float, 3> normal;
        bool u16, packed;
    } cases[] = {{65'535, {0, 0, 1}, true, true},
                 {65'536, {0, 0, 1}, false, true},
                 {2, {0, 0, 0}, true, false},
                 {2, {nan, 0, 1}, true, false}};
    for (const auto& c : cases) {
        scene_ns::SceneMesh m;
        // The largest index needs one vertex more than its value, or the mesh would point outside
        // itself.
        m.positions.assign(c.largest + 1, {0, 0, 0});
        m.normals.assign(c.largest + 1, {0, 0, 1});
        // One unpackable normal among good ones is enough to turn packing off for the whole mesh.
        // Vertex 1 exists in every row, as the smallest `largest` is 2.
        m.normals[1] = c.normal;
        m.indices = {0, 1, c.largest};
        const auto layout = upload::mesh_layout(m);
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->u16_indices, c.u16) << c.largest;
        EXPECT_EQ(layout->packed_normals, c.packed) << c.largest;
        const std::uint64_t vertices = c.largest + 1;
        // Positions take 12 bytes, a normal 4 packed or 12 as floats, and each of the three
        // indices 2 or 4. The first row gives 65,536 × 16 + 6 = 1,048,582 bytes, the third 3 × 24
        // + 6 = 78.
        EXPECT_EQ(layout->bytes, vertices * (12 + (c.packed ? 4 : 12)) + 3 * (c.u16 ? 2 : 4));
        auto mesh = upload::build_mesh(m, *layout);
        ASSERT_TRUE(mesh);
        // The two index arrays exclude each other, and so do the two normal arrays below: the one
        // not chosen must stay empty, or the mesh would hold more than the layout's byte count.
        EXPECT_EQ(mesh->data.indices16.size(), c.u16 ? 3u : 0u);
        EXPECT_EQ(mesh->data.indices.size(), c.u16 ? 0u : 3u);
        EXPECT_EQ(mesh->data.packed_normals.size(), c.packed ? vertices : 0u);
        EXPECT_EQ(mesh->data.normals.size(), c.packed ? 0u : vertices * 3);
    }
    // x lowest, ten bits each, signed.
    EXPECT_EQ(upload::pack_normal({1, 0, 0}), 511u);
    // A negative step is stored as ten-bit two's complement: -511 becomes 1,024 - 511 = 513, moved
    // up ten bits for y. Without the mask its sign bits would spill into z.
    EXPECT_EQ(upload::pack_normal({0, -1, 0}), (0x3FFu & static_cast<std::uint32_t>(-511)) << 10);
}

// Every component rounds to the nearest step, a half away from zero, as std::lround rounds: over
// directions whose components fall on or next to the halves between steps, and a sweep of others
// of any length.
TEST(MeshLayout, PackedNormalsRoundToTheNearestStep) {
    // The plain reference that pack_normal is held to: normalise, scale to 511 steps, round with
    // std::lround, and put each component in its own ten bits. A zero-length normal gives 0 here
    // instead of a division by zero.
    auto expected = [](const std::array<float, 3>& n) {
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        std::uint32_t out = 0;
        for (int a = 0; a < 3; ++a) {
            // The division can round to just above 1, and the clamp keeps the result within 511
            // steps.
            const float unit = length > 0.0f ? std::clamp(n[a] / length, -1.0f, 1.0f) : 0.0f;
            out |= (static_cast<std::uint32_t>(std::lround(unit * 511.0f)) & 0x3FFu) << (10 * a);
        }
        return out;
    };
    std::vector<std::array<float, 3>> normals;
    for (int k = -511; k <= 511; ++k) {
        // Half a step past k, as a fraction of 511. At k = 511 this is 511.5 / 511, a little over
        // 1, which is why the square root below needs its floor at 0 to avoid NaN.
        const float half = (static_cast<float>(k) + 0.5f) / 511.0f;
        // This normal and the third one vary in length and sign but hardly in direction:
        // normalised, this one is ±1 on x, and the third about ∓0.316 and ±0.949. They test the
        // division by the length.
        normals.push_back({half, 0.0f, 0.0f});
        // This one has a length of about 1, so x times 511 lands on or right beside k + 0.5, where
        // truncation or rounding to even would give a different step than std::lround.
        normals.push_back({half, std::sqrt(std::max(0.0f, 1.0f - half * half)), 0.0f});
        normals.push_back({0.0f, -half, 3.0f * half});
    }
    for (int i = 0; i < 4000; ++i) {
        const float t = static_cast<float>(i) * 0.0137f, u = static_cast<float>(i) * 0.291f;
        // Stretching z by 7 gives lengths from 1 to 7, so a result that skipped the normalisation
        // would not match.
        normals.push_back({std::cos(t) * std::sin(u), std::sin(t) * std::sin(u), 7.0f * std::cos(u)});
    }
    for (const auto& n : normals) ASSERT_EQ(upload::pack_normal(n), expected(n)) << n[0] << " " << n[1] << " " << n[2];
}

// ---- Batching ----------------------------------------------------------------------------------

struct Batching {
    engine::World world;
    engine::Assets<engine::Mesh> meshes;
    engine::Assets<engine::StandardMaterial> materials;
    upload::Upload state;

    // One call stands for one frame's batch. `state` lives in the struct, so the next call goes on
    // from the units already admitted.
    std::expected<void, std::string> run(const bridge::Scene& scene) {
        // The materials are built before the first batch and not again, since the draws of later
        // batches must find the same handles in the same state.
        if (!state.appearance.built) appearance::build_materials(state.appearance, scene, false, materials);
        // The context is made anew for each call and its `instances` is left unset, so these
        // batches run without a limit from instance memory.
        upload::BatchContext context{world, meshes, materials};
        return upload::batch(state, scene, context);
    }
};

TEST(MeshBatching, UnitsPerFrameAndTheByteLimit) {
    auto small = strip(3);
    std::vector<scene_ns::SceneBatch> many;
    // Each unit gets a mesh of its own, so no unit is admitted cheaply by sharing geometry with an
    // earlier one.
    for (int i = 0; i < 3'000; ++i) many.push_back(batch_of(strip(3)));
    auto plain = scene_of(many);
    Batching b;
    ASSERT_TRUE(b.run(*plain));
    EXPECT_EQ(b.state.admitted_draws, 1'024u);
    // The second and third calls admit 1,024 and then the remaining 952, which makes 3,000.
    ASSERT_TRUE(b.run(*plain));
    ASSERT_TRUE(b.run(*plain));
    EXPECT_EQ(b.state.admitted_draws, 3'000u);

    // With zones in the scene, 512.
    auto zoned = scene_of(many);
    auto zones = std::make_shared<scene_ns::SceneZones>();
    // No batch has element 0x77. The lower limit therefore follows from the scene having zones,
    // and not from a unit being one.
    zones->identities.insert(guid(0x77));
    zoned->zones = zones;
    Batching z;
    ASSERT_TRUE(z.run(*zoned));
    EXPECT_EQ(z.state.admitted_draws, 512u);

    // 8 MiB: meshes of 3 MiB go two to a batch; a 10 MiB mesh goes alone.
    const std::size_t three_mib = 3 * 1'048'576 / (12 + 4 + 0) / 3 * 3;  // vertices, packed normals
    // So many vertices need 32-bit indices, which add 0.75 MiB to each mesh in mesh_layout's
    // count. Two meshes come to 7.5 MiB and fit under 8, while a third would make 11.25.
    auto big = scene_of({batch_of(strip(three_mib)), batch_of(strip(three_mib)), batch_of(strip(three_mib)),
                         batch_of(strip(10 * 1'048'576 / 16)), batch_of(small)});
    Batching m;
    ASSERT_TRUE(m.run(*big));
    EXPECT_EQ(m.state.admitted_draws, 2u);
    ASSERT_TRUE(m.run(*big));
    EXPECT_EQ(m.state.admitted_draws, 3u) << "the third 3 MiB mesh, then the 10 MiB one would cross 8 MiB";
    // Admitting a unit above the limit by itself keeps the scene from stalling on it for ever. The
    // small mesh behind it still waits for the call after.
    ASSERT_TRUE(m.run(*big));
    EXPECT_EQ(m.state.admitted_draws, 4u) << "a unit above 8 MiB is admitted alone";
    ASSERT_TRUE(m.run(*big));
    EXPECT_EQ(m.state.admitted_draws, 5u);
}

// Every draw takes its instances from the model's instance memory: one for a plain mesh, one
// more for a zone outline, in power-of-two steps against the ledger; a refusal fails the batch
// with the memory's text after the units before it.
TEST(MeshBatching, DrawsAreAdmittedAgainstInstanceMemory) {
    std::vector<scene_ns::SceneBatch> units;
    for (int i = 0; i < 5; ++i) units.push_back(batch_of(strip(3)));
    auto scene = scene_of(units);
    korvel_render::completion::GpuCompletion clock;
    // Runs one batch over the five units from a fresh state. The memory is passed by reference so
    // that its capacity can be read afterwards, also when the batch was refused.
    auto admit = [&](ResourceLedger ledger, instance_memory::InstanceMemory& memory) {
        Batching b;
        if (!b.state.appearance.built) appearance::build_materials(b.state.appearance, *scene, false, b.materials);
        upload::BatchContext context{b.world, b.meshes, b.materials};
        context.instances.emplace(upload::BatchContext::Instances{memory, clock, ledger, 0});
        auto batched = upload::batch(b.state, *scene, context);
        // The result and both counters are returned together, because a refused batch must still
        // show how many units went in before the refusal.
        return std::pair{std::move(batched), std::pair{b.state.admitted_draws, context.instances->count}};
    };
    {
        instance_memory::InstanceMemory memory;
        ResourceLedger ledger{1'000'000'000, 1'000'000'000, false};
        const auto [batched, counts] = admit(ledger, memory);
        ASSERT_TRUE(batched) << batched.error();
        // Five plain meshes take one instance each, as the scene has no zones and so no outlines.
        EXPECT_EQ(counts, std::pair(std::uint64_t{5}, std::uint64_t{5}));
        // Capacity grows in powers of two, so five instances need eight places.
        EXPECT_EQ(memory.capacity, 8u);
    }
    {
        // Room for two instances: the third draw is refused and the two before it stay.
        instance_memory::InstanceMemory memory;
        // The third draw needs a capacity of four, the next power of two after two, and the ledger
        // has no room for that step. The capacity reached before the refusal stays at two.
        ResourceLedger ledger{2 * instance_memory::limits::bytes_per_instance + 1'024, 1'000'000'000, false};
        const auto [batched, counts] = admit(ledger, memory);
        ASSERT_FALSE(batched);
        EXPECT_EQ(counts.first, 2u);
        EXPECT_EQ(memory.capacity, 2u);
    }
}

// Four units cover the cases: 0 and 1 share one mesh, 2 is a zone, and 3 has the see-through
// material. The loop below tells them apart by `unit`.
TEST(MeshBatching, SharedGeometryZonesGlazingAndNames) {
    ModelMaterial glass;
    glass.opacity = 0.3f;
    glass.color = {0.2f, 0.4f, 0.6f};
    ModelMaterial rough;
    rough.color = {1, 0, 0};
    auto shared = strip(3);
    auto zone_mesh = strip(3);
    std::vector<scene_ns::SceneBatch> batches{batch_of(shared, 1), batch_of(shared, 2), batch_of(zone_mesh, 9),
                                              batch_of(strip(3), 4)};
    // Units 1 and 3 take a material from the list, `rough` and `glass`. Units 0 and 2 leave the
    // flag as batch_of made it.
    batches[1].material_flag = 1;
    batches[1].material = 1;
    batches[3].material_flag = 1;
    batches[3].material = 0;
    batches[2].transform = {1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0};
    auto scene = scene_of(batches, {glass, rough});
    auto zones = std::make_shared<scene_ns::SceneZones>();
    // Matches the element identity of unit 2, which makes its mesh a zone fill.
    zones->identities.insert(guid(9));
    // Four points make two segments. The point (1, 0, 0) ends the first and starts the second and
    // must stay doubled, because a line list does not join its segments. The key fits all four
    // units.
    zones->outlines[{guid(0x10), guid(0x30).bytes}] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    scene->zones = zones;
    auto classes = std::make_shared<scene_ns::ElementClasses>();
    (*classes)[guid(4)] = 0;
    scene->element_classes = classes;

    Batching b;
    ASSERT_TRUE(b.run(*scene));
    // Four scene meshes: three geometries and one outline mesh (built once for the key pair, drawn
    // for every mesh that has it).
    EXPECT_EQ(b.state.admitted_draws, 4u);
    // The shared strip, the zone's mesh, the mesh of unit 3 and the outline make four uploads,
    // although eight draws use them.
    EXPECT_EQ(b.state.mesh_uploads, 4u);
    // Each of the four units draws its surface and its outline.
    EXPECT_EQ(b.state.draws.size(), 8u);
    // A unit's surface is followed by its outline, so draws 0 and 2 are the surfaces of units 0
    // and 1.
    EXPECT_EQ(b.state.draws[0].mesh, b.state.draws[2].mesh) << "one mesh for two draws of a shared geometry";

    std::size_t outlines = 0;
    for (const auto& d : b.state.draws) {
        const auto* name = b.world.get<upload::Name>(d.entity);
        const auto* layers = b.world.get<engine::RenderLayers>(d.entity);
        const auto* surface = b.world.get<upload::SourceSurface>(d.entity);
        ASSERT_TRUE(name && layers && surface);
        if (d.outline) {
            ++outlines;
            EXPECT_EQ(name->value, "Zone outline");
            // Bit 2 is the layer the model camera shows, as the later tests check, and every draw
            // has it. Bit 3 is added for ordinary surfaces alone, not for outlines, zones or
            // glazing.
            EXPECT_EQ(layers->mask, 1u << 2);
            EXPECT_EQ(b.meshes.get(d.mesh)->data.topology, engine::device::Topology::Lines);
            // 4 points × 3 floats = 12. Merging the doubled point would leave 9 and break the
            // pairs.
            EXPECT_EQ(b.meshes.get(d.mesh)->data.positions.size(), 12u) << "segment pairs, as stored";
            EXPECT_FALSE(surface->refresh);
            continue;
        }
        const bool zone = d.unit == 2;
        const bool glazing = d.unit == 3;
        EXPECT_EQ(layers->mask, zone || glazing ? 1u << 2 : (1u << 2 | 1u << 3)) << d.unit;
        EXPECT_EQ(surface->zone_fill, zone);
        EXPECT_EQ(surface->glazing, glazing);
        EXPECT_EQ(surface->refresh, zone || glazing) << d.unit;
        EXPECT_EQ(b.world.has<upload::ZoneDraw>(d.entity), zone);
        if (zone) {
            const auto* fill = b.materials.get(surface->material);
            ASSERT_TRUE(fill);
            EXPECT_TRUE(fill->transparent);
            EXPECT_FLOAT_EQ(fill->base_colour[3], 0.25f);
        }
    }
    // The number of outlines follows the key of definition and part, so all four units have one
    // and not just the zone.
    EXPECT_EQ(outlines, 4u);
    // The name joins the definition, element and part identities and the first source triangle.
    // Each identity is written in byte order, so guid(1) starts with 01 and ends with a1.
    EXPECT_EQ(b.world.get<upload::Name>(b.state.draws[0].entity)->value,
              "SDA 10000000-0000-0000-0000-0000000000a0 / 01000000-0000-0000-0000-0000000000a1 / "
              "30000000-0000-0000-0000-0000000000a0 / triangle 7");
    // An opacity below 1 draws reflective.
    EXPECT_TRUE(upload::is_reflective(*scene, batches[3]));
    EXPECT_FALSE(upload::is_reflective(*scene, batches[0]));
}

// ---- Appearance --------------------------------------------------------------------------------

TEST(ModelAppearance, MaterialConversion) {
    ModelMaterial gloss;
    gloss.color = {0.5f, 0.5f, 0.5f};
    gloss.specular = korvel_vuve::model::Specular{{0.9f, 0.9f, 0.9f}, 18.0f};
    const auto off = appearance::shading(gloss, false);
    EXPECT_NEAR(off.metallic, 0.8f, 1e-5);
    // The expected value equals the fourth root of 2 / (18 + 2) = 0.1, with 18 being the second
    // value of the specular entry above.
    EXPECT_NEAR(off.roughness, 0.5623f, 1e-3);
    EXPECT_NEAR(off.reflectance, 0.9f, 1e-6);
    EXPECT_NEAR(appearance::shading(gloss, true).reflectance, 0.95f, 1e-6);

    ModelMaterial half = gloss;
    half.opacity = 0.5f;
    // Once the opacity is below 1 the converted material no longer takes its gloss from the
    // specular entry: roughness is 0.9, and reflectance and metallic are 0. Passing true to
    // shading instead gives the same material 0.7 and 0.5.
    const auto h = appearance::convert(half, {0.5f, 0.5f, 0.5f, 0.5f}, std::nullopt, appearance::OpaqueMode::Opaque, false);
    EXPECT_TRUE(h.transparent);
    EXPECT_FLOAT_EQ(h.perceptual_roughness, 0.9f);
    EXPECT_FLOAT_EQ(h.reflectance, 0.0f);
    EXPECT_FLOAT_EQ(h.metallic, 0.0f);
    EXPECT_FLOAT_EQ(appearance::shading(half, true).roughness, 0.7f);
    EXPECT_FLOAT_EQ(appearance::shading(half, true).reflectance, 0.5f);

    ModelMaterial coloured = gloss;
    // The same material with a grey highlight was 0.8 metallic. With channels that differ it is
    // not metallic at all.
    coloured.specular->color = {1.0f, 0.5f, 0.2f};
    EXPECT_FLOAT_EQ(appearance::shading(coloured, false).metallic, 0.0f);
}

// A scene with one BC1 10×6 texture of three levels whose level 0 holds partial alpha.
struct Textured {
    // The order of these members matters. The budget is built on the ledger, and the scene's
    // textures hold leases taken from the budget. Members are destroyed in reverse order, so the
    // scene lets go of its textures while the budget and the ledger still exist.
    ResourceLedger ledger{1ull << 32, 1ull << 32, false};
    korvel_content::preparation_budget::PreparationBudget budget{ledger};
    std::shared_ptr<bridge::Scene> scene;

    // By default the alpha is partial and translucent, which asks for blending. (false, true)
    // gives a translucent texture without partial alpha, the cut-out case, and (false) alone gives
    // neither.
    explicit Textured(bool partial = true, std::optional<bool> cut_out = std::nullopt) {
        auto table = std::make_shared<mt::PreparedTextureSet>();
        std::vector<std::vector<std::uint8_t>> levels;
        // 10×6: 3×2 blocks; 5×3: 2×1; 2×1: 1×1 (8 bytes a block). Every byte names its block.
        for (const auto& [w, h] : {std::pair{3, 2}, std::pair{2, 1}, std::pair{1, 1}}) {
            std::vector<std::uint8_t> level;
            // Block i is filled with i + 1, so a copy that moves, drops or repeats a block shows
            // up in a comparison. Level 0 holds 6 blocks, 48 bytes.
            for (int i = 0; i < w * h; ++i) level.insert(level.end(), 8, static_cast<std::uint8_t>(i + 1));
            levels.push_back(level);
        }
        table->textures.push_back(mt::PreparedTexture{levels, *mt::admit(budget, 600), {10, 6}, 0, mt::TextureEncoding::bc1()});
        mt::TextureAssignment a{.alpha = {.lease = *mt::admit(budget, 256)}, .texture = 0};
        a.alpha.partial = partial;
        a.alpha.translucent = cut_out.value_or(partial);
        table->assignments.push_back(std::move(a));
        ModelMaterial m;
        m.texture_binding = 0;
        m.color = {0.2f, 0.3f, 0.4f};
        // The two batches differ in having texture coordinates, which decides between the textured
        // material and its untextured variant.
        std::vector<scene_ns::SceneBatch> batches{batch_of(strip(3, true)), batch_of(strip(3, false))};
        for (auto& b : batches) b.material_flag = 1;
        scene = scene_of(batches, {m});
        auto a2 = std::make_shared<korvel_vuve::model::ModelAppearance>(*scene->appearance);
        a2->texture_images.push_back(
            std::make_shared<korvel_content::resident::ResidentTexture>(guid(0x55), std::shared_ptr<const mt::PreparedTextureSet>(table), 0));
        scene->appearance = a2;
    }
};

TEST(TextureImages, BlocksLevelsAndTheDeviceLimit) {
    Textured t;
    const auto& prepared =
        dynamic_cast<const korvel_content::resident::ResidentTexture&>(*t.scene->appearance->texture_images[0]).prepared();
    auto image = texture_image::build(prepared, 0, true, 8'192);
    ASSERT_TRUE(image);
    // The extent is padded up to whole blocks of 4×4 texels, so 10×6 becomes 12×8.
    EXPECT_EQ(image->width, 12u);
    EXPECT_EQ(image->height, 8u);
    EXPECT_EQ(image->format, korvel_render::resource_memory::TextureFormat::Bc1Srgb);
    ASSERT_EQ(image->levels.size(), 3u);
    EXPECT_EQ(image->levels[0], prepared.levels[0]) << "the 3×2 blocks copied as they are";

    // Detail 1 drops level 0: 5×3 padded to 8×4, two blocks wide.
    auto skipped = texture_image::build(prepared, 1, true, 8'192);
    ASSERT_TRUE(skipped);
    EXPECT_EQ(skipped->width, 8u);
    EXPECT_EQ(skipped->height, 4u);
    EXPECT_EQ(skipped->levels.size(), 2u);
    // Without mipmaps only the first kept level.
    EXPECT_EQ(texture_image::build(prepared, 1, false, 8'192)->levels.size(), 1u);

    // Detail 3: at most two levels dropped, and never the last the data holds.
    const struct {
        std::uint32_t levels;
        std::uint8_t detail;
        std::uint32_t dropped;
    } drops[] = {{5, 3, 2}, {2, 3, 1}, {1, 3, 0}, {3, 0, 0}};
    // All four rows fit the smallest of the detail, 2, and one less than the number of levels: for
    // 2 levels at detail 3 that is 1, which leaves one level to draw.
    for (const auto& d : drops) EXPECT_EQ(texture_image::dropped_levels(d.levels, d.detail), d.dropped) << d.levels;

    // The limit is held against the padded extent, and the message names that extent and not 10×6.
    // The height of 8 just reaches the limit, so the width alone fails.
    auto limited = texture_image::build(prepared, 0, true, 8);
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error(), "Texture extent [12, 8] exceeds device limit 8");

    // A row shorter than the destination repeats its last block; the last row repeats.
    const std::vector<std::uint8_t> two{1, 2};
    // The source is 2×1 blocks and the destination 3×2, at one byte a block. The row 1 2 is
    // widened to 1 2 2, and that row is written twice.
    EXPECT_EQ(*texture_image::relayout(two, 2, 1, 3, 2, 1), (std::vector<std::uint8_t>{1, 2, 2, 1, 2, 2}));
    // Three blocks of one byte need three bytes and the data holds two, so the call fails rather
    // than read past the end.
    EXPECT_FALSE(texture_image::relayout(two, 3, 1, 3, 1, 1));
}

// A texture whose alpha is only 0 or 255 is a cut-out: its material covers samples by its alpha
// (cutting at the cutoff where there are none), with no companion; the blend's mask does not.
TEST(ModelAppearance, ACutOutTextureCoversSamplesByItsAlpha) {
    Textured t(false, true);
    appearance::AppearanceState state;
    engine::Assets<engine::Image> images;
    engine::Assets<engine::StandardMaterial> materials;
    auto ready = appearance::upload_textures(state, *t.scene, {}, images, materials);
    // This tells that the upload did not fail. Whether all textures are done is the bool inside,
    // which the next test reads.
    ASSERT_TRUE(ready);
    ASSERT_EQ(state.sets.size(), 1u);
    const auto* main = materials.get(state.sets[0].main);
    ASSERT_TRUE(main);
    EXPECT_FALSE(state.sets[0].companion);
    EXPECT_TRUE(main->alpha_mask);
    EXPECT_TRUE(main->alpha_to_coverage);
    EXPECT_FALSE(main->transparent);
}

TEST(ModelAppearance, TexturedBlendGetsAMaskAndACompanionAndTheUntexturedVariantKeepsItsColour) {
    Textured t;
    appearance::AppearanceState state;
    engine::Assets<engine::Image> images;
    engine::Assets<engine::StandardMaterial> materials;
    auto ready = appearance::upload_textures(state, *t.scene, {}, images, materials);
    ASSERT_TRUE(ready);
    EXPECT_TRUE(*ready);
    ASSERT_EQ(state.sets.size(), 1u);
    const auto* main = materials.get(state.sets[0].main);
    ASSERT_TRUE(main && state.sets[0].companion);
    EXPECT_TRUE(main->alpha_mask);
    EXPECT_FALSE(main->alpha_to_coverage) << "the companion's mask cuts";
    // The mask keeps the nearly opaque texels, those near or above an alpha of 0.9, and the
    // blended companion is there for the softer ones.
    EXPECT_FLOAT_EQ(main->alpha_cutoff, 0.9f);
    EXPECT_FALSE(main->transparent);
    EXPECT_TRUE(materials.get(*state.sets[0].companion)->transparent);
    EXPECT_TRUE(main->base_colour_texture.has_value());
    // The base colour is white, so the texture is not tinted by the material's own 0.2. That
    // colour belongs to the untextured variant, converted there from sRGB to linear.
    EXPECT_FLOAT_EQ(main->base_colour[0], 1.0f);
    const auto* plain = materials.get(state.sets[0].untextured);
    EXPECT_FALSE(plain->base_colour_texture.has_value());
    EXPECT_FALSE(plain->transparent);
    EXPECT_NEAR(plain->base_colour[0], appearance::linear_from_srgb(0.2f), 1e-6);

    // The mesh without coordinates draws the untextured variant; with them, the mask.
    EXPECT_EQ(appearance::material_for(state, (*t.scene->instances)[0])->material, state.sets[0].main);
    EXPECT_EQ(appearance::material_for(state, (*t.scene->instances)[1])->material, state.sets[0].untextured);

    appearance::release(state, images, materials);
    // A set holds up to three materials, the main one, the companion and the untextured variant.
    // Any of them missed by the release would keep these counts above zero.
    EXPECT_EQ(images.size(), 0u);
    EXPECT_EQ(materials.size(), 0u);
}

TEST(ModelAppearance, TexturesArePacedByCountAndBytes) {
    Textured one;
    auto a = std::make_shared<korvel_vuve::model::ModelAppearance>(*one.scene->appearance);
    a->texture_images.assign(300, a->texture_images[0]);
    auto scene = std::make_shared<bridge::Scene>(*one.scene);
    scene->appearance = a;
    appearance::AppearanceState state;
    engine::Assets<engine::Image> images;
    engine::Assets<engine::StandardMaterial> materials;
    EXPECT_FALSE(*appearance::upload_textures(state, *scene, {}, images, materials));
    // The textures here are tiny, at most 72 bytes of blocks each, so the count of 128 a call ends
    // the batch and not the bytes. The calls make 128, then 256, then 300, and the last one
    // returns true. Entries are counted, even though all 300 point at the same texture.
    EXPECT_EQ(state.made, 128u);
    EXPECT_FALSE(*appearance::upload_textures(state, *scene, {}, images, materials));
    EXPECT_TRUE(*appearance::upload_textures(state, *scene, {}, images, materials));
    EXPECT_EQ(state.made, 300u);
    EXPECT_EQ(state.texture_uploads, 300u);
}

// ---- The whole path ----------------------------------------------------------------------------

struct Rig : korvel_render::testing::InstalledRenderer {
    // A constructor cannot use ASSERT_TRUE, because that macro returns from the function with a
    // value. A failed installation is therefore recorded here and does not stop the test.
    Rig() { EXPECT_TRUE(installed); }
    std::uint32_t camera_layers() {
        auto& world = app.world();
        auto cams = world.with<korvel_render::model::target::ModelCamera>();
        // All bits set stands for "no single camera" or "no layers on it". It differs from 0, a
        // camera that sees nothing, and from 1 << 2, so neither expectation can pass by accident.
        if (cams.size() != 1) return 0xFFFF'FFFF;
        const auto* l = world.get<engine::RenderLayers>(cams.front());
        return l ? l->mask : 0xFFFF'FFFF;
    }
};

TEST(ModelUploadSync, APublishedSceneReachesTheDeviceAndTheCameraShowsIt) {
    // The capture starts before the rig is built, so the events of the very first transition are
    // in it.
    korvel_base::trace::ScopedCapture capture(korvel_base::trace::Level::Debug);
    Rig rig;
    ModelMaterial red;
    red.color = {1, 0, 0};
    std::vector<scene_ns::SceneBatch> batches{batch_of(strip(3)), batch_of(strip(6))};
    batches[0].material_flag = 1;
    auto scene = scene_of(batches, {red});
    rig.show(scene, 1);
    for (int i = 0; i < 6; ++i) rig.frame();

    auto& up = rig.app.get<upload::Upload>();
    EXPECT_EQ(up.admitted_draws, 2u);
    EXPECT_EQ(up.draws.size(), 2u);
    EXPECT_EQ(rig.device->meshes(), 2u);
    EXPECT_GE(rig.device->materials(), 3u) << "the red material, its untextured variant and the fallback";
    EXPECT_EQ(rig.camera_layers(), 1u << 2);
    EXPECT_TRUE(up.receipts.empty()) << "the batch's receipt was acknowledged and released";
    EXPECT_TRUE(up.complete_and_current(*scene, 1));
    const auto& report = rig.app.get<bridge::ModelReport>();
    // The optional is dereferenced just when the expectation fails, which is when it holds a
    // value, since gtest evaluates the streamed message in the failing branch alone.
    EXPECT_FALSE(report.failure) << *report.failure;
    const auto statistics = up.statistics(scene.get());
    const auto* whole = statistics.if_object();
    ASSERT_TRUE(whole);
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, std::uint64_t>>{
             {"draws", 2}, {"admitted_draws", 2}, {"draws_total", 2}, {"unique_meshes", 2}, {"mesh_uploads", 2},
             {"mesh_removals", 0}, {"textures", 0}})
        EXPECT_TRUE(whole->find(key) && *whole->find(key) == korvel_base::json::Value(value)) << key;

    // Republishing the same object begins no transition; "encoding GPU work" once per transition.
    rig.show(scene, 1);
    for (int i = 0; i < 3; ++i) rig.frame();
    // The capture covers both calls to show, so a count of one means the second call added
    // nothing.
    std::size_t begins = 0, encodes = 0;
    for (const auto& e : capture.events()) {
        begins += e.message == "Model transition: begin";
        encodes += e.message == "Model transition: encoding GPU work";
    }
    EXPECT_EQ(begins, 1u);
    EXPECT_EQ(encodes, 1u);

    // A scene failing its check fails its generation and is not kept current.
    auto bad_mesh = std::make_shared<scene_ns::SceneMesh>(*strip(3));
    bad_mesh->indices[0] = 9;
    auto bad = scene_of({batch_of(bad_mesh)});
    rig.show(bad, 2);
    rig.frame();
    EXPECT_EQ(report.failure.value_or(""), "Model scene data is inconsistent: mesh 0 index 9 is not below its 3 vertices");
    EXPECT_EQ(up.failed_generation, 2u);
    // The comparison is by pointer: the very scene shown first must still be the current one after
    // the bad one was refused.
    EXPECT_EQ(up.current, scene);

    // The scene removed: the camera sees nothing and the draws are gone.
    rig.show(nullptr, 3);
    rig.frame();
    EXPECT_EQ(rig.camera_layers(), 0u);
    EXPECT_TRUE(up.draws.empty());
    // Every mesh sent to the device has been taken back, the same as nothing being left there.
    EXPECT_EQ(up.mesh_removals, up.mesh_uploads);
    EXPECT_FALSE(report.presented_scene);
}

TEST(ModelUploadSync, TheFrameOfTheLastBatchDrawsTheWholeSceneAndTheNextAcknowledgesIt) {
    // One batch (two meshes) and two batches (1,025 meshes): the camera sees nothing while units
    // are left, and the device is given no pass of it (the background and the effects over an
    // empty view are shown nowhere); the frame whose batch admits the last one already draws every
    // mesh, so the presentation is acknowledged in the frame after it.
    for (const std::size_t count : {std::size_t{2}, std::size_t{1025}}) {
        // A rig for each count, so the admitted draws and the presented generation start from
        // nothing.
        Rig rig;
        std::vector<scene_ns::SceneBatch> batches;
        for (std::size_t i = 0; i < count; ++i) batches.push_back(batch_of(strip(3)));
        auto scene = scene_of(batches);
        rig.show(scene, 1);
        // A batch takes 1,024 units, so 1,025 meshes leave one for a second frame.
        const int batches_needed = count > 1024 ? 2 : 1;
        const auto& report = rig.app.get<bridge::ModelReport>();
        // Counts the opaque items over all passes of the device's last frame, which gives one item
        // for each mesh drawn.
        auto drawn = [&] {
            std::size_t items = 0;
            for (const auto& pass : rig.device->last_frame())
                for (const auto& item : pass.items) items += item.pass == engine::device::Pass::Opaque;
            return items;
        };
        // Covers the frames before the last batch: none for two meshes, one for 1,025.
        for (int frame = 1; frame < batches_needed; ++frame) {
            const auto passes = rig.device->frames();
            rig.frame();
            EXPECT_EQ(rig.camera_layers(), 0u) << count;
            EXPECT_EQ(rig.device->frames(), passes) << "a camera that sees nothing draws nothing";
        }
        rig.frame();
        EXPECT_EQ(rig.app.get<upload::Upload>().admitted_draws, count);
        EXPECT_EQ(rig.camera_layers(), 1u << 2) << count;
        EXPECT_EQ(drawn(), count) << "the last batch's frame draws the whole scene";
        EXPECT_FALSE(report.presented_generation) << count;
        rig.frame();
        EXPECT_EQ(report.presented_generation, 1u) << count;
    }
}

TEST(ModelUploadSync, ASceneSharingTheMeshesButNotTheAppearanceKeepsItsDrawsAndRedressesThem) {
    Rig rig;
    ModelMaterial red;
    red.color = {1, 0, 0};
    std::vector<scene_ns::SceneBatch> batches{batch_of(strip(3))};
    batches[0].material_flag = 1;
    auto first = scene_of(batches, {red});
    rig.show(first, 1);
    for (int i = 0; i < 4; ++i) rig.frame();
    auto& up = rig.app.get<upload::Upload>();
    ASSERT_EQ(up.draws.size(), 1u);
    const auto entity = up.draws[0].entity;

    // Copying the Scene copies its pointers, so both scenes hold the same instance list and differ
    // in their appearance alone. A second call to scene_of would make a new list and hide what is
    // tested here.
    auto second = std::make_shared<bridge::Scene>(*first);
    auto blue = std::make_shared<korvel_vuve::model::ModelAppearance>(*first->appearance);
    blue->materials[0].color = {0, 0, 1};
    second->appearance = blue;
    rig.show(second, 2);
    for (int i = 0; i < 4; ++i) rig.frame();
    ASSERT_EQ(up.draws.size(), 1u);
    EXPECT_EQ(up.draws[0].entity, entity) << "the draw stays";
    const auto* worn = rig.app.world().get<engine::MeshMaterial>(entity);
    ASSERT_TRUE(worn);
    // The handle must still resolve. A draw left with a material of the released appearance would
    // give null here.
    const auto* material = rig.app.get<engine::Assets<engine::StandardMaterial>>().get(worn->material);
    ASSERT_TRUE(material) << "the draw wears a material of the new appearance";
    // sRGB 0 and 1 are the same in linear, so blue can be compared without conversion.
    EXPECT_FLOAT_EQ(material->base_colour[2], 1.0f);
    EXPECT_FLOAT_EQ(material->base_colour[0], 0.0f);
}

TEST(ModelUploadSync, TextureDetailRebuildsImagesInPlaceAndHeldReceiptsHoldTheBatch) {
    korvel_base::trace::ScopedCapture capture(korvel_base::trace::Level::Debug);
    Rig rig;
    Textured t;
    rig.show(t.scene, 1);
    for (int i = 0; i < 4; ++i) rig.frame();
    auto& up = rig.app.get<upload::Upload>();
    ASSERT_EQ(up.admitted_draws, 2u);
    // Both values are copied before the detail changes. They are compared afterwards to show that
    // one more upload took place under an unchanged handle.
    const auto uploads = up.appearance.texture_uploads;
    const auto image = *up.appearance.images[0];

    // Without resident textures a new texture detail begins no transition: the image is rebuilt
    // under the same handle.
    auto& b = rig.app.get<bridge::ModelBridge>();
    b.texture_detail = 1;
    for (int i = 0; i < 2; ++i) rig.frame();
    EXPECT_EQ(up.appearance.texture_uploads, uploads + 1);
    EXPECT_EQ(*up.appearance.images[0], image);
    const auto* rebuilt = rig.app.get<engine::Assets<engine::Image>>().get(image);
    ASSERT_TRUE(rebuilt);
    // At detail 1 the image starts from the 5×3 level, padded to 8 wide. At detail 0 it would be
    // 12.
    EXPECT_EQ(rebuilt->width, 8u);
    std::size_t begins = 0;
    for (const auto& e : capture.events()) begins += e.message == "Model transition: begin";
    EXPECT_EQ(begins, 1u);

    // With 32 receipts held and units left, no batch starts and the presented flag stays.
    std::vector<scene_ns::SceneBatch> batches;
    for (int i = 0; i < 3; ++i) batches.push_back(batch_of(strip(3)));
    auto next = scene_of(batches);
    rig.show(next, 2);
    rig.frame();
    auto held = korvel_render::upload_receipt::create(rig.ledger, 1);
    ASSERT_TRUE(held);
    // The list is filled with 32 copies of one receipt, since it is the length of the list that
    // matters here.
    up.receipts.assign(32, *held);
    const auto admitted = up.admitted_draws;
    auto& target = rig.app.get<korvel_render::model::target::ModelTarget>();
    target.presented->store(true);
    // sync is called directly and not through a frame, so nothing else in the renderer gets to
    // change the receipts or the presented flag in between.
    ASSERT_TRUE(upload::sync(rig.app));
    EXPECT_EQ(up.admitted_draws, admitted);
    EXPECT_TRUE(target.is_presented());
    up.receipts.clear();
}

TEST(ModelUploadSync, ASceneWithRegionalRecordsIsNotAcknowledgedHere) {
    // The upload's own acknowledgement after a presented frame: taken for a plain scene, left to
    // the target's still image for one with regional records.
    for (const bool regional : {true, false}) {
        Rig rig;
        auto scene = scene_of({batch_of(strip(3))});
        // One default record is enough to make the scene regional; its contents are not looked at
        // here.
        if (regional) scene->instance_bounds = std::make_shared<const std::vector<scene_ns::InstanceBounds>>(1);
        rig.show(scene, 1);
        for (int i = 0; i < 6; ++i) rig.frame();
        auto& report = rig.app.get<bridge::ModelReport>();
        // The earlier frames may have filled in the report already. It is emptied so that whatever
        // stands in it below was written by the one direct call to sync.
        report.presented_generation.reset();
        report.presented_scene.reset();
        // Set by hand to stand for a frame that has been presented, the condition under which the
        // upload may acknowledge.
        rig.app.get<korvel_render::model::target::ModelTarget>().presented->store(true);
        ASSERT_TRUE(upload::sync(rig.app));
        EXPECT_EQ(rig.app.get<upload::Upload>().admitted_draws, 1u);
        EXPECT_EQ(report.presented_generation.has_value(), !regional) << regional;
        EXPECT_EQ(report.presented_scene == scene, !regional) << regional;
    }
}

TEST(ModelCameraPose, AspectAndDirection) {
    ResourceLedger ledger{1'000'000, 1'000'000, false};
    bridge::ModelBridge b{ledger};
    // The scene is left empty, with no instances and no appearance, so the pose must be found
    // without any geometry.
    bridge::Scene scene;
    // A height of 0 is treated as 1, so both give 300 / 1 instead of dividing by zero.
    for (std::uint32_t height : {0u, 1u}) {
        b.viewport = {300, height};
        EXPECT_FLOAT_EQ(upload::camera_pose(b, scene).aspect, 300.0f);
    }
    b.viewport = {400, 200};
    EXPECT_FLOAT_EQ(upload::camera_pose(b, scene).aspect, 2.0f);
    // The eye looks at the target with up nearest +Y: the camera's x axis stays horizontal.
    const auto m = upload::camera_pose(b, scene).transform.matrix;
    // Element 1 is the y part of the camera's x axis, and a zero there means the view is not
    // rolled.
    EXPECT_NEAR(m[1], 0.0f, 1e-5);
}

}  // namespace
}  // namespace model_upload_test
