// The modal dialog frame over scripted frames: content width and height budget, bounds, Escape
// for the topmost dialog only, the backdrop, the body's scroll heights and the action row's fold.
#include <gtest/gtest.h>

#include <cmath>

#include "dialog_frames.hpp"
#include "korvel_ui/button.hpp"
#include "korvel_ui/dialog.hpp"

namespace dialog_test {
namespace {

using namespace ui_test;
using ui::DialogBody;
using ui::DialogWindow;

TEST(DialogWindow, DefaultsOfTheDescription) {
    const DialogWindow w = DialogWindow::make("settings-dialog");
    EXPECT_EQ(w.id, "settings-dialog");
    // The optional parts are tested for presence and the flags for their value, so a single one
    // set by default fails the line.
    EXPECT_FALSE(w.title || w.close_label || w.bounds || w.focus_close || w.close_on_escape);
    EXPECT_EQ(w.width, 520);
}

TEST(DialogWindow, ContentWidthAndBudget) {
    struct Width {
        float wanted, available, expected;
    };
    const float nan = std::nanf("");
    // The content may take the available width less 128, but at least 160. 784 in 700 gives 572;
    // 784 in 250 would leave 122 and is raised to 160; 520 in 288 lands exactly on 160. A NaN
    // wanted width yields the limit, 572, and a NaN available width leaves the wanted 784 as it
    // is.
    const Width widths[] = {{784, 700, 572}, {784, 250, 160}, {736, 1280, 736}, {520, 288, 160}, {nan, 700, 572}, {784, nan, 784}};
    for (const auto& c : widths) EXPECT_EQ(ui::dialog_content_width(c.wanted, c.available), c.expected) << c.wanted << " in " << c.available;
    // The budget is the screen height less 128 and the header: 800 - 128 - 44 = 628. A false last
    // argument takes off 61 more, giving 567. At a height of 100 the result would be negative, so
    // the floor of 80 applies.
    EXPECT_EQ(ui::dialog_budget(800, 44, true), 800 - 128 - 44);
    EXPECT_EQ(ui::dialog_budget(800, 44, false), 800 - 128 - 44 - 61);
    EXPECT_EQ(ui::dialog_budget(100, 44, false), 80);

    // Through a frame: the body is the content width wide, and the budget follows the header.
    for (auto [screen, expected] : {std::pair{700.0f, 572.0f}, std::pair{250.0f, 160.0f}}) {
        Dialogs d(screen, 600);
        float width = 0, budget = 0, budget_closable = 0;
        // Both dialogs have a one-letter title and the same width, so their headers cancel out and
        // the difference is only the 61 points a dialog without a close label gives up. At 600
        // points high neither budget is near the floor of 80, which would distort that difference.
        d.frame({}, [&](Ui& ui) {
            ui::dialog_window(titled("a", "A", 784), ui.ctx(), [&](DialogBody& body) {
                width = body.area.available().width();
                budget = body.budget;
            });
            DialogWindow closable = titled("b", "B", 784);
            closable.close_label = "Close dialog";
            ui::dialog_window(closable, ui.ctx(), [&](DialogBody& body) { budget_closable = body.budget; });
        });
        EXPECT_EQ(width, expected);
        EXPECT_EQ(budget_closable - budget, 61);
        EXPECT_GE(budget, 80);
    }
}

TEST(DialogWindow, CentredOrKeptInsideItsBounds) {
    Dialogs d;
    const Rect bounds{{100, 100}, {700, 500}};
    auto frame = [&] {
        d.frame({}, [&](Ui& ui) {
            ui::dialog_window(titled("centred", "Centred", 400), ui.ctx(), [](DialogBody& body) { body.area.allocate({10, 200}); });
            DialogWindow inside = titled("inside", "Inside", 590);
            inside.bounds = bounds;
            ui::dialog_window(inside, ui.ctx(), [](DialogBody& body) { body.area.allocate({10, 200}); });
        });
    };
    // The height of a card comes out only while its body is laid out, so a second frame lets it be
    // placed with the size measured in the first.
    frame();
    frame();
    const auto centred = d.window("Centred");
    ASSERT_TRUE(centred);
    // Dialogs defaults to a window of 1280 by 800, whose centre is (640, 400).
    EXPECT_NEAR(centred->rect.center().x, 640, 0.5);
    EXPECT_NEAR(centred->rect.center().y, 400, 0.5);
    // The card is the content width plus a margin of 24 on each side, 448 here.
    EXPECT_EQ(centred->rect.width(), 400 + 48);
    const auto inside = d.window("Inside");
    ASSERT_TRUE(inside);
    // 590 wanted in 600 available: the content width is 472, and the card lies in the bounds.
    EXPECT_EQ(inside->rect.width(), 472 + 48);
    EXPECT_GE(inside->rect.min.x, bounds.min.x);
    EXPECT_LE(inside->rect.max.x, bounds.max.x);
    EXPECT_GE(inside->rect.min.y, bounds.min.y);
    EXPECT_LE(inside->rect.max.y, bounds.max.y);
}

TEST(DialogWindow, FloatingCloseButtonReachesIntoTheMargins) {
    Dialogs d;
    float top = 0, right = 0;
    bool closed = false;
    auto frame = [&](std::vector<InputEvent> events) {
        d.frame(std::move(events), [&](Ui& ui) {
            DialogWindow w = DialogWindow::make("information-dialog");
            w.close_label = "Close dialog";
            w.width = 512;
            // There is no title here. The body reports its top and the right edge of its area, and
            // the button's expected place is worked out from these two values.
            closed = ui::dialog_window(w, ui.ctx(), [&](DialogBody& body) {
                         top = body.top;
                         right = body.area.max_rect().max.x;
                         body.area.allocate({10, 100});
                     }).close_requested;
        });
    };
    frame({});
    frame({});
    const auto close = d.f.node("Close dialog");
    ASSERT_TRUE(close);
    // The button is 32 points square and reaches 8 points past the content to the right and above.
    // With 512 points of content centred in 1280, the content ends at x 896 and the button spans
    // 872 to 904.
    EXPECT_EQ(close->rect, (Rect{{right - 24, top - 8}, {right + 8, top + 24}}));
    frame(click(close->rect.center()));
    EXPECT_TRUE(closed);
}

TEST(DialogWindow, EscapeClosesOnlyTheTopmostAndOnlyWhenAsked) {
    Dialogs d;
    struct Seen {
        bool settings = false, question = false, escape_left = false;
    };
    // Draws the settings dialog first and the question after it, so the question is on top. Both
    // results come from the same frame and the same events.
    auto frame = [&](bool question_escape, bool open_list, std::vector<InputEvent> events) {
        Seen seen;
        d.frame(std::move(events), [&](Ui& ui) {
            seen.settings = ui::dialog_window(titled("settings-dialog", "Settings", 736), ui.ctx(), [](DialogBody&) {}).close_requested;
            DialogWindow question = titled("clear-drawing-cache", "Clear?", 440);
            question.close_on_escape = question_escape;
            seen.question = ui::dialog_window(question, ui.ctx(), [&](DialogBody& body) {
                                // The id has to be the one given to open_combo and combo_open
                                // below, since the list is opened and checked from outside the
                                // dialog.
                                if (open_list) body.area.combo(ComboSpec{Id::from("list"), "Pick", 120, 400, {}}, [](Ui& l) { l.label("One"); });
                            }).close_requested;
            // Read after both dialogs have run, so it tells whether one of them took the press or
            // left it for code later in the frame.
            seen.escape_left = ui.ctx().input().key_pressed(Key::Escape);
        });
        return seen;
    };
    // A frame without events first lets both dialogs appear and their order settle before the key
    // arrives.
    frame(true, false, {});
    Seen s = frame(true, false, {press(Key::Escape)});
    EXPECT_TRUE(s.question) << "the question lies on top";
    EXPECT_FALSE(s.settings);
    EXPECT_FALSE(s.escape_left) << "the press is taken out of the frame";

    s = frame(false, false, {press(Key::Escape)});
    EXPECT_FALSE(s.question || s.settings);
    EXPECT_TRUE(s.escape_left) << "left for other handlers without close_on_escape";

    // An open drop-down inside the question takes Escape first.
    d.f.ctx->open_combo(Id::from("list"), true);
    // The list has to be drawn once before the press, so that it is there to take Escape ahead of
    // the dialog.
    frame(true, true, {});
    s = frame(true, true, {press(Key::Escape)});
    EXPECT_FALSE(s.question);
    // The one press closed the list and nothing else, so the dialog around it stays open.
    EXPECT_FALSE(d.f.ctx->combo_open(Id::from("list")));
}

TEST(DialogWindow, BackdropTakesThePointer) {
    Dialogs d;
    Response below{};
    bool card_button = false;
    // The button below is drawn in each frame and the dialog only on request, so its response
    // shows what the backdrop lets through.
    auto frame = [&](bool dialog, std::vector<InputEvent> events) {
        d.frame(std::move(events), [&](Ui& ui) {
            below = ui.button("below", "Below");
            if (dialog)
                ui::dialog_window(titled("modal", "Modal"), ui.ctx(), [&](DialogBody& body) {
                    ui::ButtonSpec spec;
                    spec.label = "Inside";
                    card_button = ui::button(body.area, spec).clicked;
                });
        });
    };
    // Without the dialog, this frame only serves to find out where the button lies.
    frame(false, {});
    const Vec2 at = below.rect.center();
    frame(true, {move_to(at)});
    // The pointer rests for a second frame before the checks, so that the backdrop has already
    // been laid out by an earlier frame when hovering is decided.
    frame(true, {move_to(at)});
    EXPECT_FALSE(below.hovered);
    EXPECT_FALSE(below.contains_pointer);
    frame(true, click(at));
    EXPECT_FALSE(below.clicked);
    frame(true, {});
    const auto inside = d.f.node("Inside");
    ASSERT_TRUE(inside);
    // The backdrop must block what lies below it but not the card above it, so a click inside the
    // card has to arrive.
    frame(true, click(inside->rect.center()));
    EXPECT_TRUE(card_button) << "the card's own widgets still take clicks";
    // Gone with the dialog: the window below takes the pointer again.
    frame(false, {});
    // The frame before this one ran without the dialog, so no backdrop from an earlier layout is
    // left when the click comes.
    frame(false, click(at));
    EXPECT_TRUE(below.clicked);
}

TEST(DialogBody, ScrollHeights) {
    struct Case {
        const char* name;
        float screen_height;  // no title, a close label: budget = height − 128
        // Space used up above the scroll region, which is taken off the budget before the region
        // gets its height.
        float above;
        bool fixed;
        // The height is used only by the fixed cases, and the others pass 0. The expected value is
        // the visible height of the region, not that of its content.
        float height, content, expected;
    };
    const Case cases[] = {
        {"150 above", 528, 150, false, 0, 1000, 250},
        {"380 above", 528, 380, false, 0, 1000, 80},
        {"short content", 528, 0, false, 0, 120, 120},
        {"fixed in 300", 428, 0, true, 520, 100, 300},
        {"fixed in 700", 828, 0, true, 520, 100, 520},
    };
    // At 528 the budget is 400. With 150 above, 250 remain; with 380 above only 20 would, so the
    // least height of 80 applies; content of 120 fits and the region shrinks to it. Fixed regions
    // ignore their content of 100: 520 is cut to the budget of 300 at a screen of 428, and stays
    // 520 where the budget is 700.
    for (const auto& c : cases) {
        Dialogs d(1280, c.screen_height);
        float budget = 0;
        Id scroll_id;
        auto frame = [&] {
            d.frame({}, [&](Ui& ui) {
                DialogWindow w = DialogWindow::make("scrolling");
                w.close_label = "Close";
                ui::dialog_window(w, ui.ctx(), [&](DialogBody& body) {
                    budget = body.budget;
                    body.area.add_space(c.above);
                    // Rebuilds the region's id from the same key that is passed to scroll, the
                    // name and then the number. If one of the two changes alone, the state is not
                    // found below.
                    scroll_id = body.area.id().with("body").with(std::uint64_t{3});
                    body.scroll({"body", 3}, c.fixed, c.height, [&](Ui& inner) { inner.allocate({10, c.content}); });
                });
            });
        };
        frame();
        // The height of the content is known only after it has been drawn, so the second frame is
        // the one that settles the region's height.
        frame();
        // The expected heights rest on a budget without any header, so a wrong budget ends the
        // test here instead of showing up as a puzzling height.
        ASSERT_EQ(budget, c.screen_height - 128) << c.name;
        const auto state = d.f.ctx->get_temp<ScrollState>(scroll_id);
        ASSERT_TRUE(state) << c.name;
        EXPECT_EQ(state->viewport_height, c.expected) << c.name;
    }
}

TEST(DialogBody, ActionRowOnOneLineFromFourHundredEighty) {
    // The row folds between 479 and 480 points of content. The 1280-point window leaves room for
    // 1152, so neither width is cut down before it reaches the row.
    for (auto [width, one_line] : {std::pair{480.0f, true}, std::pair{479.0f, false}}) {
        Dialogs d;
        Response leading{}, trailing{};
        d.frame({}, [&](Ui& ui) {
            ui::dialog_window(titled("actions", "Actions", width), ui.ctx(), [&](DialogBody& body) {
                body.actions(
                    [&](Ui& row) {
                        ui::ButtonSpec s;
                        s.label = "Restore all defaults";
                        leading = ui::button(row, s);
                    },
                    [&](Ui& row) {
                        ui::ButtonSpec s;
                        s.label = "Close";
                        trailing = ui::button(row, s);
                    });
            });
        });
        // Equal tops mean that both buttons stand on one line.
        EXPECT_EQ(leading.rect.min.y == trailing.rect.min.y, one_line) << width;
        if (!one_line) EXPECT_EQ(trailing.rect.min.y, leading.rect.max.y + 8 + 8) << "8 points plus the item spacing";
        // The trailing button sits against the content's right edge either way.
        EXPECT_NEAR(trailing.rect.max.x, 640 + width / 2, 0.5) << width;
    }
}

// The settings body's thin solid bar against the toolkit's own: the track painted down the
// region's right edge, the handle kept at 12 points, the rows 4 points from the bar.
TEST(DialogScroll, SolidBarTrackHandleAndMargin) {
    struct Case {
        const char* name;
        std::optional<ScrollBarStyle> bar;
        // The width left for the rows is the region less the bar and the gap beside it: 292 points
        // with the toolkit's bar and 290 with the thin one.
        float content_width;
        bool track;
    };
    const Case cases[] = {
        {"the toolkit's bar", std::nullopt, 300 - 6 - 2, false},
        {"the thin solid bar", ScrollBarStyle{6, 12, 4, true}, 300 - 6 - 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Frames f;
        float width = 0;
        const Rect region = Rect::from_min_size({10, 10}, {300, 100});
        auto frame = [&] {
            f.run([&](Ui& root) {
                root.child(region, Direction::TopDown, [&](Ui& ui) {
                    ui.scroll_area(ScrollSpec{Id::from("rows"), 100, 100, std::nullopt, c.bar}, [&](Ui& inner) {
                        width = inner.available().width();
                        inner.allocate({10, 1000});
                    });
                });
            });
        };
        frame();
        frame();
        EXPECT_FLOAT_EQ(width, c.content_width);
        // The track is recognised by its colour, which is the theme's extreme background, as well
        // as by its place and height.
        const Colour track = f.ctx->style_of(Theme::Light)->extreme_background;
        bool track_seen = false, handle_seen = false;
        for (const auto& s : f.ctx->shapes()) {
            // The region runs from x 10 to 310, so only filled rectangles that end exactly at 310
            // can be a part of the bar.
            if (s.kind != Shape::RectFilled || s.rect.max.x != region.max.x) continue;
            if (s.rect.height() == 100 && s.colour == track) track_seen = true;
            // A proportional handle would be 100 * 100 / 1000 = 10 points high, which is below the
            // least height, so 12 is expected with either bar.
            if (s.rect.height() == 12 && s.rect.width() == 6) handle_seen = true;
        }
        EXPECT_EQ(track_seen, c.track);
        EXPECT_TRUE(handle_seen) << "a 1000-point list in 100 points keeps the least handle";
    }
}

}  // namespace
}  // namespace dialog_test
