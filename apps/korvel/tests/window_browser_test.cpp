// The content browser in the windowed program under the virtual X server, used as a user uses
// it: `tavlix FILE`, a sheet chosen in the list by pointer, then "Thumbnails" clicked by its label
// through the server's test extension; what the panel shows read from the accessibility records
// and the window's pixels. Skipped without Xvfb.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/testkit.hpp"
#include "window_check.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using window_check::Pixels;
using window_check::read_text;
using window_check::Record;
using Rgb = std::array<int, 3>;

// This check's colour tolerance and its waits.
bool near(Rgb got, Rgb want, int tolerance = 6) { return window_check::near(got, want, tolerance); }

// Pixels of the rectangle [x0, x1) × [y0, y1), clipped to the picture, near `colour`.
int count_near(const Pixels& s, int x0, int y0, int x1, int y1, Rgb colour) { return window_check::count_near(s, x0, y0, x1, y1, colour, 6); }

// Waits up to `limit` for `ready`, looking every 50 ms.
bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit = 60s) { return window_check::eventually(ready, limit); }

// Twenty-four clearly distinct flat colours around the hue circle, alternating in brightness.
Rgb sheet_colour(std::size_t i) {
    const double hue = static_cast<double>(i) * 15.0;
    const double value = i % 2 ? 0.62 : 0.9, saturation = 0.85;
    const double c = value * saturation, h = hue / 60.0, x = c * (1 - std::abs(std::fmod(h, 2.0) - 1)), m = value - c;
    double r = 0, g = 0, b = 0;
    if (h < 1) r = c, g = x;
    else if (h < 2) r = x, g = c;
    else if (h < 3) g = c, b = x;
    else if (h < 4) g = x, b = c;
    else if (h < 5) r = x, b = c;
    else r = c, b = x;
    auto byte = [&](double v) { return static_cast<int>(std::lround((v + m) * 255)); };
    return {byte(r), byte(g), byte(b)};
}

class WindowBrowser : public window_check::ProgramWindow {
protected:
    // Starts `tavlix FILE` and waits for its window with the browser's records.
    void launch(const fs::path& file) { ProgramWindow::launch({file.string()}, "Thumbnails"); }

    // The browser's entry rows or cards (buttons left of the panel's edge, below the mode switch).
    std::vector<Record> entries() const {
        const auto mode = shown("Thumbnails");
        std::vector<Record> out;
        if (!mode) return out;
        for (const auto& r : records())
            if (r.role == "button" && r.y0 > mode->y1 && r.x1 <= mode->x1 + 2 && r.y1 - r.y0 > 20) out.push_back(r);
        return out;
    }
};

TEST_F(WindowBrowser, AGeneratedProjectsPreviewAndCardsShowEachSheetsColour) {
    namespace writer = korvel_testkit::raster_sheet;
    const std::vector<std::vector<std::string>> groups = {
        {"Architecture"}, {"Architecture", "Floors"}, {"Architecture", "Floors", "Upper"}, {"Structure"}, {}};
    std::vector<writer::Sheet> sheets;
    for (std::size_t i = 0; i < 24; ++i) {
        const Rgb c = sheet_colour(i);
        char title[16];
        std::snprintf(title, sizeof title, "Sheet %02zu", i + 1);
        sheets.push_back(writer::Sheet{.title = title,
                                       .levels = {{20}},
                                       .flat = std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(c[0]), static_cast<std::uint8_t>(c[1]),
                                                                           static_cast<std::uint8_t>(c[2])},
                                       .groups = groups[std::min<std::size_t>(i / 5, groups.size() - 1)]});
    }
    const fs::path file = state_ / "colours.vuve";
    korvel_testkit::write_file(file, writer::bxpk_project(sheets));
    launch(file);

    // In the list: the sheet clicked is the one the preview box under the list shows.
    const std::size_t chosen = 6;
    std::optional<Record> row;
    ASSERT_TRUE(eventually([&] { return (row = shown("Sheet 07")).has_value(); })) << read_text(records_);
    click(*row);
    const auto panel = entries();
    ASSERT_FALSE(panel.empty());
    // The panel's column below the mode switch: in list mode only the preview box has colour.
    const int left = static_cast<int>(panel.front().x0), right = static_cast<int>(panel.front().x1);
    const int top = static_cast<int>(shown("Thumbnails")->y1);
    Pixels shot;
    const bool previewed = eventually([&] {
        shot = grab();
        return shot.width > 0 && count_near(shot, left, top, right, shot.height, sheet_colour(chosen)) > 400;
    });
    EXPECT_TRUE(previewed) << "the preview box shows the chosen sheet's colour; see " << save(shot, "window-browser-list.png");
    for (std::size_t i = 0; i < 24; ++i)
        if (i != chosen) EXPECT_LT(count_near(shot, left, top, right, shot.height, sheet_colour(i)), 40) << "sheet " << i + 1 << "'s colour in the panel";

    // As cards: every card shown, its own colour inside it and no other sheet's.
    click(*shown("Thumbnails"));
    ASSERT_TRUE(eventually([&] {
        const auto card = shown("Sheet 07");
        return card && card->x1 - card->x0 < row->x1 - row->x0 - 40;
    })) << "the rows become cards";
    // A card counts as visible when its picture area lies whole above the window's footer.
    constexpr float picture_bottom = 94, footer = 32;
    std::vector<Record> cards;
    const bool drawn = eventually([&] {
        shot = grab();
        if (shot.width == 0) return false;
        cards.clear();
        for (const auto& r : entries())
            if (r.label.starts_with("Sheet ") && r.y0 + picture_bottom <= static_cast<float>(shot.height) - footer) cards.push_back(r);
        if (cards.empty()) return false;
        return std::all_of(cards.begin(), cards.end(), [&](const Record& c) {
            const std::size_t i = static_cast<std::size_t>(std::stoi(c.label.substr(6))) - 1;
            return count_near(shot, static_cast<int>(c.x0), static_cast<int>(c.y0), static_cast<int>(c.x1), static_cast<int>(c.y1),
                              sheet_colour(i)) > 200;
        });
    });
    EXPECT_TRUE(drawn) << "each card shows its sheet's colour; see " << save(shot, "window-browser-cards.png");
    EXPECT_GE(cards.size(), 4u) << "cards of the nested groups' sheets";
    for (const auto& c : cards) {
        const std::size_t own = static_cast<std::size_t>(std::stoi(c.label.substr(6))) - 1;
        for (std::size_t i = 0; i < 24; ++i)
            if (i != own)
                EXPECT_LT(count_near(shot, static_cast<int>(c.x0), static_cast<int>(c.y0), static_cast<int>(c.x1), static_cast<int>(c.y1),
                                     sheet_colour(i)),
                          20)
                    << c.label << " holds sheet " << i + 1 << "'s colour";
    }
}

}  // namespace

namespace {

// The bounding box [x0, x1) × [y0, y1) of the pixels in the rectangle that are not `background`.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};
// The sheet that opens first is drawn in the central area beside the browser: its tiles, not a
// blank page, fill the image rectangle.
TEST_F(WindowBrowser, TheOpenedSheetIsDrawnBesideTheBrowser) {
    namespace writer = korvel_testkit::raster_sheet;
    std::vector<writer::Sheet> sheets;
    for (std::size_t i = 0; i < 2; ++i) {
        const Rgb c = sheet_colour(i * 7);
        sheets.push_back(writer::Sheet{.title = i == 0 ? "First" : "Second",
                                       .levels = {{20}},
                                       .flat = std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(c[0]), static_cast<std::uint8_t>(c[1]),
                                                                           static_cast<std::uint8_t>(c[2])}});
    }
    const fs::path file = state_ / "two.vuve";
    korvel_testkit::write_file(file, writer::bxpk_project(sheets));
    launch(file);
    const auto mode = shown("Thumbnails");
    ASSERT_TRUE(mode);
    const int left = static_cast<int>(mode->x1) + 24;
    Pixels shot;
    const bool drawn = eventually([&] {
        shot = grab();
        return shot.width > left && count_near(shot, left, 80, shot.width, shot.height - 40, sheet_colour(0)) > 20000;
    });
    EXPECT_TRUE(drawn) << "the first sheet's colour fills its place; see " << save(shot, "window-canvas.png");
    EXPECT_LT(count_near(shot, left, 80, shot.width, shot.height - 40, sheet_colour(7)), 100) << "the other sheet is not drawn";
}

Box picture_in(const Pixels& s, int x0, int y0, int x1, int y1, Rgb background) {
    Box b{x1, y1, x0, y0};
    for (int y = std::max(y0, 0); y < std::min(y1, s.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, s.width); ++x)
            if (!near(s.at(x, y), background, 3)) {
                b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x + 1), b.y1 = std::max(b.y1, y + 1);
            }
    return b;
}

// The run of pixels near `colour` through (x, y), along its column and its row.
Box run_through(const Pixels& s, int x, int y, Rgb colour) {
    Box b{x, y, x + 1, y + 1};
    while (b.y0 > 0 && near(s.at(x, b.y0 - 1), colour, 2)) --b.y0;
    while (b.y1 < s.height && near(s.at(x, b.y1), colour, 2)) ++b.y1;
    while (b.x0 > 0 && near(s.at(b.x0 - 1, y), colour, 2)) --b.x0;
    while (b.x1 < s.width && near(s.at(b.x1, y), colour, 2)) ++b.x1;
    return b;
}

// What a page's picture must look like: white paper, turned as the page is.
std::string page_fault(const Pixels& s, const Box& b, bool landscape) {
    if (b.empty() || b.x1 - b.x0 < 20 || b.y1 - b.y0 < 20) return "no picture";
    const double ratio = static_cast<double>(b.x1 - b.x0) / (b.y1 - b.y0), want = landscape ? 842.0 / 595 : 595.0 / 842;
    if (std::abs(ratio / want - 1) > 0.12) return "a picture of " + std::to_string(b.x1 - b.x0) + " × " + std::to_string(b.y1 - b.y0);
    const int white = count_near(s, b.x0, b.y0, b.x1, b.y1, {255, 255, 255});
    if (white < (b.x1 - b.x0) * (b.y1 - b.y0) * 9 / 10) return "a picture that is not white paper";
    return {};
}

// A real document of four A4 pages turned 90, 180, 270 and 0 degrees: the first and third lie
// landscape. Page 1 opens; page 2 is chosen in the list, and then every page shows as a card.
TEST_F(WindowBrowser, ARealPdfsPagesShowInThePreviewAndAsCards) {
    const auto root = korvel_testkit::real_fixtures();
    const fs::path file = root ? *root / "pdf" / "pdf-038-habibi-rotated.pdf" : fs::path();
    if (!root || !fs::is_regular_file(file)) GTEST_SKIP() << "no real PDF fixtures (KORVEL_REAL_FIXTURES/pdf is absent)";
    launch(file);
    auto label = [](int page) { return "Page \u2068" + std::to_string(page) + "\u2069 of \u20684\u2069"; };
    std::optional<Record> row;
    ASSERT_TRUE(eventually([&] { return (row = shown(label(2))).has_value(); })) << read_text(records_);
    click(*row);

    // The preview box is the lowest thing in the panel's column: its border, then its fill.
    const int x = static_cast<int>(row->x0) + 8;
    Pixels shot;
    std::string fault = "no preview box";
    const bool previewed = eventually([&] {
        shot = grab();
        if (shot.width == 0) return false;
        int y = shot.height - 33;
        while (y > row->y1 && near(shot.at(x, y), {255, 255, 255}, 2)) --y;
        y -= 3;
        const Box box = run_through(shot, x, y, shot.at(x, y));
        if (box.y1 - box.y0 < 100) return false;
        fault = page_fault(shot, picture_in(shot, box.x0 + 2, box.y0 + 2, box.x1 - 2, box.y1 - 2, shot.at(x, y)), false);
        return fault.empty();
    });
    EXPECT_TRUE(previewed) << "the preview box shows page 2 upright: " << fault << "; see " << save(shot, "window-browser-pdf-list.png");

    click(*shown("Thumbnails"));
    std::vector<std::string> faults;
    const bool drawn = eventually([&] {
        shot = grab();
        faults.clear();
        for (int page = 1; page <= 4; ++page) {
            const auto card = shown(label(page));
            if (!card || card->x1 - card->x0 > row->x1 - row->x0 - 40) {
                faults.push_back("page " + std::to_string(page) + " has no card");
                continue;
            }
            const int x0 = static_cast<int>(card->x0), y0 = static_cast<int>(card->y0), x1 = static_cast<int>(card->x1);
            const Rgb fill = shot.at(x0 + 10, y0 + 50);
            const std::string f = page_fault(shot, picture_in(shot, x0 + 10, y0 + 10, x1 - 10, y0 + 88, fill), page % 2 == 1);
            if (!f.empty()) faults.push_back("page " + std::to_string(page) + ": " + f);
        }
        return faults.empty();
    });
    EXPECT_TRUE(drawn) << testing::PrintToString(faults) << "; see " << save(shot, "window-browser-pdf-cards.png");
}

}  // namespace
