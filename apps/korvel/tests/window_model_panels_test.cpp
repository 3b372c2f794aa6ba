// The Light & appearance and Drawing & section panels in the window as a user meets them, under
// the virtual X server, input through the X test extension and widgets found by their labels in
// the program's accessibility records. A generated project publishes a site at the equator (UTC
// offset +60 minutes) for its model of two pillars, and a sheet whose section drawing stands
// between them. Typed study times of 07:00 and 19:00 put the sun above and below the horizon;
// the pillars' sunlit faces darken at sunset; Play starts the daylight playback and Stop ends it;
// the Black background becomes the view's background; the section placed from Drawing & section shows its picture in the model and
// the strip at the bottom centre, and the strip's Clear removes both. Skipped without Xvfb.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "korvel_testkit/mdp_writer.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/resident_model.hpp"
#include "korvel_testkit/sda_writer.hpp"
#include "window_check.hpp"

namespace {

namespace fs = std::filesystem;
namespace sda = korvel_testkit::sda;
using namespace window_check;

class WindowModelPanels : public ProgramWindow {
protected:
    fs::path project() {
        namespace writer = korvel_testkit::raster_sheet;
        sda::PayloadBuilder b;
        b.pools.push_back({.id = sda::id(1)});
        sda::MeshSpec mesh = b.add_geometry(0, sda::closed_box({0, 0, 0}, {1, 1, 3}));
        mesh.ranges = {{.material = sda::id(5), .triangle_count = 12}};
        b.objects.push_back({.id = sda::id(3), .meshes = {mesh}, .instances = {
            {.id = sda::id(4), .values = korvel_testkit::resident::placement({1, 1, 1}, {0, 0, 0}, {-5, -0.5f, 0})},
            {.id = sda::id(6), .values = korvel_testkit::resident::placement({1, 1, 1}, {0, 0, 0}, {4, -0.5f, 0})}}});
        b.materials.push_back({.id = sda::id(5)});
        const std::array<std::uint8_t, 3> red{255, 0, 0}, blue{0, 0, 255};
        writer::Sheet sheet{.title = "Sections", .halves = {{red, blue}}};
        sheet.layout = writer::placed_drawing_layout({.centre = {0.5, -0.25, 1.5}, .half_right = {2.5, 0, 0}, .half_up = {0, 0, 1.5}});
        const auto package = [](const std::string& id) {
            korvel_testkit::mdp::MdpBuilder p;
            p.model({.id = id,
                     .background = "3",
                     .home_view = korvel_testkit::mdp::home_view(R"(perspective="1" sunAzimuth="10" sunAltitude="20")",
                                                                 R"(x="0" y="-12" z="1.5")", R"(x="0" y="0" z="0")")});
            return p.build();
        };
        const fs::path file = state_ / "pillars.vuve";
        korvel_testkit::write_file(file, writer::bxpk_project({sheet}, {{.title = "Pillars", .sda_payload = b.build(), .mdp_payload = package}},
                                                              R"(<ProjectInfo><Place coordinates="0,15" northDirection="0" timeZone="60" city="Equator"/></ProjectInfo>)"));
        return file;
    }
    // The model drawn at a fixed half resolution: the automatic one follows the frame time of a
    // loaded machine, and every pointer move here draws a frame, which on the software rasteriser
    // at the full resolution kept a loaded machine's window busy for minutes.
    void write_settings() {
        const fs::path settings = state_ / "Tavlix" / "settings.json";
        fs::create_directories(settings.parent_path());
        korvel_testkit::write_file(settings, std::string(R"({"data":{"navigation_help":{"automatic":false},"quality":"manual","render_scale":"50"},"schema_version":1,"store":"settings"})"));
    }
    std::string labels() const {
        std::string out;
        for (const Record& r : records()) out += r.role + ":" + r.label + " | ";
        return out;
    }
    bool settles(const std::function<bool(const std::vector<Record>&)>& holds, std::chrono::milliseconds limit = 60s) {
        int nudge = 0;
        return eventually([&] {
            const auto lines = last_lines(records_, 2);
            if (lines.size() == 2 && holds(parse_records(lines[0])) && holds(parse_records(lines[1]))) return true;
            point(8 + (nudge = (nudge + 1) % 4), 500);
            return false;
        }, limit);
    }
    static bool has(const std::vector<Record>& records, std::string_view label) { return find(records, label).has_value(); }
    // Types `text` into the time field, left of the Play or Stop button, over what it holds.
    void type_time(std::string_view text) {
        std::optional<Record> play = shown("Play sun playback");
        if (!play) play = shown("Stop sun playback");
        ASSERT_TRUE(play) << labels();
        click_at(play->x0 - 60, play->cy());
        std::this_thread::sleep_for(150ms);
        key("a", false, true);
        for (const char c : text) {
            key(c == ':' ? "colon" : std::string(1, c), c == ':');
            std::this_thread::sleep_for(40ms);
        }
        std::this_thread::sleep_for(300ms);
    }
    bool shows_text(std::string_view label) { return settles([&](const std::vector<Record>& r) { return has(r, label); }); }
    // Presses `label` once and waits for `then` to show.
    bool press_until(std::string_view label, std::string_view then) {
        return press(label) && eventually([&] { return shown(then).has_value(); });
    }
};

// Pixels of the drawing's red or blue half, mixed with what lies behind them at its transparency.
int red_or_blue(const Pixels& shot) {
    return count(shot, 0, 0, shot.width, shot.height, [](std::array<int, 3> c) {
        return c[0] - std::max(c[1], c[2]) > 60 || c[2] - std::max(c[0], c[1]) > 60;
    });
}

// The left half of the model view, right of the content browser and clear of the floating
// panels on the right, where the left pillar stands.
struct Region {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
Region left_of_view(const std::vector<Record>& records, const Pixels& shot) {
    int x0 = 0;
    for (const Record& r : records)
        if (r.label == "List" || r.label == "Thumbnails") x0 = std::max(x0, static_cast<int>(r.x1) + 24);
    return {x0, 100, (x0 + shot.width) / 2, shot.height - 220};
}
// How many pixels of `region` are darker in `b` than in `a` by more than `by` over the channels.
int darker(const Pixels& a, const Pixels& b, Region region, int by) {
    int n = 0;
    for (int y = region.y0; y < region.y1; ++y)
        for (int x = region.x0; x < region.x1; ++x) {
            const auto p = a.at(x, y), q = b.at(x, y);
            n += (p[0] + p[1] + p[2]) - (q[0] + q[1] + q[2]) > by;
        }
    return n;
}

TEST_F(WindowModelPanels, SunlightAppearanceAndADrawingPlacedWithItsStrip) {
    write_settings();
    launch({"--model", "1", project().string()}, "Light & appearance");
    ASSERT_TRUE(press_until("Light & appearance", "Date")) << errors() << labels();

    // 07:00 and 19:00 at the equator: the sun is up, then below the horizon with its help.
    type_time("07:00");
    // The time is taken once the field reads as one (its help gone); a slow frame can still show
    // the half-typed text.
    const auto time_help = [](const std::vector<Record>& r) {
        return std::any_of(r.begin(), r.end(), [](const Record& x) { return x.label.starts_with("Enter a valid time"); });
    };
    EXPECT_TRUE(settles([&](const std::vector<Record>& r) { return !time_help(r) && !has(r, "The sun is below the horizon."); }))
        << labels();
    // The morning picture once the view has drawn that time: two grabs a moment apart agree
    // where the pillar stands.
    Pixels morning = grab();
    EXPECT_TRUE(eventually([&] {
        std::this_thread::sleep_for(400ms);
        Pixels again = grab();
        const Region around = left_of_view(records(), again);
        const bool still = again.width == morning.width && darker(morning, again, around, 6) == 0 &&
                           darker(again, morning, around, 6) == 0;
        morning = std::move(again);
        return still;
    }, 20s)) << "the view keeps changing at 07:00";
    save(morning, "window-model-panels-07.png");
    type_time("19:00");
    EXPECT_TRUE(shows_text("The sun is below the horizon.")) << labels() << "; see " << save(grab(), "window-model-panels-19.png");
    // The sunlit faces of the pillar darken once the sun has set; nothing there grows brighter.
    const Region pillar = left_of_view(records(), morning);
    Pixels evening;
    EXPECT_TRUE(eventually([&] {
        evening = grab();
        return darker(morning, evening, pillar, 30) > 300;
    }, 20s)) << darker(morning, evening, pillar, 30) << " pixels darkened; see " << save(evening, "window-model-panels-19.png");
    EXPECT_LT(darker(evening, morning, pillar, 30), 50) << "pixels that brightened at sunset";

    // Play, then Stop.
    ASSERT_TRUE(press_until("Play sun playback", "Stop sun playback")) << labels();
    ASSERT_TRUE(press_until("Stop sun playback", "Play sun playback")) << labels();

    // Appearance → Black.
    ASSERT_TRUE(press_until("Appearance", "Background")) << labels();
    const auto reads_black = [](const std::vector<Record>& r) {
        return std::any_of(r.begin(), r.end(), [](const Record& x) { return x.role == "combo-box" && x.label == "Black"; });
    };
    ASSERT_TRUE(press_until("White", "Gray")) << labels();
    ASSERT_TRUE(press("Black")) << labels();
    EXPECT_TRUE(settles(reads_black)) << labels();
    // The view's background turns black around the pillar.
    Pixels dark;
    const Region around = left_of_view(records(), morning);
    const int area = (around.x1 - around.x0) * (around.y1 - around.y0);
    EXPECT_TRUE(eventually([&] {
        dark = grab();
        return count_near(dark, around.x0, around.y0, around.x1, around.y1, {0, 0, 0}, 2) > area * 3 / 4;
    }, 20s)) << "see " << save(dark, "window-model-panels-black.png");
    save(dark, "window-model-panels-black.png");

    // Drawing & section → the section shows in the model and the strip at the bottom centre.
    ASSERT_TRUE(press_until("Drawing & section", "Sections & elevations")) << labels();
    const int before = red_or_blue(grab());
    // The drawing's row is named by its sheet, like the sheet's entry in the content browser:
    // the lower of the two is the panel's.
    std::optional<Record> row;
    for (const Record& r : records())
        if (r.label == "Sections" && (!row || r.y0 > row->y0)) row = r;
    ASSERT_TRUE(row) << labels();
    std::optional<Record> clear;
    click(*row);
    settles([&](const std::vector<Record>& r) { return (clear = find(r, "Clear")).has_value(); });
    ASSERT_TRUE(clear) << labels() << errors() << "; see " << save(grab(), "window-model-panels-placing.png");
    Pixels placed;
    EXPECT_TRUE(eventually([&] {
        placed = grab();
        return red_or_blue(placed) > before + 2000;
    })) << "the section's picture in the model; see " << save(placed, "window-model-panels-placed.png");
    save(placed, "window-model-panels-placed.png");
    // The strip stands over the floating navigation, centred on the view as it is.
    const auto fit = shown("Fit"), help = shown("Model controls");
    std::optional<Record> title;
    for (const Record& r : records())
        if (r.label == "Sections" && (!title || r.y0 > title->y0)) title = r;
    ASSERT_TRUE(fit && help && title) << labels();
    EXPECT_NEAR((title->x0 + clear->x1) / 2, (fit->x0 + help->x1) / 2, 40) << "the strip at the bottom centre; " << labels();
    EXPECT_LT(clear->y1, fit->y0 + 1);
    EXPECT_GT(clear->cy(), placed.height / 2);

    // Clear removes the drawing and the strip.
    ASSERT_TRUE(press("Clear")) << labels();
    EXPECT_TRUE(settles([&](const std::vector<Record>& r) { return !has(r, "Clear"); })) << labels();
    Pixels cleared;
    EXPECT_TRUE(eventually([&] {
        cleared = grab();
        return red_or_blue(cleared) < before + 500;
    })) << "see " << save(cleared, "window-model-panels-cleared.png");
    save(cleared, "window-model-panels-cleared.png");
    close_window(display_, *window_);
    EXPECT_EQ(child_->wait(20s).exit_code, 0) << errors();
}

}  // namespace
