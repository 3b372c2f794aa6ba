// The home page's cache reads as the home workers make them when nothing changed: the selected
// preview record read and its 1024 × 512 picture decoded, then the metadata pass over 128 recent
// files whose records are current (each file's revision taken twice, the namespace lock, the
// record read and judged). Beside it, in the same run, the floor of that work: libpng's
// simplified API decoding the same PNG and the 128 records' bytes read once.
#include <benchmark/benchmark.h>

#include <fstream>

#include "korvel_testkit/image_reference.hpp"
#include "korvel_testkit/testkit.hpp"
#include "platform/file_io.hpp"
#include "platform/recent_metadata/records.hpp"
#include "platform/recent_metadata/workers.hpp"

namespace {

namespace rm = platform::recent_metadata;
namespace fs = std::filesystem;

// Sets both how many files the cache is built with and how many current records the timed pass
// must find, so the two cannot drift apart.
constexpr std::size_t entries = 128;

// A home cache on disk, built once by the constructor through the program's own record writers, so
// the timed reads meet records of the real format. `dir` comes first because the initialiser of
// `root` uses it; being first, it is also destroyed last.
struct Cache {
    korvel_testkit::TempDir dir;
    fs::path root = dir / "home-p1";
    std::vector<rm::Entry> list;
    rm::Entry selected;
    std::string selected_revision;
    fs::path preview_record;
    korvel_testkit::Bytes png;
    std::vector<fs::path> metadata_records;

    Cache() {
        for (std::size_t i = 0; i < entries; ++i) {
            const fs::path file = dir / ("project-" + std::to_string(i) + ".vuve");
            korvel_testkit::write_file(file, "project " + std::to_string(i));
            list.push_back(file.string());
            // Taken after the file is written and stored in its record. The record counts as
            // current only while the file still has this revision, so nothing may touch the
            // project files once the cache is built.
            const std::string revision = *platform::file_io::source_revision(file);
            // The name is made from the same path string that goes into `list`, since the timed
            // pass hands over just that entry and the root and has to arrive at this record.
            const fs::path record = root / rm::names::metadata / rm::record_name(list.back(), "json");
            fs::create_directories(record.parent_path());
            rm::write_metadata_record(record, revision,
                                      {"Tower " + std::to_string(i), std::string("North wing"), std::string("Ana")});
            metadata_records.push_back(record);
        }
        selected = list.front();
        selected_revision = *platform::file_io::source_revision(selected);
        rm::PreviewImage image{std::vector<std::uint8_t>(1024 * 512 * 3), 1024, 512};
        // Grid lines every 64 pixels are 40 in all three channels; elsewhere a tint falls with the
        // channel. At x = 70, y = 10, (80 / 64) % 8 is 1, so the channels are 255, 254 and 253.
        // The largest drop is 7 * 2, which keeps values at 241 or above.
        for (std::uint32_t y = 0; y < 512; ++y)
            for (std::uint32_t x = 0; x < 1024; ++x)
                for (std::uint32_t c = 0; c < 3; ++c)
                    image.pixels[(std::size_t{y} * 1024 + x) * 3 + c] =
                        (x % 64 == 0 || y % 64 == 0) ? 40 : static_cast<std::uint8_t>(255 - ((x + y) / 64) % 8 * c);
        preview_record = root / rm::names::previews / rm::record_name(selected, "kvp");
        fs::create_directories(preview_record.parent_path());
        // A failed write throws here, so no benchmark goes on to time reads of a missing preview.
        if (!rm::write_preview_record(preview_record, selected_revision, "Project preview", std::string("Tower"), image))
            throw std::runtime_error("preview record not written");
        // The floor decodes this PNG, encoded from the same pixels as the preview record, so both
        // sides work on one picture.
        png = *rm::encode_png(image);
    }
};

Cache& cache() {
    // Built on the first call and then shared by both benchmarks. Each calls it ahead of its loop,
    // which keeps the building out of the timing.
    static Cache c;
    return c;
}

void HomeCache_SelectedPreviewAndMetadataPass(benchmark::State& state) {
    Cache& c = cache();
    const std::atomic<bool> go{false};
    for (auto _ : state) {
        auto preview = rm::read_preview_record(c.preview_record, c.selected_revision);
        if (!preview || !preview->image) state.SkipWithError("preview record refused");
        benchmark::DoNotOptimize(preview);
        std::size_t read = 0;
        for (const rm::Entry& entry : c.list) {
            auto metadata = rm::load_metadata(entry, c.root, go);
            read += metadata.has_value();
            benchmark::DoNotOptimize(metadata);
        }
        // Counted afresh on every iteration: a stale or unreadable record would be cheaper to
        // handle than a current one, so a pass with fewer than 128 hits must be reported and not
        // taken as a fast result.
        if (read != entries) state.SkipWithError("a metadata record was not current");
    }
}

void Floor_LibpngDecodeAndRecordBytes(benchmark::State& state) {
    Cache& c = cache();
    for (auto _ : state) {
        auto rgb = korvel_testkit::image_reference::png_simplified(c.png);
        benchmark::DoNotOptimize(rgb);
        for (const fs::path& record : c.metadata_records) {
            std::ifstream in(record, std::ios::binary);
            // Stream buffer iterators copy the bytes as they are, white space included, up to the
            // end of the file; the empty braces are the end iterator.
            std::string bytes((std::istreambuf_iterator<char>(in)), {});
            benchmark::DoNotOptimize(bytes);
        }
    }
}

BENCHMARK(HomeCache_SelectedPreviewAndMetadataPass)->Unit(benchmark::kMillisecond);
BENCHMARK(Floor_LibpngDecodeAndRecordBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
