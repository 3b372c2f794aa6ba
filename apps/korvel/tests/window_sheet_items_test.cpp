// Working on a shown sheet in the windowed program under the virtual X server: the pointer
// (through the server's test extension) rests in a zone away from its centre and the zone shows
// its highlight and its tooltip; a click on a link opens the pop-up beside it, and its "Open in
// 2D" shows the destination sheet framed on the link's target area. Skipped without Xvfb.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "korvel_testkit/layout_builder.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/testkit.hpp"
#include "window_check.hpp"

namespace {

namespace fs = std::filesystem;
namespace layout = korvel_testkit::layout;
namespace writer = korvel_testkit::raster_sheet;
using namespace std::chrono_literals;
using window_check::count;
using window_check::Pixels;
using window_check::Record;
using Rgb = std::array<int, 3>;

constexpr Rgb destination_colour{230, 140, 40};
const std::string section = "00000000-0000-0000-0000-0000000d0001";
// The zone's centre on the paper (metres, y up) and its sides before it is turned by 30°.
constexpr std::array<double, 2> zone_centre{0.18, 0.05};
constexpr double zone_long = 0.08, zone_short = 0.04;

// Sheet "Plan" (white, 10 × 6 inches): a link area at the lower left to the drawing on sheet
// "Section", two links whose markers lie close together, a zone "Kitchen" and a label; sheet
// "Section" (orange) holds that drawing in a small frame.
fs::path write_project(const fs::path& folder) {
    layout::Layout plan;
    plan.drawings.resize(1);
    plan.drawings[0].id = "00000000-0000-0000-0000-0000000d0002";
    plan.drawings[0].frame = layout::FramePoly{"0;0;0.254;0.1524"};
    auto& view = plan.drawings[0].views[0];
    view.link_lists = {layout::links(1, {.box = "0.02;0.02;0.10;0.07", .guid = section, .source_marker = "0"}),
                       layout::links(1, {.box = "0.20;0.12;0.205;0.125", .guid = section, .source_marker = "1"}),
                       layout::links(1, {.box = "0.207;0.12;0.212;0.125", .guid = section, .source_marker = "1"})};
    view.label_lists = {layout::labels(1, {.box = "0.02;0.11;0.06;0.13"})};
    // The zone lies in a second drawing turned by 30° about the zone's centre, so its outline
    // leaves the corners of its bounding box empty.
    layout::Drawing turned;
    turned.id = "00000000-0000-0000-0000-0000000d0003";
    turned.frame = layout::FramePoly{"0;0;0.254;0.1524"};
    const double c = std::cos(std::numbers::pi / 6), s = std::sin(std::numbers::pi / 6), cx = zone_centre[0], cy = zone_centre[1];
    auto number = [](double v) { return std::to_string(v); };
    turned.transformation = layout::Transformation{{number(c) + "," + number(-s) + ",0," + number(cx - c * cx + s * cy),
                                                    number(s) + "," + number(c) + ",0," + number(cy - s * cx - c * cy), "0,0,1,0"}};
    turned.views[0].zone_lists = {layout::zones(1, {.name = "Kitchen", .box = "0.14;0.03;0.22;0.07"})};
    plan.drawings.push_back(std::move(turned));
    layout::Layout target;
    target.drawings.resize(1);
    target.drawings[0].id = section;
    target.drawings[0].frame = layout::FramePoly{"0.10;0.05;0.15;0.08"};
    auto with = [](layout::Layout l, std::string name) {
        return [l = std::move(l), name = std::move(name)](const std::string& id, const std::string& w, const std::string& h) {
            layout::Layout copy = l;
            copy.id = id;
            copy.width = w;
            copy.height = h;
            copy.name = name;
            return copy.text();
        };
    };
    std::vector<writer::Sheet> sheets{
        writer::Sheet{.title = "Plan", .levels = {{100}, {50}}, .flat = std::array<std::uint8_t, 3>{255, 255, 255}},
        writer::Sheet{.title = "Section", .levels = {{100}, {50}}, .flat = std::array<std::uint8_t, 3>{230, 140, 40}}};
    sheets[0].layout = with(plan, "Plan");
    sheets[1].layout = with(target, "Section");
    const fs::path file = folder / "items.vuve";
    korvel_testkit::write_file(file, writer::bxpk_project(sheets));
    return file;
}

class WindowSheetItems : public window_check::ProgramWindow {
protected:
    void launch(const fs::path& file) { ProgramWindow::launch({file.string()}, "Kitchen"); }
};

TEST_F(WindowSheetItems, HoverHighlightsAZoneAndTheLinkPopUpOpensItsDestination) {
    launch(write_project(state_.path()));
    const Record zone = *shown("Kitchen");
    // On screen the zone's long axis runs up to the right at 30°; its bounding box is
    // long × cos + short × sin wide on the paper.
    const double per_metre = (zone.x1 - zone.x0) / (zone_long * std::cos(std::numbers::pi / 6) + zone_short * std::sin(std::numbers::pi / 6));
    const double along = 0.35 * zone_long * per_metre;
    const int px = static_cast<int>((zone.x0 + zone.x1) / 2 + along * std::cos(std::numbers::pi / 6));
    const int py = static_cast<int>((zone.y0 + zone.y1) / 2 - along * std::sin(std::numbers::pi / 6));
    // The box's lower right corner lies outside the turned outline.
    const int ox = static_cast<int>(zone.x1) - 6, oy = static_cast<int>(zone.y1) - 6;
    // The zone's interior before the pointer comes: a light teal wash over the white paper.
    Pixels before;
    ASSERT_TRUE(window_check::eventually([&] {
        before = grab();
        return before.width > px && before.at(px, py)[0] < 250 && before.at(px, py)[0] > 120;
    })) << "the zone is drawn; see " << save(before, "window-sheet-items-before.png");
    const Rgb normal = before.at(px, py);
    auto tooltip_dark = [](Rgb c) { return c[0] < 60 && c[1] < 70 && c[2] < 80; };
    const int around_x0 = static_cast<int>(zone.x0) - 400, around_x1 = static_cast<int>(zone.x1) + 400;
    const int around_y0 = static_cast<int>(zone.y0) - 200;
    int around_y1 = static_cast<int>(zone.y1) + 200;

    // In the box but outside the outline the zone does not react.
    point(ox, oy);
    std::this_thread::sleep_for(1500ms);
    point(ox - 1, oy);
    std::this_thread::sleep_for(1000ms);
    const Pixels outside = grab();
    // The sheet toolbar floats in over the lower edge once the pointer moves: its dark texts are
    // not a tooltip, so the count stops above it.
    if (const auto toolbar = shown("Zoom in")) around_y1 = std::min(around_y1, static_cast<int>(toolbar->y0) - 4);
    const int dark_before = count(before, around_x0, around_y0, around_x1, around_y1, tooltip_dark);
    EXPECT_TRUE(window_check::near(outside.at(px, py), normal, 3)) << "see " << save(outside, "window-sheet-items-outside.png");
    EXPECT_LT(count(outside, around_x0, around_y0, around_x1, around_y1, tooltip_dark), dark_before + 100)
        << "no tooltip outside the outline; see " << save(outside, "window-sheet-items-outside.png");

    // Resting in the zone, away from its centre: a stronger teal and the dark tooltip box.
    point(px, py);
    Pixels hovered;
    const bool highlighted = window_check::eventually([&] {
        point(px + 1, py);
        hovered = grab();
        const Rgb now = hovered.at(px, py);
        return now[0] < normal[0] - 15 && now[2] >= now[0] &&
               count(hovered, around_x0, around_y0, around_x1, around_y1, tooltip_dark) > dark_before + 300;
    });
    EXPECT_TRUE(highlighted) << "the hovered zone is highlighted with its tooltip; see " << save(hovered, "window-sheet-items-hover.png");

    // A click in the link area at the lower left opens the pop-up beside it.
    std::optional<Record> link;
    for (const auto& r : records())
        if (r.label.starts_with("Link to") && (!link || (r.x1 - r.x0) * (r.y1 - r.y0) > (link->x1 - link->x0) * (link->y1 - link->y0)))
            link = r;
    ASSERT_TRUE(link) << window_check::read_text(records_).substr(0, 4000);
    click_at(link->cx(), link->cy());
    std::optional<Record> open;
    ASSERT_TRUE(window_check::eventually([&] { return (open = shown("Open in 2D")).has_value(); }))
        << "the pop-up offers Open in 2D; see " << save(grab(), "window-sheet-items-popup.png");
    EXPECT_GE(open->x0, link->x1) << "the pop-up opens right of the link";

    // "Open in 2D": the destination sheet framed on the target area fills the canvas.
    ASSERT_TRUE(press("Open in 2D"));
    Pixels framed;
    const int left = static_cast<int>(link->x0);
    const bool shows_destination = window_check::eventually([&] {
        framed = grab();
        if (framed.width == 0) return false;
        const int x0 = std::max(left, 0), y0 = 120, x1 = framed.width - 40, y1 = framed.height - 140;
        const int total = (x1 - x0) * (y1 - y0);
        return count(framed, x0, y0, x1, y1, [](Rgb c) { return window_check::near(c, destination_colour, 8); }) > total * 9 / 10;
    });
    EXPECT_TRUE(shows_destination) << "the destination fills the canvas; see " << save(framed, "window-sheet-items-destination.png");
}

}  // namespace
