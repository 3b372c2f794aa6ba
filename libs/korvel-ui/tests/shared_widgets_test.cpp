// The small shared widgets and the face functions: what they draw, return and refuse.
#include "korvel_ui/widgets.hpp"

#include <gtest/gtest.h>

#include "korvel_ui/faces.hpp"
#include "ui_frames.hpp"

namespace shared_widgets_test {
namespace {

using namespace ui_test;

// The context keeps the section's open state under the id "failure-details", so the test can open
// it by that id between two frames without a click. The failure text is looked for in both, since
// only its absence at first shows that opening made the difference.
TEST(SharedWidgets, FailureDetailsSectionClosedAtFirst) {
    Frames f;
    f.in_english();
    f.run([&](Ui& ui) { ui::failure_details(ui, "disk full"); });
    EXPECT_TRUE(f.shows("Details"));
    EXPECT_FALSE(f.shows("disk full"));  // closed at first
    f.ctx->open_collapsing(Id::from("failure-details"), true);
    f.run([&](Ui& ui) { ui::failure_details(ui, "disk full"); });
    EXPECT_TRUE(f.shows("disk full"));
}

TEST(SharedWidgets, NoteLineKeepsItsHeightAndColours) {
    struct Case {
        bool dark, error;
        Colour colour;
    };
    const Case cases[] = {{false, false, Colour::rgb(0x56, 0x5F, 0x6A)},
                          {true, false, Colour::rgb(0xB8, 0xC2, 0xCF)},
                          {false, true, Colour::rgb(0xB5, 0x26, 0x18)},
                          {true, true, Colour::rgb(0xFF, 0xB4, 0xA8)}};
    // Each case gets a context of its own, so neither the theme nor the shapes of one case can
    // pass for those of the next.
    for (const auto& c : cases) {
        Frames f;
        f.ctx->set_theme(c.dark ? Theme::Dark : Theme::Light);
        f.run([&](Ui& ui) { ui::note_line(ui, std::string("note"), c.error); });
        // Guards the loop below: if no text shape read "note", its colour check would never run
        // and the case would pass unchecked.
        bool found = false;
        for (const auto& s : f.ctx->shapes())
            if (s.kind == Shape::Text && s.text == "note") {
                found = true;
                EXPECT_EQ(s.colour, c.colour);
            }
        EXPECT_TRUE(found);
    }
    Frames f;
    float below_empty = 0, below_text = 0;
    // Gives the top of the place a 1 by 1 item would get after the note line, which is the room
    // the line takes in the column, plus anything the column adds beneath it.
    auto after = [&](std::optional<std::string> text) {
        float y = 0;
        f.run([&](Ui& ui) {
            ui.vertical([&](Ui& col) {
                ui::note_line(col, text, false);
                y = col.next_rect({1, 1}).min.y;
            });
        });
        return y;
    };
    below_empty = after(std::nullopt);
    below_text = after(std::string("x"));
    // An absent note must take the same room as a present one, or everything beneath would jump
    // when a message comes or goes.
    EXPECT_EQ(below_empty, below_text);
    // Equal heights alone would also hold if both were 0, hence the lower bound.
    EXPECT_GE(below_empty, 18);
}

TEST(SharedWidgets, FactRowsShowNotAvailableWithoutAValue) {
    Frames f;
    f.in_english();
    f.run([&](Ui& ui) {
        ui.vertical([&](Ui& col) {
            ui::fact_row(col, "Title", std::nullopt);
            ui::fact_row(col, "Author", std::string("A. Builder"));
        });
    });
    EXPECT_TRUE(f.shows("Not available"));
    EXPECT_TRUE(f.shows("A. Builder"));
    const auto title = f.node("Title"), value = f.node("A. Builder"), author = f.node("Author");
    ASSERT_TRUE(title && value && author);
    // The value's left edge lies 112 + 16 = 128 points right of the left edge of its own label.
    // The tolerance takes up float rounding.
    EXPECT_NEAR(value->rect.min.x - author->rect.min.x, 112 + 16, 0.01);
    for (const auto& s : f.ctx->shapes()) {
        if (s.kind != Shape::Text) continue;
        if (s.text == "Not available") EXPECT_EQ(s.colour, Colour::rgb(0x56, 0x5F, 0x6A)) << "the missing value is muted";
        if (s.text == "A. Builder") EXPECT_EQ(s.colour, Colour::rgb(0x21, 0x2B, 0x35));
    }

    // A value alone: itself, or "Not available".
    f.run([&](Ui& ui) {
        ui.vertical([&](Ui& col) {
            ui::form_controls::optional_value(col, std::nullopt);
            ui::form_controls::optional_value(col, std::string("Harbour Hall"));
        });
    });
    // The whole list is compared, so a label or any extra text would fail too. The fact rows'
    // texts are gone, as the shapes are those of the last frame.
    EXPECT_EQ(f.texts(), (std::vector<std::string>{"Not available", "Harbour Hall"}));
}

TEST(Faces, DisabledFacesIgnoreClicksAndRowsReportTheirEntry) {
    Frames f;
    f.in_english();
    // Starts true, so that the false expected below must have been written by a frame.
    bool clicked = true;
    auto frame = [&](std::vector<InputEvent> events) {
        f.run(std::move(events), [&](Ui& ui) { clicked = ui::faces::measure_tool(ui, true, false).clicked; });
    };
    // A frame without input comes first, because the click has to be aimed and the button's place
    // is known only from the record it leaves.
    frame({});
    const auto node = f.node("Measure (M)");
    ASSERT_TRUE(node);
    EXPECT_FALSE(node->enabled);
    frame(click(node->rect.center()));
    EXPECT_FALSE(clicked);

    // The 99 is a value no call here can return; it shows that the empty list really gives back
    // nothing, not that the variable was left untouched.
    std::optional<std::size_t> picked{99};
    const std::vector<std::string> none;
    f.run([&](Ui& ui) { picked = ui::faces::link_rows(ui, none); });
    EXPECT_FALSE(picked);
    EXPECT_TRUE(f.ctx->shapes().empty());
    const std::vector<std::string> titles{"A-101", "A-102"};
    f.run([&](Ui& ui) { picked = ui::faces::link_rows(ui, titles); });
    const auto second = f.node("A-102");
    ASSERT_TRUE(second);
    // The rows are drawn again with the same titles, and the click on the second is reported by
    // the call that draws it, as the zero-based index 1.
    f.run(click(second->rect.center()), [&](Ui& ui) { picked = ui::faces::link_rows(ui, titles); });
    EXPECT_EQ(picked, 1u);
}

TEST(Faces, RegionalNumbersReadAndWriteTheDecimalComma) {
    // English messages with German number formats: the language and the regional format are chosen
    // apart, and only the format decides the decimal sign here.
    const auto german = english("de-DE");
    ASSERT_TRUE(german);
    EXPECT_EQ(ui::faces::number_text(german.get(), 12.5, 1, 1), "12,5");
    EXPECT_EQ(ui::faces::number_parse(german.get(), "12,5"), 12.5);
    // Without a localization the decimal sign falls back to the point.
    EXPECT_EQ(ui::faces::number_text(nullptr, 12.5, 1, 1), "12.5");
    EXPECT_FALSE(ui::faces::number_parse(german.get(), "abc"));
}

TEST(Faces, MenuRowColours) {
    Frames f;
    f.in_english();
    f.run([&](Ui& ui) { ui::faces::menu_row(ui, false, "Pixel 1:1", std::nullopt, false); });
    const auto node = f.node("Pixel 1:1");
    ASSERT_TRUE(node);
    EXPECT_FLOAT_EQ(node->rect.width(), 220);
    // The pointer only moves and nothing is pressed. The move is aimed with the rectangle of the
    // frame before, and the hover fill is looked for in the frame that takes the move.
    f.run({move_to(node->rect.center())}, [&](Ui& ui) { ui::faces::menu_row(ui, false, "Pixel 1:1", std::nullopt, false); });
    bool hover = false;
    for (const auto& s : f.ctx->shapes())
        if (s.kind == Shape::RectFilled && s.colour == Colour::rgb(0xD8, 0xF3, 0xF7)) {
            hover = true;
            EXPECT_EQ(s.radius, 6);
        }
    EXPECT_TRUE(hover);
}

}  // namespace

namespace {

TEST(SharedWidgets, DateFieldRowIsTwoPointsNarrowerWithoutSpacing) {
    Frames f;
    std::vector<Rect> cells;
    f.run([&](Ui& ui) {
        ui::date_field_row(ui, 200, [&](Ui& row) {
            cells.push_back(row.allocate({150, 20}));
            cells.push_back(row.allocate({20, 20}));
            // 200 − 2 = 198. The two cells need 150 + 20 = 170 points, so both fit in the row.
            EXPECT_FLOAT_EQ(row.max_rect().width(), 198);
        });
    });
    // Stops before the cells are indexed, and also shows that the row's body ran exactly once.
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_FLOAT_EQ(cells[1].min.x, cells[0].max.x);
}

}  // namespace

namespace text_field {

// One text field with its own context. `field` edits the `text` beside it in place, so `text` has
// to be declared first, and a test reads typed input from `text` after a frame.
struct Field {
    Frames f;
    std::string text;
    ui::TextField field{"Length", text, Id::from("length-field"), std::nullopt, false};
    Response response;
    FullOutput frame(std::vector<InputEvent> events = {}) {
        return f.run(std::move(events), [&](Ui& ui) { response = ui::text_field_frame(ui, field, 150); });
    }
    // Finds the stroke by exact equality with the rectangle of the last response, so a frame must
    // have run before. Gives nothing when the field has no border.
    std::optional<Shape> border() const {
        for (const auto& s : f.ctx->shapes())
            if (s.kind == Shape::RectStroke && s.rect == response.rect) return s;
        return std::nullopt;
    }
};

TEST(TextFieldFrame, LookHintAndErrorBorder) {
    for (const bool dark : {false, true}) {
        Field t;
        t.f.ctx->set_theme(dark ? Theme::Dark : Theme::Light);
        t.frame();
        EXPECT_EQ(t.response.rect.size(), (Vec2{150, 32}));
        EXPECT_TRUE(t.f.shows("Length")) << "the hint while the text is empty";
        bool filled = false;
        // Each fill that covers exactly the field overwrites the verdict, so the one painted last,
        // which is the one seen, decides.
        for (const auto& s : t.f.ctx->shapes())
            if (s.kind == Shape::RectFilled && s.rect == t.response.rect)
                filled = s.colour == (dark ? Colour::rgb(0x28, 0x2A, 0x2D) : Colour::rgb(0xFF, 0xFF, 0xFF));
        EXPECT_TRUE(filled) << dark;
        const Colour error = dark ? Colour::rgb(0xFF, 0xB4, 0xA8) : Colour::rgb(0xB5, 0x26, 0x18);
        const auto plain = t.border();
        // A field without an error may have a border or none; only the error colour is ruled out.
        EXPECT_TRUE(!plain || plain->colour != error);
        t.field.error = true;
        t.text = "12";
        t.frame();
        const auto marked = t.border();
        ASSERT_TRUE(marked) << dark;
        EXPECT_EQ(marked->colour, error);
        EXPECT_EQ(marked->width, 1);
        EXPECT_FALSE(t.f.shows("Length"));
        // Stays false when "12" is not painted at all, so a missing text fails as well as a wrong
        // colour.
        bool secondary = false;
        for (const auto& s : t.f.ctx->shapes())
            if (s.kind == Shape::Text && s.text == "12") secondary = s.colour == (dark ? Colour::rgb(0xB8, 0xC2, 0xCF) : Colour::rgb(0x56, 0x5F, 0x6A));
        EXPECT_TRUE(secondary) << dark;
    }
}

TEST(TextFieldFrame, CharacterLimitKeepsWhatFits) {
    struct Case {
        const char* name;
        std::string start;
        InputEvent typed;
        const char* expected;
    };
    // The limit of 4 counts characters, not bytes. In the second case "a" and three two-byte
    // letters make 4 characters but 7 bytes, so a limit in bytes would cut the paste short. In the
    // first, "abc" leaves room for one more, and only the "d" of "def" gets in.
    const Case cases[] = {
        {"typing stops at the limit", "abc", TextEvent{"def"}, "abcd"},
        {"a paste inserts what fits, whole characters", "a", PasteEvent{"\u00E4\u00F6\u00FC"}, "a\u00E4\u00F6\u00FC"},
        {"multi-byte characters count once", "\u00E4\u00F6", PasteEvent{"xyz"}, "\u00E4\u00F6xy"},
        {"a full field takes nothing", "wxyz", TextEvent{"!"}, "wxyz"},
    };
    for (const auto& c : cases) {
        Field t;
        t.field.char_limit = 4;
        t.text = c.start;
        t.frame();
        // The focus is asked for between frames and given a frame of its own to settle, since
        // typing reaches only a focused field.
        t.f.ctx->request_focus(Id::from("length-field"));
        t.frame();
        // End comes before the typed input in the same batch: it puts the caret behind the
        // starting text and drops any selection, which the typing would otherwise replace.
        t.frame({press(Key::End), c.typed});
        EXPECT_EQ(t.text, c.expected) << c.name;
    }
    // A text longer than the limit set by the caller is left as it is.
    Field t;
    t.field.char_limit = 2;
    t.text = "12345";
    t.frame();
    EXPECT_EQ(t.text, "12345");
}

}  // namespace text_field

TEST(SharedWidgets, RichLabelSectionsSideBySide) {
    Frames f;
    const ui::RichText text{{"Wall", {16, FontFamily::proportional()}, Colour::rgb(0x21, 0x2B, 0x35)},
                            {" · 3 m", {12, FontFamily::proportional()}, Colour::rgb(0x56, 0x5F, 0x6A)}};
    Response r;
    f.run([&](Ui& ui) { r = ui::rich_label(ui, text); });
    std::optional<Shape> first, second;
    for (const auto& s : f.ctx->shapes()) {
        if (s.kind == Shape::Text && s.text == "Wall") first = s;
        if (s.kind == Shape::Text && s.text == " · 3 m") second = s;
    }
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->colour, Colour::rgb(0x21, 0x2B, 0x35));
    EXPECT_EQ(second->colour, Colour::rgb(0x56, 0x5F, 0x6A));
    // The gap seen between the two comes from the space that opens the second text; the layout
    // itself adds none.
    EXPECT_FLOAT_EQ(second->rect.min.x, first->rect.max.x) << "no spacing between sections";
    // The response has to span both sections, not just the first, so that it stands for the whole
    // label.
    EXPECT_LE(r.rect.min.x, first->rect.min.x);
    EXPECT_GE(r.rect.max.x, second->rect.max.x);
}
}  // namespace shared_widgets_test
