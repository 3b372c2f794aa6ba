// A model's saved views in the content browser of the windowed program under the virtual X
// server, used as a user uses them: `tavlix --model 0 FILE` on a generated SketchUp model with two
// saved views, the second one clicked in the list through the server's test extension (its place
// read from the accessibility records). The screenshot then shows the accent selection bar at the
// left edge of that view's row and not at the first one's. Skipped without Xvfb.
#include <gtest/gtest.h>

#include <optional>

#include "korvel_testkit/skp_writer.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_ui/theme.hpp"
#include "window_check.hpp"

namespace {

namespace fs = std::filesystem;
using window_check::Pixels;
using window_check::read_text;
using window_check::Record;

class WindowSavedViews : public window_check::ProgramWindow {};

// The model is shown once the renderer has presented it.
TEST_F(WindowSavedViews, TheClickedViewCarriesTheSelectionBar) {
    const fs::path file = state_ / "viewed.skp";
    korvel_testkit::write_file(file, korvel_testkit::skp::viewed_model());
    launch({"--model", "0", file.string()}, "South");
    ASSERT_TRUE(press("South")) << read_text(records_);

    const auto& accent = ui::theme::light_palette().accent;
    const std::array<int, 3> want{accent.r, accent.g, accent.b};
    Pixels shot;
    std::optional<Record> north, south;
    // Accent pixels in the three columns at a row's left edge, over the middle of its height (the
    // bar leaves 8 pixels at each end).
    const auto bar = [&](const Record& r) {
        const int x = static_cast<int>(r.x0), y0 = static_cast<int>(r.y0) + 10, y1 = static_cast<int>(r.y1) - 10;
        return window_check::count_near(shot, x, y0, x + 3, y1, want, 24);
    };
    const auto full = [](const Record& r) { return 3 * (static_cast<int>(r.y1) - static_cast<int>(r.y0) - 20); };
    const bool selected = window_check::eventually([&] {
        north = shown("North");
        south = shown("South");
        if (!north || !south) return false;
        shot = grab();
        return shot.width > 0 && bar(*south) >= full(*south) * 9 / 10;
    });
    EXPECT_TRUE(selected) << "the clicked view's row shows the bar; see " << window_check::save(shot, "window-saved-views.png")
                          << "\n" << read_text(records_).substr(0, 4000);
    ASSERT_TRUE(north && south);
    EXPECT_LT(north->y1, south->y0 + 1) << "the first view is listed above the second";
    EXPECT_EQ(bar(*north), 0) << "the first view's row shows no bar; see " << window_check::save(shot, "window-saved-views.png");
}

}  // namespace
