// The dialogs' and panels' button pieces: sizes, enabled states, what each reports and the open
// request of the home page's "Open file".
#include <gtest/gtest.h>

#include "ui/dialogs/buttons.hpp"
#include "ui_frames.hpp"

namespace buttons_test {
namespace {

using namespace ui_test;

// Hosts the pieces under test in one left-to-right row of a scripted frame, with English labels so
// that nodes can be found by name.
struct Pieces {
    Frames f;
    Pieces() { f.in_english(); }
    void frame(std::vector<InputEvent> events, const std::function<void(Ui&)>& body) {
        f.run(std::move(events), [&](Ui& ui) { ui.child(Rect{{20, 20}, {700, 80}}, Direction::LeftToRight, body); });
    }
};

TEST(ButtonPieces, SizesAndEnabledStates) {
    Pieces p;
    Response now{}, clear{};
    // 255 is none of the codes checked below and `closed` starts as true, so the expected values
    // can come only from the pieces writing them.
    std::uint8_t link = 255;
    bool closed = true;
    auto frame = [&](std::vector<InputEvent> events, bool now_enabled) {
        p.frame(std::move(events), [&](Ui& ui) {
            now = ui::buttons::study_now(ui, now_enabled, std::nullopt);
            clear = ui::buttons::home_clear_history(ui);
            // The two flags make "Open in 2D" usable and "Show in 3D" disabled.
            link = ui::buttons::sheet_link_row_actions(ui, false, true);
            ui::buttons::section_close(ui, closed);
        });
    };
    frame({}, false);
    frame({}, false);
    EXPECT_GE(now.rect.width(), 64);
    EXPECT_GE(clear.rect.width(), 109);
    EXPECT_FALSE(closed);
    const auto show = p.f.node("Show in 3D");
    ASSERT_TRUE(show);
    EXPECT_FALSE(show->enabled) << "no model to show it in";
    frame(click(now.rect.center()), false);
    EXPECT_FALSE(now.clicked) << "a disabled Now cannot be activated";
    frame(click(show->rect.center()), false);
    // 2 is the answer when no action was taken: the click on the disabled "Show in 3D" changes
    // nothing, while "Open in 2D" gives 0.
    EXPECT_EQ(link, 2);
    frame(click(p.f.node("Open in 2D")->rect.center()), false);
    EXPECT_EQ(link, 0);
    // section_close writes its flag in each frame, so `closed` is true just for the frame of the
    // click.
    frame(click(p.f.node("Close")->rect.center()), false);
    EXPECT_TRUE(closed);
}

TEST(ButtonPieces, OpenFileAsksForThePickerUnlessItIsOpen) {
    Pieces p;
    // The request goes out through this slot; it must stay empty unless a click is accepted.
    std::optional<platform::picker::OpenDialogRequest> slot;
    bool asked = false;
    Rect at;
    auto frame = [&](std::vector<InputEvent> events, bool picker_open) {
        p.frame(std::move(events), [&](Ui& ui) {
            at = ui.available();
            asked = ui::buttons::home_open_file(ui, picker_open, slot);
        });
    };
    frame({}, false);
    const auto button = p.f.node("Open file");
    ASSERT_TRUE(button);
    EXPECT_GE(button->rect.width(), 84);
    // The same click twice, first with the picker already open: it must neither report a request
    // nor fill the slot, or a second picker would follow.
    frame(click(button->rect.center()), true);
    EXPECT_FALSE(asked);
    EXPECT_FALSE(slot);
    frame(click(button->rect.center()), false);
    EXPECT_TRUE(asked);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->title, "Open a local VUVe, SketchUp or PDF file");
}

TEST(ButtonPieces, ResetBackgroundFollowsTheThemeAgain) {
    Pieces p;
    korvel_app::settings::DrawingBackground background;
    auto frame = [&](std::vector<InputEvent> events) { p.frame(std::move(events), [&](Ui& ui) { ui::buttons::reset_background(ui, background); }); };
    frame({});
    // A copy of the node, because its place is used again after two more frames have been run.
    std::optional<AccessNode> reset;
    for (const auto& n : p.f.ctx->access_records())
        if (n.label.find("Reset") == 0 && n.label.find("Background") != std::string::npos) reset = n;
    ASSERT_TRUE(reset);
    // A new background has no custom colour and follows the theme, so there is nothing to reset.
    EXPECT_FALSE(reset->enabled);
    background.custom = korvel_app::settings::Rgb{1, 2, 3};
    // One frame with the custom colour set lets the button become enabled before the click
    // arrives.
    frame({});
    frame(click(reset->rect.center()));
    EXPECT_TRUE(background.follows_theme());
}

}  // namespace
}  // namespace buttons_test
