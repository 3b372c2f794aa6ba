// The application menu in the windowed program under the virtual X server, used as a user uses
// it: pointer and keys through the server's test extension, what the window shows read from its
// accessibility records and its pixels. Skipped without Xvfb.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "window_check.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using namespace window_check;

class WindowMenu : public ProgramWindow {};

TEST_F(WindowMenu, TheCascadeTheDarkThemeEscapeAndQuit) {
    launch({}, "Menu");
    auto hover = [&](std::string_view label) {
        auto r = shown(label);
        if (r) input_->move(*window_, r->cx(), r->cy());
        return r;
    };
    // Opens the menu by pointer and hovers View, then Theme, until the Theme list shows.
    auto open_cascade = [&] {
        // A frame in which a widget reports an event (the button's focus coming back) carries the
        // event instead of its record; a small pointer move draws the next frame.
        int nudge = 0;
        ASSERT_TRUE(eventually([&] {
            if (hover("Menu")) return true;
            input_->move(*window_, 600 + (nudge++ % 2), 500);
            return false;
        })) << read_text(records_);
        input_->click();
        ASSERT_TRUE(eventually([&] { return shown("View").has_value(); }));
        ASSERT_TRUE(eventually([&] {
            hover("View");
            return shown("Theme").has_value();
        }));
        ASSERT_TRUE(eventually([&] {
            hover("Theme");
            return shown("Dark").has_value();
        }));
    };
    // The pop-up's frame fill beside its rows and the home page's background far from it.
    auto check_colours = [&](std::array<int, 3> popup, std::array<int, 3> background, const fs::path& png) {
        const auto theme_row = *shown("Theme");
        const auto light_row = *shown("Light");
        Pixels shot;
        const bool ok = eventually([&] {
            shot = grab();
            return shot.width > 0 && near(shot.at(static_cast<int>(theme_row.x1) + 2, theme_row.cy()), popup) &&
                   near(shot.at(static_cast<int>(light_row.x1) + 2, light_row.cy()), popup) && near(shot.at(100, 600), background);
        });
        write_png(png, shot);
        EXPECT_TRUE(ok) << "see " << png;
        // The light list lies left of the Theme row, which lies left of the root.
        EXPECT_LT(light_row.x1, theme_row.x0);
    };

    open_cascade();
    EXPECT_EQ(shown("Light")->toggled, std::optional<bool>(true));
    EXPECT_EQ(shown("Dark")->toggled, std::nullopt);
    check_colours({0xF6, 0xF8, 0xFB}, {0xEE, 0xF1, 0xF6}, testing_dir() / "window-menu-light.png");

    hover("Dark");
    input_->click();
    const fs::path settings = state_ / "Tavlix" / "settings.json";
    EXPECT_TRUE(eventually([&] { return read_text(settings).find("\"dark\"") != std::string::npos; })) << read_text(settings);
    EXPECT_TRUE(eventually([&] { return !shown("View"); })) << "choosing closes the menu";

    open_cascade();
    EXPECT_EQ(shown("Dark")->toggled, std::optional<bool>(true));
    check_colours({0x31, 0x35, 0x3A}, {0x18, 0x1C, 0x20}, testing_dir() / "window-menu-dark.png");

    // Escape three times: back to View, back to the root, closed.
    input_->key("Escape");
    EXPECT_TRUE(eventually([&] { return !shown("Dark") && shown("Drawing style"); }));
    input_->key("Escape");
    EXPECT_TRUE(eventually([&] { return !shown("Drawing style") && shown("View"); }));
    input_->key("Escape");
    EXPECT_TRUE(eventually([&] { return !shown("View"); }));

    // Project → Quit ends the program with success.
    int nudge = 0;
    ASSERT_TRUE(eventually([&] {
        if (hover("Menu")) return true;
        input_->move(*window_, 600 + (nudge++ % 2), 500);
        return false;
    }));
    input_->click();
    ASSERT_TRUE(eventually([&] {
        hover("Project");
        return shown("Quit").has_value();
    }));
    hover("Quit");
    input_->click();
    EXPECT_EQ(child_->wait(20s).exit_code, 0) << errors();
}

}  // namespace
