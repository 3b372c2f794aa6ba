// The shared button: its looks by variant and state, its size, and the button shown through
// scripted frames (activation, accessibility, tooltip, disabled regions, dark regions).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "korvel_ui/button.hpp"
#include "korvel_ui/helpers.hpp"
#include "ui_frames.hpp"

namespace button_test {
namespace {

using namespace ui_test;
using ui::Button;
using ui::ButtonLook;
using ui::ButtonState;
using ui::ButtonVariant;
using Field = Colour ui::theme::Palette::*;
using P = ui::theme::Palette;

constexpr auto Accent = ButtonVariant::Accent, Outline = ButtonVariant::Outline, Quiet = ButtonVariant::Quiet;
constexpr auto Idle = ButtonState::Idle, Hovered = ButtonState::Hovered, Pressed = ButtonState::Pressed, Disabled = ButtonState::Disabled;

// Checks the table of looks against both palettes. The rows name palette members instead of
// colours, so one table serves the light and the dark theme.
TEST(Button, LookByVariantStateSelectionAndDanger) {
    struct Case {
        ButtonVariant variant;
        ButtonState state;
        // Three values: not a toggle at all, a toggle that is off, and one that is on.
        std::optional<bool> selected;
        bool icon_only, danger;
        // A null pointer stands for no fill or no outline and is checked as such. The content
        // colour must be set, since it is read without a test.
        Field fill, outline, content;
        bool bar;
    };
    const std::optional<bool> none, off = false, on = true;
    // A few rules show in the rows. Disabled overrides variant and danger, and leaves an outline
    // only on a button that is selected. The bar appears only on icon-only buttons that are on and
    // enabled. The last two rows cast numbers outside the named variants and expect the same looks
    // as Quiet, so an unknown value still gives a usable button.
    const Case cases[] = {
        {Accent, Idle, none, false, false, &P::accent, nullptr, &P::on_accent, false},
        {Accent, Hovered, none, false, false, &P::accent_hover, nullptr, &P::on_accent, false},
        {Accent, Pressed, none, false, false, &P::accent_pressed, nullptr, &P::on_accent, false},
        {Accent, Disabled, none, false, false, &P::background, nullptr, &P::text_disabled, false},
        {Accent, Disabled, on, false, false, &P::background, &P::text_disabled, &P::text_disabled, false},
        {Accent, Idle, on, true, false, &P::accent, nullptr, &P::on_accent, true},
        {Accent, Idle, off, true, false, &P::accent, nullptr, &P::on_accent, false},
        {Outline, Idle, none, false, false, &P::surface, &P::text_secondary, &P::text, false},
        {Outline, Hovered, none, false, false, &P::tint, &P::accent, &P::text, false},
        {Outline, Pressed, on, false, false, &P::tint_pressed, &P::accent, &P::text, false},
        {Outline, Idle, none, false, true, &P::surface, &P::error, &P::error, false},
        {Outline, Pressed, none, false, true, &P::tint_pressed, &P::error, &P::error, false},
        {Outline, Disabled, none, false, true, &P::background, nullptr, &P::text_disabled, false},
        {Quiet, Idle, none, false, false, nullptr, nullptr, &P::text, false},
        {Quiet, Idle, none, true, false, nullptr, nullptr, &P::text, false},
        {Quiet, Hovered, off, false, false, &P::tint, &P::accent, &P::text, false},
        {Quiet, Hovered, none, true, false, &P::tint, nullptr, &P::text, false},
        {Quiet, Pressed, none, true, false, &P::tint_pressed, nullptr, &P::text, false},
        {Quiet, Idle, on, false, false, &P::tint, &P::accent, &P::accent, false},
        {Quiet, Hovered, on, false, false, &P::tint_strong, &P::accent, &P::accent, false},
        {Quiet, Pressed, on, false, false, &P::tint_pressed, &P::accent, &P::accent, false},
        {Quiet, Idle, on, true, false, &P::tint, nullptr, &P::text, true},
        {Quiet, Hovered, on, true, false, &P::tint_strong, nullptr, &P::text, true},
        {Quiet, Disabled, on, true, false, &P::background, &P::text_disabled, &P::text_disabled, false},
        {Quiet, Disabled, off, true, false, &P::background, nullptr, &P::text_disabled, false},
        {Quiet, Idle, none, false, true, nullptr, nullptr, &P::error, false},
        {Quiet, Hovered, none, false, true, &P::tint, &P::error, &P::error, false},
        {static_cast<ButtonVariant>(7), Hovered, none, false, false, &P::tint, &P::accent, &P::text, false},
        {static_cast<ButtonVariant>(200), Idle, on, true, false, &P::tint, nullptr, &P::text, true},
    };
    for (const P* palette : {&ui::theme::light_palette(), &ui::theme::dark_palette()}) {
        for (const Case& c : cases) {
            // The trace writes 2 for a button without a selected state, next to 0 for off and 1
            // for on.
            SCOPED_TRACE(testing::Message() << "variant " << int(c.variant) << " state " << int(c.state) << " selected "
                                            << (c.selected ? int(*c.selected) : 2) << " icon-only " << c.icon_only << " danger " << c.danger);
            Button b;
            b.variant = c.variant;
            b.selected = c.selected;
            b.icon_only = c.icon_only;
            b.danger = c.danger;
            const ButtonLook look = ui::button_look(*palette, b, c.state);
            // Pointers to members are resolved against the palette of this round, and the whole
            // look is compared at once, so an unexpected outline or bar fails as well as a wrong
            // colour.
            const ButtonLook want{c.fill ? std::optional<Colour>(palette->*c.fill) : std::nullopt,
                                  c.outline ? std::optional<Colour>(palette->*c.outline) : std::nullopt, palette->*c.content, c.bar};
            EXPECT_EQ(look, want);
        }
    }
    // The table would still pass if a palette entry itself changed, because both sides read the
    // same palette. These two literal colours pin the values.
    EXPECT_EQ(*ui::button_look(ui::theme::light_palette(), Button{.variant = Outline}, Hovered).fill, *Colour::from_hex("#D8F3F7"));
    EXPECT_EQ(*ui::button_look(ui::theme::light_palette(), Button{.variant = Outline}, Hovered).outline, *Colour::from_hex("#036E78"));
}

// Paints straight into a known rectangle and examines the recorded shapes, so the expected
// coordinates can be written as numbers and do not depend on the layout.
TEST(Button, PaintsFillInnerOutlineSelectionBarIconAndLabel) {
    Frames f;
    const Rect rect{{100, 100}, {260, 132}};
    Button b{.label = "Measure", .variant = Quiet, .selected = true, .icon = ui::Icon::Ruler};
    Galley label;
    f.run([&](Ui& ui) {
        // The label has to be laid out inside the frame; it is kept outside the lambda because its
        // width is needed for the check below.
        label = ui::button_layout(ui, b).label;
        ui::paint_button(ui.painter(), ui::theme::palette(ui), rect, b, label, Idle, true);
    });
    const auto shapes = f.shapes_in("test-root");
    const P& p = ui::theme::light_palette();
    auto find = [&](auto pred) { return std::find_if(shapes.begin(), shapes.end(), pred); };
    // The filled shape is found by its rectangle, and the outline in the same way, which keeps the
    // focus ring with its larger rectangle out of both searches.
    auto fill = find([&](const Shape& s) { return s.kind == Shape::RectFilled && s.rect == rect; });
    ASSERT_NE(fill, shapes.end());
    EXPECT_EQ(fill->colour, p.tint);
    EXPECT_EQ(fill->corners, CornerRadius::same(6));
    auto outline = find([&](const Shape& s) { return s.kind == Shape::RectStroke && s.rect == rect; });
    ASSERT_NE(outline, shapes.end());
    EXPECT_EQ(outline->stroke_kind, StrokeKind::Inside);
    EXPECT_EQ(outline->width, 1.0f);
    EXPECT_EQ(outline->colour, p.accent);
    auto text = find([](const Shape& s) { return s.kind == Shape::Text; });
    ASSERT_NE(text, shapes.end());
    EXPECT_EQ(text->colour, p.accent);
    // The 28 points are the icon of 20 and a gap of 8. Icon and label are centred as one group, so
    // the label begins 28 points after the group's left edge.
    const float content = label.size.x + 28;
    EXPECT_FLOAT_EQ(text->rect.min.x, rect.center().x - content / 2 + 28) << "centred with the icon before it";
    // The label is clipped 2 points inside the button, here to (102, 102) and (258, 130).
    EXPECT_EQ(text->clip, rect.shrink(2));
    auto icon = find([](const Shape& s) { return s.kind == Shape::Path; });
    ASSERT_NE(icon, shapes.end());
    EXPECT_FLOAT_EQ(icon->width, 20.0f / 12);
    // Only the focus ring is stroked on the outside; the button's own outline lies inside, so the
    // stroke kind is enough to tell them apart.
    auto ring = find([&](const Shape& s) { return s.kind == Shape::RectStroke && s.stroke_kind == StrokeKind::Outside; });
    ASSERT_NE(ring, shapes.end());
    // The ring's rectangle is the button's grown by 2 on each side, and its stroke of 2 lies
    // outside that, which leaves a visible gap around the button.
    EXPECT_EQ(ring->rect, (Rect{{98, 98}, {262, 134}}));
    EXPECT_EQ(ring->width, 2.0f);
    EXPECT_EQ(ring->colour, p.accent);
    EXPECT_EQ(ring->corners, CornerRadius::same(6));

    // Icon-only and on: the 3 × 16 accent bar at the left edge, and nothing labelled.
    b.icon_only = true;
    const Rect square{{10, 10}, {42, 42}};
    // An empty galley and no focus this time. The button still has its label text from above, so
    // finding no text shape shows that icon-only really suppresses it.
    f.run([&](Ui& ui) { ui::paint_button(ui.painter(), ui::theme::palette(ui), square, b, Galley{}, Idle, false); });
    const auto icon_only = f.shapes_in("test-root");
    // Searching by the accent colour finds the bar, since the fill of this look is the tint.
    auto bar = std::find_if(icon_only.begin(), icon_only.end(), [&](const Shape& s) { return s.kind == Shape::RectFilled && s.colour == p.accent; });
    ASSERT_NE(bar, icon_only.end());
    // The bar is centred in height: (32 - 16) / 2 = 8 points below the top at 10, so it runs from
    // 18 to 34.
    EXPECT_EQ(bar->rect, (Rect{{10, 18}, {13, 34}}));
    EXPECT_EQ(bar->radius, 1.0f);
    EXPECT_TRUE(std::none_of(icon_only.begin(), icon_only.end(), [](const Shape& s) { return s.kind == Shape::Text; }));
    const auto first_icon_point = std::find_if(icon_only.begin(), icon_only.end(), [](const Shape& s) { return s.kind == Shape::Path; });
    ASSERT_NE(first_icon_point, icon_only.end());
    // A 20-point icon in a square of 32 leaves 6 on each side, which puts it between 16 and 36.
    // Only the corner of the first path is tested.
    EXPECT_TRUE((Rect{{16, 16}, {36, 36}}).contains(first_icon_point->rect.min)) << "the 20-point icon centred";
}

// Checks the width rules in a wide region first, then eliding in a narrow one, and last where the
// content starts when the rectangle is smaller or larger than the label needs.
TEST(Button, SizesAndLabelFitting) {
    Frames f;
    struct Case {
        const char* name;
        Button button;
        float region_width;
        // expected width: a number, or the label's width plus this much when `plus_label`
        float width;
        bool plus_label;
    };
    const float nan = std::nanf("");
    // The added widths follow from the parts: 24 is a padding of 12 on both sides, and 52 adds the
    // 28 of icon and gap. An empty label leaves the bare 24. The last case gets a region of 100
    // and is still expected at full width, because eliding has to be asked for.
    const Case cases[] = {
        {"icon-only ignores label and min_width", {.label = "A long label", .min_width = 200, .icon_only = true, .icon = ui::Icon::Close}, 800, 32, false},
        {"label and padding", {.label = "Cancel"}, 800, 24, true},
        {"label, icon and gap", {.label = "Cancel", .icon = ui::Icon::Check}, 800, 52, true},
        {"min_width wins over a short label", {.label = "OK", .min_width = 72}, 800, 72, false},
        {"a min_width that is not a number is none", {.label = "OK", .min_width = nan}, 800, 24, true},
        {"empty label", {.label = ""}, 800, 24, false},
        {"empty label with min_width", {.label = "", .min_width = 50}, 800, 50, false},
        {"no elide: the label is never cut", {.label = "Clear the whole history of recent files"}, 100, 24, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Response r;
        Galley label;
        f.run([&](Ui& ui) {
            ui.child(Rect::from_min_size({0, 0}, {c.region_width, 200}), Direction::TopDown, [&](Ui& region) {
                // Measured in the same frame and region as the button, so the expected width
                // follows the font in use instead of being a fixed number.
                label = region.layout(c.button.label, TextFormat{14, FontFamily::proportional()});
                r = c.button.show(region);
            });
        });
        EXPECT_EQ(r.rect.height(), 32.0f);
        // For "Cancel" with an icon the button must be the measured label plus 52; rows without
        // plus_label give the whole width.
        EXPECT_FLOAT_EQ(r.rect.width(), c.plus_label ? label.size.x + c.width : c.width);
    }

    // Elided in a narrow row: ends in "…" and fits, unless min_width asks for more.
    const std::string long_label = "Clear the whole history of recent files";
    // Without a minimum the button has to fit the region of 100. With a minimum of 150 it may
    // stick out, and its width must then be exactly 150.
    for (float min_width : {0.0f, 150.0f}) {
        Response r;
        std::vector<Shape> texts;
        f.run([&](Ui& ui) {
            ui.child(Rect::from_min_size({0, 0}, {100, 200}), Direction::TopDown,
                     [&](Ui& region) { r = Button{.label = long_label, .min_width = min_width, .elide = true, .icon = ui::Icon::Trash}.show(region); });
        });
        for (const auto& s : f.shapes_in("test-root"))
            if (s.kind == Shape::Text) texts.push_back(s);
        // Exactly one text is expected, so the index below is valid and the label is known not to
        // be painted in pieces.
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_TRUE(texts[0].text.ends_with("\xE2\x80\xA6")) << texts[0].text;
        EXPECT_LE(r.rect.width(), std::max(100.0f, min_width));
        if (min_width > 0) {
            EXPECT_EQ(r.rect.width(), min_width);
        }
    }

    // Squeezed: a labelled button's content starts 12 points in; in a wider rectangle it is centred.
    const Button b{.label = "Export drawings", .variant = Outline};
    Galley label;
    // The narrow width stands for a button squeezed below its natural size, the wide one for a
    // button stretched beyond it.
    for (float width : {60.0f, 300.0f}) {
        const Rect rect = Rect::from_min_size({20, 20}, {width, 32});
        f.run([&](Ui& ui) {
            label = ui::button_layout(ui, b).label;
            ui::paint_button(ui.painter(), ui::theme::palette(ui), rect, b, label, Idle, false);
        });
        const auto shapes = f.shapes_in("test-root");
        auto text = std::find_if(shapes.begin(), shapes.end(), [](const Shape& s) { return s.kind == Shape::Text; });
        ASSERT_NE(text, shapes.end());
        // The branch is chosen by the measured label plus its padding of 24. If that does not fit,
        // the text starts at 20 + 12 = 32 and loses its end, not its beginning.
        if (width < label.size.x + 24) {
            EXPECT_EQ(text->rect.min.x, 32.0f);
        } else {
            EXPECT_FLOAT_EQ(text->rect.min.x, rect.center().x - label.size.x / 2);
        }
        // Holds in both cases: the clip ends at 78 for the width of 60 and at 318 for 300.
        EXPECT_EQ(text->clip.max.x, rect.max.x - 2) << "cut 2 points inside the right edge";
    }
}

// Runs one set of three buttons through a chain of frames. The steps build on each other: each
// uses the rectangles and ids from the frame before, and the pointer and focus carry over.
TEST(Button, ShownThroughFrames) {
    Frames f;
    Response save, toggle, disabled;
    // Captured by reference, so changing it between two calls enables the third button in the next
    // frame.
    bool enabled = false;
    // The buttons keep the same explicit ids in every frame, which is what lets focus, clicks and
    // the tooltip's waiting time refer to the same button later on.
    auto frame = [&](std::vector<InputEvent> events) {
        return f.run(std::move(events), [&](Ui& ui) {
            save = Button{.label = "Save", .id = Id::from("save"), .variant = Outline}.show(ui);
            toggle = ui::button(ui, ui::ButtonSpec{.label = "Measure tool", .id = Id::from("measure-tool"), .icon_only = true,
                                                    .kind = Quiet, .selected = true, .icon = ui::Icon::Ruler});
            disabled = ui::add_enabled(ui, enabled, [](Ui& u) { return Button{.label = "Apply", .id = Id::from("apply")}.show(u); });
            // Checked after the disabled button was shown, so a disabled state that leaks out of
            // add_enabled is noticed.
            EXPECT_TRUE(ui.enabled()) << "only the one button was disabled";
        });
    };
    frame({});
    // Accessibility: buttons by their labels, the toggle with its state, the disabled one marked.
    auto node = [&](std::string_view label) {
        // Looks among the records of the latest frame and returns a copy, or nothing if the label
        // is missing.
        const auto& nodes = f.ctx->access_records();
        auto it = std::find_if(nodes.begin(), nodes.end(), [&](const AccessNode& n) { return n.label == label; });
        return it == nodes.end() ? std::optional<AccessNode>() : std::optional<AccessNode>(*it);
    };
    ASSERT_TRUE(node("Save"));
    EXPECT_EQ(node("Save")->role, Role::Button);
    // A plain button must report no toggle state at all, which is different from being switched
    // off.
    EXPECT_EQ(node("Save")->toggled, std::nullopt);
    EXPECT_EQ(node("Measure tool")->toggled, true);
    EXPECT_FALSE(node("Apply")->enabled);

    // Enter on the focused button is one click, reported with the button's description.
    f.ctx->request_focus(save.id);
    auto out = frame({press(Key::Enter)});
    EXPECT_TRUE(save.activated());
    // Asserting the count guards the access below and also shows that one key press does not
    // report a second event.
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(out.events[0].kind, WidgetEvent::Clicked);
    EXPECT_EQ(out.events[0].info.label, "Save");
    EXPECT_EQ(out.events[0].info.kind, WidgetKind::Button);

    // A disabled button ignores clicks; enabled again, the same id clicks.
    frame(click(disabled.rect.center()));
    // The click lands on the button's centre, so only its disabled state can be the reason that it
    // has no effect.
    EXPECT_FALSE(disabled.clicked);
    enabled = true;
    frame(click(disabled.rect.center()));
    EXPECT_TRUE(disabled.clicked);

    // The icon-only button's label is its tooltip once the pointer has rested on it for 0.5 s;
    // the frame before asks for a repaint at that moment.
    const Vec2 over = toggle.rect.center();
    // The pointer moves once and then stays; the empty frames that follow add nothing but time.
    out = frame({move_to(over)});
    ASSERT_TRUE(out.repaint_delay);
    // Without this request an idle program would draw no frame at the moment the tooltip is due.
    EXPECT_NEAR(std::chrono::duration<double>(*out.repaint_delay).count(), 0.5, 1e-6);
    // The tooltip's area is named after the owner's id, so its shapes can be looked up on their
    // own.
    EXPECT_TRUE(f.shapes_in("tavlix-tooltip#" + std::to_string(toggle.id.value)).empty());
    // Each frame advances the clock by 0.05 s: nine of them reach 0.45 s, just short of the delay,
    // and the tenth reaches 0.5 s.
    for (int i = 0; i < 9; ++i) frame({});
    EXPECT_TRUE(f.shapes_in("tavlix-tooltip#" + std::to_string(toggle.id.value)).empty()) << "0.45 s";
    frame({});
    const auto tip = f.shapes_in("tavlix-tooltip#" + std::to_string(toggle.id.value));
    auto text = std::find_if(tip.begin(), tip.end(), [](const Shape& s) { return s.kind == Shape::Text; });
    ASSERT_NE(text, tip.end());
    EXPECT_EQ(text->text, "Measure tool");
    // The tooltip has its own text size of 12, not the 14 of a button label.
    EXPECT_EQ(text->format.size, 12.0f);
}

// The context itself stays as it is and only a region gets the dark style, so the palette has to
// come from the Ui the button is shown in.
TEST(Button, DarkRegionPaintsWithTheDarkPalette) {
    Frames f;
    Response r;
    f.run([&](Ui& ui) {
        // The whole style is replaced, not just a flag, as a dark region would do it.
        ui.style_scope([&](Style& s) { s = *f.ctx->style_of(Theme::Dark); }, [&](Ui& dark) { r = Button{.label = "Open"}.show(dark); });
    });
    const auto shapes = f.shapes_in("test-root");
    // The button's rectangle comes from its response, because the layout decides where it goes.
    auto fill = std::find_if(shapes.begin(), shapes.end(), [&](const Shape& s) { return s.kind == Shape::RectFilled && s.rect == r.rect; });
    ASSERT_NE(fill, shapes.end());
    // Literal colours, so the test does not read the expected values from the palette it checks.
    EXPECT_EQ(fill->colour, *Colour::from_hex("#82D3DE"));
    auto text = std::find_if(shapes.begin(), shapes.end(), [](const Shape& s) { return s.kind == Shape::Text; });
    EXPECT_EQ(text->colour, *Colour::from_hex("#17202A"));
}

}  // namespace
}  // namespace button_test
