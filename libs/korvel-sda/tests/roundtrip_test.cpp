// Payloads written by the test kit read back as written: both kinds of pool, two objects with
// their meshes and instances, direct and alias textures, materials.

#include <gtest/gtest.h>

#include "korvel_sda/geometry.hpp"
#include "sda_fixture.hpp"

namespace korvel_sda {
namespace roundtrip_test {
namespace {

using korvel_testkit::Bytes;
using testing::identity;
namespace kit = korvel_testkit::sda;

// Takes the bytes in the order given, without the reversal that Identity::from_file_bytes applies,
// so kit ids compare directly with identities from the catalog.
Identity ident(const kit::Id& id) { return Identity{id}; }

// Builds a row of quads from quads + 1 columns of two vertices; column i holds vertices 2i (lower)
// and 2i + 1 (upper). Three quads give 8 vertices, 6 triangles and 3 edges.
kit::Geometry strip(std::size_t quads, float y) {
    kit::Geometry g;
    for (std::size_t i = 0; i <= quads; ++i) {
        g.positions.push_back({float(i), y, 0});
        g.positions.push_back({float(i), y + 1, 0.5f});
    }
    // The first two bytes hold the vertex index, low byte first, so a vertex read from the wrong
    // place shows up as a mismatch.
    for (std::size_t i = 0; i < g.positions.size(); ++i)
        g.attributes.push_back({std::uint8_t(i), std::uint8_t(i >> 8), 1, 2, 3, 4, 5, 6});
    for (std::uint32_t i = 0; i < quads; ++i) {
        // Quad 0 becomes (0, 1, 2) and (1, 3, 2), which share the diagonal from 1 to 2. Its edge
        // (0, 2) runs along the lower row.
        g.triangles.push_back({2 * i, 2 * i + 1, 2 * i + 2});
        g.triangles.push_back({2 * i + 1, 2 * i + 3, 2 * i + 2});
        g.edges.push_back({2 * i, 2 * i + 2});
    }
    return g;
}

TEST(SdaRoundTrip, BuilderPayloadReadsBackAsWritten) {
    kit::PayloadBuilder b;
    b.pools.push_back({.id = kit::id(0x50)});                   // stored
    b.pools.push_back({.id = kit::id(0x40), .blocked = true});  // blocked, sorts first
    // Covers blocks written without compression, next to the stored pool and the compressed one.
    b.pools.push_back({.id = kit::id(0x60), .blocked = true, .compress = false});

    // The 700-quad strip has 1,402 vertices, at least 28,040 bytes, so its data spans many
    // 4,096-byte blocks and reads have to join them.
    std::vector<kit::Geometry> geometries = {strip(3, 0), strip(700, 1), kit::square(), strip(2000, 2)};
    // Set before add_geometry below, which writes the bytes by these values; a later change would
    // no longer match the pool data.
    geometries[2].stride = 20;
    geometries[2].index_width = 2;
    std::vector<kit::MeshSpec> meshes = {b.add_geometry(0, geometries[0]), b.add_geometry(1, geometries[1]),
                                         b.add_geometry(1, geometries[2]), b.add_geometry(2, geometries[3])};
    // Ranges are added before the specs are copied into the objects. The first mesh's ranges cover
    // its 6 triangles as 0 to 3 and 4 to 5.
    meshes[0].ranges = {{kit::id(0x70), 0, 4}, {kit::id(0x71), 4, 2}};
    // Ends exactly at the mesh's 1,400 triangles (100 + 1,300) and leaves the first 100 without a
    // material, which is allowed.
    meshes[1].ranges = {{kit::id(0x71), 100, 1300}};
    const Bytes texels = korvel_testkit::ascii("texel bytes of a small texture");
    // Taken after the geometries are in the pool and before the texels are appended, so it is the
    // position of the first texel byte.
    const std::uint64_t texel_offset = b.pools[1].data.size();
    b.pools[1].data.insert(b.pools[1].data.end(), texels.begin(), texels.end());

    // Objects list the meshes in the order of the meshes vector; the comparison loop below relies
    // on that.
    b.objects.push_back({.id = kit::id(1), .bounds = {-1, -2, -3, 4, 5, 6}, .meshes = {meshes[0], meshes[1]},
                         .instances = {{.id = kit::id(2), .values = {2, 2, 2, 0.5f, 0, 0, 10, 20, 30, 0, 0}}}});
    b.objects.push_back({.id = kit::id(3), .meshes = {meshes[2], meshes[3]},
                         .instances = {{.id = kit::id(4)}, {.id = kit::id(5)}}});
    // The first variant points at the texels in the pool with id 0x40. The second names another
    // pool and encoding, to show that variants keep their own locations.
    b.textures.push_back({.id = kit::id(0x80), .descriptor = 0x00AB0000, .width = 64, .height = 32, .parameter1 = 7,
                          .parameter2 = 8, .parameter3 = 9,
                          .variants = {{.encoding = 0x0102, .pool = kit::id(0x40), .pool_offset = texel_offset},
                                       {.encoding = 3, .pool = kit::id(0x50), .pool_offset = 5}}});
    // An alias names a source texture and a position in it instead of variants. The parameter3
    // field is left unset and is expected back as zero.
    b.textures.push_back({.id = kit::id(0x81), .descriptor = 1, .width = 16, .height = 8, .parameter1 = 1,
                          .parameter2 = 2, .alias_source = kit::id(0x80), .alias_x = 4, .alias_y = 6});
    b.materials.push_back({.id = kit::id(0x70), .values = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
                           .word = 0xDEADBEEF, .half_word = 0x1234, .texture = kit::id(0x80)});
    b.materials.push_back({.id = kit::id(0x71), .texture = kit::id(0x99)});

    testing::Opened opened(b.build(), 33);
    ASSERT_TRUE(opened.open());
    auto read = opened.catalog();
    ASSERT_TRUE(read) << read.error().message;
    const catalog::Catalog& c = *read;

    EXPECT_EQ(c.table_offset, b.table_start());
    // Extents come back sorted by identity, unlike the builder's list, so pool 1 (0x40) is found
    // at index 0 and pool 0 (0x50) at index 1.
    const auto extents = opened.windows->extents();
    ASSERT_EQ(extents.size(), 3u);
    // A blocked pool's extent counts whole blocks: its data size is rounded up to a multiple of
    // 4,096, so 5,000 bytes would give 8,192. The stored pool below keeps its exact size.
    EXPECT_EQ(extents[0], (catalog::PoolExtent{identity(0x40), 4096 * ((b.pools[1].data.size() + 4095) / 4096)}));
    EXPECT_EQ(extents[1], (catalog::PoolExtent{identity(0x50), b.pools[0].data.size()}));

    ASSERT_EQ(c.objects.size(), 2u);
    EXPECT_EQ(c.objects[0].identity, identity(1));
    EXPECT_EQ(c.objects[0].bounds, (catalog::Bounds{{-1, -2, -3}, {4, 5, 6}}));
    ASSERT_EQ(c.objects[0].instances.size(), 1u);
    EXPECT_EQ(c.objects[0].instances[0].values, (std::array<float, 11>{2, 2, 2, 0.5f, 0, 0, 10, 20, 30, 0, 0}));
    EXPECT_EQ(c.objects[1].instances[1].identity, identity(5));

    // Counts meshes across all objects, to pair each one with its spec and its source geometry.
    std::size_t k = 0;
    for (const catalog::Object& object : c.objects) {
        for (const catalog::Mesh& mesh : object.meshes) {
            const kit::MeshSpec& spec = meshes[k];
            const kit::Geometry& g = geometries[k];
            ++k;
            EXPECT_EQ(mesh.pool, ident(spec.pool));
            EXPECT_EQ(mesh.pool_offset, spec.pool_offset);
            EXPECT_EQ(mesh.vertex_stride, g.stride);
            EXPECT_EQ(mesh.index_width, g.index_width);
            ASSERT_EQ(mesh.material_ranges.size(), spec.ranges.size());
            for (std::size_t r = 0; r < spec.ranges.size(); ++r)
                EXPECT_EQ(mesh.material_ranges[r], (catalog::MaterialRange{ident(spec.ranges[r].material),
                                                                            spec.ranges[r].first_triangle,
                                                                            spec.ranges[r].triangle_count}));
            auto geometry = read_mesh_geometry(*opened.windows, mesh, 1 << 24, true);
            ASSERT_TRUE(geometry) << geometry.error().message;
            EXPECT_EQ(geometry->positions, g.positions);
            EXPECT_EQ(geometry->attributes, g.attributes);
            EXPECT_EQ(geometry->triangles, g.triangles);
            EXPECT_EQ(geometry->edges, g.edges);
            // Decoding hands the catalog's ranges on unchanged, so a caller can use the geometry
            // without the mesh record.
            EXPECT_EQ(geometry->material_ranges, mesh.material_ranges);
        }
    }
    // Without this, a catalog that lost meshes would pass, because the loops would simply compare
    // fewer of them.
    EXPECT_EQ(k, meshes.size());

    ASSERT_EQ(c.textures.size(), 2u);
    const catalog::Texture& direct = c.textures[0];
    EXPECT_EQ(direct.kind, catalog::TextureKind::Direct);
    EXPECT_EQ(direct.descriptor, 0x00AB0000u);
    EXPECT_EQ(std::tuple(direct.width, direct.height, direct.parameter1, direct.parameter2, direct.variant_count,
                         direct.parameter3),
              std::tuple(64u, 32u, 7u, 8u, 2u, 9u));
    ASSERT_EQ(direct.variants.size(), 2u);
    EXPECT_EQ(direct.variants[0], (catalog::TextureVariant{identity(0x40), texel_offset, 0x0102}));
    // The offset counts in decoded pool bytes and the end is exclusive. The texels follow two
    // meshes, so the window starts deep inside a compressed pool.
    const auto window = pools::window::read_window(*opened.windows, identity(0x40), texel_offset,
                                                   texel_offset + texels.size(), 1 << 20);
    EXPECT_EQ(window, texels);
    const catalog::Texture& alias = c.textures[1];
    EXPECT_EQ(alias.kind, catalog::TextureKind::Alias);
    EXPECT_EQ(alias.alias_source, identity(0x80));
    // The variant count and parameter3 must be zero for an alias, not values carried over from the
    // direct texture before it.
    EXPECT_EQ(std::tuple(alias.alias_x, alias.alias_y, alias.width, alias.height, alias.parameter1, alias.parameter2,
                         alias.variant_count, alias.parameter3),
              std::tuple(4u, 6u, 16u, 8u, 1u, 2u, 0u, 0u));
    EXPECT_TRUE(alias.variants.empty());

    ASSERT_EQ(c.materials.size(), 2u);
    EXPECT_EQ(c.materials[0].values, (std::array<float, 14>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_EQ(c.materials[0].word, 0xDEADBEEFu);
    EXPECT_EQ(c.materials[0].half_word, 0x1234u);
    // This texture is in the catalog, while the next material names 0x99, which no texture here
    // has.
    EXPECT_EQ(c.materials[0].texture, identity(0x80));
    EXPECT_EQ(c.materials[1].texture, identity(0x99)) << "a material's texture is kept unchecked";
}

}  // namespace
}  // namespace roundtrip_test
}  // namespace korvel_sda
