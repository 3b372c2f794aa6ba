// The plan canvas in the windowed program under the virtual X server, as a user sees it after
// `tavlix FILE`: the backdrop, the sheet's shadow below the page, a generated sheet's known
// colours, the toolbar's "Zoom in", and a real PDF page against the page rendered by pdftoppm at
// the shown size, and the A0 poster's window holding still once its tiles are drawn. Skipped
// without Xvfb.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "korvel_testkit/background.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_testkit/window_settling.hpp"
#include "window_check.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvel_testkit::Background;
using namespace window_check;

constexpr std::array<int, 3> light_backdrop{0xF3, 0xF3, 0xF6};
// The canvas of the 1280 × 800 window with the content browser hidden: below the top bar, above
// the 32-point status line; a fitted page keeps 16 points from its edges.
constexpr int canvas_top = 64, canvas_bottom = 768;
// A row through the page above the floating navigation at the canvas's bottom.
constexpr int scan_row = 300;

struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1 and y1 past the last pixel
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
};

// The page: its width along the scan row and its top down the middle column (pixels that `page`
// accepts, scanned inwards from the canvas's edges); its height from the sheet's aspect, since
// the floating navigation covers the bottom of the canvas.
std::optional<Box> page_box(const Pixels& shot, const std::function<bool(std::array<int, 3>)>& page, double aspect) {
    Box b{-1, -1, -1, -1};
    for (int x = 0; x < shot.width && b.x0 < 0; ++x)
        if (page(shot.at(x, scan_row))) b.x0 = x;
    for (int x = shot.width - 1; x >= 0 && b.x1 < 0; --x)
        if (page(shot.at(x, scan_row))) b.x1 = x + 1;
    if (b.x0 < 0) return std::nullopt;
    const int x = (b.x0 + b.x1) / 2;
    for (int row = canvas_top + 12; row < scan_row && b.y0 < 0; ++row)
        if (page(shot.at(x, row))) b.y0 = row;
    if (b.y0 < 0) return std::nullopt;
    b.y1 = b.y0 + static_cast<int>(std::lround(b.width() / aspect));
    return b;
}

// The mean colour of a rectangle of the screenshot.
std::array<double, 3> mean_colour(const Pixels& shot, Box area) {
    std::array<double, 3> sum{};
    int n = 0;
    for (int y = std::max(area.y0, 0); y < std::min(area.y1, shot.height); ++y)
        for (int x = std::max(area.x0, 0); x < std::min(area.x1, shot.width); ++x) {
            const auto p = shot.at(x, y);
            for (int i = 0; i < 3; ++i) sum[i] += p[i];
            ++n;
        }
    for (auto& v : sum) v /= std::max(n, 1);
    return sum;
}
bool near_mean(std::array<double, 3> got, std::array<int, 3> want, double tolerance) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > tolerance) return false;
    return true;
}

// A binary PPM image as pdftoppm writes it.
std::optional<Pixels> read_ppm(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, depth = 0;
    in >> magic >> width >> height >> depth;
    if (magic != "P6" || width <= 0 || height <= 0 || depth != 255) return std::nullopt;
    in.get();
    Pixels p;
    p.width = width;
    p.height = height;
    p.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    in.read(reinterpret_cast<char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()));
    if (!in) return std::nullopt;
    return p;
}

class WindowCanvas : public ProgramWindow {
protected:
    // Starts `tavlix --json-events FILE` and waits for its window and its ready line.
    bool start(const fs::path& file) {
        out_ = state_ / "stdout.txt";
        const int fd = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ProgramWindow::start({"--json-events", file.string()}, {}, fd);
        ::close(fd);
        if (!child_->started()) return false;
        return eventually([&] {
            if (!window_) window_ = find_window(display_, "Tavlix");
            return window_ && read_text(out_).find('\n') != std::string::npos && shown("Zoom in");
        });
    }
    // The zoom readout: the label ending in "% px".
    std::optional<std::string> readout() const {
        for (const auto& r : records())
            if (r.label.ends_with("% px")) return r.label;
        return std::nullopt;
    }
    Pixels shot() const { return grab(); }
    std::string ready_line() const { return read_text(out_); }
    // Hides the content browser from the top bar, so that the canvas takes the window's width.
    bool hide_browser(const std::function<bool(const Pixels&)>& full_width) {
        const auto toggle = shown("Content browser");
        if (!toggle) return false;
        click(*toggle);
        return eventually([&] {
            const Pixels s = shot();
            return s.width == 1280 && full_width(s);
        });
    }

    fs::path out_;
};

// A 10 × 6 inch sheet at 100 dpi (1000 × 600 pixels): red everywhere but its top-right tile of
// the finest level, which is blue. Fitted into the 1280 × 704 canvas it is 1120 × 672 points from
// (80, 80).
TEST_F(WindowCanvas, AGeneratedSheetOnItsBackdropWithShadowAndZoom) {
    namespace writer = korvel_testkit::raster_sheet;
    constexpr std::array<std::uint8_t, 3> red{0xC0, 0x20, 0x30}, blue{0x20, 0x40, 0xC0};
    writer::Sheet sheet{.title = "Pattern"};
    sheet.flat = red;
    sheet.replace["0_1_1_0.png"] = writer::flat_png(488, 512, blue);
    const fs::path file = state_ / "pattern.vuve";
    korvel_testkit::write_file(file, writer::bxpk_project({sheet}));
    ASSERT_TRUE(start(file)) << read_text(state_ / "stderr.txt") << ready_line();
    EXPECT_NE(ready_line().find(R"("event":"ready","kind":"sheet")"), std::string::npos) << ready_line();

    const std::array<int, 3> red_px{red[0], red[1], red[2]}, blue_px{blue[0], blue[1], blue[2]};
    auto on_page = [&](std::array<int, 3> p) { return near(p, red_px, 8) || near(p, blue_px, 8); };
    auto centred = [&](const Pixels& s) {
        const auto b = page_box(s, on_page, 1000.0 / 600);
        return b && std::abs(b->x0 + b->x1 - 1280) <= 2;
    };
    ASSERT_TRUE(hide_browser(centred)) << "the page centred on the whole window's width";
    Pixels s;
    std::optional<Box> page;
    // Red at the top left, blue in the finest level's top-right tile (from 512 of 1000 pixels).
    const bool pattern = eventually([&] {
        s = shot();
        if (s.width != 1280) return false;
        page = page_box(s, on_page, 1000.0 / 600);
        if (!page) return false;
        auto at = [&](double u, double v) { return s.at(page->x0 + static_cast<int>(u * page->width()), page->y0 + static_cast<int>(v * page->height())); };
        return near(at(0.25, 0.25), red_px, 8) && near(at(0.75, 0.25), blue_px, 8) && near(at(0.75, 0.9), red_px, 8) &&
               near(at(0.5, 0.25), red_px, 8) && near(at(0.53, 0.25), blue_px, 8);
    });
    const fs::path pattern_png = save(s, "window-canvas-pattern.png");
    ASSERT_TRUE(pattern) << "see " << pattern_png;
    // Fitted: 16 points from the canvas's sides or its top and bottom.
    EXPECT_TRUE(std::abs(page->x0 - 16) <= 1 || page->y0 - canvas_top >= 16) << page->x0 << "," << page->y0;
    // The backdrop beside the page, its grain averaged.
    const auto backdrop = mean_colour(s, {4, 200, page->x0 - 20, 400});
    EXPECT_TRUE(near_mean(backdrop, light_backdrop, 10)) << backdrop[0] << " " << backdrop[1] << " " << backdrop[2];
    // The shadow: a darker band just below the page than the backdrop beside it.
    const auto below = mean_colour(s, {page->x0 + 200, page->y1 + 1, page->x1 - 200, page->y1 + 4});
    const auto aside = mean_colour(s, {4, page->y1 + 1, page->x0 - 20, page->y1 + 4});
    EXPECT_LT(below[0] + below[1] + below[2], aside[0] + aside[1] + aside[2] - 6) << "a shadow below the page";

    // "Zoom in": the readout changes and the page grows.
    const auto before = readout();
    ASSERT_TRUE(before);
    const auto zoom_in = shown("Zoom in");
    ASSERT_TRUE(zoom_in);
    click(*zoom_in);
    EXPECT_TRUE(eventually([&] { return readout() && *readout() != *before; })) << *before;
    const int fitted_width = page->width();
    const bool grown = eventually([&] {
        s = shot();
        if (s.width != 1280) return false;
        const auto b = page_box(s, on_page, 1000.0 / 600);
        return b && b->width() > fitted_width + 20;
    });
    const fs::path zoomed_png = save(s, "window-canvas-zoomed.png");
    EXPECT_TRUE(grown) << "see " << zoomed_png;
}

// A sheet whose tiles never arrive (each stops after its PNG header, so the sheet opens but no
// tile decodes) shows its first image, its green thumbnail, where the tiles would be: not white
// paper.
TEST_F(WindowCanvas, ASheetWhoseTilesAreHeldBackShowsItsFirstImage) {
    namespace writer = korvel_testkit::raster_sheet;
    constexpr std::array<std::uint8_t, 3> green{0x30, 0xA0, 0x50};
    writer::Sheet sheet{.title = "Held back"};
    sheet.flat = green;
    const auto rasters = writer::rasters(sheet);
    for (std::size_t level = 0; level < rasters.size(); ++level) {
        const auto [width, height] = rasters[level];
        for (std::uint32_t column = 0; column * 512 < width; ++column)
            for (std::uint32_t row = 0; row * 512 < height; ++row) {
                korvel_testkit::Bytes png = writer::flat_png(std::min(512u, width - column * 512), std::min(512u, height - row * 512), green);
                png.resize(33);  // the signature and the header chunk
                sheet.replace[std::to_string(level) + "_1_" + std::to_string(column) + "_" + std::to_string(row) + ".png"] = png;
            }
    }
    const fs::path file = state_ / "held-back.vuve";
    korvel_testkit::write_file(file, writer::bxpk_project({sheet}));
    ASSERT_TRUE(start(file)) << read_text(state_ / "stderr.txt") << ready_line();
    ASSERT_NE(ready_line().find(R"("event":"ready","kind":"sheet")"), std::string::npos) << ready_line();

    const std::array<int, 3> green_px{green[0], green[1], green[2]};
    auto on_page = [&](std::array<int, 3> p) { return near(p, green_px, 8); };
    ASSERT_TRUE(hide_browser([&](const Pixels& s) {
        const auto b = page_box(s, on_page, 1000.0 / 600);
        return b && std::abs(b->x0 + b->x1 - 1280) <= 2;
    })) << "a green page centred on the window's width";
    // A while later the page is still the first image's colour all over, with no white in it.
    std::this_thread::sleep_for(1s);
    const Pixels s = shot();
    const fs::path png = save(s, "window-canvas-held-back.png");
    const auto page = page_box(s, on_page, 1000.0 / 600);
    ASSERT_TRUE(page) << "see " << png;
    const Box inside{page->x0 + 8, page->y0 + 8, page->x1 - 8, std::min(page->y1, 600) - 8};
    EXPECT_TRUE(near_mean(mean_colour(s, inside), green_px, 4)) << "see " << png;
    const int white = count(s, inside.x0, inside.y0, inside.x1, inside.y1,
                            [](std::array<int, 3> p) { return p[0] >= 240 && p[1] >= 240 && p[2] >= 240; });
    EXPECT_EQ(white, 0) << "see " << png;
}

// A real PDF's first page against pdftoppm's rendering of it at the size the window shows.
TEST_F(WindowCanvas, APdfPageMatchesItsRenderingAtTheShownSize) {
    const char* real = std::getenv("KORVEL_REAL_FIXTURES");
    const fs::path file = (real && *real ? fs::path(real) : fs::path("/work/shared/fixtures/real")) / "pdf" / "pdf-005-Drawings.pdf";
    if (!fs::is_regular_file(file)) GTEST_SKIP() << "no real PDF at " << file;
    if (std::system("command -v pdftoppm > /dev/null 2>&1") != 0) GTEST_SKIP() << "pdftoppm is not installed";
    ASSERT_TRUE(start(file)) << read_text(state_ / "stderr.txt") << ready_line();
    ASSERT_NE(ready_line().find(R"("event":"ready","kind":"sheet")"), std::string::npos) << ready_line();

    // The first page is 842 × 595 points.
    constexpr double aspect = 842.0 / 595;
    auto white = [](std::array<int, 3> p) { return p[0] >= 252 && p[1] >= 252 && p[2] >= 252; };
    ASSERT_TRUE(hide_browser([&](const Pixels& s) {
        const auto b = page_box(s, white, aspect);
        return b && std::abs(b->x0 + b->x1 - 1280) <= 2;
    }));
    Pixels s;
    std::optional<Box> page;
    std::optional<Pixels> reference;
    double mean = 1e9;
    // The floating navigation covers the canvas's bottom; the comparison stops above it.
    constexpr int compared_bottom = 690;
    const bool matched = eventually([&] {
        s = shot();
        if (s.width != 1280) return false;
        page = page_box(s, white, aspect);
        if (!page || page->width() < 200 || page->height() < 200) return false;
        if (!reference || reference->width != page->width() || reference->height != page->height()) {
            const fs::path base = state_ / "reference";
            const std::string command = "pdftoppm -f 1 -l 1 -singlefile -scale-to-x " + std::to_string(page->width()) + " -scale-to-y " +
                                        std::to_string(page->height()) + " '" + file.string() + "' '" + base.string() + "'";
            if (std::system(command.c_str()) != 0) return false;
            reference = read_ppm(base.string() + ".ppm");
            if (!reference) return false;
        }
        // 8 × 8 blocks compared by their mean colour: the two renderers smooth thin lines
        // differently, but the drawing lies in the same places in the same colours.
        double sum = 0;
        std::size_t n = 0;
        constexpr int block = 8;
        for (int by = page->y0; by + block <= std::min(page->y1, compared_bottom); by += block)
            for (int bx = page->x0; bx + block <= page->x1; bx += block) {
                std::array<double, 3> a{}, b{};
                for (int y = by; y < by + block; ++y)
                    for (int x = bx; x < bx + block; ++x) {
                        const auto p = s.at(x, y), q = reference->at(x - page->x0, y - page->y0);
                        for (int i = 0; i < 3; ++i) a[i] += p[i], b[i] += q[i];
                    }
                for (int i = 0; i < 3; ++i) sum += std::abs(a[i] - b[i]) / (block * block);
                n += 3;
            }
        mean = n ? sum / n : 1e9;
        return mean < 4;
    });
    const fs::path pdf_png = save(s, "window-canvas-pdf.png");
    if (reference) save(*reference, "window-canvas-pdf-reference.png");
    EXPECT_TRUE(matched) << "mean block difference " << mean << "; see " << pdf_png;
    // The page lies on the light backdrop.
    ASSERT_TRUE(page);
    const auto backdrop = mean_colour(s, {20, 200, page->x0 - 20, 400});
    EXPECT_TRUE(near_mean(backdrop, light_backdrop, 10)) << backdrop[0] << " " << backdrop[1] << " " << backdrop[2];
}

// The A0 poster from its ready line until the window's picture stops changing: the finest tiles
// the view needs replace the coarser ones standing in, and then nothing is drawn any more. The
// time it takes is printed; bench_pdf_poster measures it.
TEST_F(WindowCanvas, ThePosterHoldsStillOnceItsTilesAreDrawn) {
    const char* real = std::getenv("KORVEL_REAL_FIXTURES");
    const fs::path file = (real && *real ? fs::path(real) : fs::path("/work/shared/fixtures/real")) / "pdf" / "pdf-018-poster.pdf";
    if (!fs::is_regular_file(file)) GTEST_SKIP() << "no real PDF at " << file;
    const auto settled = korvel_testkit::settle(korvel_testkit::built_program("apps/korvel/tavlix"), file, {.state = state_.path()});
    ASSERT_NE(settled.ready_line.find(R"("event":"ready","kind":"sheet")"), std::string::npos) << settled.ready_line;
    const Pixels last{settled.width, settled.height, settled.rgb};
    const fs::path png = save(last, "window-canvas-poster.png");
    ASSERT_GE(settled.settled_seconds, 0) << "still changing " << settled.screenshots << " screenshots later; see " << png;
    std::printf("the poster held still %.2f s after its ready line (%d screenshots)\n", settled.settled_seconds,
                settled.screenshots);
    // The page in the canvas right of the content browser: white paper with dark text on it.
    const int white = count(last, 364, 76, 1276, 690, [](std::array<int, 3> p) { return p[0] >= 250 && p[1] >= 250 && p[2] >= 250; });
    const int dark = count(last, 364, 76, 1276, 690, [](std::array<int, 3> p) { return p[0] + p[1] + p[2] < 384; });
    EXPECT_GT(white, 50'000) << "see " << png;
    EXPECT_GT(dark, 1'000) << "see " << png;
}

// Every real PDF that opens shows its page (white paper in the canvas), one window at a time; the
// error lines of the others are the listing's (checked by the launch tests).
TEST_F(WindowCanvas, EveryRealPdfThatOpensShowsItsPage) {
    const char* real = std::getenv("KORVEL_REAL_FIXTURES");
    const fs::path root = (real && *real ? fs::path(real) : fs::path("/work/shared/fixtures/real")) / "pdf";
    if (!fs::is_directory(root)) GTEST_SKIP() << "no real PDF folder at " << root;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(root))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    if (files.empty()) GTEST_SKIP() << "no files under " << root;
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        korvel_testkit::TempDir own;
        const fs::path out = own / "stdout.txt", records = own / "records.jsonl";
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        Environment env = program_environment(own.path());
        env["KORVEL_UI_RECORDS"] = records.string();
        Background child(korvel_testkit::built_program("apps/korvel/tavlix"), {"--json-events", file.string()},
                         korvel_testkit::BackgroundOptions{.env = env, .stdout_fd = fd});
        ::close(fd);
        ASSERT_TRUE(child.started());
        std::optional<Window> window;
        const bool lined = eventually([&] {
            if (!window) window = find_window(display_, "Tavlix");
            return window && read_text(out).find('\n') != std::string::npos;
        });
        ASSERT_TRUE(lined) << read_text(out);
        const std::string line = read_text(out);
        if (line.find(R"("event":"ready")") != std::string::npos) {
            // Some white paper of the page and some of the backdrop around it in the canvas right of
            // the content browser.
            Pixels shot;
            const bool page = eventually([&] {
                shot = window_check::grab(display_, *window);
                if (shot.width != 1280) return false;
                int white = 0, backdrop = 0, all = 0;
                for (int y = 76; y < 690; y += 4)
                    for (int x = 364; x < 1276; x += 4, ++all) {
                        const auto p = shot.at(x, y);
                        if (p[0] >= 250 && p[1] >= 250 && p[2] >= 250) ++white;
                        else if (near(p, light_backdrop, 16)) ++backdrop;
                    }
                return white * 50 >= all && backdrop * 100 >= all;
            });
            if (!page) save(shot, "window-canvas-real-" + file.stem().string() + ".png");
            EXPECT_TRUE(page) << line;
        } else {
            EXPECT_NE(line.find(R"("event":"error")"), std::string::npos) << line;
        }
        child.stop();
    }
}

}  // namespace
