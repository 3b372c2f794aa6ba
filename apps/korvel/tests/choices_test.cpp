// The form controls over the program's own records: language and regional-format names as
// choice values, the region list that scrolls within 400 points, and the option sources of
// calibration units, backgrounds and viewer lighting.
#include "ui/dialogs/settings/choices.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "ui_frames.hpp"

namespace choices_test {
namespace {

using namespace ui_test;
using namespace ui::form_controls;

TEST(ChoiceValues, FlaggedNamesCompareAllTheirBytes) {
    // Names compare all 64 bytes: the writer clears what a longer name left behind.
    FlaggedName reused = flagged_name("en-GB-oxendict");
    reused = flagged_name("de");
    EXPECT_TRUE(same_choice(reused, flagged_name("de")));
    korvel_app::settings::LocaleTag stale = *flagged_name("en-GB-oxendict");
    // The three bytes copied are d, e and the terminator, so as text the tag reads de, while
    // GB-oxendict is still stored after it. The comparison covers those bytes too, which makes it
    // differ from a freshly written de.
    std::memcpy(stale.bytes.data(), "de", 3);
    EXPECT_FALSE(same_choice(FlaggedName{stale}, flagged_name("de"))) << "why every writer zero-fills";
    EXPECT_TRUE(same_choice(FlaggedName{}, FlaggedName{}));
    EXPECT_FALSE(same_choice(FlaggedName{}, flagged_name("")));
    // A name of 70 characters is cut to the 64 that fit; the tail is dropped without an error.
    EXPECT_EQ(flagged_name(std::string(70, 'a'))->text().size(), 64u);
}

TEST(ProgramResets, PageBackgroundAndLocaleNames) {
    Panels p;
    const std::string fsi = "\xE2\x81\xA8", pdi = "\xE2\x81\xA9";
    const auto isolated = [&](std::string_view s) { return fsi + std::string(s) + pdi; };
    // Returns the first button the last frame reported, or an empty node when there was none. The
    // test therefore shows a single reset control in each frame and runs that frame before asking.
    const auto button = [&] {
        for (const auto& n : p.f.ctx->access_records())
            if (n.role == Role::Button) return n;
        return AccessNode{};
    };
    // The page background differs while a custom colour is set; the reset follows the theme.
    korvel_app::settings::DrawingBackground page{korvel_app::settings::Rgb{1, 2, 3}};
    // The first frame lays the button out without input, because the click below needs its
    // rectangle. The click then runs in a second frame and changes page in place.
    p.frame({}, 300, [&](Ui& ui) { reset_page_background(ui, page, "ui-background"); });
    p.frame(click(button().rect.center()), 300, [&](Ui& ui) { reset_page_background(ui, page, "ui-background"); });
    EXPECT_TRUE(page.follows_theme());
    // Locale names: the caller's label, both system defaults equal.
    FlaggedName system{}, german = flagged_name("de");
    // The unset name equals the default given to the reset, so the button is drawn but disabled;
    // the German name further down differs and enables it.
    p.frame({}, 300, [&](Ui& ui) { reset_field_labelled(ui, system, FlaggedName{}, "UI language"); });
    EXPECT_EQ(button().label, "Reset " + isolated("UI language") + " to default");
    EXPECT_FALSE(button().enabled);
    p.frame({}, 300, [&](Ui& ui) { reset_field_labelled(ui, german, FlaggedName{}, "UI language"); });
    EXPECT_TRUE(button().enabled);
}

TEST(LocaleChoice, TwentyThreeRegionalFormatsScrollWithinFourHundredPoints) {
    Lists l;
    l.f.screen = Rect{{0, 0}, {800, 1000}};
    std::vector<LocaleEntry> regions;
    // The 23 entries share one tag, so more than one row matches the current value and is marked,
    // while the numbered labels keep the rows apart for the checks below.
    for (int i = 0; i < 23; ++i) regions.push_back({"en-US", "Format " + std::to_string(i)});
    FlaggedName current = flagged_name("en-US");
    auto frame = [&](std::vector<InputEvent> events) {
        l.frame(std::move(events), [&](Ui& ui) { locale_choice(ui, current, "region-choice", "System (English)", regions); });
    };
    // The list is opened through its id, which must match the one given to locale_choice, so no
    // click is needed. Two frames pass before the rectangles are read.
    l.f.ctx->open_combo(Id::from("region-choice"), true);
    frame({});
    frame({});
    EXPECT_EQ(l.field()->rect.width(), 260.0f) << "the available width less 40";
    const auto& areas = l.f.ctx->areas();
    auto list = std::find_if(areas.begin(), areas.end(), [](const auto& a) { return a.first.name.starts_with("combo-list#"); });
    ASSERT_NE(list, areas.end());
    EXPECT_EQ(list->first.rect.height(), 400.0f);
    EXPECT_EQ(list->first.layer, Layer::Foreground);
    EXPECT_EQ(l.field()->label, "Format 0") << "the first of the equal names";
    EXPECT_EQ(l.entry_node("Format 0").toggled, true);
    EXPECT_EQ(l.entry_node("Format 1").toggled, true);
    EXPECT_EQ(l.entry_node("System (English)").toggled, false);
    const Rect last = l.entry_node("Format 22").rect;
    EXPECT_GT(last.min.y, list->first.rect.max.y) << "beyond the list, to be scrolled to";
    const Rect first = l.entry_node("System (English)").rect;
    // The pointer is put over the list first, so that the scroll goes to it. A delta of -200 moves
    // the entries up by 200 points, checked after one more frame.
    frame({move_to(first.center()), ScrollEvent{{0, -200}}});
    frame({});
    EXPECT_FLOAT_EQ(l.entry_node("System (English)").rect.min.y, first.min.y - 200);
    // The bar, dragged to the end, shows the last entry inside the list.
    const Vec2 bar{list->first.rect.max.x - 7, list->first.rect.min.y + 100};
    // Press, move and release are sent in separate frames. The pointer starts 100 points below the
    // top of the 400-point list and ends 700 below it, well past the end, so the bar stops at its
    // limit.
    frame({move_to(bar), button_down(bar)});
    frame({move_to({bar.x, bar.y + 600})});
    frame({button_up({bar.x, bar.y + 600})});
    frame({});
    EXPECT_LE(l.entry_node("Format 22").rect.max.y, list->first.rect.max.y);
    // The button was released below the list, yet that ends a drag and does not count as a click
    // outside.
    EXPECT_TRUE(l.f.ctx->combo_open(Id::from("region-choice")));
    // A click outside closes the list.
    frame(click({700, 900}));
    EXPECT_FALSE(l.f.ctx->combo_open(Id::from("region-choice")));
}

TEST(OptionSources, CalibrationUnitsBackgroundsAndMessages) {
    Lists l;
    RowList<std::uint8_t> units;
    const ui::measure::CalibrationUnit all[] = {ui::measure::CalibrationUnit::Millimetres, ui::measure::CalibrationUnit::Centimetres,
                                                ui::measure::CalibrationUnit::Metres, ui::measure::CalibrationUnit::Inches,
                                                ui::measure::CalibrationUnit::Feet};
    units = extend_options(std::move(units), all, *l.f.ctx);
    ASSERT_EQ(units.rows.size(), 5u);
    const char* symbols[] = {"mm", "cm", "m", "in", "ft"};
    for (std::size_t i = 0; i < 5; ++i) {
        const auto& row = std::get<RowList<std::uint8_t>::Option>(units.rows[i]);
        EXPECT_EQ(row.label, symbols[i]);
        EXPECT_EQ(row.value, i) << "the row keeps the calibration unit's value";
    }
    EXPECT_EQ(extend_options(RowList<std::uint8_t>{}, std::span<const ui::measure::CalibrationUnit>{}, *l.f.ctx).rows.size(), 0u);

    // Position and stored value differ here: value 4 stands at index 3 and value 3 at index 4, so
    // a row's index must not be used as the choice. Value 5 adds a sixth row when it is current
    // and a name is given; without a name the list stays at five.
    auto plain = background_options(*l.f.ctx, 4, "Studio");
    ASSERT_EQ(plain.size(), 5u) << "a plain background is current";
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
    l.frame(click(l.entry("Unlit inspection")), [&](Ui& ui) { viewer_lighting_choice(ui, unlit); });
    EXPECT_TRUE(unlit);
}

TEST(RowList, OpenedByAClickAndPickedInTheNextFrame) {
    Lists l;
    // seen_after_call copies the value straight after the control returns, so it tells an edit
    // made during the call from one made later in the frame.
    std::uint8_t background = 0, seen_after_call = 99;
    std::optional<std::uint8_t> unit;
    auto frame = [&](std::vector<InputEvent> events) {
        return l.frame(std::move(events), [&](Ui& ui) {
            background_choice(ui, background, std::nullopt);
            seen_after_call = background;
        });
    };
    frame({});
    ASSERT_TRUE(l.field());
    EXPECT_EQ(l.field()->label, "White");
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
    EXPECT_EQ(entries[0].rect.width(), 300 - 2 * 4.0f) << "as wide as given, inside the list's margin";
    frame(click(entries[2].rect.center()));
    EXPECT_EQ(background, 2);
    EXPECT_EQ(seen_after_call, 2) << "edited in place before the call returned";
    EXPECT_FALSE(l.f.ctx->combo_open(Id::from("ui-background"))) << "a pick closes the list";
    frame({});
    EXPECT_TRUE(l.entries().empty());

    // The returning form hands the pick back and leaves the value to the caller.
    Lists r;
    const std::uint8_t current = 0;
    // unit is overwritten in each frame, so a check sees the result of the latest frame: none when
    // nothing was picked, even if the click opened the list. The constant current stays 0
    // throughout, since this form changes nothing itself.
    auto unit_frame = [&](std::vector<InputEvent> events) { r.frame(std::move(events), [&](Ui& ui) { unit = calibration_unit_choice(ui, current); }); };
    unit_frame({});
    EXPECT_EQ(r.field()->rect.width(), 88.0f);
    unit_frame(click(r.field()->rect.center()));
    EXPECT_EQ(unit, std::nullopt);
    unit_frame(click(r.entry("mm")));
    EXPECT_EQ(unit, 0) << "picking the current value returns it";
    unit_frame(click(r.field()->rect.center()));
    unit_frame(click(r.entry("ft")));
    EXPECT_EQ(unit, 4);
}

}  // namespace
}  // namespace choices_test
