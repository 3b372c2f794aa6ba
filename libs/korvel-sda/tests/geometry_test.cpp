/*
 * Checks how mesh geometry bytes are decoded into positions, attributes, triangles and edges, and
 * which inputs are refused. Most tests go through decode, which derives a catalog mesh from a kit
 * geometry, supplies full budgets and counts cancellation checks. The budget test calls
 * decode_mesh_geometry itself, because the vertex and weight budgets are passed by reference and
 * reduced by the call. The last test takes the longer path: a built payload is opened, its catalog
 * read, and the geometry fetched through the pool windows.
 */
#include "korvel_sda/geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sda_fixture.hpp"

namespace korvel_sda {
namespace geometry_test {
namespace {

using korvel_testkit::Bytes;
namespace kit = korvel_testkit::sda;

// The counts come from the geometry's own vectors, so mesh and bytes agree unless a test changes
// one of them. Stride and vertex format have to match, hence the format is picked from the stride.
catalog::Mesh mesh_of(const kit::Geometry& g) {
    catalog::Mesh m;
    m.vertex_stride = g.stride;
    m.index_width = g.index_width;
    m.vertex_format = Identity{g.stride == 22 ? kit::vertex_format_22 : kit::vertex_format_20};
    m.vertex_count = g.positions.size();
    m.triangle_count = g.triangles.size();
    m.edge_count = g.edges.size();
    return m;
}

// Decodes with fresh budgets; counts the cancellation checks.
struct Decoded {
    Result<MeshGeometry> geometry;
    int checks = 0;
};
Decoded decode(const kit::Geometry& g, bool keep_edges = true, std::optional<Bytes> bytes = std::nullopt) {
    catalog::Mesh m = mesh_of(g);
    std::uint64_t vertices = catalog::limits::vertices, weight = catalog::limits::geometry_bytes;
    // Created before the call because the callback counts into it while the decoder runs.
    Decoded d{Result<MeshGeometry>(), 0};
    const Bytes b = bytes.value_or(g.bytes());
    d.geometry = decode_mesh_geometry(m, b, vertices, weight, keep_edges, [&d] {
        ++d.checks;
        return Result<void>{};
    });
    return d;
}

TEST(SdaMeshGeometry, DecodesEveryPartExactly) {
    kit::Geometry g = kit::square(2.5f);
    // Read as a little-endian float, bytes 1 to 3 (7F C0 FF) give 0xFFC07Fxx, a NaN whatever byte
    // 0 holds. The finite check on positions must not reach these bytes.
    g.attributes[1][3] = 0xFF;  // NaN bits inside the attributes are kept as bytes
    g.attributes[1][2] = 0xC0;
    g.attributes[1][1] = 0x7F;
    for (std::uint32_t width : {2u, 4u}) {
        // A vertex has 12 bytes of position and 8 of attributes, which fill a stride of 20; a
        // stride of 22 leaves two more bytes that the decoder has to step over.
        for (std::uint32_t stride : {20u, 22u}) {
            g.index_width = width;
            g.stride = stride;
            const auto d = decode(g);
            ASSERT_TRUE(d.geometry) << d.geometry.error().message;
            EXPECT_EQ(d.geometry->positions, g.positions);
            EXPECT_EQ(d.geometry->attributes, g.attributes);
            EXPECT_EQ(d.geometry->triangles, g.triangles);
            EXPECT_EQ(d.geometry->edges, g.edges);
            EXPECT_EQ(d.checks, 3) << "before vertex, triangle and edge 0";
        }
    }
    // Edges that are not kept are still read.
    const auto dropped = decode(g, false);
    ASSERT_TRUE(dropped.geometry);
    EXPECT_TRUE(dropped.geometry->edges.empty());
}

TEST(SdaMeshGeometry, IndexWidthsAndBounds) {
    kit::Geometry g;
    // Six vertices make 5 the highest valid index and 6 the first invalid one.
    g.positions.assign(6, {0, 0, 0});
    g.stride = 20;
    g.index_width = 2;
    g.triangles = {{5, 4, 0}};
    // The last triangle's bytes: 05 00, 04 00, 00 00.
    const Bytes bytes = g.bytes();
    // Without edges the triangles end the data, and one triangle at width 2 takes 3 * 2 = 6 bytes.
    EXPECT_EQ(korvel_testkit::to_hex(Bytes(bytes.end() - 6, bytes.end())), "050004000000");
    EXPECT_TRUE(decode(g).geometry);
    g.triangles = {{6, 0, 0}};
    EXPECT_EQ(decode(g).geometry.error().message, "SDA vertex index outside mesh");
    g.triangles.clear();
    g.index_width = 4;
    g.edges = {{0, 6}};
    // Edges are bounds-checked even when the caller does not keep them.
    EXPECT_EQ(decode(g, false).geometry.error().message, "SDA vertex index outside mesh");
    // The larger index comes first to show that an edge keeps its written direction.
    g.edges = {{5, 0}};
    EXPECT_EQ(decode(g).geometry->edges, (std::vector<std::array<std::uint32_t, 2>>{{5, 0}}));
}

TEST(SdaMeshGeometry, PositionsMustBeFinite) {
    kit::Geometry g = kit::square();
    g.positions[2][1] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(decode(g).geometry.error(), (Error{ErrorKind::Malformed, "non-finite SDA coordinate/attribute"}));
    g.positions[2][1] = -std::numeric_limits<float>::infinity();
    EXPECT_EQ(decode(g).geometry.error().message, "non-finite SDA coordinate/attribute");
}

TEST(SdaMeshGeometry, CancellationEvery4096Items) {
    kit::Geometry g;
    g.positions.assign(10'000, {1, 2, 3});
    EXPECT_EQ(decode(g).checks, 3) << "before vertices 0, 4,096 and 8,192";
    // An empty geometry has no item to check before, so the callback is never called.
    EXPECT_EQ(decode(kit::Geometry{}).checks, 0);
}

TEST(SdaMeshGeometry, MaterialRangesAndBudgets) {
    const kit::Geometry g = kit::square();
    // The mesh has two triangles. An empty range may start at the end (2 + 0 = 2), while 2 + 1 = 3
    // runs past it.
    for (const auto& [first, count, ok] : {std::tuple{2u, 0u, true}, {2u, 1u, false}, {0u, 2u, true}}) {
        catalog::Mesh m = mesh_of(g);
        m.material_ranges = {{Identity{}, first, count}};
        std::uint64_t vertices = 10, weight = 1000;
        const Bytes b = g.bytes();
        const auto r = decode_mesh_geometry(m, b, vertices, weight, true, [] { return Result<void>{}; });
        ASSERT_EQ(bool(r), ok) << first << "+" << count;
        if (ok) {
            EXPECT_EQ(r->material_ranges.size(), 1u);
        } else {
            EXPECT_EQ(r.error().message, "SDA material triangle range outside mesh");
        }
    }
    // Four vertices, two triangles and four edges weigh 80 + 24 + 32 = 136 bytes.
    catalog::Mesh m = mesh_of(g);
    const Bytes b = g.bytes();
    // Budgets that match exactly are accepted and drop to zero. A vertex weighs 20 bytes, a
    // triangle 12 and an edge 8.
    std::uint64_t vertices = 4, weight = 136;
    ASSERT_TRUE(decode_mesh_geometry(m, b, vertices, weight, true, [] { return Result<void>{}; }));
    EXPECT_EQ(vertices, 0u);
    EXPECT_EQ(weight, 0u);
    // Both budgets were used up above, so each is set again before the next call; here only the
    // vertex count is one short.
    vertices = 3;
    weight = 1000;
    EXPECT_EQ(decode_mesh_geometry(m, b, vertices, weight, true, [] { return Result<void>{}; }).error().message,
              "SDA geometry resource limit exceeded");
    // Now the vertices fit and the weight is one byte short, which gives the other message.
    vertices = 4;
    weight = 135;
    EXPECT_EQ(decode_mesh_geometry(m, b, vertices, weight, true, [] { return Result<void>{}; }).error().message,
              "SDA aggregate geometry resource limit exceeded");
}

TEST(SdaMeshGeometry, ReadThroughTheWindows) {
    kit::PayloadBuilder b;
    b.pools.push_back({.id = kit::id(1), .blocked = true});
    // A mesh without any bytes must still read back as an empty geometry, not as an error.
    const kit::MeshSpec empty = b.add_geometry(0, kit::Geometry{});
    const kit::MeshSpec square = b.add_geometry(0, kit::square(1));
    b.objects.push_back({.id = kit::id(2), .meshes = {empty, square}});
    testing::Opened opened(b.build());
    ASSERT_TRUE(opened.open());
    auto c = opened.catalog();
    ASSERT_TRUE(c) << c.error().message;
    const auto meshes = c->objects[0].meshes;
    const auto none = read_mesh_geometry(*opened.windows, meshes[0], 1 << 20, true);
    ASSERT_TRUE(none) << none.error().message;
    EXPECT_TRUE(none->positions.empty() && none->triangles.empty() && none->edges.empty());
    const auto read = read_mesh_geometry(*opened.windows, meshes[1], 1 << 20, true);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->positions, kit::square(1).positions);
    EXPECT_EQ(read->pool, testing::identity(1));
    // Four vertices alone take at least 4 * 20 = 80 bytes, more than the 50 allowed.
    EXPECT_EQ(read_mesh_geometry(*opened.windows, meshes[1], 50, true).error().message,
              "SDA window exceeds working allowance");

    catalog::Mesh far = meshes[1];
    // Only 10 bytes remain before the 64-bit limit, so offset plus mesh size would wrap. This must
    // be reported before any window is looked up by the wrapped end.
    far.pool_offset = UINT64_MAX - 10;
    EXPECT_EQ(read_mesh_geometry(*opened.windows, far, 1 << 20, true).error(),
              (Error{ErrorKind::ResourceLimit, "SDA mesh range overflow"}));
}

}  // namespace
}  // namespace geometry_test
}  // namespace korvel_sda
