// The SDA resident model load of a large generated model, as the content layer runs it from a
// project file: about 160 MiB of decoded geometry (the catalog's whole-model budget: 4,000,000
// vertices and 6,600,000 triangles in 400 meshes) in 4 KiB QuickLZ blocks, with one texture.
// Timed in turn with Debian's `zstd -d` of the same decoded bytes (level 3, to /dev/null) and
// one read of the SDA member's bytes into memory, and beside them the package's own part of the
// load: the table, the catalog and every mesh's geometry read and decoded, nothing built.
//
// Counters: milliseconds of each median, `vs_zstd` and `vs_read` (the load over each), and
// `package_share` (the package's part over the load).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "file_source.hpp"
#include "in_turn.hpp"
#include "korvel_base/io.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_content/reservation.hpp"
#include "korvel_content/resident.hpp"
#include "korvel_sda/binary.hpp"
#include "korvel_sda/catalog.hpp"
#include "korvel_sda/geometry.hpp"
#include "korvel_sda/pools/window.hpp"
#include "korvel_testkit/bench_data.hpp"
#include "korvel_testkit/measure.hpp"
#include "korvel_testkit/qlz_writer.hpp"
#include "korvel_testkit/resident_model.hpp"
#include "korvel_testkit/sda_writer.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "korvel_vuve/bxcn.hpp"
#include "korvel_vuve/model/occurrence.hpp"
#include "korvel_vuve/model/sda/resident.hpp"
#include "korvel_vuve/source/file.hpp"

namespace {

using korvel_testkit::Bytes;
namespace kit = korvel_testkit::sda;
namespace doubles = korvel_testkit::resident;
namespace model = korvel_vuve::model;

constexpr std::uint32_t meshes = 400;
constexpr std::uint32_t side = 100;  // vertices per mesh: a 100 × 100 grid
constexpr std::uint32_t triangles_per_mesh = 16'500;

// A wavy grid: nearby floats as scanned or modelled surfaces have them, packed normals and
// texture coordinates, and triangles over neighbouring vertices.
kit::Geometry grid(std::uint32_t mesh) {
    kit::Geometry g;
    g.positions.reserve(side * side);
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x) {
            const float fx = static_cast<float>(x) * 0.1f + static_cast<float>(mesh % 20) * 12.0f;
            const float fy = static_cast<float>(y) * 0.1f + static_cast<float>(mesh / 20) * 12.0f;
            g.positions.push_back({fx, fy, std::sin(fx * 0.7f) * std::cos(fy * 0.3f)});
            const auto u = static_cast<std::uint16_t>(0x3000 + x * 8), v = static_cast<std::uint16_t>(0x3000 + y * 8);
            g.attributes.push_back({static_cast<std::uint8_t>(120 + x % 16), static_cast<std::uint8_t>(120 + y % 16), 250, 0,
                                    static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
                                    static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
        }
    g.triangles.reserve(triangles_per_mesh);
    for (std::uint32_t t = 0; g.triangles.size() < triangles_per_mesh; ++t) {
        const std::uint32_t cell = t / 2 % ((side - 1) * (side - 1));
        const std::uint32_t x = cell % (side - 1), y = cell / (side - 1);
        const std::uint32_t a = y * side + x;
        if (t % 2 == 0) g.triangles.push_back({a, a + 1, a + side});
        else g.triangles.push_back({a + 1, a + side + 1, a + side});
    }
    g.edges.clear();
    return g;
}

struct Fixture {
    korvel_testkit::TempDir dir;
    std::filesystem::path file = dir / "large.vuve";
    std::filesystem::path zstd_file;
    std::uint64_t member_start = 0;
    std::uint64_t member_length = 0;
    std::uint64_t decoded_bytes = 0;
    std::unique_ptr<korvel_testkit::bench::CompressedCopies> copies;

    Fixture() {
        kit::PayloadBuilder b;
        b.pools.push_back({.id = kit::id(1), .blocked = true});
        b.pools.push_back({.id = kit::id(2), .data = doubles::rgba_chain(64, 64, 7)});
        for (std::uint32_t m = 0; m < meshes; ++m) {
            kit::MeshSpec mesh = b.add_geometry(0, grid(m));
            mesh.ranges = {{.material = kit::id(m % 2 == 0 ? 30 : 31), .triangle_count = triangles_per_mesh}};
            b.objects.push_back({.id = kit::id(100'000 + m), .meshes = {mesh}, .instances = {{.id = kit::id(200'000 + m)}}});
        }
        b.textures.push_back({.id = kit::id(40), .width = 64, .height = 64,
                              .variants = {{.encoding = doubles::encoding(5, 7), .pool = kit::id(2)}}});
        b.materials.push_back(doubles::textured_material(kit::id(30), kit::id(40)));
        b.materials.push_back({.id = kit::id(31)});
        decoded_bytes = b.pools[0].data.size();
        copies = std::make_unique<korvel_testkit::bench::CompressedCopies>(b.pools[0].data);
        const Bytes payload = b.build();
        korvel_testkit::vuve::ProjectBuilder project;
        project.add_model({.title = "Large", .sda_payload = payload});
        korvel_testkit::write_file(file, project.build());
        member_length = payload.size();

        const auto source = open_file();
        const auto opened = korvel_vuve::bxcn::open_source(*source);
        if (!opened) throw std::runtime_error(opened.error().diagnostic_text());
        member_start = opened->members[*opened->entries[0].content.model()->sda.single()].offset;
        std::printf("decoded geometry %ju bytes in %zu blocks; SDA member %ju bytes; zstd -3 %ju bytes\n",
                    static_cast<std::uintmax_t>(decoded_bytes), (decoded_bytes + 4095) / 4096,
                    static_cast<std::uintmax_t>(member_length),
                    static_cast<std::uintmax_t>(std::filesystem::file_size(copies->zstd_file)));
    }

    std::shared_ptr<const korvel_vuve::source::ByteSource> open_file() const { return korvel_bench::open_file_source(file); }
};

const Fixture& fixture() {
    static const Fixture f;
    return f;
}

class CountingPreparer final : public model::TexturePreparer {
public:
    korvel_vuve::VuveResult<std::vector<model::SharedTextureImage>> prepare(
        std::span<const model::TexturePreparationEntry> entries) override {
        entries_ += entries.size();
        return std::vector<model::SharedTextureImage>{};
    }
    std::uint64_t entries_ = 0;
};

// The whole load, from opening the project to the model with its environment.
void load(const Fixture& f) {
    auto project = model::open_project(f.open_file());
    if (!project) throw std::runtime_error(project.error().diagnostic_text());
    const auto ledger = korvel_content::reservation::ResourceLedger::unbounded();
    korvel_content::resident::LedgerReservation memory{korvel_content::preparation_budget::PreparationBudget(ledger)};
    CountingPreparer preparer;
    doubles::ProgressLog progress;
    const model::sda::resident::BuildContext context{.texture_preparer = preparer, .progress = progress, .memory = memory};
    auto outcome = model::sda::resident::load(*project, 0, context, korvel_vuve::NeverCancelled{});
    if (!outcome) throw std::runtime_error(outcome.error().diagnostic_text());
    benchmark::DoNotOptimize(std::get<model::ResidentModel>(*outcome).definitions.size());
}

// The SDA package's part: table, catalog and every mesh's geometry, through the loader's source.
void package_part(const Fixture& f) {
    const auto source = f.open_file();
    const korvel_vuve::NeverCancelled never;
    model::sda::resident::MemberSource member(*source, never);
    const std::uint64_t start = f.member_start, end = f.member_start + f.member_length;
    const auto table_offset = korvel_sda::read_header(member, start, end);
    const auto table = korvel_sda::read_source_bytes(member, start + *table_offset, end, end - start - *table_offset);
    korvel_sda::binary::Reader reader(*table);
    auto windows = korvel_sda::pools::window::open(member, start, *table_offset, reader);
    const auto extents = windows->extents();
    auto catalog = korvel_sda::catalog::read_catalog(reader, extents, *table_offset);
    if (!catalog) throw std::runtime_error(catalog.error().message);
    std::uint64_t vertices = 0;
    for (auto& object : catalog->objects) {
        const auto size = korvel_sda::mesh_descriptor_size(object.meshes[0]);
        auto geometry = korvel_sda::read_mesh_geometry(*windows, std::move(object.meshes[0]), *size, false);
        if (!geometry) throw std::runtime_error(geometry.error().message);
        vertices += geometry->positions.size();
    }
    benchmark::DoNotOptimize(vertices);
}

// One read of the member's bytes.
void read_member(const Fixture& f) {
    const auto source = f.open_file();
    Bytes bytes(f.member_length);
    if (!source->read_exact_at(f.member_start, bytes)) throw std::runtime_error("member read failed");
    benchmark::DoNotOptimize(bytes.data());
}

void BM_SdaModelLoad(benchmark::State& state) {
    const Fixture& f = fixture();
    korvel_bench::load_against_zstd_and_read(
        state, [&] { load(f); }, [&] { korvel_testkit::bench::CompressedCopies::zstd_decompress(f.copies->zstd_file); },
        [&] { read_member(f); }, "package", [&] { package_part(f); });
}
BENCHMARK(BM_SdaModelLoad)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
