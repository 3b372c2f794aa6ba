// The model view in the window as a user meets it, under the virtual X server: on a driver that
// stops below OpenGL 4.5 (`MESA_GL_VERSION_OVERRIDE=3.3`) the window still opens on its 3.3
// context and draws sheets, while a model asked for fails with viewer.failed. Skipped without
// Xvfb.
//
// The view is held to the application's own, unbounded ledger: its default shadow maps (4096²,
// two cascades, 128 MiB) are never refused by the reading session's limits. The ready line of
// `tavlix --json-events --model 0 FILE` follows the renderer's first presentation, and the
// opened cube is drawn on the view's background without further input.
#include <gtest/gtest.h>

// The model fixtures reach the project readers' headers, which the X headers' macros would break.
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/resident_model.hpp"
#include "korvel_testkit/vuve_project.hpp"

#include <thread>
#include <tuple>

#include <fcntl.h>
#include <unistd.h>

#include "window_check.hpp"

namespace {

namespace fs = std::filesystem;
using namespace window_check;

class WindowModelView : public ProgramWindow {
protected:
    struct Box {
        int x0, y0, x1, y1;
    };
    // Starts `tavlix --json-events args…` with `extra` in its environment and waits for its
    // window and its first line.
    bool open(const std::vector<std::string>& args, const Environment& extra = {}) {
        out_ = state_ / "stdout.txt";
        const int fd = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::vector<std::string> all{"--json-events"};
        all.insert(all.end(), args.begin(), args.end());
        ProgramWindow::start(all, extra, fd);
        ::close(fd);
        if (!child_->started()) return false;
        return eventually([&] {
            if (!window_) window_ = find_window(display_, "Tavlix");
            return window_ && read_text(out_).find('\n') != std::string::npos;
        });
    }
    // Closes the window as a user does and gives the program's exit status.
    int close() {
        close_window(display_, *window_);
        return child_->wait(20s).exit_code;
    }
    std::string line() const { return read_text(out_); }
    // Waits for a drawn frame (its records in the last two lines) that `holds`.
    bool settles(const std::function<bool(const std::vector<Record>&)>& holds) {
        int nudge = 0;
        return eventually([&] {
            const auto lines = last_lines(records_, 2);
            if (lines.size() == 2 && holds(parse_records(lines[0])) && holds(parse_records(lines[1]))) return true;
            // A window drawn on demand draws its next frame once something happens.
            point(600 + (nudge = (nudge + 1) % 8), 400);
            return false;
        });
    }
    // The model view's area: below the top bar and its margin (the records' "Menu" button), above
    // the status line (the version label at the bottom), right of the content browser (its entry
    // rows and the rule beside them).
    std::optional<Box> viewer(const std::vector<Record>& records) const {
        Box b{0, 0, 0, 0};
        for (const Record& r : records) {
            if (r.label == "Menu") {
                b.y0 = static_cast<int>(r.y1) + 24;
                b.x1 = static_cast<int>(r.x1) + 24;
            }
            if (r.role == "label" && r.label.starts_with("1.") && r.y0 > 600) b.y1 = static_cast<int>(r.y0);
            if (r.label == "List" || r.label == "Thumbnails") b.x0 = std::max(b.x0, static_cast<int>(r.x1) + 18);
        }
        if (b.y0 == 0 || b.y1 <= b.y0 || b.x1 <= b.x0) return std::nullopt;
        return b;
    }
    // Pixels of `area` outside every record's rectangle (each grown by 20 pixels, which takes in
    // the floating panels' frames and shadows around their buttons): how many there are and how
    // many are within `tolerance` of `colour`.
    static std::pair<int, int> outside_records(const Pixels& s, const std::vector<Record>& records, Box area,
                                               std::array<int, 3> colour, int tolerance) {
        int all = 0, near_colour = 0;
        for (int y = std::max(area.y0, 0); y < std::min(area.y1, s.height); ++y)
            for (int x = std::max(area.x0, 0); x < std::min(area.x1, s.width); ++x) {
                const bool covered = std::any_of(records.begin(), records.end(), [&](const Record& r) {
                    return x >= r.x0 - 20 && x < r.x1 + 20 && y >= r.y0 - 20 && y < r.y1 + 20;
                });
                if (covered) continue;
                ++all;
                if (near(s.at(x, y), colour, tolerance)) ++near_colour;
            }
        return {all, near_colour};
    }

    fs::path out_;
};

TEST_F(WindowModelView, BelowOpenGl45SheetsStillDraw) {
    namespace writer = korvel_testkit::raster_sheet;
    constexpr std::array<std::uint8_t, 3> red{0xC0, 0x20, 0x30};
    writer::Sheet sheet{.title = "Plan"};
    sheet.flat = red;
    const fs::path file = state_ / "plan.vuve";
    korvel_testkit::write_file(file, writer::bxpk_project({sheet}));
    ASSERT_TRUE(open({file.string()}, {{"MESA_GL_VERSION_OVERRIDE", "3.3"}})) << errors() << line();
    EXPECT_NE(line().find(R"("event":"ready","kind":"sheet")"), std::string::npos) << line();
    Pixels s;
    const bool drawn = eventually([&] {
        s = grab();
        return count_near(s, 0, 0, s.width, s.height, {red[0], red[1], red[2]}, 8) > 100'000;
    });
    const fs::path png = save(s, "window-model-view-gl33-sheet.png");
    EXPECT_TRUE(drawn) << "the sheet's red page on the 3.3 context; see " << png;
    EXPECT_EQ(close(), 0) << errors();
}

// The view's background where nothing but the model is drawn: white for a SketchUp file, which
// publishes none, black for the generated project, which publishes Black.
constexpr std::array<int, 3> background{255, 255, 255};
constexpr std::array<int, 3> published_black{0, 0, 0};

fs::path sda_project(const fs::path& folder) {
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_model({.title = "Tower",
                       .sda_payload = korvel_testkit::resident::standard_payload().build(),
                       .mdp_payload = korvel_testkit::resident::standard_package()});
    const fs::path file = folder / "tower.vuve";
    korvel_testkit::write_file(file, project.build());
    return file;
}

class ModelFiles : public WindowModelView, public ::testing::WithParamInterface<std::string> {};

// The model file at `which`: the generated project, or the real cube (empty when absent).
fs::path model_file(const std::string& which, const fs::path& folder) {
    if (which == "generated") return sda_project(folder);
    const auto root = korvel_testkit::real_fixtures();
    if (!root) return {};
    const fs::path file = *root / "skp" / "skp-017-cube.skp";
    return fs::exists(file) ? file : fs::path();
}

// The ready line follows the renderer's first presentation of the model; the window's device
// culls on the GPU (the software rasteriser has compute shaders and indirect draws).
TEST_P(ModelFiles, OpenReadyLogTheCullingCapabilityAndCloseCleanly) {
    const fs::path file = model_file(GetParam(), state_.path());
    if (file.empty()) GTEST_SKIP() << "no real SketchUp cube";
    ASSERT_TRUE(open({"--model", "0", file.string()}, {{"KORVEL_LOG", "info"}})) << errors() << line();
    EXPECT_EQ(line().find('\n'), line().size() - 1) << "exactly one line: " << line();
    EXPECT_NE(line().find(R"(,"event":"ready","kind":"model",)"), std::string::npos) << line();
    EXPECT_TRUE(settles([](const std::vector<Record>& r) {
        return std::any_of(r.begin(), r.end(), [](const Record& x) { return x.label == "Inspect"; });
    })) << "the model view's tool rail";
    // The view is held to the application's own ledger, so its shadow maps are not refused.
    const auto last = last_lines(records_, 1);
    ASSERT_FALSE(last.empty());
    for (const Record& r : parse_records(last.front()))
        EXPECT_EQ(r.label.find("Resource allocation needs"), std::string::npos) << r.label;
    EXPECT_EQ(close(), 0) << errors();
    const std::string log = errors();
    const auto at = log.find("Model GPU frustum culling capability");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.substr(at, log.find('\n', at) - at).find("supported=true"), std::string::npos) << log;
}

// The generated project's squares lie edge-on to its home view: its whole view outside the
// floating panels is the view's background.
TEST_F(WindowModelView, TheGeneratedModelsViewShowsItsBackgroundOutsideTheFloatingPanels) {
    ASSERT_TRUE(open({"--model", "0", sda_project(state_.path()).string()})) << errors() << line();
    Pixels s;
    std::pair<int, int> counts;
    const bool shown = settles([&](const std::vector<Record>& r) {
        const auto area = viewer(r);
        if (!area) return false;
        s = grab();
        counts = outside_records(s, r, *area, published_black, 2);
        return counts.first > 50'000 && counts.second == counts.first;
    });
    const fs::path png = save(s, "window-model-view-generated.png");
    EXPECT_TRUE(shown) << counts.second << " of " << counts.first << " pixels of the view show its background; see " << png;
    EXPECT_EQ(close(), 0) << errors();
}

// The real cube (the generated project's squares lie edge-on to its home view, so only the
// cube's faces cover the view).
TEST_F(WindowModelView, TheCubeIsDrawnOnTheViewsBackgroundOutsideTheFloatingPanels) {
    const fs::path file = model_file("skp_cube", state_.path());
    if (file.empty()) GTEST_SKIP() << "no real SketchUp cube";
    ASSERT_TRUE(open({"--model", "0", file.string()})) << errors() << line();
    Pixels s;
    std::pair<int, int> counts;
    // Without further input: the window draws the presented model on its own.
    const bool shown = eventually([&] {
        const auto lines = last_lines(records_, 1);
        if (lines.empty()) return false;
        const auto area = viewer(parse_records(lines.front()));
        if (!area) return false;
        s = grab();
        counts = outside_records(s, parse_records(lines.front()), *area, background, 2);
        // The model covers part of the view (its pixels differ from the background) and the
        // background the rest.
        return counts.first > 50'000 && counts.second > counts.first / 4 && counts.first - counts.second > counts.first / 50;
    });
    const fs::path png = save(s, "window-model-view-skp_cube.png");
    EXPECT_TRUE(shown) << counts.second << " of " << counts.first << " pixels of the view show its background; see " << png;
    EXPECT_EQ(close(), 0) << errors();
}

// As a user tries the view: a click gives it the keyboard, R shows the reset view, the left
// arrow turns the model (the picture changes), R brings that picture back; the Inspect button shows the prompt, and
// Escape takes it away again.
TEST_F(WindowModelView, ArrowKeysTurnTheViewRBringsBackTheFirstPictureAndEscapeEndsTheInspection) {
    // The real cube: the generated project's home view shows only its background, so a turn
    // would change no pixel there.
    const fs::path file = model_file("skp_cube", state_.path());
    if (file.empty()) GTEST_SKIP() << "no real SketchUp cube";
    // A fixed render scale: the automatic one follows the frame time, which a loaded machine
    // changes between the two pictures compared.
    fs::create_directories(state_ / "Tavlix");
    korvel_testkit::write_file(state_ / "Tavlix" / "settings.json",
                               R"({"data":{"navigation_help":{"automatic":false},"quality":"manual","render_scale":"100"},"schema_version":1,"store":"settings"})");
    ASSERT_TRUE(open({"--model", "0", file.string()})) << errors() << line();
    std::optional<Box> area;
    ASSERT_TRUE(settles([&](const std::vector<Record>& r) {
        area = viewer(r);
        return area && std::any_of(r.begin(), r.end(), [](const Record& x) { return x.label == "Reset view"; });
    })) << "the model's navigation";
    // The middle of the view, clear of the floating panels.
    const Box middle{area->x0 + (area->x1 - area->x0) / 4, area->y0 + (area->y1 - area->y0) / 4,
                     area->x1 - (area->x1 - area->x0) / 4, area->y1 - (area->y1 - area->y0) / 4};
    // Pixels that differ anywhere in the view: an unlit model is one colour, so a turn shows at
    // its outline, which need not cross the middle.
    const auto differing = [&](const Pixels& a, const Pixels& b) {
        int n = 0;
        for (int y = area->y0; y < area->y1; ++y)
            for (int x = area->x0; x < area->x1; ++x)
                if (!near(a.at(x, y), b.at(x, y), 2)) ++n;
        return n;
    };
    // The pixel counts compared with are fractions of the middle's area.
    const int all = (middle.x1 - middle.x0) * (middle.y1 - middle.y0);
    click_at((middle.x0 + middle.x1) / 2, (middle.y0 + middle.y1) / 2);
    // R first: the core's reset restores the model's published camera, which for a file that
    // opens on its own saved camera is not the view it opened on.
    ASSERT_TRUE(key("r"));
    // The first picture, once it has stayed the same for two seconds: a loaded machine can take
    // a second to draw the frame that answers a key, so two equal grabs in a row prove nothing.
    Pixels first, now;
    auto quiet_since = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] {
        now = grab();
        if (first.width != now.width || first.width == 0 || differing(first, now) != 0) {
            first = now;
            quiet_since = std::chrono::steady_clock::now();
            return false;
        }
        return std::chrono::steady_clock::now() - quiet_since >= 2s;
    }));
    ASSERT_TRUE(key("Left"));
    const bool turned = eventually([&] {
        now = grab();
        return now.width == first.width && differing(first, now) > all / 20;
    });
    EXPECT_TRUE(turned) << differing(first, now) << " pixels differ after the left arrow; see " << save(now, "window-model-view-turned.png");
    ASSERT_TRUE(key("r"));
    const bool back = eventually([&] {
        now = grab();
        return now.width == first.width && differing(first, now) < all / 50;
    });
    EXPECT_TRUE(back) << differing(first, now) << " of " << all << " pixels differ after R; see " << save(now, "window-model-view-reset.png") << " and "
                      << save(first, "window-model-view-first.png");
    // The prompt's record (its middle dot may be written escaped).
    const auto is_prompt = [](const Record& x) { return x.label.starts_with("Inspect ") && x.label.ends_with(" click a model surface"); };
    const auto prompt_shown = [&] {
        const auto now_shown = records();
        return std::any_of(now_shown.begin(), now_shown.end(), is_prompt);
    };
    ASSERT_TRUE(press("Inspect"));
    eventually(prompt_shown);
    EXPECT_TRUE(settles([&](const std::vector<Record>& r) {
        return std::any_of(r.begin(), r.end(), is_prompt);
    })) << "the prompt; the labels: " << [&] {
        std::string all;
        for (const Record& r : records()) all += r.label + " | ";
        return all;
    }();
    // A click on the model inspects it: the card at the top right.
    click_at((middle.x0 + middle.x1) / 2, (middle.y0 + middle.y1) / 2);
    EXPECT_TRUE(settles([&](const std::vector<Record>& r) {
        return std::any_of(r.begin(), r.end(), [&](const Record& x) {
            return x.label == "Clear inspection" && x.x0 > area->x1 - 424 && x.y0 > area->y0;
        });
    })) << "the element's card";
    // Twice: the first steps back from an inspected element, when there is one; the second is
    // pressed once the window has drawn the first (two presses within one slow frame count once).
    ASSERT_TRUE(key("Escape"));
    settles([&](const std::vector<Record>& r) {
        return std::none_of(r.begin(), r.end(), [](const Record& x) { return x.label == "Clear inspection"; });
    });
    ASSERT_TRUE(key("Escape"));
    EXPECT_TRUE(settles([&](const std::vector<Record>& r) {
        return std::none_of(r.begin(), r.end(), is_prompt) &&
               std::none_of(r.begin(), r.end(), [](const Record& x) { return x.label == "Clear inspection"; });
    })) << "Escape ends the inspection";
    EXPECT_EQ(close(), 0) << errors();
}

INSTANTIATE_TEST_SUITE_P(Models, ModelFiles, ::testing::Values("generated", "skp_cube"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// Below 4.5 the model cannot be shown: its opening fails with viewer.failed, which the status
// line shows and the launch line reports; the window stays usable and closes cleanly.
TEST_F(WindowModelView, BelowOpenGl45TheModelFailsWithViewerFailed) {
    const fs::path file = sda_project(state_.path());
    const bool opened_line = open({"--model", "0", file.string()}, {{"MESA_GL_VERSION_OVERRIDE", "3.3"}});
    const auto shown_records = last_lines(records_, 1);
    ASSERT_TRUE(opened_line) << errors() << line() << (shown_records.empty() ? "" : shown_records.front());
    EXPECT_EQ(line().find('\n'), line().size() - 1) << "exactly one line: " << line();
    EXPECT_NE(line().find(R"("event":"error")"), std::string::npos) << line();
    EXPECT_NE(line().find(R"("reason":"viewer.failed")"), std::string::npos) << line();
    EXPECT_NE(line().find(R"("stage":"content")"), std::string::npos) << line();
    const bool said = settles([&](const std::vector<Record>& r) {
        return std::any_of(r.begin(), r.end(), [&](const Record& x) { return x.label.starts_with("Could not open content"); });
    });
    const auto last = last_lines(records_, 1);
    EXPECT_TRUE(said) << "the status line names the failure: " << (last.empty() ? "" : last.front());
    // The menu still opens.
    ASSERT_TRUE(press("Menu"));
    EXPECT_TRUE(eventually([&] { return shown("View").has_value(); })) << "the menu opens";
    EXPECT_EQ(close(), 0) << errors();
}

// The railings (63 placements of 13 meshes) as a user opens them with instancing and then
// frustum culling switched off in settings.json: the viewer shows the same pixels (±1) as with
// both on. The pixels compared are the viewer's outside every record (the floating panels).
TEST_F(WindowModelView, TheRailingsLookTheSameWithInstancingOrFrustumCullingOff) {
    const auto root = korvel_testkit::real_fixtures();
    const fs::path file = root ? *root / "skp" / "skp-008-Wall_Raillings.skp" : fs::path();
    if (file.empty() || !fs::exists(file)) GTEST_SKIP() << "no real SketchUp railings in the fixtures folder";
    struct Shot {
        Pixels pixels;
        std::vector<Record> records;
        Box area{};
    };
    // Opens the file with these switches and waits for a still picture of the model.
    auto shoot = [&](const char* name, bool instancing, bool frustum_culling) -> std::optional<Shot> {
        // A fixed render scale, as the automatic one follows the frame time of a loaded machine.
        fs::create_directories(state_ / "Tavlix");
        korvel_testkit::write_file(state_ / "Tavlix" / "settings.json",
                                   std::string(R"({"data":{"navigation_help":{"automatic":false},"quality":"manual","render_scale":"100","model_optimizations":{"instancing":)") + (instancing ? "true" : "false") +
                                       R"(,"frustum_culling":)" + (frustum_culling ? "true" : "false") +
                                       R"(}},"schema_version":1,"store":"settings"})");
        if (!open({"--model", "0", file.string()})) {
            ADD_FAILURE() << name << ": " << errors() << line();
            return std::nullopt;
        }
        EXPECT_NE(line().find(R"("event":"ready","kind":"model")"), std::string::npos) << name << ": " << line();
        Shot shot, previous;
        int drawn = 0;
        int same_in_a_row = 0;
        const bool still = eventually([&] {
            const auto lines = last_lines(records_, 1);
            if (lines.empty()) return false;
            shot.records = parse_records(lines.front());
            const auto area = viewer(shot.records);
            if (!area) return false;
            shot.area = *area;
            shot.pixels = grab();
            const auto [all, background_pixels] = outside_records(shot.pixels, shot.records, shot.area, background, 2);
            drawn = all - background_pixels;
            same_in_a_row = previous.pixels.rgb == shot.pixels.rgb ? same_in_a_row + 1 : 0;
            previous = shot;
            std::this_thread::sleep_for(500ms);
            // Still for two seconds: four grabs half a second apart, each like the one before.
            return all > 50'000 && drawn > all / 100 && same_in_a_row >= 4;
        });
        save(shot.pixels, std::string("window-model-view-railings-") + name + ".png");
        EXPECT_TRUE(still) << name << ": the railings drawn (" << drawn << " pixels) and still";
        EXPECT_EQ(close(), 0) << name << ": " << errors();
        return shot;
    };
    const auto both = shoot("both-on", true, true);
    ASSERT_TRUE(both);
    for (const auto& [name, instancing, culling] : {std::tuple{"instancing-off", false, true}, std::tuple{"culling-off", true, false}}) {
        const auto other = shoot(name, instancing, culling);
        ASSERT_TRUE(other) << name;
        ASSERT_EQ(other->pixels.width, both->pixels.width) << name;
        ASSERT_EQ(other->pixels.height, both->pixels.height) << name;
        int compared = 0, differing = 0;
        for (int y = both->area.y0; y < std::min(both->area.y1, both->pixels.height); ++y)
            for (int x = both->area.x0; x < std::min(both->area.x1, both->pixels.width); ++x) {
                const bool covered = std::any_of(both->records.begin(), both->records.end(), [&](const Record& r) {
                    return x >= r.x0 - 20 && x < r.x1 + 20 && y >= r.y0 - 20 && y < r.y1 + 20;
                });
                if (covered) continue;
                ++compared;
                if (!near(other->pixels.at(x, y), both->pixels.at(x, y), 1)) ++differing;
            }
        EXPECT_GT(compared, 50'000) << name;
        EXPECT_EQ(differing, 0) << name << ": pixels beyond ±1 of " << compared;
    }
}

// The ready line comes only after the renderer presented the model, with its counts.
TEST_F(WindowModelView, TheReadyLineFollowsThePresentedModel) {
    const fs::path file = sda_project(state_.path());
    ASSERT_TRUE(open({"--model", "0", file.string()})) << errors() << line();
    EXPECT_EQ(line().find('\n'), line().size() - 1) << "exactly one line: " << line();
    EXPECT_NE(line().find(R"("event":"ready","kind":"model")"), std::string::npos) << line();
    EXPECT_NE(line().find(R"("occurrence":0)"), std::string::npos) << line();
    for (const char* key : {R"("materials":)", R"("textures":)", R"("diagnostics":)"})
        EXPECT_NE(line().find(key), std::string::npos) << key << " in " << line();
    EXPECT_EQ(close(), 0) << errors();
}

}  // namespace
