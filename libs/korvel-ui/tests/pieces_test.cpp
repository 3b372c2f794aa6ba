// The panels' small pieces: the width rules of the text blocks, the export list rows, the
// position editor's number text and the playback controls.
#include "korvel_ui/form_controls/headings.hpp"
#include "korvel_ui/form_controls/switch.hpp"
#include "korvel_ui/pieces.hpp"
#include "korvel_ui/theme.hpp"

#include <gtest/gtest.h>

#include "ui_frames.hpp"

namespace pieces_test {
namespace {

// The wrap widths of the texts drawn in one frame of `body` inside a region `width` wide.
std::vector<float> wrap_widths(ui_test::Frames& f, float width, const std::function<void(ui::tk::Ui&)>& body) {
    // The child region fixes the width the body sees, whatever size the root has.
    f.run([&](ui::tk::Ui& root) { root.child(ui::tk::Rect{{0, 0}, {width, 400}}, ui::tk::Direction::TopDown, body); });
    std::vector<float> out;
    for (const auto& s : f.ctx->shapes())
        if (s.kind == ui::tk::Shape::Text) out.push_back(s.wrap_width);
    return out;
}

TEST(PanelPieces, TextBlocksKeepTheirWidthRules) {
    ui_test::Frames f;
    f.in_english();
    const ui::tk::Colour red = ui::tk::Colour::rgb(200, 0, 0);
    struct Case {
        const char* name;
        float width;
        std::function<void(ui::tk::Ui&)> body;
        std::vector<float> wraps;
    };
    // The message block leaves 8 points free: 300 gives 292, while 4 would give -4 and is held at
    // 1. The chooser caption and the property cell keep 128 and 112 even with 500 available. Two
    // entries mean that both lines wrap at the same width.
    const Case cases[] = {
        {"message block", 300, [&](auto& ui) { ui::pieces::message_block(ui, "ui-agents-recent", "ui-cancel", red); }, {292, 292}},
        {"message block, no room", 4, [&](auto& ui) { ui::pieces::message_block(ui, "ui-agents-recent", "ui-cancel", red); }, {1, 1}},
        {"drawing title", 300, [&](auto& ui) { ui::pieces::drawing_title(ui, "Level 1", red, "Plan", red); }, {204, 204}},
        {"drawing title, narrow", 120, [&](auto& ui) { ui::pieces::drawing_title(ui, "Level 1", red, "Plan", red); }, {80, 80}},
        {"chooser caption", 500, [&](auto& ui) { ui::pieces::chooser_caption(ui, {"Caption", {}, red}); }, {128}},
        {"property cell", 500, [&](auto& ui) { ui::pieces::property_cell(ui, {"Fire rating", {}, std::nullopt}); }, {112}},
    };
    // Comparing whole lists also checks the number of texts, so an extra or a missing line fails
    // too.
    for (const Case& c : cases) EXPECT_EQ(wrap_widths(f, c.width, c.body), c.wraps) << c.name;

    // The message block's first line at 16 points in the container's colour.
    wrap_widths(f, 300, [&](auto& ui) { ui::pieces::message_block(ui, "ui-agents-recent", "ui-cancel", red); });
    // "Recent" is the English text for the first key, so this search depends on the catalog loaded
    // above.
    const auto first = std::find_if(f.ctx->shapes().begin(), f.ctx->shapes().end(), [](const auto& s) { return s.text == "Recent"; });
    ASSERT_NE(first, f.ctx->shapes().end());
    EXPECT_EQ(first->colour, red);
    EXPECT_EQ(first->format.size, 16);
}

// The lines of the two-line blocks: what lies between them, their formats and colours.
TEST(PanelPieces, TextBlocksLayOutTheirLines) {
    using namespace ui::tk;
    ui_test::Frames f;
    f.in_english();
    const Colour red = Colour::rgb(200, 0, 0), blue = Colour::rgb(0, 0, 200);
    // The area lies away from the origin, so a piece that leaves out the region's corner when it
    // places its text fails.
    const Rect area{{10, 20}, {410, 420}};
    const auto draw = [&](std::vector<InputEvent> events, const std::function<void(Ui&)>& body) {
        f.run(std::move(events), [&](Ui& root) { root.child(area, Direction::TopDown, body); });
    };

    draw({}, [&](Ui& ui) { ui::pieces::link_caption(ui, 200, {"Level 1", {}, red}, {"A-101", {}, std::nullopt}); });
    ASSERT_EQ(f.text_shapes("Level 1").size(), 1u);
    EXPECT_EQ(f.text_shapes("Level 1")[0].colour, red);
    EXPECT_FLOAT_EQ(f.text_shapes("A-101").at(0).rect.min.y, f.text_shapes("Level 1")[0].rect.max.y) << "no space between the caption's lines";

    draw({}, [&](Ui& ui) { ui::pieces::link_row_text(ui, 200, "Door 12", "Ground floor"); });
    // The row keeps 6 points above its first line, which puts the text at y = 26. Unlike the
    // caption above, it also leaves a gap between its two lines.
    EXPECT_FLOAT_EQ(f.text_shapes("Door 12").at(0).rect.min.y, area.min.y + 6);
    EXPECT_GT(f.text_shapes("Ground floor").at(0).rect.min.y, f.text_shapes("Door 12")[0].rect.max.y);

    draw({}, [&](Ui& ui) { ui::pieces::element_title(ui, 200, "Wall 7", "Basic wall"); });
    const Shape title = f.text_shapes("Wall 7").at(0), second = f.text_shapes("Basic wall").at(0);
    // The title's format is compared with what the heading helper builds for 14 points, so the two
    // must stay in step. The second line is plain 12 points and follows without a gap.
    EXPECT_EQ(title.format, ui::form_controls::semibold("Wall 7", 14).format);
    EXPECT_EQ(second.format.size, 12);
    EXPECT_FLOAT_EQ(second.rect.min.y, title.rect.max.y);

    // The pictogram in its 41.6 × 35.2 area, the text after it at 12 points in the given colour.
    draw({}, [&](Ui& ui) { ui::pieces::help_pictogram_row(ui, ui::Pictogram::MouseDrag, "ui-look-around", blue); });
    const Shape look = f.text_shapes("Look around").at(0);
    EXPECT_EQ(look.colour, blue);
    EXPECT_EQ(look.format.size, 12);
    // The text follows the area's full width and an 8-point gap: 10 + 41.6 + 8 = 59.6. It does not
    // depend on how much of the area the pictogram fills.
    EXPECT_FLOAT_EQ(look.rect.min.x, area.min.x + 41.6f + 8);
    for (const auto& s : f.ctx->shapes())
        if (s.kind != Shape::Text) {
            // Two points of slack on each side leave room for the stroke around the outermost
            // points.
            EXPECT_GE(s.rect.min.x, area.min.x - 2);
            EXPECT_LE(s.rect.max.x, area.min.x + 41.6f + 2) << "the pictogram stays in its area";
        }

    // A strip title wider than its label: elided, with the full text as the tooltip.
    const std::string long_title = "Level 3 reflected ceiling plan, east wing";
    const auto strip = [&](std::vector<InputEvent> events, float width) {
        draw(std::move(events), [&](Ui& ui) { ui::pieces::strip_title(ui, width, {long_title, {14, FontFamily::proportional()}, std::nullopt}, {"Plan", {}, red}); });
    };
    // A point at (20, 28), over the title near its left end, so it is hit at both widths.
    const Vec2 over = area.min + Vec2{10, 8};
    // 120 points are too few for the title and 1000 are plenty, so one pass elides it and the
    // other shows it whole.
    for (float width : {120.0f, 1000.0f}) {
        const bool narrow = width < 300;
        strip({ui_test::move_to(over)}, width);
        // The pointer rests for thirty frames without input, giving a tooltip time to appear. The
        // wide title gets the same rest, so a needless tooltip would show up there.
        for (int rest = 0; rest < 30; ++rest) strip({}, width);
        ASSERT_EQ(f.text_shapes("Plan").size(), 1u);
        // The full text is shown once: as the tooltip beside an elided line, or as the line.
        const auto full = f.text_shapes(long_title);
        // The elided line carries a shortened text and is not found here. A tooltip beside a full
        // line would make two.
        ASSERT_EQ(full.size(), 1u) << width;
        // The full text starts at the area's corner when it is the line itself, and elsewhere when
        // it is the tooltip.
        EXPECT_EQ(full[0].rect.min == area.min, !narrow) << width;
    }
}

TEST(PanelPieces, ExportRowsKeepTheirIdsAndTheLastAction) {
    ui_test::Frames f;
    // Remembers the id of each row number across the draws below, so a row can be compared with
    // itself after scrolling.
    std::map<std::uint64_t, ui::tk::Id> ids;
    std::optional<std::uint8_t> kept;
    const auto draw = [&](std::uint64_t first, std::uint64_t end) {
        f.run([&](ui::tk::Ui& ui) {
            kept = ui::pieces::export_rows(ui, first, end, [&](ui::tk::Ui& row, std::uint64_t i) -> std::optional<std::uint8_t> {
                // Looks at the id the next widget in the row would get. It must depend on the
                // row's number and not on its place among the visible rows, or scrolling would
                // hand one row's state to another.
                const ui::tk::Id id = row.next_auto_id();
                if (auto it = ids.find(i); it != ids.end()) EXPECT_EQ(it->second, id) << "row " << i;
                ids[i] = id;
                if (i == 3) return std::uint8_t{7};
                if (i == 5) return std::uint8_t{9};
                return std::nullopt;
            });
        });
    };
    draw(0, 6);
    // Rows 3 and 5 both report an action, and the later one wins.
    EXPECT_EQ(kept, 9);
    draw(3, 5);  // scrolled: rows 3 and 4 keep their ids
    // Row 4 reports nothing and does not erase the 7 from row 3. The end is exclusive: had row 5
    // been drawn, the result would be 9.
    EXPECT_EQ(kept, 7);
    draw(4, 5);
    // No action from an earlier draw is carried over.
    EXPECT_EQ(kept, std::nullopt);
}

TEST(PanelPieces, PositionNumberText) {
    ui_test::Frames f;
    struct Case {
        const char* region;
        double value;
        std::uint8_t precision;
        const char* text;
    };
    // The region sets the decimal sign, and thousands are not grouped: 1234.5678 at three places
    // becomes "1234,568" in German. Missing places are filled with zeros, and -0.5 at none rounds
    // to zero but keeps its sign.
    const Case cases[] = {
        {"en-US", 1234.5678, 2, "1234.57"},
        {"de-DE", 1234.5678, 3, "1234,568"},
        {"de-DE", -0.5, 0, "-0"},
        {"en-US", 2, 1, "2.0"},
    };
    for (const Case& c : cases) {
        f.in_english(c.region);
        EXPECT_EQ(ui::pieces::position_number_text(ui::ContextLocalization(*f.ctx), c.value, c.precision), c.text) << c.region << " " << c.value;
    }
    // Without a localisation: the plain text.
    ui_test::Frames bare;
    // 3.25 is exact in binary and lies halfway between 3.2 and 3.3, so the tie goes to the even
    // digit.
    EXPECT_EQ(ui::pieces::position_number_text(ui::ContextLocalization(*bare.ctx), 3.25, 1), "3.2");
}

TEST(PanelPieces, PlaybackSwitchTogglesItsFlagAndIsNamedByItsLabel) {
    using namespace ui::tk;
    ui_test::Frames f;
    f.in_english();
    bool on = false;
    Response label, control;
    const auto frame = [&](std::vector<InputEvent> events) {
        f.run(std::move(events), [&](Ui& ui) {
            ui.horizontal([&](Ui& row) {
                // The label has to come first, because the switch takes the label's id from this
                // same frame.
                label = ui::pieces::playback_label(row, "ui-cancel");
                control = ui::pieces::playback_switch(row, on, label.id);
            });
        });
    };
    frame({});
    // Finds the switch's record by id. If there is none, an empty node comes back and the checks
    // fail on its values instead of on a bad access.
    const auto node = [&] {
        for (const auto& n : f.ctx->access_records())
            if (n.id == control.id) return n;
        return AccessNode{};
    };
    EXPECT_EQ(node().labelled_by, label.id);
    EXPECT_EQ(node().checked, false);
    EXPECT_EQ(control.rect.size(), ui::form_controls::switch_size);

    frame(ui_test::click(control.rect.center()));
    EXPECT_TRUE(on);
    EXPECT_TRUE(control.changed);
    // The new state is read from the next frame's record, and the change must be reported for one
    // frame only.
    frame({});
    EXPECT_EQ(node().checked, true);
    EXPECT_FALSE(control.changed);
    const auto& accent = ui::theme::light_palette().accent;
    // Counts accent-coloured strokes that begin left of the switch, so an outline within its own
    // bounds is not mistaken for the ring.
    const auto ring = [&] {
        return std::count_if(f.ctx->shapes().begin(), f.ctx->shapes().end(), [&](const Shape& s) {
            return s.kind == Shape::RectStroke && s.colour == accent && s.rect.min.x < control.rect.min.x;
        });
    };
    EXPECT_EQ(ring(), 0) << "no ring while focused by the pointer";

    // From the keyboard: the ring shows, and Space switches it off again.
    f.ctx->request_focus(control.id);
    // The keys make the keyboard the latest input. Focus is requested again afterwards because Tab
    // can move it away.
    frame({ui_test::press(Key::Tab, {}), ui_test::press(Key::Escape)});
    f.ctx->request_focus(control.id);
    frame({});
    EXPECT_EQ(ring(), 1);
    frame({ui_test::press(Key::Space)});
    EXPECT_FALSE(on);
}

TEST(PanelPieces, PlaybackDurationStaysWithinOneToSixHundredSeconds) {
    ui_test::Frames f;
    f.in_english();
    // Values outside the range are pulled to the nearer end in the first frame, without any input:
    // 0 becomes 1 and 601 becomes 600. The values within it come back unchanged.
    for (auto [given, kept] : {std::pair{0u, 1u}, std::pair{1u, 1u}, std::pair{600u, 600u}, std::pair{601u, 600u}, std::pair{90u, 90u}}) {
        std::uint32_t seconds = given;
        f.run([&](ui::tk::Ui& ui) { ui::pieces::playback_duration(ui, seconds); });
        EXPECT_EQ(seconds, kept) << given;
    }
    // Named by the row's label for the screen reader.
    std::uint32_t seconds = 30;
    ui::tk::Response label;
    f.run([&](ui::tk::Ui& ui) {
        // Drawn before the field, which needs the label's id in the same frame.
        label = ui::pieces::playback_label(ui, "ui-cancel");
        ui::pieces::playback_duration(ui, seconds, label.id);
    });
    // The field is looked up by its shown value with the unit; the label is attached separately,
    // through its id.
    const auto field = f.node("30 s");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->labelled_by, label.id);
}

}  // namespace
}  // namespace pieces_test
