// A prepared model becomes a scene: materials and their textures, mesh checks, the vertex and
// placement budgets, the placement walk (transforms, mirrored placements, layers, hidden
// instances, elements, the cancel check every 4,096 nodes), environments, saved views and
// planes; and the outer stages over whole files: the file budget and the fault guard.

#include "korvel_skp/geometry/scene_build.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "korvel_skp/elements.hpp"
#include "korvel_testkit/decoded_model.hpp"
#include "korvel_testkit/skp_writer.hpp"
#include "korvel_testkit/vff_writer.hpp"
#include "skp_source.hpp"

namespace scene_build_test {
namespace {

namespace geometry = korvel_skp::geometry;
namespace hierarchy = korvel_skp::prepare::hierarchy;
namespace build = korvel_testkit::decoded;
using korvel_skp::SkpFailureKind;
using korvel_skp::SkpScene;

using Result = std::expected<SkpScene, korvel_skp::SkpFailure>;

// Gives "" for a scene, so the tables of cases below can write "" for "must succeed" and compare
// both outcomes with one EXPECT_EQ.
std::string failure(const Result& r) { return r ? "" : r.error().message; }

// Takes a built model through the same preparation and hierarchy steps as library code provides,
// in contrast to hand_made below. A failed hierarchy is recorded as a test failure and leaves p
// with its hierarchy unfilled.
geometry::SkpPreparedModel prepared(const build::ModelBuilder& m) {
    geometry::SkpPreparedModel p = geometry::prepare_from_decoded(m.model);
    auto h = hierarchy::build_hierarchy(m.model, {});
    EXPECT_TRUE(h) << h.error()->text();
    if (h) p.hierarchy = std::move(*h);
    return p;
}

// One primitive's lists: by default a triangle of material 0 with normals and texture
// coordinates.
struct Part {
    // Positions, normals and texture coordinates run in parallel, one entry per vertex. Tests that
    // change the length of one list change the others too, unless the mismatch is the point.
    std::vector<hierarchy::Float3> positions{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    std::vector<hierarchy::Float3> normals{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    std::vector<std::array<float, 2>> uvs{{0, 1}, {1, 1}, {0.25f, 0.75f}};
    // Indices count from the part's own first vertex; definition() does not shift them, the scene
    // build does.
    std::vector<std::array<std::uint32_t, 3>> triangles{{0, 1, 2}};
    // The first triangle of a run also counts from the part's start, but this one is shifted by
    // definition().
    std::vector<korvel_skp::SkpFaceRun> face_runs;
    std::uint64_t material = 0;
};
Part triangle() { return {}; }

// A hand-made hierarchy: one material, the given definitions and a root whose children name
// the given meshes.
geometry::SkpPreparedModel hand_made(std::vector<hierarchy::SkpPreparedDefinition> definitions, std::vector<std::string> placed) {
    // Goes past the preparation steps, so a test can hand the scene build hierarchies that are
    // inconsistent on purpose. The placed names are not compared with the definitions, which is
    // how a placement of an unknown mesh is made.
    geometry::SkpPreparedModel p;
    p.visibility.layers = {{"Layer0", false}};
    // Sits at index 0, the default material of a Part, and has no texture. Any other material
    // index is therefore missing unless a test replaces the list.
    p.hierarchy.materials.push_back({std::nullopt, {0.5, 0.5, 0.5, 1}});
    p.hierarchy.definitions = std::move(definitions);
    for (auto& name : placed) {
        hierarchy::SkpNode node;
        node.mesh = std::move(name);
        p.hierarchy.root.children.push_back(std::move(node));
    }
    return p;
}

// A definition whose lists hold the parts one after the other, as the hierarchy makes them.
hierarchy::SkpPreparedDefinition definition(std::string name, std::vector<Part> parts, std::int64_t number = 1) {
    // Each primitive is a window into the shared lists. Two default triangles give the windows {0,
    // 3, 0, 1} and {3, 3, 1, 1}: first vertex, vertex count, first triangle, triangle count, with
    // the material after them.
    hierarchy::SkpPreparedDefinition d;
    d.scope = 1;
    d.number = number;
    d.mesh_name = std::move(name);
    auto& lists = d.lists;
    for (Part& part : parts) {
        // The starts are the list lengths before this part is added, so this and the shift of the
        // face runs must come before the inserts. Lengths are taken from the positions: a part
        // with too few normals leaves the normals list short.
        d.primitives.push_back({lists.positions.size(), part.positions.size(), lists.triangles.size(), part.triangles.size(), part.material});
        for (auto& run : part.face_runs) run.first_triangle += lists.triangles.size();
        lists.positions.insert(lists.positions.end(), part.positions.begin(), part.positions.end());
        lists.normals.insert(lists.normals.end(), part.normals.begin(), part.normals.end());
        lists.uvs.insert(lists.uvs.end(), part.uvs.begin(), part.uvs.end());
        lists.triangles.insert(lists.triangles.end(), part.triangles.begin(), part.triangles.end());
        lists.face_runs.insert(lists.face_runs.end(), part.face_runs.begin(), part.face_runs.end());
    }
    return d;
}

// A placed mesh's box is the smallest and largest of its positions on each axis, wherever they
// lie among the positions: counts below, at and past a multiple of four, each axis's extremes at
// every place.
TEST(SkpScene, BoundsOfTheMeshPositions) {
    // One position is the case where the smallest and the largest corner are the same point.
    for (const std::size_t count : {1u, 3u, 7u, 8u, 9u, 12u, 13u, 14u, 31u}) {
        for (std::size_t extreme = 0; extreme < count; ++extreme) {
            SCOPED_TRACE(testing::Message() << count << " positions, extremes at " << extreme);
            Part part;
            part.positions.clear();
            for (std::size_t i = 0; i < count; ++i) {
                const float f = static_cast<float>(i);
                // x rises, y falls and z changes sign, so the extremes that are not planted lie at
                // different places for each axis. The steps are multiples of an eighth, which a
                // float holds exactly, so the box can be compared without a tolerance.
                part.positions.push_back({f * 0.5f - 1, 2 - f * 0.25f, (i % 3 == 0 ? -f : f) * 0.125f});
            }
            // The largest x, the smallest y and the largest z at one place.
            part.positions[extreme] = {100, -100, 50};
            // Normals and texture coordinates are brought to the same count, so the lists stay
            // complete and the positions are all that varies.
            part.normals.assign(count, {0, 0, 1});
            part.uvs.assign(count, {0, 0});
            // The index 0 is valid even with one position, and a mesh without triangles would be
            // dropped. The other positions belong to no triangle and still have to count for the
            // box.
            part.triangles = {{0, 0, 0}};
            // The expected box comes from a plain loop, starting from values beyond all positions
            // used. For 3 positions with the extremes at 1 the points are (-1, 2, 0), (100, -100,
            // 50) and (0, 1.5, 0.25), so the box runs from (-1, -100, 0) to (100, 2, 50).
            korvel_skp::Vec3 low{1e9, 1e9, 1e9}, high{-1e9, -1e9, -1e9};
            for (const auto& p : part.positions)
                for (std::size_t a = 0; a < 3; ++a) {
                    low[a] = std::min(low[a], double{p[a]});
                    high[a] = std::max(high[a], double{p[a]});
                }
            const auto scene = geometry::assemble_scene(hand_made({definition("m", {part})}, {"m"}), {}, {});
            ASSERT_TRUE(scene) << failure(scene);
            EXPECT_EQ(scene->bounds.min, low);
            EXPECT_EQ(scene->bounds.max, high);
        }
    }
}

// An empty model is a valid scene and not a failure.
TEST(SkpScene, NothingToDraw) {
    build::ModelBuilder m;
    const auto scene = geometry::assemble_scene(prepared(m), {}, {});
    ASSERT_TRUE(scene) << failure(scene);
    EXPECT_TRUE(scene->meshes.empty());
    EXPECT_TRUE(scene->placements.empty());
    // With no placement to measure, both corners are zero rather than the inverted limits a search
    // for extremes would start from.
    EXPECT_EQ(scene->bounds.min, (korvel_skp::Vec3{0, 0, 0}));
    EXPECT_EQ(scene->bounds.max, (korvel_skp::Vec3{0, 0, 0}));
    EXPECT_EQ(scene->camera_note, "SketchUp view has no saved camera");
    EXPECT_EQ(scene->geo.city, "Boulder (CO)");
    EXPECT_EQ(scene->decoded_settings, (std::array<std::uint8_t, 10>{}));
    ASSERT_EQ(scene->visibility.groups.size(), 1u);  // the empty group
    ASSERT_EQ(scene->visibility.layers.size(), 1u);
    EXPECT_EQ(scene->elements.elements.size(), 1u);  // the model itself
}

TEST(SkpScene, MaterialsAndTextures) {
    auto p = hand_made({}, {});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each entry is a texture key and a colour. The keys 0 and 1 are positions in the texture list
    // filled below; 7 lies past its end.
    p.hierarchy.materials = {{0, {nan, 0, 0, 1}}, {0, {0, 0, nan, 1}}, {1, {-0.5, 1.5, 0.25, 1}}, {0, {1, 1, 1, 1}}, {7, {1, 1, 1, 1}}};
    p.hierarchy.textures.push_back({std::make_shared<const korvel_testkit::Bytes>(build::png_header(4, 2)), "image/png", "a.png", std::nullopt});
    // Declared as image/png, yet refused: the declared type alone does not get an image accepted.
    p.hierarchy.textures.push_back({std::make_shared<const korvel_testkit::Bytes>(korvel_testkit::ascii("GIF89a")), "image/png", "b.gif", std::nullopt});
    const auto scene = geometry::assemble_scene(std::move(p), {}, {});
    ASSERT_TRUE(scene) << failure(scene);
    ASSERT_EQ(scene->materials.size(), 5u);
    // One channel that is not a number replaces the whole colour by gray, whether it is the first
    // channel or the third.
    EXPECT_EQ(scene->materials[0].color, (std::array<float, 4>{0.8f, 0.8f, 0.8f, 1}));
    EXPECT_EQ(scene->materials[1].color, (std::array<float, 4>{0.8f, 0.8f, 0.8f, 1}));
    // Finite values outside 0 to 1 are clamped instead: -0.5 becomes 0, 1.5 becomes 1 and 0.25
    // stays.
    EXPECT_EQ(scene->materials[2].color, (std::array<float, 4>{0, 1, 0.25f, 1}));
    // The id is built from the material's position in the list, here 3.
    EXPECT_EQ(scene->materials[3].id, korvel_skp::SkpIdBuilder("material").add(std::uint64_t{3}).id());
    // Key 0 is loaded once and shared; key 1 is refused, key 7 is not in the table.
    EXPECT_EQ(scene->material_textures,
              (std::vector<std::optional<std::uint64_t>>{0, 0, std::nullopt, 0, std::nullopt}));
    // Three materials name key 0 and one texture comes out; the refused image takes no place in
    // the list.
    ASSERT_EQ(scene->textures.size(), 1u);
    EXPECT_EQ(scene->textures[0].width, 4u);
    // The gray warning appears once although two materials cause it. A texture that cannot be used
    // costs a warning and not the scene.
    EXPECT_EQ(scene->warnings, (std::vector<std::string>{"SketchUp material color is not finite; using neutral gray",
                                                         "SketchUp texture b.gif: only PNG and JPEG images are supported; using material colors",
                                                         "SketchUp texture 7 is missing; using material colors"}));
}

TEST(SkpScene, MeshChecks) {
    auto short_normals = triangle();
    // Two normals for three vertices.
    short_normals.normals.resize(2);
    auto outside = triangle();
    // The part has the vertices 0 to 2, so 3 is the first index outside it.
    outside.triangles = {{0, 1, 3}};
    auto other_material = triangle();
    // hand_made() provides material 0 and no other.
    other_material.material = 1;
    auto infinite = triangle();
    infinite.positions[1][1] = std::numeric_limits<float>::infinity();
    auto not_a_number = triangle();
    not_a_number.positions[2][2] = std::numeric_limits<float>::quiet_NaN();
    auto empty = triangle();
    empty.triangles.clear();
    auto ragged = definition("mesh_0", {triangle()});
    // The primitive now claims four vertices while the lists hold three. It is changed after
    // definition() has run, which would otherwise derive a matching count.
    ragged.primitives[0].vertex_count = 4;
    auto ragged_triangles = definition("mesh_0", {triangle()});
    ragged_triangles.primitives[0].triangle_count = 2;
    // An empty failure means that the scene must be built.
    struct Case {
        const char* name;
        std::vector<hierarchy::SkpPreparedDefinition> definitions;
        std::vector<std::string> placed;
        std::string failure;
    };
    // The order matters: the case of the dropped mesh is used again below by its index 8. Most
    // failing cases place nothing, which shows that definitions are checked whether or not they
    // are placed.
    const Case cases[] = {
        {"duplicate mesh names", {definition("mesh_0", {triangle()}), definition("mesh_0", {triangle()}, 2)}, {},
         "SketchUp geometry: duplicate mesh resource mesh_0"},
        {"index equal to the vertex count", {definition("mesh_0", {outside})}, {}, "SketchUp geometry: triangle index outside its primitive"},
        {"missing material", {definition("mesh_0", {other_material})}, {}, "SketchUp geometry: primitive refers to a missing material"},
        {"positions one short", {ragged}, {}, "SketchUp geometry: vertex positions are incomplete or not finite"},
        {"infinite position", {definition("mesh_0", {infinite})}, {}, "SketchUp geometry: vertex positions are incomplete or not finite"},
        {"position not a number", {definition("mesh_0", {triangle(), not_a_number})}, {},
         "SketchUp geometry: vertex positions are incomplete or not finite"},
        {"triangles one short", {ragged_triangles}, {}, "SketchUp geometry: triangle indices are incomplete"},
        {"an unknown mesh", {definition("mesh_0", {triangle()})}, {"mesh_9"}, "SketchUp geometry: placement of unknown mesh mesh_9"},
        {"a dropped mesh is skipped", {definition("mesh_0", {empty}), definition("mesh_1", {triangle()}, 2)}, {"mesh_0", "mesh_1"}, ""},
        {"short normals", {definition("mesh_0", {triangle(), short_normals})}, {"mesh_0"}, ""},
    };
    // The definitions are copied for each call, so a case can be built a second time afterwards.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto scene = geometry::assemble_scene(hand_made(c.definitions, c.placed), {}, {});
        EXPECT_EQ(failure(scene), c.failure);
        if (!scene) {
            EXPECT_EQ(scene.error().kind, SkpFailureKind::Malformed);
        }
    }
    // mesh_0 has no triangles, so it is left out and its placement goes with it. One mesh and one
    // placement remain of two each.
    const auto dropped = geometry::assemble_scene(hand_made(cases[8].definitions, cases[8].placed), {}, {});
    ASSERT_EQ(dropped->meshes.size(), 1u);
    ASSERT_EQ(dropped->placements.size(), 1u);
    // The index is the one after the drop: mesh_1 has moved up to 0.
    EXPECT_EQ(dropped->placements[0].mesh, 0u);
    // The ids come from the definition's number and the mesh's name, not from its index, so the
    // dropped mesh before it does not change them.
    EXPECT_EQ(dropped->meshes[0].definition_id, korvel_skp::SkpIdBuilder("definition").add(std::uint64_t{2}).id());
    EXPECT_EQ(dropped->meshes[0].mesh_id, korvel_skp::SkpIdBuilder("mesh").add(std::string_view("mesh_1")).id());

    // Two primitives: the second's triangles shift by the first's vertices; one without usable
    // normals empties the mesh's normals, positions and triangles stay.
    auto second = short_normals;
    // The run starts at triangle 0 of its part; definition() moves it to 1, behind the first
    // part's one triangle.
    second.face_runs.push_back({nullptr, 0, 1});
    const auto both = geometry::assemble_scene(hand_made({definition("mesh_0", {triangle(), second})}, {"mesh_0"}), {}, {});
    ASSERT_TRUE(both) << failure(both);
    const auto& mesh = both->meshes[0];
    EXPECT_EQ(mesh.positions.size(), 6u);
    // There are five normals for six vertices. The list is given up for the whole mesh, including
    // the first primitive, whose own normals were complete.
    EXPECT_TRUE(mesh.normals.empty());
    ASSERT_EQ(mesh.uvs.size(), 6u);
    EXPECT_EQ(mesh.uvs[2], (std::array<float, 2>{0.25f, 0.75f}));
    // The part's {0, 1, 2} plus the three vertices of the first primitive.
    EXPECT_EQ(mesh.triangles[1], (std::array<std::uint32_t, 3>{3, 4, 5}));
    ASSERT_EQ(mesh.submeshes.size(), 2u);
    EXPECT_EQ(mesh.submeshes[1].first_triangle, 1u);
    // Face runs are kept beside the meshes, under the mesh id, and count triangles over the whole
    // mesh.
    EXPECT_EQ(both->face_runs.at(mesh.mesh_id).at(0).first_triangle, 1u);
    EXPECT_EQ(both->bounds.max, (korvel_skp::Vec3{1, 1, 0}));
}

// A normal or texture coordinate that is not finite, wherever it lies in its list, leaves that
// list out of the mesh; the positions and triangles stay.
TEST(SkpScene, ListsWithValuesThatAreNotFinite) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        bool normal;  // else a texture coordinate
        // The vertex counts over all three parts, the axis within the vertex. Vertex 8, axis 2 is
        // normal value 8 * 3 + 2 = 26, past the six full runs of four that end at 23; vertex 8,
        // axis 1 is coordinate value 8 * 2 + 1 = 17, past the four runs that end at 15.
        std::size_t vertex, axis;
        float value;
    };
    // Three triangles: 27 normal values and 18 texture coordinate values, so the last ones lie
    // past the last full run of four.
    const Case cases[] = {
        {"first normal", true, 0, 0, nan},    {"normal in a run", true, 4, 1, inf},  {"last normal", true, 8, 2, -inf},
        {"first coordinate", false, 0, 0, inf}, {"coordinate in a run", false, 3, 1, nan}, {"last coordinate", false, 8, 1, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Part> parts{triangle(), triangle(), triangle()};
        // Three vertices to a part: vertex 4 is vertex 1 of part 1, and vertex 8 is vertex 2 of
        // part 2.
        Part& hit = parts[c.vertex / 3];
        if (c.normal) hit.normals[c.vertex % 3][c.axis] = c.value;
        else hit.uvs[c.vertex % 3][c.axis] = c.value;
        const auto scene = geometry::assemble_scene(hand_made({definition("mesh_0", parts)}, {"mesh_0"}), {}, {});
        ASSERT_TRUE(scene) << failure(scene);
        const auto& mesh = scene->meshes.at(0);
        EXPECT_EQ(mesh.positions.size(), 9u);
        EXPECT_EQ(mesh.triangles.size(), 3u);
        // Just the list that was hit is emptied; the other keeps its nine entries.
        EXPECT_EQ(mesh.normals.size(), c.normal ? 0u : 9u);
        EXPECT_EQ(mesh.uvs.size(), c.normal ? 9u : 0u);
    }
}

TEST(SkpScene, Budgets) {
    // Six vertices in two meshes, one of them never placed: the total counts it.
    const std::vector<hierarchy::SkpPreparedDefinition> two = {definition("mesh_0", {triangle()}), definition("mesh_1", {triangle()}, 2)};
    // The budget is inclusive: six vertices pass with a budget of 6 and fail with 5.
    for (const auto& [vertices, message] : {std::pair<std::uint64_t, std::string>{6, ""}, {5, "SketchUp model exceeds 5 vertices"}}) {
        korvel_skp::SkpBudgets budgets;
        budgets.vertices = vertices;
        const auto scene = geometry::assemble_scene(hand_made(two, {"mesh_0"}), budgets, {});
        EXPECT_EQ(failure(scene), message);
        // Exceeding a budget has its own kind, apart from the malformed input of the mesh checks.
        if (!scene) {
            EXPECT_EQ(scene.error().kind, SkpFailureKind::OverBudget);
        }
    }
    // Placements are counted one by one and not by mesh: three placements of two meshes pass with
    // 3 and fail with 2.
    for (const auto& [placements, message] : {std::pair<std::uint64_t, std::string>{3, ""}, {2, "SketchUp model exceeds 2 placements"}}) {
        korvel_skp::SkpBudgets budgets;
        budgets.placements = placements;
        const auto scene = geometry::assemble_scene(hand_made(two, {"mesh_0", "mesh_1", "mesh_0"}), budgets, {});
        EXPECT_EQ(failure(scene), message);
        if (scene) {
            EXPECT_EQ(scene->placements.size(), 3u);
        }
    }
}

// Enough vertices that the definitions' meshes are made on several threads: the scene is the
// one a single thread makes, and a failure is the first in definition order, whichever mesh a
// thread made first.
TEST(SkpScene, MeshesMadeOnSeveralThreads) {
    Part large = triangle();
    // resize keeps the first three entries and fills the rest, so the default triangle's corners
    // stay as they were.
    large.positions.resize(70'000, {1, 2, 3});
    large.normals.resize(70'000, {0, 0, 1});
    large.uvs.resize(70'000, {0.5f, 0.5f});
    // The second triangle uses the last three vertices, so an index at the far end of the list is
    // compared as well.
    large.triangles = {{0, 1, 2}, {69'997, 69'998, 69'999}};
    // Reversed corners, so that the shifted triangle is recognisable in the result: {2, 1, 0}
    // becomes {5, 4, 3} behind the three vertices of the first part.
    auto second = triangle();
    second.triangles = {{2, 1, 0}};
    // Only definitions of some thousands of vertices have their meshes made ahead: the failing
    // ones are as large, the first one stays small and is made in order.
    const auto sized = [](Part part) {
        part.positions.resize(5'000, {1, 2, 3});
        part.normals.resize(5'000, {0, 0, 1});
        part.uvs.resize(5'000, {0.5f, 0.5f});
        return part;
    };
    auto other_material = sized(triangle());
    other_material.material = 1;
    auto ragged = definition("mesh_3", {sized(triangle())}, 4);
    // One more than the 5,000 positions that are there.
    ragged.primitives[0].vertex_count = 5'001;
    // Builds a new model for each call, since assembling takes the model over. The tail follows
    // the two valid definitions, so its faults come later in definition order.
    const auto models = [&](std::vector<hierarchy::SkpPreparedDefinition> tail) {
        std::vector<hierarchy::SkpPreparedDefinition> all = {definition("mesh_0", {triangle(), second}), definition("mesh_1", {large}, 2)};
        for (auto& d : tail) all.push_back(std::move(d));
        // Placed in the reverse of the definition order; the meshes are still expected in
        // definition order, with mesh_0 first.
        return hand_made(std::move(all), {"mesh_1", "mesh_0"});
    };
    korvel_skp::SkpBudgets one, many;
    // The two budgets differ in the thread count alone, so a difference between the scenes comes
    // from the threading.
    one.threads = 1;
    many.threads = 8;

    const auto alone = geometry::assemble_scene(models({}), one, {});
    const auto shared = geometry::assemble_scene(models({}), many, {});
    ASSERT_TRUE(alone) << failure(alone);
    ASSERT_TRUE(shared) << failure(shared);
    ASSERT_EQ(shared->meshes.size(), 2u);
    for (std::size_t m = 0; m < 2; ++m) {
        // Compared list by list with exact equality: the threads may not change even the order of
        // the values.
        const auto &a = alone->meshes[m], &b = shared->meshes[m];
        EXPECT_EQ(a.mesh_id, b.mesh_id);
        EXPECT_EQ(a.positions, b.positions);
        EXPECT_EQ(a.normals, b.normals);
        EXPECT_EQ(a.uvs, b.uvs);
        EXPECT_EQ(a.triangles, b.triangles);
        EXPECT_EQ(a.submeshes.size(), b.submeshes.size());
    }
    EXPECT_EQ(shared->meshes[0].triangles[1], (std::array<std::uint32_t, 3>{5, 4, 3}));
    EXPECT_EQ(alone->bounds.min, shared->bounds.min);
    EXPECT_EQ(alone->bounds.max, shared->bounds.max);

    struct Case {
        const char* name;
        std::vector<hierarchy::SkpPreparedDefinition> tail;
        std::uint64_t vertices;
        std::string failure;
    };
    // Each case holds a later failure that a thread could meet first. In the last one the first
    // two definitions have 6 + 70,000 vertices, so the budget of 70,000 is already exceeded before
    // the ragged mesh_3 has its turn.
    const Case cases[] = {
        {"the first of two failures", {definition("mesh_2", {other_material}, 3), ragged},
         16'777'216, "SketchUp geometry: primitive refers to a missing material"},
        {"a failure after a duplicate name", {definition("mesh_0", {sized(triangle())}, 3), ragged},
         16'777'216, "SketchUp geometry: duplicate mesh resource mesh_0"},
        {"the vertex budget before a later failure", {ragged}, 70'000, "SketchUp model exceeds 70000 vertices"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs with one thread and with eight and must give the same message. The loop
        // works on copies, so the vertex limit set here does not stay in one or many.
        for (korvel_skp::SkpBudgets budgets : {one, many}) {
            budgets.vertices = c.vertices;
            EXPECT_EQ(failure(geometry::assemble_scene(models(c.tail), budgets, {})), c.failure);
        }
    }
}

TEST(SkpScene, PlacementWalk) {
    auto p = hand_made({definition("mesh_0", {triangle()})}, {"mesh_0", "mesh_0", "mesh_0", "mesh_0"});
    // Positions matter here, as groups name layers by them: Layer0 is 0, Walls is 1 and Roof is 2.
    p.visibility.layers = {{"Layer0", false}, {"Walls", false}, {"Roof", true}};
    auto& nodes = p.hierarchy.root.children;
    // Three rows of four values, with the shift in the last column. This one moves x by 5 and
    // negates z; the determinant is negative, and that makes the placement mirrored.
    nodes[0].transform = {1, 0, 0, 5, 0, 1, 0, 0, 0, 0, -1, 0};  // mirrored
    nodes[0].layer = "Roof";
    nodes[0].guid = "00112233445566778899aabbccddeeff";
    nodes[1].layer = "Layer0";
    // This node is on Layer0, which adds no layer to its group, so the hidden instance is all the
    // group contains.
    nodes[1].visibility = hierarchy::SkpVisibilityTag{1, 55, true};
    nodes[2].layer = "Attic";  // not in the list: no layer
    nodes[3].layer = "Walls";
    // The shear adds y to x, so the axes are no longer at right angles.
    nodes[3].transform = {1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};  // sheared: baked into a copy
    hierarchy::SkpNode nested;
    nested.mesh = "mesh_0";
    nested.guid = "ffeeddccbbaa99887766554433221100";
    nested.layer = "Walls";
    // Moves y by 2 and mirrors nothing itself. Under its parent a point goes to (x, y + 2, z)
    // first and then to (x + 5, y + 2, -z).
    nested.transform = {1, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1, 0};
    // The walk goes into a node's children before its next sibling, so the placements come out as
    // nodes[0], nested, nodes[1], nodes[2], nodes[3].
    nodes[0].children.push_back(nested);
    const auto scene = geometry::assemble_scene(std::move(p), {}, {});
    ASSERT_TRUE(scene) << failure(scene);
    const auto& placed = scene->placements;
    ASSERT_EQ(placed.size(), 5u);
    EXPECT_TRUE(placed[0].mirrored);
    EXPECT_FALSE(placed[2].mirrored);
    // The nested node: the parent's world transform after its own.
    EXPECT_EQ(placed[1].transform, (korvel_skp::Transform{1, 0, 0, 5, 0, 1, 0, 2, 0, 0, -1, 0}));
    // Judged on the combined transform: the nested node takes the mirroring over from its parent.
    EXPECT_TRUE(placed[1].mirrored);
    const auto guid = korvel_skp::elements::element_guid("00112233445566778899aabbccddeeff");
    EXPECT_EQ(placed[0].element, guid);
    // A nested element's id combines the parent's guid with its own, so the same nested guid under
    // another parent gives a different element.
    EXPECT_EQ(placed[1].element, korvel_skp::SkpIdBuilder("nested-placement")
                                     .add(guid)
                                     .add(korvel_skp::elements::element_guid("ffeeddccbbaa99887766554433221100"))
                                     .id());
    const auto root_path = korvel_skp::SkpIdBuilder("path").id();
    // Without a guid the id comes from the path: the parent's path id and the position among its
    // children, here 1.
    EXPECT_EQ(placed[2].element, korvel_skp::SkpIdBuilder("path").add(root_path).add(std::uint64_t{1}).id());
    // Groups: {Roof}, {Roof, Walls}, hidden instance 55, the empty group, {Walls}.
    const auto& groups = scene->visibility.groups;
    ASSERT_EQ(groups.size(), 5u);
    EXPECT_EQ(groups[placed[0].group].layers, (std::vector<std::uint64_t>{2}));
    // The layer of the parent and that of the node are both in the group, in ascending order
    // although the walk meets Roof (2) before Walls (1).
    EXPECT_EQ(groups[placed[1].group].layers, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(groups[placed[2].group].hidden, (std::vector<std::pair<std::uint8_t, std::uint64_t>>{{1, 55}}));
    // An unknown layer name is no failure; the placement falls back to group 0, the empty one.
    EXPECT_EQ(placed[3].group, 0u);
    EXPECT_EQ(groups[placed[4].group].layers, (std::vector<std::uint64_t>{1}));
    // The first value of the tag selects the set, so 55 is in set 1 and set 0 stays empty.
    EXPECT_EQ(*scene->visibility.hidden[1], (std::set<std::uint64_t>{55}));
    EXPECT_TRUE(scene->visibility.hidden[0]->empty());
    // The sheared placement got its own mesh and the identity.
    ASSERT_EQ(scene->meshes.size(), 2u);
    EXPECT_EQ(placed[4].mesh, 1u);
    // The shear is already in the copied vertices. Keeping it in the transform too would apply it
    // twice.
    EXPECT_EQ(placed[4].transform, korvel_skp::identity_transform);
    EXPECT_EQ(scene->elements.elements.size(), 6u);  // the root and five nodes

    // Transforms that are not finite, and a product that overflows.
    auto bad = hand_made({definition("mesh_0", {triangle()})}, {"mesh_0"});
    // The shift along x; one bad value among the twelve is enough.
    bad.hierarchy.root.children[0].transform[3] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(failure(geometry::assemble_scene(std::move(bad), {}, {})), "SketchUp geometry: placement transform is not finite");
    auto huge = hand_made({definition("mesh_0", {triangle()})}, {});
    hierarchy::SkpNode outer, inner;
    // Both transforms are finite, so checking each one alone finds nothing. Their product has
    // 1e400, beyond the largest double of about 1.8e308, and becomes infinite.
    outer.transform = {1e200, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    inner.transform = {1e200, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    inner.mesh = "mesh_0";
    outer.children.push_back(inner);
    huge.hierarchy.root.children.push_back(outer);
    EXPECT_EQ(failure(geometry::assemble_scene(std::move(huge), {}, {})), "SketchUp geometry: nested placements overflow");
}

TEST(SkpScene, CancelEvery4096Nodes) {
    // The scene build asks before the materials and after the meshes; the walk then asks at its
    // 4,096th node (the root is the first).
    for (const auto& [children, cancelled] : {std::pair{4094, false}, {4095, true}}) {
        SCOPED_TRACE(children);
        auto p = hand_made({definition("mesh_0", {triangle()})}, std::vector<std::string>(static_cast<std::size_t>(children), "mesh_0"));
        int calls = 0;
        // Answers yes at the third call. The first two come from the scene build, so the third can
        // come from the walk alone.
        const auto scene = geometry::assemble_scene(std::move(p), {}, [&] { return ++calls == 3; });
        EXPECT_EQ(failure(scene), cancelled ? "SketchUp reading cancelled" : "");
        // Also shows that nothing asks again once the answer was yes.
        EXPECT_EQ(calls, cancelled ? 3 : 2);
    }
}

TEST(SkpScene, EnvironmentsSavedViewsAndPlanes) {
    build::ModelBuilder m;
    // This plane is added before the root's, yet the root's is expected first in the scene.
    m.definition(4, "Cut").entities.planes.push_back({.plane = {0, 0, 1, -10}, .active = true});
    m.model.root.entities.planes.push_back({.plane = {1, 0, 0, 0}});
    m.model.environments = {{.name = "Sky", .identifier = 7}, {.name = "Studio", .identifier = 8}, {.name = "Unused", .identifier = 9}};
    m.model.default_environment = 7;
    korvel_skp::decode::ScenePage view;
    view.name = "Front";
    view.environment = std::uint64_t{8};
    // One object is named twice; the result is a set, so it appears once.
    view.object_refs = {3, 3, 4};
    view.object_refs_second = true;
    // Its hidden layers by the file's numbers: Walls, and one the file does not name.
    view.hidden_layers = {5, 99};
    // The layer is entered twice: layer_order gives it a position, and layer_names ties the file's
    // number 5 to its name. The view's number is turned into a position through that name.
    m.model.layer_order.push_back("Walls");
    m.model.layer_names[5] = "Walls";
    m.model.scenes = {view};
    const auto scene = geometry::assemble_scene(prepared(m), {}, {});
    ASSERT_TRUE(scene) << failure(scene);
    ASSERT_EQ(scene->environments.size(), 3u);
    // 1 marks the model's default environment, 2 one that a saved view uses, and 0 one that
    // neither names.
    EXPECT_EQ(scene->environments[0].usage, 1);
    EXPECT_EQ(scene->environments[1].usage, 2);
    EXPECT_EQ(scene->environments[2].usage, 0);
    ASSERT_EQ(scene->saved_views.size(), 1u);
    EXPECT_EQ(scene->saved_views[0].name, "Front");
    ASSERT_EQ(scene->visibility.scenes.size(), 1u);
    // With object_refs_second set, the view's references come out as hidden objects, while
    // hidden_geometry tests false.
    EXPECT_FALSE(scene->visibility.scenes[0].hidden_geometry);
    EXPECT_EQ(*scene->visibility.scenes[0].hidden_objects, (std::set<std::uint64_t>{3, 4}));
    const auto& layers = scene->visibility.layers;
    // Looked up by name, so the test does not depend on where the scene puts the layer.
    const auto walls = std::find_if(layers.begin(), layers.end(), [](const auto& layer) { return layer.name == "Walls"; });
    ASSERT_NE(walls, layers.end());
    // Exactly one position: the number 99 has no name in the file and is left out without a
    // failure.
    EXPECT_EQ(scene->visibility.scenes[0].hidden_layer_positions,
              std::vector<std::uint64_t>{static_cast<std::uint64_t>(walls - layers.begin())});
    ASSERT_EQ(scene->planes.size(), 2u);
    // A plane of the root has no definition; the other one carries the number of the definition
    // that holds it, 4.
    EXPECT_FALSE(scene->planes[0].definition);
    EXPECT_EQ(scene->planes[1].definition, 4u);
    EXPECT_TRUE(scene->planes[1].active);
    EXPECT_EQ(scene->planes[1].plane[3], -10);
}

TEST(SkpScene, WholeFiles) {
    namespace vff = korvel_testkit::vff;
    // Three vertices, the three edges that join them by number, and a face whose one loop names
    // the edges: a single right triangle with legs of 10.
    const korvel_testkit::Bytes records = vff::box(502, {
        vff::vertex(1, {0, 0, 0}), vff::vertex(2, {10, 0, 0}), vff::vertex(3, {10, 10, 0}), vff::edge(10, 1, 2), vff::edge(11, 2, 3),
        vff::edge(12, 3, 1), vff::face(20, {{{10}, {11}, {12}}}),
    });
    skp_test::BytesSource file(korvel_testkit::skp::package(records));
    const auto scene = geometry::build_scene(file, {}, {});
    ASSERT_TRUE(scene) << failure(scene);
    ASSERT_EQ(scene->meshes.size(), 1u);
    EXPECT_EQ(scene->meshes[0].triangles.size(), 1u);
    EXPECT_EQ(scene->placements.size(), 1u);
    // Lengths in the file are inches and the scene is in metres: 10 * 0.0254 = 0.254. The
    // tolerance allows for positions held as floats.
    EXPECT_NEAR(scene->bounds.max[0], 0.254, 1e-6);

    // The record trees share one budget of records, which the caller may set: one record is
    // the box alone.
    korvel_skp::SkpBudgets records_budget;
    records_budget.record_nodes = 1;
    const auto over_records = geometry::build_scene(file, records_budget, {});
    // Only the end of the message is compared; it names the stage and the record where the count
    // ran out.
    EXPECT_TRUE(failure(over_records).ends_with("VFF record count exceeds the model budget | stage=tlv_walk | record=0/1 | tag=F601 | offset=0x0"))
        << failure(over_records);
    EXPECT_EQ(over_records.error().kind, SkpFailureKind::OverBudget);

    skp_test::BytesSource large(korvel_testkit::skp::package(records));
    // One byte more than the budget of 64 * 1,024 * 1,024. The source merely claims this length,
    // so the refusal rests on the reported length and the test needs no file of that size.
    large.claimed_length = 67'108'865;
    const auto over = geometry::build_scene(large, {}, {});
    EXPECT_EQ(failure(over), "SketchUp file has 67108865 bytes; the budget is 67108864 bytes");
    EXPECT_EQ(over.error().kind, SkpFailureKind::OverBudget);

    // Begins with the signature of a ZIP archive, so the first bytes alone do not make it a model.
    skp_test::BytesSource other(korvel_testkit::ascii("PK\x03\x04 not a model"));
    const auto not_skp = geometry::build_scene(other, {}, {});
    EXPECT_TRUE(failure(not_skp).starts_with("not a SketchUp model: "));
    EXPECT_EQ(not_skp.error().kind, SkpFailureKind::NotSketchUp);
}

TEST(SkpScene, FaultsBecomeFailures) {
    const korvel_testkit::Bytes file = korvel_testkit::skp::package(korvel_testkit::vff::rec(7));
    const auto header = korvel_skp::header::read_header(file).value();
    // The cancel check serves as the way in: it is called from inside the reading, so what it
    // throws rises through the reader like a fault of its own.
    const auto with_text = geometry::read_model_guarded(header, {}, []() -> bool { throw std::runtime_error("index 9 out of range"); });
    ASSERT_FALSE(with_text);
    EXPECT_EQ(with_text.error().message, "SketchUp reader stopped unexpectedly: index 9 out of range");
    EXPECT_EQ(with_text.error().kind, SkpFailureKind::ReaderStopped);
    // An int is not a std::exception and has no text to quote. The guard has to catch it all the
    // same and puts "no message" in its place.
    const auto without = geometry::read_model_guarded(header, {}, []() -> bool { throw 42; });
    EXPECT_EQ(without.error().message, "SketchUp reader stopped unexpectedly: no message");

    // A fault in the stages after the reading does not escape either.
    skp_test::BytesSource source(file);
    int calls = 0;
    const auto late = geometry::build_scene(source, {}, [&]() -> bool {
        // The first three calls answer no, which lets the reading finish; the fourth throws. The
        // build has to ask at least four times for this test to have an error to look at.
        if (++calls > 3) throw std::length_error("vector");
        return false;
    });
    EXPECT_EQ(late.error().kind, SkpFailureKind::ReaderStopped);
}

}  // namespace
}  // namespace scene_build_test
