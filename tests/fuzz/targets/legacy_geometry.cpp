// The legacy model readers over one Offsets.bin and one Export.bin: the input's first two bytes
// give the length of Offsets.bin (little-endian, capped at what follows), then come its bytes,
// then Export.bin. The first byte before them picks whether Export.bin's source lends its bytes.
// The element index, the Home pose, the element stream (with a sink that checks every mesh) and
// the appearance tables are all read.
//
// Invariants: a failure has a text; an index lies inside Export.bin with sorted distinct offsets
// from its start; every mesh is self-consistent (one normal and one uv per position, indices in
// range, bounds over the positions triangles use, no more than the index's mesh count); a Home
// direction is a unit vector; materials come sorted by id and textures by id, each texture's data
// inside Export.bin.

#include <algorithm>
#include <cmath>

#include "fuzz_check.hpp"
#include "korvel_testkit/zres_writer.hpp"
#include "korvel_zres/appearance_source.hpp"
#include "korvel_zres/geometry_index.hpp"
#include "korvel_zres/geometry_stream.hpp"
#include "korvel_zres/home_pose.hpp"

namespace zres = korvel_zres;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = korvel_fuzz::select(data, size, 2);
    if (input.size < 2) return 0;
    const std::size_t announced = input.data[0] | std::size_t{input.data[1]} << 8;
    const std::size_t offsets_len = std::min(announced, input.size - 2);
    const std::vector<std::uint8_t> offsets(input.data + 2, input.data + 2 + offsets_len);
    const std::vector<std::uint8_t> exported(input.data + 2 + offsets_len, input.data + input.size);
    korvel_testkit::zres::MemorySource source(exported, input.choice == 1);
    const zres::Cancel never;

    auto index = zres::geometry_index::build_element_index(offsets, source, never);
    if (index) {
        FUZZ_CHECK(index->start < index->end && index->end + 3 <= exported.size());
        FUZZ_CHECK(!index->offsets.empty() && index->offsets.front() == index->start);
        FUZZ_CHECK(std::adjacent_find(index->offsets.begin(), index->offsets.end(),
                                      [](auto a, auto b) { return a >= b; }) == index->offsets.end());
        FUZZ_CHECK(index->offsets.size() <= index->elements && index->meshes <= 65'536 && index->profile <= 2);
    } else {
        FUZZ_CHECK(!index.error().message.empty());
    }

    auto pose = zres::read_home_pose(offsets, source, never);
    if (pose) {
        const auto& d = pose->direction;
        FUZZ_CHECK(std::fabs(std::hypot(std::hypot(d[0], d[1]), d[2]) - 1) < 1e-9);
    } else {
        FUZZ_CHECK(!pose.error().message.empty());
    }

    std::uint64_t meshes = 0;
    auto scanned = zres::geometry_stream::scan_elements(
        offsets, source, 8'388'608,
        [&](zres::geometry::LegacyMesh mesh) -> zres::Result<void> {
            ++meshes;
            const std::size_t n = mesh.positions.size();
            FUZZ_CHECK(mesh.normals.size() == n && mesh.uvs.size() == n);
            FUZZ_CHECK(mesh.has_triangles == !mesh.triangles.empty());
            for (const auto& t : mesh.triangles)
                for (std::uint32_t i : t) {
                    FUZZ_CHECK(i < n);
                    for (std::size_t axis = 0; axis < 3; ++axis)
                        FUZZ_CHECK(mesh.min[axis] <= mesh.positions[i][axis] && mesh.positions[i][axis] <= mesh.max[axis]);
                }
            return {};
        },
        never);
    if (scanned) {
        FUZZ_CHECK(index && meshes == index->meshes && meshes > 0);
    } else {
        FUZZ_CHECK(!scanned.error().message.empty());
    }

    auto appearance = zres::appearance_source::read_appearance(offsets, source, never);
    if (appearance) {
        const auto& m = appearance->materials;
        const auto& t = appearance->textures;
        FUZZ_CHECK(m.size() <= 4'096 && t.size() <= 4'096);
        FUZZ_CHECK(std::is_sorted(m.begin(), m.end(), [](auto& a, auto& b) { return a.material_id < b.material_id; }));
        FUZZ_CHECK(std::is_sorted(t.begin(), t.end(), [](auto& a, auto& b) { return a.texture_id < b.texture_id; }));
        for (const auto& texture : t)
            FUZZ_CHECK(texture.data_start <= texture.data_end && texture.data_end <= exported.size());
    } else {
        FUZZ_CHECK(!appearance.error().message.empty());
    }
    return 0;
}
