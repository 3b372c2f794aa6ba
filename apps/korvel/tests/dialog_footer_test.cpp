// The buttons that end the dialogs: the codes they return and when they are disabled.
#include "ui/dialogs/dialog_footer.hpp"

#include <gtest/gtest.h>

#include "ui_frames.hpp"

namespace dialog_footer_test {
namespace {

using namespace ui_test;

TEST(DialogButtons, CancelAndPairReturnTheirCodes) {
    Frames f;
    f.in_english();
    // Starts at a value that no button here returns, so a later 0 must have come from the call.
    std::uint8_t result = 9;
    auto cancel = [&](bool busy, std::vector<InputEvent> events) {
        f.run(std::move(events), [&](Ui& ui) { result = ui::dialog::cancel_button(ui, busy); });
    };
    cancel(true, {});
    ASSERT_TRUE(f.node("Cancel"));
    EXPECT_FALSE(f.node("Cancel")->enabled);
    cancel(true, click(f.node("Cancel")->rect.center()));
    EXPECT_EQ(result, 0);
    // Draws the button enabled once before the click, so the second click differs from the refused
    // one only in the busy flag.
    cancel(false, {});
    cancel(false, click(f.node("Cancel")->rect.center()));
    EXPECT_EQ(result, 2);

    auto pair = [&](std::vector<InputEvent> events) {
        f.run(std::move(events), [&](Ui& ui) { result = ui::dialog::button_pair(ui, "OK", 1, "Keep", 3); });
    };
    pair({});
    ASSERT_TRUE(f.node("OK"));
    EXPECT_GE(f.node("OK")->rect.width(), 64);
    pair(click(f.node("Keep")->rect.center()));
    EXPECT_EQ(result, 3);
    // A code lasts for the frame of its click; the next frame without input returns 0 again, so
    // callers must act on it at once.
    pair({});
    EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace dialog_footer_test
