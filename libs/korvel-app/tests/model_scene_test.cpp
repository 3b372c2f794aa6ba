// The renderer scene of a resident model, on hand-built models: geometry access, welded meshes,
// memory estimate and measure, zones, batches with their transforms and home view, and assembly
// within the ledger.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>

#include "korvel_app/model/normals.hpp"
#include "korvel_app/model/scene.hpp"
#include "korvel_app/model/scene_memory.hpp"
#include "korvel_app/model/scene_zones.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_content/resident.hpp"

namespace {

using namespace korvel_app::model;
using korvel_content::reservation::ResourceLedger;
using korvel_vuve::model::ModelDefinition;
using korvel_vuve::model::ModelInstance;
using korvel_vuve::model::ResidentModel;
using scene::SceneBatch;
using scene::SceneMesh;

const std::function<bool()> never = [] { return false; };

korvel_vuve::Guid guid(std::uint8_t tag) {
    korvel_vuve::Guid g;
    g.bytes[15] = tag;
    return g;
}

// A square of two triangles in the plane z = height, x and y in [0, size].
ModelDefinition square(std::uint8_t tag, double size = 1, double height = 0) {
    ModelDefinition d;
    d.positions = {{0, 0, height}, {size, 0, height}, {size, size, height}, {0, size, height}};
    d.triangles = {{0, 1, 2}, {0, 2, 3}};
    d.identity = guid(tag);
    d.part_identity[0] = tag;
    return d;
}

// A strip of `count` triangles over distinct positions (none shared).
ModelDefinition strip(std::uint64_t count) {
    ModelDefinition d;
    d.positions.reserve(3 * count);
    for (std::uint64_t t = 0; t < count; ++t) {
        const double x = static_cast<double>(t);
        d.positions.push_back({x, 0, 0});
        d.positions.push_back({x + 1, 0, 0});
        d.positions.push_back({x, 1, 0});
        const auto i = static_cast<std::uint32_t>(3 * t);
        d.triangles.push_back({i, i + 1, i + 2});
    }
    return d;
}

korvel_vuve::model::Transform translation(double x, double y, double z) {
    return {{{1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, z}}};
}

ModelInstance place(std::uint64_t definition, std::uint8_t tag, korvel_vuve::model::Transform transform = translation(0, 0, 0),
                    std::uint8_t mirrored = 0) {
    return {definition, guid(tag), transform, 0, mirrored};
}

ResidentModel model_of(std::vector<ModelDefinition> definitions, std::vector<ModelInstance> instances,
                       korvel_vuve::model::Bounds bounds = {{0, 0, 0}, {10, 10, 2}}) {
    ResidentModel model;
    model.definitions = std::move(definitions);
    model.instances = std::move(instances);
    model.bounds = bounds;
    return model;
}

std::uint64_t host_used(const ResourceLedger& ledger) { return ledger.snapshot(false)->host_used; }

// The model with a lease of `bytes` from the ledger, as the content layer hands it over.
scene::ResidentGeometry resident(ResidentModel model, const ResourceLedger& ledger, std::uint64_t bytes = 1000) {
    const korvel_content::preparation_budget::PreparationBudget budget(ledger);
    model.lease = korvel_content::resident::model_lease(*budget.reserve_host(bytes));
    return {std::make_shared<ResidentModel>(std::move(model)), nullptr};
}

std::vector<SceneBatch> prepared(const ModelDefinition& d, std::uint64_t budget = UINT64_MAX) {
    std::uint64_t total = 0;
    std::vector<SceneBatch> batches;
    const auto done = normals::prepare_definition({d, {0, 0, 0}, never, budget, total}, batches);
    EXPECT_TRUE(done) << done.error();
    return batches;
}

}  // namespace

TEST(SceneAccess, RendererCoordinatesAndTriangles) {
    EXPECT_EQ(*scene::renderer_offset({1, 2, 3}, {0, 0, 0}), (std::array<float, 3>{1, 3, -2}));
    EXPECT_TRUE(scene::renderer_coordinate(1e12));
    EXPECT_TRUE(scene::renderer_coordinate(-1e12));
    EXPECT_EQ(scene::renderer_coordinate(std::nextafter(1e12, 2e12)).error(), scene::renderer_range_text);
    EXPECT_FALSE(scene::renderer_coordinate(NAN));
    EXPECT_EQ(scene::renderer_offset({0, 0, INFINITY}, {0, 0, 0}).error(), scene::renderer_range_text);

    auto indexed = std::make_shared<SceneMesh>();
    indexed->positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    indexed->indices = {0, 1, 2, 2, 1, 3};
    SceneBatch batch;
    batch.mesh = indexed;
    batch.transform = {1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30};
    EXPECT_TRUE(scene::triangle_indices(batch, 1));
    EXPECT_FALSE(scene::triangle_indices(batch, 2));
    EXPECT_FALSE(scene::triangle_indices(batch, std::uint64_t{1} << 63));
    // Index 3 equals the position count: the indices are given, the placed triangle is not.
    EXPECT_EQ(*scene::triangle_indices(batch, 1), (std::array<std::uint64_t, 3>{2, 1, 3}));
    EXPECT_FALSE(scene::world_triangle(batch, 1));
    const auto placed = scene::world_triangle(batch, 0);
    ASSERT_TRUE(placed);
    EXPECT_EQ((*placed)[1], (std::array<float, 3>{11, 20, 30}));

    auto loose = std::make_shared<SceneMesh>();
    loose->positions.resize(7);
    batch.mesh = loose;
    EXPECT_TRUE(scene::world_triangle(batch, 1));
    EXPECT_FALSE(scene::triangle_indices(batch, 2));
    EXPECT_EQ(scene::triangle_count(batch), 2u);

    scene::Scene s;
    s.bounds = {{0, 0, 0}, {10, 10, 4}};
    EXPECT_FALSE(scene::plane_or_default(s));
    const auto horizontal = scene::renderer_plane(s, Plane{{0, 0, 1}, -1.5});
    ASSERT_TRUE(horizontal);
    EXPECT_EQ(*horizontal, (RendererPlane{0, 1, 0, 2 - 1.5f}));
    s.section_plane = horizontal;
    EXPECT_EQ(scene::plane_or_default(s), horizontal);
    s.section = scene::ActiveSection{{1, 0, 0, 0}};
    EXPECT_EQ(scene::plane_or_default(s), (RendererPlane{1, 0, 0, 0}));
}

TEST(SceneNormals, PiecesWeldingAndBudget) {
    // 100,000 triangles: three meshes of 43,690, 43,690 and 12,620.
    const ModelDefinition long_strip = strip(100'000);
    const auto pieces = prepared(long_strip);
    ASSERT_EQ(pieces.size(), 3u);
    const std::uint64_t expected_sizes[] = {43'690, 43'690, 12'620};
    const std::uint64_t expected_firsts[] = {0, 43'690, 87'380};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(scene::triangle_count(pieces[i]), expected_sizes[i]);
        EXPECT_EQ(pieces[i].first_source_triangle, expected_firsts[i]);
    }
    EXPECT_EQ(*scene_memory::piece_count(long_strip), 3u);

    // Stored normals: bit-identical corners weld; −0.0 against 0.0 keeps them apart.
    ModelDefinition lit;
    lit.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, -0.0}};
    lit.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    lit.triangles = {{0, 1, 2}, {3, 4, 5}};
    const auto welded = prepared(lit);
    ASSERT_EQ(welded.size(), 1u);
    EXPECT_EQ(welded[0].mesh->positions.size(), 4u);
    EXPECT_EQ(welded[0].mesh->indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 1, 3}));
    EXPECT_EQ(welded[0].mesh->normals[0], (std::array<float, 3>{0, 1, -0.0f}));
    EXPECT_TRUE(welded[0].mesh->texture_coordinates.empty());

    // Face normals: a vertex is shared only between faces whose normals have the same bits (the
    // first face's normal is (−0.0, 1, 0)); a degenerate triangle faces (0, 1, 0).
    ModelDefinition folded;
    folded.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 0}};
    folded.triangles = {{0, 1, 2}, {0, 3, 1}, {0, 2, 1}, {0, 1, 4}, {0, 1, 2}};
    const auto faceted = prepared(folded);
    ASSERT_EQ(faceted.size(), 1u);
    const auto& mesh = *faceted[0].mesh;
    EXPECT_EQ(mesh.positions.size(), 12u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(mesh.normals[0][0]), 0x80000000u);
    EXPECT_EQ(std::vector<std::uint32_t>(mesh.indices.begin() + 9, mesh.indices.end()),
              (std::vector<std::uint32_t>{9, 10, 11, 0, 1, 2}));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(mesh.normals[9][0]), 0u);
    EXPECT_EQ(mesh.normals[9], (std::array<float, 3>{0, 1, 0}));

    // Texture coordinates: a wrong count and a non-finite pair.
    ModelDefinition textured = square(1);
    textured.uvs = {{0, 0}, {1, 0}, {1, 1}};
    std::uint64_t total = 0;
    std::vector<SceneBatch> out;
    EXPECT_EQ(normals::prepare({textured, {0, 0, 0}, never, UINT64_MAX, total}, 0, 2, 0, 0, out).error(),
              normals::invalid_uv_index_text);
    textured.uvs.push_back({NAN, 0});
    EXPECT_EQ(normals::prepare({textured, {0, 0, 0}, never, UINT64_MAX, total}, 0, 2, 0, 0, out).error(),
              normals::nonfinite_uv_text);
    EXPECT_EQ(normals::prepare({textured, {0, 0, 0}, never, UINT64_MAX, total}, 1, 3, 0, 0, out).error(),
              normals::invalid_triangle_range_text);
    EXPECT_TRUE(normals::prepare({textured, {0, 0, 0}, never, UINT64_MAX, total}, 1, 1, 0, 0, out));
    EXPECT_TRUE(out.empty());

    // The geometry budget: exactly reached is accepted, one byte less refused.
    const std::uint64_t bytes = scene::mesh_bytes(*prepared(square(2))[0].mesh);
    EXPECT_EQ(prepared(square(2), bytes).size(), 1u);
    total = 0;
    EXPECT_EQ(normals::prepare({square(2), {0, 0, 0}, never, bytes - 1, total}, 0, 2, 0, 0, out).error(),
              normals::geometry_budget_text(bytes - 1));
    EXPECT_EQ(normals::geometry_budget_text(7), "Model exceeds the renderer geometry budget of 7 bytes");

    // A list of 65,535 batches takes one more; one of 65,536 none.
    std::vector<SceneBatch> full(65'535);
    total = 0;
    EXPECT_TRUE(normals::prepare({square(3), {0, 0, 0}, never, UINT64_MAX, total}, 0, 2, 1, 4, full));
    EXPECT_EQ(full.back().material_flag, 1u);
    EXPECT_EQ(full.back().material, 4u);
    EXPECT_EQ(normals::prepare({square(3), {0, 0, 0}, never, UINT64_MAX, total}, 0, 2, 0, 0, full).error(),
              normals::batch_budget_text);

    // Centred positions: exactly 1e12 is accepted, the next double refused.
    ModelDefinition far = square(4);
    far.positions[0] = {1e12, 0, 0};
    std::vector<SceneBatch> far_out;
    total = 0;
    EXPECT_TRUE(normals::prepare({far, {0, 0, 0}, never, UINT64_MAX, total}, 0, 1, 0, 0, far_out));
    far.positions[0] = {std::nextafter(1e12, 2e12), 0, 0};
    EXPECT_EQ(normals::prepare({far, {0, 0, 0}, never, UINT64_MAX, total}, 0, 1, 0, 0, far_out).error(),
              scene::renderer_range_text);
}

TEST(SceneMemory, PiecesAndEstimate) {
    ModelDefinition d = strip(100'000);
    d.material_ranges = {{10, 50'000, 0}};
    EXPECT_EQ(*scene_memory::piece_count(d), 5u);  // gap 10, range 50,000, tail 49,990
    ModelDefinition ranged = square(1);
    struct Case {
        std::string_view name;
        std::vector<korvel_vuve::model::MaterialRange> ranges;
        bool valid;
    };
    const Case cases[] = {
        {"touching ranges", {{0, 1, 0}, {1, 1, 0}}, true},
        {"overlapping ranges", {{0, 2, 0}, {1, 1, 0}}, false},
        {"a range past the end", {{1, 2, 0}}, false},
        {"an overflowing range", {{1, UINT64_MAX, 0}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ranged.material_ranges = c.ranges;
        const auto pieces = scene_memory::piece_count(ranged);
        EXPECT_EQ(pieces.has_value(), c.valid);
        if (!pieces) {
            EXPECT_EQ(pieces.error(), "Invalid material triangle range");
        }
    }

    // One mirrored placement doubles the geometry and per-piece terms.
    const ResidentModel plain = model_of({square(1)}, {place(0, 9)});
    const auto mirror = translation(0, 0, 0);
    auto flipped = mirror;
    flipped[0][0] = -1;
    const ResidentModel mirrored = model_of({square(1)}, {place(0, 9, flipped, 1)});
    const std::uint64_t s = 64 * 6 + 128 * 1 + 12 * 2;
    EXPECT_EQ(*scene_memory::estimate(mirrored) - *scene_memory::estimate(plain), s + 640);
    EXPECT_EQ(scene_memory::estimate(model_of({square(1)}, {place(1, 9)})).error(), "Missing shared definition");

    // Without placements the pieces are the batches: 65,536 pass, 65,537 fail.
    ResidentModel many;
    many.definitions.assign(65'536, strip(1));
    EXPECT_TRUE(scene_memory::estimate(many));
    many.definitions.push_back(strip(1));
    EXPECT_EQ(scene_memory::estimate(many).error(), normals::batch_budget_text);
    // With placements they add up per placement.
    ResidentModel placed = model_of({strip(1)}, std::vector<ModelInstance>(65'537, place(0, 1)));
    EXPECT_EQ(scene_memory::estimate(placed).error(), normals::batch_budget_text);
}

TEST(SceneZones, Outlines) {
    // Two coplanar triangles: the shared diagonal is no outline edge.
    ModelDefinition flat = square(1);
    const auto outline_of = [&](const ModelDefinition& d) {
        ResidentModel m = model_of({d}, {place(0, 7)});
        m.rooms = {guid(7)};
        auto built = scene_zones::build_outlines(m, never);
        EXPECT_TRUE(built) << built.error();
        const auto found = built->find({d.identity, d.part_identity});
        return found == built->end() ? std::size_t{0} : found->second.size();
    };
    EXPECT_EQ(outline_of(flat), 8u);
    // Folded by about 0.9°: the shared edge is a crease. By 0.5°: not.
    const auto folded = [](double degrees) {
        ModelDefinition d = square(2);
        d.positions[3][2] = std::tan(degrees * std::numbers::pi / 180);
        d.triangles = {{0, 1, 3}, {1, 2, 3}};
        return d;
    };
    EXPECT_EQ(outline_of(folded(0.9)), 10u);
    EXPECT_EQ(outline_of(folded(0.5)), 8u);
    // One triangle alone gives its three edges; a repeated vertex gives none.
    ModelDefinition single = square(3);
    single.triangles = {{0, 1, 2}, {0, 0, 1}};
    EXPECT_EQ(outline_of(single), 6u);

    // Listed edges take the outline from their pairs and never look at the triangles.
    ResidentModel listed = model_of({square(4)}, {place(0, 7)});
    listed.definitions[0].triangles = {{0, 1, 99}};
    listed.rooms = {guid(7)};
    listed.room_edges[listed.definitions[0].identity] = {{0, 1}, {1, 2}};
    auto pairs = scene_zones::build_outlines(listed, never);
    ASSERT_TRUE(pairs) << pairs.error();
    const auto& points = pairs->begin()->second;
    ASSERT_EQ(points.size(), 4u);
    // Relative to the definition's own centre (0.5, 0.5, 0) in renderer axes.
    EXPECT_EQ(points[0], (std::array<float, 3>{-0.5f, 0, 0.5f}));
    listed.room_edges.begin()->second.push_back({0, 4});
    EXPECT_EQ(scene_zones::build_outlines(listed, never).error(), scene_zones::invalid_vertex_text);
    listed.room_edges.clear();
    EXPECT_EQ(scene_zones::build_outlines(listed, never).error(), scene_zones::invalid_vertex_text);

    // The estimate: listed pairs, else three edges per triangle.
    ResidentModel estimated = model_of({square(1), square(2)}, {place(0, 7), place(1, 8)});
    EXPECT_EQ(*scene_zones::estimate(estimated), 0u);
    estimated.rooms = {guid(7), guid(8)};
    estimated.room_edges[guid(2)] = {{0, 1}};
    EXPECT_EQ(*scene_zones::estimate(estimated), 48 * (6 + 1) + 512 * 2 + 128 * 2 + 256 * 2 + 4096u);

    // A definition without positions has no centre of its own.
    ResidentModel empty = model_of({ModelDefinition{}}, {place(0, 7)});
    empty.rooms = {guid(7)};
    EXPECT_EQ(scene_zones::build_outlines(empty, never).error(), scene::nonfinite_position_text);
}

TEST(SceneBatches, PlacementsAndTransforms) {
    // Two placements of one definition share its mesh; a mirrored one gets a reversed copy that
    // a second mirrored placement reuses. The unplaced definition is never prepared.
    auto flipped = translation(5, 0, 0);
    flipped[1][1] = -1;
    ModelDefinition broken;
    broken.triangles = {{0, 1, 2}};
    ResidentModel model = model_of({square(1), broken},
                                   {place(0, 10, translation(0, 0, 0)), place(0, 11, translation(2, 0, 0)),
                                    place(0, 12, flipped, 1), place(0, 13, flipped, 1)});
    model.instances[1].element_index = 3;
    const auto built = scene::build_batches(std::move(model), UINT64_MAX, never);
    ASSERT_TRUE(built) << built.error();
    const auto& batches = *built->instances;
    ASSERT_EQ(batches.size(), 4u);
    EXPECT_EQ(batches[0].mesh, batches[1].mesh);
    EXPECT_NE(batches[0].mesh, batches[2].mesh);
    EXPECT_EQ(batches[2].mesh, batches[3].mesh);
    EXPECT_EQ(batches[0].element_identity, guid(10));
    EXPECT_EQ(batches[1].element_identity, guid(11));
    // The square's two faces weld nothing: their normals differ in the sign of a zero.
    EXPECT_EQ(batches[0].mesh->indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(batches[2].mesh->indices, (std::vector<std::uint32_t>{0, 2, 1, 3, 5, 4}));
    EXPECT_EQ(built->batch_attributes->element_indices, (std::vector<std::uint32_t>{0, 3, 0, 0}));
    // The square's centre (0.5, 0.5, 0) placed 2 along x, relative to the scene centre (5, 5, 1).
    EXPECT_EQ(batches[1].transform, (std::array<float, 12>{1, 0, 0, 2.5f - 5, 0, 1, 0, -1, 0, 0, 1, 5 - 0.5f}));
    // The mirrored placement flips model y, which is renderer −z.
    EXPECT_EQ(batches[2].transform[10], -1.0f);
    // The placed world triangle lands where the model put it.
    const auto corner = scene::world_triangle(batches[1], 0);
    ASSERT_TRUE(corner);
    EXPECT_EQ((*corner)[0], (std::array<float, 3>{2 - 5.0f, 0 - 1.0f, 5 - 0.0f}));

    // Without placements every definition is drawn once, relative to the scene centre, with its
    // element; all element indices 0 leave the list empty.
    ModelDefinition legacy = square(2);
    legacy.element_identity = guid(20);
    const auto unplaced = scene::build_batches(model_of({legacy, square(3)}, {}), UINT64_MAX, never);
    ASSERT_TRUE(unplaced) << unplaced.error();
    ASSERT_EQ(unplaced->instances->size(), 2u);
    EXPECT_EQ((*unplaced->instances)[0].element_identity, guid(20));
    EXPECT_EQ((*unplaced->instances)[0].transform, SceneBatch{}.transform);
    EXPECT_EQ((*unplaced->instances)[0].mesh->positions[0], (std::array<float, 3>{-5, -1, 5}));
    EXPECT_TRUE(unplaced->batch_attributes->element_indices.empty());

    struct Case {
        std::string_view name;
        std::array<std::array<double, 4>, 3> transform;
        std::uint8_t mirrored;
        std::string_view error;  // empty: accepted
    };
    const Case cases[] = {
        {"uniform scale 2", {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}}}, 0, ""},
        {"a rotation", {{{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}}}, 0, ""},
        {"sheared columns", {{{1, 0.001, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}}, 0, "Sheared instance transform is unsupported"},
        {"a zero column", {{{0, 0.001, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}}}, 0, "Invalid singular instance transform"},
        {"a mirror without its flag", {{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}}, 0, "Invalid instance reflection parity"},
        {"the flag without a mirror", {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}}, 1, "Invalid instance reflection parity"},
        {"a translation past the renderer range", {{{1, 0, 0, 2e12}, {0, 1, 0, 0}, {0, 0, 1, 0}}}, 0,
         scene::renderer_range_text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = scene::build_batches(model_of({square(1)}, {{0, guid(1), c.transform, 0, c.mirrored}}),
                                                 UINT64_MAX, never);
        if (c.error.empty())
            EXPECT_TRUE(result) << result.error();
        else
            EXPECT_EQ(result.error(), c.error);
    }

    EXPECT_EQ(scene::build_batches(model_of({square(1)}, {place(3, 1)}), UINT64_MAX, never).error(),
              "Missing shared definition");
    // The sound answer for a placed definition without positions: no centre, not a range failure.
    EXPECT_EQ(scene::build_batches(model_of({ModelDefinition{}}, {place(0, 1)}), UINT64_MAX, never).error(),
              "Nonfinite source position");
    EXPECT_EQ(scene::build_batches(model_of({square(1)}, {place(0, 1)}, {{0, 0, 0}, {1, -1, 1}}), UINT64_MAX, never)
                  .error(),
              "Model bounds must be finite and ordered");
    // The placed batches are held to the budget of 65,536.
    const auto crowded = [](std::size_t count) {
        return model_of({square(1)}, std::vector<ModelInstance>(count, place(0, 1)));
    };
    EXPECT_TRUE(scene::build_batches(crowded(65'536), UINT64_MAX, never));
    EXPECT_EQ(scene::build_batches(crowded(65'537), UINT64_MAX, never).error(), normals::batch_budget_text);
}

TEST(SceneBatches, RadiusHomeViewAndNotes) {
    // Equal bounds give the least radius; a flat model takes its radius from the other axes.
    EXPECT_EQ(scene::build_batches(model_of({square(1)}, {}, {{1, 1, 1}, {1, 1, 1}}), UINT64_MAX, never)->scale, 0.01f);
    EXPECT_EQ(scene::build_batches(model_of({square(1)}, {}, {{0, 0, 0}, {6, 8, 0}}), UINT64_MAX, never)->scale, 5.0f);

    using korvel_vuve::metadata::HomeCamera;
    const auto with_home = [](std::optional<HomeCamera> home, std::optional<std::string> note = std::nullopt) {
        ResidentModel m = model_of({square(1)}, {});
        m.home_view = home;
        m.home_view_note = note;
        m.appearance.materials.resize(2);
        m.appearance.materials[1].opacity = 0.5f;
        m.appearance.notes.assign(32, "note");
        return *scene::build_batches(std::move(m), UINT64_MAX, never);
    };
    const HomeCamera good{HomeCamera::FieldOfView::Present, 1.0, {5, -20, 1}, {0, 1, 0}};
    HomeCamera missing = good;
    missing.field_of_view_state = HomeCamera::FieldOfView::Absent;
    HomeCamera invalid = good;
    invalid.field_of_view_state = HomeCamera::FieldOfView::Invalid;
    HomeCamera unusable = good;
    unusable.direction = {0, 2, 0};

    const auto none = with_home(std::nullopt);
    EXPECT_EQ(none.home_camera, korvel_app::camera::default_view());
    EXPECT_FALSE(none.home_note);
    // The translucency note is added beyond the 32 notes.
    ASSERT_EQ(none.appearance->notes.size(), 33u);
    EXPECT_EQ(none.appearance->notes.back(),
              "Translucent source surfaces blend but do not cast shadows; proportional/colored shadow transmission unsupported");

    const auto published = with_home(good);
    EXPECT_EQ(published.home_camera.diagonal_fov, 1.0f);
    EXPECT_EQ(published.home_camera.zoom, 1.0f);
    EXPECT_FALSE(published.home_note);
    const auto eye = korvel_app::camera::projection_extent(published.home_camera, published.scale, 1).eye;
    EXPECT_NEAR(eye[2], 25, 1e-4);

    const auto kind_one = with_home(missing);
    EXPECT_FALSE(kind_one.home_camera.diagonal_fov);
    EXPECT_EQ(kind_one.home_camera.yaw, 0);
    EXPECT_EQ(kind_one.home_note, "Published projection missing; viewer 60° vertical FOV");
    EXPECT_EQ(with_home(invalid).home_note, "Published projection unsupported; viewer 60° vertical FOV");
    const auto refused = with_home(unusable);
    EXPECT_EQ(refused.home_camera, korvel_app::camera::default_view());
    EXPECT_EQ(refused.home_note, "Published Home pose exceeds supported viewer coordinates");
    EXPECT_EQ(with_home(unusable, "from the model").home_note, "from the model");
}

TEST(SceneAssembly, LeaseZonesAndMeasure) {
    const ResourceLedger ledger = ResourceLedger::unbounded();
    // Rooms with and without listed edges; one zone identity no batch carries.
    ResidentModel model = model_of({square(1), square(2), square(3)},
                                   {place(0, 7), place(1, 8), place(2, 9), place(0, 10)});
    model.rooms = {guid(7), guid(8), guid(99)};
    model.room_edges[guid(2)] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
    model.element_classes = {{guid(9), 1}};
    const auto built = scene::build(resident(std::move(model), ledger), never);
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(built->zones->identities, (std::set<korvel_vuve::Guid>{guid(7), guid(8)}));
    EXPECT_FALSE(built->zones->all_zones);
    EXPECT_EQ(built->zones->outlines.size(), 2u);
    EXPECT_EQ(scene::zone_outline(*built->zones, guid(2), square(2).part_identity)->size(), 8u);
    const auto& batches = *built->instances;
    ASSERT_EQ(batches.size(), 4u);
    EXPECT_TRUE(scene_zones::outline_for(*built->zones, batches[0]));
    EXPECT_FALSE(scene_zones::outline_for(*built->zones, batches[2]));  // not a zone
    EXPECT_FALSE(scene_zones::outline_for(*built->zones, batches[3]));  // placed outside the rooms
    EXPECT_EQ(built->element_classes->size(), 1u);
    ASSERT_EQ(built->instance_bounds->size(), 4u);
    EXPECT_EQ((*built->instance_bounds)[0], (scene::InstanceBounds{-5, -1, 4, -4, -1, 5}));
    // The scene's lease holds exactly the measure, at the retained stage; the model's lease is gone.
    ASSERT_TRUE(built->lease);
    EXPECT_EQ(built->lease->host_bytes(), *scene_memory::measure(*built));
    EXPECT_EQ(built->lease->lifetime(), korvel_content::reservation::ResourceLifetime::Retained);
    EXPECT_EQ(built->lease->category(), korvel_content::reservation::ResourceCategory::ModelScene);
    EXPECT_EQ(host_used(ledger), built->lease->host_bytes());
    // A shared mesh is counted once.
    const auto measured_with = [&](std::size_t extra) {
        auto list = std::make_shared<std::vector<SceneBatch>>();
        list->reserve(8);
        list->insert(list->end(), batches.begin(), batches.end());
        for (std::size_t i = 0; i < extra; ++i) list->push_back(batches[0]);
        scene::Scene copy = *built;
        copy.instances = list;
        return *scene_memory::measure(copy);
    };
    EXPECT_EQ(measured_with(0), measured_with(2));
    // Loading's fields are left to loading.
    EXPECT_FALSE(built->section);
    EXPECT_FALSE(built->section_plane);
    EXPECT_FALSE(built->sky_visibility);

    // Without placements (as legacy models come): zone definitions by their element, outlines
    // about the scene centre like their meshes.
    ModelDefinition room = square(5);
    room.element_identity = guid(50);
    ModelDefinition wall = square(6);
    wall.element_identity = guid(60);
    ResidentModel unplaced_model = model_of({room, wall}, {});
    unplaced_model.rooms = {guid(50)};
    const auto unplaced = scene::build(resident(std::move(unplaced_model), ledger), never);
    ASSERT_TRUE(unplaced) << unplaced.error();
    EXPECT_EQ(unplaced->zones->identities, (std::set<korvel_vuve::Guid>{guid(50)}));
    const auto* outline = scene::zone_outline(*unplaced->zones, guid(5), square(5).part_identity);
    ASSERT_TRUE(outline);
    ASSERT_EQ(outline->size(), 8u);
    EXPECT_EQ((*outline)[0], (std::array<float, 3>{-5, -1, 5}));
    EXPECT_EQ((*outline)[1], (std::array<float, 3>{-5, -1, 4}));
    EXPECT_EQ((*unplaced->instances)[0].mesh->positions[0], (*outline)[0]);
    EXPECT_TRUE(scene_zones::outline_for(*unplaced->zones, (*unplaced->instances)[0]));

    // A model of nothing but zones; without rooms there are no zones at all.
    ResidentModel rooms_only = model_of({square(1)}, {place(0, 7)});
    rooms_only.rooms = {guid(7)};
    EXPECT_TRUE(scene::build(resident(std::move(rooms_only), ledger), never)->zones->all_zones);
    const auto plain = scene::build(resident(model_of({square(1)}, {place(0, 7)}), ledger), never);
    ASSERT_TRUE(plain) << plain.error();
    // By hand: the estimate 64 × 6 + 128 + 12 × 2 (the square), 512 × 2, 560 (one batch), 640 (one
    // piece), 512 (one definition), 4,096 and 88 (an empty appearance); the measure 624 (the
    // record), 128 (one batch), 12 × 8 + 12 × 8 + 4 × 6 + 112 (six vertices in arrays of 8, six
    // indices), 48 + 64 (the bounds) and 88.
    EXPECT_EQ(*scene_memory::estimate(model_of({square(1)}, {place(0, 7)})), 7'456u);
    EXPECT_EQ(plain->lease->host_bytes(), 1'280u);
    EXPECT_TRUE(plain->zones->identities.empty());
    EXPECT_TRUE(plain->zones->outlines.empty());
    EXPECT_FALSE(plain->zones->all_zones);
}

TEST(SceneAssembly, RefusalAndCancellation) {
    // A refused admission builds nothing and keeps the ledger's text; the model's lease goes too.
    const ResourceLedger small(2'000, 0, false);
    const auto refused = scene::build(resident(model_of({square(1)}, {place(0, 1)}), small), never);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Resource allocation needs ")) << refused.error();
    EXPECT_EQ(host_used(small), 0u);
    EXPECT_EQ(scene::build(scene::ResidentGeometry{}, never).error(), scene::missing_model_text);
    EXPECT_EQ(scene::build({std::make_shared<ResidentModel>(model_of({square(1)}, {})), nullptr}, never).error(),
              scene::unaccounted_model_text);

    // Cancelling at every poll in turn: each stage answers with its own text and leaves neither
    // lease in the ledger.
    const auto zoned = [] {
        ResidentModel m = model_of({square(1), square(2)}, {place(0, 7), place(1, 8)});
        m.rooms = {guid(7)};
        return m;
    };
    const ResourceLedger ledger = ResourceLedger::unbounded();
    std::uint64_t polls = 0;
    ASSERT_TRUE(scene::build(resident(zoned(), ledger), [&] {
        ++polls;
        return false;
    }));
    std::set<std::string> texts;
    for (std::uint64_t stop = 1; stop <= polls; ++stop) {
        std::uint64_t calls = 0;
        const auto cancelled = scene::build(resident(zoned(), ledger), [&] { return ++calls >= stop; });
        ASSERT_FALSE(cancelled);
        texts.insert(cancelled.error());
        EXPECT_EQ(host_used(ledger), 0u);
    }
    EXPECT_EQ(texts, (std::set<std::string>{"Zone outline preparation canceled", "Model loading canceled",
                                            "Model preparation canceled"}));
}
