// The choice control and the segmented control over scripted frames with the English catalog.
#include <gtest/gtest.h>

#include <algorithm>

#include "korvel_ui/form_controls/choice.hpp"
#include "korvel_ui/form_controls/segmented.hpp"
#include "ui_frames.hpp"

namespace choice_test {
namespace {

using namespace ui_test;
using ui::form_controls::ChoiceOption;
using ui::form_controls::Segment;
using P = ui::theme::Palette;

// The values 0 to 4 equal the positions here, so a result can be read as an index into this row.
// Storage, value 3, is the one option disabled through the third member; the keyboard and press
// checks rely on it sitting between Models and Advanced.
const ChoiceOption tabs[] = {
    {"ui-general", 0}, {"ui-drawings", 1}, {"ui-models", 2}, {"ui-storage", 3, false}, {"ui-advanced", 4},
};

// Runs the choice control in one fixed child region and keeps what it returned. The result is
// never written back to `current`, so a test that wants a choice to stick has to assign `current`
// itself before the next frame.
struct Tabs {
    Frames f;
    std::uint8_t current = 1;
    std::uint8_t result = 0;
    float width = 800;
    Direction direction = Direction::TopDown;
    Tabs() { f.in_english(); }
    FullOutput frame(std::vector<InputEvent> events = {}) {
        return f.run(std::move(events), [&](Ui& ui) {
            ui.child(Rect::from_min_size({10, 10}, {width, 100}), direction == Direction::RightToLeft ? Direction::RightToLeft : Direction::TopDown,
                     [&](Ui& region) { result = ui::form_controls::choice(region, current, tabs); });
        });
    }
    // A label that no node carries yields the rect of a default node instead of stopping the test,
    // which is why the first test asserts a positive rect before comparing positions.
    Rect rect(std::string_view label) const { return f.node(label).value_or(AccessNode{}).rect; }
    // Collects what the last frame painted for one option, in paint order. Fills must match the
    // rect exactly, while a text counts by its centre and a line by its first point, since both
    // are smaller than the option they belong to.
    std::vector<Shape> shapes_at(Rect r) const {
        std::vector<Shape> out;
        for (const auto& s : f.ctx->shapes())
            if (s.rect == r || (s.kind == Shape::Text && r.contains(s.rect.center())) || (s.kind == Shape::Line && r.contains(s.rect.min))) out.push_back(s);
        return out;
    }
    // The first fill painted with exactly this rect, or nullopt when there is none. An idle option
    // therefore reads as nullopt, not as some background colour.
    std::optional<Colour> fill(Rect r) const {
        for (const auto& s : shapes_at(r))
            if (s.kind == Shape::RectFilled) return s.colour;
        return std::nullopt;
    }
};

TEST(Choice, OptionsLookAndClicks) {
    Tabs t;
    t.frame();
    const P& p = ui::theme::light_palette();
    // Laid out left to right, each 24 wider than its text and 32 high, the text 12 in.
    const Rect general = t.rect("General"), drawings = t.rect("Drawings");
    ASSERT_TRUE(general.is_positive());
    EXPECT_EQ(general.min, (Vec2{10, 10}));
    EXPECT_EQ(drawings.min.x, general.max.x + 8);
    EXPECT_EQ(general.height(), 32.0f);
    // Falls back to a blank shape when the option has no text, so a missing label shows up as a
    // failed comparison of text or colour.
    auto text = [&](Rect r) {
        for (const auto& s : t.shapes_at(r))
            if (s.kind == Shape::Text) return s;
        return Shape{Shape::Text, {}, {}, {}};
    };
    EXPECT_EQ(text(general).text, "General");
    EXPECT_FLOAT_EQ(general.width(), text(general).rect.width() + 24);
    EXPECT_EQ(text(general).rect.min.x, general.min.x + 12);
    EXPECT_EQ(text(general).colour, p.text);
    // The selected option: tint fill and the 3-point accent underline 12 in, 2 above the bottom.
    EXPECT_EQ(t.fill(drawings), p.tint);
    EXPECT_EQ(t.fill(general), std::nullopt);
    // Takes the first line of the whole frame, whichever option painted it; the rect check below
    // then ties it to Drawings, the option whose value equals `current`.
    auto underline = std::find_if(t.f.ctx->shapes().begin(), t.f.ctx->shapes().end(), [](const Shape& s) { return s.kind == Shape::Line; });
    ASSERT_NE(underline, t.f.ctx->shapes().end());
    EXPECT_EQ(underline->rect, (Rect{{drawings.min.x + 12, drawings.max.y - 2}, {drawings.max.x - 12, drawings.max.y - 2}}));
    EXPECT_EQ(underline->width, 3.0f);
    EXPECT_EQ(underline->colour, p.accent);

    // Hover, a held press, the release that chooses.
    t.frame({move_to(general.center())});
    EXPECT_EQ(t.fill(general), p.tint);
    t.frame({move_to(drawings.center())});
    EXPECT_EQ(t.fill(drawings), p.tint_strong) << "hovered and selected";
    t.frame({move_to(general.center()), button_down(general.center())});
    EXPECT_EQ(t.fill(general), p.tint_pressed);
    // The button is still down, so the control keeps returning the current value 1. The value 0
    // comes with the release in the next frame.
    EXPECT_EQ(t.result, 1);
    auto out = t.frame({button_up(general.center())});
    EXPECT_EQ(t.result, 0);
    EXPECT_TRUE(out.repaint_delay) << "a new choice asks for the next frame";
    // Makes General the current option by hand, so that the next click lands on an option that is
    // already selected.
    t.current = 0;
    out = t.frame(click(general.center()));
    EXPECT_EQ(t.result, 0);
    EXPECT_FALSE(out.repaint_delay) << "re-clicking the selected option asks for nothing";

    // Disabled: no fill even pressed, text_disabled, never chosen, passed over by Tab.
    const Rect storage = t.rect("Storage");
    // Press and release go in separate frames, as for General above, so the look while held can be
    // checked before the release gets its chance to choose.
    t.frame({move_to(storage.center()), button_down(storage.center())});
    EXPECT_EQ(t.fill(storage), std::nullopt);
    EXPECT_EQ(text(storage).colour, p.text_disabled);
    t.frame({button_up(storage.center())});
    // The result is still the current value 0 and not Storage's 3.
    EXPECT_EQ(t.result, 0);
    EXPECT_FALSE(t.f.node("Storage")->enabled) << "still announced, marked disabled";
}

TEST(Choice, KeyboardChoosesTheFocusedOptionWithItsRing) {
    Tabs t;
    t.frame();
    // One Tab per frame moves the focus from General to Drawings to Models. The outputs of these
    // frames are dropped; the focus event checked below is read from the frame that follows the
    // last press.
    for (int i = 0; i < 3; ++i) t.frame({press(Key::Tab)});
    auto gained = t.frame();
    ASSERT_EQ(gained.events.size(), 1u);
    EXPECT_EQ(gained.events[0].kind, WidgetEvent::FocusGained);
    EXPECT_EQ(gained.events[0].info.label, "Models");
    t.frame();
    const Rect models = t.rect("Models");
    EXPECT_TRUE(t.f.node("Models")->focused);
    auto ring = std::find_if(t.f.ctx->shapes().begin(), t.f.ctx->shapes().end(),
                             [](const Shape& s) { return s.kind == Shape::RectStroke && s.stroke_kind == StrokeKind::Outside; });
    ASSERT_NE(ring, t.f.ctx->shapes().end());
    // The ring lies 2 outside the option on all four sides, so it never shares the option's own
    // rect and `shapes_at` would not find it; hence the search by stroke kind.
    EXPECT_EQ(ring->rect, (Rect{{models.min.x - 2, models.min.y - 2}, {models.max.x + 2, models.max.y + 2}}));
    EXPECT_EQ(ring->colour, ui::theme::light_palette().accent);
    auto out = t.frame({press(Key::Enter)});
    EXPECT_EQ(t.result, 2);
    ASSERT_EQ(out.events.size(), 1u);
    // `current` is still 1 while Enter is handled, so the event describes Models as not selected
    // even though the same frame returns 2.
    EXPECT_EQ(out.events[0].info.selected, false) << "the state before the click";
    // From Models, one Tab has to land on Advanced, value 4. Stopping at Storage would leave Space
    // without a choice, and the result would be the current value 1.
    t.frame({press(Key::Tab)});
    t.frame({press(Key::Space)});
    EXPECT_EQ(t.result, 4) << "Tab passed over the disabled option";
    // A click hides the ring.
    t.frame(click({700, 90}));
    t.frame();
    EXPECT_TRUE(std::none_of(t.f.ctx->shapes().begin(), t.f.ctx->shapes().end(),
                             [](const Shape& s) { return s.kind == Shape::RectStroke && s.stroke_kind == StrokeKind::Outside; }));
}

TEST(Choice, NarrowAndRightToLeftRows) {
    Tabs t;
    // Five paddings of 24 and four gaps of 8 already take 152 of these 200, so the five labels
    // cannot all be shown in full.
    t.width = 200;
    t.frame();
    std::vector<AccessNode> options;
    // Nodes are looked up by the full label although the painted text may be cut: shortening
    // affects what is drawn, not what is announced.
    for (auto label : {"General", "Drawings", "Models", "Storage", "Advanced"}) options.push_back(*t.f.node(label));
    std::vector<Shape> texts;
    for (const auto& s : t.f.ctx->shapes())
        if (s.kind == Shape::Text) texts.push_back(s);
    // Options and texts are paired by index from here on, which needs exactly one text per option,
    // the disabled one included.
    ASSERT_EQ(texts.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(options[i].rect.width(), texts[i].rect.width() + 24) << i;
    EXPECT_EQ(texts[0].text, "General");
    EXPECT_TRUE(texts[2].text.ends_with("\xE2\x80\xA6")) << texts[2].text;
    EXPECT_EQ(texts[4].text, "\xE2\x80\xA6") << "no room left: the ellipsis alone";
    EXPECT_GT(options[1].rect.width(), options[2].rect.width()) << "later options get shorter";

    Tabs rtl;
    rtl.direction = Direction::RightToLeft;
    rtl.frame();
    // The region starts at 10 and is 800 wide by default, so its right edge is 810.
    EXPECT_EQ(rtl.rect("General").max.x, 810.0f) << "the first option at the right edge";
    EXPECT_LT(rtl.rect("Drawings").max.x, rtl.rect("General").min.x);
}

TEST(Choice, EmptyTextShowsItsFillButNoUnderline) {
    const localization::CatalogRow rows[] = {{"en", "English", "blank = { \"\" }\n"}};
    auto formatter = localization::regional_formatter("en-US");
    ASSERT_TRUE(formatter);
    auto l10n = localization::Localization::load_from(rows, *formatter);
    ASSERT_TRUE(l10n);
    Frames f;
    // This test skips `in_english()` and stores its own one-entry catalog, which has to be in the
    // context before the frame resolves the label.
    ui::store_localization(*f.ctx, *l10n);
    // The value 7 is also passed as the current one, so the option is selected and gets a fill. It
    // also shows that values need not match positions.
    const ChoiceOption blank[] = {{"blank", 7}};
    f.run([&](Ui& ui) { ui::form_controls::choice(ui, 7, blank); });
    const auto& shapes = f.ctx->shapes();
    auto fill = std::find_if(shapes.begin(), shapes.end(), [](const Shape& s) { return s.kind == Shape::RectFilled; });
    ASSERT_NE(fill, shapes.end());
    // The size is the padding alone, 12 on each side. An underline set 12 in from both edges would
    // have no length left, and none is painted.
    EXPECT_EQ(fill->rect.size(), (Vec2{24, 32}));
    EXPECT_TRUE(std::none_of(shapes.begin(), shapes.end(), [](const Shape& s) { return s.kind == Shape::Line || s.kind == Shape::Text; }));
}

const Segment views[] = {{0, ui::Icon::List, "ui-list"}, {1, ui::Icon::Grid, "ui-thumbnails"}};

// Counterpart of `Tabs` for the segmented control. The current value is an argument of each frame,
// while width and enabled state persist until a test changes them.
struct Switch {
    Frames f;
    float width = 320;
    bool enabled = true;
    std::uint8_t result = 0;
    Switch() { f.in_english(); }
    void frame(std::span<const Segment> segments, std::uint8_t current, std::vector<InputEvent> events = {}) {
        f.run(std::move(events), [&](Ui& ui) {
            ui.child(Rect::from_min_size({20, 20}, {width, 100}), Direction::TopDown,
                     [&](Ui& region) { result = ui::form_controls::segmented(region, current, segments, enabled); });
        });
    }
    // Keeps paint order, which the tests index into: the track is fill 0, and a segment's fill
    // follows it.
    std::vector<Shape> all(Shape::Kind kind) const {
        std::vector<Shape> out;
        for (const auto& s : f.ctx->shapes())
            if (s.kind == kind) out.push_back(s);
        return out;
    }
};

TEST(Segmented, TrackSegmentsAndLooks) {
    const P& p = ui::theme::light_palette();
    Switch s;
    s.frame({}, 0);
    ASSERT_EQ(s.all(Shape::RectFilled).size(), 1u) << "no segments: the track alone";
    EXPECT_EQ(s.all(Shape::RectFilled)[0].rect, (Rect{{20, 20}, {340, 52}}));
    EXPECT_EQ(s.all(Shape::RectFilled)[0].colour, p.background);
    EXPECT_EQ(s.all(Shape::RectFilled)[0].radius, 8.0f);
    EXPECT_EQ(s.result, 0);

    s.frame(std::span(views, 1), 0);
    // The inner area is the track less 2 on every side: 320 by 32 becomes 316 by 28.
    EXPECT_EQ(s.f.node("List")->rect, (Rect{{22, 22}, {338, 50}})) << "one segment spans the inner area";

    s.frame(views, 1);
    const Rect list = s.f.node("List")->rect, thumbs = s.f.node("Thumbnails")->rect;
    // Two segments share the 316 after one gap of 2, so each is 157 wide: List runs from 22 to 179
    // and Thumbnails from 181 to 338.
    EXPECT_FLOAT_EQ(list.width(), (316 - 2) / 2.0f);
    EXPECT_FLOAT_EQ(thumbs.min.x, list.max.x + 2);
    EXPECT_EQ(s.f.node("Thumbnails")->toggled, true);
    auto selected = s.all(Shape::RectFilled);
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[1].rect, thumbs);
    EXPECT_EQ(selected[1].colour, p.surface);
    auto outlines = s.all(Shape::RectStroke);
    std::erase_if(outlines, [](const Shape& o) { return o.stroke_kind != StrokeKind::Inside; });  // the Grid icon's squares
    ASSERT_EQ(outlines.size(), 1u);
    EXPECT_EQ(outlines[0].rect, thumbs);
    EXPECT_EQ(outlines[0].colour, p.border);
    auto texts = s.all(Shape::Text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].colour, p.text_secondary) << "idle, not selected";
    EXPECT_EQ(texts[1].colour, p.text);
    // The icon and text block centred: icon at the block's left, text 24 further.
    const float block = texts[0].rect.width() + 24;
    auto paths = s.all(Shape::Path);
    ASSERT_FALSE(paths.empty());
    EXPECT_FLOAT_EQ(texts[0].rect.min.x, list.center().x - block / 2 + 24);

    // Hover, click; a current value no segment has selects none.
    s.frame(views, 1, {move_to(list.center())});
    // Fill 1 is now List's hover tint, because List is painted before the selected Thumbnails.
    EXPECT_EQ(s.all(Shape::RectFilled)[1].colour, p.tint);
    s.frame(views, 1, click(list.center()));
    EXPECT_EQ(s.result, 0);
    // The pointer is moved away in the same frame; left over List, it would add a hover fill and
    // the count would not be the track alone.
    s.frame(views, 9, {move_to({700, 500})});
    EXPECT_EQ(s.all(Shape::RectFilled).size(), 1u);
    EXPECT_EQ(s.f.node("List")->toggled, false);

    // Disabled: the selected segment keeps surface and outline, all ink text_disabled, no hover
    // fill, clicks ignored.
    s.enabled = false;
    s.frame(views, 1, {move_to(list.center())});
    s.frame(views, 1, click(list.center()));
    // The current value comes back unchanged, just as it does when nothing is clicked.
    EXPECT_EQ(s.result, 1);
    ASSERT_EQ(s.all(Shape::RectFilled).size(), 2u);
    EXPECT_EQ(s.all(Shape::RectFilled)[1].colour, p.surface);
    for (const auto& t : s.all(Shape::Text)) EXPECT_EQ(t.colour, p.text_disabled);
    for (const auto& icon : s.all(Shape::Path)) EXPECT_EQ(icon.colour, p.text_disabled);
    EXPECT_FALSE(s.f.node("List")->enabled);

    // A narrow track: the text room is clamped at 0, the block still centred on the segment.
    s.enabled = true;
    // The inner width is 56, so each segment gets 27, of which the icon's 24 leaves 3 for text.
    s.width = 60;
    s.frame(views, 0);
    texts = s.all(Shape::Text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "\xE2\x80\xA6");
    const Rect narrow = s.f.node("List")->rect;
    EXPECT_FLOAT_EQ(narrow.width(), (56 - 2) / 2.0f);
    // List spans 22 to 49 with its centre at 35.5, so the text starts at 47.5 less half its width.
    // The block may be wider than the segment and then sticks out equally on both sides.
    EXPECT_FLOAT_EQ(texts[0].rect.min.x, narrow.center().x - (texts[0].rect.width() + 24) / 2 + 24);
}

}  // namespace
}  // namespace choice_test
