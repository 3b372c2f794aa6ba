// Page 1 of each real PDF at 150 dpi in 512-pixel tiles: through a running tavlix-pdf with our
// engine, and through MuPDF itself in-process (bench_pdf_peer, which keeps the document open and
// draws each tile straight into a pixmap), timed in turn.
//
// For each file two benchmarks: first/FILE (start the program, open the document, get the
// first tile; five times) and rest/FILE (the other tiles, each asked of the helper and then of
// the peer). Counters: helper_ms and peer_ms (the first tile, or the other tiles in all), their
// ratio, and the number of tiles. total/all sums both over every file.
//
// KORVEL_PDF_ENGINE names another engine library for the helper to load (another build to
// compare with); otherwise it loads the libpdfium.so of this build tree.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvel_pdf/protocol.hpp"
#include "korvel_testkit/child.hpp"
#include "korvel_testkit/measure.hpp"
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

fs::path engine() {
    const char* named = std::getenv("KORVEL_PDF_ENGINE");
    return named && *named ? fs::path(named) : korvel_testkit::built_program("apps/korvel/libpdfium.so");
}

class Helper {
public:
    Helper()
        : child_(korvel_testkit::built_program("apps/korvel/tavlix-pdf"), {engine().string()}), in_(child_.output_fd()),
          out_(child_.input_fd()) {}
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
    void tile(const Region& r) {
        const Response got = ask(Request{Request::RenderTile{{0, r.x, r.y, r.w, r.h, dpi / 72}}});
        if (!std::holds_alternative<Response::Tile>(got.value)) throw std::runtime_error("no tile");
    }

private:
    korvel_testkit::Child child_;
    protocol::FdReader in_;
    protocol::FdWriter out_;
};

class Peer {
public:
    explicit Peer(const fs::path& file) : child_(KORVEL_PDF_PEER, {file.string()}) {
        if (!child_.read_line(std::chrono::minutes(2))) throw std::runtime_error("bench_pdf_peer did not open the file");
    }
    ~Peer() {
        child_.close_input();
        child_.wait();
    }
    void tile(const Region& r) {
        const std::string line = std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.w) + " " +
                                 std::to_string(r.h) + " " + std::to_string(dpi / 72) + "\n";
        if (!child_.write(line) || child_.read_line(std::chrono::minutes(2)) != "ok\n")
            throw std::runtime_error("bench_pdf_peer failed: " + child_.err());
    }

private:
    korvel_testkit::Child child_;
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

template <class F>
double seconds_of(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds of every file's first tile and other tiles, for the total.
struct Totals {
    double helper = 0, peer = 0;
};
Totals totals;

void report(benchmark::State& state, double helper, double peer, std::size_t tiles) {
    state.counters["helper_ms"] = helper * 1e3;
    state.counters["peer_ms"] = peer * 1e3;
    state.counters["ratio"] = peer > 0 ? helper / peer : 0;
    state.counters["tiles"] = static_cast<double>(tiles);
}

void register_file(const Document& doc) {
    const std::string name = doc.file.filename().string().substr(0, 7);
    benchmark::RegisterBenchmark(("first/" + name).c_str(), [doc](benchmark::State& state) {
        std::vector<double> helper, peer;
        for (auto _ : state) {
            helper.push_back(seconds_of([&] {
                Helper h;
                open(h, doc.bytes);
                h.tile(doc.tiles.front());
            }));
            peer.push_back(seconds_of([&] {
                Peer p(doc.file);
                p.tile(doc.tiles.front());
            }));
            state.SetIterationTime(helper.back() + peer.back());
        }
        const double h = korvel_testkit::median(helper), p = korvel_testkit::median(peer);
        totals.helper += h;
        totals.peer += p;
        report(state, h, p, 1);
    })->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("rest/" + name).c_str(), [doc](benchmark::State& state) {
        double helper = 0, peer = 0;
        for (auto _ : state) {
            Helper h;
            open(h, doc.bytes);
            h.tile(doc.tiles.front());
            Peer p(doc.file);
            p.tile(doc.tiles.front());
            for (std::size_t i = 1; i < doc.tiles.size(); ++i) {
                helper += seconds_of([&] { h.tile(doc.tiles[i]); });
                peer += seconds_of([&] { p.tile(doc.tiles[i]); });
            }
            state.SetIterationTime(helper + peer);
        }
        totals.helper += helper;
        totals.peer += peer;
        report(state, helper, peer, doc.tiles.size() - 1);
    })->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const auto fixtures = korvel_testkit::real_fixtures();
    if (!fixtures || !fs::is_directory(*fixtures / "pdf")) {
        std::fprintf(stderr, "bench_pdf_helper: needs the real PDF fixtures\n");
        return 1;
    }
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(*fixtures / "pdf"))
        if (e.path().extension() == ".pdf") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::size_t all_tiles = 0;
    for (const auto& file : files) {
        Document doc{file, korvel_testkit::read_file(file), {}};
        Helper helper;
        auto tiles = open(helper, doc.bytes);
        if (!tiles || tiles->empty()) continue;  // needs a password
        doc.tiles = std::move(*tiles);
        all_tiles += doc.tiles.size();
        register_file(doc);
    }
    // Runs last: the sums of what the files' benchmarks measured (with a filter, of those run).
    benchmark::RegisterBenchmark("total/all", [all_tiles](benchmark::State& state) {
        for (auto _ : state) state.SetIterationTime(totals.helper + totals.peer);
        report(state, totals.helper, totals.peer, all_tiles);
    })->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
