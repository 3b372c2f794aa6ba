// Drop-downs and row lists of closed choices, their value kinds, the labelled drop-down row and
// the stored localisation's lookups, over scripted frames with the English catalog.
#include <gtest/gtest.h>

#include <algorithm>

#include "korvel_ui/form_controls/labelled_drop_down.hpp"
#include "korvel_ui/form_controls/row_list.hpp"
#include "ui_frames.hpp"

namespace row_list_test {
namespace {

using namespace ui_test;
using namespace ui::form_controls;

// Builds the test lists from label and value pairs. A "-" label becomes a separator and its value
// is dropped, so the 0 written beside it in the tests means nothing. The lists built here share
// the id "letters", which lets a test open or query the drop-down with Id::from("letters") and
// have successive frames treat different rows as the same list.
RowList<std::uint8_t> letters(std::initializer_list<std::pair<const char*, std::uint8_t>> rows) {
    RowList<std::uint8_t> list;
    list.id = Id::from("letters");
    list.width = 200;
    for (auto [label, value] : rows) {
        // The view makes this a comparison of characters; two plain const char pointers would
        // compare addresses.
        if (std::string_view(label) == "-")
            list.separator();
        else
            list.option(label, value);
    }
    return list;
}

TEST(RowList, FieldTextAndSelectedEntries) {
    Lists l;
    // Draws one frame with the list forced open and hands back the value afterwards. `current` is
    // a by-value copy that row_list may write to, so the returned number shows whether drawing
    // changed it. The id is read before the list is moved into row_list.
    auto open = [&](RowList<std::uint8_t> list, std::uint8_t current) {
        l.f.ctx->open_combo(list.id, true);
        l.frame({}, [&](Ui& ui) { row_list(std::move(list), ui, current); });
        return current;
    };
    // 7 belongs to neither option, so the field falls back to its placeholder text and no entry is
    // marked. The stray value is not mapped to the first row.
    open(letters({{"A", 0}, {"B", 1}}), 7);
    EXPECT_EQ(l.field()->label, "Unavailable");
    for (const auto& e : l.entries()) EXPECT_EQ(e.toggled, false) << e.label;

    // Two options share the value 1. The field needs a single text and takes the first match,
    // while marking is decided per entry, so A and B are both toggled.
    open(letters({{"A", 1}, {"B", 1}, {"C", 2}}), 1);
    EXPECT_EQ(l.field()->label, "A") << "the first option of the value";
    const auto both = l.entries();
    ASSERT_EQ(both.size(), 3u);
    EXPECT_EQ(both[0].toggled, true);
    EXPECT_EQ(both[1].toggled, true);
    EXPECT_EQ(both[2].toggled, false);

    // The value 0 does match A here, which shows that selected_text takes precedence over the
    // label of the matching option.
    auto shown = letters({{"A", 0}});
    shown.selected_text = "Shown instead";
    open(std::move(shown), 0);
    EXPECT_EQ(l.field()->label, "Shown instead");

    // With no options there is nothing to match or pick: the 3 comes back untouched and the field
    // shows the same placeholder as for an unknown value.
    EXPECT_EQ(open(letters({}), 3), 3);
    EXPECT_EQ(l.field()->label, "Unavailable");
    EXPECT_TRUE(l.entries().empty());

    // The sky choice: an absent value is the automatic sky, shown selected while absent.
    RowList<std::optional<std::uint64_t>> skies;
    skies.id = Id::from("sky");
    skies.width = 200;
    skies.option("Automatic", std::nullopt);
    skies.option("Overcast", 42);
    // Starts absent, which equals the nullopt of the first option, so an empty optional counts as
    // a real choice and not as a missing one.
    std::optional<std::uint64_t> sky;
    l.f.ctx->open_combo(skies.id, true);
    l.frame({}, [&](Ui& ui) { row_list(skies, ui, sky); });
    EXPECT_EQ(l.field()->label, "Automatic");
    EXPECT_EQ(l.entry_node("Automatic").toggled, true);
    // The click position comes from the entry as drawn in the frame before, so the list has to be
    // drawn open once before it can be clicked. The pick is written into `sky` during this frame.
    l.frame(click(l.entry("Overcast")), [&](Ui& ui) { row_list(skies, ui, sky); });
    EXPECT_EQ(sky, 42u);
}

TEST(RowList, SeparatorsCountAsPositionsAndTheLastClickWins) {
    Lists l;
    std::optional<std::uint8_t> picked;
    // Uses the variant that returns the pick instead of writing to a variable. `picked` is
    // overwritten on each call, so it describes the latest frame alone, and the current value
    // passed in stays 0 whatever was picked before.
    auto show = [&](RowList<std::uint8_t> list, std::vector<InputEvent> events = {}) {
        l.f.ctx->open_combo(list.id, true);
        l.frame(std::move(events), [&](Ui& ui) { picked = row_list_returning(std::move(list), ui, std::uint8_t{0}); });
    };
    show(letters({{"A", 0}, {"-", 0}, {"B", 1}}));
    // Kept as a copy so its id can be compared with the one from a later frame.
    const AccessNode after_separator = l.entry_node("B");
    const auto separator = std::find_if(l.f.ctx->shapes().begin(), l.f.ctx->shapes().end(), [](const Shape& s) { return s.kind == Shape::Line; });
    ASSERT_NE(separator, l.f.ctx->shapes().end());
    EXPECT_EQ(separator->colour, ui::theme::light_palette().border);
    // The expected distance is 11: the 3 is half of the separator's 6 points, and the 8 lies
    // between the bottom of A and the start of the separator.
    EXPECT_EQ(separator->rect.min.y - l.entry_node("A").rect.max.y, 8 + 3.0f) << "6 points with the line in the middle";
    // X takes the place of the separator, so B is the third row in both lists. If separators were
    // skipped when numbering, B would move from second to third and its id would change.
    show(letters({{"A", 0}, {"X", 9}, {"B", 1}}));
    EXPECT_EQ(l.entry_node("B").id, after_separator.id) << "the entry keeps the identity of its position";

    // A click on the separator picks nothing and leaves the list open.
    show(letters({{"A", 0}, {"-", 0}, {"B", 1}}), click(separator->rect.min + Vec2{20, 0}));
    EXPECT_EQ(picked, std::nullopt);
    show(letters({{"A", 0}, {"-", 0}, {"B", 1}}));
    EXPECT_EQ(l.entries().size(), 2u) << "still open";

    // Two activations in one frame: the last row wins.
    const Id a = l.entry_node("A").id, b = l.entry_node("B").id;
    l.f.ctx->open_combo(Id::from("letters"), true);
    // B is activated before A in the event list, yet the answer is B's value 1. Rows are handled
    // from top to bottom and a later row overwrites an earlier pick, so the order of the events
    // does not decide; if it did, A's 0 would be the answer.
    l.frame({AccessEvent{b, AccessAction::Activate}, AccessEvent{a, AccessAction::Activate}},
            [&](Ui& ui) { picked = row_list_returning(letters({{"A", 0}, {"-", 0}, {"B", 1}}), ui, std::uint8_t{0}); });
    EXPECT_EQ(picked, 1);
}

TEST(RowList, KeyboardOpensMovesPicksAndEscapeCloses) {
    Lists l;
    std::uint8_t value = 0;
    // The same three rows are drawn on each call, and `value` lives outside the lambda, so a pick
    // in one frame is the current value of the next.
    auto frame = [&](std::vector<InputEvent> events) { l.frame(std::move(events), [&](Ui& ui) { row_list(letters({{"A", 0}, {"B", 1}, {"C", 2}}), ui, value); }); };
    // Tab has to come first, because Enter opens the list only through the focused field.
    frame({press(Key::Tab)});
    frame({press(Key::Enter)});
    EXPECT_TRUE(l.f.ctx->combo_open(Id::from("letters")));
    // One press per frame, three in all, brings the focus to the third entry. The empty frame that
    // follows draws the list again before the focus flag is read.
    frame({press(Key::ArrowDown)});
    frame({press(Key::ArrowDown)});
    frame({press(Key::ArrowDown)});
    frame({});
    EXPECT_TRUE(l.entry_node("C").focused);
    frame({press(Key::Enter)});
    EXPECT_EQ(value, 2);
    EXPECT_FALSE(l.f.ctx->combo_open(Id::from("letters")));
    frame({});
    EXPECT_EQ(l.f.ctx->focused(), Id::from("letters")) << "focus back on the field";
    // Space opens the list as Enter did. This works without another Tab because closing returned
    // the focus to the field.
    frame({press(Key::Space)});
    EXPECT_TRUE(l.f.ctx->combo_open(Id::from("letters")));
    // Escape closes without picking, so the 2 chosen earlier has to survive.
    frame({press(Key::Escape)});
    EXPECT_FALSE(l.f.ctx->combo_open(Id::from("letters")));
    EXPECT_EQ(value, 2);
}

TEST(RowList, FieldLookListAboveAndDarkOutline) {
    Lists l;
    std::uint8_t value = 0;
    // Finds the outline by its rectangle, which must equal the field's exactly. When there is none
    // it returns an empty shape of kind Text, so the colour comparison fails without anything
    // missing being dereferenced.
    auto field_outline = [&] {
        for (const auto& s : l.f.ctx->shapes())
            if (s.kind == Shape::RectStroke && s.rect == l.field()->rect) return s;
        return Shape{Shape::Text, {}, {}, {}};
    };
    l.frame({}, [&](Ui& ui) { row_list(letters({{"A", 0}}), ui, value); });
    EXPECT_EQ(field_outline().colour, *Colour::from_hex("#565F6A"));
    EXPECT_EQ(field_outline().width, 1.0f);
    EXPECT_EQ(field_outline().stroke_kind, StrokeKind::Inside);
    auto chevron = std::find_if(l.f.ctx->shapes().begin(), l.f.ctx->shapes().end(), [](const Shape& s) { return s.kind == Shape::Path; });
    ASSERT_NE(chevron, l.f.ctx->shapes().end());
    // The field ends at x = 210. Going 12 in and 16 for the icon gives its left edge at 182, and
    // the path starts 4 further right, at 186. Vertically the centre is 26, the icon's top is 26 -
    // 8 = 18, and the path starts 6 lower, at 24.
    EXPECT_EQ(chevron->points.front(), (Vec2{210 - 12 - 16 + 4, 26 - 8 + 6})) << "ChevronDown at 16 points, centred in the marker";
    // The dark style applies inside this scope alone, so the outline has to take its colour from
    // the style of the region it is drawn in.
    l.frame({}, [&](Ui& ui) {
        ui.style_scope([&](Style& s) { s = *l.f.ctx->style_of(Theme::Dark); }, [&](Ui& dark) { row_list(letters({{"A", 0}}), dark, value); });
    });
    EXPECT_EQ(field_outline().colour, *Colour::from_hex("#B8C2CF"));

    // Near the bottom of the screen the list opens above the field.
    l.f.screen = Rect{{0, 0}, {800, 300}};
    // Positions are read after the third frame, so the test does not demand that the list already
    // sits above the field in the first one.
    for (int i = 0; i < 3; ++i) {
        l.f.ctx->open_combo(Id::from("letters"), true);
        l.f.run({}, [&](Ui& ui) {
            // The region spans y from 250 to 300 on a screen 300 high, which leaves no room below
            // the field.
            ui.child(Rect::from_min_size({10, 250}, {300, 50}), Direction::TopDown, [&](Ui& low) { row_list(letters({{"A", 0}, {"B", 1}}), low, value); });
        });
    }
    // B is the last row, so its bottom edge lying above 250 places both entries over the field;
    // the second check keeps it from being off the top of the screen.
    EXPECT_LT(l.entry_node("B").rect.max.y, 250.0f);
    EXPECT_GT(l.entry_node("B").rect.max.y, 0.0f);
}

TEST(ChoiceValues, EqualityByKind) {
    EXPECT_TRUE(same_choice(std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{})) << "both absent";
    // Absent and zero are different choices, so an option with the value 0 is not marked while
    // nothing is set.
    EXPECT_FALSE(same_choice(std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{0}));
    EXPECT_TRUE(same_choice(std::optional<std::uint64_t>{7}, std::optional<std::uint64_t>{7}));
    struct Tagged {
        TaggedValue a, b;
        bool equal;
    };
    // The tag is compared first, and what else counts depends on it. A plain value equals {0, 5,
    // 6} because the other members are ignored for that tag. For large values both parts matter,
    // and the last case differs in the top bit alone, which a comparison cut down to 32 bits would
    // miss.
    for (const Tagged& t : {Tagged{TaggedValue::absent(), TaggedValue::absent(), true}, Tagged{TaggedValue::absent(), TaggedValue::plain(), false},
                            Tagged{TaggedValue::plain(), TaggedValue{0, 5, 6}, true}, Tagged{TaggedValue::with_small(3), TaggedValue::with_small(3), true},
                            Tagged{TaggedValue::with_small(3), TaggedValue::with_small(4), false},
                            Tagged{TaggedValue::with_large(2, 9), TaggedValue::with_large(3, 9), false},
                            Tagged{TaggedValue::with_large(2, 0x8000000000000000), TaggedValue::with_large(2, 0), false}})
        EXPECT_EQ(same_choice(t.a, t.b), t.equal) << t.a.tag << " " << t.b.tag;
}

TEST(LabelledDropDown, CaptionFieldAndAnswer) {
    Lists l;
    const DropDownOption options[] = {{0, "Beside pointer"}, {1, "At pointer"}, {2, "Off"}};
    std::uint8_t answer = 0;
    Rect region;
    // The current value is fixed at 1, so the answer of one frame does not feed into the next.
    // `region` is read after the call to see whether the drop-down widened its parent.
    auto frame = [&](std::vector<InputEvent> events, std::span<const DropDownOption> opts, float width = 180) {
        l.f.run(std::move(events), [&](Ui& ui) {
            ui.child(Rect::from_min_size({10, 10}, {120, 300}), Direction::TopDown, [&](Ui& menu) {
                answer = labelled_drop_down(menu, width, "ui-measure-magnifier", "measure-magnifier", opts, 1, "At pointer");
                region = menu.max_rect();
            });
        });
    };
    frame({}, options);
    // 255 is the answer for "nothing picked", so it cannot serve as the value of an option.
    EXPECT_EQ(answer, 255);
    EXPECT_EQ(region.width(), 180.0f) << "a narrower region grows to the width";
    const auto caption = std::find_if(l.f.ctx->shapes().begin(), l.f.ctx->shapes().end(), [](const Shape& s) { return s.kind == Shape::Text; });
    ASSERT_NE(caption, l.f.ctx->shapes().end());
    EXPECT_EQ(caption->text, "Magnifier");
    EXPECT_EQ(caption->text_style, TextStyle::Small);
    EXPECT_EQ(caption->colour, ui::theme::light_palette().text);
    EXPECT_GT(l.field()->rect.min.y, caption->rect.max.y) << "the caption above the field";
    EXPECT_EQ(l.field()->label, "At pointer");
    frame(click(l.field()->rect.center()), options);
    EXPECT_EQ(answer, 255) << "open, nothing picked";
    frame(click(l.entry("At pointer")), options);
    // An answer other than 255 means a row was picked, not that the value changed; a caller that
    // cares about changes has to compare.
    EXPECT_EQ(answer, 1) << "the current value picked is answered";
    // The region starts 120 wide and ends at the larger of 120 and the requested width: 180 gave
    // 180 before, and 60 leaves 120.
    frame({}, options, 60);
    EXPECT_EQ(region.width(), 120.0f) << "a wider region keeps its width";
    // The list is opened by the id given as the fourth argument, not by the message id of the
    // caption. Without options an open list has no entries and still answers 255.
    l.f.ctx->open_combo(Id::from("measure-magnifier"), true);
    frame({}, {});
    EXPECT_EQ(answer, 255);
    EXPECT_TRUE(l.entries().empty());
}

TEST(Store, LookupsUseTheStoredLocalization) {
    Frames f;
    // No localisation has been stored in this context yet, so the lookup yields a fixed text
    // instead of failing.
    EXPECT_EQ(ui::text(*f.ctx, localization::UiMessage::text("ui-general")), "This message is unavailable. Please restart Tavlix.");
    f.in_english();
    EXPECT_EQ(ui::text(*f.ctx, localization::UiMessage::text("ui-general")), "General");
    // The row is filed under "en" but carries a German text, so the result shows which of the two
    // stored handles answered.
    const localization::CatalogRow rows[] = {{"en", "English", "ui-general = Allgemein\n"}};
    auto other = localization::Localization::load_from(rows, *localization::regional_formatter("en-US"));
    ASSERT_TRUE(other);
    ui::store_localization(*f.ctx, *other);
    EXPECT_EQ(ui::text(*f.ctx, localization::UiMessage::text("ui-general")), "Allgemein") << "the second handle replaces the first";
}

}  // namespace
}  // namespace row_list_test
