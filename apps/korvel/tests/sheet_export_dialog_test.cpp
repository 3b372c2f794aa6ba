// The sheet export dialog in the shell's frames, over the real core with the scripted reader and
// a scripted export job: its windows per phase, Escape, the set choice, the options, the action
// button, the save request it leaves for the host and the feedback of the later phases.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "korvel_base/channel.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_ui/widgets.hpp"
#include "shell_frames.hpp"
#include "ui/dialogs/dialog_footer.hpp"
#include "ui/dialogs/sheet_export/measurements.hpp"
#include "ui/dialogs/sheet_export/selector.hpp"
#include "ui/shell/shell.hpp"
#include "ui_frames.hpp"

namespace sheet_export_dialog_test {
namespace {

using namespace shell_test;
namespace se = ui::sheet_export;
namespace sel = ui::sheet_export::selector;
namespace picker = platform::picker;
namespace job = platform::export_job::phase;
using korvel_app::failure::Failure;
using korvel_app::failure::UserFailure;
using korvel_app::reader::export_::ExportRequest;

// Facts answered at once: a paper size, or no paper size with the pixels.
struct ScriptedFacts final : se::FactsTargets {
    // Failures by the first number of the sheet's key. A sheet entered here answers with its
    // failure instead of a paper size.
    std::map<std::uint64_t, Failure> no_paper;
    // Returns the result itself and not the task alternative, so the dialog has its facts as soon
    // as it asks and the tests need not wait.
    std::variant<ui::shell::SheetMetadataResult, ui::shell::SheetMetadataTask> export_target(ui::shell::SheetKey sheet) override {
        // Stored before the failure lookup, so a sheet without a paper size still has pixels to
        // show for a PNG.
        pixels_->store(sheet, {4961, 3508});
        if (auto it = no_paper.find(sheet.first); it != no_paper.end())
            return ui::shell::SheetMetadataResult(std::unexpected(it->second));
        korvel_app::reader::export_::SheetPage page;
        page.geometry.width = 4961;
        page.geometry.height = 3508;
        page.geometry.width_mm = 420;
        page.geometry.height_mm = 297;
        return ui::shell::SheetMetadataResult(page);
    }
};

// The text without the isolation marks that messages put around their values.
std::string plain(std::string text) {
    for (std::string_view mark : {"\u2068", "\u2069"})
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, mark.size());
    return text;
}

// Replaces the outside parties of an export with scripted ones. The action button leads to
// build_request, which records the spec, then to save_launcher, which records the title and name
// and keeps the sending end in answer. A test sends a path through answer, which starts the
// worker, and the worker waits for release or a cancel.
struct ExportFrames : ShellFrames {
    std::vector<se::draft::RequestSpec> built;
    struct Save {
        std::string title, name;
        bool png;
    };
    std::vector<Save> saves;
    // Empty until a save dialog has been asked for. Sending a path here plays the part of the user
    // who picks a file; a later save request replaces the sender.
    std::optional<korvel_base::Sender<picker::Answer>> answer;
    std::shared_ptr<ScriptedFacts> facts = std::make_shared<ScriptedFacts>();
    // The worker waits until released.
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);

    ExportFrames() {
        screen = {{0, 0}, {1280, 800}};
        se::SheetExportDialog& d = host.sheet_export;
        d.targets = facts;
        d.build_request = [this](const korvel_app::application::Application& app, const se::draft::RequestSpec& spec)
            -> std::expected<ExportRequest, Failure> {
            // Recorded before the request is made, so built.back() is the latest choice the dialog
            // asked for.
            built.push_back(spec);
            const auto ledger = korvel_content::reservation::ResourceLedger::unbounded();
            const std::uint64_t doc = app.reading().document_revision;
            if (const auto* one = std::get_if<se::draft::RequestSpec::One>(&spec.what))
                return ExportRequest("sheet", ExportRequest::SingleSheet{one->entry, static_cast<std::uint8_t>(one->format)},
                                     nullptr, ledger, doc);
            ExportRequest::SheetList list;
            const auto& set = std::get<se::draft::RequestSpec::Set>(spec.what);
            // A set without a list of sheets means the whole catalog; with a list, only the
            // positions found in it are taken. For three sheets, no list gives 0, 1 and 2, and a
            // list holding 2 gives just that one.
            for (std::uint64_t i = 0; i < app.reading().catalog.size(); ++i)
                if (!set.sheets || std::ranges::find(*set.sheets, i) != set.sheets->end()) list.sheets.emplace_back(i, "");
            return ExportRequest(korvel_app::reader::export_::export_base_name("Tower.VUVE"), list, nullptr, ledger, doc);
        };
        host.requests.save_launcher = [this](std::string_view title, std::string_view name, bool png)
            -> std::expected<picker::Dialog, Failure> {
            saves.push_back({std::string(title), std::string(name), png});
            // The receiving end goes to the dialog and the sending end stays with the test, so the
            // save dialog remains unanswered for as long as the test wants.
            auto [tx, rx] = korvel_base::Channel<picker::Answer>::one_slot();
            answer.emplace(std::move(tx));
            return picker::Dialog(std::move(rx));
        };
        // The worker captures a copy of the shared flag and not this object, because it runs on
        // another thread and must not depend on the lifetime of the harness.
        host.requests.pickers = std::make_unique<host::Pickers>(
            [release = release](const ExportRequest&, const platform::export_job::WorkerDestination& destination,
                                const std::shared_ptr<platform::export_job::ExportProgress>& progress)
                -> platform::export_job::WorkerResult {
                while (!release->load() && !progress->cancel_requested.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                // Either flag ends the wait, and a cancel is looked at first, so it wins even when
                // release is set as well.
                if (progress->cancel_requested.load()) return std::unexpected(Failure(UserFailure::Cancelled));
                // Reports the path as the result without writing a file there.
                return destination.path;
            });
    }
    // Runs before the members are destroyed. A test may end with the worker still waiting, and
    // without this nothing would let it leave its loop.
    ~ExportFrames() { release->store(true); }

    host::Pickers& job() { return *host.requests.pickers; }
    bool open() {
        // When the selector refuses to open, the shell is left as it was and no frame is run.
        if (!sel::open(host.sheet_export, app())) return false;
        // The shell keeps its own record of the dialog in front, next to the draft that sel::open
        // makes. Both belong to an open dialog, and closing resets both.
        host.shell.open_dialog = ui::shell::dialog::sheet_export;
        run();
        run();
        return true;
    }
    bool is_open() const { return host.sheet_export.draft.has_value(); }
    // Valid while the dialog is open: the draft is an optional that is emptied on closing.
    se::ExportDraft& draft() { return *host.sheet_export.draft; }
    bool shows(std::string_view part) const {
        // Finds a part of a text, after the isolation marks are taken out, so "0 of 3 sheets"
        // matches although its numbers were put into a message.
        for (const auto& shape : texts())
            if (plain(shape.text).find(part) != std::string::npos) return true;
        return false;
    }
    std::optional<AccessNode> node(std::string_view label) const {
        // Labels are compared without their marks, or a button such as "Export 3 sheets…" could
        // not be found by its plain text.
        for (const auto& n : host.ui->access_records())
            if (plain(n.label) == label) return n;
        return std::nullopt;
    }
    bool enabled(std::string_view label) const {
        const auto n = node(label);
        // False both for a disabled widget and for one that was not drawn; look the node up as
        // well when the difference matters.
        return n && n->enabled;
    }
    void press_on(std::string_view label) {
        const auto n = node(label);
        ASSERT_TRUE(n) << label;
        run(click(n->rect.center()));
        // The click is handled in the frame above; this one draws what it changed, so a test can
        // look at texts and nodes straight away.
        run();
    }
    // Frames until the job leaves the phase it is in, at most two seconds.
    void settle(const std::function<bool()>& done) {
        // Four hundred rounds of 5 ms make the two seconds. Running out of time is not reported
        // here, so the caller's next check has to notice it.
        for (int i = 0; i < 400 && !done(); ++i) {
            run();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

TEST(SheetExportWindow, TitlesIdsAndWidthsPerPhase) {
    struct Case {
        se::ExportPhase phase;
        float screen;
        sel::WindowSpec spec;
    };
    // The options window grows with the screen, 712 at 1280 and 784 at 1920, while the feedback
    // phases have a width of 432 on both. The last flag of Writing changes the title id from
    // writing to cancelling and leaves the rest alone.
    const Case cases[] = {
        {se::phase::Choosing{}, 1280, {"ui-export-dialog", "sheet-export-selector", 712}},
        {se::phase::Choosing{}, 1920, {"ui-export-dialog", "sheet-export-selector", 784}},
        {se::phase::ConfirmReplacement{"/x.pdf"}, 1920, {"ui-pdf-confirm-replacement", "sheet-export-feedback", 432}},
        {se::phase::Writing{1, 2, true, false}, 1920, {"ui-pdf-writing", "sheet-export-feedback", 432}},
        {se::phase::Writing{1, 2, true, true}, 1920, {"ui-pdf-cancelling", "sheet-export-feedback", 432}},
        {se::phase::Saved{"/x.pdf"}, 1280, {"ui-pdf-saved", "sheet-export-feedback", 432}},
        {se::phase::Failed{Failure(UserFailure::ExportNothing)}, 1280, {"ui-pdf-failed", "sheet-export-feedback", 432}},
    };
    for (const auto& c : cases) EXPECT_EQ(sel::window_spec(c.phase, c.screen), c.spec) << c.spec.title_id;

    // The job's status read through the one mapping.
    EXPECT_EQ(se::phase_of(job::Idle{}), se::ExportPhase(se::phase::Choosing{}));
    // The two sides use the same word for different moments: the job is Choosing while the save
    // dialog is up, which the dialog calls Picking, and the dialog is Choosing while the job is
    // Idle.
    EXPECT_EQ(se::phase_of(job::Choosing{}), se::ExportPhase(se::phase::Picking{}));
    EXPECT_EQ(se::phase_of(job::Running{5, 12, true, false}), se::ExportPhase(se::phase::Writing{5, 12, true, false}));
}

TEST(SheetExportDialog, OpensOnTheCurrentSheetAndClosesWithTheProject) {
    ExportFrames f;
    f.open_sheet();
    ASSERT_TRUE(f.open());
    EXPECT_TRUE(f.shows("Export drawings"));
    EXPECT_EQ(f.draft().mode, se::ExportMode::Current);
    EXPECT_TRUE(f.shows("420.00 \u00D7 297.00 mm")) << "the current sheet's facts";
    EXPECT_TRUE(f.enabled("Export PDF\u2026"));

    f.app().execute(cmd::CloseProject{});
    // The open dialog notices the closed project during this frame and gives up its draft; the
    // second frame is then drawn without the window.
    f.run();
    EXPECT_FALSE(f.is_open());
    EXPECT_EQ(f.host.shell.open_dialog, ui::shell::dialog::none);
    f.run();
    EXPECT_FALSE(f.shows("Export drawings"));
}

TEST(SheetExportDialog, ANarrowBodyStacksThePreviewUnderTheOptions) {
    for (const float screen : {1280.0f, 640.0f}) {
        ExportFrames f;
        f.screen = {{0, 0}, {screen, 800}};
        f.open_sheet();
        ASSERT_TRUE(f.open());
        // Searches the dialog's own area, since the shell behind it draws texts in the same frame.
        auto in_dialog = [&](std::string_view text) -> std::optional<Shape> {
            for (const auto& s : f.ctx().shapes())
                if (s.kind == Shape::Text && s.text == text && s.area == Id::from("sheet-export-selector")) return s;
            return std::nullopt;
        };
        const auto format = in_dialog("Format");
        const auto loading = in_dialog("Loading preview\u2026");
        ASSERT_TRUE(format && loading) << screen;
        // The same two texts are compared on different axes: at 1280 the preview starts to the
        // right of the options, at 640 below them.
        if (screen == 1280.0f)
            EXPECT_GT(loading->rect.min.x, format->rect.max.x) << "side by side";
        else
            EXPECT_GT(loading->rect.min.y, format->rect.max.y) << "the preview under the options";
    }
}

TEST(SheetExportDialog, WithoutACurrentSheetCustomIsChosenAndCurrentDisabled) {
    ExportFrames f;
    f.open_catalog(3);
    ASSERT_TRUE(f.open());
    EXPECT_EQ(f.draft().mode, se::ExportMode::Custom);
    // The choice has to be present and disabled, and enabled() alone would also answer false if it
    // had been left out.
    ASSERT_TRUE(f.node("Current sheet"));
    EXPECT_FALSE(f.enabled("Current sheet"));
    EXPECT_FALSE(f.enabled("Export PDF\u2026")) << "nothing selected";
    EXPECT_TRUE(f.shows("e.g. 1-3, 5"));
}

TEST(SheetExportDialog, EscapeClosesOrGoesBackByPhase) {
    ExportFrames f;
    f.open_sheet();
    ASSERT_TRUE(f.open());
    f.run({press(Key::Escape)});
    EXPECT_FALSE(f.is_open()) << "Escape in Choosing closes";
    f.run();
    EXPECT_EQ(f.ctx().focused(), Id::from("main-menu"));

    // Picking: nothing drawn, no key taken.
    ASSERT_TRUE(f.open());
    // The job's status is set by hand here and below, so each phase can be visited without a
    // worker.
    f.job().current = job::Choosing{};
    f.run({press(Key::Escape)});
    EXPECT_TRUE(f.is_open());
    EXPECT_FALSE(f.shows("Export drawings"));

    // Confirming a replacement: back to choosing, the dialog stays.
    f.job().current = job::ConfirmReplace{"/exports/plan.pdf"};
    f.run();
    EXPECT_TRUE(f.shows("Replace the existing file?"));
    EXPECT_TRUE(f.shows("/exports/plan.pdf"));
    f.run({press(Key::Escape)});
    f.run();
    EXPECT_TRUE(f.is_open());
    // Escape puts the job back to Idle, which the dialog reads as Choosing; that is why the
    // options return and the draft survives.
    EXPECT_EQ(f.job().current, platform::export_job::ExportStatus(job::Idle{}));

    // Saved and Failed close.
    for (const platform::export_job::ExportStatus& status :
         {platform::export_job::ExportStatus(job::Finished{"/exports/Plans.pdf"}),
          platform::export_job::ExportStatus(job::Failed{Failure(UserFailure::ExportNothing)})}) {
        // The first round finds the dialog still open from the step above. Escape closes it there,
        // so the second round has to open it again.
        if (!f.is_open()) {
            ASSERT_TRUE(f.open());
        }
        f.job().current = status;
        f.run();
        f.run({press(Key::Escape)});
        EXPECT_FALSE(f.is_open());
    }
}

TEST(SheetExportDialog, ASetExportRunsFromTheSaveDialogToExportComplete) {
    korvel_testkit::TempDir dir;
    ExportFrames f;
    f.open_sheet();
    ASSERT_TRUE(f.open());
    f.press_on("All sheets");
    EXPECT_EQ(f.draft().mode, se::ExportMode::All);
    EXPECT_TRUE(f.shows("Linked PDF"));
    f.press_on("Export 3 sheets\u2026");
    ASSERT_EQ(f.saves.size(), 1u);
    EXPECT_EQ(f.saves[0].title, "Export PDF\u2026");
    // The suggested name is built from "Tower.VUVE" without its ending, followed by the words for
    // a set.
    EXPECT_EQ(f.saves[0].name, "Tower - Drawing Set.pdf");
    EXPECT_FALSE(f.saves[0].png);
    ASSERT_FALSE(f.built.empty());
    // All sheets are asked for by leaving the list out, not by naming the positions 0, 1 and 2.
    EXPECT_EQ(f.built.back(), (se::draft::RequestSpec{se::draft::RequestSpec::Set{std::nullopt, true}}));
    f.run();
    EXPECT_FALSE(f.shows("Export drawings")) << "the save dialog is showing";

    // The path has no extension, yet the finished export is shown as "plans.pdf": the ending is
    // added on the way from the answer to the result.
    ASSERT_TRUE(f.answer->send(picker::Answer{dir.path() / "plans"}));
    f.run();
    f.run();
    // The worker is still held by release, so the count stays at 0 of 3 for as long as the test
    // looks at it.
    EXPECT_TRUE(f.shows("Exporting drawings"));
    EXPECT_TRUE(f.shows("0 of 3 sheets"));
    f.release->store(true);
    f.settle([&] { return std::holds_alternative<job::Finished>(f.job().current); });
    f.run();
    EXPECT_TRUE(f.shows("Export complete"));
    EXPECT_TRUE(f.shows("plans.pdf"));
    f.press_on("Done");
    EXPECT_FALSE(f.is_open());
}

TEST(SheetExportDialog, CancellingKeepsTheDialogUntilTheWorkerStops) {
    korvel_testkit::TempDir dir;
    ExportFrames f;
    f.open_sheet();
    ASSERT_TRUE(f.open());
    f.press_on("Export PDF\u2026");
    ASSERT_TRUE(f.answer);
    ASSERT_TRUE(f.answer->send(picker::Answer{dir.path() / "plan.pdf"}));
    f.run();
    f.run();
    // Nothing sets release in this test body, so the cancel request is what gets the worker out of
    // its wait.
    ASSERT_TRUE(std::holds_alternative<job::Running>(f.job().current));
    EXPECT_TRUE(f.node("export-spinner")) << "one sheet: a spinner";
    EXPECT_FALSE(f.shows("of 1 sheets"));
    f.run({press(Key::Escape)});
    f.run();
    // Escape has asked for the cancel, and the dialog must stay whether or not the worker has
    // stopped yet.
    EXPECT_TRUE(f.is_open());
    // The worker's Cancelled failure brings the job back to Idle and not to Failed, so the user
    // sees the options and no error.
    f.settle([&] { return std::holds_alternative<job::Idle>(f.job().current); });
    f.run();
    EXPECT_TRUE(f.is_open());
    EXPECT_TRUE(f.shows("Export drawings")) << "back to choosing once the worker stopped";
}

TEST(SheetExportDialog, AChoiceAndTheActionInOneFrameExportWithTheOldMode) {
    ExportFrames f;
    f.open_sheet();
    ASSERT_TRUE(f.open());
    // Both widgets are looked up in the same frame, before either is used, so the two events refer
    // to one state of the window.
    const auto all = f.node("All sheets");
    const auto action = f.node("Export PDF\u2026");
    ASSERT_TRUE(all && action);
    // The choice by an assistive technology and the action by the pointer, in one frame.
    std::vector<InputEvent> events = {AccessEvent{all->id, AccessAction::Activate}};
    for (auto& e : click(action->rect.center())) events.push_back(e);
    f.run(events);
    ASSERT_FALSE(f.built.empty());
    // The request carries sheet 0 as a PDF, as the window showed it when the button was pressed.
    // The new choice must not slip into an export whose label still named the old one.
    EXPECT_EQ(f.built.back(), (se::draft::RequestSpec{se::draft::RequestSpec::One{0, se::ExportFormat::Pdf}}));
    EXPECT_EQ(f.draft().mode, se::ExportMode::Current);

    // The same activation alone does choose.
    f.job().current = job::Idle{};
    // The export above had left its save dialog waiting. With the job Idle again, this frame draws
    // the options, so "All sheets" can be looked up once more.
    f.run();
    f.run({AccessEvent{f.node("All sheets")->id, AccessAction::Activate}});
    EXPECT_EQ(f.draft().mode, se::ExportMode::All);
}

TEST(SheetExportDialog, WithoutAPaperSizeOnlyPngCanBeWritten) {
    ExportFrames f;
    // Entered before the dialog opens, because the facts are asked for as it appears.
    f.facts->no_paper[0] = Failure::with_detail(UserFailure::ExportNoPaperSize, "no paper");
    f.open_sheet();
    ASSERT_TRUE(f.open());
    EXPECT_TRUE(f.shows("This sheet publishes no paper size, so it cannot be exported as PDF."));
    EXPECT_FALSE(f.enabled("Export PDF\u2026"));
    f.press_on("PNG");
    EXPECT_EQ(f.draft().format, se::ExportFormat::Png);
    EXPECT_TRUE(f.shows("4,961 \u00D7 3,508 px"));
    // The missing paper size blocks the PDF alone; a PNG needs the pixels, which the scripted
    // facts store in either case.
    EXPECT_TRUE(f.enabled("Export PNG\u2026"));
}

TEST(SheetExportDialog, TheLinksOptionIsHiddenForASubsetAndRemembered) {
    ExportFrames f;
    f.open_catalog(3);
    ASSERT_TRUE(f.open());
    f.press_on("All sheets");
    ASSERT_TRUE(f.node("Include sheet links"));
    f.press_on("Include sheet links");
    EXPECT_TRUE(f.shows("PDF with bookmarks"));
    f.press_on("Custom selection");
    EXPECT_FALSE(f.node("Include sheet links")) << "nothing selected: a subset";
    // Ticks the three positions of a three-sheet catalog one by one. The custom selection then
    // covers the whole set, which brings the option back without a change of mode.
    for (std::uint64_t p : {0, 1, 2}) se::draft::toggle_position(f.draft(), p, true);
    f.run();
    f.run();
    const auto links = f.node("Include sheet links");
    ASSERT_TRUE(links) << "every sheet chosen again";
    EXPECT_EQ(links->checked, std::optional<bool>(false)) << "remembered as switched off";

    // Clicking a row (here on its position) shows that sheet in the preview.
    const auto third = f.text_shape("3");
    ASSERT_TRUE(third);
    f.run(click(third->rect.center()));
    f.run();
    // The row is labelled with position 3, and the draft counts sheets from zero, hence 2.
    EXPECT_EQ(f.draft().preview_sheet, 2u);
}

}  // namespace

namespace {

namespace m = korvel_app::sheet::measure;

// Sheet `sheet` with `count` finished measurements on a 1000 × 500 pixel raster of 1 mm pixels.
void measure(ExportFrames& f, std::uint64_t sheet, std::size_t count) {
    // Indexing creates the drawing when the sheet has none yet. The lines begin 20 pixels apart,
    // at y 10, 30, 50 and so on, so up to 25 of them fit on the raster's height of 500.
    auto& drawing = f.app().measurement.drawings[sheet];
    drawing.raster = m::MeasureRaster{0.001, 0.001, 1000, 500};
    for (std::size_t i = 0; i < count; ++i)
        drawing.measurements.push_back(m::Measurement{{{10, static_cast<std::uint32_t>(10 + 20 * i)}, {400, 10}}, false});
}

TEST(SheetExportMeasurements, TheNoteNamesCountUnitAndScaleOrTheSheetsWithMeasurements) {
    ExportFrames f;
    f.open_sheet();
    // The scale belongs to the sheet's metadata and is set before the dialog opens; 100 becomes
    // "Drawing 1:100" in the note.
    f.reader->edit().entry_details[0].metadata =
        korvel_app::reader::SheetMetadata{.scale = korvel_app::reader::sheet_scale::Exact{100}};
    auto settings = f.app().settings;
    // Changes one field of a copy and applies the whole through the command, so the other settings
    // stay as they are.
    settings.measurement_unit = korvel_app::settings::MeasurementUnit::M;
    f.app().execute(cmd::ApplySettings{settings});
    measure(f, 0, 3);
    ASSERT_TRUE(f.open());
    EXPECT_TRUE(f.shows("3 measurements \u00B7 Metres (m) \u00B7 Drawing 1:100"));
    ASSERT_TRUE(f.node("Include measurements"));

    // A custom selection of four sheets of which two have measurements.
    f.app().execute(cmd::CloseProject{});
    f.run();
    f.open_catalog(5);
    // Sheets 1 and 3 count from zero and are positions 2 and 4 in the range field. "1-4" therefore
    // covers both, and "1, 3" covers neither.
    measure(f, 1, 1);
    measure(f, 3, 2);
    ASSERT_TRUE(f.open());
    f.draft().range_text = "1-4";
    // Writing the text does not select anything by itself; the selection changes when the text is
    // applied.
    se::draft::apply_range_text(f.draft());
    f.run();
    // The three measurements made on sheet 0 before the project was closed must be gone, or the
    // count would be 3 of 4.
    EXPECT_TRUE(f.shows("On 2 of 4 sheets, each with its own scale and units"));
    f.draft().range_text = "1, 3";
    se::draft::apply_range_text(f.draft());
    f.run();
    EXPECT_FALSE(f.node("Include measurements")) << "no sheet to export has measurements";
}

TEST(SheetExportMeasurements, OverlaySizeAndPixels) {
    // At two pixels per point 1200 becomes 2400, so the longer side is brought down to 2048 and
    // the other follows to 1024. In the second case 1000 by 500 is already within the limit. In
    // the third the short side would round down to nothing and is held at 1.
    EXPECT_EQ(se::measurements::overlay_size({1200, 600}, 2), (std::pair<std::uint64_t, std::uint64_t>{2048, 1024}));
    EXPECT_EQ(se::measurements::overlay_size({500, 250}, 2), (std::pair<std::uint64_t, std::uint64_t>{1000, 500}))
        << "never enlarged";
    EXPECT_EQ(se::measurements::overlay_size({0.1f, 3000}, 1), (std::pair<std::uint64_t, std::uint64_t>{1, 2048}));

    se::SheetExportDialog dialog;
    auto fonts = se::measurements::label_font(dialog);
    ASSERT_TRUE(fonts) << fonts.error();
    EXPECT_EQ((*fonts)->files().size(), 21u) << "the UI font and the twenty fallbacks";
    // The same pointer comes back, so the dialog keeps the fonts after the first call.
    EXPECT_EQ(se::measurements::label_font(dialog).value(), *fonts) << "made once";
    const m::MeasureRaster raster{0.001, 0.001, 1000, 500};
    // The line is 800 pixels long at 1 mm each, which gives the label of 0.8 m.
    const std::vector<m::exports::MeasurementRow> rows{{{{100, 100}, {900, 100}}, false, {"0.8 m"}, {}, std::nullopt, std::nullopt}};
    auto pixels = se::measurements::overlay_pixels(rows, raster, **fonts, 200, 100);
    ASSERT_TRUE(pixels) << pixels.error();
    // Four bytes a pixel, row by row, with alpha last. The raster shrinks from 1000 to 200, a
    // fifth, so the line at y 100 falls on row 20 between x 20 and 180. The first index reads the
    // alpha at x 100 in that row, the second at x 5 in row 95.
    ASSERT_EQ(pixels->size(), 200u * 100 * 4);
    // The line at a fifth of the raster's height is drawn; the corner stays clear.
    EXPECT_GT((*pixels)[(20 * 200 + 100) * 4 + 3], 0);
    EXPECT_EQ((*pixels)[(95 * 200 + 5) * 4 + 3], 0);
}

TEST(SheetExportMeasurements, AnUnreadableUiFontLeavesThePreviewPlainAndFailsTheExport) {
    korvel_testkit::TempDir dir;
    // The temporary stream closes at the end of this statement, so the content is in the file
    // before the font is looked for.
    std::ofstream(dir.path() / "font.ttf") << "not a font";
    ExportFrames f;
    // Has to be in place before the measurements option first needs a label font, since the dialog
    // makes its fonts once.
    korvel_testkit::ScopedEnv font{"KORVEL_FONT", (dir.path() / "font.ttf").string()};
    f.open_sheet();
    auto image = std::make_shared<korvel_app::reader::PreviewImage>();
    image->width = 40;
    image->height = 20;
    // Three bytes for each of the 40 by 20 pixels, so the preview has a plain picture that an
    // overlay could cover.
    image->rgb.assign(40 * 20 * 3, 0x40);
    image->serial = korvel_app::reader::next_preview_serial();
    f.reader->edit().entry_details[0].preview = korvel_app::reader::preview::Ready{image};
    measure(f, 0, 1);
    ASSERT_TRUE(f.open());
    f.press_on("Include measurements");
    // Without a font no overlay is made and its key stays empty; a preview goes on without it.
    EXPECT_FALSE(f.host.sheet_export.overlay.key) << "the preview shows the picture without the overlay";
    EXPECT_FALSE(f.shows("Couldn\u2019t export drawings")) << "and reports nothing";
    f.press_on("Export PDF\u2026");
    // The export cannot leave the measurements out silently, so it fails before a save dialog is
    // asked for. That is why saves stays empty below.
    const auto* failed = std::get_if<job::Failed>(&f.job().current);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->failure.code, UserFailure::ExportNotSaved);
    EXPECT_TRUE(failed->failure.detail.has_value());
    EXPECT_TRUE(f.saves.empty());
    f.run();
    EXPECT_TRUE(f.shows("The export could not be saved. Try again."));
    EXPECT_TRUE(f.shows("Couldn\u2019t export drawings"));
    f.press_on("Back to export");
    EXPECT_TRUE(f.shows("Export drawings"));
}

TEST(SheetExportMeasurements, TheOverlayFollowsTheOptionOverThePreviewPicture) {
    ExportFrames f;
    // Two pixels to a point, so the overlay has to be twice the drawn rectangle in each direction
    // unless it reaches the size limit.
    f.ppp = 2;
    f.open_sheet();
    auto image = std::make_shared<korvel_app::reader::PreviewImage>();
    image->width = 40;
    image->height = 20;
    image->rgb.assign(40 * 20 * 3, 0x40);
    image->serial = korvel_app::reader::next_preview_serial();
    f.reader->edit().entry_details[0].preview = korvel_app::reader::preview::Ready{image};
    measure(f, 0, 2);
    ASSERT_TRUE(f.open());
    auto overlay_drawn = [&]() -> std::optional<Shape> {
        // The preview picture is an image as well, so the overlay is told apart by its texture id.
        // Without a texture the search finds nothing.
        const auto& texture = f.host.sheet_export.overlay.texture;
        for (const auto& s : f.ctx().shapes())
            if (s.kind == Shape::Image && texture && s.texture == texture.id()) return s;
        return std::nullopt;
    };
    EXPECT_FALSE(overlay_drawn());
    f.press_on("Include measurements");
    const auto drawn = overlay_drawn();
    ASSERT_TRUE(drawn) << "ticking shows the overlay at once";
    const auto& key = f.host.sheet_export.overlay.key;
    ASSERT_TRUE(key);
    EXPECT_EQ(key->sheets, std::vector<std::uint64_t>{0});
    // Measured from the rectangle that was really drawn, so the overlay's pixels line up with the
    // picture under it.
    EXPECT_EQ((std::pair{key->width, key->height}), se::measurements::overlay_size(drawn->rect.size(), 2))
        << "the picture's size in pixels";
    // Kept across hiding and showing: unticking stops the drawing but must not throw the texture
    // away, or the next tick would have to make it again.
    const auto texture = f.host.sheet_export.overlay.texture.id();

    f.press_on("Include measurements");
    EXPECT_FALSE(overlay_drawn()) << "unticking hides it";
    f.press_on("Include measurements");
    EXPECT_TRUE(overlay_drawn());
    EXPECT_EQ(f.host.sheet_export.overlay.texture.id(), texture) << "the same key reuses the overlay";
}

// The feedback body alone, in a dialog of the UI layer's frames.
struct FeedbackFrames : ui_test::Frames {
    // Draws the feedback for one frame in a window of the real width and gives the result byte of
    // that frame, which tells which button was pressed.
    std::uint8_t show(const se::ExportPhase& phase, bool folder_failed = false, std::vector<InputEvent> events = {}) {
        std::uint8_t out = 0;
        run(std::move(events), [&](ui_test::Ui& ui) {
            ui::DialogWindow w = ui::DialogWindow::make("sheet-export-feedback");
            w.width = 432;
            out = ui::dialog_window(w, ui.ctx(), [&](ui::DialogBody& body) { return se::feedback(body, phase, folder_failed); }).content;
        });
        return out;
    }
    bool shows(std::string_view part) const {
        for (const auto& s : ctx->shapes())
            if (s.kind == ui_test::Shape::Text && plain(s.text).find(part) != std::string::npos) return true;
        return false;
    }
};

TEST(SheetExportFeedback, ProgressSavedAndFailure) {
    FeedbackFrames f;
    f.in_english();
    f.show(se::phase::Writing{5, 12, true, false});
    EXPECT_TRUE(f.shows("5 of 12 sheets"));
    // The bar: its track and the filled part from the same left edge.
    std::optional<Rect> track, filled;
    // The bar has no label, so its two parts are picked out by colour and by their height of 8.
    for (const auto& s : f.ctx->shapes()) {
        if (s.kind != Shape::RectFilled) continue;
        if (s.colour == ui::theme::light_palette().surface_alt && s.rect.height() == 8) track = s.rect;
        if (s.colour == ui::theme::light_palette().accent && s.rect.height() == 8) filled = s.rect;
    }
    ASSERT_TRUE(track && filled);
    EXPECT_EQ(filled->min.x, track->min.x);
    // Five of twelve sheets fill about 0.417 of the track.
    EXPECT_NEAR(filled->width() / track->width(), 5.0 / 12, 1e-4);
    ASSERT_TRUE(f.node("Cancel"));
    EXPECT_TRUE(f.node("Cancel")->enabled);
    f.show(se::phase::Writing{5, 12, true, true});
    EXPECT_FALSE(f.node("Cancel")->enabled) << "disabled while cancelling";
    // A count beyond the total is held at a full bar and does not run past it.
    EXPECT_EQ(se::progress_fraction({20, 12, true, false}), 1.0f);
    EXPECT_EQ(se::progress_fraction({0, 0, false, false}), std::nullopt) << "one sheet: a spinner";

    f.show(se::phase::Saved{"/exports/Plans.pdf"}, true);
    EXPECT_TRUE(f.shows("Plans.pdf"));
    EXPECT_FALSE(f.shows("/exports/Plans.pdf")) << "the whole path is the hover text";
    EXPECT_TRUE(f.shows("Couldn\u2019t open the export folder."));
    const auto folder = f.node("Show in Folder");
    ASSERT_TRUE(folder);
    f.show(se::phase::Saved{"/exports/Plans.pdf"});
    // The button's place comes from the frame looked up above; the click is sent in a frame of its
    // own, and the byte it returns names the button.
    EXPECT_EQ(f.show(se::phase::Saved{"/exports/Plans.pdf"}, false, ui_test::click(folder->rect.center())), se::result::show_folder);

    const Failure disk = Failure::with_detail(UserFailure::ExportNotSaved, "disk full");
    f.show(se::phase::Failed{disk});
    EXPECT_TRUE(f.shows("Details"));
    EXPECT_FALSE(f.shows("disk full")) << "closed at first";
    std::string copied;
    f.run([&](ui_test::Ui& ui) { copied = ui::failure_details_text(ui, disk); });
    // The copied text has the message the user saw first, then the detail on a line of its own,
    // although the window keeps that detail folded away.
    EXPECT_EQ(copied, "The export could not be saved. Try again.\nDetails: disk full");
    f.show(se::phase::Failed{Failure(UserFailure::ExportNothing)});
    EXPECT_FALSE(f.shows("Details")) << "no detail, no section";
}

TEST(SheetExportRange, TheFieldShowsWhyATextIsInvalidAndStopsAtItsLimit) {
    ExportFrames f;
    f.open_catalog(6);
    ASSERT_TRUE(f.open());
    // With six sheets 9 is out of range, and that spoils the whole text: the valid part "1-3" does
    // not keep the button enabled.
    f.draft().range_text = "1-3, 9";
    se::draft::apply_range_text(f.draft());
    f.run();
    EXPECT_TRUE(f.shows("Use sheet positions from 1 to 6."));
    EXPECT_FALSE(f.enabled("Export PDF\u2026"));

    // A paste longer than the field takes stops at its limit.
    const auto field = f.node("e.g. 1-3, 5");
    ASSERT_TRUE(field);
    // The click gives the field the focus, so the paste in the next frame goes to it.
    f.run(click(field->rect.center()));
    f.run({PasteEvent{std::string(40'000, '1')}});
    f.run();
    // The excess is cut off and the paste is not refused. What remains is one enormous number,
    // which must be reported as invalid like any other position beyond 6.
    EXPECT_EQ(f.draft().range_text.size(), se::limits::range_characters);
    EXPECT_TRUE(f.draft().range_invalid);
}

}  // namespace
}  // namespace sheet_export_dialog_test
