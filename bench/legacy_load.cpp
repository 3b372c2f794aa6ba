// The legacy resident model load of a large generated model, as the content layer runs it from a
// standalone legacy model file: a QuickLZ-wrapped Export.bin that decodes to about 512 MiB
// (64,000 meshes of 240 vertices and 120 triangles in 64 elements) spooled into memory, then
// scanned into definitions. Timed in turn with Debian's `zstd -d` of the same decoded bytes
// (level 3, to /dev/null) and one read of the file into memory, and beside them the spooling
// alone (the streaming QuickLZ decoder writing Export.bin into a buffer), so that the load splits
// into spooling and scanning.
//
// Counters: milliseconds of each median, `vs_zstd` and `vs_read` (the load over each), and
// `spool_share` (the spooling over the load; the rest is the scan and the build).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "file_source.hpp"
#include "in_turn.hpp"
#include "korvel_base/io.hpp"
#include "korvel_testkit/bench_data.hpp"
#include "korvel_testkit/legacy_export.hpp"
#include "korvel_testkit/measure.hpp"
#include "korvel_testkit/zres_writer.hpp"
#include "korvel_vuve/model/legacy.hpp"
#include "korvel_vuve/model/legacy/resident.hpp"
#include "korvel_vuve/model/occurrence.hpp"
#include "korvel_vuve/source/file.hpp"
#include "korvel_zres/lib.hpp"
#include "korvel_zres/resource.hpp"
#include "korvel_zres/spool.hpp"

namespace {

using korvel_testkit::Bytes;
namespace lx = korvel_testkit::legacy_export;
namespace model = korvel_vuve::model;

constexpr std::uint32_t elements = 64;
constexpr std::uint32_t meshes_per_element = 1'000;
constexpr std::uint32_t side = 16;  // vertices per mesh: a 16 × 15 grid
constexpr std::uint32_t rows = 15;

// A wavy grid strip: nearby floats as modelled surfaces have them, unit normals, texture
// coordinates, and triangles over neighbouring vertices. The meshes of an element share their
// shape (a model of repeated parts), so that Export.bin compresses enough to stay within the
// 128 MiB encoded budget of a load; each element has a shape of its own.
lx::Mesh strip(std::uint32_t n) {
    lx::Mesh m;
    m.material = 1 + n % 2;  // n is the element's ordinal
    m.vertices.reserve(side * rows);
    for (std::uint32_t y = 0; y < rows; ++y)
        for (std::uint32_t x = 0; x < side; ++x) {
            const float fx = static_cast<float>(x) * 0.1f + static_cast<float>(n % 8) * 2.0f;
            const float fz = static_cast<float>(y) * 0.1f + static_cast<float>(n / 8) * 2.0f;
            const float h = std::sin(fx * 0.7f) * std::cos(fz * 0.3f);
            m.vertices.push_back({{fx * 0.5f, fz * 0.5f}, {0, 1, 0}, {fx, h, fz}});
        }
    for (std::uint32_t t = 0; t < 120; ++t) {
        const std::uint32_t cell = t / 2, x = cell % (side - 1), y = cell / (side - 1);
        const auto a = static_cast<std::uint16_t>(y * side + x);
        if (t % 2 == 0) m.indices.insert(m.indices.end(), {a, static_cast<std::uint16_t>(a + 1), static_cast<std::uint16_t>(a + side)});
        else m.indices.insert(m.indices.end(), {static_cast<std::uint16_t>(a + 1), static_cast<std::uint16_t>(a + side + 1), static_cast<std::uint16_t>(a + side)});
    }
    return m;
}

struct Fixture {
    korvel_testkit::TempDir dir;
    std::filesystem::path file = dir / "large-legacy.vuve";
    std::uint64_t decoded_bytes = 0;
    std::uint64_t file_bytes = 0;
    std::unique_ptr<korvel_testkit::bench::CompressedCopies> copies;

    Fixture() {
        Bytes store;
        {
            lx::ExportSpec spec;
            spec.materials = {lx::Material{1}, lx::Material{2}};
            spec.elements.clear();
            for (std::uint32_t e = 0; e < elements; ++e) {
                lx::Element element;
                element.guid = "00000000-0000-0000-0000-" + std::string(8, '0') + std::to_string(1000 + e);
                for (std::uint32_t m = 0; m < meshes_per_element; ++m) element.meshes.push_back(strip(e));
                spec.elements.push_back(std::move(element));
            }
            const lx::Pair pair = lx::write(spec);
            spec = {};
            decoded_bytes = pair.exported.size();
            copies = std::make_unique<korvel_testkit::bench::CompressedCopies>(pair.exported);
            store = lx::store(pair, true);
        }
        if (store.size() > 134'217'728) throw std::runtime_error("the generated store exceeds the encoded budget");
        korvel_testkit::write_file(file, store);
        file_bytes = store.size();
        std::fprintf(stderr, "Export.bin %ju decoded bytes; store file %ju bytes; zstd -3 %ju bytes\n",
                    static_cast<std::uintmax_t>(decoded_bytes), static_cast<std::uintmax_t>(file_bytes),
                    static_cast<std::uintmax_t>(std::filesystem::file_size(copies->zstd_file)));
    }

    std::shared_ptr<const korvel_vuve::source::ByteSource> open_file() const { return korvel_bench::open_file_source(file); }
};

const Fixture& fixture() {
    static const Fixture f;
    return f;
}

// The whole load, from opening the file to the model with its environment.
void load(const Fixture& f) {
    auto project = model::open_project(f.open_file());
    if (!project) throw std::runtime_error(project.error().diagnostic_text());
    lx::TestServices kit(lx::SpoolKind::Memory, f.dir.path());
    auto loaded = model::legacy::resident::load(*project, 0, kit.services(), korvel_vuve::NeverCancelled{});
    if (!loaded) throw std::runtime_error(loaded.error().diagnostic_text());
    benchmark::DoNotOptimize(loaded->definitions.size());
}

// Export.bin streamed through the decoder into a buffer of its decoded length.
void spool_only(const Fixture& f) {
    const auto source = f.open_file();
    model::legacy::SourceAdapter adapter(*source);
    const korvel_zres::Cancel never;
    auto store = korvel_zres::open_store(adapter, 0, adapter.len(), never);
    if (!store) throw std::runtime_error(store.error().message);
    korvel_zres::Budgets budgets = korvel_zres::clamp_budgets(UINT64_MAX, UINT64_MAX);
    auto handle = korvel_zres::open_resource(*store, 1, budgets, never);
    if (!handle) throw std::runtime_error(handle.error().message);
    Bytes out;
    out.reserve(handle->decoded_len);
    auto written = korvel_zres::spool::spool_resource(
        *handle,
        [&out](std::span<const std::uint8_t> piece) -> korvel_zres::Result<void> {
            out.insert(out.end(), piece.begin(), piece.end());
            return {};
        },
        never);
    if (!written) throw std::runtime_error(written.error().message);
    benchmark::DoNotOptimize(out.data());
}

// One read of the file's bytes.
void read_file(const Fixture& f) {
    const auto source = f.open_file();
    Bytes bytes(f.file_bytes);
    if (!source->read_exact_at(0, bytes)) throw std::runtime_error("file read failed");
    benchmark::DoNotOptimize(bytes.data());
}

void BM_LegacyModelLoad(benchmark::State& state) {
    const Fixture& f = fixture();
    korvel_bench::load_against_zstd_and_read(
        state, [&] { load(f); }, [&] { korvel_testkit::bench::CompressedCopies::zstd_decompress(f.copies->zstd_file); },
        [&] { read_file(f); }, "spool", [&] { spool_only(f); });
}
BENCHMARK(BM_LegacyModelLoad)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
