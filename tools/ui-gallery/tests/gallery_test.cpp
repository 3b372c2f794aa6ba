// The gallery's pages drawn under the virtual X server with the window's OpenGL device: the
// pictures keep the palette's colours where the pages' probe points say. The pictures stay in
// the build tree (testing/ui-gallery/) for a person to look at. Skipped without Xvfb.
#include <gtest/gtest.h>

#include <png.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "korvel_testkit/background.hpp"
#include "korvel_testkit/testkit.hpp"

namespace gallery_test {
namespace {

namespace fs = std::filesystem;
using korvel_testkit::VirtualDisplay;

struct Picture {
    png_uint_32 width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    std::array<int, 3> at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

std::optional<Picture> read_png(const fs::path& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Picture pic;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return std::nullopt;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    pic.width = png_get_image_width(png, info);
    pic.height = png_get_image_height(png, info);
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB || png_get_bit_depth(png, info) != 8) png_error(png, "not 8-bit RGB");
    pic.rgb.resize(static_cast<std::size_t>(pic.width) * pic.height * 3);
    for (png_uint_32 y = 0; y < pic.height; ++y) png_read_row(png, &pic.rgb[static_cast<std::size_t>(y) * pic.width * 3], nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return pic;
}

struct Page {
    Picture picture;
    std::map<std::string, std::pair<int, int>> probes;
};

korvel_testkit::ProcessResult run_gallery(const std::vector<std::string>& args) {
    korvel_testkit::ProcessOptions options;
    options.env = {{"DISPLAY", VirtualDisplay::shared().name()},
                   {"SDL_VIDEODRIVER", "x11"},
                   {"LIBGL_ALWAYS_SOFTWARE", "1"},
                   {"LSAN_OPTIONS", "detect_leaks=0"}};
    return korvel_testkit::run_process(korvel_testkit::built_program("tools/ui-gallery/ui-gallery"), args, options);
}

// Draws `name` into testing/ui-gallery/NAME.png and reads it back with its probe points.
std::optional<Page> draw(const std::string& name) {
    const char* binary = std::getenv("KORVEL_BINARY_DIR");
    const fs::path dir = fs::path(binary ? binary : ".") / "testing" / "ui-gallery";
    fs::create_directories(dir);
    const fs::path png = dir / (name + ".png");
    fs::remove(png);
    const auto run = run_gallery({"--page", name, "--out", png.string()});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    if (run.exit_code != 0) return std::nullopt;
    Page page;
    auto pic = read_png(png);
    EXPECT_TRUE(pic) << png;
    if (!pic) return std::nullopt;
    page.picture = std::move(*pic);
    std::istringstream lines(run.out);
    std::string word, probe;
    int x = 0, y = 0;
    while (lines >> word >> probe >> x >> y)
        if (word == "probe") page.probes[probe] = {x, y};
    return page;
}

std::array<int, 3> rgb(std::uint32_t hex) { return {static_cast<int>(hex >> 16), static_cast<int>((hex >> 8) & 0xFF), static_cast<int>(hex & 0xFF)}; }

struct Expect {
    const char* probe;
    std::uint32_t light, dark;
    int tolerance;
};

void check(const Page& page, std::initializer_list<Expect> expects) {
    for (const Expect& e : expects)
        for (const char* half : {"light", "dark"}) {
            const std::string name = std::string(half) + "/" + e.probe;
            auto it = page.probes.find(name);
            ASSERT_NE(it, page.probes.end()) << "no probe " << name;
            const auto got = page.picture.at(it->second.first, it->second.second);
            const auto want = rgb(std::string_view(half) == "light" ? e.light : e.dark);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(got[c], want[c], e.tolerance) << name << " at " << it->second.first << "," << it->second.second << " channel " << c;
        }
}

TEST(Gallery, RefusesUnknownPagesAndMissingArguments) {
    EXPECT_EQ(run_gallery({"--page", "nonsense", "--out", "x.png"}).exit_code, 2);
    const auto missing = run_gallery({"--page", "marks"});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_NE(missing.err.find("usage: ui-gallery --page NAME --out FILE.png"), std::string::npos) << missing.err;
}

TEST(Gallery, MarksPageInBothThemes) {
    if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << VirtualDisplay::shared().why();
    auto page = draw("marks");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->picture.width, 1600u);
    EXPECT_EQ(page->picture.height, 1000u);
    check(*page, {
                     {"accent-idle-fill", 0x036E78, 0x82D3DE, 2},
                     {"outline-hovered-fill", 0xD8F3F7, 0x004046, 2},
                     {"outline-hovered-edge", 0x036E78, 0x82D3DE, 6},
                     {"outline-idle-edge", 0x565F6A, 0xB8C2CF, 6},
                     {"accent-disabled-fill", 0xEEF1F6, 0x181C20, 2},
                     {"quiet-idle-fill", 0xFFFFFF, 0x282A2D, 2},
                     {"icon-stroke", 0x212B35, 0xEDF4FF, 24},
                     {"focus-ring", 0x036E78, 0x82D3DE, 6},
                 });
}

TEST(Gallery, ChoicesPageInBothThemes) {
    if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << VirtualDisplay::shared().why();
    auto page = draw("choices");
    ASSERT_TRUE(page);
    check(*page, {
                     {"tab-selected-fill", 0xD8F3F7, 0x004046, 2},
                     {"tab-underline", 0x036E78, 0x82D3DE, 6},
                     {"segment-selected-fill", 0xFFFFFF, 0x282A2D, 2},
                     {"dropdown-idle-edge", 0x565F6A, 0xB8C2CF, 6},
                     // The open list (the pop-up's fill) lies over the drop-down row below its field.
                     {"list-over-field", 0xF6F8FB, 0x31353A, 2},
                 });
}

TEST(Gallery, RowsPageInBothThemes) {
    if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << VirtualDisplay::shared().why();
    auto page = draw("rows");
    ASSERT_TRUE(page);
    check(*page, {
                     {"stepper-frame-edge", 0x565F6A, 0xB8C2CF, 6},
                     {"reset-disabled-fill", 0xEEF1F6, 0x181C20, 2},
                     {"slider-trail", 0x036E78, 0x82D3DE, 6},
                     {"slider-knob", 0xFFFFFF, 0x282A2D, 2},
                     {"switch-on-track", 0x036E78, 0x82D3DE, 6},
                     {"switch-off-knob", 0x565F6A, 0xB8C2CF, 6},
                 });
}

// The pixel of `rect` that differs most from `background`: the most covered pixel of a text.
std::array<int, 3> most_covered(const Picture& pic, std::pair<int, int> min, std::pair<int, int> max, std::array<int, 3> background) {
    std::array<int, 3> best = background;
    int distance = -1;
    for (int y = min.second; y < max.second; ++y)
        for (int x = min.first; x < max.first; ++x) {
            const auto px = pic.at(x, y);
            const int d = std::abs(px[0] - background[0]) + std::abs(px[1] - background[1]) + std::abs(px[2] - background[2]);
            if (d > distance) {
                distance = d;
                best = px;
            }
        }
    return best;
}

TEST(Gallery, PanelsPageInBothThemes) {
    if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << VirtualDisplay::shared().why();
    auto page = draw("panels");
    ASSERT_TRUE(page);
    check(*page, {
                     {"separator", 0xCED5DF, 0x495159, 6},
                     {"status-dot", 0xF2B705, 0xF5C84C, 6},
                 });
    for (const char* half : {"light", "dark"}) {
        SCOPED_TRACE(half);
        auto probe = [&](std::string name) { return page->probes.at(std::string(half) + "/" + name); };
        const bool light = std::string_view(half) == "light";
        const auto surface = rgb(light ? 0xFFFFFF : 0x282A2D);
        // The faded title (text_secondary at 55 %, translucent): much less contrast with the page
        // than the normal title in the text colour, but still visible. (Translucent colours are
        // blended by the device, so only the contrast is compared.)
        const auto faded = most_covered(page->picture, probe("faded-title-min"), probe("faded-title-max"), surface);
        const auto normal = most_covered(page->picture, probe("title-min"), probe("title-max"), surface);
        const auto contrast = [&](std::array<int, 3> v) { return std::abs(v[0] - surface[0]) + std::abs(v[1] - surface[1]) + std::abs(v[2] - surface[2]); };
        EXPECT_LT(contrast(faded), contrast(normal) * 0.6) << "faded";
        EXPECT_GT(contrast(faded), 60) << "but visible";
        const auto sum = [](std::array<int, 3> v) { return v[0] + v[1] + v[2]; };
        // The shadow darkens the tile below the preview.
        const auto below = page->picture.at(probe("below-preview").first, probe("below-preview").second);
        const auto tile = page->picture.at(probe("tile").first, probe("tile").second);
        EXPECT_LT(sum(below), sum(tile) - 15);
    }
}

// The full row at 10 of 40: the fill in the accent colour, the phase text in the on-accent colour
// where it lies over the fill and in the text colour beyond it.
TEST(Gallery, ProgressPageInBothThemes) {
    if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << VirtualDisplay::shared().why();
    auto page = draw("progress");
    ASSERT_TRUE(page);
    check(*page, {{"fill", 0x036E78, 0x82D3DE, 2}});
    // A text pixel: nearer the text colour than a third of the way from the ground to it (the
    // 13-point glyphs are drawn from a neighbouring size, so their cores are soft).
    const auto inked = [](std::array<int, 3> got, std::uint32_t ink, std::uint32_t ground) {
        const auto distance = [](std::array<int, 3> a, std::array<int, 3> b) {
            return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
        };
        return distance(got, rgb(ink)) * 3 < distance(rgb(ground), rgb(ink));
    };
    for (const char* half : {"light", "dark"}) {
        const std::string h = half;
        ASSERT_TRUE(page->probes.count(h + "/row-min") && page->probes.count(h + "/row-max") && page->probes.count(h + "/fill-end"));
        const auto [x0, y0] = page->probes[h + "/row-min"];
        const auto [x1, y1] = page->probes[h + "/row-max"];
        const int fill_end = page->probes[h + "/fill-end"].first;
        const bool light = h == "light";
        const std::uint32_t fill = light ? 0x036E78 : 0x82D3DE, track = light ? 0xEEF1F6 : 0x181C20;
        const std::uint32_t on_accent = light ? 0xFFFFFF : 0x17202A, text = light ? 0x212B35 : 0xEDF4FF;
        const auto found = [&](int from, int to, std::uint32_t ink, std::uint32_t ground) {
            for (int y = y0 + 4; y < y1 - 4; ++y)
                for (int x = from; x < to; ++x)
                    if (inked(page->picture.at(x, y), ink, ground)) return true;
            return false;
        };
        EXPECT_TRUE(found(x0 + 8, fill_end - 1, on_accent, fill)) << h << ": no on-accent text over the fill";
        EXPECT_TRUE(found(fill_end + 2, x1 - 8, text, track)) << h << ": no text beyond the fill";
        // Neither text is drawn on the other's ground.
        EXPECT_FALSE(found(x0 + 8, fill_end - 1, text, fill)) << h;
        EXPECT_FALSE(found(fill_end + 2, x1 - 8, on_accent, track)) << h;
    }
}

TEST(Gallery, AgentsPageInBothThemes) {
    if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << VirtualDisplay::shared().why();
    auto page = draw("agents");
    ASSERT_TRUE(page);
    // The working agent's star is filled in the amber highlight.
    check(*page, {{"working-star", 0xF2B705, 0xF5C84C, 8}});
}

TEST(Gallery, CalendarPageInBothThemes) {
    if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << VirtualDisplay::shared().why();
    auto page = draw("calendar");
    ASSERT_TRUE(page);
    // The value's cell in both weekday orders: the accent bar at its left edge on the soft fill.
    check(*page, {
                     {"value-bar-en", 0x036E78, 0x82D3DE, 8},
                     {"value-bar-de", 0x036E78, 0x82D3DE, 8},
                     {"value-fill-en", 0xD8F3F7, 0x004046, 4},
                     {"value-fill-de", 0xD8F3F7, 0x004046, 4},
                     {"field-edge", 0x565F6A, 0xB8C2CF, 24},
                 });
}

}  // namespace

namespace dialogs_page {

TEST(Gallery, DialogsPageInBothThemes) {
    if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << VirtualDisplay::shared().why();
    auto page = draw("dialogs");
    ASSERT_TRUE(page);
    check(*page, {
                     {"card-fill", 0xF6F8FB, 0x31353A, 2},
                     {"folded-card-fill", 0xF6F8FB, 0x31353A, 2},
                     // The settings body's solid bar: its handle at the top over its track.
                     {"scroll-handle", 0x565F6A, 0xB8C2CF, 6},
                     {"scroll-track", 0xEEF1F6, 0x181C20, 2},
                 });
}

}  // namespace dialogs_page
}  // namespace gallery_test
