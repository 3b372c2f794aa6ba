// The information dialog in the windowed program under the virtual X server, as a user tries it:
// F1 shows the shortcuts, Help → About Tavlix from the menu shows the about view with its
// banner, and Escape closes the dialog; in the light theme and in the dark one (saved in
// settings.json). Skipped without Xvfb.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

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

struct Theme {
    const char* name;
    bool dark;
    std::array<int, 3> banner;
};

class WindowInformation : public ::testing::TestWithParam<Theme> {};

TEST_P(WindowInformation, ShortcutsByF1AboutFromTheMenuAndEscape) {
    if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << VirtualDisplay::shared().why();
    const Theme& theme = GetParam();
    korvel_testkit::TempDir state;
    if (theme.dark) {
        fs::create_directories(state / "Tavlix");
        korvel_testkit::write_file(state / "Tavlix" / "settings.json", std::string_view(R"({"data":{"theme":"dark"},"schema_version":1,"store":"settings"})"));
    }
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
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    auto input = korvel_testkit::XInput::open(VirtualDisplay::shared().name());
    ASSERT_TRUE(input) << "the X server has no test extension";
    std::optional<Window> window;
    ASSERT_TRUE(eventually([&] {
        if (!window) window = find_window(d, "Tavlix");
        return window && find(last_records(records), "Menu");
    })) << read_text(state / "stderr.txt");
    auto shown = [&](std::string_view label) { return find(last_records(records), label); };
    // Moves onto the widget once it holds still, then clicks.
    auto press = [&](std::string_view label) {
        std::optional<Record> r;
        int tries = 0;
        if (!eventually([&] {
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
    auto hover = [&](std::string_view label) {
        return eventually([&] {
            const auto r = shown(label);
            if (!r) return false;
            input->move(*window, r->cx(), r->cy());
            input->sync();
            return true;
        });
    };

    // F1: the shortcuts view.
    input->move(*window, 640, 400);
    input->sync();
    input->key("F1");
    EXPECT_TRUE(eventually([&] { return shown("Keyboard & mouse shortcuts").has_value(); })) << read_text(records).size();
    input->key("Escape");
    EXPECT_TRUE(eventually([&] { return !shown("Keyboard & mouse shortcuts") && shown("Menu"); })) << "Escape closed it";

    // Menu → Help → About Tavlix.
    ASSERT_TRUE(press("Menu"));
    ASSERT_TRUE(hover("Help"));
    ASSERT_TRUE(press("About Tavlix"));
    std::optional<Record> card;
    // The about view has no title: its card is the untitled window record 512 points of content
    // and its margins wide, with the support link and the close button inside.
    const bool about = eventually([&] {
        card.reset();
        for (const auto& r : last_records(records))
            if (r.label.empty() && r.x1 - r.x0 == 512 + 48) card = r;
        const auto link = shown("Support website"), close = shown("Close dialog");
        return card && link && close && link->y0 > card->y0 && link->y1 < card->y1;
    });
    ASSERT_TRUE(about) << read_text(records).substr(read_text(records).rfind("{\"frame\""));
    Pixels shot;
    // The banner band across the card's top, in the theme's colour.
    const bool banner = eventually([&] {
        shot = grab(d, *window);
        return shot.width > 0 && near(shot.at(static_cast<int>(card->x0) + 12, static_cast<int>(card->y0) + 60), theme.banner, 3);
    });
    const fs::path png = testing_dir() / (std::string("window-about-") + theme.name + ".png");
    write_png(png, shot);
    EXPECT_TRUE(banner) << "see " << png;
    input->key("Escape");
    EXPECT_TRUE(eventually([&] { return !shown("Support website") && shown("Menu"); }))
        << "Escape closed the about view: " << read_text(records).substr(read_text(records).rfind("{\"frame\""));
    XCloseDisplay(d);
}

INSTANTIATE_TEST_SUITE_P(Themes, WindowInformation,
                         ::testing::Values(Theme{"light", false, {0xEE, 0xF1, 0xF6}}, Theme{"dark", true, {0x18, 0x1C, 0x20}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
