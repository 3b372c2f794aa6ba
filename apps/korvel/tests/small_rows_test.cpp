// The small rows and buttons lent to other panels: what they show and return.
#include "ui/small_rows.hpp"

#include <gtest/gtest.h>

#include "ui_frames.hpp"

namespace {

using namespace ui_test;

// Gathers the strings of the Text shapes from the last frame in the order the context lists them,
// so expectations built on this fix the order as well as the wording.
std::vector<std::string> texts(const Frames& f) {
    std::vector<std::string> out;
    for (const auto& s : f.ctx->shapes())
        if (s.kind == Shape::Text) out.push_back(s.text);
    return out;
}

TEST(SmallRows, ProjectFactsAndValuesShowNotAvailableWhereMissing) {
    Frames f;
    f.in_english();
    f.run([&](Ui& ui) {
        ui.vertical([&](Ui& col) {
            ui::home::project_facts(col, std::nullopt, std::string("Harbour Hall"), std::string("R. Mason"));
            ui::form_controls::optional_value(col, std::nullopt);
        });
    });
    // The missing title gives the first "Not available" beside its label; the last one comes from
    // optional_value, which draws no label.
    EXPECT_EQ(texts(f), (std::vector<std::string>{"Title", "Not available", "Project Name", "Harbour Hall", "Author", "R. Mason",
                                                  "Not available"}));
    // No spacing between the fact rows.
    const auto title = f.node("Title"), name = f.node("Project Name");
    ASSERT_TRUE(title && name);
    EXPECT_GT(name->rect.min.y, title->rect.min.y);
}

TEST(SmallRows, DialogButtonsReturnTheirCodes) {
    Frames f;
    f.in_english();
    std::uint8_t result = 9;
    auto cancel = [&](bool busy, std::vector<InputEvent> events) {
        f.run(std::move(events), [&](Ui& ui) { result = ui::dialog::cancel_button(ui, busy); });
    };
    // A frame without input comes first, because the click needs the rect of a button that has
    // already been laid out.
    cancel(true, {});
    ASSERT_TRUE(f.node("Cancel"));
    EXPECT_FALSE(f.node("Cancel")->enabled);
    // While busy the button is still drawn but disabled, so a click on it yields 0; the same click
    // yields 2 once busy is false.
    cancel(true, click(f.node("Cancel")->rect.center()));
    EXPECT_EQ(result, 0);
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
    // The code lasts only for the frame that handles the click: the next frame, without input, is
    // back to 0.
    pair({});
    EXPECT_EQ(result, 0);
}

TEST(SmallRows, SettingsRowsAndTheShadowNote) {
    Frames f;
    f.in_english();
    f.run([&](Ui& ui) {
        ui.vertical([&](Ui& col) {
            ui::settings::two_column_row(col, "Cache", "1.2 GB");
            ui::settings::shadow_limit_note(col, 2048);
        });
    });
    const auto texts_shown = texts(f);
    // The note is read at index 2, after label and value, so the count must hold first.
    ASSERT_EQ(texts_shown.size(), 3u);
    EXPECT_NE(texts_shown[2].find("2,048"), std::string::npos) << texts_shown[2];
    const auto value = f.node("1.2 GB");
    ASSERT_TRUE(value);
    // 800 * 0.54 is 432, so the value has to start within one unit of x = 432, whatever the
    // label's width.
    EXPECT_NEAR(value->rect.min.x, 800 * 0.54f, 1);
}

}  // namespace
