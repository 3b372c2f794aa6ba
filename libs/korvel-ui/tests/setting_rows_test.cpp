// Setting rows over scripted frames with the English catalog: labelled rows, the stepper in the
// regional number format (en-US and de-DE), reset to default, headings, compact rows and the
// whole-number field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "korvel_ui/form_controls/headings.hpp"
#include "korvel_ui/form_controls/labelled_row.hpp"
#include "korvel_ui/form_controls/reset.hpp"
#include "korvel_ui/form_controls/setting_row.hpp"
#include "korvel_ui/form_controls/stepper.hpp"
#include "korvel_ui/form_controls/stepper_row.hpp"
#include "ui_frames.hpp"

namespace setting_rows_test {
namespace {

using namespace ui_test;
using namespace ui::form_controls;
using P = ui::theme::Palette;

// The marks placed around a name inserted into a message. Labels are compared as exact text, so
// expected strings need them too.
const std::string fsi = "\xE2\x81\xA8", pdi = "\xE2\x81\xA9";
std::string isolated(std::string_view s) { return fsi + std::string(s) + pdi; }

// Owns the context for one test with the English catalog loaded. The region selects the number
// format alone: with de-DE the words stay English while decimals get a comma.
struct Rows {
    Frames f;
    explicit Rows(std::string_view region = "en-US") { f.in_english(region); }
    // Runs `body` in a column `width` wide at (20, 20).
    FullOutput frame(std::vector<InputEvent> events, float width, const std::function<void(Ui&)>& body) {
        return f.run(std::move(events), [&](Ui& ui) { ui.child(Rect::from_min_size({20, 20}, {width, 700}), Direction::TopDown, body); });
    }
    // Returns the nth node with this role from the latest frame. The count drops only when the
    // role matches, because && skips the right side otherwise. With nth = 1 the first match lowers
    // it to 0 and the second is returned.
    std::optional<AccessNode> role(Role r, std::size_t nth = 0) const {
        for (const auto& n : f.ctx->access_records())
            if (n.role == r && nth-- == 0) return n;
        return std::nullopt;
    }
    std::vector<Shape> texts() const {
        std::vector<Shape> out;
        for (const auto& s : f.ctx->shapes())
            if (s.kind == Shape::Text) out.push_back(s);
        return out;
    }
    // Finds a drawn text by its whole content, so a label that also contained its unit would not
    // match. The shape is returned as a copy and stays usable after further frames.
    std::optional<Shape> text(std::string_view t) const {
        for (const auto& s : f.ctx->shapes())
            if (s.kind == Shape::Text && s.text == t) return s;
        return std::nullopt;
    }
    // Reads the handle from the context on each call, so a localisation stored between two frames
    // is passed to the next one.
    std::shared_ptr<const localization::Localization> l10n() const { return ui::ContextLocalization(*f.ctx).stored_localization(); }
};

TEST(LabelledRow, TwoColumnsFromFourHundredEightyPointsElseStacked) {
    Rows r;
    Rect value_region, next;
    // Draws one row and then a 10-point item, whose top edge reveals how much height the row took.
    // A content height of 0 leaves the value column without content.
    auto frame = [&](float width, float content_height) {
        r.frame({}, width, [&](Ui& ui) {
            labelled_row(ui, "ui-theme", "Theme", [&](Ui& v) {
                value_region = v.max_rect();
                if (content_height > 0) v.allocate({30, content_height});
            });
            next = ui.allocate({10, 10});
        });
    };
    // 480 itself already belongs to the two-column layout; 479.9 further down is the narrow side
    // of the same limit.
    frame(480, 20);
    const auto label = r.text("Theme");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text_style, TextStyle::Body);
    EXPECT_EQ(label->colour, ui::theme::light_palette().text);
    EXPECT_FLOAT_EQ(value_region.min.x - 20, 214.4f) << "the value column starts 0.43 × 480 + 8 in";
    EXPECT_FLOAT_EQ(label->rect.min.x, 20);
    EXPECT_FLOAT_EQ(label->rect.center().y, 40) << "centred on the 40-point band";
    EXPECT_EQ(next.min.y, 20 + 40 + 8.0f) << "the next item 40 + spacing below the band's top";
    frame(480, 0);
    EXPECT_EQ(next.min.y, 68.0f) << "whatever the value content's height";
    // Content 60 high centred on the band's middle at y = 40 runs from 10 to 70. It sticks out 10
    // above the band, and the next item starts at 70 + 8 = 78, not at 68.
    frame(480, 60);
    EXPECT_EQ(next.min.y, 20 + 50 + 8.0f) << "taller content is centred on the band and pushes the next item";

    frame(479.9f, 20);
    const auto caption = r.text("Theme");
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->text_style, TextStyle::Small);
    EXPECT_EQ(caption->colour, *Colour::from_hex("#565F6A"));
    EXPECT_GT(value_region.min.y, caption->rect.max.y) << "the value line below its caption";
    // An empty value is enough here, because only the caption's colour is checked; at 300 points
    // the row is stacked.
    r.frame({}, 300, [&](Ui& ui) {
        ui.style_scope([&](Style& s) { s = *r.f.ctx->style_of(Theme::Dark); }, [&](Ui& dark) { labelled_row(dark, "ui-theme", "Theme", [](Ui&) {}); });
    });
    EXPECT_EQ(r.text("Theme")->colour, *Colour::from_hex("#B8C2CF"));
}

// The split is made at the first space followed by an opening bracket, and closing brackets at the
// end are stripped, however many there are. "Scale (1 (a)) (b)" therefore gives the unit "1 (a))
// (b", with the inner brackets kept. Full-width brackets do not split, so such a label stays whole
// with an empty unit.
TEST(LabelledRow, LabelsSplitAtTheirUnit) {
    const std::pair<const char*, UnitLabel> cases[] = {
        {"Sun illuminance (lux)", {"Sun illuminance", "lux"}},
        {"Ambient fill", {"Ambient fill", ""}},
        {"Nearby preparation (tile rings)", {"Nearby preparation", "tile rings"}},
        {"\xE9\x82\xBB\xE8\xBF\x91\xE9\xA2\x84\xE5\x87\x86\xE5\xA4\x87\xEF\xBC\x88\xE7\x93\xA6\xE7\x89\x87\xEF\xBC\x89",
         {"\xE9\x82\xBB\xE8\xBF\x91\xE9\xA2\x84\xE5\x87\x86\xE5\xA4\x87\xEF\xBC\x88\xE7\x93\xA6\xE7\x89\x87\xEF\xBC\x89", ""}},
        {"Weight (kg)))", {"Weight", "kg"}},
        {"Scale (1 (a)) (b)", {"Scale", "1 (a)) (b"}},
        {"Transparency (%)", {"Transparency", "%"}},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(split_unit(text), want) << text;

    Rows r;
    NumberLabel seen;
    // The callback receives both forms of the label: the whole text and the unit to show behind
    // the number. The row itself draws the part before the unit.
    r.frame({}, 500, [&](Ui& ui) { labelled_row_with_unit(ui, "ui-nearby-preparation-tile-rings", [&](Ui&, const NumberLabel& l) { seen = l; }); });
    EXPECT_EQ(seen.whole, "Nearby preparation (tile rings)");
    EXPECT_EQ(seen.unit, "tile rings");
    EXPECT_TRUE(r.text("Nearby preparation"));
}

// One stepper in a left-to-right region.
struct Stepping {
    Rows r;
    explicit Stepping(std::string_view region = "en-US") : r(region) {}
    // `value` is a reference, so clamping, clicks and typed numbers reach the caller's variable.
    // The stepper keeps the name "Cache limit (GiB)" whatever unit is passed, which is how the
    // button lookup finds it in each test. T is deduced from value, min and max together, so the
    // bounds need exactly the value's type.
    template <class T>
    FullOutput frame(std::vector<InputEvent> events, T& value, T min, T max, StepSpec step, std::string_view unit = "GiB", float width = 240) {
        return r.f.run(std::move(events), [&](Ui& ui) {
            ui.child(Rect::from_min_size({20, 20}, {400, 40}), Direction::LeftToRight,
                     [&](Ui& row) { stepper(row, width, "Cache limit (GiB)", value, min, max, step, 8, r.l10n(), unit); });
        });
    }
    // Looks the button up in the latest frame by its full label. If it is missing, a default node
    // is returned, so the stepper has to be drawn once before a click can be aimed at a button.
    AccessNode button(std::string_view which) const {
        return r.f.node(std::string(which) + " " + isolated("Cache limit (GiB)")).value_or(AccessNode{});
    }
    AccessNode field() const { return r.role(Role::SpinButton).value_or(AccessNode{}); }
};

// The first number is the step, 1 or 0.1. With `tenths` the value 1 is shown with one decimal, as
// the typed-number test expects. The last member is optional and `counting` leaves it out.
const StepSpec whole{1, 0, 0}, counting{1, 0, std::nullopt}, tenths{0.1, 1, 1};

TEST(Stepper, ArithmeticAndStoringByValueType) {
    {
        Stepping s;
        float v = 0.3f;
        s.frame({}, v, 0.1f, 5.0f, tenths);
        EXPECT_EQ(s.field().label, "0.3 GiB");
        s.frame(click(s.button("Decrease").rect.center()), v, 0.1f, 5.0f, tenths);
        // 0.3f is 0.3000000119 in 64 bits; less 0.1 that is 0.2000000119. The neighbouring floats
        // are 0.2000000030 and 0.2000000179, and the second is nearer. The result is therefore not
        // 0.2f, although the field shows 0.2.
        EXPECT_EQ(static_cast<double>(v), 0.20000001788139343) << "64-bit arithmetic, then the nearest 32-bit float";
        s.frame({}, v, 0.1f, 5.0f, tenths);
        EXPECT_EQ(s.field().label, "0.2 GiB");
        // 0.15 less 0.1 would be 0.05, below the minimum, so the step is cut short at 0.1 instead
        // of being refused.
        float low = 0.15f;
        s.frame({}, low, 0.1f, 5.0f, tenths);
        s.frame(click(s.button("Decrease").rect.center()), low, 0.1f, 5.0f, tenths);
        EXPECT_EQ(low, 0.1f) << "stops at the bound";
    }
    {
        Stepping de("de-DE");
        float v = 0.3f;
        de.frame({}, v, 0.1f, 5.0f, tenths);
        de.frame(click(de.button("Decrease").rect.center()), v, 0.1f, 5.0f, tenths);
        de.frame({}, v, 0.1f, 5.0f, tenths);
        EXPECT_EQ(de.field().label, "0,2 GiB");
    }
    Stepping s;
    std::uint8_t rings = 3;
    // The braces give each bound the type std::uint8_t; plain literals would be int and the
    // template argument could not be deduced.
    s.frame({}, rings, std::uint8_t{0}, std::uint8_t{4}, counting, "tile rings");
    EXPECT_EQ(s.field().label, "3 tile rings");
    s.frame(click(s.button("Increase").rect.center()), rings, std::uint8_t{0}, std::uint8_t{4}, counting, "tile rings");
    EXPECT_EQ(rings, 4);
    s.frame({}, rings, std::uint8_t{0}, std::uint8_t{4}, counting, "tile rings");
    EXPECT_FALSE(s.button("Increase").enabled) << "at the upper bound";
    EXPECT_TRUE(s.button("Decrease").enabled);
    float fill = 2;
    s.frame({}, fill, 0.0f, 2000.0f, counting, "");
    EXPECT_EQ(s.field().label, "2") << "no space without a unit";
    EXPECT_EQ(s.button("Decrease").label, "Decrease " + isolated("Cache limit (GiB)"));
    EXPECT_EQ(s.button("Increase").label, "Increase " + isolated("Cache limit (GiB)"));

    // Out-of-range values move to the nearer bound when first drawn.
    float direction = 400;
    s.frame({}, direction, 0.0f, 360.0f, whole);
    EXPECT_EQ(direction, 360.0f);
    // The parts run in the order decrease, field, increase, and the clamp falls between the two
    // buttons. The increase therefore sees 360, equal to the maximum, while the decrease was
    // decided on 400.
    EXPECT_FALSE(s.button("Increase").enabled) << "tested on the clamped value";
    EXPECT_TRUE(s.button("Decrease").enabled) << "tested on the value it was given";
    // The same clamp from below: 0 becomes 1 merely by being drawn, without any input.
    std::uint16_t limit = 0;
    s.frame({}, limit, std::uint16_t{1}, std::uint16_t{64}, counting);
    EXPECT_EQ(limit, 1);
    // With equal bounds the value is at both ends at once, so neither button has anywhere to go.
    float fixed = 5;
    s.frame({}, fixed, 5.0f, 5.0f, whole);
    EXPECT_FALSE(s.button("Decrease").enabled);
    EXPECT_FALSE(s.button("Increase").enabled);
    // At the narrowest row width the field keeps 24 points.
    std::uint8_t opacity = 50;
    // 80 less 10 leaves 70, and the two buttons with their gaps need 2 × (8 + 32) = 80, which
    // would leave the field -10. The minimum of 24 applies instead. At 240 the same sum gives 230
    // - 80 = 150.
    s.frame({}, opacity, std::uint8_t{0}, std::uint8_t{100}, counting, "%", 80);
    EXPECT_EQ(s.field().rect.width(), 24.0f);
    EXPECT_EQ(s.field().rect.height(), 32.0f);
    s.frame({}, opacity, std::uint8_t{0}, std::uint8_t{100}, counting, "%", 240);
    EXPECT_EQ(s.field().rect.width(), 230 - 2 * (8 + 32.0f));
    EXPECT_EQ(s.button("Decrease").rect.size(), (Vec2{32, 32}));
}

TEST(Stepper, TypedNumbersInTheRegionalFormat) {
    Stepping de("de-DE");
    float v = 1;
    auto frame = [&](std::vector<InputEvent> events) { return de.frame(std::move(events), v, 0.1f, 5.0f, tenths); };
    frame({});
    frame(click(de.field().rect.center()));
    // This extra frame draws the field in its editing state, where the unit is gone and the text
    // is selected. The next typed text therefore replaces "1,0" instead of being added to it.
    frame({});
    EXPECT_EQ(de.field().label, "1,0") << "editing shows the number alone, selected";
    frame({TextEvent{"2,5"}});
    frame({press(Key::Enter)});
    EXPECT_EQ(v, 2.5f);
    // The format it started with stays while the field keeps focus, even when the setting changes.
    frame(click(de.field().rect.center()));
    // The new format is stored while the field has focus. The typed "3,5" still has to be read
    // with the comma as decimal mark, or an edit begun in one format would be finished in another.
    ui::store_localization(*de.r.f.ctx, english("en-US"));
    frame({TextEvent{"3,5"}});
    frame({press(Key::Enter)});
    EXPECT_EQ(v, 3.5f);
    frame({});
    EXPECT_EQ(de.field().label, "3,5 GiB");
    // Moving the focus away ends the hold on the old format. Enter alone did not, as the label
    // with a comma just before shows.
    frame({press(Key::Tab)});
    frame({});
    EXPECT_EQ(de.field().label, "3.5 GiB") << "after the field lost focus the current format applies";
    // Letters leave the value; Escape restores it.
    frame(click(de.field().rect.center()));
    // Text that is no number is dropped on Enter, and the value stays at 3.5.
    frame({TextEvent{"abc"}});
    frame({press(Key::Enter)});
    EXPECT_EQ(v, 3.5f);
    frame(click(de.field().rect.center()));
    // "4" would be a valid number within the range, so the unchanged 3.5 is due to Escape alone.
    frame({TextEvent{"4"}});
    frame({press(Key::Escape)});
    EXPECT_EQ(v, 3.5f);
    // Backspace, Home and Delete edit the text.
    frame(click(de.field().rect.center()));
    // The keys of one frame are applied in order. The text starts as "3.5": End and Backspace
    // leave "3.", typing gives "3.2", Home and Delete leave ".2", and the 1 goes in front, so
    // Enter takes "1.2". End also lifts the selection, without which Backspace would remove the
    // whole text.
    frame({press(Key::End), press(Key::Backspace), TextEvent{"2"}, press(Key::Home), press(Key::Delete), TextEvent{"1"}, press(Key::Enter)});
    EXPECT_EQ(v, 1.2f);
}

TEST(Stepper, ADecreaseAndTypedTextInOneFrame) {
    Stepping s;
    std::uint8_t v = 10;
    auto frame = [&](std::vector<InputEvent> events) { return s.frame(std::move(events), v, std::uint8_t{0}, std::uint8_t{20}, counting); };
    frame({});
    frame(click(s.field().rect.center()));
    // The 20 is typed but not confirmed with Enter, so the value is still 10 when the decrease is
    // clicked.
    frame({TextEvent{"20"}});
    // The click also takes the focus from the field, which makes it take over its pending text.
    // Since that happens after the decrease has acted, the typed 20 replaces the decreased value.
    // 20 is also the maximum, so the increase ends up disabled in this frame.
    frame(click(s.button("Decrease").rect.center()));
    EXPECT_EQ(v, 20) << "the field, drawn after the decrease, takes the typed number";
    EXPECT_FALSE(s.button("Increase").enabled) << "the increase sees the value as the field left it";
}

TEST(ResetField, DisabledAtTheDefaultAndRestoringIt) {
    Rows r;
    std::uint16_t limit = 8;
    bool disabled = false;
    auto frame = [&](std::vector<InputEvent> events) {
        return r.frame(std::move(events), 300, [&](Ui& ui) {
            // `disabled` is captured by reference, so setting it later in the test switches the
            // whole row off from the next frame on.
            ui.disabled_scope(disabled, [&](Ui& row) {
                labelled_row_with_unit(row, "ui-cache-limit-gib", [&](Ui& v, const NumberLabel& l) {
                    // The stepper comes before the reset button and both work on the same `limit`.
                    // What the stepper changes is seen by the reset in the same frame, while a
                    // reset reaches the stepper one frame later.
                    stepper_with_reset(v, r.l10n(), limit, std::uint16_t{1}, std::uint16_t{64}, counting, l.whole, l.unit, std::uint16_t{8}, l.message);
                });
            });
        });
    };
    const std::string reset_text = "Reset " + isolated("Cache limit (GiB)") + " to default";
    // Searches again on each call, so it describes the latest frame. A missing button would give a
    // default node, which is why its presence is asserted before its state is checked.
    auto reset = [&] { return r.f.node(reset_text).value_or(AccessNode{}); };
    frame({});
    ASSERT_TRUE(r.f.node(reset_text));
    EXPECT_FALSE(reset().enabled);
    auto fill = std::find_if(r.f.ctx->shapes().begin(), r.f.ctx->shapes().end(), [&](const Shape& s) { return s.kind == Shape::RectFilled && s.rect == reset().rect; });
    ASSERT_NE(fill, r.f.ctx->shapes().end());
    EXPECT_EQ(fill->colour, ui::theme::light_palette().background) << "the disabled look";
    // Hovering the disabled button still shows its text.
    frame({move_to(reset().rect.center())});
    // The pointer stays still for eleven more frames before the tooltip is looked for, since it is
    // not required to appear at once.
    for (int i = 0; i < 11; ++i) frame({});
    const Id reset_id = reset().id;
    // The tooltip's layer is named after the id of the button it belongs to, so the id has to be
    // read from the drawn button first.
    auto tip = r.f.shapes_in("tavlix-tooltip#" + std::to_string(reset_id.value));
    ASSERT_FALSE(tip.empty());
    EXPECT_EQ(tip.back().text, reset_text);

    // The stepper's frame: 1-point text_secondary outline around W − 10 of content, 4 in.
    auto frame_stroke = std::find_if(r.f.ctx->shapes().begin(), r.f.ctx->shapes().end(),
                                     [](const Shape& s) { return s.kind == Shape::RectStroke && s.corners == CornerRadius::same(4); });
    ASSERT_NE(frame_stroke, r.f.ctx->shapes().end());
    EXPECT_EQ(frame_stroke->colour, *Colour::from_hex("#565F6A"));
    // W is the 300 available less 40, and at least 80, so 260. The outline is then 260 - 10 of
    // content + 8 of padding + 2 of stroke = 260, exactly W.
    const float w = std::max(300 - 40.0f, 80.0f);
    EXPECT_FLOAT_EQ(frame_stroke->rect.width(), w - 10 + 2 * 4 + 2);

    // "+" gives 9 and enables the reset in the same frame.
    const Vec2 plus = r.f.node("Increase " + isolated("Cache limit (GiB)"))->rect.center();
    frame(click(plus));
    EXPECT_EQ(limit, 9);
    EXPECT_TRUE(reset().enabled);
    // The reset writes 8 after the stepper was drawn: the field still shows 9 in that frame.
    frame(click(reset().rect.center()));
    EXPECT_EQ(limit, 8);
    EXPECT_EQ(r.role(Role::SpinButton)->label, "9 GiB");
    // At the start of this frame the value is already 8, so the button is drawn disabled and the
    // click has no effect. The field has caught up and shows 8.
    frame(click(reset().rect.center()));
    EXPECT_EQ(limit, 8);
    EXPECT_FALSE(reset().enabled) << "the second click finds it disabled";
    EXPECT_EQ(r.role(Role::SpinButton)->label, "8 GiB");

    // A disabled caller region disables it even when the value differs.
    limit = 20;
    disabled = true;
    frame({});
    EXPECT_FALSE(reset().enabled);
    EXPECT_FALSE(r.role(Role::SpinButton)->enabled);
}

TEST(ResetField, ChoicesAndTheOtherMembers) {
    Rows r;
    const SettingOption<std::uint8_t> themes[] = {{0, "ui-light"}, {1, "ui-dark"}, {2, "ui-system"}};
    // 7 is not among the options, so the field shows the placeholder. It also differs from the
    // default 2, so the reset is available as a way back to a listed choice.
    std::uint8_t theme = 7;
    r.frame({}, 300, [&](Ui& ui) { choice_with_reset(ui, "ui-theme", themes, theme, std::uint8_t{2}); });
    EXPECT_EQ(r.role(Role::ComboBox)->label, "Unavailable");
    const std::string reset_theme = "Reset " + isolated("Theme") + " to default";
    EXPECT_TRUE(r.f.node(reset_theme)->enabled);
    EXPECT_EQ(r.role(Role::ComboBox)->rect.width(), 260.0f) << "the available width less 40";
    // The click position is taken from the frame before, and the same row is drawn again to
    // receive it. The reset writes the default 2 straight into `theme`.
    r.frame(click(r.f.node(reset_theme)->rect.center()), 300, [&](Ui& ui) { choice_with_reset(ui, "ui-theme", themes, theme, std::uint8_t{2}); });
    EXPECT_EQ(theme, 2);
    // These texts are no message ids, and they are shown as written instead of the text for an
    // unknown message.
    const SettingOption<std::uint16_t> scales[] = {{100, "100 %"}, {125, "125 %"}};
    std::uint16_t scale = 125;
    r.frame({}, 300, [&](Ui& ui) { choice_with_reset(ui, "ui-interface-scale", scales, scale, std::uint16_t{100}); });
    EXPECT_EQ(r.role(Role::ComboBox)->label, "125 %") << "literal texts";

    // Floats: a value that is not a number differs from every default.
    float nan = std::nanf(""), one = 1;
    r.frame({}, 300, [&](Ui& ui) { reset_field(ui, nan, 1.0f, "ui-ambient-fill"); });
    EXPECT_TRUE(r.role(Role::Button)->enabled);
    r.frame({}, 300, [&](Ui& ui) { reset_field(ui, one, 1.0f, "ui-ambient-fill"); });
    EXPECT_FALSE(r.role(Role::Button)->enabled);
}

TEST(Headings, SemiboldTitlesAndTheirGap) {
    Rows r;
    // The title adds whatever the item spacing lacks to reach 8, and nothing once it is 8 or more:
    // 4 gets 4 extra, 12 gets none. With 7.98 the missing 0.02 becomes 0.03125, which is 1/32, so
    // the extra comes in steps of that size.
    for (auto [spacing, gap] : {std::pair{4.0f, 4.0f}, {8.0f, 0.0f}, {12.0f, 0.0f}, {7.98f, 0.03125f}}) {
        Rect title_rect, next;
        r.frame({}, 400, [&](Ui& ui) {
            // The spacing is changed inside the scope, and the next item has to be allocated in
            // there as well, or the measured distance would use the outer spacing.
            ui.style_scope([&](Style& s) { s.item_spacing.y = spacing; },
                           [&](Ui& spaced) {
                               section_title(spaced, "Appearance");
                               next = spaced.allocate({10, 10});
                           });
        });
        const auto title = r.text("Appearance");
        ASSERT_TRUE(title);
        EXPECT_EQ(title->format, semibold("x", 16).format);
        EXPECT_FLOAT_EQ(next.min.y - title->rect.max.y, spacing + gap) << spacing;
    }
    EXPECT_EQ(semibold("Title", 20).format.family, FontFamily::named("Tavlix Semibold"));
    // Called without a size, the label comes out at 16 points, as the section title does.
    r.frame({}, 400, [&](Ui& ui) { strong_label(ui, "ui-theme"); });
    EXPECT_EQ(r.text("Theme")->format.size, 16.0f);
}

TEST(SettingRow, CompactRowsWrapTheirLabelAndKeepTheirOwnState) {
    Rows r;
    std::vector<Response> values;
    Rect after;
    auto frame = [&](std::vector<InputEvent> events) {
        // The body appends one response per row, so without clearing, values[0] would still be the
        // response from the first frame.
        values.clear();
        r.frame(std::move(events), 160, [&](Ui& ui) {
            // Both rows run the same callback, which asks for an automatic id. The ids must still
            // differ, or the two values would share focus and clicks, so each row has to provide
            // its own id scope.
            for (auto message : {"ui-show-navigation-help-when-opening-models", "ui-summer-time"})
                values.push_back(setting_row(ui, message, 18, [](Ui& column) {
                    return column.interact(column.allocate({18, 18}), column.next_auto_id(), Sense::clickable());
                }));
            after = ui.allocate({10, 10});
        });
    };
    frame({});
    const auto long_label = r.text("Show navigation help when opening models");
    ASSERT_TRUE(long_label);
    EXPECT_GT(long_label->rect.height(), 40.0f) << "wrapped at its column";
    // The column runs from x = 20 to 180, so an 18-point value starts at 162. In the first 32
    // points it is centred at 20 + (32 - 18) / 2 = 27 and ends at 45, even though the wrapped
    // label is taller.
    EXPECT_EQ(values[0].rect, (Rect{{162, 27}, {180, 45}})) << "the value at the right edge, centred in the first 32 points";
    EXPECT_GT(values[1].rect.min.y, long_label->rect.max.y) << "the next row starts below the label";
    EXPECT_NE(values[0].id, values[1].id);
    // The value is drawn without a label of its own, so the row's text has to reach the access
    // records some other way for this node to be found.
    const auto first = std::find_if(r.f.ctx->access_records().begin(), r.f.ctx->access_records().end(),
                                    [&](const AccessNode& n) { return n.label == "Show navigation help when opening models"; });
    ASSERT_NE(first, r.f.ctx->access_records().end());
    // One Tab reaches the first value, and the responses are read from a further frame. The second
    // value staying without focus confirms that the two rows keep separate state.
    frame({press(Key::Tab)});
    frame({});
    EXPECT_TRUE(values[0].has_focus);
    EXPECT_FALSE(values[1].has_focus);
}

TEST(WholeNumberField, ClampedWholeNumbersInTheRegionalFormat) {
    Rows de("de-DE");
    std::uint32_t seconds = 30;
    // The suffix " s" brings its own space, unlike the stepper's unit, which is passed bare. `max`
    // can vary per frame, so the later part of the test can use numbers above 600.
    auto frame = [&](std::vector<InputEvent> events, std::uint32_t max = 600) {
        de.frame(std::move(events), 300, [&](Ui& ui) { whole_number_field(ui, seconds, " s", 1, max); });
    };
    frame({});
    // A copy, because its rectangle is used again for clicks many frames later; the field keeps
    // its place and its size of 80 by 32.
    const AccessNode field = *de.role(Role::SpinButton);
    EXPECT_EQ(field.rect.size(), (Vec2{80, 32}));
    EXPECT_EQ(field.label, "30 s");
    auto outline = std::find_if(de.f.ctx->shapes().begin(), de.f.ctx->shapes().end(), [&](const Shape& s) { return s.kind == Shape::RectStroke && s.rect == field.rect; });
    ASSERT_NE(outline, de.f.ctx->shapes().end());
    EXPECT_EQ(outline->colour, ui::theme::light_palette().text_secondary);
    frame(click(field.rect.center()));
    // With the de-DE comma this reads as 12.7, and the result 12 shows that the fraction is cut
    // off and not rounded up to 13.
    frame({TextEvent{"12,7"}, press(Key::Enter)});
    EXPECT_EQ(seconds, 12u) << "the fraction dropped";
    // The value is set from outside and no input follows, so drawing the field is enough to bring
    // it back into the range.
    seconds = 700;
    frame({});
    EXPECT_EQ(seconds, 600u) << "a value past the range is written back at the bound";
    seconds = 4321;
    frame({}, 5000);
    const std::string shown = de.role(Role::SpinButton)->label;
    EXPECT_EQ(shown, "4321 s") << "whole numbers, ungrouped";
    // Set to 1 first, so the 4321 at the end can only come from the typed text.
    seconds = 1;
    frame(click(field.rect.center()), 5000);
    // The last two characters are the suffix " s", so what is typed is the bare "4321". The
    // field's own output has to be accepted as its input.
    frame({TextEvent{shown.substr(0, shown.size() - 2)}, press(Key::Enter)}, 5000);
    EXPECT_EQ(seconds, 4321u) << "its own text reads back to the same number";
}

}  // namespace
}  // namespace setting_rows_test
