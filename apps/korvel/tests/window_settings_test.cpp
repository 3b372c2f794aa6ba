// The settings dialog in the windowed program under the virtual X server, used as a user uses
// it: opened from the menu, the theme changed and applied, the Storage tab's figures; what the
// window shows read from its accessibility records and its pixels. Skipped without Xvfb.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "window_check.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using namespace window_check;

class WindowSettings : public ProgramWindow {};

TEST_F(WindowSettings, OpenedFromTheMenuAppliesTheThemeAndShowsTheCache) {
    const fs::path cache = state_ / "Tavlix" / "Cache" / "display-p4-r1";
    fs::create_directories(cache);
    // One generated tile, so that the Storage tab has something to clear.
    korvel_testkit::write_file(cache / "tile.ktx2", std::string(4096, 'k'));
    launch({}, "Menu");

    // Menu → Settings…: the darkened backdrop around the 736-point card.
    ASSERT_TRUE(press("Menu"));
    ASSERT_TRUE(press("Settings…"));
    std::optional<Record> card;
    // The card is the record of the dialog's window, 736 points of content and its margins wide.
    ASSERT_TRUE(eventually([&] {
        for (const auto& r : records())
            if (r.label == "Settings" && r.x1 - r.x0 == 736 + 48) card = r;
        return card.has_value();
    }));
    Pixels shot;
    const bool darkened = eventually([&] {
        shot = grab();
        if (shot.width == 0) return false;
        // Around the card the white window lies under the backdrop; the card itself is not darkened.
        const auto around = shot.at(100, 600), inside = shot.at(card->cx(), static_cast<int>(card->y0) + 6);
        bool ok = true;
        for (int i = 0; i < 3; ++i) ok = ok && around[i] < 0xF0 && inside[i] > around[i] + 16;
        return ok;
    });
    const fs::path light_png = save(shot, "window-settings-light.png");
    EXPECT_TRUE(darkened) << "see " << light_png;

    // Theme → Dark, then Apply: written to settings.json; closed, the window is dark.
    ASSERT_TRUE(press("Light"));
    ASSERT_TRUE(press("Dark"));
    ASSERT_TRUE(press("Apply"));
    const fs::path settings = state_ / "Tavlix" / "settings.json";
    EXPECT_TRUE(eventually([&] { return read_text(settings).find(R"("theme":"dark")") != std::string::npos; })) << read_text(settings);
    ASSERT_TRUE(press("Close"));
    const bool dark = eventually([&] {
        shot = grab();
        return shot.width > 0 && !shown("Apply") && near(shot.at(100, 300), {0x18, 0x1C, 0x20});
    });
    const fs::path dark_png = save(shot, "window-settings-dark.png");
    EXPECT_TRUE(dark) << "see " << dark_png;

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
}

}  // namespace
