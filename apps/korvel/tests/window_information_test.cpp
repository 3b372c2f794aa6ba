// The information dialog in the windowed program under the virtual X server, as a user tries it:
// F1 shows the shortcuts, Help → About Tavlix from the menu shows the about view with its
// banner, and Escape closes the dialog; in the light theme and in the dark one (saved in
// settings.json). Skipped without Xvfb.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "korvel_testkit/testkit.hpp"
#include "window_check.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace window_check;

struct Theme {
    const char* name;
    bool dark;
    std::array<int, 3> banner;
};

class WindowInformation : public ProgramWindow, public ::testing::WithParamInterface<Theme> {};

TEST_P(WindowInformation, ShortcutsByF1AboutFromTheMenuAndEscape) {
    const Theme& theme = GetParam();
    if (theme.dark) {
        fs::create_directories(state_ / "Tavlix");
        korvel_testkit::write_file(state_ / "Tavlix" / "settings.json", std::string_view(R"({"data":{"theme":"dark"},"schema_version":1,"store":"settings"})"));
    }
    launch({}, "Menu");
    auto hover = [&](std::string_view label) {
        return eventually([&] {
            const auto r = shown(label);
            if (!r) return false;
            point(r->cx(), r->cy());
            return true;
        });
    };

    // F1: the shortcuts view.
    point(640, 400);
    key("F1");
    EXPECT_TRUE(eventually([&] { return shown("Keyboard & mouse shortcuts").has_value(); })) << read_text(records_).size();
    key("Escape");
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
        for (const auto& r : records())
            if (r.label.empty() && r.x1 - r.x0 == 512 + 48) card = r;
        const auto link = shown("Support website"), close = shown("Close dialog");
        return card && link && close && link->y0 > card->y0 && link->y1 < card->y1;
    });
    ASSERT_TRUE(about) << read_text(records_).substr(read_text(records_).rfind("{\"frame\""));
    Pixels shot;
    // The banner band across the card's top, in the theme's colour.
    const bool banner = eventually([&] {
        shot = grab();
        return shot.width > 0 && near(shot.at(static_cast<int>(card->x0) + 12, static_cast<int>(card->y0) + 60), theme.banner, 3);
    });
    const fs::path png = save(shot, std::string("window-about-") + theme.name + ".png");
    EXPECT_TRUE(banner) << "see " << png;
    key("Escape");
    EXPECT_TRUE(eventually([&] { return !shown("Support website") && shown("Menu"); }))
        << "Escape closed the about view: " << read_text(records_).substr(read_text(records_).rfind("{\"frame\""));
}

INSTANTIATE_TEST_SUITE_P(Themes, WindowInformation,
                         ::testing::Values(Theme{"light", false, {0xEE, 0xF1, 0xF6}}, Theme{"dark", true, {0x18, 0x1C, 0x20}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
