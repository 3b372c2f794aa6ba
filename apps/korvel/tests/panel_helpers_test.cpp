// The small panel helpers as tables: the measure drag-point check, the metric labels of
// measurements for agents, the operation status words and the sunlight time text.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "control/environment.hpp"
#include "control/metric_labels.hpp"
#include "control/operation_status.hpp"
#include "korvel_base/json_write.hpp"
#include "ui/measure/edit.hpp"
#include "ui/model/sunlight_options.hpp"
#include "ui_frames.hpp"

namespace panel_helpers_test {
namespace {

using korvel_app::sheet::measure::DrawingMeasurements;
using korvel_app::sheet::measure::Measurement;
using korvel_app::sheet::measure::edit::DragTarget;
using korvel_app::sheet::measure::edit::HandleKind;
using ui::measure::edit::RasterPoint;

// Each case gives accept_drag_point a pointer position, the measurements and the handle being
// dragged. A midpoint handle with index i stands for the segment from point i to the next point,
// and a position equal to either end of that segment is refused, as it would put two neighbouring
// points on the same spot.
TEST(DragPoints, MidpointsNeverLandOnTheirSegmentsEnds) {
    DrawingMeasurements set;
    // Measurement 0 is open with points 0 to 2; measurement 1 is closed with points 0 to 3, so it
    // has one more segment, number 3, which runs from (0, 10) back to (0, 0).
    set.measurements = {Measurement{{{0, 0}, {10, 0}, {10, 10}}, false}, Measurement{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true}};
    struct Case {
        const char* what;
        std::optional<RasterPoint> position;
        DragTarget target;
        bool accepted;
    };
    // A target reads as measurement index, handle kind, handle index. Measurement index 2 lies
    // past the two in the set, and point index 3 lies past the three points of measurement 0; both
    // must be refused instead of read out of range.
    const Case cases[] = {
        {"no position", std::nullopt, {0, HandleKind::Point, 0}, false},
        {"a point onto another point", RasterPoint{10, 0}, {0, HandleKind::Point, 0}, true},
        {"nothing under the pointer", RasterPoint{3, 3}, {0, HandleKind::Nothing, 0}, true},
        {"a midpoint onto its first end", RasterPoint{0, 0}, {0, HandleKind::Midpoint, 0}, false},
        {"a midpoint onto its second end", RasterPoint{10, 0}, {0, HandleKind::Midpoint, 0}, false},
        {"one pixel off the end", RasterPoint{1, 0}, {0, HandleKind::Midpoint, 0}, true},
        {"the closing segment's last point", RasterPoint{0, 10}, {1, HandleKind::Midpoint, 3}, false},
        {"the closing segment's first point", RasterPoint{0, 0}, {1, HandleKind::Midpoint, 3}, false},
        {"along the closing segment", RasterPoint{0, 5}, {1, HandleKind::Midpoint, 3}, true},
        {"a deleted measurement", RasterPoint{5, 0}, {2, HandleKind::Midpoint, 0}, false},
        {"a point index beyond the points", RasterPoint{5, 5}, {0, HandleKind::Midpoint, 3}, false},
        {"left of the raster", RasterPoint{-1, 0}, {0, HandleKind::Midpoint, 0}, true},
    };
    for (const Case& c : cases) {
        const auto got = ui::measure::edit::accept_drag_point(c.position, &set, c.target);
        EXPECT_EQ(got.has_value(), c.accepted) << c.what;
        // An accepted position comes back unchanged: it is neither rounded nor clamped, so x = -1,
        // left of the raster, stays -1.
        if (c.accepted) {
            EXPECT_EQ(got, c.position) << c.what;
        }
    }
    // Without measurements the ends of a segment cannot be looked up, so a midpoint is refused. A
    // point handle needs no such lookup and is accepted, as the next line shows.
    EXPECT_FALSE(ui::measure::edit::accept_drag_point(RasterPoint{5, 0}, nullptr, DragTarget{0, HandleKind::Midpoint, 0})) << "no drawing open for measuring";
    EXPECT_TRUE(ui::measure::edit::accept_drag_point(RasterPoint{5, 0}, nullptr, DragTarget{0, HandleKind::Point, 0}));
}

TEST(MetricLabels, FixedNotationWhateverTheLocale) {
    struct Case {
        double value;
        const char *length, *total, *area, *angle;
    };
    // The same number is rounded to a different precision per label: 12.3456 becomes 12.346 as a
    // length, 12.35 as an area and 12.3 as an angle. Thousands get no separator, as 1234.5 shows.
    const Case cases[] = {
        {0, "0.000 m", "\xCE\xA3 0.000 m", "0.00 m\xC2\xB2", "0.0\xC2\xB0"},
        {12.3456, "12.346 m", "\xCE\xA3 12.346 m", "12.35 m\xC2\xB2", "12.3\xC2\xB0"},
        {1234.5, "1234.500 m", "\xCE\xA3 1234.500 m", "1234.50 m\xC2\xB2", "1234.5\xC2\xB0"},
        {-2.5, "-2.500 m", "\xCE\xA3 -2.500 m", "-2.50 m\xC2\xB2", "-2.5\xC2\xB0"},
    };
    // The format is fetched once, before the locale changes, so the second check() covers an
    // object that was already in use under the first locale.
    const korvel_app::sheet::measure::exports::LabelFormat& format = control::metric_labels();
    auto check = [&] {
        for (const Case& c : cases) {
            EXPECT_EQ(format.length(c.value), c.length);
            EXPECT_EQ(format.total_length(c.value), c.total);
            EXPECT_EQ(format.area(c.value), c.area);
            EXPECT_EQ(format.angle(c.value), c.angle);
        }
    };
    check();
    // Called with nullptr, setlocale only reports the current name. The name is copied into a
    // string because a later setlocale call may overwrite the storage it points to.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    bool comma = false;
    // Locale names differ between systems, so several spellings are tried. setlocale returns null
    // for a name it does not know and leaves the locale as it was; a locale that exists but has
    // another decimal sign does not end the search.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR"})
        if (std::setlocale(LC_NUMERIC, name) && *std::localeconv()->decimal_point == ',') {
            comma = true;
            break;
        }
    if (comma) check();
    // LC_NUMERIC holds for the whole process, so it is put back for the tests that run later. The
    // lambda uses EXPECT, not ASSERT, and so a wrong label does not skip this line.
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!comma) std::printf("no comma-decimal locale on this system: the labels were checked in %s only\n", saved.c_str());
    EXPECT_EQ(format.length(std::numeric_limits<double>::infinity()), "inf m");
}

TEST(OperationStatus, OneWordPerPhase) {
    const char* words[] = {"queued", "presented", "settled", "superseded", "failed", "canceled"};
    // The byte is the phase's number, and the words above stand in that order: 0 is queued, 5 is
    // canceled. The ASSERTs end the test before an empty phase or a value that is no string would
    // be dereferenced.
    for (std::uint8_t b = 0; b < 6; ++b) {
        const auto phase = control::operation_phase(b);
        ASSERT_TRUE(phase);
        const auto value = control::operation_status::status_value(*phase);
        ASSERT_TRUE(value.is_string());
        EXPECT_EQ(*value.if_string(), words[b]);
    }
    EXPECT_EQ(korvel_base::json::to_text(control::operation_status::status_value(control::OperationPhase::Queued)), "\"queued\"");
    // 6 is the first byte past the last phase and 255 the largest a byte can hold; neither may
    // turn into a phase.
    EXPECT_FALSE(control::operation_phase(6));
    EXPECT_FALSE(control::operation_phase(255));
}

TEST(SunlightTimeText, FollowsTheRegionalFormat) {
    auto make = [](std::string_view tag) {
        // EXPECT is used because gtest's ASSERT macros return without a value and do not compile
        // in a lambda that returns one.
        auto f = localization::regional_formatter(tag);
        EXPECT_TRUE(f);
        return *f;
    };
    const auto us = make("en-US"), de = make("de-DE"), de_again = make("de-DE"), fr = make("fr-FR");
    using ui::model::sunlight_options::refresh_time_text;
    using ui::model::sunlight_options::TimeEntry;

    TimeEntry entry;
    // A new entry has no format and no text, so there is nothing to convert: the format is stored
    // and the text stays empty.
    refresh_time_text(entry, us);
    EXPECT_EQ(entry.time_format, us) << "the first frame stores the format";
    EXPECT_EQ(entry.time_text, "");
    // The time table has one text per minute of the day: 14 * 60 + 30 = 870, so entry 870 is 14:30
    // in whatever way the region writes it.
    entry.time_text = us->time_table().texts()[870];
    refresh_time_text(entry, de);
    EXPECT_EQ(entry.time_text, de->time_table().texts()[870]) << "14:30 rewritten";
    EXPECT_EQ(entry.time_text, "14:30");
    EXPECT_EQ(entry.time_format, de);
    refresh_time_text(entry, de_again);
    EXPECT_EQ(entry.time_format, de) << "equal tags change nothing";

    // While the user types, both the text and the stored format stay put. If the format moved on
    // alone, the typed text would later be read by the wrong region's rules.
    entry.time_editing = true;
    entry.time_text = "14:3";
    refresh_time_text(entry, us);
    EXPECT_EQ(entry.time_text, "14:3") << "never while typing";
    EXPECT_EQ(entry.time_format, de);

    entry.time_editing = false;
    // 25:00 is no time of day, so it cannot be converted. Text and format are kept together, and
    // the German format is still there to read the corrected text below.
    entry.time_text = "25:00";
    refresh_time_text(entry, us);
    EXPECT_EQ(entry.time_text, "25:00");
    EXPECT_EQ(entry.time_format, de) << "the text keeps the format it was typed in";
    entry.time_text = "14:30";
    refresh_time_text(entry, fr);
    EXPECT_EQ(entry.time_format, fr) << "read with the format it was typed in, then rewritten";
    EXPECT_EQ(entry.time_text, fr->time_table().texts()[870]);

    // With no text there is nothing that could be misread, so the format follows each change of
    // region.
    TimeEntry empty{"", de, false};
    refresh_time_text(empty, us);
    EXPECT_EQ(empty.time_format, us);
    refresh_time_text(empty, fr);
    EXPECT_EQ(empty.time_format, fr) << "an empty text adopts every format";
    EXPECT_EQ(empty.time_text, "");
}

TEST(RestoreDefaultsButton, ByPointerAndByKeyboard) {
    ui_test::Frames f;
    f.in_english();
    bool restored = false;
    // Each frame overwrites restored, so it tells what the button returned in the latest frame and
    // not whether it was ever pressed.
    auto frame = [&](std::vector<ui_test::InputEvent> events = {}) {
        f.run(std::move(events), [&](ui_test::Ui& ui) { restored = control::environment::restore_defaults_button(ui); });
    };
    // The first frame lays the button out; without it there would be no node whose rectangle could
    // be clicked.
    frame();
    EXPECT_FALSE(restored);
    const auto node = f.node("Restore all defaults");
    ASSERT_TRUE(node);
    frame(ui_test::click(node->rect.center()));
    EXPECT_TRUE(restored);
    frame({ui_test::move_to({700, 500})});
    EXPECT_FALSE(restored) << "one click, one frame";
    // Tab only moves the focus to the button and must not trigger it; Enter in the next frame
    // does.
    frame({ui_test::press(ui_test::Key::Tab)});
    EXPECT_FALSE(restored);
    ASSERT_TRUE(f.node("Restore all defaults")->focused);
    frame({ui_test::press(ui_test::Key::Enter)});
    EXPECT_TRUE(restored);
}

}  // namespace
}  // namespace panel_helpers_test
