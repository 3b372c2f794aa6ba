// RankModels through the dispatcher and the work pump: one work item per link while it runs or
// after it ranked, a new one after a failure, the refusals before any work, and the slot read
// through sheet_part_c only for the current document.

#include <gtest/gtest.h>

#include <cerrno>

#include "korvel_app/application/work.hpp"
#include "work_support.hpp"

namespace model_ranking_test {
namespace {

using namespace korvel_app;
using namespace work_support;
namespace work = application::work;
namespace cmd = application::commands;
namespace writer = korvel_testkit::raster_sheet;

// Starts threads through the counting spawner, or refuses them while `refuse` is set.
class RefusingSpawner final : public korvel_base::Spawner {
public:
    korvel_base::IoResult<std::thread> start(std::string_view name, std::move_only_function<void()> body) override {
        if (refuse) return std::unexpected(korvel_base::IoError::from_errno(EAGAIN));
        return counting.start(name, std::move(body));
    }
    bool refuse = false;
    CountingSpawner counting;
};

// The sheets' links as read: link 0 leads to drawing 5 of sheet 1, link 1 to a sheet as a whole.
reader::ProjectReader::Options scripted_links() {
    reader::ProjectReader::Options options;
    options.steps.links = [](const reader::Document&, std::uint64_t, const reader::EntryContent&,
                             const std::atomic<bool>&) -> std::expected<sheet::SheetLinks, failure::Failure> {
        sheet::SheetLinks links;
        sheet::LinkEntry drawing;
        drawing.target.kind = sheet::LinkKind::NoArea;
        drawing.target.sheet = 1;
        drawing.target.drawing = sheet::DrawingRef{1, 5};
        sheet::LinkEntry whole;
        whole.target.kind = sheet::LinkKind::NoArea;
        whole.target.sheet = 1;
        links.entries = {drawing, whole};
        return links;
    };
    return options;
}

struct Ranking {
    explicit Ranking(Opened o) : opened(std::move(o)) {}
    Opened opened;
    RefusingSpawner* spawner = nullptr;
    Gate gate;
    std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
};

std::unique_ptr<Ranking> ranking() {
    auto r = std::make_unique<Ranking>(open_project(writer::bxpk_project(small_sheets(2)), scripted_links()));
    auto spawner = std::make_shared<RefusingSpawner>();
    r->spawner = spawner.get();
    auto& slots = *r->opened.app.work_slots;
    slots.spawner = std::move(spawner);
    // The ranking waits at the gate while it reads the sheet's drawings.
    slots.steps.drawings.sheet_drawings = [gate = r->gate, reads = r->reads](const korvel_content::lib::Source&,
                                                                           std::uint64_t, const std::function<bool()>&)
        -> korvel_content::ContentResult<std::vector<model::drawing::SheetDrawing>> {
        ++*reads;
        gate.wait();
        return std::unexpected(korvel_content::ContentError(korvel_content::ContentErrorKind::Missing, "no drawings"));
    };
    return r;
}

bool finished(application::Application& app, std::uint64_t sheet, std::uint64_t link) {
    for (int turn = 0; turn < 5000; ++turn) {
        work::poll(app);
        const auto* slot = app.sheet_part_c(sheet, link);
        if (slot && !std::holds_alternative<work::RankingRunning>(slot->state)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

std::string notice_key(const application::Application& app) {
    return app.notice() ? std::string(app.notice()->key()) : std::string("none");
}

TEST(ModelRanking, OneItemPerLinkUntilItFails) {
    auto r = ranking();
    auto& app = r->opened.app;
    ASSERT_TRUE(app.sheet_on_view());
    EXPECT_EQ(app.sheet_part_c(0, 0), nullptr);

    app.execute(cmd::RankModels{0, 0});
    app.execute(cmd::RankModels{0, 0});
    EXPECT_EQ(r->spawner->counting.started(work::labels::model_ranking), 1u);
    const auto* running = app.sheet_part_c(0, 0);
    ASSERT_NE(running, nullptr);
    EXPECT_TRUE(std::holds_alternative<work::RankingRunning>(running->state));
    EXPECT_EQ(running->key.drawing, (sheet::DrawingRef{1, 5}));
    EXPECT_EQ(app.sheet_part_c(0, 1), nullptr);
    r->gate.open();
    ASSERT_TRUE(finished(app, 0, 0));
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<const model::drawing::ModelRanking>>(app.sheet_part_c(0, 0)->state));
    // A finished ranking stays.
    app.execute(cmd::RankModels{0, 0});
    EXPECT_EQ(r->spawner->counting.started(work::labels::model_ranking), 1u);

    app.execute(cmd::RankModels{0, 1});
    EXPECT_EQ(notice_key(app), "link.no_drawing");

    // A thread that cannot start is a failure, and the next request starts anew.
    Ranking& again = *r;
    again.spawner->refuse = true;
    app.work_slots->ranking.reset();
    app.execute(cmd::RankModels{0, 0});
    const auto* failed = app.sheet_part_c(0, 0);
    ASSERT_NE(failed, nullptr);
    ASSERT_TRUE(std::holds_alternative<std::string>(failed->state));
    EXPECT_TRUE(std::get<std::string>(failed->state).starts_with("Cannot start model ranking: "));
    again.spawner->refuse = false;
    app.execute(cmd::RankModels{0, 0});
    EXPECT_EQ(r->spawner->counting.started(work::labels::model_ranking), 2u);
    ASSERT_TRUE(finished(app, 0, 0));
}

TEST(ModelRanking, RefusalsComeBeforeAnyWorkUnlessTheLinkIsRankedAlready) {
    auto r = ranking();
    auto& app = r->opened.app;
    app.execute(cmd::RankModels{1, 0});
    EXPECT_EQ(notice_key(app), "link.not_displayed");
    app.execute(cmd::RankModels{0, 7});
    EXPECT_EQ(notice_key(app), "link.unknown");
    EXPECT_EQ(r->spawner->counting.total(), 0u);

    // Once sheet 0's link is ranked, asking for it from another sheet changes nothing. (The
    // ranking reads under the session lock, so the sheet steps after it.)
    app.execute(cmd::RankModels{0, 0});
    r->gate.open();
    ASSERT_TRUE(finished(app, 0, 0));
    app.execute(cmd::StepSheet{0});
    ASSERT_TRUE(turn_until_idle(app));
    ASSERT_EQ(app.reading().content_index, 1u);
    const std::string before = notice_key(app);
    app.execute(cmd::RankModels{0, 0});
    EXPECT_EQ(notice_key(app), before);
    EXPECT_EQ(r->spawner->counting.started(work::labels::model_ranking), 1u);
    EXPECT_NE(app.sheet_part_c(0, 0), nullptr);
}

TEST(ModelRanking, ALateResultForAnotherDocumentIsNotRead) {
    auto r = ranking();
    auto& app = r->opened.app;
    app.execute(cmd::RankModels{0, 0});
    ASSERT_NE(app.sheet_part_c(0, 0), nullptr);
    auto source = std::make_shared<korvel_testkit::MemorySource>(writer::bxpk_project(small_sheets(2)));
    app.execute(cmd::OpenDocument{
        reader::loading::make_open_job([source](const std::atomic<bool>&) { return document_over(source); }),
        "/projects/Other.vuve"});
    ASSERT_TRUE(turn_until_idle(app));
    r->gate.open();
    for (int turn = 0; turn < 200; ++turn) {
        work::poll(app);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(app.sheet_part_c(0, 0), nullptr);
}

}  // namespace
}  // namespace model_ranking_test
