// What agents do on the sheet on view, in this process over a generated project whose sheet
// tables are scripted: Element info from labels and rows, the link pop-up, a follow refused while
// the last one still loads, an incompressible cut-out, and the cut-outs' label fonts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>

#include "control/actions.hpp"
#include "control/control.hpp"
#include "control/cutout.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_app/reader/loading.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/testkit.hpp"

namespace agent_sheet_activation_test {
namespace {

namespace app_ns = korvel_app::application;
namespace sheet = korvel_app::sheet;
using korvel_control::Command;
using namespace std::chrono_literals;

// Nothing here runs an event loop that a repaint request could wake, so the requests are dropped
// and the tests drive the application themselves through turn_until. One pixel per point makes
// points and pixels the same number.
class QuietUi final : public control::UiPort {
public:
    float pixels_per_point() const override { return 1; }
    void request_repaint() override {}
    void request_repaint_after(korvel_base::Duration) override {}
    void clear_flight_request() override {}
};

// Guids 7 and 8 are the two elements the scripted tables describe. A label also carries Guid 9,
// which has no entry in `described`, to exercise the refusal.
const sheet::Guid door{7};
const sheet::Guid window{8};

// The order of the sheets matters: Plan is entry 0 and Section is entry 1, and the scripted link
// target, the held reading and the final content_index check all rely on those indexes.
std::shared_ptr<korvel_testkit::MemorySource> two_sheets() {
    using korvel_testkit::raster_sheet::Sheet;
    return std::make_shared<korvel_testkit::MemorySource>(korvel_testkit::raster_sheet::bxpk_project(
        {Sheet{.title = "Plan", .paper_width = 20, .paper_height = 20, .levels = {{100}}},
         Sheet{.title = "Section", .paper_width = 2, .paper_height = 1.2, .levels = {{100}}}}));
}

// The job captures the shared source by value, so the source lives as long as the job does. The
// document's bytes come from that source; the job never uses the path given beside it.
app_ns::commands::OpenDocument open_command(std::shared_ptr<korvel_testkit::MemorySource> source) {
    return app_ns::commands::OpenDocument{
        korvel_app::reader::loading::make_open_job(
            [source](const std::atomic<bool>&) -> std::expected<korvel_app::reader::Document, korvel_app::failure::Failure> {
                auto document = korvel_app::reader::Document::open(source, 25'165'824);
                if (!document) return std::unexpected(korvel_app::failure::Failure::from_content_error(document.error()));
                // The explicit move is needed because `*document` is not a plain local name, so
                // the return would otherwise try to copy the Document.
                return std::move(*document);
            }),
        "/projects/Plan.vuve"};
}

// The Plan sheet shown, its tables scripted: a label and a row of the described door, a label of
// an element nothing describes, a row of the door and the window (both described), and one link
// region to the Section sheet.
class AgentSheetActivation : public ::testing::Test {
protected:
    // The scripted steps must be in `options` before the Application is created, because the
    // options are moved into its reader there. Then the project is opened and turned until the
    // first sheet is on view, which the commands in the tests depend on.
    void SetUp() override {
        korvel_app::reader::ProjectReader::Options options;
        options.steps.elements = [](const korvel_app::reader::Document&, std::uint64_t, const korvel_app::reader::EntryContent&,
                                    const std::atomic<bool>&) -> std::expected<sheet::SheetTables, korvel_app::failure::Failure> {
            sheet::SheetTables tables;
            tables.described[door] = {{1}, "Door", "", std::nullopt, std::nullopt};
            tables.described[window] = {{1}, "Window", "", std::nullopt, std::nullopt};
            // Label 0 belongs to the described door and can be activated. Label 1 carries Guid 9,
            // so activating it is refused.
            tables.labels = {sheet::LabelMark{door, {0, 0, 5, 5}, {}}, sheet::LabelMark{sheet::Guid{9}, {0, 0, 5, 5}, {}}};
            // Row 0 holds one element, so activating it opens that element directly. Row 1 holds
            // two, so it opens a list unless the command also picks an element by its zero-based
            // index.
            tables.rows = {sheet::ScheduleRow{{door}, sheet::Box{0, 0, 9, 9}, {}}, sheet::ScheduleRow{{door, window}, sheet::Box{0, 0, 9, 9}, {}}};
            return tables;
        };
        // Reading the Section sheet waits while `hold_` is set.
        options.steps.resolve = [hold = hold_](const korvel_app::reader::Document& document, std::uint64_t entry,
                                               const std::atomic<bool>& cancel) {
            while (entry == 1 && hold->load() && !cancel.load()) std::this_thread::sleep_for(1ms);
            // Once the wait is over, the ordinary reading runs, so a held sheet still loads its
            // real content. The wait also ends on cancel, so a cancelled reading does not hang on
            // the flag.
            return korvel_app::reader::resolve_sheet_content(document, entry, cancel);
        };
        options.steps.links = [](const korvel_app::reader::Document&, std::uint64_t entry, const korvel_app::reader::EntryContent&,
                                 const std::atomic<bool>&) -> std::expected<sheet::SheetLinks, korvel_app::failure::Failure> {
            sheet::SheetLinks links;
            // Only the Plan sheet gets a link; for the Section sheet the list stays empty.
            if (entry == 0) {
                sheet::LinkEntry link;
                link.target.kind = sheet::LinkKind::NoArea;
                link.target.sheet = 1;
                link.region = sheet::Box{10, 10, 20, 20};
                links.entries.push_back(link);
            }
            return links;
        };
        app_ = std::make_unique<app_ns::Application>(app_ns::Application::create(
            korvel_app::reader::project_reading(std::move(options)), std::nullopt, std::make_shared<app_ns::work::WorkServices>()));
        app_->execute(open_command(two_sheets()));
        // Both conditions are needed: no load may be pending and a sheet must be on view before a
        // test sends its first command.
        ASSERT_TRUE(turn_until([&] { return !app_->reading().load_pending() && app_->sheet_on_view(); }));
        // Read only after the load has finished, since this is the revision that commands must
        // name; a different number is refused as a stale session.
        session_ = app_->reading().document_revision;
        host_.completion = control::HostRecord::Completion{1, 100, 0, true};
        host_.viewer_ready = true;
    }
    // Polls the application's work until the condition holds, for at most 10000 turns of at least
    // 1 ms each, so roughly ten seconds or more before it gives up. A condition that already holds
    // causes no poll. The condition is evaluated once more for the return value, so it must
    // tolerate being called again after it was true.
    bool turn_until(const std::function<bool()>& done) {
        for (int turn = 0; turn < 10000 && !done(); ++turn) {
            app_ns::work::poll(*app_);
            std::this_thread::sleep_for(1ms);
        }
        return done();
    }
    // Runs one command directly, without the request queue. The notice is cleared first, so a
    // notice found afterwards comes from this command and not from an earlier one.
    control::actions::ArmResult run(Command::Value op) {
        app_->reader->notice().reset();
        return control::actions::execute(control_, Command{std::move(op)}, *app_, ui_, host_);
    }

    // Shared with the resolve step, which keeps its own copy of the pointer, so the flag outlives
    // whichever of the fixture and the reader goes first. It is atomic because the reading waits
    // on it while the test thread changes it.
    std::shared_ptr<std::atomic<bool>> hold_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<app_ns::Application> app_;
    std::uint64_t session_ = 0;
    // Kept for the whole test, so repeated commands see the state that earlier ones left. Only the
    // receiving half of the channel is kept, as the tests never queue a request.
    control::ControlState control_ = control::session_state(
        korvel_base::Channel<korvel_control::QueuedRequest>::unbounded().second, control::EndpointKind::StandardStreams,
        "7-1", std::make_shared<korvel_base::FakeClock>());
    QuietUi ui_;
    control::HostRecord host_{1280, 720};
};

// The cases share one application and run in order, so each null case closes what an earlier case
// opened: the third closes the label's info, and the ninth closes the info left by the row's
// picked element.
TEST_F(AgentSheetActivation, LabelsAndRowsOpenElementInfoAndNullClosesIt) {
    const struct {
        Command::Value op;
        const char* refusal;  // none: accepted
        // 0 is a row with a single element, 1 an element picked from a row, and 2 a label. With
        // -1, used for the refusals, nothing about the open info is checked.
        int opened;           // the Element info source kind then open (3: none; 4: the row's list)
    } cases[] = {
        {Command::ActivateSheetLabel{.session = session_, .occurrence = 0, .label = 0}, nullptr, 2},
        {Command::ActivateSheetLabel{.session = session_, .occurrence = 0, .label = 1}, "Sheet label unavailable or not interactive", -1},
        {Command::ActivateSheetLabel{.session = session_, .occurrence = 0, .label = std::nullopt}, nullptr, 3},
        {Command::ActivateSheetRow{.session = session_, .occurrence = 0, .row = 0}, nullptr, 0},
        {Command::ActivateSheetRow{.session = session_, .occurrence = 0, .row = 1}, nullptr, 4},
        {Command::ActivateSheetRow{.session = session_, .occurrence = 0, .row = 1, .element = 1}, nullptr, 1},
        {Command::ActivateSheetRow{.session = session_, .occurrence = 0, .row = 1, .element = 2}, "Schedule row unavailable or not interactive", -1},
        {Command::ActivateSheetRow{.session = session_, .occurrence = 0, .row = 5}, "Schedule row unavailable or not interactive", -1},
        {Command::ActivateSheetRow{.session = session_, .occurrence = 0, .row = std::nullopt}, nullptr, 3},
        {Command::ActivateSheetRow{.session = session_, .occurrence = 1, .row = 0}, "Sheet links need the active sheet occurrence", -1},
        {Command::ActivateSheetLabel{.session = session_ + 1, .occurrence = 0, .label = 0}, "Stale document session", -1},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        auto result = run(cases[i].op);
        if (cases[i].refusal) {
            // A failed ASSERT leaves the whole test, not just this case, so the error is read only
            // when there is one.
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, cases[i].refusal);
        } else {
            ASSERT_TRUE(result) << result.error().message;
            // Acceptance is reported as queued, yet the info is already open when the checks below
            // run, without another turn.
            EXPECT_NE(korvel_base::json::to_text(*result).find(R"("status":"queued")"), std::string::npos);
        }
        const auto* info = app_->sheet_part_a();
        if (cases[i].opened == 3) EXPECT_FALSE(info);
        if (cases[i].opened == 4) EXPECT_TRUE(app_->sheet_part_b() && app_->sheet_part_b()->row == 1);
        if (cases[i].opened >= 0 && cases[i].opened <= 2) {
            ASSERT_TRUE(info);
            EXPECT_EQ(info->pick.kind, cases[i].opened);
        }
    }
}

TEST_F(AgentSheetActivation, TheLinkPopUpTakesUpTo64RegionsAndAnEmptyListClosesIt) {
    // The sheet's links are read once it is on view.
    ASSERT_TRUE(turn_until([&] { return app_->reading().sheet_links != nullptr; }));
    auto offered = run(Command::ActivateSheetLink{.session = session_, .occurrence = 0, .regions = {0}});
    ASSERT_TRUE(offered) << offered.error().message;
    ASSERT_TRUE(app_->link_choice);
    auto unknown = run(Command::ActivateSheetLink{.session = session_, .occurrence = 0, .regions = {3}});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message, "Sheet link regions unavailable or not interactive");
    // Region 0 is valid on its own, so 65 copies of it can only be refused for their number, one
    // above the limit of 64.
    auto too_many = run(Command::ActivateSheetLink{.session = session_, .occurrence = 0, .regions = std::vector<std::size_t>(65, 0)});
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.error().message, "At most 64 regions can be activated together");
    auto closed = run(Command::ActivateSheetLink{.session = session_, .occurrence = 0, .regions = {}});
    ASSERT_TRUE(closed) << closed.error().message;
    EXPECT_FALSE(app_->link_choice);
}

// A follow that the application refuses because the last one is still loading its sheet fails
// with the refusal and its reason, though a load is pending.
TEST_F(AgentSheetActivation, AFollowRefusedWhileTheLastOneLoadsFailsWithTheRefusal) {
    ASSERT_TRUE(turn_until([&] { return app_->reading().sheet_links != nullptr; }));
    // Set before the first follow, so that the Section sheet cannot finish loading before the
    // second follow is sent.
    hold_->store(true);
    const Command::OpenSheetLink follow{.session = session_, .occurrence = 0, .region = 0};
    auto first = run(follow);
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_TRUE(app_->reading().load_pending());
    auto again = run(follow);
    // Released ahead of the checks, because a failed ASSERT returns at once and would leave the
    // reading waiting.
    hold_->store(false);
    ASSERT_FALSE(again) << korvel_base::json::to_text(*again);
    ASSERT_TRUE(app_->notice()) << again.error().message;
    EXPECT_EQ(app_->notice()->key(), "busy.loading");
    EXPECT_EQ(again.error().message, control::refusal_text(*app_));
    // The first follow still arrives at the Section sheet, entry 1, so the refused one did not
    // disturb it.
    EXPECT_TRUE(turn_until([&] { return !app_->reading().load_pending() && app_->reading().content_index == 1; }));
}

// A picture that does not compress below 16 MiB is refused, not sent.
TEST_F(AgentSheetActivation, AnIncompressibleCutOutIsRefused) {
    // Replaces the drawing step with noise of the requested size. At 4096 by 4096 with 3 bytes a
    // pixel that is 50,331,648 bytes, or 48 MiB, and random bytes hardly compress, so the PNG
    // stays far above 16 MiB.
    app_->work_slots->steps.cutout = [](const korvel_app::reader::DocumentSession&, std::uint64_t, const sheet::SheetImage&,
                                        const sheet::cutout::Geometry& geometry, const std::optional<sheet::cutout::Overlay>&,
                                        const app_ns::work::CancelProbe&)
        -> std::expected<std::shared_ptr<const sheet::cutout::Cutout>, korvel_app::failure::Failure> {
        auto cut = std::make_shared<sheet::cutout::Cutout>();
        cut->width = geometry.width;
        cut->height = geometry.height;
        cut->pixels.resize(static_cast<std::size_t>(cut->width) * cut->height * 3);
        // The fixed seed gives the same picture on every run.
        std::mt19937 noise(7);
        for (auto& byte : cut->pixels) byte = static_cast<std::uint8_t>(noise());
        return cut;
    };
    const Command::Cutout request{.session = session_, .occurrence = 0, .rect = {0, 0, 2000, 2000}, .size = std::array<std::uint32_t, 2>{4096, 4096}};
    control::actions::ArmResult result = run(request);
    // The same request is repeated until it answers something other than loading, and `result`
    // keeps the latest answer. A refusal ends the wait too, and is tested first because a failed
    // result has no value to read.
    ASSERT_TRUE(turn_until([&] {
        result = run(request);
        return !result || korvel_base::json::to_text(*result) != R"({"status":"loading"})";
    }));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "cut-out PNG exceeds 16 MiB; ask for a smaller size");
}

// The label fonts fail while the UI font cannot be read, keeping nothing, and load once it can.
TEST(CutoutFonts, AFontThatFailsOnceLoadsTheNextTime) {
    korvel_testkit::TempDir dir;
    control::ControlState control = control::session_state(
        korvel_base::Channel<korvel_control::QueuedRequest>::unbounded().second, control::EndpointKind::StandardStreams,
        "7-1", std::make_shared<korvel_base::FakeClock>());
    const char* before = std::getenv("KORVEL_FONT");
    // Copied before the variable is changed, since setenv may invalidate the text that getenv
    // returned. Afterwards `before` is only tested for null, which tells an unset variable from an
    // empty one.
    const std::string kept = before ? before : "";
    ::setenv("KORVEL_FONT", (dir / "missing.ttf").c_str(), 1);
    auto failed = control::cutout::control_font(control);
    EXPECT_FALSE(failed);
    // A failure must leave nothing behind in the control state, or the later call could not load
    // afresh.
    EXPECT_FALSE(control.label_fonts);
    if (before)
        ::setenv("KORVEL_FONT", kept.c_str(), 1);
    else
        ::unsetenv("KORVEL_FONT");
    auto loaded = control::cutout::control_font(control);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, control.label_fonts);
    // A further call gives back the fonts already kept in the control state.
    EXPECT_EQ(control::cutout::control_font(control).value(), *loaded) << "loaded once";
}

}  // namespace
}  // namespace agent_sheet_activation_test
