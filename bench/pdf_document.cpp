// PDF documents as sheets, on the largest real PDF of the fixtures, each measure beside a
// Poppler tool doing the same work and taken in turn within one run, so that both see the same
// load:
//
// - list_against_pdfinfo: `tavlix --list FILE` (reading the file, starting its page helper,
//   the labels, one JSON line) against `pdfinfo FILE`, both as processes with their output going
//   to /dev/null. Counters: list_ms, pdfinfo_ms (the medians) and ratio (list_ms / pdfinfo_ms).
// - coarsest_tiles_against_pdftoppm: opening the document through its helper pool and the
//   single tile of every page's coarsest level, against one `pdftoppm` per page of the same
//   region at the same resolution. Counters: pool_ms, pdftoppm_ms, ratio and pages.
//
//     KORVEL_LISTING_PROGRAM=PATH   times another build of tavlix
#include <benchmark/benchmark.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "in_turn.hpp"
#include "korvel_base/io.hpp"
#include "korvel_content/pdf/document.hpp"
#include "korvel_testkit/measure.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_vuve/source/file.hpp"

namespace {

namespace fs = std::filesystem;
namespace pdf = korvel_content::pdf;
using Clock = std::chrono::steady_clock;

std::optional<fs::path> largest_pdf() {
    std::optional<fs::path> largest;
    for (const std::string& name : korvel_testkit::real_fixture_names("pdf", ".pdf")) {
        const fs::path file = *korvel_testkit::real_fixtures() / "pdf" / name;
        if (!largest || fs::file_size(file) > fs::file_size(*largest)) largest = file;
    }
    return largest;
}

void list_against_pdfinfo(benchmark::State& state) {
    const auto file = largest_pdf();
    if (!file) return state.SkipWithError("no real PDF fixtures (KORVEL_REAL_FIXTURES/pdf is absent)");
    const std::string tavlix = korvel_testkit::program_under_test("KORVEL_LISTING_PROGRAM").string();
    const std::vector<std::string> list = {"-c", "exec \"$0\" --list \"$1\" >/dev/null", tavlix, file->string()};
    const std::vector<std::string> info = {"-c", "exec pdfinfo \"$0\" >/dev/null", file->string()};
    korvel_bench::shell_ratio_in_turn(state, list, "list_ms", info, "pdfinfo_ms");
}
BENCHMARK(list_against_pdfinfo)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// The page helper and PDF library of this build tree.
pdf::HelperCommand helper_command() {
    return pdf::HelperCommand{pdf::HelperCommand::Process{
        korvel_testkit::built_program("apps/korvel/tavlix-pdf"),
        {fs::canonical(korvel_testkit::built_program("apps/korvel/libpdfium.so")).string()}}};
}

std::shared_ptr<const korvel_vuve::source::ByteSource> file_source(const fs::path& file) {
    korvel_base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    auto identity = korvel_vuve::source::identity_of(fd.get());
    if (!identity) throw std::runtime_error(identity.error().text());
    return std::make_shared<korvel_vuve::source::FileSource>(std::move(fd), *identity);
}

// Where the coarsest level of each page is: its resolution and its one tile's size.
struct Coarsest {
    double dpi;
    std::uint32_t width, height;
};

// Seconds of opening the document and rendering every page's coarsest tile; the regions are
// noted the first time. Negative when a step failed.
double pool_tiles(const fs::path& file, std::vector<Coarsest>* regions, std::string* failure) {
    const auto start = Clock::now();
    auto opened = pdf::open_document(file_source(file), helper_command());
    if (!opened || !std::holds_alternative<std::unique_ptr<pdf::PdfDocument>>(*opened)) {
        *failure = opened ? "not taken for a PDF" : opened.error().text();
        return -1;
    }
    const auto& document = *std::get<std::unique_ptr<pdf::PdfDocument>>(*opened);
    std::vector<Coarsest> found;
    for (std::uint64_t page = 0; page < document.page_count(); ++page) {
        auto levels = pdf::page_levels(document, page);
        if (!levels) {
            *failure = levels.error().text();
            return -1;
        }
        const auto& last = (*levels)->levels.back();
        auto tile = pdf::level_tile(document, page, last.index, 0, 0);
        if (!tile) {
            *failure = tile.error().text();
            return -1;
        }
        benchmark::DoNotOptimize(tile->rgb.data());
        found.push_back({last.dpi, tile->width, tile->height});
    }
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    if (regions->empty()) *regions = std::move(found);
    return took;
}

double pdftoppm_tiles(const fs::path& file, const std::vector<Coarsest>& regions, std::string* failure) {
    const auto start = Clock::now();
    for (std::size_t page = 0; page < regions.size(); ++page) {
        std::ostringstream dpi;
        dpi.precision(17);
        dpi << regions[page].dpi;
        const std::string number = std::to_string(page + 1);
        if (korvel_bench::shell_seconds({"-c", "exec pdftoppm -r \"$1\" -f \"$2\" -l \"$2\" -x 0 -y 0 -W \"$3\" -H \"$4\" \"$0\" >/dev/null",
                   file.string(), dpi.str(), number, std::to_string(regions[page].width),
                   std::to_string(regions[page].height)},
                  failure) < 0)
            return -1;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void coarsest_tiles_against_pdftoppm(benchmark::State& state) {
    const auto file = largest_pdf();
    if (!file) return state.SkipWithError("no real PDF fixtures (KORVEL_REAL_FIXTURES/pdf is absent)");
    std::vector<Coarsest> regions;
    std::string failure;
    auto medians = pool_tiles(*file, &regions, &failure) < 0 || pdftoppm_tiles(*file, regions, &failure) < 0
                       ? std::nullopt
                       : korvel_bench::medians_in_turn(state, [&] { return pool_tiles(*file, &regions, &failure); },
                                                       [&] { return pdftoppm_tiles(*file, regions, &failure); });
    if (!medians) return state.SkipWithError(failure.c_str());
    const auto [pool, pdftoppm] = *medians;
    state.counters["pool_ms"] = pool * 1e3;
    state.counters["pdftoppm_ms"] = pdftoppm * 1e3;
    state.counters["ratio"] = pdftoppm > 0 ? pool / pdftoppm : 0;
    state.counters["pages"] = static_cast<double>(regions.size());
}
BENCHMARK(coarsest_tiles_against_pdftoppm)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
