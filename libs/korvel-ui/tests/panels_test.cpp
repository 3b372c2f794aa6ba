// Panel containers over scripted frames with the English catalog: collapsible sections, floating
// panel frames, two-sided rows, preview images and the check box with its focus ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "korvel_ui/collapsible_section.hpp"
#include "korvel_ui/floating_panel.hpp"
#include "korvel_ui/focus_ring.hpp"
#include "korvel_ui/preview_image.hpp"
#include "ui_frames.hpp"

namespace panels_test {
namespace {

using namespace ui_test;
using P = ui::theme::Palette;

// Follows one section from closed through half open to open, beside a second one that is flush and
// has its own salt. Horizontal positions count from 20, the left edge of the content.
TEST(CollapsibleSection, ClosedAtFirstOpenPerSaltAndTheCallersStyleBack) {
    Panels p;
    Rect body_region;
    float body_indent = 0, body_icon = 0, after_indent = 0;
    ui::tk::CollapsingResponse first, second;
    // Draws both sections in each frame. The body values are written only when the first body
    // runs, so they are checked after it has opened.
    auto frame = [&](std::vector<InputEvent> events) {
        return p.frame(std::move(events), 400, [&](Ui& ui) {
            first = ui::collapsible_section(ui, "Details", "failure-details", false, [&](Ui& body) {
                body_region = body.max_rect();
                body_indent = body.style().indent;
                body_icon = body.style().icon_width;
                body.label("Inside");
            });
            // The flag is true here and false above; it makes the body start at the header's left
            // edge instead of 28 points further in.
            second = ui::collapsible_section(ui, "Time options", "sunlight-time-options", true, [&](Ui& body) { body.label("Flush"); });
            // Read after both sections, so a style change that leaks out of either would show
            // here.
            after_indent = ui.style().indent;
        });
    };
    frame({});
    EXPECT_EQ(first.openness, 0.0f);
    EXPECT_FALSE(first.body);
    // The first section is drawn first, so element 0 is its chevron.
    auto chevron = p.all(Shape::Path);
    ASSERT_FALSE(chevron.empty());
    // ChevronRight at 20 points in the box that starts at the header's left edge.
    EXPECT_EQ(chevron[0].points, (std::vector<Vec2>{{20 + 9 * 20 / 24.0f, first.header.rect.center().y - 10 + 18 * 20 / 24.0f},
                                                     {20 + 15 * 20 / 24.0f, first.header.rect.center().y - 10 + 12 * 20 / 24.0f},
                                                     {20 + 9 * 20 / 24.0f, first.header.rect.center().y - 10 + 6 * 20 / 24.0f}}));
    const auto title = std::find_if(p.f.ctx->shapes().begin(), p.f.ctx->shapes().end(), [](const Shape& s) { return s.kind == Shape::Text && s.text == "Details"; });
    EXPECT_EQ(title->rect.min.x, 20 + 28.0f) << "the title 28 points in";

    // A click opens it: half open in the frame of the click (50 ms of a 100 ms opening), the
    // chevron a turned polyline; open from then on, the other section still closed.
    frame(click(first.header.rect.center()));
    EXPECT_FLOAT_EQ(first.openness, 0.5f);
    chevron = p.all(Shape::Path);
    ASSERT_FALSE(chevron.empty());
    // The turning centre comes to x = 30. Halfway through the opening the tip has turned 45
    // degrees from right towards down, so it lies 2.5 × 0.707, about 1.77 points, right of and
    // below that centre.
    const Vec2 c{20 + 10 - 4 + 4.0f, first.header.rect.center().y};  // 4 left of the icon rectangle's centre (at 14)
    const float a = std::numbers::pi_v<float> / 4;
    EXPECT_NEAR(chevron[0].points[1].x, c.x + 2.5f * std::cos(a), 1e-4f);
    EXPECT_NEAR(chevron[0].points[1].y, c.y + 2.5f * std::sin(a), 1e-4f);
    EXPECT_FLOAT_EQ(chevron[0].width, 20.0f / 12);
    // The second 50 ms complete the 100 ms opening, so one idle frame is enough to reach 1.
    frame({});
    EXPECT_EQ(first.openness, 1.0f);
    EXPECT_EQ(second.openness, 0.0f);
    // The body's rectangle is optional: absent while the section is closed, as checked above, and
    // set once it is open.
    ASSERT_TRUE(first.body);
    // The region begins at 20 + 28 = 48, yet the style inside still says 18. The 28 points belong
    // to the section alone and are not passed on to what the body indents itself.
    EXPECT_EQ(body_region.min.x, 20 + 28.0f) << "indented";
    EXPECT_EQ(body_indent, 18.0f) << "the body sees the region's own indent";
    EXPECT_EQ(body_icon, 16.0f);
    EXPECT_EQ(after_indent, 18.0f) << "the caller's style restored";
    EXPECT_TRUE(std::none_of(p.f.ctx->shapes().begin(), p.f.ctx->shapes().end(), [](const Shape& s) { return s.kind == Shape::Line; }))
        << "no guide line";
    chevron = p.all(Shape::Path);
    // The first point (6, 9) of the downward icon scales to x = 25 and 2.5 above the header's
    // centre. Once fully open, the section draws the plain icon again instead of the turned
    // polyline.
    EXPECT_EQ(chevron[0].points.front(), (Vec2{20 + 6 * 20 / 24.0f, first.header.rect.center().y - 10 + 9 * 20 / 24.0f})) << "ChevronDown";
    for (int i = 0; i < 3; ++i) frame({});
    EXPECT_EQ(first.openness, 1.0f) << "kept open";
    // The header's rectangle comes from the latest frame, after the first body pushed it down; the
    // position from the first frame would miss it. The two idle frames that follow let the opening
    // finish.
    frame(click(second.header.rect.center()));
    frame({});
    frame({});
    ASSERT_TRUE(second.body);
    EXPECT_EQ(second.body->min.x, 20.0f) << "flush";
}

// The panel's id selects its corner radius and margins. The margins are measured as distances
// between the allocated content and the window fill, so the test needs no access to the frame
// itself.
TEST(FloatingPanel, FramesByAreaId) {
    Panels p;
    struct Case {
        const char* id;
        float radius;
        ui::Margin margin;
    };
    const Case cases[] = {
        {"element-info-panel", 10, ui::Margin::same(12)}, {"floating-navigation", 16, ui::Margin::same(12)},
        {"active-drawing-strip", 16, ui::Margin::same(12)}, {"model-tool-rail", 10, ui::Margin::same(8)},
        {"explore-help-chip", 10, ui::Margin::same(8)}, {"explore-hint", 10, ui::Margin{16, 16, 12, 12}},
        {"agents-popdown", 10, ui::Margin::same(16)},
    };
    const Style& style = *p.f.ctx->style_of(Theme::Light);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Rect content;
        // The panel is placed on the context and not in the Ui of the frame, which is why that
        // argument has no name. Its shapes are then fetched by the same id.
        p.f.run([&](Ui&) {
            ui::floating_panel(*p.f.ctx, ui::PanelOptions{.id = c.id, .position = {100, 80}}, [&](Ui& inner) { content = inner.allocate({50, 20}); });
        });
        const auto shapes = p.f.shapes_in(c.id);
        // Searched by colour as well as kind, so that another filled rectangle in the area is not
        // taken for the window.
        auto fill = std::find_if(shapes.begin(), shapes.end(), [&](const Shape& s) { return s.kind == Shape::RectFilled && s.colour == style.window_fill; });
        ASSERT_NE(fill, shapes.end());
        EXPECT_EQ(fill->corners, CornerRadius::same(c.radius));
        // For "element-info-panel" this is 12 + 1 = 13, so the content starts at x = 113 in a
        // panel placed at 100.
        EXPECT_EQ(content.min.x - fill->rect.min.x, c.margin.left + 1.0f) << "margin and the 1-point window stroke";
        EXPECT_EQ(content.min.y - fill->rect.min.y, c.margin.top + 1.0f);
        // The right side is measured from the content's end, which shows that the panel fits its
        // content: 50 points of content with a margin of 12 give a fill 76 points wide.
        EXPECT_EQ(fill->rect.max.x - content.max.x, c.margin.right + 1.0f);
        // Without a pivot the position is the panel's top-left corner, the stroke included.
        EXPECT_EQ(fill->rect.min, (Vec2{100, 80}));
        auto shadow = std::find_if(shapes.begin(), shapes.end(), [](const Shape& s) { return s.kind == Shape::BlurredRect; });
        ASSERT_NE(shadow, shapes.end());
        EXPECT_EQ(shadow->shadow, style.popup_shadow);
    }
    // Plain: the content alone, the adjustment dropped.
    Rect content;
    p.f.run([&](Ui&) {
        // The same id had a margin of 12 and a stroke above, which would put the content at (113,
        // 93). Plain drops both, so it sits on the position itself.
        ui::floating_panel(*p.f.ctx, ui::PanelOptions{.id = "floating-navigation", .position = {100, 80}, .plain = true},
                           [&](Ui& inner) { content = inner.allocate({50, 20}); });
    });
    EXPECT_TRUE(p.f.shapes_in("floating-navigation").empty());
    EXPECT_EQ(content.min, (Vec2{100, 80}));
    // Placed by its pivot from the size it had in the last frame, inside its constraint.
    for (int i = 0; i < 2; ++i)
        p.f.run([&](Ui&) {
            // Only the second pass can be placed correctly, because the first has no earlier size
            // for this id. Pivot {1, 1} puts the bottom-right corner at the position.
            ui::floating_panel(*p.f.ctx, ui::PanelOptions{.id = "sunlight-live", .position = {790, 590}, .pivot = {1, 1}, .exact_width = 200},
                               [&](Ui& inner) { content = inner.allocate({60, 30}); });
        });
    const auto live = p.f.shapes_in("sunlight-live");
    auto frame_fill = std::find_if(live.begin(), live.end(), [](const Shape& s) { return s.kind == Shape::RectFilled; });
    ASSERT_NE(frame_fill, live.end());
    EXPECT_EQ(frame_fill->rect.max, (Vec2{790, 590})) << "its bottom-right corner at the position";
    // Margins and stroke are added outside the 200 points: 200 + 24 + 2 = 226, so the panel
    // reaches from x = 564 to 790.
    EXPECT_EQ(frame_fill->rect.width(), 200 + 2 * 12 + 2.0f) << "the exact width is the content's";
}

TEST(TwoSidedRows, ExtendReservesBothSidesAndShrinkLeftTheRoom) {
    Panels p;
    // Extend reserves both sides and the gap even beyond the available width.
    TwoSidedResponse row;
    float left_room = 0;
    p.frame({}, 200, [&](Ui& ui) {
        row = ui::two_sided_row(ui, {}, [](Ui& l) { l.allocate({300, 20}); }, [](Ui& r) { r.allocate({50, 20}); });
    });
    // The two sides and the 8-point gap need 358 points although the frame offers 200; the row
    // grows instead of squeezing either side.
    EXPECT_GE(row.rect.width(), 300 + 8 + 50.0f);
    p.frame({}, 200, [&](Ui& ui) {
        row = ui::two_sided_row(ui, {.mode = TwoSidedMode::ShrinkLeft}, [&](Ui& l) { left_room = l.available().width(); }, [](Ui& r) { r.allocate({50, 20}); });
    });
    // The right side's 50 points and the gap come off first, so the left side is offered 142. It
    // allocates nothing, which shows that the room does not depend on what it uses.
    EXPECT_EQ(left_room, 200 - 50 - 8.0f);
    // The content starts at 20 and is 200 wide, hence 220.
    EXPECT_EQ(row.right.rect.max.x, 220.0f) << "against the right edge";
}

TEST(FocusRing, ThemedCheckBoxAndItsRing) {
    Panels p;
    bool checked = true, empty = false, disabled_on = true;
    Response labelled, bare, disabled;
    bool dark = false;
    auto frame = [&](std::vector<InputEvent> events) {
        p.frame(std::move(events), 400, [&](Ui& ui) {
            // Swaps the style for this region only; the context's own theme is not touched. The
            // flag is captured by reference, so changing it between frames rethemes the next one.
            ui.style_scope([&](Style& s) { s = *p.f.ctx->style_of(dark ? Theme::Dark : Theme::Light); },
                           [&](Ui& region) {
                               labelled = ui::focus_ring(region, checked, "Follow current time");
                               bare = ui::focus_ring(region, empty, "");
                               // The three boxes are drawn in this order, and the checks below
                               // index the shapes by it: 0 is the checked box, 1 the empty one.
                               region.disabled_scope(true, [&](Ui& off) { disabled = ui::focus_ring(off, disabled_on, "Off"); });
                           });
        });
    };
    frame({});
    // With an empty label the response covers the box alone, with no space kept for text.
    EXPECT_EQ(bare.rect.size(), (Vec2{18, 18}));
    auto boxes = p.all(Shape::RectFilled);
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].rect.size(), (Vec2{18, 18}));
    EXPECT_EQ(boxes[0].colour, ui::theme::light_palette().accent) << "checked";
    EXPECT_EQ(boxes[1].colour, ui::theme::light_palette().surface);
    EXPECT_EQ(p.all(Shape::Path)[0].colour, Colour::rgb(255, 255, 255)) << "the white check mark";
    EXPECT_EQ(p.f.node("Follow current time")->checked, true);
    dark = true;
    frame({});
    EXPECT_EQ(p.all(Shape::RectFilled)[0].colour, *Colour::from_hex("#82D3DE"));
    EXPECT_EQ(p.all(Shape::Path)[0].colour, *Colour::from_hex("#17202A"));
    // A click toggles it and reports a change; the ring shows only with keyboard focus.
    dark = false;
    // The ring is recognised by its outside stroke, so a border drawn with another stroke kind
    // does not count.
    auto ring = [&] {
        const auto strokes = p.all(Shape::RectStroke);
        return std::any_of(strokes.begin(), strokes.end(), [](const Shape& s) { return s.stroke_kind == StrokeKind::Outside; });
    };
    frame(click(labelled.rect.center()));
    EXPECT_TRUE(labelled.changed);
    EXPECT_FALSE(checked);
    // Focus and ring are read one frame after the click that caused them.
    frame({});
    EXPECT_TRUE(labelled.has_focus);
    EXPECT_FALSE(ring()) << "focused by the pointer";
    // No pointer is involved: Space acts on the box focused by the earlier click, sets it back to
    // true and makes the focus count as keyboard focus.
    frame({press(Key::Space)});
    EXPECT_TRUE(checked);
    frame({});
    EXPECT_TRUE(ring());
    EXPECT_FALSE(disabled.enabled);
}

TEST(PreviewImage, FittedCentredClippedOnItsShadow) {
    Panels p;
    const ui::PreviewImage image{TextureId{5}, {100, 50}};
    const Rect tile = Rect::from_min_size({10, 10}, {224, 224});
    // Returns the shadows first and the images second, both from the single frame just drawn.
    auto paint = [&](std::uint32_t shadow, ui::PreviewImage img) {
        p.f.run([&](Ui& ui) { ui::preview_image(ui, img, tile, shadow); });
        return std::pair{p.all(Shape::BlurredRect), p.all(Shape::Image)};
    };
    // One byte per setting: the switch in bit 0, then opacity, softness and offset from bits 8, 16
    // and 24. For (true, 50, 9, 5) the result is 0x05093201. A value above 255 would spill into
    // the next setting.
    auto packed = [](bool on, std::uint32_t opacity, std::uint32_t softness, std::uint32_t offset) {
        return (on ? 1u : 0u) | opacity << 8 | softness << 16 | offset << 24;
    };
    auto [shadows, images] = paint(packed(true, 50, 9, 5), image);
    ASSERT_EQ(images.size(), 1u);
    // The image keeps 12 points clear on each side of the tile, leaving 200 of 224. 100 × 50 is
    // doubled to 200 × 100 and centred on (122, 122), which puts its corner at (22, 72).
    EXPECT_EQ(images[0].rect, (Rect{{22, 72}, {222, 172}})) << "200 × 100, centred";
    EXPECT_EQ(images[0].clip, tile) << "nothing outside the tile";
    EXPECT_EQ(images[0].colour, Colour::rgb(255, 255, 255));
    ASSERT_EQ(shadows.size(), 1u);
    // Opacity 50 gives alpha 91, and 100 gives 182 further down, so alpha follows opacity in
    // proportion.
    EXPECT_EQ(shadows[0].shadow.colour, Colour::premultiplied(0, 0, 0, 91));
    EXPECT_EQ(shadows[0].shadow.blur, 5.0f);
    EXPECT_EQ(shadows[0].shadow.offset, (Vec2{0, 3}));
    // The shadow keeps the image's own rectangle; its shift of 3 points down is carried separately
    // in the offset.
    EXPECT_EQ(shadows[0].rect, images[0].rect);
    EXPECT_EQ(shadows[0].clip, tile);
    EXPECT_EQ(paint(packed(true, 100, 32, 16), image).first[0].shadow.colour.a, 182);
    // Either a cleared switch or an opacity of 0 is enough to leave the shadow out.
    EXPECT_TRUE(paint(packed(false, 50, 9, 5), image).first.empty());
    EXPECT_TRUE(paint(packed(true, 0, 9, 5), image).first.empty());
    // One zero side is enough: the height is still 50, yet neither the image nor its shadow is
    // drawn.
    const auto none = paint(packed(true, 50, 9, 5), ui::PreviewImage{TextureId{5}, {0, 50}});
    EXPECT_TRUE(none.first.empty() && none.second.empty()) << "a zero-size image draws nothing";
    // A tiny tile shows the image at size 0.
    p.f.run([&](Ui& ui) { ui::preview_image(ui, image, Rect::from_min_size({10, 10}, {20, 20}), packed(true, 50, 9, 5)); });
    // 20 points less 12 on each side would be -4, so the size is held at 0. The image is still
    // recorded, unlike the zero-size source above.
    EXPECT_EQ(p.all(Shape::Image)[0].rect.size(), (Vec2{0, 0}));
}

}  // namespace
}  // namespace panels_test
