// The model help, the viewing compass and the Tags panel in the window as a user meets them,
// under the virtual X server, input through the X test extension and widgets found by their
// labels in the program's accessibility records. A generated project whose model publishes a
// north direction opens with the getting-around card at the bottom centre, which "Model controls"
// closes and opens again; its compass stands at the lower right, docks in the upper left when
// dragged there and is still there after a restart, as settings.json says, and its context menu
// turns it into the heading strip. A real SketchUp model whose scene carries a north direction
// shows its compass too. A generated SketchUp model of a red component on a tag beside a grey box
// shows its compass and lists "Untagged" first in its Tags panel, whose box of the tag takes the
// red component out of the picture and brings it back. Skipped without Xvfb.
#include <gtest/gtest.h>

#include "korvel_testkit/resident_model.hpp"
#include "korvel_testkit/skp_writer.hpp"
#include "korvel_testkit/vuve_project.hpp"

#include <thread>

#include "window_check.hpp"

namespace {

namespace fs = std::filesystem;
using namespace window_check;

class WindowModelHelp : public ProgramWindow {
protected:
    fs::path tagged_model() {
        const fs::path file = state_ / "tagged.skp";
        korvel_testkit::write_file(file, korvel_testkit::skp::tagged_model());
        return file;
    }
    // A generated project whose model publishes its navigation data (the help opens with it) and
    // whose project information gives the north direction.
    fs::path project() {
        korvel_testkit::vuve::ProjectBuilder builder;
        builder.index().before_hyper_document = R"(<ProjectInfo><Place northDirection="30"/></ProjectInfo>)";
        builder.add_model({.title = "Tower",
                           .sda_payload = korvel_testkit::resident::standard_payload().build(),
                           .mdp_payload = korvel_testkit::resident::standard_package()});
        const fs::path file = state_ / "tower.vuve";
        korvel_testkit::write_file(file, builder.build());
        return file;
    }
    // Waits for a drawn frame whose records satisfy `holds`, nudging the pointer so that a window
    // drawn on demand draws again.
    bool settles(const std::function<bool(const std::vector<Record>&)>& holds) {
        int nudge = 0;
        return eventually([&] {
            const auto lines = last_lines(records_, 2);
            if (lines.size() == 2 && holds(parse_records(lines[0])) && holds(parse_records(lines[1]))) return true;
            point(8 + (nudge = (nudge + 1) % 4), 500);
            return false;
        });
    }
    static bool has(const std::vector<Record>& records, std::string_view label) {
        return std::any_of(records.begin(), records.end(), [&](const Record& r) { return r.label == label; });
    }
    static std::optional<Record> compass_in(const std::vector<Record>& records) {
        for (const Record& r : records)
            if (r.label.starts_with("Viewing compass ")) return r;
        return std::nullopt;
    }
    // The compass's record once two drawn frames in a row show it.
    std::optional<Record> settled_compass() {
        std::optional<Record> at;
        if (!settles([&](const std::vector<Record>& r) { return (at = compass_in(r)).has_value(); })) return std::nullopt;
        return at;
    }
    std::string labels() const {
        std::string out;
        for (const Record& r : records())
            out += r.role + ":" + r.label + (r.toggled ? (*r.toggled ? "[x]" : "[ ]") : "") + (r.checked ? (*r.checked ? "[v]" : "[ ]") : "") + " | ";
        return out;
    }
    std::string settings_text() const { return read_text(state_ / "Tavlix" / "settings.json"); }
    // The settings the program starts with: a fixed half render scale (the automatic one follows
    // the frame time of a loaded machine, and the full one made each frame the checks draw cost
    // the software rasteriser four times as much), and the model help opening by itself when
    // `help_opens`.
    void write_settings(bool help_opens) {
        const fs::path settings = state_ / "Tavlix" / "settings.json";
        fs::create_directories(settings.parent_path());
        korvel_testkit::write_file(settings, std::string(R"({"data":{"navigation_help":{"automatic":)") +
                                                 (help_opens ? "true" : "false") +
                                                 R"(},"quality":"manual","render_scale":"50"},"schema_version":1,"store":"settings"})");
    }
    // Presses the toggle button or check box labelled `label` once and waits for it to read `on`.
    bool switch_to(std::string_view label, bool on) {
        return press(label) && eventually([&] {
                   const auto r = shown(label);
                   return r && (r->checked ? r->checked : r->toggled) == on;
               });
    }
    // A drag with the primary button from (x0, y0) to (x1, y1) in steps.
    void drag(int x0, int y0, int x1, int y1) {
        point(x0, y0);
        std::this_thread::sleep_for(150ms);
        input_->button(1, true);
        std::this_thread::sleep_for(100ms);
        for (int i = 1; i <= 12; ++i) {
            point(x0 + (x1 - x0) * i / 12, y0 + (y1 - y0) * i / 12);
            std::this_thread::sleep_for(60ms);
        }
        std::this_thread::sleep_for(150ms);
        input_->button(1, false);
        std::this_thread::sleep_for(150ms);
    }
};

TEST_F(WindowModelHelp, TheCardOpensWithTheModelAtTheBottomCentreAndModelControlsClosesAndOpensIt) {
    write_settings(true);
    launch({"--model", "0", project().string()}, "Model controls", {{"KORVEL_LOG", "info"}});
    std::optional<Record> title;
    ASSERT_TRUE(settles([&](const std::vector<Record>& r) {
        title = find(r, "Getting around in 3D");
        return title.has_value();
    })) << errors() << labels();
    const Pixels first = grab();
    save(first, "window-model-help-card.png");
    const auto dismiss = shown("Dismiss");
    ASSERT_TRUE(dismiss);
    EXPECT_NEAR((title->x0 + dismiss->x1) / 2, first.width / 2, first.width / 6.0) << "about the middle";
    EXPECT_GT(dismiss->y0, first.height / 2) << "in the lower half of the view";
    ASSERT_TRUE(switch_to("Model controls", false));
    EXPECT_TRUE(settles([&](const std::vector<Record>& r) { return !has(r, "Getting around in 3D"); })) << "closed";
    ASSERT_TRUE(switch_to("Model controls", true));
    EXPECT_TRUE(settles([&](const std::vector<Record>& r) { return has(r, "Getting around in 3D"); }))
        << "open again; " << labels() << "; see " << save(grab(), "window-model-help-card-again.png");
    close_window(display_, *window_);
    EXPECT_EQ(child_->wait(20s).exit_code, 0) << errors();
}

TEST_F(WindowModelHelp, TheCompassDocksWhereDraggedAndStaysThereAfterARestart) {
    write_settings(false);
    const fs::path file = project();
    launch({"--model", "0", file.string()}, "Model controls");
    const std::optional<Record> at = settled_compass();
    ASSERT_TRUE(at) << errors() << labels();
    const Pixels first = grab();
    EXPECT_GT(at->cx(), first.width / 2) << "at the lower right";
    EXPECT_GT(at->cy(), first.height / 2);

    // Dragged to the upper left, it docks there and the setting says so.
    std::optional<Record> docked;
    const auto in_upper_left = [&](const std::vector<Record>& r) {
        docked = compass_in(r);
        return docked && docked->cx() < first.width / 2 && docked->cy() < first.height / 2;
    };
    drag(at->cx(), at->cy(), 420, 160);
    EXPECT_TRUE(settles(in_upper_left)) << "docked in the upper left";
    EXPECT_TRUE(eventually([&] { return settings_text().find(R"("compass_dock":"upper_left")") != std::string::npos; }, 20s))
        << settings_text();
    save(grab(), "window-model-help-compass-upper-left.png");

    // After a restart it is still there.
    close_window(display_, *window_);
    EXPECT_EQ(child_->wait(20s).exit_code, 0) << errors();
    launch({"--model", "0", file.string()}, "Model controls");
    const std::optional<Record> again = settled_compass();
    ASSERT_TRUE(again) << errors();
    EXPECT_LT(again->cx(), first.width / 2);
    EXPECT_LT(again->cy(), first.height / 2);
    close_window(display_, *window_);
    EXPECT_EQ(child_->wait(20s).exit_code, 0) << errors();
}

// The compass's context menu, opened with the secondary button over it, turns it into the heading
// strip: a wider, flatter face, and the setting says so.
TEST_F(WindowModelHelp, TheCompassContextMenuTurnsItIntoTheHeadingStrip) {
    write_settings(false);
    launch({"--model", "0", project().string()}, "Model controls");
    const std::optional<Record> needle = settled_compass();
    ASSERT_TRUE(needle) << errors() << labels();
    // Opens the menu with the secondary button over the face, where the compass stands once it
    // holds still.
    const auto open_menu = [&] {
        const std::optional<Record> at = settled_compass();
        if (!at) return false;
        point(at->cx(), at->cy());
        std::this_thread::sleep_for(150ms);
        input_->button(3, true);
        input_->sync();
        std::this_thread::sleep_for(80ms);
        input_->button(3, false);
        input_->sync();
        return eventually([&] { return has(records(), "Heading strip"); });
    };
    const auto chosen = [&] { return settings_text().find(R"("compass_style":"heading_strip")") != std::string::npos; };
    ASSERT_TRUE(open_menu()) << labels() << "; see " << save(grab(), "window-model-help-compass-menu.png");
    ASSERT_TRUE(press("Heading strip")) << labels();
    EXPECT_TRUE(eventually(chosen)) << settings_text();
    std::optional<Record> strip;
    EXPECT_TRUE(settles([&](const std::vector<Record>& r) {
        strip = compass_in(r);
        return strip && !has(r, "Heading strip") && strip->x1 - strip->x0 > needle->x1 - needle->x0;
    })) << "a wider face; see " << save(grab(), "window-model-help-compass-strip.png");
    close_window(display_, *window_);
    EXPECT_EQ(child_->wait(20s).exit_code, 0) << errors();
}

// A real model whose scene carries a north direction (its shadow settings) shows its compass at
// the lower right too.
TEST_F(WindowModelHelp, ARealModelsSceneWithANorthDirectionShowsTheCompass) {
    const auto root = korvel_testkit::real_fixtures();
    const fs::path model = root ? *root / "skp" / "skp-100-circle.skp" : fs::path();
    if (model.empty() || !fs::exists(model)) GTEST_SKIP() << "no real skp-100-circle.skp (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    write_settings(false);
    launch({"--model", "0", model.string()}, "Model controls");
    const std::optional<Record> at = settled_compass();
    ASSERT_TRUE(at) << errors() << labels();
    const Pixels shot = grab();
    EXPECT_GT(at->cx(), shot.width / 2);
    EXPECT_GT(at->cy(), shot.height / 2);
    EXPECT_NE(at->label.find("\u00B0"), std::string::npos) << "a heading: " << at->label;
    close_window(display_, *window_);
    EXPECT_EQ(child_->wait(20s).exit_code, 0) << errors();
}

// Pixels of the red box: red well above green and blue.
int red_pixels(const Pixels& shot) {
    return count(shot, 0, 0, shot.width, shot.height, [](std::array<int, 3> c) { return c[0] > 90 && c[1] * 2 < c[0] && c[2] * 2 < c[0]; });
}

TEST_F(WindowModelHelp, TheTagsPanelListsUntaggedFirstAndItsBoxTurnsATagOffAndOn) {
    write_settings(false);
    launch({"--model", "0", tagged_model().string()}, "Tags");
    // The model's scene carries a north direction: its compass shows.
    EXPECT_TRUE(settled_compass()) << errors() << labels();
    Pixels shot;
    ASSERT_TRUE(eventually([&] {
        shot = grab();
        return red_pixels(shot) > 2000;
    })) << "the red box is drawn; see " << save(shot, "window-model-help-tags-before.png");
    ASSERT_TRUE(switch_to("Tags", true));
    std::optional<Record> untagged, walls;
    ASSERT_TRUE(settles([&](const std::vector<Record>& r) {
        untagged = find(r, "Untagged");
        walls = find(r, "Walls");
        return untagged && walls;
    })) << labels();
    EXPECT_LT(untagged->y1, walls->y0 + 1) << "Untagged comes first";
    EXPECT_EQ(walls->checked, true) << labels();
    // The red box stands on the tag: turned off, it leaves the picture; turned on, it comes back.
    for (const bool on : {false, true}) {
        ASSERT_TRUE(switch_to("Walls", on)) << labels();
        EXPECT_TRUE(eventually([&] {
            shot = grab();
            return on ? red_pixels(shot) > 2000 : red_pixels(shot) < 50;
        })) << (on ? "shown again" : "hidden") << "; see " << save(shot, on ? "window-model-help-tags-on.png" : "window-model-help-tags-off.png");
    }
    close_window(display_, *window_);
    EXPECT_EQ(child_->wait(20s).exit_code, 0) << errors();
}

}  // namespace
