// sheet-probe show under the virtual X server with Mesa's software OpenGL: a generated sheet and
// one made from a real drawing (../shared/fixtures/real/png) are drawn by the tile renderer at
// fit, at 1:1, two zoom steps in and one out. At 1:1 every shown pixel equals the decoded tile
// within ±1, which catches apron, texture-coordinate and placement faults; at the other steps the
// picture stays close to the source pixels under it. The screenshots stay in the build tree
// (testing/sheet-probe-show/) for a person to look at. Skipped without Xvfb.
#include <gtest/gtest.h>

#include <png.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "korvel_base/json_reader.hpp"
#include "korvel_content/display.hpp"
#include "korvel_content/display/tiles.hpp"
#include "korvel_content/lib.hpp"
#include "korvel_testkit/background.hpp"
#include "korvel_testkit/block_decoders.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/png_pixels.hpp"
#include "korvel_testkit/png_writer.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_vuve/helpers.hpp"

namespace sheet_probe_show_test {
namespace {

namespace fs = std::filesystem;
namespace display = korvel_content::display;
namespace writer = korvel_testkit::raster_sheet;
using korvel_testkit::VirtualDisplay;

// One line of the program's output together with its screenshot. The sheet's bottom-right corner
// is not kept, since the scale and the top-left are enough to map window pixels back to the sheet.
struct Shot {
    std::string step;
    double scale = 0;
    double x = 0, y = 0;  // where the sheet's top-left lies in the window
    bool ready = false;
    // 255 means that the program named no format; decode has no case for it and gives nothing.
    std::uint8_t format = 255;
    korvel_testkit::png::Image picture;
};

// Runs the built program as a separate process on row 0 with its default steps, and gives one Shot
// for each output line that parses. Failures are recorded without stopping, so the caller has to
// check the number of shots.
std::vector<Shot> show(const fs::path& file, const fs::path& out) {
    korvel_testkit::ProcessOptions options;
    // Sends the window to the virtual display through SDL's X11 driver and makes Mesa render in
    // software. Leak detection is off so that leaks found at exit do not change the exit code.
    options.env = {{"DISPLAY", VirtualDisplay::shared().name()},
                   {"SDL_VIDEODRIVER", "x11"},
                   {"LIBGL_ALWAYS_SOFTWARE", "1"},
                   {"LSAN_OPTIONS", "detect_leaks=0"}};
    options.timeout_seconds = 240;
    // Old screenshots are removed first, so a picture found afterwards comes from this run.
    fs::remove_all(out);
    const auto run = korvel_testkit::run_process(korvel_testkit::built_program("tools/sheet-probe/sheet-probe"),
                                                 {"show", file.string(), "0", "--screenshot", out.string()}, options);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    std::vector<Shot> shots;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        auto v = korvel_base::json::parse(line);
        if (!v) {
            ADD_FAILURE() << line;
            continue;
        }
        Shot s;
        s.step = *v->get("step")->if_string();
        s.scale = v->get("scale")->if_number()->as_f64();
        s.x = (*v->get("sheet")->if_array())[0].if_number()->as_f64();
        s.y = (*v->get("sheet")->if_array())[1].if_number()->as_f64();
        s.ready = *v->get("ready")->if_bool();
        if (const auto* f = v->get("format")) s.format = static_cast<std::uint8_t>(*f->if_number()->as_u64());
        // The path is null for a step that took no picture; the Shot then keeps its default
        // picture.
        if (const auto* path = v->get("screenshot"); path && path->if_string()) {
            auto picture = korvel_testkit::png::read_rgba(*path->if_string());
            EXPECT_TRUE(picture) << *path->if_string();
            if (picture) s.picture = std::move(*picture);
        }
        shots.push_back(std::move(s));
    }
    return shots;
}

// The codes select ASTC, ETC2 and BC7 in that order. The result covers the padded tile, apron
// included, so its rows are padded_width pixels long.
std::optional<korvel_testkit::Bytes> decode(std::uint8_t format, const korvel_content::sheet_image::NativeSheetTile& tile) {
    switch (format) {
    case 0: return korvel_testkit::blocks::decode_astc_srgb(tile.data, tile.padded_width, tile.padded_height);
    case 1: return korvel_testkit::blocks::decode_etc2_rgba8(tile.data, tile.padded_width, tile.padded_height);
    case 2: return korvel_testkit::blocks::decode_bc7(tile.data, tile.padded_width, tile.padded_height);
    }
    return std::nullopt;
}

// Level 0 of the sheet as the tiles decode: width × height RGBA, from every tile the view needs.
struct Decoded {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// Prepares the tiles through the same display code in the given block format and puts their own
// areas together. Used as the reference, it already contains the loss from block compression, so
// the comparison is left with drawing errors.
Decoded decoded_level0(const std::shared_ptr<display::TileSession>& session, std::uint8_t format) {
    const auto description = *(*session->lock())->sheet_description(0);
    const auto [w, h] = korvel_vuve::helpers::level_lookup(description->levels, 0);
    // Starts out as zeros: a tile that cannot be prepared or decoded leaves its area black, next
    // to the recorded failure. The widening to size_t keeps the product out of 32-bit arithmetic.
    Decoded out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    display::JobContext job{session, 0, std::make_shared<std::atomic<bool>>(false), std::make_shared<std::atomic<bool>>(false)};
    // Cells are 256 pixels wide and high, with a partial one at the end. A height of 1,200 gives
    // rows 0 to 4, the last with 1200 - 1024 = 176 lines.
    for (std::uint32_t row = 0; row * 256 < h; ++row)
        for (std::uint32_t column = 0; column * 256 < w; ++column) {
            const display::NativeSheetAddress address{0, column, row};
            auto tile = display::prepare_tile(job, address, format);
            EXPECT_TRUE(tile) << tile.error().display_text();
            if (!tile) continue;
            auto pixels = decode(format, *tile);
            EXPECT_TRUE(pixels);
            if (!pixels) continue;
            // The rectangle is the area the padded tile covers; the cell is the part that belongs
            // to this tile alone. Copying only the cell drops the apron. If the cell began at x
            // 256 and the rectangle at 252, the first pixel copied would be column 4 of the
            // decoded tile.
            const auto rect = *display::tile_grid(address, {w, h});
            const auto cell = *display::tile_cell(address, {w, h});
            for (std::uint32_t y = cell.y; y < cell.y + cell.height; ++y)
                for (std::uint32_t x = cell.x; x < cell.x + cell.width; ++x)
                    std::memcpy(&out.rgba[(std::size_t{y} * w + x) * 4],
                                &(*pixels)[(std::size_t{y - rect.y} * tile->padded_width + (x - rect.x)) * 4], 4);
        }
    return out;
}

// Differences are in steps of 0 to 255 over red, green and blue; alpha is left out.
struct Comparison {
    int max_difference = 0;
    double mean_error = 0;
    // The number of window pixels compared, not of channels. At zero the two errors are zero as
    // well, so they mean nothing without this count.
    std::size_t pixels = 0;
};

// The window's pixels over the sheet against level 0 under them: the pixel under each one's
// centre when the view magnifies, else the box-filtered level-0 pixels its footprint covers.
Comparison compare(const Shot& shot, const Decoded& level) {
    Comparison c;
    double sum = 0;
    // At scale 0.5 one window pixel covers 2 level-0 pixels a side. Zero marks the case of scale 1
    // and above, where a single pixel is looked up.
    const double side = shot.scale < 1 ? 1 / shot.scale : 0;  // the footprint in level-0 pixels
    for (std::uint32_t sy = 0; sy < shot.picture.height; ++sy)
        for (std::uint32_t sx = 0; sx < shot.picture.width; ++sx) {
            // Undoes the view's placement, starting from the middle of the window pixel. With the
            // sheet at x = -360 and scale 1, window pixel 10 gives 10.5 + 360 = 370.5, which
            // truncates to level-0 pixel 370.
            const double lx = (sx + 0.5 - shot.x) / shot.scale, ly = (sy + 0.5 - shot.y) / shot.scale;
            // Stay clear of the sheet's edge, where the window's background shows through.
            const double edge = 1 + side;
            // The distance kept also holds the averaging box below inside the level, so its
            // indices need no clamping.
            if (lx < edge || ly < edge || lx >= level.width - edge || ly >= level.height - edge) continue;
            double expected[3] = {0, 0, 0};
            if (side == 0) {
                const auto* p = &level.rgba[(std::size_t(ly) * level.width + std::size_t(lx)) * 4];
                for (int k = 0; k < 3; ++k) expected[k] = p[k];
            } else {
                // Both ends are included, so every pixel the footprint touches counts with equal
                // weight. For lx = 10 and side = 2 the columns are 9, 10 and 11, and the box holds
                // nine pixels.
                const auto x0 = std::size_t(lx - side / 2), x1 = std::size_t(lx + side / 2), y0 = std::size_t(ly - side / 2),
                           y1 = std::size_t(ly + side / 2);
                std::size_t n = 0;
                for (std::size_t y = y0; y <= y1; ++y)
                    for (std::size_t x = x0; x <= x1; ++x, ++n)
                        for (int k = 0; k < 3; ++k) expected[k] += level.rgba[(y * level.width + x) * 4 + k];
                for (double& e : expected) e /= static_cast<double>(n);
            }
            const auto* screen = &shot.picture.rgba[(std::size_t{sy} * shot.picture.width + sx) * 4];
            for (int k = 0; k < 3; ++k) {
                // Rounded to whole steps for the maximum, while the sum keeps the exact
                // difference. At 1:1 the expected values are whole numbers, so nothing is lost.
                const int d = static_cast<int>(std::lround(std::abs(screen[k] - expected[k])));
                c.max_difference = std::max(c.max_difference, d);
                sum += std::abs(screen[k] - expected[k]);
            }
            ++c.pixels;
        }
    c.mean_error = c.pixels ? sum / (3.0 * c.pixels) : 0;
    return c;
}

// Writes the project to disk for the program and opens the same bytes from memory for the
// reference, then compares every step against level 0.
void check_sheet(const std::string& name, const korvel_testkit::Bytes& project) {
    const char* built = std::getenv("KORVEL_BINARY_DIR");
    const fs::path dir = fs::path(built ? built : ".") / "testing" / "sheet-probe-show" / name;
    fs::create_directories(dir);
    const fs::path file = dir / "sheet.vuve";
    korvel_testkit::write_file(file, project);
    const auto shots = show(file, dir / "shots");
    // Stops here on a wrong count, because shots[1] is used below without a check.
    ASSERT_EQ(shots.size(), 5u);
    const char* steps[] = {"fit", "1:1", "in", "in", "out"};
    for (std::size_t i = 0; i < shots.size(); ++i) {
        EXPECT_EQ(shots[i].step, steps[i]);
        EXPECT_TRUE(shots[i].ready) << shots[i].step;
        EXPECT_EQ(shots[i].picture.width, 1280u);
    }
    // A source of the test's own, separate from the one the program opened in its process.
    auto opened = korvel_content::lib::Source::open(std::make_shared<korvel_testkit::MemorySource>(project), 25'165'824);
    ASSERT_TRUE(opened);
    auto session = std::make_shared<display::TileSession>(std::move(*opened));
    // Uses the format reported by the 1:1 step, so the reference is decoded from the same kind of
    // blocks as the picture. A missing format would make every tile fail to decode.
    const Decoded level = decoded_level0(session, shots[1].format);
    for (const Shot& shot : shots) {
        const Comparison c = compare(shot, level);
        // Guards against an empty comparison, which would have zero error and pass the limits
        // below.
        ASSERT_GT(c.pixels, 10'000u) << shot.step;
        // 1:1 is judged by its worst channel, so a single misplaced line of pixels is enough to
        // fail. The other steps are judged by their mean, with more room below scale 1.
        if (shot.step == "1:1")
            EXPECT_LE(c.max_difference, 1) << name << " mean " << c.mean_error;
        else  // filtered between texels (and, minified, blended with the next level): close, not equal
            EXPECT_LE(c.mean_error, shot.scale < 1 ? 10.0 : 6.0) << shot.step << " max " << c.max_difference;
        std::printf("%s %s: mean error %.3f, largest %d over %zu pixels\n", name.c_str(), shot.step.c_str(), c.mean_error,
                    c.max_difference, c.pixels);
    }
}

// 20 × 12 at 100 dots gives a level 0 of 2,000 × 1,200, larger than the window, so the fit step
// shrinks it to 0.616. The two further levels halve the size each time.
TEST(SheetProbeShow, AGeneratedSheetAtFitOneToOneAndZoomSteps) {
    if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << "no virtual X server: " << VirtualDisplay::shared().why();
    writer::Sheet sheet;
    sheet.paper_width = 20;
    sheet.paper_height = 12;
    sheet.levels = {{100}, {50}, {25}};
    check_sheet("generated", writer::bxpk_project({sheet}));
}

TEST(SheetProbeShow, ASheetMadeFromARealDrawing) {
    if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << "no virtual X server: " << VirtualDisplay::shared().why();
    const auto root = korvel_testkit::real_fixtures();
    // The drawing lies outside the build, so its absence skips the test instead of failing it.
    if (!root) GTEST_SKIP() << "no real fixtures folder (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    const fs::path real = *root / "png" / "png-010-top_1-1.png";
    if (!fs::exists(real)) GTEST_SKIP() << "the real drawing is absent: " << real;
    auto drawing = korvel_testkit::png::read_rgba(real);
    ASSERT_TRUE(drawing) << drawing.error();
    // 2,048 × 1,536 pixels of the drawing, at 64 dpi on 32 × 24 inches, in 512-pixel RGB tiles.
    writer::Sheet sheet;
    // The paper size and the 64 have to agree with the loops below: 32 × 64 is four tiles of 512
    // across, and 24 × 64 is three down.
    sheet.paper_width = 32;
    sheet.paper_height = 24;
    sheet.levels = {{64}};
    sheet.thumbnails = false;
    // The top-left corner of the part cut from the drawing.
    const std::uint32_t ox = 600, oy = 400;
    for (std::uint32_t row = 0; row < 3; ++row)
        for (std::uint32_t column = 0; column < 4; ++column) {
            korvel_testkit::png::Picture tile;
            tile.width = tile.height = 512;
            tile.samples.resize(512 * 512 * 3);
            for (std::uint32_t y = 0; y < 512; ++y)
                for (std::uint32_t x = 0; x < 512; ++x)
                    for (int k = 0; k < 3; ++k) {
                        // A drawing narrower than 600 + 2048 = 2,648 pixels or lower than 400 +
                        // 1536 = 1,936 repeats its last column or row instead of being read past
                        // its end.
                        const std::uint32_t dx = std::min(ox + column * 512 + x, drawing->width - 1);
                        const std::uint32_t dy = std::min(oy + row * 512 + y, drawing->height - 1);
                        // Goes from four channels to three, so the drawing's alpha is dropped.
                        tile.samples[(std::size_t{y} * 512 + x) * 3 + k] = drawing->rgba[(std::size_t{dy} * drawing->width + dx) * 4 + k];
                    }
            // The column comes before the row in the name: the last tile, column 3 of row 2, is
            // "0_1_3_2.png".
            sheet.replace["0_1_" + std::to_string(column) + "_" + std::to_string(row) + ".png"] = korvel_testkit::png::write(tile);
        }
    check_sheet("real-drawing", writer::bxpk_project({sheet}));
}

}  // namespace
}  // namespace sheet_probe_show_test
