// Drop-downs and row lists of closed choices, their value kinds and option sources, the labelled
// drop-down row and the unit symbols, over scripted frames with the English catalog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "ui/form_controls/labelled_drop_down.hpp"
#include "ui/form_controls/row_list.hpp"
#include "ui/measure/values.hpp"
#include "ui_frames.hpp"

namespace {

using namespace ui_test;
using namespace ui::form_controls;

// Holds one UI context across frames, as open lists and focus must outlive a frame. The helpers
// read what the last frame recorded for accessibility, so a test draws a frame, takes positions
// from it and sends its clicks with the next one.
struct Lists {
    Frames f;
    Lists() { f.in_english(); }
    // Runs `body` in a 300-point column at (10, 10).
    FullOutput frame(std::vector<InputEvent> events, const std::function<void(Ui&)>& body) {
        // The fixed column makes positions predictable: a field at its top starts at (10, 10) and
        // has 300 points to fill.
        return f.run(std::move(events), [&](Ui& ui) { ui.child(Rect::from_min_size({10, 10}, {300, 500}), Direction::TopDown, body); });
    }
    // Empty if the last frame drew no drop-down. Most callers dereference it without asking, so a
    // frame with a field has to come first.
    std::optional<AccessNode> field() const {
        for (const auto& n : f.ctx->access_records())
            if (n.role == Role::ComboBox) return n;
        return std::nullopt;
    }
    // Takes each button on the screen for a list entry, which holds as long as the test bodies
    // draw no other buttons. Separators are not among them.
    std::vector<AccessNode> entries() const {
        std::vector<AccessNode> out;
        for (const auto& n : f.ctx->access_records())
            if (n.role == Role::Button) out.push_back(n);
        return out;
    }
    // The open list's entry labelled `label` (the field may show the same text).
    AccessNode entry_node(std::string_view label) const {
        for (const auto& n : entries())
            if (n.label == label) return n;
        // An unknown label gives a default node instead of an error. A click on its centre then
        // misses, and the check after it fails.
        return AccessNode{};
    }
    Vec2 entry(std::string_view label) const { return entry_node(label).rect.center(); }
};

// Builds a list from label and value pairs. The label "-" makes a separator and its value is
// ignored. The id is the same each time, so a list rebuilt in the next frame finds its open state
// and focus again.
RowList<std::uint8_t> letters(std::initializer_list<std::pair<const char*, std::uint8_t>> rows) {
    RowList<std::uint8_t> list;
    list.id = Id::from("letters");
    list.width = 200;
    for (auto [label, value] : rows) {
        // Wrapped in a string_view to compare the text, since == on two char pointers would
        // compare addresses.
        if (std::string_view(label) == "-")
            list.separator();
        else
            list.option(label, value);
    }
    return list;
}

TEST(RowList, OpenedByAClickAndPickedInTheNextFrame) {
    Lists l;
    // 99 is not the value of any background, so a later 2 can only have been written by the frame
    // body.
    std::uint8_t background = 0, seen_after_call = 99;
    std::optional<std::uint8_t> unit;
    auto frame = [&](std::vector<InputEvent> events) {
        return l.frame(std::move(events), [&](Ui& ui) {
            background_choice(ui, background, std::nullopt);
            // Read right after the call and in the same frame, to show that the pick doesn't
            // arrive a frame late.
            seen_after_call = background;
        });
    };
    // Nothing can be clicked before a first frame has laid the field out.
    frame({});
    ASSERT_TRUE(l.field());
    EXPECT_EQ(l.field()->label, "White");
    // 10 + 300 gives the right edge 310, and 10 + 32 the lower edge 42.
    EXPECT_EQ(l.field()->rect, (Rect{{10, 10}, {310, 42}})) << "the available width, 32 high";
    EXPECT_TRUE(l.entries().empty());
    frame(click(l.field()->rect.center()));
    const auto entries = l.entries();
    ASSERT_EQ(entries.size(), 5u);
    std::vector<std::string> labels;
    for (const auto& e : entries) labels.push_back(e.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"White", "Black", "Gray", "Gradient", "Sky"}));
    EXPECT_EQ(entries[0].toggled, true);
    EXPECT_GT(entries[0].rect.min.y, l.field()->rect.max.y) << "below the field";
    // 300 less 4 points on each side: 292.
    EXPECT_EQ(entries[0].rect.width(), 300 - 2 * 4.0f) << "as wide as given, inside the list's margin";
    frame(click(entries[2].rect.center()));
    // Gray is at index 2 and also has the value 2. That doesn't hold for each row: Gradient, at
    // index 3, has the value 4, and Sky, at index 4, the value 3.
    EXPECT_EQ(background, 2);
    EXPECT_EQ(seen_after_call, 2) << "edited in place before the call returned";
    EXPECT_FALSE(l.f.ctx->combo_open(Id::from("ui-background"))) << "a pick closes the list";
    frame({});
    // Looked at a frame later, because the frame that took the pick may still have drawn the list.
    EXPECT_TRUE(l.entries().empty());

    // The returning form hands the pick back and leaves the value to the caller.
    Lists r;
    // Constant, so the call can't edit it and a pick can only come back as the result.
    const std::uint8_t current = 0;
    auto unit_frame = [&](std::vector<InputEvent> events) { r.frame(std::move(events), [&](Ui& ui) { unit = calibration_unit_choice(ui, current); }); };
    unit_frame({});
    EXPECT_EQ(r.field()->rect.width(), 88.0f);
    unit_frame(click(r.field()->rect.center()));
    // The click that opens the list is not a pick, so the result is still empty.
    EXPECT_EQ(unit, std::nullopt);
    unit_frame(click(r.entry("mm")));
    // An empty result means no pick and 0 means millimetres were picked, so the caller can tell a
    // repeated choice from none.
    EXPECT_EQ(unit, 0) << "picking the current value returns it";
    // The pick closed the list, so it takes another click to open it before the next one.
    unit_frame(click(r.field()->rect.center()));
    unit_frame(click(r.entry("ft")));
    EXPECT_EQ(unit, 4);
}

TEST(RowList, FieldTextAndSelectedEntries) {
    Lists l;
    // Shows a list already open in a single frame and returns the value as the call left it. Both
    // parameters are copies, so the caller's value isn't touched.
    auto open = [&](RowList<std::uint8_t> list, std::uint8_t current) {
        l.f.ctx->open_combo(list.id, true);
        // The list is moved into the call, so the body must run just once per frame. The id is
        // read before that, in the line above.
        l.frame({}, [&](Ui& ui) { row_list(std::move(list), ui, current); });
        return current;
    };
    // No option has the value 7, so the field shows the placeholder and no entry is marked.
    open(letters({{"A", 0}, {"B", 1}}), 7);
    EXPECT_EQ(l.field()->label, "Unavailable");
    for (const auto& e : l.entries()) EXPECT_EQ(e.toggled, false) << e.label;

    // A and B share the value 1. The field takes the first match, while the marking compares each
    // entry for itself and so hits both.
    open(letters({{"A", 1}, {"B", 1}, {"C", 2}}), 1);
    EXPECT_EQ(l.field()->label, "A") << "the first option of the value";
    const auto both = l.entries();
    ASSERT_EQ(both.size(), 3u);
    EXPECT_EQ(both[0].toggled, true);
    EXPECT_EQ(both[1].toggled, true);
    EXPECT_EQ(both[2].toggled, false);

    auto shown = letters({{"A", 0}});
    // An explicit text wins over the label of the matching option, which would be "A".
    shown.selected_text = "Shown instead";
    open(std::move(shown), 0);
    EXPECT_EQ(l.field()->label, "Shown instead");

    // With no options the value must come back as it was.
    EXPECT_EQ(open(letters({}), 3), 3);
    EXPECT_EQ(l.field()->label, "Unavailable");
    EXPECT_TRUE(l.entries().empty());

    // The sky choice: an absent value is the automatic sky, shown selected while absent.
    RowList<std::optional<std::uint64_t>> skies;
    skies.id = Id::from("sky");
    skies.width = 200;
    // The absent value is an option of its own here, so an empty variable finds a match and
    // doesn't lead to "Unavailable".
    skies.option("Automatic", std::nullopt);
    skies.option("Overcast", 42);
    std::optional<std::uint64_t> sky;
    l.f.ctx->open_combo(skies.id, true);
    l.frame({}, [&](Ui& ui) { row_list(skies, ui, sky); });
    EXPECT_EQ(l.field()->label, "Automatic");
    EXPECT_EQ(l.entry_node("Automatic").toggled, true);
    // The list is passed as a copy this time, since both frames need it. The click's position
    // comes from the frame before.
    l.frame(click(l.entry("Overcast")), [&](Ui& ui) { row_list(skies, ui, sky); });
    EXPECT_EQ(sky, 42u);
}

TEST(RowList, SeparatorsCountAsPositionsAndTheLastClickWins) {
    Lists l;
    std::optional<std::uint8_t> picked;
    auto show = [&](RowList<std::uint8_t> list, std::vector<InputEvent> events = {}) {
        // Opened by force before each frame, so no call depends on what the one before did to the
        // list.
        l.f.ctx->open_combo(list.id, true);
        l.frame(std::move(events), [&](Ui& ui) { picked = row_list_returning(std::move(list), ui, std::uint8_t{0}); });
    };
    show(letters({{"A", 0}, {"-", 0}, {"B", 1}}));
    const AccessNode after_separator = l.entry_node("B");
    const auto separator = std::find_if(l.f.ctx->shapes().begin(), l.f.ctx->shapes().end(), [](const Shape& s) { return s.kind == Shape::Line; });
    ASSERT_NE(separator, l.f.ctx->shapes().end());
    EXPECT_EQ(separator->colour, ui::theme::light_palette().border);
    EXPECT_EQ(separator->rect.min.y - l.entry_node("A").rect.max.y, 8 + 3.0f) << "6 points with the line in the middle";
    // X takes the separator's place, which makes B the third row in both lists. If separators were
    // left out of the count, B would be second in the first list and its identity would differ.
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
    // B's event comes first and A's second, yet B is the result. The order of the rows decides,
    // not the order of the events.
    l.frame({AccessEvent{b, AccessAction::Activate}, AccessEvent{a, AccessAction::Activate}},
            [&](Ui& ui) { picked = row_list_returning(letters({{"A", 0}, {"-", 0}, {"B", 1}}), ui, std::uint8_t{0}); });
    EXPECT_EQ(picked, 1);
}

TEST(RowList, TwentyThreeRegionalFormatsScrollWithinFourHundredPoints) {
    Lists l;
    // A screen 1000 points high leaves plenty of room, so the height of 400 checked below is the
    // list's own limit.
    l.f.screen = Rect{{0, 0}, {800, 1000}};
    std::vector<LocaleEntry> regions;
    // All 23 carry the same name and differ only in the label. Together with the system entry the
    // list has 24 rows.
    for (int i = 0; i < 23; ++i) regions.push_back({"en-US", "Format " + std::to_string(i)});
    FlaggedName current = flagged_name("en-US");
    auto frame = [&](std::vector<InputEvent> events) {
        l.frame(std::move(events), [&](Ui& ui) { locale_choice(ui, current, "region-choice", "System (English)", regions); });
    };
    l.f.ctx->open_combo(Id::from("region-choice"), true);
    frame({});
    frame({});
    // 300 − 40 = 260.
    EXPECT_EQ(l.field()->rect.width(), 260.0f) << "the available width less 40";
    const auto& areas = l.f.ctx->areas();
    auto list = std::find_if(areas.begin(), areas.end(), [](const auto& a) { return a.first.name.starts_with("combo-list#"); });
    ASSERT_NE(list, areas.end());
    EXPECT_EQ(list->first.rect.height(), 400.0f);
    EXPECT_EQ(list->first.layer, Layer::Foreground);
    EXPECT_EQ(l.field()->label, "Format 0") << "the first of the equal names";
    EXPECT_EQ(l.entry_node("Format 0").toggled, true);
    // The current name equals that of each region, so all of them count as selected. The system
    // entry has another value and stays unmarked.
    EXPECT_EQ(l.entry_node("Format 1").toggled, true);
    EXPECT_EQ(l.entry_node("System (English)").toggled, false);
    const Rect last = l.entry_node("Format 22").rect;
    // Entries scrolled out of view are still recorded, which is why the position of the last one
    // can be read.
    EXPECT_GT(last.min.y, list->first.rect.max.y) << "beyond the list, to be scrolled to";
    const Rect first = l.entry_node("System (English)").rect;
    // The pointer is moved over the list first, so that the scrolling goes there. A negative y
    // moves the content up, and the first row ends 200 points higher.
    frame({move_to(first.center()), ScrollEvent{{0, -200}}});
    frame({});
    EXPECT_FLOAT_EQ(l.entry_node("System (English)").rect.min.y, first.min.y - 200);
    // The bar, dragged to the end, shows the last entry inside the list.
    const Vec2 bar{list->first.rect.max.x - 7, list->first.rect.min.y + 100};
    // Press, drag and release go into frames of their own, as they would from a real pointer. The
    // drag of 600 points is longer than the list's 400, so it is sure to reach the end.
    frame({move_to(bar), button_down(bar)});
    frame({move_to({bar.x, bar.y + 600})});
    frame({button_up({bar.x, bar.y + 600})});
    frame({});
    EXPECT_LE(l.entry_node("Format 22").rect.max.y, list->first.rect.max.y);
    EXPECT_TRUE(l.f.ctx->combo_open(Id::from("region-choice")));
    // A click outside closes the list.
    frame(click({700, 900}));
    EXPECT_FALSE(l.f.ctx->combo_open(Id::from("region-choice")));
}

TEST(RowList, KeyboardOpensMovesPicksAndEscapeCloses) {
    Lists l;
    std::uint8_t value = 0;
    auto frame = [&](std::vector<InputEvent> events) { l.frame(std::move(events), [&](Ui& ui) { row_list(letters({{"A", 0}, {"B", 1}, {"C", 2}}), ui, value); }); };
    // Tab puts the focus on the field, and Enter then opens the list from there.
    frame({press(Key::Tab)});
    frame({press(Key::Enter)});
    EXPECT_TRUE(l.f.ctx->combo_open(Id::from("letters")));
    // Three presses end on C, the third entry, so the first one leads from the field to A. Each
    // has its own frame, since the focus moves on from where the last frame left it.
    frame({press(Key::ArrowDown)});
    frame({press(Key::ArrowDown)});
    frame({press(Key::ArrowDown)});
    // A frame without input, so that the records show the focus after the last press.
    frame({});
    EXPECT_TRUE(l.entry_node("C").focused);
    frame({press(Key::Enter)});
    EXPECT_EQ(value, 2);
    EXPECT_FALSE(l.f.ctx->combo_open(Id::from("letters")));
    frame({});
    EXPECT_EQ(l.f.ctx->focused(), Id::from("letters")) << "focus back on the field";
    frame({press(Key::Space)});
    EXPECT_TRUE(l.f.ctx->combo_open(Id::from("letters")));
    // The list was reopened just to be left without a pick, so the value must still be 2
    // afterwards.
    frame({press(Key::Escape)});
    EXPECT_FALSE(l.f.ctx->combo_open(Id::from("letters")));
    EXPECT_EQ(value, 2);
}

TEST(RowList, FieldLookListAboveAndDarkOutline) {
    Lists l;
    std::uint8_t value = 0;
    // Finds the field's outline by its rectangle, which it shares with the field's record. If
    // there is none, a blank shape comes back, and the checks fail on its values without a crash.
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
    // The field's right edge is 210, and 210 − 12 − 16 puts the icon's left side at 182. Its
    // middle is at y = 26, so the icon's top is at 18. The path starts 4 points in and 6 down, at
    // (186, 24).
    EXPECT_EQ(chevron->points.front(), (Vec2{210 - 12 - 16 + 4, 26 - 8 + 6})) << "ChevronDown at 16 points, centred in the marker";
    l.frame({}, [&](Ui& ui) {
        // The dark style holds only inside the scope, so the context's own theme stays light for
        // the frames that follow.
        ui.style_scope([&](Style& s) { s = *l.f.ctx->style_of(Theme::Dark); }, [&](Ui& dark) { row_list(letters({{"A", 0}}), dark, value); });
    });
    EXPECT_EQ(field_outline().colour, *Colour::from_hex("#B8C2CF"));

    // Near the bottom of the screen the list opens above the field.
    l.f.screen = Rect{{0, 0}, {800, 300}};
    // Drawn several times so that the list's placement can settle. Only the last frame is checked.
    for (int i = 0; i < 3; ++i) {
        l.f.ctx->open_combo(Id::from("letters"), true);
        l.f.run({}, [&](Ui& ui) {
            // A field 32 points high that starts at y = 250 ends at 282 and leaves 18 points below
            // it, too few for the list.
            ui.child(Rect::from_min_size({10, 250}, {300, 50}), Direction::TopDown, [&](Ui& low) { row_list(letters({{"A", 0}, {"B", 1}}), low, value); });
        });
    }
    EXPECT_LT(l.entry_node("B").rect.max.y, 250.0f);
    // Above the field but still on the screen, not pushed out over its top.
    EXPECT_GT(l.entry_node("B").rect.max.y, 0.0f);
}

TEST(ChoiceValues, EqualityByKind) {
    EXPECT_TRUE(same_choice(std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{})) << "both absent";
    // Absent and zero are different choices, so zero can't be used as a marker for nothing.
    EXPECT_FALSE(same_choice(std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{0}));
    EXPECT_TRUE(same_choice(std::optional<std::uint64_t>{7}, std::optional<std::uint64_t>{7}));
    struct Tagged {
        TaggedValue a, b;
        bool equal;
    };
    // The tag is compared first, and it decides which other parts count. Two plain values are
    // equal whatever else they hold, as {0, 5, 6} shows. Large ones compare both parts, and the
    // last pair differs in the top bit alone, so all 64 bits matter.
    for (const Tagged& t : {Tagged{TaggedValue::absent(), TaggedValue::absent(), true}, Tagged{TaggedValue::absent(), TaggedValue::plain(), false},
                            Tagged{TaggedValue::plain(), TaggedValue{0, 5, 6}, true}, Tagged{TaggedValue::with_small(3), TaggedValue::with_small(3), true},
                            Tagged{TaggedValue::with_small(3), TaggedValue::with_small(4), false},
                            Tagged{TaggedValue::with_large(2, 9), TaggedValue::with_large(3, 9), false},
                            Tagged{TaggedValue::with_large(2, 0x8000000000000000), TaggedValue::with_large(2, 0), false}})
        EXPECT_EQ(same_choice(t.a, t.b), t.equal) << t.a.tag << " " << t.b.tag;
    // Names compare all 64 bytes: the writer clears what a longer name left behind.
    FlaggedName reused = flagged_name("en-GB-oxendict");
    reused = flagged_name("de");
    EXPECT_TRUE(same_choice(reused, flagged_name("de")));
    korvel_app::settings::LocaleTag stale = *flagged_name("en-GB-oxendict");
    // Three bytes: d, e and the terminating zero. The tail "GB-oxendict" stays behind it, so the
    // text reads "de" while the array differs from a freshly written one.
    std::memcpy(stale.bytes.data(), "de", 3);
    EXPECT_FALSE(same_choice(FlaggedName{stale}, flagged_name("de"))) << "why every writer zero-fills";
    EXPECT_TRUE(same_choice(FlaggedName{}, FlaggedName{}));
    // No name at all is not the same as an empty name.
    EXPECT_FALSE(same_choice(FlaggedName{}, flagged_name("")));
    // 70 characters are cut to the 64 that the array holds.
    EXPECT_EQ(flagged_name(std::string(70, 'a'))->text().size(), 64u);
}

TEST(LabelledDropDown, CaptionFieldAndAnswer) {
    Lists l;
    const DropDownOption options[] = {{0, "Beside pointer"}, {1, "At pointer"}, {2, "Off"}};
    std::uint8_t answer = 0;
    Rect region;
    auto frame = [&](std::vector<InputEvent> events, std::span<const DropDownOption> opts, float width = 180) {
        l.f.run(std::move(events), [&](Ui& ui) {
            ui.child(Rect::from_min_size({10, 10}, {120, 300}), Direction::TopDown, [&](Ui& menu) {
                answer = labelled_drop_down(menu, width, "ui-measure-magnifier", "measure-magnifier", opts, 1, "At pointer");
                // Read after the call, because the drop-down may widen the region it is drawn in.
                region = menu.max_rect();
            });
        });
    };
    frame({}, options);
    // 255 stands for no pick, so no option may have that value.
    EXPECT_EQ(answer, 255);
    EXPECT_EQ(region.width(), 180.0f) << "a narrower region grows to the width";
    // The caption is drawn before the field, so it is the first text among the shapes.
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
    EXPECT_EQ(answer, 1) << "the current value picked is answered";
    frame({}, options, 60);
    // Asking for 60 points in a region of 120 must not shrink it.
    EXPECT_EQ(region.width(), 120.0f) << "a wider region keeps its width";
    l.f.ctx->open_combo(Id::from("measure-magnifier"), true);
    // An open list without options has to get through the frame, draw no entry and answer with no
    // pick.
    frame({}, {});
    EXPECT_EQ(answer, 255);
    EXPECT_TRUE(l.entries().empty());
}

TEST(OptionSources, CalibrationUnitsBackgroundsAndMessages) {
    Lists l;
    RowList<std::uint8_t> units;
    const ui::measure::CalibrationUnit all[] = {ui::measure::CalibrationUnit::Millimetres, ui::measure::CalibrationUnit::Centimetres,
                                                ui::measure::CalibrationUnit::Metres, ui::measure::CalibrationUnit::Inches,
                                                ui::measure::CalibrationUnit::Feet};
    // The list is moved in and handed back with the new rows appended, so the result has to be
    // assigned again.
    units = extend_options(std::move(units), all, *l.f.ctx);
    ASSERT_EQ(units.rows.size(), 5u);
    const char* symbols[] = {"mm", "cm", "m", "in", "ft"};
    for (std::size_t i = 0; i < 5; ++i) {
        // std::get throws if the row is a separator, so this also checks that each row is an
        // option.
        const auto& row = std::get<RowList<std::uint8_t>::Option>(units.rows[i]);
        EXPECT_EQ(row.label, symbols[i]);
        EXPECT_EQ(row.value, i) << "the row keeps the calibration unit's value";
    }
    EXPECT_EQ(extend_options(RowList<std::uint8_t>{}, std::span<const ui::measure::CalibrationUnit>{}, *l.f.ctx).rows.size(), 0u);

    // The current background decides whether the named one is offered. With 4 current, "Studio" is
    // left out. With 5 it follows as the sixth row, and with 5 but no name the list stays at five.
    auto plain = background_options(*l.f.ctx, 4, "Studio");
    ASSERT_EQ(plain.size(), 5u) << "a plain background is current";
    // Gradient comes before Sky although its value is higher, so code that uses rows must go by
    // the value and not by the index.
    EXPECT_EQ(plain[3], (std::pair<std::uint8_t, std::string>{4, "Gradient"}));
    EXPECT_EQ(plain[4], (std::pair<std::uint8_t, std::string>{3, "Sky"}));
    auto named = background_options(*l.f.ctx, 5, "Studio");
    ASSERT_EQ(named.size(), 6u);
    EXPECT_EQ(named[5], (std::pair<std::uint8_t, std::string>{5, "Studio"}));
    EXPECT_EQ(background_options(*l.f.ctx, 5, std::nullopt).size(), 5u);

    bool unlit = false;
    l.f.ctx->open_combo(Id::from("ui-viewer-lighting"), true);
    l.frame({}, [&](Ui& ui) { viewer_lighting_choice(ui, unlit); });
    EXPECT_EQ(l.field()->label, "Lit");
    // The entry is found in the frame before, where the list was opened by force. Picking it turns
    // the flag from false to true.
    l.frame(click(l.entry("Unlit inspection")), [&](Ui& ui) { viewer_lighting_choice(ui, unlit); });
    EXPECT_TRUE(unlit);
}

TEST(MeasureValues, UnitSymbolsAndValues) {
    Frames f;
    f.in_english();
    using U = ui::measure::ValueUnit;
    // The two bytes after the letters are the UTF-8 form of the superscript two.
    const std::pair<U, const char*> symbols[] = {{U::Millimetre, "mm"}, {U::Centimetre, "cm"}, {U::Metre, "m"},
                                                 {U::Foot, "ft"}, {U::Inch, "in"}, {U::SquareCentimetre, "cm\xC2\xB2"},
                                                 {U::SquareMetre, "m\xC2\xB2"}, {U::SquareFoot, "ft\xC2\xB2"}};
    for (auto [unit, symbol] : symbols) EXPECT_EQ(ui::measure::unit_symbol(*f.ctx, unit), symbol);
    // The number stands between the Unicode marks for a first strong isolate and its end, which
    // keep its direction apart from the text around it. The literal is split before 12 because a
    // hex escape would otherwise take in those digits as well.
    EXPECT_EQ(ui::measure::format_value(*f.ctx, U::Millimetre, "12"), "\xE2\x81\xA8" "12\xE2\x81\xA9 mm") << "the value stays isolated";
    EXPECT_EQ(ui::measure::measure_unit(ui::measure::CalibrationUnit::Inches), U::Inch);
    EXPECT_EQ(ui::measure::measure_unit(ui::measure::CalibrationUnit::Feet), U::Foot);
}

TEST(Store, LookupsUseTheStoredLocalization) {
    Frames f;
    // No localization has been stored yet, so the lookup gives a fixed English sentence and
    // doesn't fail.
    EXPECT_EQ(ui::text(*f.ctx, localization::UiMessage::text("ui-general")), "This message is unavailable. Please restart Tavlix.");
    f.in_english();
    EXPECT_EQ(ui::text(*f.ctx, localization::UiMessage::text("ui-general")), "General");
    // Filed under English but with a German text, so the result can't be mistaken for the catalog
    // stored before.
    const localization::CatalogRow rows[] = {{"en", "English", "ui-general = Allgemein\n"}};
    auto other = localization::Localization::load_from(rows, *localization::regional_formatter("en-US"));
    ASSERT_TRUE(other);
    // The same context and message are used before and after, so a changed text shows that lookups
    // go to the stored localization each time and keep no old answer.
    ui::store_localization(*f.ctx, *other);
    EXPECT_EQ(ui::text(*f.ctx, localization::UiMessage::text("ui-general")), "Allgemein") << "the second handle replaces the first";
}

}  // namespace
