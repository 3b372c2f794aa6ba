/*
 * Checks what opening a payload accepts and which message it fails with. base() builds a payload
 * that opens, each case changes something in a fresh copy, and run compares the resulting message
 * with the expected one. The budget tests use pools with a large decoded size and very little
 * stored data, so huge meshes can be declared cheaply. The last test calls mesh_descriptor_size
 * directly, without a payload.
 */
#include "korvel_sda/catalog.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "sda_fixture.hpp"

namespace korvel_sda {
namespace catalog_test {
namespace {

using korvel_testkit::Bytes;
using testing::open_failure;
namespace kit = korvel_testkit::sda;

// A blocked pool of `blocks` one-byte blocks: its decoded size is blocks × 4,096 and nothing in
// the catalog decodes it.
kit::PoolSpec wide_pool(std::uint64_t n, std::size_t blocks) {
    // 400 blocks stand for 1,638,400 decoded bytes, enough room for a mesh's declared range
    // without writing its geometry.
    return {.id = kit::id(n), .blocked = true, .blocks = std::vector<Bytes>(blocks, Bytes{0})};
}

kit::MeshSpec mesh(std::uint32_t vertices, std::uint32_t triangles = 0, std::uint8_t index_bits = 32) {
    return {.index_bits = index_bits, .vertices = vertices, .triangles = triangles, .pool = kit::id(1)};
}

// One object (identity 10) with one mesh of a square in pool 1 using material 20, a direct
// texture 30 with a variant in pool 1 and an alias 31 of it, material 20.
kit::PayloadBuilder base() {
    kit::PayloadBuilder b;
    b.pools.push_back({.id = kit::id(1)});
    kit::MeshSpec square = b.add_geometry(0, kit::square());
    // First triangle 0 and count 2 cover the whole square; the range cases below move these
    // numbers around that border.
    square.ranges = {{.material = kit::id(20), .first_triangle = 0, .triangle_count = 2}};
    b.objects.push_back({.id = kit::id(10), .meshes = {square}, .instances = {{.id = kit::id(11)}}});
    b.textures.push_back({.id = kit::id(30), .width = 4, .height = 4, .variants = {{.encoding = 7, .pool = kit::id(1)}}});
    b.textures.push_back({.id = kit::id(31), .descriptor = 1, .alias_source = kit::id(30)});
    b.materials.push_back({.id = kit::id(20), .texture = kit::id(30)});
    return b;
}

using Edit = std::function<void(kit::PayloadBuilder&)>;

// An edit works on the builder, before the bytes are made, so it can also write counts that
// disagree with the records.
struct Case {
    std::string_view name;
    Edit edit;
    std::string_view error;  // "" accepted
};

template <std::size_t N>
void run(const Case (&cases)[N]) {
    for (const auto& c : cases) {
        // Built anew for each case, so no edit reaches the next one.
        kit::PayloadBuilder b = base();
        c.edit(b);
        EXPECT_EQ(open_failure(b.build()), c.error) << c.name;
    }
}

// Both helpers need an object to be present, and first_mesh a mesh in it, as base() provides.
kit::ObjectSpec& first(kit::PayloadBuilder& b) { return b.objects.front(); }
kit::MeshSpec& first_mesh(kit::PayloadBuilder& b) { return b.objects.front().meshes.front(); }

TEST(SdaCatalog, RecordsAndSections) {
    // Some cases fix the order of checks as well as the result. A count of 33 variants with none
    // written must fail on the limit, not on missing bytes, so the count is judged before the
    // variants are read. Bounds list the three minimums and then the three maximums: equal values
    // pass, 2 over 1 does not. A variant placed at the pool's size has no byte left to it.
    const Case cases[] = {
        {"the base catalog", [](auto&) {}, ""},
        {"nothing at all", [](auto& b) { b = kit::PayloadBuilder(); }, ""},
        {"a byte after the closing value", [](auto& b) { b.tail = {0}; }, "unsupported SDA trailing section"},
        {"closing value 1", [](auto& b) { b.closing = 1; }, "unsupported SDA trailing section"},
        {"flat bounds", [](auto& b) { first(b).bounds = {1, 2, 3, 1, 2, 3}; }, ""},
        {"inverted x", [](auto& b) { first(b).bounds = {2, 0, 0, 1, 1, 1}; }, "inverted SDA bounds"},
        {"NaN bound", [](auto& b) { first(b).bounds[4] = std::numeric_limits<float>::quiet_NaN(); },
         "non-finite SDA coordinate/attribute"},
        {"object flags", [](auto& b) { first(b).flags = 1; }, "unsupported SDA object flags"},
        {"object extension", [](auto& b) { first(b).extension_length = 1; }, "unsupported nonempty SDA object extension"},
        {"vertex format", [](auto& b) { first_mesh(b).vertex_format = kit::id(5); },
         "unsupported SDA vertex format 00000000-0000-0000-0000-000000000005"},
        {"index bits 24", [](auto& b) { first_mesh(b).index_bits = 24; }, "unsupported SDA vertex profile"},
        {"object count beyond the bytes", [](auto& b) { b.object_count = 2; }, "truncated SDA record table"},
        {"texture descriptor 0x101 is an alias", [](auto& b) { b.textures[1].descriptor = 0x101; }, ""},
        {"texture descriptor 2", [](auto& b) { b.textures[1].descriptor = 2; }, "unsupported SDA texture descriptor"},
        {"33 variants, none written", [](auto& b) { b.textures[0].variants.clear(); b.textures[0].variant_count = 33; },
         "SDA texture variant resource limit exceeded"},
        {"variant at the pool's end", [](auto& b) { b.textures[0].variants[0].pool_offset = b.pools[0].data.size(); },
         "SDA range outside payload"},
        {"variant in no pool", [](auto& b) { b.textures[0].variants[0].pool = kit::id(2); }, "missing SDA pool reference"},
    };
    run(cases);
}

TEST(SdaCatalog, PoolReferencesAndMaterialRanges) {
    // Range ends are exclusive: 1 + 1 reaches 2 of 2 triangles and passes, 2 + 1 does not. The sum
    // 0xFFFFFFFF + 1 would be 0 in 32 bits and look valid, so that case needs wider arithmetic.
    // Identities must be unique within one kind of record, and for instances across all objects,
    // but different kinds may share one.
    const Case cases[] = {
        {"geometry ending one byte past the pool",
         [](auto& b) { b.pools[0].data.pop_back(); }, "SDA range outside payload"},
        {"mesh in no pool", [](auto& b) { first_mesh(b).pool = kit::id(2); }, "missing SDA pool reference"},
        {"range 0xFFFFFFFF + 1", [](auto& b) { first_mesh(b).ranges[0] = {kit::id(20), 0xFFFFFFFF, 1}; },
         "SDA material triangle range outside mesh"},
        {"range 2 + 1 of 2 triangles", [](auto& b) { first_mesh(b).ranges[0] = {kit::id(20), 2, 1}; },
         "SDA material triangle range outside mesh"},
        {"range 1 + 1 of 2 triangles", [](auto& b) { first_mesh(b).ranges[0] = {kit::id(20), 1, 1}; }, ""},
        {"range naming no material", [](auto& b) { first_mesh(b).ranges[0].material = kit::id(21); },
         "missing SDA material reference"},
        {"two materials alike", [](auto& b) { b.materials.push_back({.id = kit::id(20)}); }, "duplicate SDA record identity"},
        {"two objects alike", [](auto& b) { b.objects.push_back({.id = kit::id(10)}); }, "duplicate SDA record identity"},
        {"instances alike in two objects",
         [](auto& b) { b.objects.push_back({.id = kit::id(12), .instances = {{.id = kit::id(11)}}}); },
         "duplicate SDA record identity"},
        {"two textures alike", [](auto& b) { b.textures[1].id = kit::id(30); }, "duplicate SDA record identity"},
        {"an instance named as its object", [](auto& b) { first(b).instances[0].id = kit::id(10); }, ""},
        {"a material named as a texture", [](auto& b) { b.materials[0].id = kit::id(30);
                                                       // The mesh's range is renamed along with the
                                                       // material; otherwise the case would fail on a
                                                       // missing material reference.
                                                       first_mesh(b).ranges[0].material = kit::id(30); }, ""},
    };
    run(cases);
}

TEST(SdaCatalog, GeometryAndInstanceBudgets) {
    // Each mesh is given a pool large enough for its declared geometry, so that the budget, not
    // the pool's range, decides the result.
    const Case cases[] = {
        {"16-bit indices, 65,536 vertices", [](auto& b) { b.pools = {wide_pool(1, 400)};
             // The highest 16-bit index is 65,535, so 65,536 vertices are the most that such
             // indices can reach; the next case goes one over.
             first_mesh(b) = mesh(65'536, 0, 16); }, ""},
        {"16-bit indices, 65,537 vertices", [](auto& b) { b.pools = {wide_pool(1, 400)};
             first_mesh(b) = mesh(65'537, 0, 16); }, "SDA geometry resource limit exceeded"},
        {"4,000,001 vertices in one mesh", [](auto& b) { b.pools = {wide_pool(1, 21'500)};
             first_mesh(b) = mesh(4'000'001); }, "SDA geometry resource limit exceeded"},
        {"4,000,000 vertices, then one more", [](auto& b) {
             // The first mesh uses up the vertex budget, so a single vertex in another object
             // fails: the budget is shared by the whole catalog, not counted per mesh or object.
             b.pools = {wide_pool(1, 21'500)};
             first_mesh(b) = mesh(4'000'000);
             b.objects.push_back({.id = kit::id(12), .meshes = {mesh(1)}});
         }, "SDA geometry resource limit exceeded"},
        {"two meshes of 80 MB of weighed geometry", [](auto& b) {
             b.pools = {wide_pool(1, 20'000)};
             // One vertex, 4,000,000 triangles and 4,000,000 edges weigh 20 + 48,000,000 +
             // 32,000,000 = 80,000,020 bytes. Having a single vertex keeps the vertex budget out
             // of the result.
             first_mesh(b) = {.vertices = 1, .triangles = 4'000'000, .edges = 4'000'000, .pool = kit::id(1)};
             // The copy points at the same pool bytes and is still charged in full. Passing
             // push_back an element of its own vector is allowed, even when the vector has to
             // grow.
             first(b).meshes.push_back(first_mesh(b));
         }, ""},
        {"three of them", [](auto& b) {
             b.pools = {wide_pool(1, 20'000)};
             // Three such meshes weigh 240,000,060 bytes, over the aggregate limit, where two with
             // 160,000,040 still passed.
             first_mesh(b) = {.vertices = 1, .triangles = 4'000'000, .edges = 4'000'000, .pool = kit::id(1)};
             first(b).meshes.push_back(first_mesh(b));
             first(b).meshes.push_back(first_mesh(b));
         }, "SDA aggregate geometry resource limit exceeded"},
    };
    run(cases);
}

TEST(SdaCatalog, InstanceBudgetRunsOutAtTheFiftyFirstObject) {
    kit::PayloadBuilder b = base();
    b.objects.clear();
    for (std::uint64_t o = 0; o < 51; ++o) {
        kit::ObjectSpec object{.id = kit::id(1000 + o)};
        // Each instance gets its own number, from 1,000,000 to 1,101,999; a repeated one would
        // fail as a duplicate identity before the budget could be tested.
        for (std::uint64_t i = 0; i < 2000; ++i) object.instances.push_back({.id = kit::id(1'000'000 + o * 2000 + i)});
        b.objects.push_back(std::move(object));
    }
    // Fifty objects hold exactly the 100,000 instances allowed.
    kit::PayloadBuilder fifty = b;
    // Taken from a copy, so b keeps all 51 objects, 102,000 instances, for the second half.
    fifty.objects.pop_back();
    EXPECT_EQ(open_failure(fifty.build()), "");
    // The 51st fails at its instance count: its extension, read after the instances, is not reached.
    b.objects[50].extension_length = 1;
    EXPECT_EQ(open_failure(b.build()), "SDA instance resource limit exceeded");
}

TEST(SdaCatalog, DescriptorSize) {
    catalog::Mesh m;
    m.vertex_stride = 22;
    m.index_width = 4;
    m.vertex_count = 10;
    m.triangle_count = 3;
    m.edge_count = 2;
    // Three triangles and two edges hold 9 + 4 = 13 indices of 4 bytes, 52 in all; ten vertices
    // with stride 22 add 220, which makes 272.
    EXPECT_EQ(mesh_descriptor_size(m), 4u * (9 + 4) + 220);
    // The smallest triangle count whose three indices each no longer fit in 64 bits: the product
    // would wrap to 2 and look like a tiny mesh.
    m.triangle_count = UINT64_MAX / 3 + 1;
    EXPECT_EQ(mesh_descriptor_size(m).error(), (Error{ErrorKind::ResourceLimit, "SDA descriptor byte size overflow"}));
    // The overflowing triangle count is still set, so getting the format message shows that the
    // index width is judged before the sizes are computed.
    m.index_width = 3;
    EXPECT_EQ(mesh_descriptor_size(m).error().message, "unsupported SDA mesh descriptor format");
}

}  // namespace
}  // namespace catalog_test
}  // namespace korvel_sda
