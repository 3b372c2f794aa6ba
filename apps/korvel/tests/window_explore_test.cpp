// Explore in the window as a user tries it, under the virtual X server, input through the X test
// extension and widgets found by their labels in the program's accessibility records: a generated
// room opened with `--model 0`, Explore clicked, W held for half a second moves the eye, G saves
// the gravity switch, Escape gives the pointer back (another client can grab it) and the Explore
// button is offered again; in a real interior, a second of walking with gravity on moves the
// picture or says there is no room to stand, and the program ends cleanly; a model window left
// alone, and one exploring without input, ask for no frames: their processor time (read from
// /proc/PID/stat) stays still once settled. Skipped without Xvfb.
#include <gtest/gtest.h>

#include "korvel_testkit/mdp_writer.hpp"
#include "korvel_testkit/resident_model.hpp"
#include "korvel_testkit/sda_writer.hpp"
#include "korvel_testkit/vuve_project.hpp"

#include <thread>

#include "window_check.hpp"

namespace {

namespace fs = std::filesystem;
namespace sda = korvel_testkit::sda;
using namespace window_check;

// A room of 8 × 8 m, 3 m high, on a floor slab, each wall its own colour, with a pillar in it;
// the home view stands at eye height in the south half looking north (model +y).
fs::path room_project(const fs::path& folder) {
    sda::PayloadBuilder b;
    b.pools.push_back({.id = sda::id(1)});
    std::uint64_t next = 100;
    const auto part = [&](std::array<float, 3> low, std::array<float, 3> high, std::uint64_t material) {
        const sda::Geometry g = sda::closed_box(low, high);
        sda::MeshSpec mesh = b.add_geometry(0, g);
        mesh.ranges = {{.material = sda::id(material), .triangle_count = static_cast<std::uint32_t>(g.triangles.size())}};
        b.objects.push_back({.id = sda::id(next), .meshes = {mesh}, .instances = {{.id = sda::id(next + 1)}}});
        next += 2;
    };
    part({-4, -4, -0.2f}, {4, 4, 0}, 30);
    part({-4, 3.8f, 0}, {4, 4, 3}, 31);
    part({-4, -4, 0}, {4, -3.8f, 3}, 32);
    part({3.8f, -4, 0}, {4, 4, 3}, 33);
    part({-4, -4, 0}, {-3.8f, 4, 3}, 34);
    part({-0.5f, 0.5f, 0}, {0.5f, 1.5f, 2.2f}, 35);
    const std::array<std::array<float, 3>, 6> colours{{{0.5f, 0.5f, 0.5f}, {0.9f, 0.1f, 0.1f}, {0.1f, 0.2f, 0.9f},
                                                       {0.1f, 0.8f, 0.2f}, {0.9f, 0.8f, 0.1f}, {0.95f, 0.95f, 0.95f}}};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        sda::MaterialSpec m{.id = sda::id(30 + i)};
        m.values[0] = colours[i][0];
        m.values[1] = colours[i][1];
        m.values[2] = colours[i][2];
        b.materials.push_back(m);
    }
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_model({.title = "Room", .sda_payload = b.build(), .mdp_payload = [](const std::string& id) {
                           korvel_testkit::mdp::MdpBuilder package;
                           package.model({.id = id,
                                          .background = "1",
                                          .home_view = korvel_testkit::mdp::home_view(R"(perspective="1" sunAzimuth="10" sunAltitude="40")",
                                                                                      R"(x="0" y="-3" z="1.6")", R"(x="0" y="0" z="0")")});
                           return package.build();
                       }});
    const fs::path file = folder / "room.vuve";
    korvel_testkit::write_file(file, project.build());
    return file;
}

class WindowExplore : public ProgramWindow {
protected:
    // Fixed render scale (the automatic one follows the frame time, which a loaded machine
    // changes between two pictures compared), no model help over the view, gravity as given.
    void write_settings(bool gravity) {
        const fs::path settings = state_ / "Tavlix" / "settings.json";
        fs::create_directories(settings.parent_path());
        korvel_testkit::write_file(settings, std::string(R"({"data":{"navigation_help":{"automatic":false},"quality":"manual","render_scale":"100")") +
                                                 (gravity ? R"(,"explore_gravity":true)" : "") + R"(},"schema_version":1,"store":"settings"})");
    }
    std::string settings_text() const { return read_text(state_ / "Tavlix" / "settings.json"); }
    std::optional<Record> explore_button() const {
        for (const Record& r : records())
            if (r.label == "Explore" && r.role == "button") return r;
        return std::nullopt;
    }
    std::string labels() const {
        std::string out;
        for (const Record& r : records()) out += r.role + ":" + r.label + " | ";
        return out;
    }
    // Whether another client can take the pointer now (it lets it go again at once).
    bool pointer_free() {
        const int grabbed = XGrabPointer(display_, DefaultRootWindow(display_), False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                                         None, None, CurrentTime);
        if (grabbed == GrabSuccess) XUngrabPointer(display_, CurrentTime);
        XSync(display_, False);
        return grabbed == GrabSuccess;
    }
    // Explore pressed and under way: the button gives way to the speed and the pointer is taken.
    bool start_exploring() {
        return press("Explore") && eventually([&] { return !explore_button() && !pointer_free(); });
    }
    // Holds the key for `held`, the window kept drawing meanwhile.
    void hold(std::string_view keysym, std::chrono::milliseconds held) {
        input_->hold_key(keysym, true);
        std::this_thread::sleep_for(held);
        input_->hold_key(keysym, false);
    }
    // The pixels that differ between two pictures of the same size, outside a margin that takes
    // in the window's frame.
    static int differing(const Pixels& a, const Pixels& b) {
        if (a.width != b.width || a.height != b.height || a.width == 0) return -1;
        int n = 0;
        for (int y = 60; y < a.height - 60; ++y)
            for (int x = 60; x < a.width - 60; ++x)
                if (!near(a.at(x, y), b.at(x, y), 6)) ++n;
        return n;
    }
    // The picture once it has stayed the same for a second.
    Pixels still_picture() {
        Pixels last, now;
        auto quiet_since = std::chrono::steady_clock::now();
        eventually([&] {
            now = grab();
            if (differing(last, now) != 0) {
                last = now;
                quiet_since = std::chrono::steady_clock::now();
                return false;
            }
            return std::chrono::steady_clock::now() - quiet_since >= 1s;
        });
        return last;
    }
    int close_program() {
        close_window(display_, *window_);
        return child_->wait(20s).exit_code;
    }
};

TEST_F(WindowExplore, WMovesTheEyeGSavesGravityEscapeGivesThePointerBack) {
    write_settings(false);
    launch({"--model", "0", room_project(state_.path()).string()}, "Explore");
    ASSERT_TRUE(eventually([&] { return explore_button() && explore_button()->enabled; })) << labels() << errors();
    ASSERT_TRUE(start_exploring()) << labels() << errors();
    const Pixels before = still_picture();
    save(before, "window-explore-before.png");
    hold("w", std::chrono::milliseconds(500));
    const Pixels after = still_picture();
    const fs::path png = save(after, "window-explore-after-w.png");
    EXPECT_GT(differing(before, after), 2000) << "W moved the eye; see " << png;
    // The mouse turns the eye: moved sideways by 300 px in steps, as the hand moves it. On a busy
    // machine part of a pointer's motion can be lost between the window's returns of the pointer
    // to its centre (150 px once turned 1,404 pixels); half of this move turns the picture enough.
    for (int step = 1; step <= 10; ++step) {
        input_->move_by(-30, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const Pixels turned = still_picture();
    const fs::path turned_png = save(turned, "window-explore-after-mouse.png");
    EXPECT_GT(differing(after, turned), 2000) << "the mouse turned the eye; see " << turned_png;

    ASSERT_TRUE(key("g"));
    EXPECT_TRUE(eventually([&] { return settings_text().find(R"("explore_gravity":true)") != std::string::npos; }))
        << settings_text();

    ASSERT_TRUE(key("Escape"));
    EXPECT_TRUE(eventually([&] { return pointer_free(); })) << "the pointer is given back";
    EXPECT_TRUE(eventually([&] {
        const auto b = explore_button();
        if (!b) point(8, 500);
        return b && b->enabled;
    })) << labels();
    EXPECT_EQ(close_program(), 0) << errors();
}

TEST_F(WindowExplore, ASecondOfWalkingInARealInteriorMovesOrFindsNoRoomNeverCrashes) {
    const auto root = korvel_testkit::real_fixtures();
    const fs::path file = root ? *root / "skp" / "skp-113-interior_room.skp" : fs::path();
    if (file.empty() || !fs::exists(file)) GTEST_SKIP() << "no real interior (skp-113-interior_room.skp) among the real fixtures";
    write_settings(true);
    launch({"--model", "0", file.string()}, "Explore");
    ASSERT_TRUE(eventually([&] { return explore_button() && explore_button()->enabled; })) << labels() << errors();
    ASSERT_TRUE(start_exploring()) << labels() << errors();
    const Pixels before = still_picture();
    save(before, "window-explore-interior-before.png");
    // W is held for a second at least, and on a busy machine (few frames, each step of the walk
    // a short one) until the picture has moved or the program has found no room.
    bool no_room = false;
    input_->hold_key("w", true);
    const auto held_since = std::chrono::steady_clock::now();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        no_room |= shown("No room to stand here").has_value();
        const auto held_for = std::chrono::steady_clock::now() - held_since;
        if (held_for < 1s) continue;
        if (no_room || held_for >= 60s || differing(before, grab()) > 2000) break;
    }
    input_->hold_key("w", false);
    const Pixels after = still_picture();
    no_room |= shown("No room to stand here").has_value();
    const fs::path png = save(after, "window-explore-interior-after.png");
    EXPECT_TRUE(no_room || differing(before, after) > 2000) << "the walk moved the picture or found no room; see " << png;
    ASSERT_TRUE(key("Escape"));
    EXPECT_EQ(close_program(), 0) << errors();
}

// Left alone until settled (three quiet seconds in a row: the model drawn, its lighting made),
// then measured for 20 s, first with the model on view, then exploring without input. A window
// that keeps asking for frames spends most of a core here (the software rasteriser draws every
// frame); a settled one wakes once a minute, which on the software rasteriser costs about 0.2 s
// for the frame the model is drawn in again. At most 5 % of one core.
TEST_F(WindowExplore, AModelWindowLeftAloneAndOneExploringWithoutInputUseNoProcessorTime) {
    constexpr auto settle_limit = std::chrono::seconds(60);
    constexpr auto quiet_window = std::chrono::seconds(1);
    constexpr double quiet_allowance = 0.02;  // processor seconds within a quiet window
    constexpr int quiet_windows = 3;
    constexpr auto measured = std::chrono::seconds(20);
    constexpr double allowance = 1.0;
    write_settings(false);
    launch({"--model", "0", room_project(state_.path()).string()}, "Explore");
    const auto pid = child_running(korvel_testkit::built_program("apps/korvel/tavlix"), {});
    ASSERT_TRUE(pid);
    ASSERT_TRUE(eventually([&] { return explore_button() && explore_button()->enabled; })) << labels() << errors();
    // The pointer leaves the window, as a user's hand leaves the mouse.
    point(-10, -10);
    const auto idle_cpu = [&]() -> std::optional<double> {
        const auto deadline = std::chrono::steady_clock::now() + settle_limit;
        for (int quiet = 0; quiet < quiet_windows;) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "still busy after " << settle_limit.count() << " s";
                break;
            }
            const auto before = cpu_seconds(*pid);
            std::this_thread::sleep_for(quiet_window);
            const auto after = cpu_seconds(*pid);
            if (!before || !after) return std::nullopt;
            quiet = *after - *before < quiet_allowance ? quiet + 1 : 0;
        }
        const auto before = cpu_seconds(*pid);
        std::this_thread::sleep_for(measured);
        const auto after = cpu_seconds(*pid);
        return before && after ? std::optional<double>(*after - *before) : std::nullopt;
    };
    const auto viewing = idle_cpu();
    ASSERT_TRUE(viewing) << "the program ended: " << errors();
    EXPECT_LT(*viewing, allowance) << "processor seconds over 20 s with the model on view";
    RecordProperty("model_idle_cpu_s", std::to_string(*viewing));
    ASSERT_TRUE(start_exploring()) << labels() << errors();
    const auto exploring = idle_cpu();
    ASSERT_TRUE(exploring) << "the program ended: " << errors();
    EXPECT_LT(*exploring, allowance) << "processor seconds over 20 s exploring without input";
    RecordProperty("explore_idle_cpu_s", std::to_string(*exploring));
    std::printf("processor seconds over 20 s once settled: model on view %.3f, exploring %.3f\n", *viewing, *exploring);
    ASSERT_TRUE(key("Escape"));
    EXPECT_EQ(close_program(), 0) << errors();
}

}  // namespace
