// An agent's cut-outs through a real `tavlix --agent-stdio`, request to ready (the document
// opened and settled first, not timed), each at its default size:
//   - RealPdf: 4,096 × 4,096 source pixels of a real PDF page (the upper left of the first page of
//     pdf-005-Drawings.pdf), against pdftoppm writing the same region as a PNG file at the
//     resolution that gives the same size;
//   - Generated: 8,192 × 8,192 source pixels of a generated sheet, against Pillow's box resize of
//     the same pixels in memory plus the PNG file and its Base64 text (bench/cutout.py), and
//     against the floor of the work in this process: the tiles under the region read from the
//     same file and shrunk to the same size as a cut-out does it, then written as PNG at the
//     cut-out's compression and as Base64 (tiles_ms, tiles_ratio).
// Counters: session_ms, reference_ms, ratio (session_ms / reference_ms), size (the output side).
//
//     KORVEL_AGENT_PROGRAM=PATH   times another build of the program
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "agent_child.hpp"
#include "korvel_app/sheet/cutout.hpp"
#include "korvel_base/base64.hpp"
#include "korvel_base/json_reader.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_content/lib.hpp"
#include "korvel_testkit/child.hpp"
#include "korvel_testkit/measure.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/testkit.hpp"
#include "platform/png_writer.hpp"

namespace {

using agent_child::member;
using agent_child::result_member;
using agent_child::text_of;

using Clock = std::chrono::steady_clock;
using korvel_base::json::Value;
using korvel_testkit::Child;

// A cut-out of a large region may take minutes on a loaded machine.
Value ask(Child& child, const std::string& line) { return agent_child::ask(child, line, nullptr, std::chrono::seconds(300)); }

std::optional<std::string> open(Child& session, const std::filesystem::path& file) {
    return agent_child::open_document(session, file, std::chrono::seconds(300));
}

// Asks for the cut-out until it is ready; its reply.
Value cut_out(Child& session, const std::string& request) {
    for (;;) {
        Value reply = ask(session, request);
        if (text_of(result_member(reply, "status")) != R"("loading")") return reply;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void RealPdf(benchmark::State& state) {
    const auto root = korvel_testkit::real_fixtures();
    const auto file = root ? *root / "pdf" / "pdf-005-Drawings.pdf" : std::filesystem::path();
    if (file.empty() || !std::filesystem::exists(file)) return state.SkipWithError("no real pdf-005-Drawings.pdf");
    if (std::system("command -v pdftoppm > /dev/null 2>&1") != 0) return state.SkipWithError("pdftoppm is not installed");
    korvel_testkit::TempDir dir;
    Child session(korvel_testkit::program_under_test("KORVEL_AGENT_PROGRAM"), {"--agent-stdio"},
                  {{"LOCALAPPDATA", dir.path().string()}});
    const auto document = open(session, file);
    if (!document) return state.SkipWithError("the PDF did not open");
    const std::string head = R"({"api":1,"command":{"op":"cutout","session":)" + *document + R"(,"occurrence":0,)";
    // The page's source size, from the refusal of a rectangle beyond it.
    const Value beyond = ask(session, head + R"("rect":[0,0,4294967295,4294967295]}})");
    const std::string refusal = text_of(member(&beyond, "error"));
    std::smatch m;
    if (!std::regex_search(refusal, m, std::regex("drawing's ([0-9]+) \u00D7 ([0-9]+) source pixels")))
        return state.SkipWithError(("no source size in " + refusal).c_str());
    const double width = std::stod(m[1].str()), height = std::stod(m[2].str());
    const int side = static_cast<int>(std::min({width, height, 4096.0}));
    double session_s = 0, reference_s = 0;
    std::string size;
    int run = 0;
    for (auto _ : state) {
        // Each run cuts a region of its own, so that no cut-out is answered from the last.
        const std::string request = head + R"("rect":[)" + std::to_string(run) + ",0," + std::to_string(side + run - 8) + "," +
                                    std::to_string(side) + "]}}";
        ++run;
        auto start = Clock::now();
        const Value reply = cut_out(session, request);
        session_s = std::chrono::duration<double>(Clock::now() - start).count();
        size = text_of(result_member(reply, "size"));
        if (text_of(result_member(reply, "status")) != R"("ready")")
            return state.SkipWithError(("the cut-out failed: " + korvel_base::json::to_text(reply).substr(0, 300)).c_str());
        // The resolution at which the page is as many pixels wide as the cut-out.
        const auto comma = size.find(',');
        const double out = std::stod(size.substr(1, comma - 1));
        const double dpi = 600.0 * out / (side - 8);
        const std::string command = "pdftoppm -f 1 -l 1 -singlefile -png -r " + std::to_string(dpi) + " -x 0 -y 0 -W " +
                                    std::to_string(static_cast<int>(out)) + " -H " + size.substr(comma + 1, size.size() - comma - 2) +
                                    " '" + file.string() + "' '" + (dir / "reference").string() + "'";
        start = Clock::now();
        if (std::system(command.c_str()) != 0) return state.SkipWithError("pdftoppm failed");
        reference_s = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(session_s + reference_s);
    }
    state.counters["session_ms"] = session_s * 1e3;
    state.counters["reference_ms"] = reference_s * 1e3;
    state.counters["ratio"] = reference_s > 0 ? session_s / reference_s : 0;
    state.counters["source_side"] = side;
    session.close_input();
    session.wait();
}
BENCHMARK(RealPdf)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The sheet's finest level read tile by tile straight from the file, with nothing else waiting
// for the source.
class FileDrawing final : public korvel_app::sheet::cutout::DrawingSource {
public:
    FileDrawing(const korvel_content::lib::Source& source, std::uint64_t level, korvel_app::sheet::cutout::SourceLevel size)
        : source_(&source), level_(level), size_(size) {}
    std::optional<korvel_app::sheet::cutout::SourceLevel> source_level() const override { return size_; }
    std::expected<korvel_app::sheet::cutout::SourceTile, korvel_app::failure::Failure> read_tile(std::uint32_t column,
                                                                                                std::uint32_t row) override {
        auto tile = source_->read_raster_tile(0, {level_, column, row});
        if (!tile) return std::unexpected(korvel_app::failure::Failure::from_content_error(tile.error()));
        return std::move(*tile);
    }

private:
    const korvel_content::lib::Source* source_;
    std::uint64_t level_;
    korvel_app::sheet::cutout::SourceLevel size_;
};

// The region's cut-out made here from the file's tiles, encoded as the reply encodes it; its
// seconds, or none when it failed.
std::optional<double> tiles_reference(const korvel_content::lib::Source& source, std::array<std::uint32_t, 4> rect,
                                      std::uint32_t width, std::uint32_t height) {
    const auto start = Clock::now();
    const auto description = source.sheet_description(0);
    if (!description || (*description)->levels.empty()) return std::nullopt;
    const auto& finest = (*description)->levels.front();
    FileDrawing drawing(source, finest.index, {finest.width, finest.height});
    auto cut = korvel_app::sheet::cutout::cut_out(drawing, {rect, width, height}, nullptr, {});
    if (!cut) return std::nullopt;
    auto png = platform::png::write(cut->width, cut->height, platform::png::Channels::Rgb, cut->pixels, 6);
    if (!png) return std::nullopt;
    benchmark::DoNotOptimize(korvel_base::base64::encode(*png));
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void Generated(benchmark::State& state) {
    constexpr std::uint32_t side = 8192;
    korvel_testkit::TempDir dir;
    namespace writer = korvel_testkit::raster_sheet;
    const std::array<std::array<std::uint8_t, 3>, 2> colours{{{200, 30, 30}, {30, 30, 200}}};
    const auto file = dir / "large.vuve";
    korvel_testkit::write_file(file, writer::bxpk_project({writer::Sheet{.title = "Large",
                                                                          .paper_width = side / 100.0,
                                                                          .paper_height = side / 100.0,
                                                                          .levels = {{100}},
                                                                          .halves = colours}}));
    // The same pixels for Pillow: the left half in the first colour, the rest in the second.
    {
        std::ofstream raw(dir / "large.rgb", std::ios::binary);
        std::vector<std::uint8_t> row(static_cast<std::size_t>(side) * 3);
        for (std::uint32_t x = 0; x < side; ++x)
            for (int c = 0; c < 3; ++c) row[x * 3 + c] = colours[x < side / 2 ? 0 : 1][c];
        for (std::uint32_t y = 0; y < side; ++y) raw.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
    }
    Child pillow("/usr/bin/python3", {(std::filesystem::path(KORVEL_BENCH_DIR) / "cutout.py").string(), std::to_string(side),
                                      std::to_string(side), (dir / "large.rgb").string()});
    const auto ready = pillow.read_line(std::chrono::seconds(120));
    if (!ready || !ready->starts_with("ready")) return state.SkipWithError("python3 with Pillow (python3-pil) is not available");
    Child session(korvel_testkit::program_under_test("KORVEL_AGENT_PROGRAM"), {"--agent-stdio"},
                  {{"LOCALAPPDATA", dir.path().string()}});
    const auto document = open(session, file);
    if (!document) return state.SkipWithError("the generated sheet did not open");
    auto opened = korvel_content::lib::Source::open(
        std::make_shared<korvel_testkit::MemorySource>(korvel_testkit::read_file(file)), 64 * 1'048'576);
    if (!opened) return state.SkipWithError(("the generated sheet did not open here: " + opened.error().display_text()).c_str());
    double session_s = 0, reference_s = 0, tiles_s = 0;
    std::string size;
    int run = 0;
    for (auto _ : state) {
        const std::array<std::uint32_t, 4> rect{static_cast<std::uint32_t>(run), 0, side - 8 + run, side};
        const std::string request = R"({"api":1,"command":{"op":"cutout","session":)" + *document + R"(,"occurrence":0,"rect":[)" +
                                    std::to_string(rect[0]) + ",0," + std::to_string(rect[2]) + "," + std::to_string(side) + "]}}";
        ++run;
        auto start = Clock::now();
        const Value reply = cut_out(session, request);
        session_s = std::chrono::duration<double>(Clock::now() - start).count();
        size = text_of(result_member(reply, "size"));
        if (text_of(result_member(reply, "status")) != R"("ready")")
            return state.SkipWithError(("the cut-out failed: " + korvel_base::json::to_text(reply).substr(0, 300)).c_str());
        const auto comma = size.find(',');
        if (!pillow.write(size.substr(1, comma - 1) + " " + size.substr(comma + 1, size.size() - comma - 2) + " png\n"))
            return state.SkipWithError("Pillow stopped");
        const auto line = pillow.read_line(std::chrono::seconds(300));
        if (!line) return state.SkipWithError("Pillow did not answer");
        reference_s = std::stod(*line);
        const auto tiles = tiles_reference(*opened, rect, static_cast<std::uint32_t>(std::stoul(size.substr(1, comma - 1))),
                                           static_cast<std::uint32_t>(std::stoul(size.substr(comma + 1))));
        if (!tiles) return state.SkipWithError("the cut-out here failed");
        tiles_s = *tiles;
        state.SetIterationTime(session_s + reference_s + tiles_s);
    }
    state.counters["session_ms"] = session_s * 1e3;
    state.counters["reference_ms"] = reference_s * 1e3;
    state.counters["ratio"] = reference_s > 0 ? session_s / reference_s : 0;
    state.counters["tiles_ms"] = tiles_s * 1e3;
    state.counters["tiles_ratio"] = tiles_s > 0 ? session_s / tiles_s : 0;
    pillow.close_input();
    pillow.wait();
    session.close_input();
    session.wait();
}
BENCHMARK(Generated)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
