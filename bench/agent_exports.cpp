// What agents' exports and captures cost, one run each:
//   - PngExport: a PNG export of a generated 20,000 × 14,000 sheet through a real
//     `tavlix --agent-stdio`, from the request to "ready" (the project opened and settled first,
//     not timed), against pnmtopng writing the same pixels from a PPM file;
//   - ReadBack: a drawn 1280 × 800 frame read back from the OpenGL device and encoded as the
//     capture reply's PNG in Base64 (`control::capture::encode_png`), against libpng's simplified
//     writer of the same pixels with Base64 of its file (run under xvfb-run).
// Counters: session_ms or capture_ms, reference_ms, ratio (ours / the reference).
//
// On this machine (15 cores shared with other work; llvmpipe under Xvfb), two runs: the export
// took 20.9–21.3 s against pnmtopng's 7.8–8.2 s (2.5–2.7 times; the export also decodes the
// sheet's 1,120 PNG tiles), and the read-back with encoding 82–101 ms against 120–123 ms for the
// simplified writer with Base64 (0.69–0.82 times).
//
//     KORVEL_AGENT_PROGRAM=PATH   times another build of the program
#include <benchmark/benchmark.h>
#include <png.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "agent_child.hpp"
#include "control/capture.hpp"
#include "gl_window.hpp"
#include "host/gpu.hpp"
#include "korvel_base/base64.hpp"
#include "korvel_testkit/child.hpp"
#include "korvel_testkit/measure.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_ui/tk.hpp"

namespace {

using agent_child::result_member;
using agent_child::text_of;
using Clock = std::chrono::steady_clock;
using korvel_base::json::Value;
using korvel_testkit::Child;

// Allows 600 seconds for a reply in place of the shared default of 120, for the large sheet. A
// session that gives no reply in that time still aborts the whole benchmark.
Value ask(Child& child, const std::string& line) { return agent_child::ask(child, line, nullptr, std::chrono::seconds(600)); }

// The text returned is put unquoted into the requests as the value of "session", so it has to be
// valid JSON as it stands.
std::optional<std::string> open(Child& session, const std::filesystem::path& file) {
    return agent_child::open_document(session, file, std::chrono::seconds(600));
}

// Builds the sheet and a PPM file of the same pixels, opens the sheet in a session, then times the
// export and pnmtopng one after the other. Each failure ends the benchmark with a message instead
// of figures.
void PngExport(benchmark::State& state) {
    // 280 million pixels, so the PPM file alone takes 840 MB in the temporary directory.
    constexpr std::uint32_t width = 20'000, height = 14'000;
    // Asked first, before the large files are generated for nothing.
    if (std::system("command -v pnmtopng > /dev/null 2>&1") != 0) return state.SkipWithError("pnmtopng (netpbm) is not installed");
    korvel_testkit::TempDir dir;
    namespace writer = korvel_testkit::raster_sheet;
    const std::array<std::array<std::uint8_t, 3>, 2> colours{{{200, 30, 30}, {30, 30, 200}}};
    const auto file = dir / "large.vuve";
    // The paper measures 200 × 140, which at the single level of 100 gives back 20,000 × 14,000
    // pixels.
    korvel_testkit::write_file(file, writer::bxpk_project({writer::Sheet{.title = "Large",
                                                                          .paper_width = width / 100.0,
                                                                          .paper_height = height / 100.0,
                                                                          .levels = {{100}},
                                                                          .halves = colours}}));
    // The same pixels for pnmtopng: the left half in the first colour, the rest in the second.
    {
        // The block ends the stream's life, so the file is flushed and closed before pnmtopng
        // reads it.
        std::ofstream ppm(dir / "large.ppm", std::ios::binary);
        ppm << "P6\n" << width << " " << height << "\n255\n";
        // All rows are alike, so one row of 60,000 bytes is built and written 14,000 times; the
        // whole picture is not held in memory.
        std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) row[x * 3 + c] = colours[x < width / 2 ? 0 : 1][c];
        for (std::uint32_t y = 0; y < height; ++y) ppm.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
    }
    // The session's LOCALAPPDATA lies in the temporary directory, which is declared earlier and so
    // is removed after the session object is gone.
    Child session(korvel_testkit::program_under_test("KORVEL_AGENT_PROGRAM"), {"--agent-stdio"},
                  {{"LOCALAPPDATA", dir.path().string()}});
    const auto document = open(session, file);
    if (!document) return state.SkipWithError("the generated sheet did not open");
    double session_s = 0, reference_s = 0;
    int run = 0;
    for (auto _ : state) {
        // A new name for each run, so an export does not meet the file of the one before.
        const auto out = dir / ("export-" + std::to_string(run++) + ".png");
        // The path goes through the JSON writer, which adds its quotes and escapes; the closing
        // braces end the command and then the request.
        const std::string request = R"({"api":1,"command":{"op":"export_sheets","session":)" + *document +
                                    R"(,"sheets":[0],"format":"png","measurements":false,"path":)" +
                                    korvel_base::json::to_text(Value(out.string())) + "}}";
        auto start = Clock::now();
        Value reply;
        // The same request is sent again until its status is no longer "loading". The status is
        // compared as JSON text, quotes included. A reply without a status reads as empty, which
        // ends the loop and fails the "ready" test below. The 5 ms pause bounds how late the end
        // is noticed, which is little beside an export of many seconds.
        do {
            reply = ask(session, request);
            if (text_of(result_member(reply, "status")) == R"("loading")") std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (text_of(result_member(reply, "status")) == R"("loading")");
        session_s = std::chrono::duration<double>(Clock::now() - start).count();
        if (text_of(result_member(reply, "status")) != R"("ready")")
            return state.SkipWithError(("the export failed: " + korvel_base::json::to_text(reply).substr(0, 300)).c_str());
        // The quotes keep a directory name with spaces together in the shell.
        const std::string command = "pnmtopng '" + (dir / "large.ppm").string() + "' > '" + (dir / "reference.png").string() + "'";
        start = Clock::now();
        if (std::system(command.c_str()) != 0) return state.SkipWithError("pnmtopng failed");
        // Includes the start of the shell and of pnmtopng, and its writing of the file.
        reference_s = std::chrono::duration<double>(Clock::now() - start).count();
        // The reported time is the sum of both sides; the comparison is in the counters.
        state.SetIterationTime(session_s + reference_s);
        state.counters["png_bytes"] = static_cast<double>(std::filesystem::file_size(out));
        state.counters["reference_bytes"] = static_cast<double>(std::filesystem::file_size(dir / "reference.png"));
    }
    state.counters["session_ms"] = session_s * 1e3;
    state.counters["reference_ms"] = reference_s * 1e3;
    state.counters["ratio"] = reference_s > 0 ? session_s / reference_s : 0;
    session.close_input();
    session.wait();
}
// One iteration, as a run takes many seconds, and manual time, so that the setting up and the file
// sizes stay out of the result.
BENCHMARK(PngExport)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A frame like a shell's: panels in flat colours over a gradient of small quads.
struct Frame {
    // Raw vertices of 20 bytes each: position and texture coordinates as four floats, then four
    // colour bytes.
    std::vector<std::byte> vertices;
    std::vector<std::uint16_t> indices;
    ui::tk::FullOutput output;

    // Puts everything into one mesh: 64 × 64 cells and two bars make 4,098 quads, so 16,392
    // vertices, within reach of the 16-bit indices. A grid of 128 × 128 cells would need 65,536
    // for the cells alone and overflow with the bars.
    Frame(float width, float height) {
        const ui::tk::TextureId white{7};
        // A single white pixel is the only texture, delivered in the same output as the mesh that
        // names it.
        output.textures.set.emplace_back(
            white, std::make_shared<const ui::tk::ImageData>(ui::tk::ImageData{1, 1, {255, 255, 255, 255}, ui::tk::TextureOptions{}, {}}));
        // With 64 cells the largest channel value is 63 × 4 = 252, so the narrowing casts lose
        // nothing.
        constexpr int cells = 64;
        for (int y = 0; y < cells; ++y)
            for (int x = 0; x < cells; ++x)
                quad(width * x / cells, height * y / cells, width * (x + 1) / cells, height * (y + 1) / cells,
                     {static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 4), static_cast<std::uint8_t>((x + y) * 2), 255});
        // The bars follow the gradient in the index list, so they are drawn over it.
        quad(0, 0, width, 40, {240, 240, 240, 255});
        quad(0, height - 24, width, height, {220, 220, 220, 255});
        ui::tk::Mesh mesh;
        mesh.clip = ui::tk::Rect{{0, 0}, {width, height}};
        mesh.texture = white;
        // Taken over after the last quad, because `quad` grows both vectors.
        mesh.vertices = vertices;
        mesh.indices = indices;
        output.meshes.push_back(mesh);
    }
    void quad(float l, float t, float r, float b, std::array<std::uint8_t, 4> colour) {
        // The number of vertices so far: for the third quad 160 / 20 = 8, which gives the indices
        // 8, 9, 10 and 8, 10, 11. It has to be read before the corners are appended.
        const auto base = static_cast<std::uint16_t>(vertices.size() / 20);
        const float corners[4][4] = {{l, t, 0, 0}, {r, t, 1, 0}, {r, b, 1, 1}, {l, b, 0, 1}};
        for (const auto& c : corners) {
            const std::size_t at = vertices.size();
            vertices.resize(at + 20);
            // Copied as bytes, since the buffer holds plain bytes and not float objects.
            std::memcpy(&vertices[at], c, 16);
            std::memcpy(&vertices[at + 16], colour.data(), 4);
        }
        for (const std::uint16_t i : {0, 1, 2, 0, 2, 3}) indices.push_back(static_cast<std::uint16_t>(base + i));
    }
};

// Draws the frame, then times two ways from pixels to Base64 text. The window is opened before the
// device, as OpenGL calls need a context, and is declared first so that the device is destroyed
// while the window still exists.
void ReadBack(benchmark::State& state) {
    constexpr std::uint32_t width = 1280, height = 800;
    const auto window = bench_gl::open_window("agent capture", width, height);
    if (!window.window) return state.SkipWithError(window.why.c_str());
    auto device = host::gpu::make_gl_device(false);
    if (!device) return state.SkipWithError(device.error().c_str());
    const Frame frame(width, height);
    double capture_s = 0, reference_s = 0;
    for (auto _ : state) {
        (*device)->invalidate();
        if (!(*device)->render(frame.output, width, height)) return state.SkipWithError("the frame was not drawn");
        // The clock starts after the render call: reading back and encoding are measured, not the
        // call that draws.
        auto start = Clock::now();
        auto pixels = (*device)->read_frame(width, height);
        if (!pixels) return state.SkipWithError("the device gave no pixels");
        // The pixels are moved in here, and the reference below encodes these same 4,096,000
        // bytes.
        const control::capture::CapturedFrame captured{width, height, control::capture::PixelFormat::Rgba8, std::move(*pixels)};
        const auto text = control::capture::encode_png(captured);
        // Stopped before the result is checked, so the check is not part of the time.
        capture_s = std::chrono::duration<double>(Clock::now() - start).count();
        if (!text) return state.SkipWithError(text.error().c_str());
        benchmark::DoNotOptimize(text);

        start = Clock::now();
        // The simplified API wants the structure zeroed and its version set before use.
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = width;
        image.height = height;
        image.format = PNG_FORMAT_RGBA;
        png_alloc_size_t size = 0;
        // With no buffer libpng reports the size needed, and it compresses the picture to find it.
        // The reference time therefore holds two compressions, this one and the one that writes.
        // The row stride of 0 stands for rows without padding.
        if (!png_image_write_to_memory(&image, nullptr, &size, 0, captured.bytes.data(), 0, nullptr)) return state.SkipWithError("size");
        std::vector<std::uint8_t> file(size);
        if (!png_image_write_to_memory(&image, file.data(), &size, 0, captured.bytes.data(), 0, nullptr)) return state.SkipWithError("write");
        // `size` now holds the bytes really written, so nothing beyond the file's end is encoded.
        file.resize(size);
        auto reference = korvel_base::base64::encode(std::span<const std::uint8_t>(file));
        reference_s = std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(reference);
        state.SetIterationTime(capture_s + reference_s);
    }
    state.counters["capture_ms"] = capture_s * 1e3;
    state.counters["reference_ms"] = reference_s * 1e3;
    state.counters["ratio"] = reference_s > 0 ? capture_s / reference_s : 0;
}
// Without a window or a device this one ends with an error entry, and the export's figures still
// stand.
BENCHMARK(ReadBack)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
