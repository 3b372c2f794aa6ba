// The decoded model as the tree the scene build walks: the validation pass (recursion, nesting,
// expanded instances), shared meshes and placements, effective materials, hidden instances and
// faces, names, transforms, layer groups and loose edges; and the three small queries on
// instances.

#include "korvel_skp/prepare/hierarchy.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>

#include "korvel_testkit/decoded_model.hpp"

namespace hierarchy_test {
namespace {

using korvel_skp::decode::InstanceRecord;
namespace hierarchy = korvel_skp::prepare::hierarchy;
namespace build = korvel_testkit::decoded;

// Side 10 in the model's inches, counter-clockwise seen from above, so its normal is +z. It gives
// two triangles.
const std::vector<korvel_skp::decode::Point3> square = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};

// The first number handed to the builder grows with the vertices already in the set: 1 for the
// first square, 41 for the second. Squares added one after another to the same set therefore do
// not reuse numbers.
void add_square(korvel_skp::decode::EntitySet& set, std::optional<std::uint64_t> layer = std::nullopt, double z = 0) {
    std::vector<korvel_skp::decode::Point3> points = square;
    for (auto& p : points) p[2] = z;
    build::SetBuilder(set, set.vertices.size() * 10 + 1).face({.loops = {points}, .layer = layer});
}

// The default context carries the normal limits; tests that need a tight budget, a stop or a
// thread count pass their own.
std::expected<hierarchy::SkpHierarchy, korvel_skp::SkpErrorPtr> built(const build::ModelBuilder& m,
                                                                       hierarchy::HierarchyContext context = {}) {
    return hierarchy::build_hierarchy(m.model, context);
}

// An empty string means success, which lets the tests compare good and bad outcomes with one
// EXPECT_EQ.
std::string failure(const std::expected<hierarchy::SkpHierarchy, korvel_skp::SkpErrorPtr>& h) {
    return h ? "" : h.error()->text();
}

// Counts the nodes for which `f` holds.
std::size_t count(const hierarchy::SkpNode& node, const std::function<bool(const hierarchy::SkpNode&)>& f) {
    std::size_t n = f(node) ? 1 : 0;
    for (const auto& child : node.children) n += count(child, f);
    return n;
}

TEST(SkpHierarchy, ValidationPass) {
    {
        // A places B and B places A. The root places A, so the walk comes back to definition 1
        // while still inside it, and that is the number reported.
        build::ModelBuilder m;
        m.instance(m.definition(1, "A").entities, 2);
        m.instance(m.definition(2, "B").entities, 1);
        m.instance(m.model.root.entities, 1);
        EXPECT_EQ(failure(built(m)), "Recursive component definition | stage=build_scene | definitionId=1");
    }
    // A chain in which each definition places the next. 256 levels are accepted, and at 257 the
    // error names the definition that is one level too deep.
    for (const auto& [depth, message] : {std::pair{256, ""}, {257, "Component nesting depth exceeds maximum allowed limit | "
                                                                   "stage=build_scene | definitionId=257"}}) {
        SCOPED_TRACE(depth);
        build::ModelBuilder m;
        for (int d = 1; d <= depth; ++d) {
            auto& definition = m.definition(static_cast<std::uint64_t>(d), "Level");
            // Refers to a definition that is added in the next round. Instances name their
            // definition by number, so the order of adding does not matter.
            if (d < depth) m.instance(definition.entities, static_cast<std::uint64_t>(d + 1));
        }
        add_square(m.model.definitions.at(static_cast<std::uint64_t>(depth)).entities);
        m.instance(m.model.root.entities, 1);
        const auto h = built(m);
        EXPECT_EQ(failure(h), message);
    }
    // Placing A expands to three nodes, A itself and two of B. Three placements make 9 nodes and
    // stay within the limit of 10; four make 12 and fail.
    for (const auto& [tops, message] : {std::pair{3, ""}, {4, "Expanded component instance count exceeds maximum allowed limit | "
                                                            "stage=build_scene | definitionId=1"}}) {
        SCOPED_TRACE(tops);
        build::ModelBuilder m;
        auto& a = m.definition(1, "A");
        m.instance(a.entities, 2);
        m.instance(a.entities, 2);
        m.definition(2, "B");
        for (int i = 0; i < tops; ++i) m.instance(m.model.root.entities, 1);
        hierarchy::HierarchyContext context;
        context.placement_nodes = 10;
        const auto h = built(m, context);
        EXPECT_EQ(failure(h), message);
        if (!h) {
            // The text is for people; the wrapped cause tells callers that a limit was hit and not
            // that the file is damaged.
            const auto* cause = std::get_if<korvel_skp::DecodeError>(h.error()->source.get());
            ASSERT_NE(cause, nullptr);
            EXPECT_EQ(cause->kind(), korvel_skp::DecodeErrorKind::ResourceLimit);
        }
    }
}

// A mesh is made once per pair of definition and effective material, however often it is placed.
// The label shows that key: "Some(7):None" is definition 7 with no inherited material.
TEST(SkpHierarchy, SharedMeshesAndPlacements) {
    build::ModelBuilder m;
    add_square(m.definition(7, "Tile").entities);
    for (int i = 0; i < 1000; ++i) m.instance(m.model.root.entities, 7);
    {
        const auto h = built(m);
        ASSERT_TRUE(h) << failure(h);
        ASSERT_EQ(h->definitions.size(), 1u);
        EXPECT_EQ(h->definitions[0].mesh_name, "mesh_0");
        EXPECT_EQ(h->definitions[0].label, "Some(7):None");
        EXPECT_EQ(count(h->root, [](const auto& n) { return n.mesh == "mesh_0"; }), 1000u);
        // The root has no faces of its own, so it carries no mesh.
        EXPECT_FALSE(h->root.mesh);
        ASSERT_EQ(h->definitions[0].primitives.size(), 1u);
        const auto& primitive = h->definitions[0].lists;
        EXPECT_EQ(primitive.triangles.size(), 2u);
        // The mesh builder's lists as the scene takes them: metres and unit normals at single
        // precision, texture coordinates as (u, 1 - v).
        korvel_skp::SkpTextureTable textures;
        std::uint64_t budget = 100;
        const auto& set = m.model.definitions.at(7).entities;
        // Runs the mesh builder directly on the definition's single face, to compare its raw lists
        // with the ones the hierarchy made from them.
        const auto builders = korvel_skp::geometry::build_meshes(m.model, set, {&set.faces.begin()->second}, {}, textures, budget, {});
        ASSERT_TRUE(builders);
        const auto& b = builders->begin()->second;
        ASSERT_EQ(primitive.positions.size(), b.positions.size());
        ASSERT_EQ(primitive.uvs.size(), b.uvs.size());
        for (std::size_t i = 0; i < b.positions.size(); ++i) {
            // The product is taken in double and rounded to float once. The comparison is exact,
            // so multiplying in float could already differ in the last bit.
            for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(primitive.positions[i][k], static_cast<float>(b.positions[i][k] * 0.0254));
            EXPECT_EQ(primitive.normals[i], (hierarchy::Float3{0, 0, 1}));
            EXPECT_EQ(primitive.uvs[i], (std::array<float, 2>{b.uvs[i][0], 1.0f - b.uvs[i][1]}));
        }
        EXPECT_EQ(primitive.positions[2][0], 0.254f);  // 10 inches
        // Both sides of the square have the same default colour, so one double-sided material does
        // for them.
        EXPECT_EQ(h->materials.size(), 1u);
        EXPECT_TRUE(h->materials[0].double_sided);
        EXPECT_DOUBLE_EQ(h->materials[0].color[0], 136 / 255.0);
    }
    hierarchy::HierarchyContext tight;
    // One less than the 1000 placed meshes.
    tight.placements = 999;
    EXPECT_EQ(failure(built(m, tight)), "SketchUp model exceeds the placement budget | stage=build_scene");
    // With the placements now just sufficient, the separate limit on expanded nodes is the one
    // that fails, with a message of its own.
    tight.placements = 1000;
    tight.placement_nodes = 999;
    EXPECT_EQ(failure(built(m, tight)),
              "Expanded component instance count exceeds maximum allowed limit | stage=build_scene | definitionId=7");

    // Two effective materials: two meshes of one definition.
    build::ModelBuilder two;
    add_square(two.definition(3, "Panel").entities);
    two.material(1, {.name = "Red"});
    two.material(2, {.name = "Blue", .color = {0, 0, 200, 255}});
    // An instance's material reaches faces that have none, so each of the three instances needs
    // its own mesh of the same square.
    two.instance(two.model.root.entities, 3).material_ref = 1;
    two.instance(two.model.root.entities, 3).material_ref = 2;
    two.instance(two.model.root.entities, 3).material_ref = 9;  // no such material: inherits none
    const auto h = built(two);
    ASSERT_TRUE(h) << failure(h);
    ASSERT_EQ(h->definitions.size(), 3u);
    EXPECT_EQ(h->definitions[0].label, "Some(3):Some(1)");
    EXPECT_EQ(h->definitions[1].label, "Some(3):Some(2)");
    EXPECT_EQ(h->definitions[2].label, "Some(3):None");
    EXPECT_EQ(h->root.children[0].material_name, "Red");
    EXPECT_FALSE(h->root.children[2].material_name);
    EXPECT_EQ(h->materials.size(), 3u);
}

// A definition of faces in two materials: one primitive per material, their lists one after the
// other in the builders' order, each primitive's triangles counting from its own first vertex
// and the face runs from the mesh's first triangle.
// A vertex's normal is its faces' sum made unit length at single precision, (0, 0, 1) when that
// sum is too short to point anywhere; whatever a vertex's place in the list (they are taken two
// at a time where the processor allows, and an odd one alone).
TEST(SkpHierarchy, UnitNormalsOfEveryVertex) {
    using Point3 = korvel_skp::decode::Point3;
    // The second normal has length 2e-7, below the 1e-6 under which a sum counts as having no
    // direction, and the last is zero; both have to become (0, 0, 1). Five faces give 15 vertices,
    // an odd number, so one is left over when they are taken in pairs.
    const std::vector<Point3> normals = {{3, 4, 12}, {0, 0, 2e-7}, {1e-3, -2, 5}, {-7, 0.5, 0}, {0, 0, 0}};
    build::ModelBuilder m;
    auto& set = m.definition(7, "Faces").entities;
    build::SetBuilder faces(set);
    for (std::size_t f = 0; f < normals.size(); ++f) {
        // The faces lie 100 inches apart and are 10 wide, so they share no vertices and a vertex's
        // x tells which face it belongs to.
        const double x = 100.0 * static_cast<double>(f);
        faces.face({.loops = {{{x, 0, 0}, {x + 10, 0, 0}, {x, 10, 0}}}, .normal = normals[f]});
    }
    m.instance(m.model.root.entities, 7);
    const auto h = built(m);
    ASSERT_TRUE(h) << failure(h);
    ASSERT_EQ(h->definitions.size(), 1u);
    const auto& lists = h->definitions[0].lists;
    ASSERT_EQ(lists.normals.size(), 3 * normals.size());
    ASSERT_EQ(lists.positions.size(), lists.normals.size());
    for (std::size_t i = 0; i < lists.positions.size(); ++i) {
        // Finds the face from the position, since the order of the vertices is not assumed. 100
        // inches are 2.54 metres, so a corner at 110 inches gives 1.1, which rounds to face 1.
        const auto f = static_cast<std::size_t>(std::lround(lists.positions[i][0] / 2.54));
        ASSERT_LT(f, normals.size());
        const Point3& n = normals[f];
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // Divides in double and narrows afterwards, matching the code under test to the last bit.
        const hierarchy::Float3 unit = length >= 1e-6 ? hierarchy::Float3{static_cast<float>(n[0] / length), static_cast<float>(n[1] / length),
                                                                          static_cast<float>(n[2] / length)}
                                                      : hierarchy::Float3{0, 0, 1};
        EXPECT_EQ(lists.normals[i], unit) << "vertex " << i << " of face " << f;
    }
}

// Walks the mesh builders and the finished primitives side by side. The running totals of vertices
// and triangles are the offsets at which each primitive has to start.
TEST(SkpHierarchy, PrimitivesOfSeveralMaterials) {
    build::ModelBuilder m;
    const auto red = m.material(3, {});
    const auto blue = m.material(4, {.name = "Blue", .color = {0, 0, 200, 255}});
    auto& set = m.definition(7, "Tiles").entities;
    build::SetBuilder faces(set);
    std::vector<korvel_skp::decode::Point3> moved = square;
    // Shifted clear of the first square, so the two faces do not overlap.
    for (auto& p : moved) p[0] += 20;
    faces.face({.loops = {square}, .front = red});
    // Different materials on the two sides: red, already the front of the first square, is the
    // back here.
    faces.face({.loops = {moved}, .front = blue, .back = red});
    m.instance(m.model.root.entities, 7);
    const auto h = built(m);
    ASSERT_TRUE(h) << failure(h);
    ASSERT_EQ(h->definitions.size(), 1u);
    const auto& lists = h->definitions[0].lists;
    const auto& primitives = h->definitions[0].primitives;

    korvel_skp::SkpTextureTable textures;
    std::uint64_t budget = 100;
    std::vector<const korvel_skp::decode::DecodedFace*> all;
    for (const auto& [number, face] : set.faces) all.push_back(&face);
    const auto builders = korvel_skp::geometry::build_meshes(m.model, set, all, {}, textures, budget, {});
    ASSERT_TRUE(builders);
    std::size_t k = 0, vertices = 0, triangles = 0;
    for (const auto& [key, b] : *builders) {
        // A builder without triangles leaves no primitive, so k must not advance for it; otherwise
        // the following ones would be compared with the wrong partner.
        if (b.triangles.empty()) continue;
        SCOPED_TRACE(k);
        ASSERT_LT(k, primitives.size());
        const auto& primitive = primitives[k++];
        EXPECT_EQ(primitive.first_vertex, vertices);
        EXPECT_EQ(primitive.first_triangle, triangles);
        ASSERT_EQ(primitive.vertex_count, b.positions.size());
        ASSERT_EQ(primitive.triangle_count, b.triangles.size());
        for (std::size_t i = 0; i < b.positions.size(); ++i) {
            for (std::size_t c = 0; c < 3; ++c)
                EXPECT_EQ(lists.positions[vertices + i][c], static_cast<float>(b.positions[i][c] * 0.0254));
            EXPECT_EQ(lists.uvs[vertices + i], (std::array<float, 2>{b.uvs[i][0], 1.0f - b.uvs[i][1]}));
        }
        // The indices are compared without adding the vertex offset: a primitive's triangles count
        // from its own first vertex, though the lists are joined.
        for (std::size_t t = 0; t < b.triangles.size(); ++t)
            for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(lists.triangles[triangles + t][c], b.triangles[t][c]);
        vertices += b.positions.size();
        triangles += b.triangles.size();
    }
    EXPECT_EQ(k, primitives.size());
    // With a single primitive each offset would be zero and the comparison above would prove
    // little.
    EXPECT_GE(k, 2u);
    EXPECT_EQ(lists.positions.size(), vertices);
    EXPECT_EQ(lists.normals.size(), vertices);
    EXPECT_EQ(lists.triangles.size(), triangles);
    // Every face run of the later primitives starts inside them.
    ASSERT_FALSE(lists.face_runs.empty());
    EXPECT_EQ(lists.face_runs.front().first_triangle, 0u);
    EXPECT_LT(lists.face_runs.back().first_triangle, triangles);
    // Face runs count triangles over the whole mesh. Had they been left relative to their own
    // primitive, the last run would start too early.
    EXPECT_GE(lists.face_runs.back().first_triangle, primitives.back().first_triangle);
}

// The whole hierarchy as text, every value to its bits: two readings that give the same text gave
// the same hierarchy.
void describe(const hierarchy::SkpNode& node, std::string& out) {
    // The brackets around the children keep the nesting visible: a child and a sibling of the same
    // name give different texts.
    out += "node " + node.name + " " + node.layer + " " + node.mesh.value_or("-") + " " + std::to_string(node.definition.value_or(0)) + " [";
    for (const auto& child : node.children) describe(child, out);
    out += "]";
}
std::string described(const hierarchy::SkpHierarchy& h) {
    std::string out;
    describe(h.root, out);
    // Writes the bit pattern of each float, so that +0 and -0, or values differing in the last
    // bit, do not look alike as they could in decimal.
    const auto floats = [&out](const auto& list) {
        for (const auto& item : list)
            for (const float f : item) out += std::to_string(std::bit_cast<std::uint32_t>(f)) + ",";
        out += "|";
    };
    for (const auto& d : h.definitions) {
        out += "\n" + d.mesh_name + " " + d.label + " " + d.definition_name + ":";
        floats(d.lists.positions);
        floats(d.lists.normals);
        floats(d.lists.uvs);
        for (const auto& t : d.lists.triangles) out += std::to_string(t[0]) + "," + std::to_string(t[1]) + "," + std::to_string(t[2]) + ";";
        // The names are reached through a pointer, so the names themselves are written; two
        // readings need not share an address to count as equal.
        for (const auto& r : d.lists.face_runs)
            out += std::to_string(r.first_triangle) + "/" + std::to_string(r.side) + "/" + r.names->first.value_or("-") + "/" + r.names->second.value_or("-") + ";";
        for (const auto& p : d.primitives)
            out += " p" + std::to_string(p.first_vertex) + "," + std::to_string(p.vertex_count) + "," + std::to_string(p.first_triangle) + "," +
                   std::to_string(p.triangle_count) + "," + std::to_string(p.material);
    }
    // 99 stands for no texture. It cannot be mistaken for a real index here, as the model has two
    // textures.
    for (const auto& m : h.materials)
        out += "\nmaterial " + std::to_string(m.texture.value_or(99)) + " " + std::to_string(m.color[0]) + " " + std::to_string(m.double_sided);
    for (const auto& t : h.textures) out += "\ntexture " + t.file_name;
    return out + (h.loose_edges ? "\nloose" : "");
}

// Enough faces that the meshes are made on several threads: two definitions whose faces use two
// textures in opposite orders (the second's builders then number them otherwise than the model
// does), a layer's group, a definition placed with and without an inherited material, one of
// many holed faces, and faces of the root.
build::ModelBuilder many_meshes() {
    build::ModelBuilder m;
    // The tag makes the two images differ in their bytes although their size is the same, so they
    // stay two textures.
    auto png = [](std::uint8_t tag) {
        auto bytes = build::png_header(4, 4);
        bytes.push_back(tag);
        return bytes;
    };
    m.material(1, {.name = "Brick", .image = png(1), .texture_name = "brick.png"});
    m.material(2, {.name = "Wood", .image = png(2), .texture_name = "wood.png"});  // of the same colour: the textures order its builders
    m.material(3, {.name = "Blue", .color = {0, 0, 200, 255}});
    m.layer(5, "Glass");
    const auto squares = [](korvel_skp::decode::EntitySet& set, int count, std::optional<std::uint64_t> front, double from,
                            std::optional<std::uint64_t> layer = std::nullopt) {
        // Starts numbering at a hundred times the faces already present. On the floor the three
        // calls begin at 1, 301 and 601.
        build::SetBuilder faces(set, set.faces.size() * 100 + 1);
        for (int i = 0; i < count; ++i) {
            std::vector<korvel_skp::decode::Point3> points = square;
            for (auto& p : points) p[2] = from + i;
            faces.face({.loops = {points}, .front = front, .layer = layer});
        }
    };
    auto& floor = m.definition(20, "Floor").entities;
    // The floor uses brick before wood and the wall below uses wood before brick, so numbering
    // textures in the order a thread meets them would give a different result for one of them.
    squares(floor, 3, 1, 0);
    squares(floor, 3, 2, 10);
    squares(floor, 200, std::nullopt, 20);
    auto& wall = m.definition(10, "Wall").entities;
    squares(wall, 3, 2, 0);
    squares(wall, 3, 1, 10);
    squares(wall, 200, std::nullopt, 20);
    // The faces on layer 5 form a group with a mesh of its own under the wall.
    squares(wall, 20, std::nullopt, 300, 5);
    auto& trim = m.definition(30, "Trim").entities;
    squares(trim, 150, std::nullopt, 0);
    // Faces of many corners, with holes: their loops and triangles are found in runs first.
    auto& grille = m.definition(40, "Grille").entities;
    build::SetBuilder holed(grille);
    for (int i = 0; i < 1100; ++i) {
        // The inner loop runs clockwise, against the outer one, and marks a hole from 2 to 8
        // within the square of 10.
        std::vector<korvel_skp::decode::Point3> outer = square, inner = {{2, 2, 0}, {2, 8, 0}, {8, 8, 0}, {8, 2, 0}};
        for (auto& p : outer) p[2] = i;
        for (auto& p : inner) p[2] = i;
        holed.face({.loops = {outer, inner}, .front = i % 3 == 0 ? std::optional<std::uint64_t>(1) : std::nullopt});
    }
    m.instance(m.model.root.entities, 40);
    // The reference to the wall was taken before two more definitions were added, so the builder
    // has to keep its definitions in place as it grows.
    m.instance(wall, 30);
    m.instance(m.model.root.entities, 20);
    // The same wall is placed again further down without a material, so it needs two meshes, one
    // for each effective material.
    m.instance(m.model.root.entities, 10).material_ref = 3;
    m.instance(m.model.root.entities, 30);
    m.instance(m.model.root.entities, 10);
    squares(m.model.root.entities, 50, 2, 500);
    return m;
}

// Meshes made on several threads give the hierarchy, and the failures, a reading on one thread
// gives: the vertex budget running out inside each mesh, or just after it, fails the same way.
TEST(SkpHierarchy, MeshesOnSeveralThreadsAsOnOne) {
    // The single-threaded reading is the reference that the other thread counts are held to.
    const build::ModelBuilder m = many_meshes();
    const auto one = built(m, {.threads = 1});
    ASSERT_TRUE(one) << failure(one);
    ASSERT_GE(one->definitions.size(), 6u);
    ASSERT_EQ(one->textures.size(), 2u);
    EXPECT_EQ(one->textures[0].file_name, "brick.png");
    const std::string expected = described(*one);
    // Text comparison covers the order of meshes, materials and textures too, so a result that
    // depended on which thread finished first would fail.
    for (const std::uint32_t threads : {0u, 2u, 8u}) {
        const auto many = built(m, {.threads = threads});
        ASSERT_TRUE(many) << failure(many);
        EXPECT_EQ(described(*many), expected) << threads;
    }
    // Three budgets per mesh, in the order of the definitions: halfway into it, exactly at its
    // end, and one vertex short of that. Meshes of 12 and 8 vertices would give 6, 12, 11 and then
    // 16, 20, 19.
    std::vector<std::uint64_t> budgets;
    std::uint64_t total = 0;
    for (const auto& d : one->definitions) {
        budgets.push_back(total + d.lists.positions.size() / 2);
        total += d.lists.positions.size();
        budgets.push_back(total);
        budgets.push_back(total - 1);
    }
    for (const std::uint64_t budget : budgets) {
        SCOPED_TRACE(budget);
        const auto alone = built(m, {.vertices = budget, .threads = 1});
        const auto shared = built(m, {.vertices = budget, .threads = 4});
        ASSERT_EQ(failure(shared), failure(alone));
        // The budget equal to the full total succeeds, so the results are compared there. The
        // assertion above has already made sure that both readings succeeded or neither did.
        if (alone) EXPECT_EQ(described(*shared), described(*alone));
    }
    EXPECT_EQ(failure(built(m, {.vertices = total - 1})), "SketchUp model exceeds the vertex budget | stage=build_scene");
}

// A stop asked for while the meshes are made stops the reading, however many threads make them.
TEST(SkpHierarchy, MeshesOnSeveralThreadsStop) {
    const build::ModelBuilder m = many_meshes();
    for (const int asks : {0, 1, 200, 700}) {
        for (const std::uint32_t threads : {1u, 0u}) {
            SCOPED_TRACE(std::to_string(asks) + " " + std::to_string(threads));
            int left = asks;
            // Lets the given number of polls pass and says stop from then on: with 200, the 201st
            // poll is the first to return true. The counter is a plain int, so the test relies on
            // the callback not being run by two threads at once.
            const auto h = built(m, {.cancel = [&left] { return left-- <= 0; }, .threads = threads});
            EXPECT_EQ(failure(h), "SketchUp reading cancelled | stage=build_scene");
        }
    }
}

TEST(SkpHierarchy, HiddenInstancesAndFaces) {
    // A hidden top-level instance with an id, one without, and a hidden nested one with an id.
    auto model = [](bool remembers_objects, bool lists_nested) {
        build::ModelBuilder m;
        auto& inner = m.definition(2, "Inner");
        add_square(inner.entities);
        auto& outer = m.definition(1, "Outer");
        auto& nested = m.instance(outer.entities, 2);
        nested.id = 77;
        nested.flag2003 = true;
        auto& top = m.instance(m.model.root.entities, 1);
        top.id = 55;
        top.flag2003 = true;
        m.instance(m.model.root.entities, 1).flag2003 = true;  // no id
        m.instance(m.model.root.entities, 1);
        korvel_skp::decode::ScenePage scene;
        scene.object_refs_second = remembers_objects;
        scene.object_refs_first = !remembers_objects;
        if (lists_nested) scene.object_refs = {77};
        m.model.scenes.push_back(scene);
        return m;
    };
    struct Case {
        bool objects, nested;
        std::size_t tops, inner;
    };
    // At the top, a hidden instance is kept if it has an id and a scene remembers objects, which
    // makes two with the visible one. A nested one must also be listed by its id; it then appears
    // under both kept parents, hence 2. Listing it without remembering objects keeps nothing.
    for (const Case c : {Case{false, true, 1, 0}, Case{true, false, 2, 0}, Case{true, true, 2, 2}}) {
        SCOPED_TRACE(testing::Message() << c.objects << c.nested);
        const auto h = built(model(c.objects, c.nested));
        ASSERT_TRUE(h) << failure(h);
        EXPECT_EQ(h->root.children.size(), c.tops);
        EXPECT_EQ(count(h->root, [](const auto& n) { return n.definition == 2u; }), c.inner);
        if (c.objects) {
            ASSERT_TRUE(h->root.children[0].visibility);
            // The kept instance is tagged as kind 1 with its id and its hidden state, so that a
            // saved view can switch it; the group of hidden faces below has kind 0.
            EXPECT_EQ(*h->root.children[0].visibility, (hierarchy::SkpVisibilityTag{1, 55, true}));
        }
    }

    // Hidden faces: dropped, unless saved scenes remember hidden geometry (at the root, or listed).
    for (const bool geometry : {false, true}) {
        build::ModelBuilder m;
        add_square(m.model.root.entities);
        add_square(m.model.root.entities, std::nullopt, 5);
        // The last face has the highest number, which is the square at height 5, because the
        // second call starts numbering later.
        m.model.root.entities.faces.rbegin()->second.flag2003 = true;
        korvel_skp::decode::ScenePage scene;
        scene.object_refs_first = geometry;
        m.model.scenes.push_back(scene);
        const auto h = built(m);
        ASSERT_TRUE(h) << failure(h);
        EXPECT_TRUE(h->root.mesh);
        // A remembered hidden face moves into a group node of its own. The visible square stays in
        // the root's mesh in both cases.
        const std::size_t groups = count(h->root, [](const auto& n) { return n.geometry_group; });
        EXPECT_EQ(groups, geometry ? 1u : 0u);
        if (geometry) {
            const auto& group = h->root.children.back();
            EXPECT_EQ(group.visibility->kind, 0);
            EXPECT_TRUE(group.visibility->hidden);
        }
    }
}

TEST(SkpHierarchy, NamesTransformsLayersAndEdges) {
    build::ModelBuilder m;
    m.layer(1, "Layer0");
    m.layer(2, "Walls");
    auto& chair = m.definition(10, "Chair");
    add_square(chair.entities, 1);
    add_square(chair.entities, std::nullopt, 3);
    add_square(chair.entities, 2, 6);
    // Starts at 1000, clear of the numbers the three squares use.
    build::SetBuilder(chair.entities, 1000).loose_edge({0, 0, 0}, {0, 0, 9});
    // A name of the generated kind is not shown: the node is called "Component_11" after its
    // definition number and marked nameless.
    add_square(m.definition(11, "Component#4").entities);

    auto& root = m.model.root.entities;
    auto& labelled = m.instance(root, 10);
    labelled.name = "Own";
    // An empty name is passed over and the label is taken; it also ranks above the instance's own
    // name "Own".
    labelled.dictionaries["SU_InstanceSet"] = {{"name", {std::string()}}, {"label", {std::string("A-12")}}};
    m.instance(root, 11);
    auto& plain = m.instance(root, 10);
    // Nine matrix values, three of translation in inches and a scale. The scale of 2 applies to
    // both, so the diagonal becomes 2 and the translation of 10, 20, 30 becomes 20, 40, 60 inches.
    plain.transform = build::transform_words({1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 30, 2});
    // The reference is text; here it is read as the number of layer 2, "Walls".
    plain.layer_ref_text = "2";
    m.instance(root, 10).transform = build::transform_words({2, 0, 0, 0, 2, 0, 0, 0, 2, 1, 1});

    const auto h = built(m);
    ASSERT_TRUE(h) << failure(h);
    const auto& nodes = h->root.children;
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(nodes[0].name, "A-12");
    EXPECT_EQ(nodes[1].name, "Component_11");
    EXPECT_TRUE(nodes[1].nameless);
    EXPECT_EQ(nodes[2].name, "Chair");
    EXPECT_FALSE(nodes[2].nameless);
    EXPECT_EQ(nodes[2].layer, "Walls");
    EXPECT_EQ(nodes[0].layer, "Layer0");
    // Three rows of four values, with the translation in metres at the end of each row.
    const korvel_skp::Transform doubled{2, 0, 0, 20 * 0.0254, 0, 2, 0, 40 * 0.0254, 0, 0, 2, 60 * 0.0254};
    for (std::size_t i = 0; i < 12; ++i) EXPECT_DOUBLE_EQ(nodes[2].transform[i], doubled[i]) << i;
    EXPECT_EQ(nodes[3].transform, korvel_skp::identity_transform);  // 11 values
    // Faces on Layer0 and without a layer form the definition's mesh; the Walls face a group.
    ASSERT_EQ(nodes[2].children.size(), 1u);
    const auto& group = nodes[2].children[0];
    EXPECT_TRUE(group.geometry_group);
    EXPECT_EQ(group.layer, "Walls");
    EXPECT_EQ(group.name, "");
    // Two squares of two triangles each; the third square, on Walls, went to the group.
    EXPECT_EQ(h->definitions[0].primitives[0].triangle_count, 4u);
    EXPECT_TRUE(h->loose_edges);

    // An edge whose two ends are one vertex is not loose; a face that gives no triangles no mesh.
    build::ModelBuilder flat;
    auto& d = flat.definition(1, "Flat");
    build::SetBuilder set(d.entities);
    const auto v = set.vertex({0, 0, 0});
    d.entities.edges.emplace(500, korvel_skp::decode::EdgeEnds(v, v));
    // A loop of two points encloses no area, so there is nothing to triangulate.
    set.face({.loops = {{{0, 0, 0}, {1, 1, 1}}}});
    flat.instance(flat.model.root.entities, 1);
    hierarchy::HierarchyContext none;
    // Succeeds although one instance is placed: without a mesh there is no placement to charge
    // against the budget.
    none.placements = 0;
    const auto f = built(flat, none);
    ASSERT_TRUE(f) << failure(f);
    EXPECT_FALSE(f->loose_edges);
    EXPECT_FALSE(f->root.children[0].mesh);
}

// An edge no face uses is loose whether the edge numbers lie close together or far apart, and
// an edge every face uses is not, nor one with a missing vertex.
TEST(SkpHierarchy, LooseEdgesWhateverTheNumbering) {
    struct Case {
        const char* what;
        std::optional<std::uint64_t> loose_from;  // where the loose edge's numbers start
        bool missing_vertex;
        bool loose;
    };
    // The square is numbered from 1 and the ring from 100, so 20 falls between used numbers while
    // 1,000,000 lies far outside them. Finding loose edges must not depend on the numbers being
    // dense.
    for (const Case& c : {Case{"none", std::nullopt, false, false}, Case{"numbered next", 20, false, true},
                          Case{"numbered far apart", 1'000'000, false, true}, Case{"a vertex missing", 20, true, false}}) {
        SCOPED_TRACE(c.what);
        build::ModelBuilder m;
        auto& set = m.model.root.entities;
        add_square(set);
        // A face of 60 edges, numbered over more than one word of marks.
        std::vector<korvel_skp::decode::Point3> ring;
        // 60 steps of 0.1047 make just under a full turn, so the last point does not fall on the
        // first. Centred at x = 20 with radius 1, the ring stays clear of the square.
        for (int k = 0; k < 60; ++k) ring.push_back({20 + std::cos(k * 0.1047), std::sin(k * 0.1047), 0});
        build::SetBuilder(set, 100).face({.loops = {ring}});
        if (c.loose_from) {
            build::SetBuilder(set, *c.loose_from).loose_edge({0, 0, 5}, {0, 0, 9});
            // With this vertex gone the edge cannot be drawn, so it does not count as loose
            // although no face uses it.
            if (c.missing_vertex) set.vertices.erase(set.vertices.find(*c.loose_from + 1));  // the loose edge's second vertex
        }
        const auto h = built(m);
        ASSERT_TRUE(h) << failure(h);
        EXPECT_EQ(h->loose_edges, c.loose);
    }
}

TEST(SkpHierarchy, DefaultFaceColours) {
    build::ModelBuilder m;
    add_square(m.model.root.entities);
    korvel_skp::decode::StyleRecord unselected, selected;
    // Colours are packed with red in the lowest byte, so this is pure red. It must not show up,
    // since the style is not the selected one.
    unselected.front_face_colour = 0x0000FF;
    selected.selected = true;
    // Reads as red 0x11, green 0x22, blue 0x33.
    selected.front_face_colour = 0x332211;
    m.model.styles = {unselected, selected};
    auto h = built(m);
    ASSERT_TRUE(h);
    ASSERT_EQ(h->materials.size(), 2u);  // front 11 22 33, back grey: not alike
    EXPECT_DOUBLE_EQ(h->materials[0].color[0] * 255, 0x11);
    // These colours take precedence over the selected style. Front and back are now equal, so a
    // single material is enough, where the differing sides above needed two.
    m.model.style_colours = std::pair{korvel_skp::decode::Rgb{1, 2, 3}, korvel_skp::decode::Rgb{1, 2, 3}};
    h = built(m);
    ASSERT_TRUE(h);
    ASSERT_EQ(h->materials.size(), 1u);
    EXPECT_DOUBLE_EQ(h->materials[0].color[2] * 255, 3);
}

TEST(SkpHierarchy, InstanceQueries) {
    InstanceRecord both;
    // Both dictionaries offer a label; the code in "A" is expected ahead of the name in "B".
    both.dictionaries["A"] = {{"code", {std::string("X1")}}};
    both.dictionaries["B"] = {{"name", {std::string("Door")}}};
    EXPECT_EQ(hierarchy::attribute_label(both), "X1");
    InstanceRecord dynamic;
    // The dynamic_attributes dictionary does not label an instance, even when it holds a name.
    dynamic.dictionaries["dynamic_attributes"] = {{"name", {std::string("Hidden")}}};
    EXPECT_FALSE(hierarchy::attribute_label(dynamic));
    InstanceRecord empty_name;
    // The empty name is skipped, and the integer under "label" is turned into text.
    empty_name.dictionaries["Tags"] = {{"name", {std::string()}}, {"label", {std::int64_t{7}}}};
    EXPECT_EQ(hierarchy::attribute_label(empty_name), "7");

    korvel_skp::decode::DecodedModel model;
    model.layer_names[7] = "Walls";
    // Text that reads as a number is looked up among the layers, with a leading space allowed, and
    // an unknown number gives the default. Text that is no number is taken as the layer's name.
    // "-1" counts as a number without a layer, so it does not become a name.
    for (const auto& [text, layer] : {std::pair{"", "Default"}, {"7", "Walls"}, {" 7", "Walls"}, {"8", "Default"},
                                      {"Roof", "Roof"}, {"-1", "Default"}}) {
        InstanceRecord i;
        i.layer_ref_text = text;
        EXPECT_EQ(hierarchy::layer_name(model, i, "Default"), layer) << text;
    }

    // A generated name is Group or Component, optionally some digits, then # and at least one
    // digit up to the end. "Component#1a" fails on its last letter and "Wall#2" on its first word,
    // so both are kept as names somebody chose.
    for (const auto& [name, generated] : {std::pair{"Group#1", true}, {"Component#12", true}, {"Group3#7", true},
                                          {"Component0#0", true}, {"Group", false}, {"Group#", false}, {"Component#", false},
                                          {"Group#x", false}, {"Component#1a", false}, {"Wall#2", false}, {"Chair", false}})
        EXPECT_EQ(hierarchy::is_generated_name(name), generated) << name;
}

}  // namespace
}  // namespace hierarchy_test
