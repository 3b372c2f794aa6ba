// What the dialogs owned by other panels draw inside the dialog frame: the clear-history
// question's one-shot focus and the exploring-paused help by mode.
#include "ui/dialogs/dialog_contents.hpp"

#include <gtest/gtest.h>

#include "dialog_frames.hpp"

namespace dialog_contents_test {
namespace {

using namespace ui_test;
using ui::DialogBody;

TEST(DialogContents, ClearHistoryQuestionFocusesCancelOnce) {
    Dialogs d;
    // The flag outlives the frames and is passed by reference: the first frame uses it up, so
    // later frames no longer ask for focus.
    bool focus_cancel = true;
    ui::buttons::QuestionChoice choice;
    auto frame = [&](std::vector<InputEvent> events) {
        d.frame(std::move(events), [&](Ui& ui) {
            DialogWindow w = titled("clear-history-dialog", "Clear recent-file history?", 472);
            w.close_on_escape = true;
            // The choice is overwritten on each frame, so the checks see only the answer of the
            // latest one.
            choice = ui::dialog_window(w, ui.ctx(), [&](DialogBody& body) { return ui::dialog_contents::clear_history(body, focus_cancel); }).content;
        });
    };
    frame({});
    EXPECT_FALSE(focus_cancel);
    frame({});
    ASSERT_TRUE(d.f.node("Cancel"));
    ASSERT_TRUE(d.f.node("Clear history"));
    EXPECT_TRUE(d.f.node("Cancel")->focused);
    EXPECT_LT(d.f.node("Cancel")->rect.max.x, d.f.node("Clear history")->rect.min.x) << "Clear history is the rightmost";
    EXPECT_GE(d.f.node("Cancel")->rect.width(), 72);
    // Moving the focus on is not undone later.
    frame({press(Key::Tab)});
    // A further frame without input would expose a repeated focus request, which would pull the
    // focus back to Cancel after Tab.
    frame({});
    EXPECT_FALSE(d.f.node("Cancel")->focused);
    frame({press(Key::Enter)});
    // Which of the two buttons Tab reached is left open; Enter only has to activate one of them.
    EXPECT_TRUE(choice.confirm || choice.cancel);
}

TEST(DialogContents, PausedHeadingFollowsTheMode) {
    EXPECT_EQ(ui::dialog_contents::paused_heading(2), "ui-flying");
    EXPECT_EQ(ui::dialog_contents::paused_heading(1), "ui-walking-gravity-on");
    EXPECT_EQ(ui::dialog_contents::paused_heading(0), "ui-flying-gravity-off");
    // A mode outside 0 to 2 gets the same heading as mode 0.
    EXPECT_EQ(ui::dialog_contents::paused_heading(4), "ui-flying-gravity-off");

    Dialogs d;
    ui::dialog_contents::PausedChoice choice;
    bool closed = false;
    auto frame = [&](std::vector<InputEvent> events, std::optional<std::string> failure) {
        d.frame(std::move(events), [&](Ui& ui) {
            const auto r = ui::dialog_window(ui::dialog_contents::paused_window(ui.ctx(), Rect{{0, 64}, {1280, 768}}), ui.ctx(),
                                             [&](DialogBody& body) {
                                                 // Mode 1 selects the walking heading looked up
                                                 // below, and the callback supplies the help rows,
                                                 // here a single label.
                                                 return ui::dialog_contents::exploring_paused(body, 1, [](Ui& rows) { rows.label("W A S D"); }, failure);
                                             });
            choice = r.content;
            closed = r.close_requested;
        });
    };
    frame({}, std::nullopt);
    frame({}, std::nullopt);
    ASSERT_TRUE(d.f.node("Walking · Gravity on"));
    ASSERT_TRUE(d.f.node("W A S D"));
    ASSERT_TRUE(d.f.node("Leave Explore"));
    // The failure text first appears in the frame that receives the click, and Resume must still
    // answer while it is shown.
    frame(click(d.f.node("Resume")->rect.center()), std::string("Walking is unavailable"));
    EXPECT_TRUE(choice.resume || closed) << "Resume, or the header's Resume cross";
    // Frames without the failure text let the layout settle before Leave Explore is located, and
    // they replace the earlier Resume result.
    frame({}, std::nullopt);
    frame({}, std::nullopt);
    frame(click(d.f.node("Leave Explore")->rect.center()), std::nullopt);
    EXPECT_TRUE(choice.leave);
    EXPECT_FALSE(choice.resume || closed);
}

}  // namespace
}  // namespace dialog_contents_test
