// The sheet export dialog in the shell's frames, over the real core with the scripted reader and
// a scripted export job: its windows per phase, Escape, the set choice, the options, the action
// button, the save request it leaves for the host and the feedback of the later phases.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "korvel_base/channel.hpp"
#include "korvel_testkit/testkit.hpp"
#include "shell_frames.hpp"
#include "ui/dialog_footer.hpp"
#include "ui/shell.hpp"
#include "ui/sheet_export/measurements.hpp"
#include "ui/sheet_export/selector.hpp"
#include "ui/widgets.hpp"
#include "ui_frames.hpp"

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
    std::map<std::uint64_t, Failure> no_paper;
    std::variant<ui::shell::SheetMetadataResult, ui::shell::SheetMetadataTask> export_target(ui::shell::SheetKey sheet) override {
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

struct ExportFrames : ShellFrames {
    std::vector<se::draft::RequestSpec> built;
    struct Save {
        std::string title, name;
        bool png;
    };
    std::vector<Save> saves;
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
            built.push_back(spec);
            const auto ledger = korvel_content::reservation::ResourceLedger::unbounded();
            const std::uint64_t doc = app.reading().document_revision;
            if (const auto* one = std::get_if<se::draft::RequestSpec::One>(&spec.what))
                return ExportRequest("sheet", ExportRequest::SingleSheet{one->entry, static_cast<std::uint8_t>(one->format)},
                                     nullptr, ledger, doc);
            ExportRequest::SheetList list;
            const auto& set = std::get<se::draft::RequestSpec::Set>(spec.what);
            for (std::uint64_t i = 0; i < app.reading().catalog.size(); ++i)
                if (!set.sheets || std::ranges::find(*set.sheets, i) != set.sheets->end()) list.sheets.emplace_back(i, "");
            return ExportRequest(korvel_app::reader::export_::export_base_name("Tower.VUVE"), list, nullptr, ledger, doc);
        };
        host.requests.save_launcher = [this](std::string_view title, std::string_view name, bool png)
            -> std::expected<picker::Dialog, Failure> {
            saves.push_back({std::string(title), std::string(name), png});
            auto [tx, rx] = korvel_base::Channel<picker::Answer>::one_slot();
            answer.emplace(std::move(tx));
            return picker::Dialog(std::move(rx));
        };
        host.requests.pickers = std::make_unique<host::Pickers>(
            [release = release](const ExportRequest&, const platform::export_job::WorkerDestination& destination,
                                const std::shared_ptr<platform::export_job::ExportProgress>& progress)
                -> platform::export_job::WorkerResult {
                while (!release->load() && !progress->cancel_requested.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                if (progress->cancel_requested.load()) return std::unexpected(Failure(UserFailure::Cancelled));
                return destination.path;
            });
    }
    ~ExportFrames() { release->store(true); }

    host::Pickers& job() { return *host.requests.pickers; }
    bool open() {
        if (!sel::open(host.sheet_export, app())) return false;
        host.shell.open_dialog = ui::shell::dialog::sheet_export;
        run();
        run();
        return true;
    }
    bool is_open() const { return host.sheet_export.draft.has_value(); }
    se::ExportDraft& draft() { return *host.sheet_export.draft; }
    bool shows(std::string_view part) const {
        for (const auto& shape : texts())
            if (plain(shape.text).find(part) != std::string::npos) return true;
        return false;
    }
    std::optional<AccessNode> node(std::string_view label) const {
        for (const auto& n : host.ui->access_records())
            if (plain(n.label) == label) return n;
        return std::nullopt;
    }
    bool enabled(std::string_view label) const {
        const auto n = node(label);
        return n && n->enabled;
    }
    void press_on(std::string_view label) {
        const auto n = node(label);
        ASSERT_TRUE(n) << label;
        run(click(n->rect.center()));
        run();
    }
    // Frames until the job leaves the phase it is in, at most two seconds.
    void settle(const std::function<bool()>& done) {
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
    f.run();
    EXPECT_FALSE(f.is_open());
    EXPECT_EQ(f.host.shell.open_dialog, ui::shell::dialog::none);
    f.run();
    EXPECT_FALSE(f.shows("Export drawings"));
}

TEST(SheetExportDialog, WithoutACurrentSheetCustomIsChosenAndCurrentDisabled) {
    ExportFrames f;
    f.open_catalog(3);
    ASSERT_TRUE(f.open());
    EXPECT_EQ(f.draft().mode, se::ExportMode::Custom);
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
    EXPECT_EQ(f.job().current, platform::export_job::ExportStatus(job::Idle{}));

    // Saved and Failed close.
    for (const platform::export_job::ExportStatus status :
         {platform::export_job::ExportStatus(job::Finished{"/exports/Plans.pdf"}),
          platform::export_job::ExportStatus(job::Failed{Failure(UserFailure::ExportNothing)})}) {
        if (!f.is_open()) ASSERT_TRUE(f.open());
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
    EXPECT_EQ(f.saves[0].name, "Tower - Drawing Set.pdf");
    EXPECT_FALSE(f.saves[0].png);
    ASSERT_FALSE(f.built.empty());
    EXPECT_EQ(f.built.back(), (se::draft::RequestSpec{se::draft::RequestSpec::Set{std::nullopt, true}}));
    f.run();
    EXPECT_FALSE(f.shows("Export drawings")) << "the save dialog is showing";

    ASSERT_TRUE(f.answer->send(picker::Answer{dir.path() / "plans"}));
    f.run();
    f.run();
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
    ASSERT_TRUE(std::holds_alternative<job::Running>(f.job().current));
    EXPECT_TRUE(f.node("export-spinner")) << "one sheet: a spinner";
    EXPECT_FALSE(f.shows("of 1 sheets"));
    f.run({press(Key::Escape)});
    f.run();
    EXPECT_TRUE(f.is_open());
    f.settle([&] { return std::holds_alternative<job::Idle>(f.job().current); });
    f.run();
    EXPECT_TRUE(f.is_open());
    EXPECT_TRUE(f.shows("Export drawings")) << "back to choosing once the worker stopped";
}

TEST(SheetExportDialog, AChoiceAndTheActionInOneFrameExportWithTheOldMode) {
    ExportFrames f;
    f.open_sheet();
    ASSERT_TRUE(f.open());
    const auto all = f.node("All sheets");
    const auto action = f.node("Export PDF\u2026");
    ASSERT_TRUE(all && action);
    std::vector<InputEvent> events = click(all->rect.center());
    for (auto& e : click(action->rect.center())) events.push_back(e);
    f.run(events);
    ASSERT_FALSE(f.built.empty());
    EXPECT_EQ(f.built.back(), (se::draft::RequestSpec{se::draft::RequestSpec::One{0, se::ExportFormat::Pdf}}));
    EXPECT_EQ(f.draft().mode, se::ExportMode::Current);
}

TEST(SheetExportDialog, WithoutAPaperSizeOnlyPngCanBeWritten) {
    ExportFrames f;
    f.facts->no_paper[0] = Failure::with_detail(UserFailure::ExportNoPaperSize, "no paper");
    f.open_sheet();
    ASSERT_TRUE(f.open());
    EXPECT_TRUE(f.shows("This sheet publishes no paper size, so it cannot be exported as PDF."));
    EXPECT_FALSE(f.enabled("Export PDF\u2026"));
    f.press_on("PNG");
    EXPECT_EQ(f.draft().format, se::ExportFormat::Png);
    EXPECT_TRUE(f.shows("4,961 \u00D7 3,508 px"));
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
    for (std::uint64_t p : {0, 1, 2}) se::draft::toggle_position(f.draft(), p, true);
    f.run();
    f.run();
    const auto links = f.node("Include sheet links");
    ASSERT_TRUE(links) << "every sheet chosen again";
    EXPECT_EQ(links->checked, std::optional<bool>(false)) << "remembered as switched off";
}

}  // namespace
