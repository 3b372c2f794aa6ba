// Scripted frames of the drawing style controls: the compact transparency buttons write the
// settings on every change, the full controls leave their changes unsaved.
#include "ui/sheet/drawing_style.hpp"

#include <gtest/gtest.h>

#include "korvel_app/reader.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "ui_frames.hpp"

namespace drawing_style_test {
namespace {

using korvel_app::application::Application;
using namespace ui_test;

// Ties one Application and one unsaved counter to a series of frames, so a change made in one
// frame is what the next frame draws. Clicks are aimed using the access records of the last frame
// run, so compact() or full() has to run once before click_on() can find a control.
struct Styles {
    Frames f;
    Application app = Application::create(korvel_app::reader::project_reading());
    std::uint8_t unsaved = 0;
    // Labels are looked up by their English text, so the language is fixed before any frame runs.
    Styles() { f.in_english(); }
    void compact(std::vector<InputEvent> events = {}) {
        f.run(std::move(events), [&](Ui& ui) { ui::drawing_style::transparency_steps(app, unsaved, ui); });
    }
    void full(std::vector<InputEvent> events = {}) {
        f.run(std::move(events), [&](Ui& ui) { ui::drawing_style::show(app, unsaved, ui); });
    }
    // The control whose name holds every word of `label` (placed values are isolated by
    // direction marks).
    std::optional<AccessNode> find(std::string_view label) const {
        for (const auto& n : f.ctx->access_records()) {
            std::string plain;
            for (std::size_t i = 0; i < n.label.size(); ++i) {
                // Each mark is three bytes in UTF-8. The step of 2 here plus the loop's own ++i
                // skips exactly one mark.
                if (n.label.compare(i, 3, "\u2068") == 0 || n.label.compare(i, 3, "\u2069") == 0) {
                    i += 2;
                    continue;
                }
                plain += n.label[i];
            }
            // The stripped name has to equal the label exactly, and the first match in record
            // order wins.
            if (plain == label) return n;
        }
        return std::nullopt;
    }
    // Runs a whole frame with a click at the control's centre. The flag must name the set of
    // controls drawn last, because the position comes from that frame. A failed ASSERT_TRUE leaves
    // only this helper, not the calling test.
    void click_on(std::string_view label, bool compact_buttons) {
        const auto node = find(label);
        ASSERT_TRUE(node) << label;
        if (compact_buttons)
            compact(click(node->rect.center()));
        else
            full(click(node->rect.center()));
    }
};

TEST(DrawingStyle, CompactStepsWriteTheSettingsAtOnce) {
    struct Case {
        std::uint8_t from;
        const char* button;
        std::uint8_t to;
        bool written;
    };
    // A step from 45 goes to 50. From 3 and 97 a step of 5 would leave the range 0 to 100, so the
    // value ends on the bound. On a bound, the button towards it changes nothing and writes
    // nothing.
    const Case cases[] = {
        {3, "Decrease transparency", 0, true},
        {97, "Increase transparency", 100, true},
        {100, "Increase transparency", 100, false},
        {0, "Decrease transparency", 0, false},
        {45, "Increase transparency", 50, true},
    };
    for (const auto& c : cases) {
        Styles s;
        s.app.settings.drawing_transparency = c.from;
        // Starting at 1 makes both outcomes visible: a write clears it to 0, an ineffective click
        // leaves it at 1.
        s.unsaved = 1;
        s.compact();
        EXPECT_TRUE(s.f.node(std::to_string(c.from) + " %")) << int(c.from);
        s.click_on(c.button, true);
        EXPECT_EQ(s.app.settings.drawing_transparency, c.to) << int(c.from) << " " << c.button;
        EXPECT_EQ(s.app.settings_to_save.has_value(), c.written) << int(c.from) << " " << c.button;
        if (c.written) {
            EXPECT_EQ(s.app.settings_to_save->drawing_transparency, c.to);
            EXPECT_EQ(s.unsaved, 0);
        } else {
            EXPECT_EQ(s.unsaved, 1);
        }
    }
}

TEST(DrawingStyle, FullControlsLeaveChangesUnsaved) {
    Styles s;
    s.app.settings.drawing_transparency = 40;
    s.app.settings.section_fill = {false, {10, 20, 30}};
    s.full();
    // One step per frame: each changed frame issues one unsaved change and no settings write.
    for (int i = 1; i <= 3; ++i) {
        // The value goes 41, 42, 43 while unsaved stays 1: it is set by a change and does not add
        // up over frames.
        s.click_on("Increase Transparency (%)", false);
        EXPECT_EQ(s.app.settings.drawing_transparency, 40 + i);
        EXPECT_EQ(s.unsaved, 1);
        EXPECT_FALSE(s.app.settings_to_save);
        s.full({move_to({0, 0})});
    }
    // A frame without a change issues nothing.
    s.unsaved = 0;
    s.full();
    EXPECT_EQ(s.unsaved, 0);

    // Rainbow keeps the solid colour, so solid shows it again unchanged.
    s.click_on("Rainbow", false);
    EXPECT_TRUE(s.app.settings.section_fill.rainbow);
    EXPECT_EQ(s.app.settings.section_fill.color, (korvel_app::settings::Rgb{10, 20, 30}));
    // The red channel's control is not drawn in rainbow mode, although the colour behind it is
    // kept.
    EXPECT_FALSE(s.f.node("R 10"));
    s.full();
    s.click_on("Solid color", false);
    EXPECT_FALSE(s.app.settings.section_fill.rainbow);
    EXPECT_EQ(s.app.settings.section_fill.color, (korvel_app::settings::Rgb{10, 20, 30}));
    EXPECT_FALSE(s.app.settings_to_save);

    // The reset brings back 45.
    s.full();
    // The three steps left 43, so 45 can only come from the reset.
    s.click_on("Reset Transparency to default", false);
    EXPECT_EQ(s.app.settings.drawing_transparency, 45);
}

TEST(DrawingStyle, FillColorRowShowsTheHexAndResets) {
    Frames f;
    f.in_english();
    using korvel_app::settings::Rgb;
    const Rgb fallback{200, 30, 40};
    Rgb colour{10, 11, 12};
    // The colour is captured by reference: the test assigns it between frames, and a click in the
    // row can write it back.
    auto frame = [&](std::vector<InputEvent> events = {}) {
        f.run(std::move(events), [&](Ui& ui) { ui::drawing_style::fill_color_row(ui, colour, fallback); });
    };
    frame();
    // Each channel becomes two upper-case hex digits with a leading zero, so 10, 11, 12 reads 0A
    // 0B 0C.
    EXPECT_TRUE(f.shows("#0A0B0C"));
    EXPECT_TRUE(f.shows("Fill color"));
    for (const auto& [value, text] : {std::pair{Rgb{0, 0, 0}, "#000000"}, std::pair{Rgb{255, 171, 1}, "#FFAB01"}}) {
        colour = value;
        frame();
        EXPECT_TRUE(f.shows(text)) << text;
    }
    std::optional<AccessNode> reset;
    // The name is matched by two fragments, so the wording between them does not matter.
    for (const auto& n : f.ctx->access_records())
        if (n.label.find("Fill color") != std::string::npos && n.label.find("default") != std::string::npos) reset = n;
    ASSERT_TRUE(reset);
    EXPECT_TRUE(reset->enabled);
    frame(click(reset->rect.center()));
    EXPECT_EQ(colour, fallback);
    frame();
    // The fallback 200, 30, 40 in hex is C8 1E 28.
    EXPECT_TRUE(f.shows("#C81E28"));
}

}  // namespace
}  // namespace drawing_style_test
