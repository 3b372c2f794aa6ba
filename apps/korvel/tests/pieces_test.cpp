// The panels' small pieces: the width rules of the text blocks, the export list rows and the
// position editor's number text.
#include "ui/pieces.hpp"

#include <gtest/gtest.h>

#include "ui_frames.hpp"

namespace {

// The wrap widths of the texts drawn in one frame of `body` inside a region `width` wide.
std::vector<float> wrap_widths(ui_test::Frames& f, float width, const std::function<void(ui::tk::Ui&)>& body) {
    // The region starts at the origin with a fixed height, so the width is the one thing that
    // varies between cases.
    f.run([&](ui::tk::Ui& root) { root.child(ui::tk::Rect{{0, 0}, {width, 400}}, ui::tk::Direction::TopDown, body); });
    std::vector<float> out;
    // The widths are collected in paint order, one per text, which is why the expected lists have
    // an entry for each line of a block.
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
    // The message block wraps 8 below its region: 300 gives 292. At width 4 that would be -4, so 1
    // is the least. The title leaves 96 free: 300 gives 204, while 120 would give 24 and is held
    // at 80. The caption and the cell keep 128 and 112 even in a region of 500.
    const Case cases[] = {
        {"message block", 300, [&](auto& ui) { ui::pieces::message_block(ui, "ui-agents-recent", "ui-cancel", red); }, {292, 292}},
        {"message block, no room", 4, [&](auto& ui) { ui::pieces::message_block(ui, "ui-agents-recent", "ui-cancel", red); }, {1, 1}},
        {"drawing title", 300, [&](auto& ui) { ui::pieces::drawing_title(ui, "Level 1", red, "Plan", red); }, {204, 204}},
        {"drawing title, narrow", 120, [&](auto& ui) { ui::pieces::drawing_title(ui, "Level 1", red, "Plan", red); }, {80, 80}},
        {"chooser caption", 500, [&](auto& ui) { ui::pieces::chooser_caption(ui, {"Caption", {}, red}); }, {128}},
        {"property cell", 500, [&](auto& ui) { ui::pieces::property_cell(ui, {"Fire rating", {}, std::nullopt}); }, {112}},
    };
    for (const Case& c : cases) EXPECT_EQ(wrap_widths(f, c.width, c.body), c.wraps) << c.name;

    // The message block's first line at 16 points in the container's colour.
    wrap_widths(f, 300, [&](auto& ui) { ui::pieces::message_block(ui, "ui-agents-recent", "ui-cancel", red); });
    const auto first = std::find_if(f.ctx->shapes().begin(), f.ctx->shapes().end(), [](const auto& s) { return s.text == "Recent"; });
    // Asserted because the iterator is dereferenced below, which is not allowed at the end of the
    // list.
    ASSERT_NE(first, f.ctx->shapes().end());
    EXPECT_EQ(first->colour, red);
    EXPECT_EQ(first->format.size, 16);
}

TEST(PanelPieces, ExportRowsKeepTheirIdsAndTheLastAction) {
    ui_test::Frames f;
    // Remembers across frames which id each row had, by the row's number and not by its place on
    // the screen.
    std::map<std::uint64_t, ui::tk::Id> ids;
    std::optional<std::uint8_t> kept;
    const auto draw = [&](std::uint64_t first, std::uint64_t end) {
        f.run([&](ui::tk::Ui& ui) {
            kept = ui::pieces::export_rows(ui, first, end, [&](ui::tk::Ui& row, std::uint64_t i) -> std::optional<std::uint8_t> {
                // Reads the id that the row's next widget would get; it must depend on the row
                // number alone, or focus and other state kept by id would jump to another row on
                // scrolling.
                const ui::tk::Id id = row.next_auto_id();
                if (auto it = ids.find(i); it != ids.end()) EXPECT_EQ(it->second, id) << "row " << i;
                ids[i] = id;
                if (i == 3) return std::uint8_t{7};
                if (i == 5) return std::uint8_t{9};
                return std::nullopt;
            });
        });
    };
    // The end is exclusive, so rows 0 to 5 are drawn. Row 3 reports 7 and row 5 reports 9; the
    // later one is kept.
    draw(0, 6);
    EXPECT_EQ(kept, 9);
    draw(3, 5);  // scrolled: rows 3 and 4 keep their ids
    EXPECT_EQ(kept, 7);
    // Row 4 reports nothing, and the 7 of the frame before must not linger.
    draw(4, 5);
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
    // The region sets the decimal sign, and no thousands separator is added, so 1234.5678 at three
    // places is 1234,568 in German. -0.5 at no places is a tie that goes to the even 0 and keeps
    // its sign.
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
    // 3.25 is exact in binary and so a true tie at one place; it goes to the even digit, 3.2 and
    // not 3.3.
    EXPECT_EQ(ui::pieces::position_number_text(ui::ContextLocalization(*bare.ctx), 3.25, 1), "3.2");
}

}  // namespace
