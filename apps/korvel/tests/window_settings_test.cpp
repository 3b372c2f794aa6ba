// The settings dialog in the windowed program under the virtual X server, used as a user uses
// it: opened from the menu, the theme changed and applied, the Storage tab's figures; what the
// window shows read from its accessibility records and its pixels. Skipped without Xvfb.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "korvel_testkit/background.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_testkit/x_input.hpp"
#include "window_check.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvel_testkit::Background;
using korvel_testkit::VirtualDisplay;

using namespace window_check;

TEST(WindowSettings, OpenedFromTheMenuAppliesTheThemeAndShowsTheCache) {
    if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << VirtualDisplay::shared().why();
    korvel_testkit::TempDir state;
    const fs::path cache = state / "Tavlix" / "Cache" / "display-p4-r1";
    fs::create_directories(cache);
    // One generated tile, so that the Storage tab has something to clear.
    korvel_testkit::write_file(cache / "tile.ktx2", std::string(4096, 'k'));
    const fs::path records = state / "records.jsonl";
    const korvel_testkit::BackgroundOptions options{.env = {{"DISPLAY", VirtualDisplay::shared().name()},
                                                            {"LOCALAPPDATA", state.path().string()},
                                                            {"SDL_VIDEODRIVER", "x11"},
                                                            {"LIBGL_ALWAYS_SOFTWARE", "1"},
                                                            {"LSAN_OPTIONS", "detect_leaks=0"},
                                                            {"KORVEL_UI_RECORDS", records.string()}},
                                                    .stderr_file = state / "stderr.txt"};
    Background child(korvel_testkit::built_program("apps/korvel/tavlix"), {}, options);
    ASSERT_TRUE(child.started());
    Display* d = XOpenDisplay(VirtualDisplay::shared().name().c_str());
    ASSERT_NE(d, nullptr);
    auto input = korvel_testkit::XInput::open(VirtualDisplay::shared().name());
    ASSERT_TRUE(input) << "the X server has no test extension";

    std::optional<Window> window;
    ASSERT_TRUE(eventually([&] {
        if (!window) window = find_window(d, "Tavlix");
        return window && find(last_records(records), "Menu");
    })) << read_text(state / "stderr.txt");
    auto shown = [&](std::string_view label) { return find(last_records(records), label); };
    // Moves the pointer onto the widget labelled `label` and clicks it, once it is shown.
    auto press = [&](std::string_view label) {
        std::optional<Record> r;
        int tries = 0;
        // A widget that just took the keyboard focus reports that instead of its record; when the
        // label stays missing the pointer moves over empty space so that a later frame shows it.
        if (!eventually([&] {
                // A dialog settles on its centre in its second frame: the place must hold still.
                if ((r = shown(label)) && r->enabled) {
                    std::this_thread::sleep_for(150ms);
                    const auto again = shown(label);
                    if (again && again->x0 == r->x0 && again->y0 == r->y0) return true;
                }
                if (++tries % 20 == 0) input->move(*window, 8 + (tries / 20) % 2, 400);
                return false;
            }))
            return false;
        input->move(*window, r->cx(), r->cy());
        input->sync();
        std::this_thread::sleep_for(100ms);
        input->click();
        input->sync();
        return true;
    };

    // Menu → Settings…: the darkened backdrop around the 736-point card.
    ASSERT_TRUE(press("Menu"));
    ASSERT_TRUE(press("Settings…"));
    std::optional<Record> card;
    // The card is the record of the dialog's window, 736 points of content and its margins wide.
    ASSERT_TRUE(eventually([&] {
        for (const auto& r : last_records(records))
            if (r.label == "Settings" && r.x1 - r.x0 == 736 + 48) card = r;
        return card.has_value();
    }));
    Pixels shot;
    const bool darkened = eventually([&] {
        shot = grab(d, *window);
        if (shot.width == 0) return false;
        // Around the card the white window lies under the backdrop; the card itself is not darkened.
        const auto around = shot.at(100, 600), inside = shot.at(card->cx(), static_cast<int>(card->y0) + 6);
        bool ok = true;
        for (int i = 0; i < 3; ++i) ok = ok && around[i] < 0xF0 && inside[i] > around[i] + 16;
        return ok;
    });
    write_png(testing_dir() / "window-settings-light.png", shot);
    EXPECT_TRUE(darkened) << "see " << (testing_dir() / "window-settings-light.png");

    // Theme → Dark, then Apply: written to settings.json; closed, the window is dark.
    ASSERT_TRUE(press("Light"));
    ASSERT_TRUE(press("Dark"));
    ASSERT_TRUE(press("Apply"));
    const fs::path settings = state / "Tavlix" / "settings.json";
    EXPECT_TRUE(eventually([&] { return read_text(settings).find(R"("theme":"dark")") != std::string::npos; })) << read_text(settings);
    ASSERT_TRUE(press("Close"));
    const bool dark = eventually([&] {
        shot = grab(d, *window);
        return shot.width > 0 && !shown("Apply") && near(shot.at(100, 300), {0x18, 0x1C, 0x20});
    });
    write_png(testing_dir() / "window-settings-dark.png", shot);
    EXPECT_TRUE(dark) << "see " << (testing_dir() / "window-settings-dark.png");

    // Reopened, the dialog shows the Storage tab with the cache folder's figures.
    ASSERT_TRUE(press("Menu"));
    ASSERT_TRUE(press("Settings…"));
    ASSERT_TRUE(press("Storage"));
    EXPECT_TRUE(eventually([&] { return shown(cache.string()).has_value(); })) << "the cache location";

    // "Clear cache…", then the question's "Clear cache": the generated tile is gone, with the
    // pointer held still after the click.
    ASSERT_TRUE(press("Clear cache…"));
    ASSERT_TRUE(press("Clear cache"));
    EXPECT_TRUE(eventually([&] { return !fs::exists(cache / "tile.ktx2"); })) << "the cache was cleared";
    EXPECT_TRUE(eventually([&] { return !shown("Clear cache").has_value(); })) << "the question closed";
    ASSERT_TRUE(press("Close"));
    XCloseDisplay(d);
}

}  // namespace
