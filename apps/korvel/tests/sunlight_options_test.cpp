// The sunlight options' time-of-day slider: its knob, range, clamping, pointer and arrow keys,
// and the focus ring shown only for the keyboard.
#include "ui/model/sunlight_options.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "ui_frames.hpp"

namespace sunlight_options_test {
namespace {

using namespace ui_test;

TEST(TimeSlider, KnobRangeClampAndRing) {
    Panels r;
    std::uint32_t minute = 0;
    Response slider;
    auto frame = [&](std::vector<InputEvent> events) {
        r.frame(std::move(events), 400, [&](Ui& ui) { slider = ui::model::sunlight_options::time_slider(ui, minute, 0, 1439); });
    };
    auto knob = [&] {
        const auto& shapes = r.f.ctx->shapes();
        for (auto it = shapes.rbegin(); it != shapes.rend(); ++it)
            if (it->kind == Shape::CircleStroke) return *it;
        return Shape{Shape::Text, {}, {}, {}};
    };
    frame({});
    EXPECT_EQ(slider.rect.height(), 20.0f);
    EXPECT_EQ(slider.rect.width(), 400.0f);
    EXPECT_EQ(knob().radius, 8.0f);
    EXPECT_EQ(knob().width, 2.0f);
    EXPECT_EQ(knob().colour, ui::theme::light_palette().accent);
    EXPECT_EQ(knob().rect.center().x, slider.rect.min.x + 8);
    auto knob_fill = std::find_if(r.f.ctx->shapes().rbegin(), r.f.ctx->shapes().rend(), [](const Shape& s) { return s.kind == Shape::Circle; });
    EXPECT_EQ(knob_fill->colour, ui::theme::light_palette().surface);
    auto trail = std::find_if(r.f.ctx->shapes().begin(), r.f.ctx->shapes().end(), [&](const Shape& s) { return s.kind == Shape::RectFilled && s.colour == ui::theme::light_palette().accent; });
    ASSERT_NE(trail, r.f.ctx->shapes().end());
    EXPECT_EQ(trail->rect.height(), 4.0f);
    minute = 1500;
    frame({});
    EXPECT_EQ(minute, 1439u);
    EXPECT_EQ(knob().rect.center().x, slider.rect.max.x - 8);
    // A click in the middle chooses the middle minute; the arrows step by one.
    frame(click(slider.rect.center()));
    EXPECT_NEAR(minute, 720, 1);
    const std::uint32_t clicked = minute;
    frame({press(Key::ArrowRight)});
    EXPECT_EQ(minute, clicked + 1);
    // Focused by the pointer: no ring; by the keyboard: the ring.
    auto ring = [&] {
        return std::any_of(r.f.ctx->shapes().begin(), r.f.ctx->shapes().end(),
                           [](const Shape& s) { return s.kind == Shape::RectStroke && s.stroke_kind == StrokeKind::Outside; });
    };
    frame(click(slider.rect.center()));
    frame({});
    EXPECT_TRUE(slider.has_focus);
    EXPECT_FALSE(ring());
    frame({press(Key::ArrowLeft)});
    frame({});
    EXPECT_TRUE(ring());
    // The knob of an empty range stays at the left end.
    std::uint32_t only = 5;
    r.frame({}, 400, [&](Ui& ui) { slider = ui::model::sunlight_options::time_slider(ui, only, 5, 5); });
    EXPECT_EQ(knob().rect.center().x, slider.rect.min.x + 8);
}

}  // namespace
}  // namespace sunlight_options_test
