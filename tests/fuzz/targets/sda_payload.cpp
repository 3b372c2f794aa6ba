// An SDA payload read as the model load reads it: header, table, pool windows, catalog, then the
// geometry of every mesh and the window of every texture variant. The first byte picks the
// working allowance of the windows (4 KiB, 64 KiB, 1 MiB, 16 MiB) and whether edges are kept.
//
// Invariants: a failure has a text and one of the reader's own kinds (the source never fails);
// the source is read only inside the payload; the table lies behind the header within 16 MiB;
// the catalog keeps its budgets; decoded geometry has exactly the counts the catalog gave, with
// finite positions and indices inside the mesh; a window has exactly its length and reads the
// same again, whether from the block cache or not.

#include <cmath>
#include <map>

#include "fuzz_check.hpp"
#include "guarded_stores.hpp"
#include "korvel_sda/binary.hpp"
#include "korvel_sda/catalog.hpp"
#include "korvel_sda/geometry.hpp"
#include "korvel_sda/pools/window.hpp"

namespace {

namespace sda = korvel_sda;
constexpr std::uint64_t allowances[] = {4096, 65'536, 1'048'576, 16'777'216};

bool failed(const sda::Error& e) {
    FUZZ_CHECK(!e.message.empty());
    FUZZ_CHECK_MSG(e.kind <= sda::ErrorKind::ResourceLimit, e.message);
    return true;
}

void check_geometry(const sda::catalog::Mesh& mesh, const sda::MeshGeometry& g, bool keep_edges) {
    FUZZ_CHECK(g.positions.size() == mesh.vertex_count && g.attributes.size() == mesh.vertex_count);
    FUZZ_CHECK(g.triangles.size() == mesh.triangle_count);
    FUZZ_CHECK(g.edges.size() == (keep_edges ? mesh.edge_count : 0));
    for (const auto& p : g.positions)
        for (float v : p) FUZZ_CHECK(std::isfinite(v));
    for (const auto& t : g.triangles)
        for (std::uint32_t i : t) FUZZ_CHECK(i < mesh.vertex_count);
    for (const auto& e : g.edges)
        for (std::uint32_t i : e) FUZZ_CHECK(i < mesh.vertex_count);
    FUZZ_CHECK(g.material_ranges == mesh.material_ranges);
}

// A window read twice gives the same bytes of exactly its length, or the same failure.
void check_window(sda::pools::window::PoolWindows& windows, const sda::Identity& pool, std::uint64_t start,
                  std::uint64_t end, std::uint64_t allowance) {
    const auto first = sda::pools::window::read_window(windows, pool, start, end, allowance);
    const auto again = sda::pools::window::read_window(windows, pool, start, end, allowance);
    FUZZ_CHECK(first.has_value() == again.has_value());
    if (!first) {
        failed(first.error());
        FUZZ_CHECK(first.error() == again.error());
        return;
    }
    FUZZ_CHECK(first->size() == end - start);
    FUZZ_CHECK(*first == *again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = korvel_fuzz::select(data, size, 2 * std::size(allowances));
    const std::uint64_t allowance = allowances[input.choice % std::size(allowances)];
    const bool keep_edges = input.choice >= std::size(allowances);
    const korvel_fuzz::GuardedBytes bytes(input.data, input.size);
    korvel_fuzz::GuardedSdaSource source(bytes);

    const auto table_offset = sda::read_header(source, bytes.start(), bytes.end());
    if (!table_offset) return failed(table_offset.error()), 0;
    FUZZ_CHECK(*table_offset >= 16 && *table_offset <= input.size && input.size - *table_offset <= 16'777'216);
    const std::uint64_t table_start = bytes.start() + *table_offset;
    const auto table = sda::read_source_bytes(source, table_start, bytes.end(), bytes.end() - table_start);
    FUZZ_CHECK(table);
    sda::binary::Reader reader(*table);
    auto windows = sda::pools::window::open(source, bytes.start(), *table_offset, reader);
    if (!windows) return failed(windows.error()), 0;
    const auto extents = windows->extents();
    const auto catalog = sda::catalog::read_catalog(reader, extents, *table_offset);
    if (!catalog) return failed(catalog.error()), 0;
    FUZZ_CHECK(reader.remaining() == 0);

    std::uint64_t vertices = 0, instances = 0;
    for (const auto& object : catalog->objects) {
        instances += object.instances.size();
        for (const auto& mesh : object.meshes) {
            vertices += mesh.vertex_count;
            const auto geometry = sda::read_mesh_geometry(*windows, mesh, allowance, keep_edges);
            if (geometry) {
                check_geometry(mesh, *geometry, keep_edges);
            } else {
                failed(geometry.error());
            }
        }
    }
    FUZZ_CHECK(vertices <= sda::catalog::limits::vertices && instances <= sda::catalog::limits::instances);

    // A variant's bytes run to the next variant of its pool, or to the pool's end.
    std::map<sda::Identity, std::vector<std::uint64_t>> starts;
    for (const auto& texture : catalog->textures)
        for (const auto& variant : texture.variants) starts[variant.pool].push_back(variant.pool_offset);
    for (auto& [pool, offsets] : starts) {
        const auto extent = std::lower_bound(extents.begin(), extents.end(), pool,
                                             [](const auto& e, const sda::Identity& id) { return e.identity < id; });
        FUZZ_CHECK(extent != extents.end() && extent->identity == pool);
        std::sort(offsets.begin(), offsets.end());
        offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            FUZZ_CHECK(offsets[i] < extent->decoded_size);
            const std::uint64_t end = i + 1 < offsets.size() ? offsets[i + 1] : extent->decoded_size;
            check_window(*windows, pool, offsets[i], std::min(end, offsets[i] + allowance), allowance);
        }
    }
    return 0;
}
