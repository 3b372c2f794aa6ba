// Measuring in the windowed program under the virtual X server, as a user tries it: `tavlix FILE`
// on a generated sheet, M, two clicks through the server's test extension; the measure panel
// shows the drawing step, and the screenshot shows the measured line in the accent colour with
// its length label. Skipped without Xvfb.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <tuple>
#include <utility>
#include <string>
#include <thread>

#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/testkit.hpp"
#include "window_check.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using window_check::count_near;
using window_check::Pixels;
using Rgb = std::array<int, 3>;

constexpr Rgb sheet_blue{0x30, 0x60, 0xA0};
constexpr Rgb accent{0xC2, 0x41, 0x0C};
constexpr Rgb white{0xFF, 0xFF, 0xFF};

// The largest rectangle of `colour` through the middle row of the picture (the sheet on the
// canvas, not the browser's small preview of it).
struct Box {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
};
Box box_of(const Pixels& s, Rgb colour) {
    auto is = [&](int x, int y) { return window_check::near(s.at(x, y), colour, 6); };
    Box best;
    const int row = s.height / 2;
    for (int x = 0; x < s.width;) {
        if (!is(x, row)) {
            ++x;
            continue;
        }
        int end = x;
        while (end + 1 < s.width && is(end + 1, row)) ++end;
        if (end - x > best.width()) best = {x, row, end, row};
        x = end + 1;
    }
    if (best.x1 < 0) return best;
    const int column = (best.x0 + best.x1) / 2;
    while (best.y0 > 0 && is(column, best.y0 - 1)) --best.y0;
    while (best.y1 + 1 < s.height && is(column, best.y1 + 1)) ++best.y1;
    return best;
}

// Pixels of the accent's hue, whatever they were blended with (thin outlines are antialiased).
int count_reddish(const Pixels& s, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, s.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, s.width); ++x) {
            const Rgb c = s.at(x, y);
            if (c[0] - c[2] > 50 && c[0] - c[1] > 40) ++n;
        }
    return n;
}

class WindowMeasure : public window_check::ProgramWindow {
protected:
    void click_at(int x, int y) {
        ProgramWindow::click_at(x, y, 150ms);
        // Apart enough that two clicks never make a double-click.
        std::this_thread::sleep_for(500ms);
    }
};

TEST_F(WindowMeasure, TwoClicksAfterMDrawTheMeasurementWithItsLabel) {
    namespace writer = korvel_testkit::raster_sheet;
    const fs::path file = state_ / "plan.vuve";
    korvel_testkit::write_file(
        file, writer::bxpk_project({writer::Sheet{.title = "Plan",
                                                  .levels = {{100}},
                                                  .flat = std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(sheet_blue[0]),
                                                                                      static_cast<std::uint8_t>(sheet_blue[1]),
                                                                                      static_cast<std::uint8_t>(sheet_blue[2])}}}));
    start({file.string()});
    ASSERT_TRUE(child_->started());
    // The sheet on view: its blue tiles fill a large rectangle, the same in three looks in a row
    // (while the window settles its layout the sheet moves).
    Pixels shot;
    Box sheet, before;
    int same = 0;
    ASSERT_TRUE(window_check::eventually([&] {
        if (!window_) window_ = window_check::find_window(display_, "Tavlix");
        if (!window_) return false;
        std::this_thread::sleep_for(150ms);
        shot = grab();
        sheet = box_of(shot, sheet_blue);
        const bool steady = sheet.x0 == before.x0 && sheet.x1 == before.x1 && sheet.y0 == before.y0 && sheet.y1 == before.y1;
        same = steady ? same + 1 : 0;
        before = sheet;
        return sheet.width() > 300 && sheet.height() > 150 && same >= 2;
    })) << errors();

    const int y = sheet.y0 + sheet.height() / 2;
    const int a = sheet.x0 + sheet.width() / 4, b = sheet.x0 + 3 * sheet.width() / 4;
    // A first click gives the canvas the keyboard; M turns measuring on.
    click_at(sheet.x0 + 20, sheet.y0 + 20);
    XSetInputFocus(display_, *window_, RevertToParent, CurrentTime);
    ASSERT_TRUE(key("m"));
    input_->sync();
    ASSERT_TRUE(window_check::eventually([&] { return shown("Measure").has_value(); }))
        << "the measure panel shows once measuring is on; see " << save(grab(), "window-measure-on.png") << " "
        << errors();
    click_at(a, y);
    click_at(b, y);
    ASSERT_TRUE(window_check::eventually([&] { return shown("Finish") && shown("Undo point"); }))
        << "the panel's drawing step after two points";
    // The magnifier beside the pointer: its disc up and to the left, ringed in white, showing the
    // sheet's pixels.
    const int mx = b - 84, my = y - 84;
    // The frame after the second click shows the line between the two points (drawn in the
    // accent colour all along, not only the dashed rubber band).
    auto line_samples = [&](const Pixels& s) {
        int on = 0, all = 0;
        for (int x = a + 12; x < b - 12; x += 4, ++all)
            if (count_near(s, x, y - 1, x + 1, y + 2, accent, 40) > 0) ++on;
        return std::pair{on, all};
    };
    const bool magnified = window_check::eventually([&] {
        shot = grab();
        if (shot.width == 0) return false;
        if (const auto [on, all] = line_samples(shot); all == 0 || on < all * 9 / 10) return false;
        int ring = 0;
        for (auto [dx, dy] : {std::pair{60, 0}, std::pair{-60, 0}, std::pair{0, 60}, std::pair{0, -60}})
            if (count_near(shot, mx + dx - 1, my + dy - 1, mx + dx + 2, my + dy + 2, white, 30) > 0) ++ring;
        return ring == 4 && count_near(shot, mx - 20, my - 20, mx + 20, my + 20, sheet_blue, 12) > 200;
    });
    EXPECT_TRUE(magnified) << "see " << save(shot, "window-measure-magnifier.png");
    // Escape finishes the measurement; the pointer leaves the canvas so that no aim or magnifier
    // covers it.
    ASSERT_TRUE(key("Escape"));
    point(5, 5);

    int on_line = 0, samples = 0;
    int label_white = 0, label_outline = 0;
    const int mid = (a + b) / 2;
    const bool drawn = window_check::eventually([&] {
        shot = grab();
        if (shot.width == 0) return false;
        std::tie(on_line, samples) = line_samples(shot);
        // The side's label sits above the middle of the line: a white box with an accent outline.
        label_white = count_near(shot, mid - 60, y - 40, mid + 60, y - 2, white, 10);
        label_outline = count_reddish(shot, mid - 60, y - 40, mid + 60, y - 4);
        return samples > 0 && on_line >= samples * 9 / 10 && label_white > 150 && label_outline > 40;
    });
    EXPECT_TRUE(drawn) << on_line << " of " << samples << " samples on the line in the accent colour, " << label_white
                       << " white and " << label_outline << " accent pixels of the label; see " << save(shot, "window-measure.png");
}

}  // namespace
