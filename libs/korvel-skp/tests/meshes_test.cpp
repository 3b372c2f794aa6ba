// Faces into meshes: one builder per appearance, double-sided faces, the plane axes of texture
// coordinates, texture placements, the shared vertex budget, shared vertices; and the
// finishing steps: sheared placements baked into copies, composed transforms, flipped v, the
// small lookups they use, and the entity tables' view.

#include "korvel_skp/geometry/meshes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "korvel_skp/geometry/entity_lookup.hpp"
#include "korvel_skp/geometry/lookups.hpp"
#include "korvel_testkit/decoded_model.hpp"

namespace meshes_test {
namespace {

using korvel_skp::Rgba;
using korvel_skp::SkpTextureTable;
using korvel_skp::decode::Point3;
namespace geometry = korvel_skp::geometry;
namespace build = korvel_testkit::decoded;

struct Built {
    build::ModelBuilder m;
    korvel_skp::decode::EntitySet set;
    SkpTextureTable textures;
    std::uint64_t budget = 1'000'000;
    geometry::MeshInputs inputs;

    korvel_skp::decode::legacy::DecodeResult<geometry::MeshBuilders> run() {
        std::vector<const korvel_skp::decode::DecodedFace*> faces;
        for (const auto& [n, f] : set.faces) faces.push_back(&f);
        return geometry::build_meshes(m.model, set, faces, inputs, textures, budget, {});
    }
};

const std::vector<Point3> triangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

// The parts of a built mesh that a kept vertex table could spoil.
using MeshParts = std::tuple<std::vector<korvel_skp::Vec3>, std::vector<std::array<float, 2>>,
                             std::vector<std::array<std::uint64_t, 3>>, std::vector<korvel_skp::Vec3>>;
std::vector<MeshParts> parts_of(const geometry::MeshBuilders& meshes) {
    std::vector<MeshParts> out;
    for (const auto& [key, mesh] : meshes) out.emplace_back(mesh.positions, mesh.uvs, mesh.triangles, mesh.normals);
    return out;
}

// A strip of `quads` squares, red in front when `red`, so that the front and back sides are two
// builders of one call.
void add_strip(Built& b, int quads, bool red) {
    build::SetBuilder set(b.set);
    for (int i = 0; i < quads; ++i) {
        const double x = i;
        build::FaceSpec face{.loops = {{{x, 0, 0}, {x + 1, 0, 0}, {x + 1, 1, 0}, {x, 1, 0}}}};
        if (red) face.front = 4;
        set.face(face);
    }
}

TEST(SkpMeshes, VertexTableKeptFromCallToCall) {
    // One table through calls of every size, the same vertex numbers and coordinates coming
    // back (a key left from an earlier call would be found instead of entered), against each
    // call with a table of its own.
    geometry::VertexTable table;
    for (const auto& [quads, red] : std::vector<std::pair<int, bool>>{{1, false}, {600, true}, {3, true}, {600, true}, {40, false}, {2000, true}}) {
        Built kept, fresh;
        for (Built* b : {&kept, &fresh}) {
            b->m.material(4, {.name = "Red"});
            add_strip(*b, quads, red);
        }
        std::vector<const korvel_skp::decode::DecodedFace*> faces;
        for (const auto& [n, f] : kept.set.faces) faces.push_back(&f);
        const auto with_table = geometry::build_meshes(kept.m.model, kept.set, faces, kept.inputs, kept.textures, kept.budget, {}, table);
        const auto alone = fresh.run();
        ASSERT_TRUE(with_table) << quads;
        ASSERT_TRUE(alone) << quads;
        EXPECT_EQ(with_table->size(), red ? 2u : 1u);
        EXPECT_EQ(parts_of(*with_table), parts_of(*alone)) << quads;
        // Shared corners are one vertex per side: a strip of n squares has 2n + 2 corners.
        EXPECT_EQ(with_table->begin()->second.positions.size(), static_cast<std::size_t>(2 * quads + 2)) << quads;
        EXPECT_EQ(kept.budget, fresh.budget) << quads;
    }
}

// A fan of `n` faces round an apex, each in a plane of its own, gives the apex a key for each;
// a face after them in the plane of the first, and one in the plane of the last, share that
// face's apex and rim corner however many keys the apex already has (the first few are noted in
// the vertex's head, the others found by walking them all).
TEST(SkpMeshes, CornersFoundAmongManyKeys) {
    for (const int n : {3, 7, 8, 12}) {
        Built b;
        build::SetBuilder set(b.set);
        const Point3 apex{0.25, 0.5, 1};
        std::vector<Point3> rim;
        for (int i = 0; i <= n; ++i) {
            const double a = 2 * 3.141592653589793 * i / (n + 1);
            rim.push_back({2 * std::cos(a), 2 * std::sin(a), 0});
        }
        const auto normal_of = [&](const Point3& p, const Point3& q) {
            const Point3 e{p[0] - apex[0], p[1] - apex[1], p[2] - apex[2]}, f{q[0] - apex[0], q[1] - apex[1], q[2] - apex[2]};
            const Point3 c{e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]};
            const double l = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
            return Point3{c[0] / l, c[1] / l, c[2] / l};
        };
        for (int i = 0; i < n; ++i) set.face({.loops = {{apex, rim[i], rim[i + 1]}}, .normal = normal_of(rim[i], rim[i + 1])});
        // In the planes of the first and the last face, beyond their rim edges.
        for (const int i : {0, n - 1}) {
            const Point3 beyond{2 * rim[i + 1][0] - rim[i][0], 2 * rim[i + 1][1] - rim[i][1], 0};
            set.face({.loops = {{apex, rim[i + 1], beyond}}, .normal = normal_of(rim[i], rim[i + 1])});
        }
        const auto meshes = b.run();
        ASSERT_TRUE(meshes) << n;
        ASSERT_EQ(meshes->size(), 1u);
        const auto& mesh = meshes->begin()->second;
        EXPECT_EQ(mesh.triangles.size(), static_cast<std::size_t>(n + 2)) << n;
        EXPECT_EQ(mesh.positions.size(), static_cast<std::size_t>(3 * n + 2)) << n;
    }
}

TEST(SkpMeshes, SidesAndKeys) {
    {
        // Both sides grey: one double-sided builder with side code 2.
        Built b;
        build::SetBuilder(b.set).face({{triangle}});
        const auto meshes = b.run();
        ASSERT_TRUE(meshes);
        ASSERT_EQ(meshes->size(), 1u);
        const auto& [key, mesh] = *meshes->begin();
        EXPECT_TRUE(key.double_sided);
        EXPECT_EQ(key.colour, (Rgba{136, 136, 136, 255}));
        ASSERT_EQ(mesh.face_runs.size(), 1u);
        EXPECT_EQ(mesh.face_runs[0].side, 2);
        EXPECT_EQ(mesh.triangles.size(), 1u);
    }
    {
        // A red front: two builders; the back one winds the other way with negated normals.
        Built b;
        b.m.material(4, {.name = "Red"});
        build::SetBuilder(b.set).face({.loops = {triangle}, .front = 4});
        const auto meshes = b.run();
        ASSERT_TRUE(meshes);
        ASSERT_EQ(meshes->size(), 2u);
        const geometry::SkpMeshBuilder* front = nullptr;
        const geometry::SkpMeshBuilder* back = nullptr;
        for (const auto& [key, mesh] : *meshes) {
            EXPECT_FALSE(key.double_sided);
            (key.colour[0] == 200 ? front : back) = &mesh;
        }
        ASSERT_TRUE(front && back);
        EXPECT_EQ(front->face_runs[0].side, 0);
        EXPECT_EQ(back->face_runs[0].side, 1);
        EXPECT_EQ(*front->face_runs[0].names, (korvel_skp::MaterialNames{"Red", std::nullopt}));
        const auto& f = front->triangles[0];
        const auto& r = back->triangles[0];
        EXPECT_EQ(front->positions[f[1]], back->positions[r[2]]);
        EXPECT_EQ(front->positions[f[2]], back->positions[r[1]]);
        EXPECT_EQ(front->normals[0], (Point3{0, 0, 1}));
        EXPECT_EQ(back->normals[0], (Point3{0, 0, -1}));
    }
}

TEST(SkpMeshes, TextureCoordinates) {
    struct Case {
        const char* what;
        Point3 normal;
        std::optional<std::array<double, 9>> frame;
        double scale;
        std::array<float, 2> at_point;  // the coordinate of (2, 3, 0)
    };
    const std::vector<Case> cases = {
        {"upward face", {0, 0, 1}, std::nullopt, 1, {2, 3}},
        {"downward face: u = (-1, 0, 0)", {0, 0, -1}, std::nullopt, 1, {-2, 3}},
        {"a singular placement is the identity", {0, 0, 1}, std::array<double, 9>{1, 2, 3, 2, 4, 6, 0, 0, 0}, 1, {2, 3}},
        // Columns (2, 0, 0), (0, 4, 0), (1, 1, 1): texture (u, v) sits at (2u + 1, 4v + 1).
        {"a placement, inverted", {0, 0, 1}, std::array<double, 9>{2, 0, 0, 0, 4, 0, 1, 1, 1}, 1, {0.5f, 0.5f}},
        {"scaled by the texture size", {0, 0, 1}, std::nullopt, 2, {1, 1.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Built b;
        b.m.material(1, {.name = "Tex", .image = build::png_header(4, 4), .scale_x = c.scale, .scale_y = c.scale});
        build::SetBuilder(b.set).face({.loops = {{{0, 0, 0}, {2, 3, 0}, {0, 3, 0}}}, .normal = c.normal, .front = 1,
                                       .back = 1, .front_frame = c.frame, .back_frame = c.frame});
        const auto meshes = b.run();
        ASSERT_TRUE(meshes);
        ASSERT_EQ(meshes->size(), 1u);
        const auto& mesh = meshes->begin()->second;
        EXPECT_EQ(meshes->begin()->first.texture, 0u);
        for (std::size_t i = 0; i < mesh.positions.size(); ++i)
            if (mesh.positions[i] == Point3{2, 3, 0}) {
                EXPECT_FLOAT_EQ(mesh.uvs[i][0], c.at_point[0]);
                EXPECT_FLOAT_EQ(mesh.uvs[i][1], c.at_point[1]);
            }
    }
}

TEST(SkpMeshes, VerticesAndTheirBudget) {
    {
        // The origin, stored as (-0, -0, -0), has s = -0 on an upward face and s = +0 on a
        // downward one: one position.
        Built b;
        build::SetBuilder builder(b.set);
        builder.face({{{{-0.0, -0.0, -0.0}, {1, 0, 0}, {0, 1, 0}}}});
        builder.face({.loops = {{{0, 0, 0}, {0, 2, 0}, {2, 0, 0}}}, .normal = {0, 0, -1}});
        const auto meshes = b.run();
        ASSERT_TRUE(meshes);
        ASSERT_EQ(meshes->size(), 1u);
        EXPECT_EQ(meshes->begin()->second.positions.size(), 5u);
    }
    {
        Built b;
        b.budget = 3;
        build::SetBuilder builder(b.set);
        builder.face({{triangle}});
        ASSERT_TRUE(b.run());
        EXPECT_EQ(b.budget, 0u);
        builder.face({.loops = {{{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}}});
        b.budget = 3;
        const auto over = b.run();
        ASSERT_FALSE(over);
        EXPECT_EQ(over.error().message(), "SketchUp model exceeds the vertex budget");
        EXPECT_EQ(over.error().kind(), korvel_skp::DecodeErrorKind::ResourceLimit);
    }
    {
        // A square's two triangles share two corners: each side's builder gives them one vertex
        // each, with the normal summed once per triangle; the vertices of one side are not taken
        // for the other's. Two sides of four vertices do not fit in a budget of 7.
        const std::vector<Point3> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        for (const std::uint64_t budget : {8u, 7u}) {
            Built b;
            b.budget = budget;
            b.m.material(4, {.name = "Red"});
            build::SetBuilder(b.set).face({.loops = {square}, .front = 4});
            const auto meshes = b.run();
            if (budget == 7) {
                ASSERT_FALSE(meshes);
                EXPECT_EQ(meshes.error().message(), "SketchUp model exceeds the vertex budget");
                continue;
            }
            ASSERT_TRUE(meshes);
            ASSERT_EQ(meshes->size(), 2u);
            EXPECT_EQ(b.budget, 0u);
            for (const auto& [key, mesh] : *meshes) {
                const double z = key.colour[0] == 200 ? 1 : -1;
                ASSERT_EQ(mesh.positions.size(), 4u);
                ASSERT_EQ(mesh.triangles.size(), 2u);
                std::vector<double> sums;
                for (const auto& normal : mesh.normals) sums.push_back(normal[2] / z);
                std::sort(sums.begin(), sums.end());
                EXPECT_EQ(sums, (std::vector<double>{1, 1, 2, 2}));
            }
        }
    }
    {
        // A triangle whose vertex has no position.
        Built b;
        build::SetBuilder(b.set).face({{triangle}});
        b.set.vertices.erase(b.set.vertices.begin());
        const auto missing = b.run();
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().message(), "map::at: vertex 1 not found");
    }
}

TEST(SkpMeshes, TransformsAndShearedCopies) {
    using korvel_skp::Transform;
    const Transform move{1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7};
    const Transform turn{0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(geometry::compose_transforms(move, turn), (Transform{0, -1, 0, 5, 1, 0, 0, 6, 0, 0, 1, 7}));
    EXPECT_EQ(geometry::compose_transforms(turn, move), (Transform{0, -1, 0, -6, 1, 0, 0, 5, 0, 0, 1, 7}));
    EXPECT_EQ(geometry::flip_texture_v({0.25f, 0.75f}), (std::vector<float>{0.25f, 0.25f}));

    korvel_skp::SkpSceneMesh mesh;
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    mesh.triangles = {{0, 1, 2}};
    mesh.mesh_id = korvel_skp::SkpIdBuilder("mesh").add("mesh_0").id();
    std::vector<korvel_skp::SkpSceneMesh> meshes = {mesh};
    std::map<korvel_skp::SkpId, std::vector<korvel_skp::SkpFaceRun>> runs = {{mesh.mesh_id, {{nullptr, 0, 2}}}};
    std::vector<korvel_skp::SkpScenePlacement> placements(3);
    placements[0].transform = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0};          // a plain scale
    placements[1].transform = {1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};          // y axis (1, 1, 0)
    placements[2].transform = {1, 1, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0};         // sheared and mirrored
    placements[2].mirrored = true;
    placements[1].element = korvel_skp::SkpId{1, 0};
    placements[2].element = korvel_skp::SkpId{2, 0};
    ASSERT_TRUE(geometry::split_sheared_mesh(meshes, runs, placements, 0, {}));
    ASSERT_EQ(meshes.size(), 3u);
    EXPECT_EQ(placements[0].mesh, 0u);
    EXPECT_EQ(placements[1].mesh, 1u);
    EXPECT_EQ(placements[1].transform, korvel_skp::identity_transform);
    EXPECT_EQ(meshes[1].positions[2], (korvel_skp::Vec3{1, 1, 0}));
    EXPECT_EQ(meshes[1].triangles[0], (std::array<std::uint32_t, 3>{0, 1, 2}));
    EXPECT_EQ(meshes[2].triangles[0], (std::array<std::uint32_t, 3>{0, 2, 1}));
    EXPECT_FALSE(placements[2].mirrored);
    EXPECT_NEAR(meshes[2].normals[0][2], -1, 1e-12);
    EXPECT_EQ(runs.size(), 3u);

    korvel_skp::SkpBudgets budgets;
    budgets.vertices = 4;
    placements = {placements[1], placements[1]};
    placements[0].transform = placements[1].transform = {1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    placements[0].mesh = placements[1].mesh = 0;
    const auto over = geometry::split_sheared_mesh(meshes, runs, placements, 0, budgets);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message, "SketchUp model exceeds 4 vertices");
    std::vector<korvel_skp::SkpScenePlacement> missing(1);
    missing[0].transform = {1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    missing[0].mesh = 99;
    EXPECT_EQ(geometry::split_sheared_mesh(meshes, runs, missing, 0, {}).error().message, "placement of a missing mesh");
}

TEST(SkpLookups, SmallConversions) {
    EXPECT_EQ(geometry::find_layer({}, "A"), (std::pair<bool, std::size_t>{false, 0}));
    EXPECT_EQ(geometry::find_layer({{"A", false}, {"A", true}}, "A"), (std::pair<bool, std::size_t>{true, 0}));
    EXPECT_EQ(geometry::find_layer({{"A", false}, {"A", true}}, "a"), (std::pair<bool, std::size_t>{false, 2}));

    std::vector<std::array<std::uint32_t, 3>> narrowed{{7, 8, 9}};
    EXPECT_TRUE(geometry::narrow_triangle_indices({{0, 1, 4'294'967'295}}, narrowed));
    EXPECT_EQ(narrowed, (std::vector<std::array<std::uint32_t, 3>>{{7, 8, 9}, {0, 1, 4'294'967'295}}));
    EXPECT_FALSE(geometry::narrow_triangle_indices({{0, 1, 4'294'967'296}}, narrowed));

    std::vector<korvel_skp::Vec3> turned;
    geometry::turn_normals({{0, 0, 0}, {NAN, 0, 1}, {0, 2, 0}}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, turned);
    EXPECT_EQ(turned, (std::vector<korvel_skp::Vec3>{{0, 0, 1}, {0, 0, 1}, {0, 1, 0}}));

    korvel_skp::decode::ScenePage both;
    both.object_refs = {5, 3, 5};
    both.object_refs_first = both.object_refs_second = true;
    const auto [geometry_set, objects_set] = geometry::scene_hidden_sets(both);
    ASSERT_TRUE(geometry_set);
    EXPECT_EQ(geometry_set, objects_set);
    EXPECT_EQ(*geometry_set, (std::set<std::uint64_t>{3, 5}));
    EXPECT_EQ(geometry::scene_hidden_sets(korvel_skp::decode::ScenePage{}), (std::pair<korvel_skp::HiddenSet, korvel_skp::HiddenSet>{}));

    // Identifiers: the namespace and its 0 byte come first.
    EXPECT_EQ(korvel_skp::SkpIdBuilder("definition").add(std::uint64_t{7}).id(),
              korvel_skp::SkpIdBuilder("definition").add(std::uint64_t{7}).id());
    EXPECT_NE(korvel_skp::SkpIdBuilder("definition").id(), korvel_skp::SkpIdBuilder("root-definition").id());
    // FNV-1a 128 of the single byte 0 (the empty namespace), worked out by hand:
    // (basis ^ 0) * prime mod 2^128.
    const korvel_skp::SkpId empty = korvel_skp::SkpIdBuilder("").id();
    const unsigned __int128 basis = (static_cast<unsigned __int128>(0x6C62272E07BB0142ULL) << 64) | 0x62B821756295C58DULL;
    const unsigned __int128 prime = (static_cast<unsigned __int128>(0x0000000001000000ULL) << 64) | 0x13BULL;
    const unsigned __int128 expected = basis * prime;
    EXPECT_EQ(empty.low, static_cast<std::uint64_t>(expected));
    EXPECT_EQ(empty.high, static_cast<std::uint64_t>(expected >> 64));
}

// A view finds what the table's own search finds, whether its numbers run without a gap (taken
// from their places), lie close together (or further apart within a smaller span) with many
// lookups to come (a list of places) or neither: numbers below, inside, between and above the
// table's.
TEST(SkpLookups, EntityViewFindsWhatTheTableFinds) {
    using Table = korvel_skp::decode::IdMap<int>;
    std::vector<Table> tables = {Table{}, Table{{7, 70}}, Table{{5, 50}, {6, 60}, {7, 70}, {8, 80}},
                                 Table{{2, 20}, {3, 30}, {9, 90}, {10, 100}, {40, 400}}, Table{{0, 1}, {1, 2}}, Table{}};
    for (std::uint64_t n = 3; n < 300; n += 3) tables.back().try_emplace(n, static_cast<int>(n));  // close, with gaps
    tables.emplace_back();
    for (std::uint64_t n = 0; n <= 64 * 20; n += 20) tables.back().try_emplace(n, static_cast<int>(n));  // further apart
    for (std::size_t t = 0; t < tables.size(); ++t)
        for (const std::uint64_t lookups : {0ull, 1000ull}) {
            const geometry::EntityView<int> view(tables[t], lookups);
            for (std::uint64_t key : {0ull, 1ull, 2ull, 3ull, 4ull, 5ull, 6ull, 7ull, 8ull, 9ull, 11ull, 20ull, 21ull, 39ull, 40ull, 41ull,
                                      296ull, 297ull, 298ull, 299ull, 1260ull, 1270ull, 1280ull, 1281ull, ~0ull}) {
                SCOPED_TRACE(testing::Message() << "table " << t << " lookups " << lookups << " number " << key);
                const auto found = tables[t].find(key);
                const int* viewed = view.find(key);
                ASSERT_EQ(viewed != nullptr, found != tables[t].end());
                if (viewed) EXPECT_EQ(viewed, &found->second);
            }
        }
}

}  // namespace
}  // namespace meshes_test
