// The export dialog's draft: the range grammar, the text and the selection following each other,
// the sheets a draft exports and the request it stands for, the agents' destination rule and the
// titles filled into a selection.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "application_support.hpp"
#include "host/export.hpp"
#include "korvel_testkit/testkit.hpp"
#include "ui/dialogs/sheet_export/draft.hpp"

namespace sheet_export_draft_test {
namespace {

namespace se = ui::sheet_export;
namespace draft = ui::sheet_export::draft;
using korvel_app::failure::UserFailure;
using Positions = std::set<std::uint64_t>;

// Sheet ids start at 10 so that a mix-up of positions and ids shows: position 1 is sheet 11,
// written as "2" in the range text. With ids from 0 the two would be equal and several checks
// below could not tell them apart.
se::ExportDraft custom_draft(std::size_t sheets) {
    se::ExportDraft d;
    d.mode = se::ExportMode::Custom;
    for (std::size_t i = 0; i < sheets; ++i) d.sheets.push_back(10 + i);
    return d;
}

TEST(RangeGrammar, ValidAndInvalidTextsOfSixSheets) {
    // An empty set and nullopt are different answers: blank text is valid and selects nothing,
    // while nullopt means that the text was refused as a whole.
    struct Case {
        const char* text;
        std::optional<Positions> selects;
    };
    // Texts count from one, positions from zero, so "1-3, 5" gives 0, 1, 2 and 4. Order, overlaps
    // and repeats vanish in the set. The en dash literal is split in two because a hex escape
    // takes every hex digit after it and would swallow the 3. The longest number is 2^64, one more
    // than a 64-bit position can hold, and must be refused rather than wrap to 0.
    const Case cases[] = {
        {"1-3, 5", Positions{0, 1, 2, 4}},
        {"5, 1-3", Positions{0, 1, 2, 4}},
        {"1\xE2\x80\x93" "3", Positions{0, 1, 2}},
        {"1 - 3", Positions{0, 1, 2}},
        {"  6 ", Positions{5}},
        {"1-4, 2-6", Positions{0, 1, 2, 3, 4, 5}},
        {"3-3,3", Positions{2}},
        {"   ", Positions{}},
        {"", Positions{}},
        {"1 3", std::nullopt},
        {"+2", std::nullopt},
        {"-3", std::nullopt},
        {"3-", std::nullopt},
        {"1-2-3", std::nullopt},
        {"0", std::nullopt},
        {"7", std::nullopt},
        {"5-3", std::nullopt},
        {"1,", std::nullopt},
        {"1,,2", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"\xD9\xA1", std::nullopt},  // an Arabic-Indic digit is no ASCII digit
    };
    for (const auto& c : cases) EXPECT_EQ(draft::parse_range(c.text, 6), c.selects) << '"' << c.text << '"';
}

TEST(RangeGrammar, CompleteSelectionsSwitchToAllAndInvalidTextsKeepTheLastSelection) {
    // The two overlapping ranges together cover all six positions, so the switch depends on the
    // resulting set and not on one range spanning everything.
    auto d = custom_draft(6);
    d.range_text = "1-4, 2-6";
    draft::apply_range_text(d);
    EXPECT_EQ(d.mode, se::ExportMode::All);

    auto two = custom_draft(2);
    two.range_text = "1-2";
    draft::apply_range_text(two);
    EXPECT_EQ(two.mode, se::ExportMode::All);

    auto one = custom_draft(1);
    one.range_text = "1";
    draft::apply_range_text(one);
    EXPECT_EQ(one.mode, se::ExportMode::Custom) << "a project of one sheet stays Custom";
    EXPECT_EQ(draft::selected_sheets(one), std::vector<std::uint64_t>{10});

    // The 9 is outside six sheets and spoils the whole text: the valid 2 beside it is not applied
    // alone, which would have left only position 1 selected.
    auto kept = custom_draft(6);
    kept.range_text = "2, 4";
    draft::apply_range_text(kept);
    kept.range_text = "2, 9";
    draft::apply_range_text(kept);
    EXPECT_TRUE(kept.range_invalid);
    EXPECT_EQ(kept.selection, (Positions{1, 3})) << "the checkboxes keep the previous selection";
    // The sheets come from the kept selection and not from the refused text: positions 1 and 3
    // give ids 10 + 1 and 10 + 3.
    EXPECT_EQ(draft::selected_sheets(kept), (std::vector<std::uint64_t>{11, 13}));
}

TEST(RangeGrammar, TogglingRewritesTheText) {
    auto d = custom_draft(6);
    for (std::uint64_t p : {0, 1, 2, 4}) draft::toggle_position(d, p, true);
    EXPECT_EQ(d.range_text, "1-3, 5");
    // Taking position 1 out of the run 0 to 2 leaves 0, 2 and 4, with no neighbours left to join,
    // so the dash disappears.
    draft::toggle_position(d, 1, false);
    EXPECT_EQ(d.range_text, "1, 3, 5");
    // Set by hand to stand for a refused text. A toggle writes the text anew from the selection,
    // so the mark has to go with the old text.
    d.range_invalid = true;
    draft::toggle_position(d, 5, true);
    // Two neighbours are enough for a dash: positions 4 and 5 become "5-6".
    EXPECT_EQ(d.range_text, "1, 3, 5-6");
    EXPECT_FALSE(d.range_invalid);
    for (std::uint64_t p : {1, 3}) draft::toggle_position(d, p, true);
    EXPECT_EQ(d.mode, se::ExportMode::All) << "ticking every position switches to All";
}

TEST(ExportDraft, FromTheApplication) {
    korvel_app::testing::Session s;
    EXPECT_FALSE(draft::from_application(s.app)) << "no project";

    // Entry 1 is unreadable and entry 4 is a model, so only 0, 2 and 3 can be exported. They keep
    // their catalog indices as ids, which puts sheet 2 at position 1 of the draft.
    auto catalog = korvel_app::testing::sheets(4);
    catalog[1].unreadable = true;
    catalog.push_back(korvel_app::testing::model_entry("Model"));
    s.open(catalog, 2);
    auto d = draft::from_application(s.app);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->sheets, (std::vector<std::uint64_t>{0, 2, 3}));
    EXPECT_TRUE(d->has_current);
    EXPECT_EQ(d->current, 2u);
    EXPECT_EQ(d->preview_sheet, 2u);
    EXPECT_EQ(d->mode, se::ExportMode::Current);
    EXPECT_EQ(d->document_generation, s.app.reading().document_revision);
    EXPECT_EQ(draft::selected_sheets(*d), std::vector<std::uint64_t>{2});

    // A separate session with a catalog but no sheet on view. The draft then starts in Custom with
    // nothing ticked, so it selects no sheets until the user chooses some.
    korvel_app::testing::Session catalog_only;
    catalog_only.open(korvel_app::testing::sheets(3), std::nullopt);
    d = draft::from_application(catalog_only.app);
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->has_current);
    EXPECT_EQ(d->mode, se::ExportMode::Custom) << "no current sheet: Custom";
    EXPECT_TRUE(draft::selected_sheets(*d).empty());
}

TEST(ExportDraft, RequestSpecsByMode) {
    using Spec = draft::RequestSpec;
    auto d = custom_draft(4);
    d.has_current = true;
    d.current = 11;
    d.mode = se::ExportMode::Current;
    // The format stays Png for the rest of the test. Only the Current mode takes it over; the
    // single Custom position below still gives a PDF.
    d.format = se::ExportFormat::Png;
    EXPECT_EQ(draft::request_spec(d, true), (Spec{Spec::One{11, se::ExportFormat::Png}}));
    d.mode = se::ExportMode::Custom;
    draft::toggle_position(d, 2, true);
    EXPECT_EQ(draft::request_spec(d, true), (Spec{Spec::One{12, se::ExportFormat::Pdf}})) << "one position is always PDF";
    // Position 2 was ticked before position 0, yet the ids come out as 10, 12: the order follows
    // the positions, not the clicks.
    draft::toggle_position(d, 0, true);
    EXPECT_EQ(draft::request_spec(d, true), (Spec{Spec::Set{std::vector<std::uint64_t>{10, 12}, false}}))
        << "a subset has no links";
    d.mode = se::ExportMode::All;
    // All names no sheets, although positions 0 and 2 are still ticked, and here the second
    // argument decides about the links. For the subset above the same true had no effect.
    EXPECT_EQ(draft::request_spec(d, true), (Spec{Spec::Set{std::nullopt, true}}));
    EXPECT_EQ(draft::request_spec(d, false), (Spec{Spec::Set{std::nullopt, false}}));
}

TEST(AgentDestination, AbsoluteAndFree) {
    korvel_testkit::TempDir dir;
    const auto free = dir.path() / "plan.pdf";
    EXPECT_EQ(draft::check_agent_destination(free), free);

    auto relative = draft::check_agent_destination("exports/plan.pdf");
    ASSERT_FALSE(relative);
    EXPECT_EQ(relative.error().code, UserFailure::ExportDestinationUnavailable);
    EXPECT_EQ(relative.error().detail, "Use an absolute path; exports/plan.pdf is relative");

    // The temporary stream closes at the end of this statement, so the file exists with its
    // content before the check runs.
    std::ofstream(dir.path() / "taken.pdf") << "x";
    auto taken = draft::check_agent_destination(dir.path() / "taken.pdf");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().code, UserFailure::ExportDestinationUnavailable);
    EXPECT_EQ(taken.error().detail,
              (dir.path() / "taken.pdf").string() + " already exists; Tavlix never overwrites files, choose another name");

    // A dangling link is an entry all the same.
    ASSERT_EQ(::symlink("/nonexistent/target", (dir.path() / "link.pdf").c_str()), 0);
    // Following the link would find nothing and call the name free, so the check has to look at
    // the link itself.
    EXPECT_FALSE(draft::check_agent_destination(dir.path() / "link.pdf"));

    // A file where a folder should be: not free, and said so.
    auto under_file = draft::check_agent_destination(dir.path() / "taken.pdf" / "plan.pdf");
    ASSERT_FALSE(under_file);
    EXPECT_EQ(under_file.error().code, UserFailure::ExportNotSaved);
    // A missing detail counts as an empty one here, so the failure must carry some text.
    EXPECT_FALSE(under_file.error().detail.value_or("").empty());

    // Root passes permission bits, so a folder with mode 0 would not stop it and the case would
    // prove nothing.
    if (::geteuid() != 0) {
        const auto locked = dir.path() / "locked";
        std::filesystem::create_directory(locked);
        ::chmod(locked.c_str(), 0);
        // The result is kept and the mode restored before anything is asserted, because a failing
        // ASSERT leaves the test at once and the folder would stay locked.
        auto unreadable = draft::check_agent_destination(locked / "plan.pdf");
        ::chmod(locked.c_str(), 0700);
        ASSERT_FALSE(unreadable);
        EXPECT_EQ(unreadable.error().code, UserFailure::ExportNotSaved) << "permission denied is not absence";
    }
}

TEST(FillTitles, EveryEntryFromItsOwnIndex) {
    const auto catalog = korvel_app::testing::sheets(2);
    const auto title = [](const korvel_app::reader::CatalogEntry& e) { return "T:" + e.title; };
    EXPECT_EQ(se::fill_titles(se::SingleSelection{1, "old"}, catalog, title), se::TitledSelection(se::SingleSelection{1, "T:Sheet 1"}));
    // Index 5 is past the two entries. The old title is cleared rather than kept, so a stale name
    // cannot pass for a looked-up one.
    EXPECT_EQ(se::fill_titles(se::SingleSelection{5, "old"}, catalog, title), se::TitledSelection(se::SingleSelection{5, ""}));
    const se::TitledSelection list = std::vector<se::TitledEntry>{{0, "a"}, {9, "b"}};
    EXPECT_EQ(se::fill_titles(list, catalog, title),
              se::TitledSelection(std::vector<se::TitledEntry>{{0, "T:Sheet 0"}, {9, ""}}))
        << "an entry beyond the catalog keeps its place with an empty title";
}

}  // namespace

namespace {

TEST(LocalizeTitles, TheOneSheetsNameOrEachSheetsTitle) {
    using korvel_app::reader::export_::ExportRequest;
    const auto catalog = korvel_app::testing::sheets(3);
    const auto title = [](const korvel_app::reader::CatalogEntry& e) { return "Title of " + e.title; };
    const auto ledger = korvel_content::reservation::ResourceLedger::unbounded();

    // For a single sheet the title becomes the name of the request itself, replacing "raw". For a
    // list the titles go to the entries and the name is left alone.
    const ExportRequest one = host::export_::localize_titles(
        ExportRequest("raw", ExportRequest::SingleSheet{2, 0}, nullptr, ledger, 1), catalog, title);
    EXPECT_EQ(one.name(), "Title of Sheet 2");

    ExportRequest::SheetList list;
    list.sheets = {{0, "a"}, {1, "b"}, {7, "c"}};
    const ExportRequest set = host::export_::localize_titles(ExportRequest("Tower", list, nullptr, ledger, 1), catalog, title);
    EXPECT_EQ(set.name(), "Tower") << "the set keeps its name";
    const auto& sheets = std::get<ExportRequest::SheetList>(set.selection()).sheets;
    // Fatal, because the lines below index the list. The count also shows that entry 7, beyond the
    // three sheets of the catalog, is kept and not dropped.
    ASSERT_EQ(sheets.size(), 3u);
    EXPECT_EQ(sheets[0].second, "Title of Sheet 0");
    EXPECT_EQ(sheets[1].second, "Title of Sheet 1");
    EXPECT_EQ(sheets[2].second, "") << "outside the catalog";
}

}  // namespace
}  // namespace sheet_export_draft_test
