/*
 * Pins the wording of the status line and the machine-readable keys that go with it. A status line
 * joins an optional prefix about skipped entries to one status, and its text is built from both.
 * Notices are a kind of status with their own key and text, so they are checked directly and again
 * after being wrapped in a line. Comparisons are exact, down to spaces and punctuation, so a
 * change of wording in the application has to be made here too.
 */
#include "korvel_app/application/status.hpp"

#include <gtest/gtest.h>

namespace status_test {
using namespace korvel_app;
using namespace korvel_app::application;

namespace {
// Most cases have no prefix, so it comes second and defaults to none, although the line itself
// holds it first.
StatusLine line(Status s, SkippedPrefix p = prefix::None{}) { return StatusLine{p, std::move(s)}; }
}  // namespace

TEST(StatusText, EveryKind) {
    using namespace application::status;
    struct Case {
        StatusLine line;
        std::string_view text;
    };
    // Used with both values of the retained flag below, so those two cases differ only in the
    // ending of the text.
    const auto changed = failure::Failure::with_detail(failure::UserFailure::SourceChanged, "size differs");
    // The prefix brings its own " / ", which stays even when the status after it is empty.
    // Optional parts have a fallback: a fitted camera without a reason says that the published
    // Home is unavailable, and Preparing without names uses general words. Sheet and model
    // occurrences show their number as given, 0 included, while other kinds show only the name.
    // Two of the opening texts end in the single ellipsis character, written as its UTF-8 bytes,
    // and the others in three dots; the two forms are not interchangeable in this comparison.
    const Case cases[] = {
        {line(Empty{}), ""},
        {line(Empty{}, prefix::SkippedEntries{3}), "Skipped 3 unavailable entries / "},
        {line(NoProject{}, prefix::SkippedHistoryEntries{2}), "Skipped 2 unavailable history entries / Open a local VUVe project to begin"},
        {line(HomeNoSheet{}), "Home / no retained sheet"},
        {line(ProjectOpen{}), "Project open / choose content from the sidebar"},
        {line(Plan{4200, 2970}), "Plan / 4200 x 2970 source px / progressive detail"},
        {line(View3d{FittedCamera{}}), "3D / fitted camera: published Home unavailable; viewer FOV/lighting"},
        {line(View3d{FittedCamera{"empty model"}}), "3D / fitted camera: empty model; viewer FOV/lighting"},
        {line(View3d{PublishedHome{true, std::nullopt}}), "3D / published Home perspective; published framing; viewer lighting"},
        {line(View3d{PublishedHome{false, "North"}}), "3D / published Home pose; North; viewer lighting"},
        {line(Canceled{CanceledOutcome::ViewRetained}), "Canceled / current view retained"},
        {line(Canceled{CanceledOutcome::ChooseContent}), "Canceled / choose content from the sidebar"},
        {line(Canceled{CanceledOutcome::NoProject}), "Canceled / no project open"},
        {line(Failed{changed, true}), "source.changed: size differs / previous view retained"},
        {line(Failed{changed, false}), "source.changed: size differs"},
        {line(TravelLimit{TravelMode::Walking}), "Walking reached the camera travel limit; use Fit or Reset"},
        {line(TravelLimit{TravelMode::Flight}), "Flight reached the camera travel limit; use Fit or Reset"},
        {line(Opening{opening::Occurrence{"Level 1", 2, OccurrenceKind::Sheet}}), "Opening Level 1 / sheet occurrence 2... Esc cancels"},
        {line(Opening{opening::Occurrence{"Tower", 0, OccurrenceKind::Model}}), "Opening Tower / model occurrence 0... Esc cancels"},
        {line(Opening{opening::Occurrence{"Notes", 5, OccurrenceKind::Other}}), "Opening Notes... Esc cancels"},
        {line(Opening{opening::ProjectContent{}}), "Project open / opening content\xE2\x80\xA6"},
        {line(Opening{opening::ByName{"A-101", false}}), "Opening A-101... Esc cancels"},
        {line(Opening{opening::ByName{"Tower", true}}), "Opening 3D Tower... Esc cancels"},
        {line(Opening{opening::ReadableSheet{false}}), "Opening next readable sheet... Esc cancels"},
        {line(Opening{opening::ReadableSheet{true}}), "Opening previous readable sheet... Esc cancels"},
        {line(Opening{opening::PreviousSheet{}}), "Opening previous sheet\xE2\x80\xA6 Esc cancels"},
        {line(Opening{opening::ChoosingModel{}}), "Choosing a 3D model for the drawing... Esc cancels"},
        {line(Opening{opening::ModelAtDrawing{"Tower"}}), "Opening 3D Tower at the drawing... Esc cancels"},
        {line(Opening{opening::Preparing{}}), "Preparing clear drawing/cut / displaying model only / Esc cancels"},
        {line(Opening{opening::Preparing{"Section A", "Level 1"}}), "Preparing Section A / displaying Level 1 / Esc cancels"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(c.line), c.text);
    EXPECT_TRUE(line(Empty{}).is_empty());
    // Whether a line is empty depends on a prefix being there, not on its count: zero skipped
    // entries still make the line non-empty.
    EXPECT_FALSE(line(Empty{}, prefix::SkippedEntries{0}).is_empty());
}

TEST(StatusText, NoticesWithTheirKeys) {
    using namespace application::notice;
    // The key names the sort of notice and the text gives its particulars, which is why several
    // cases share a key.
    struct Case {
        NoticeKind kind;
        std::string_view key;
        std::string_view text;
    };
    // The three busy actions share busy.loading and differ only in the verb. LinkSheetMissing
    // takes the link before the sheet: {7, 12} reads as link 7 and sheet 12. The history texts
    // state the number of skipped entries even when it is 0. An unavailable entry without a
    // failure gets a fixed reason; with one, the failure's code and detail follow the colon, but
    // the key remains entry.unavailable and does not become content.damaged.
    const Case cases[] = {
        {BusyLoading{BusyAction::Frame}, "busy.loading", "Cannot frame while other content is loading"},
        {BusyLoading{BusyAction::FollowSheetLink}, "busy.loading", "Cannot follow sheet link while other content is loading"},
        {BusyLoading{BusyAction::ShowIn3d}, "busy.loading", "Cannot show in 3D while other content is loading"},
        {FrameHome{}, "frame.home", "Cannot frame on Home: open the project first"},
        {FrameRegionMissing{}, "frame.region_missing", "Cannot frame: the sheet has no such zone or label"},
        {LinkNotDisplayed{}, "link.not_displayed", "No sheet with this link is displayed"},
        {LinkUnknown{7}, "link.unknown", "Sheet link 7 does not exist"},
        {LinkSheetMissing{7, 12}, "link.sheet_missing", "Sheet link 7 does not lead to sheet 12"},
        {LinkNoDrawing{}, "link.no_drawing", "The link does not lead to a single drawing to show in 3D"},
        {LinkUnresolved{"no target"}, "link.unresolved", "Cannot follow sheet link: no target"},
        {ElementInfoClosed{}, "element_info.closed", "No element information is open"},
        {ModelLacksElement{1}, "model.lacks_element", "3D model 1 does not contain the element"},
        {ModelUnavailable{4}, "model.unavailable", "3D model 4 cannot be opened in this project"},
        {HistoryPlaceUnavailable{9}, "history.place_unavailable", "Content 9 is unavailable in this project"},
        {HistoryNone{HistoryDirection::Earlier, 2}, "history.none", "No earlier place in history can be opened / 2 unavailable entries skipped"},
        {HistoryNone{HistoryDirection::Later, 0}, "history.none", "No later place in history can be opened / 0 unavailable entries skipped"},
        {SheetNoneReadable{SheetDirection::Next}, "sheet.none_readable", "No next readable sheet / unavailable entries skipped"},
        {SheetNoneReadable{SheetDirection::Previous}, "sheet.none_readable", "No previous readable sheet / unavailable entries skipped"},
        {EntryUnavailable{true, std::nullopt}, "entry.unavailable", "3D content unavailable: unsupported publishing profile"},
        {EntryUnavailable{false, failure::Failure::with_detail(failure::UserFailure::ContentDamaged, "Malformed: bad index")},
         "entry.unavailable", "Published content unavailable: content.damaged: Malformed: bad index"},
        {EnvironmentInvalid{}, "environment.invalid", "Invalid environment controls; previous settings retained"},
    };
    for (const auto& c : cases) {
        Notice n{c.kind};
        EXPECT_EQ(n.key(), c.key);
        EXPECT_EQ(n.text(), c.text);
        // Wrapping the notice in a status line must change neither its text nor its key. Here text
        // gives the words for people, and text_of the key.
        auto l = line(status::Noticed{n});
        EXPECT_EQ(status::text(l), c.text);
        EXPECT_EQ(status::text_of(l), c.key);
    }
}

TEST(StatusText, MachineKeysOnlyForFailuresAndNotices) {
    // This failure has no detail, and its key is the bare code. For a failure the key comes from
    // the failure itself, not from the status that carries it.
    auto failed = line(status::Failed{failure::Failure(failure::UserFailure::SourceChanged), false});
    EXPECT_EQ(status::text_of(failed), "source.changed");
    // A status can have words to show and still no key; the empty one has neither. Callers
    // therefore have to expect nullopt for ordinary statuses.
    EXPECT_EQ(status::text_of(line(status::HomeNoSheet{})), std::nullopt);
    EXPECT_EQ(status::text_of(line(status::Empty{})), std::nullopt);
}
}  // namespace status_test
