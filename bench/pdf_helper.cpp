// Page 1 of each real PDF at 150 dpi in 512-pixel tiles: through a running tavlix-pdf with our
// engine, and through pdftoppm, one process per region (-r 150 -x -y -W -H), in one run.
//
// For each file four benchmarks, in this order: helper/first (start the helper, send the
// document, get the first tile), pdftoppm/first (the first region), helper/rest (the other tiles
// from the running helper) and pdftoppm/rest (the other regions). Counters: ms per tile
// (ms_per_tile) and the number of tiles.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "korvel_pdf/protocol.hpp"
#include "korvel_testkit/background.hpp"
#include "korvel_testkit/child.hpp"
#include "korvel_testkit/testkit.hpp"

namespace {

namespace fs = std::filesystem;
namespace protocol = korvel_pdf::protocol;
using protocol::Request;
using protocol::Response;
using Clock = std::chrono::steady_clock;

constexpr double dpi = 150;
constexpr std::uint32_t side = 512;

struct Region {
    std::uint32_t x, y, w, h;
};

class Helper {
public:
    Helper()
        : child_(korvel_testkit::built_program("apps/korvel/tavlix-pdf"),
                 {korvel_testkit::built_program("apps/korvel/libpdfium.so").string()}),
          in_(child_.output_fd()), out_(child_.input_fd()) {}
    ~Helper() {
        child_.close_input();
        child_.wait();
    }
    Response ask(const Request& r) {
        if (!protocol::write_request(out_, r)) throw std::runtime_error("tavlix-pdf went away");
        auto got = protocol::read_response(in_);
        if (!got || !*got) throw std::runtime_error("tavlix-pdf gave no answer");
        return std::move(**got);
    }

private:
    korvel_testkit::Child child_;
    protocol::FdReader in_;
    protocol::FdWriter out_;
};

struct Document {
    fs::path file;
    std::vector<std::uint8_t> bytes;
    std::vector<Region> tiles;  // row by row
};

// The document opened in `helper`, page 1's tiles; nothing when it does not open.
std::optional<std::vector<Region>> open(Helper& helper, const std::vector<std::uint8_t>& bytes) {
    if (!std::holds_alternative<Response::Opened>(helper.ask(Request{Request::Open{bytes}}).value)) return std::nullopt;
    const Response r = helper.ask(Request{Request::PageInfo{0}});
    const auto* info = std::get_if<Response::PageInfo>(&r.value);
    if (!info) return std::nullopt;
    const auto w = static_cast<std::uint32_t>(std::round(info->info.width * dpi / 72));
    const auto h = static_cast<std::uint32_t>(std::round(info->info.height * dpi / 72));
    std::vector<Region> tiles;
    for (std::uint32_t y = 0; y < h; y += side)
        for (std::uint32_t x = 0; x < w; x += side) tiles.push_back({x, y, std::min(side, w - x), std::min(side, h - y)});
    return tiles;
}

void tile(Helper& helper, const Region& r) {
    const Response got = helper.ask(Request{Request::RenderTile{{0, r.x, r.y, r.w, r.h, dpi / 72}}});
    if (!std::holds_alternative<Response::Tile>(got.value)) throw std::runtime_error("no tile");
}

void pdftoppm(const fs::path& program, const fs::path& file, const Region& r) {
    korvel_testkit::Background run(program, {"-r", "150", "-f", "1", "-l", "1", "-x", std::to_string(r.x), "-y",
                                             std::to_string(r.y), "-W", std::to_string(r.w), "-H", std::to_string(r.h),
                                             file.string()});
    if (run.wait(std::chrono::minutes(2)).exit_code != 0) throw std::runtime_error("pdftoppm failed");
}

void per_tile(benchmark::State& state, double seconds, std::size_t tiles) {
    state.counters["tiles"] = static_cast<double>(tiles);
    state.counters["ms_per_tile"] = tiles ? seconds * 1000 / static_cast<double>(tiles) : 0;
}

void register_file(const Document& doc, const fs::path& pdftoppm_program) {
    const std::string name = doc.file.filename().string().substr(0, 7);
    benchmark::RegisterBenchmark(("helper/first/" + name).c_str(), [doc](benchmark::State& state) {
        double seconds = 0;
        for (auto _ : state) {
            const auto start = Clock::now();
            Helper helper;
            open(helper, doc.bytes);
            tile(helper, doc.tiles.front());
            const double took = std::chrono::duration<double>(Clock::now() - start).count();
            state.SetIterationTime(took);
            seconds += took;
        }
        per_tile(state, seconds / static_cast<double>(state.iterations()), 1);
    })->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("pdftoppm/first/" + name).c_str(), [doc, pdftoppm_program](benchmark::State& state) {
        double seconds = 0;
        for (auto _ : state) {
            const auto start = Clock::now();
            pdftoppm(pdftoppm_program, doc.file, doc.tiles.front());
            const double took = std::chrono::duration<double>(Clock::now() - start).count();
            state.SetIterationTime(took);
            seconds += took;
        }
        per_tile(state, seconds / static_cast<double>(state.iterations()), 1);
    })->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("helper/rest/" + name).c_str(), [doc](benchmark::State& state) {
        double seconds = 0;
        for (auto _ : state) {
            Helper helper;
            open(helper, doc.bytes);
            tile(helper, doc.tiles.front());
            const auto start = Clock::now();
            for (std::size_t i = 1; i < doc.tiles.size(); ++i) tile(helper, doc.tiles[i]);
            const double took = std::chrono::duration<double>(Clock::now() - start).count();
            state.SetIterationTime(took);
            seconds += took;
        }
        per_tile(state, seconds, doc.tiles.size() - 1);
    })->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("pdftoppm/rest/" + name).c_str(), [doc, pdftoppm_program](benchmark::State& state) {
        double seconds = 0;
        for (auto _ : state) {
            const auto start = Clock::now();
            for (std::size_t i = 1; i < doc.tiles.size(); ++i) pdftoppm(pdftoppm_program, doc.file, doc.tiles[i]);
            const double took = std::chrono::duration<double>(Clock::now() - start).count();
            state.SetIterationTime(took);
            seconds += took;
        }
        per_tile(state, seconds, doc.tiles.size() - 1);
    })->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const auto fixtures = korvel_testkit::real_fixtures();
    const auto pdftoppm_program = korvel_testkit::find_program("pdftoppm");
    if (!fixtures || !fs::is_directory(*fixtures / "pdf") || !pdftoppm_program) {
        std::fprintf(stderr, "bench_pdf_helper: needs the real PDF fixtures and pdftoppm\n");
        return 1;
    }
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(*fixtures / "pdf"))
        if (e.path().extension() == ".pdf") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        Document doc{file, korvel_testkit::read_file(file), {}};
        Helper helper;
        auto tiles = open(helper, doc.bytes);
        if (!tiles || tiles->empty()) continue;  // needs a password
        doc.tiles = std::move(*tiles);
        register_file(doc, *pdftoppm_program);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
