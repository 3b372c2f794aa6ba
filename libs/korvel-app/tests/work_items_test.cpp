// Work items on generated projects: the sheet-read slot with its cache and remembered failure,
// abandoning, faults and refused threads, documents that close meanwhile, the cut-out and query
// keys, and the seven thread bodies with their locks, cancellation and texts.
#include <gtest/gtest.h>

#include "korvel_app/application/work.hpp"
#include "korvel_content/lib.hpp"
#include "korvel_app/model/walking.hpp"
#include "korvel_testkit/mdp_writer.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "work_support.hpp"

namespace work_items_test {
namespace {

using namespace korvel_app;
using namespace work_support;
using application::work::Pending;
using application::work::ReadSheet;
using failure::Failure;
using failure::UserFailure;
namespace work = application::work;
namespace cmd = application::commands;
namespace writer = korvel_testkit::raster_sheet;

// Gives a pointer into the outcome, or null when it is pending or holds a result. With a temporary
// outcome the pointer is valid until the end of the full expression, so such calls are compared in
// place.
template <class T>
const Failure* failure_in(const work::WorkOutcome<T>& outcome) {
    return std::get_if<Failure>(&outcome);
}

bool pending(const auto& outcome) { return std::holds_alternative<Pending>(outcome); }

// A links step that counts its runs, holds at `gate` for the entries in `held` and marks every
// list it makes with its run number.
struct CountingLinks {
    // The count is shared, so the copy captured by the step and the one the test reads are the
    // same number.
    std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);
    Gate gate;
    // steps() copies this set, so it has to be filled before steps() is called; later changes do
    // not reach the step.
    std::set<std::uint64_t> held;

    reader::SheetSteps steps() const {
        reader::SheetSteps steps = reader::default_sheet_steps();
        // Everything is captured by value because the step runs on a worker thread and may still
        // be waiting when the test has moved on. The copied gate still opens with the test's own.
        steps.links = [runs = runs, gate = gate, held = held](const reader::Document&, std::uint64_t entry,
                                                              const reader::EntryContent&, const std::atomic<bool>&)
            -> std::expected<sheet::SheetLinks, Failure> {
            // The number is drawn before the wait, so a read held at the gate keeps the number of
            // its start however late it finishes.
            const int run = (*runs)++;
            if (held.contains(entry)) gate.wait();
            sheet::SheetLinks links;
            links.note = std::to_string(run);
            return links;
        };
        return steps;
    }
};

// One thread serves repeated asks for the same sheet, and finished reads are kept for the four
// sheets read last. The counts of started threads tell a kept answer from a new read.
TEST(WorkItems, SheetReadsStartOnceAndKeepFour) {
    auto opened = open_project(writer::bxpk_project(small_sheets(7)));
    auto& app = opened.app;
    ASSERT_EQ(app.reading().content_index, 0u);
    CountingLinks links;
    // Holding entry 1 at the gate keeps its read running, so the second ask below is certain to
    // find it unfinished.
    links.held = {1};
    app.work_slots->steps.sheet = links.steps();

    // The sheet on view costs nothing.
    const auto on_view = work::sheet_read(app, 0);
    ASSERT_TRUE(std::holds_alternative<ReadSheet>(on_view));
    EXPECT_EQ(std::get<ReadSheet>(on_view).image->width, 200u);
    // The sheet on view is answered from what the application already holds, so no thread starts.
    EXPECT_EQ(opened.spawner->total(), 0u);

    // The same read twice in one frame: one item, the second ask pending.
    EXPECT_TRUE(pending(work::sheet_read(app, 1)));
    EXPECT_TRUE(pending(work::sheet_read(app, 1)));
    EXPECT_EQ(opened.spawner->started("sheet-read"), 1u);
    links.gate.open();
    ASSERT_TRUE(std::holds_alternative<ReadSheet>(until_settled([&] { return work::sheet_read(app, 1); })));

    // Five sheets in turn, then the first again: it was dropped and is read anew; the fifth is kept.
    for (std::uint64_t s = 2; s <= 5; ++s)
        ASSERT_TRUE(std::holds_alternative<ReadSheet>(until_settled([&] { return work::sheet_read(app, s); })));
    // Sheets 1 to 5 have each been read once. The four kept are 2 to 5, so asking for 5 starts
    // nothing, while asking for 1 starts a sixth read.
    EXPECT_EQ(opened.spawner->started("sheet-read"), 5u);
    EXPECT_TRUE(std::holds_alternative<ReadSheet>(work::sheet_read(app, 5)));
    EXPECT_EQ(opened.spawner->started("sheet-read"), 5u);
    EXPECT_TRUE(pending(work::sheet_read(app, 1)));
    EXPECT_EQ(opened.spawner->started("sheet-read"), 6u);
}

// A failed read is remembered for its sheet, so asking again on each frame does not start a
// failing thread each time.
TEST(WorkItems, AFailureRepeatsUntilAnotherDocumentOpens) {
    auto opened = open_project(writer::bxpk_project(small_sheets(3)));
    auto& app = opened.app;
    auto steps = reader::default_sheet_steps();
    steps.links = [](const reader::Document&, std::uint64_t, const reader::EntryContent&, const std::atomic<bool>&)
        -> std::expected<sheet::SheetLinks, Failure> { return std::unexpected(Failure::with_detail(UserFailure::ContentDamaged, "broken links")); };
    app.work_slots->steps.sheet = steps;

    const auto first = until_settled([&] { return work::sheet_read(app, 2); });
    ASSERT_NE(failure_in(first), nullptr);
    // The text is the failure's key, then a colon and the detail.
    EXPECT_EQ(failure_in(first)->fmt(), "content.damaged: broken links");
    // Even once the sheet would read, the failure stays for this document.
    app.work_slots->steps.sheet = reader::default_sheet_steps();
    // This ask is not repeated until settled: the remembered failure has to come back at once, and
    // the count below shows that no second read was started.
    EXPECT_EQ(*failure_in(work::sheet_read(app, 2)), *failure_in(first));
    EXPECT_EQ(opened.spawner->started("sheet-read"), 1u);

    // The same source is opened again under the same path, so it is the act of opening that clears
    // the failure and not a difference in content.
    app.execute(cmd::OpenDocument{
        reader::loading::make_open_job([source = opened.source](const std::atomic<bool>&) { return document_over(source); }),
        "/projects/Tower.vuve"});
    // The open job has to be taken in before the next ask, or the sheet would still be asked of
    // the old document.
    ASSERT_TRUE(turn_until_idle(app));
    EXPECT_TRUE(std::holds_alternative<ReadSheet>(until_settled([&] { return work::sheet_read(app, 2); })));
    EXPECT_EQ(opened.spawner->started("sheet-read"), 2u);
}

// A slot runs one read at a time: asking for another sheet sets the cancel flag of the running
// read, and what that read returns is thrown away.
TEST(WorkItems, AnotherSheetAbandonsTheRunningRead) {
    auto opened = open_project(writer::bxpk_project(small_sheets(3)));
    auto& app = opened.app;
    Gate gate;
    // The worker publishes the address of its cancel flag here so that the test can watch it. The
    // test reads through the pointer while the read is held at the gate, which keeps the flag
    // alive.
    auto seen = std::make_shared<std::atomic<const std::atomic<bool>*>>(nullptr);
    auto steps = reader::default_sheet_steps();
    steps.links = [gate, seen](const reader::Document&, std::uint64_t entry, const reader::EntryContent&,
                               const std::atomic<bool>& cancel) -> std::expected<sheet::SheetLinks, Failure> {
        // The first read of entry 1 alone waits. When the sheet is asked for again at the end, the
        // address is already stored and the step runs straight through.
        if (entry == 1 && !seen->load()) {
            seen->store(&cancel);
            gate.wait();
        }
        return sheet::SheetLinks{};
    };
    app.work_slots->steps.sheet = steps;

    EXPECT_TRUE(pending(work::sheet_read(app, 1)));
    // Waits up to about 2 seconds for the worker to reach the step; before that there is no flag
    // to look at.
    for (int i = 0; i < 2000 && !seen->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::atomic<bool>* flag_of_first = seen->load();
    ASSERT_NE(flag_of_first, nullptr);
    EXPECT_FALSE(flag_of_first->load());
    // The abandoned read holds the session lock until it ends; the next read waits for it.
    EXPECT_TRUE(pending(work::sheet_read(app, 2)));
    // The flag is set within the ask for sheet 2, on this thread, so it can be checked without
    // waiting.
    EXPECT_TRUE(flag_of_first->load());
    gate.open();
    EXPECT_TRUE(std::holds_alternative<ReadSheet>(until_settled([&] { return work::sheet_read(app, 2); })));
    // Asking for the first again starts it anew.
    EXPECT_TRUE(std::holds_alternative<ReadSheet>(until_settled([&] { return work::sheet_read(app, 1); })));
    // The three starts are sheet 1, sheet 2 and sheet 1 again. With two, the result of the
    // abandoned read would have been kept.
    EXPECT_EQ(opened.spawner->started("sheet-read"), 3u);
}

// An exception in a step must not escape the worker thread. It becomes a plain failure for the
// asking side, and the session lock held at that moment stays marked as poisoned.
TEST(WorkItems, AFaultIsViewerFailedAndLeavesTheSessionPoisoned) {
    auto opened = open_project(writer::bxpk_project(small_sheets(3)));
    auto& app = opened.app;
    auto steps = reader::default_sheet_steps();
    steps.links = [](const reader::Document&, std::uint64_t, const reader::EntryContent&,
                     const std::atomic<bool>&) -> std::expected<sheet::SheetLinks, Failure> {
        throw std::runtime_error("links step broke");
    };
    app.work_slots->steps.sheet = steps;
    const auto faulted = until_settled([&] { return work::sheet_read(app, 1); });
    ASSERT_NE(failure_in(faulted), nullptr);
    // Equality with a failure made from the code alone shows that the text of the exception is not
    // passed on as a detail.
    EXPECT_EQ(*failure_in(faulted), Failure(UserFailure::ViewerFailed));

    // Another key starts a new item, which finds the lock the fault left poisoned.
    app.work_slots->steps.sheet = reader::default_sheet_steps();
    // The steps work again by now, so this failure can come from nothing but the lock. Sheet 2 is
    // used because sheet 1 would just repeat its remembered failure.
    const auto next = until_settled([&] { return work::sheet_read(app, 2); });
    ASSERT_NE(failure_in(next), nullptr);
    EXPECT_EQ(failure_in(next)->fmt(), "internal: sheet session lock poisoned");
    EXPECT_EQ(opened.spawner->started("sheet-read"), 2u);
}

// A thread that cannot be started gives its failure in the same call, with no pending state in
// between, and is remembered like a failed read.
TEST(WorkItems, ARefusedThreadIsNotRetriedForTheSameKey) {
    auto opened = open_project(writer::bxpk_project(small_sheets(2)));
    auto& app = opened.app;
    auto refusing = std::make_shared<korvel_base::RefusingSpawner>(EAGAIN);
    app.work_slots->spawner = refusing;
    const auto refused = work::sheet_read(app, 1);
    ASSERT_NE(failure_in(refused), nullptr);
    EXPECT_EQ(failure_in(refused)->code, UserFailure::ViewerFailed);
    EXPECT_TRUE(failure_in(refused)->detail.has_value());
    EXPECT_EQ(*failure_in(work::sheet_read(app, 1)), *failure_in(refused));
    // Two asks were made but the spawner was tried once; a retry on each frame would add an entry
    // for each ask.
    EXPECT_EQ(refusing->refused(), (std::vector<std::string>{"sheet-read"}));
}

// The first read is held across the close and the next opening, then let go, so its late result
// arrives while another document is being opened.
TEST(WorkItems, AProjectClosedMeanwhileNeverReceivesOldResults) {
    auto opened = open_project(writer::bxpk_project(small_sheets(2)));
    auto& app = opened.app;
    CountingLinks links;
    links.held = {1};
    app.work_slots->steps.sheet = links.steps();
    EXPECT_TRUE(pending(work::sheet_read(app, 1)));
    // The read holds at the gate with run 0 before the project closes; on a loaded machine its
    // thread could otherwise reach the links after the next project's read had taken run 0.
    for (int turn = 0; turn < 5000 && links.runs->load() == 0; ++turn)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The held read has drawn run 0, so a list marked 0 can come from the closed project alone.
    ASSERT_EQ(links.runs->load(), 1);

    app.execute(cmd::CloseProject{});
    // The answer changes from pending to unavailable as soon as the project closes, even though
    // the old worker is still running.
    EXPECT_EQ(*failure_in(work::sheet_read(app, 1)), Failure(UserFailure::SourceUnavailable));
    app.execute(cmd::OpenDocument{
        reader::loading::make_open_job([source = opened.source](const std::atomic<bool>&) { return document_over(source); }),
        "/projects/Tower.vuve"});
    // The gate stays open from here on, so the new project's read of entry 1, which is also in the
    // held set, passes without waiting.
    links.gate.open();
    ASSERT_TRUE(turn_until_idle(app));
    const auto read = until_settled([&] { return work::sheet_read(app, 1); });
    ASSERT_TRUE(std::holds_alternative<ReadSheet>(read));
    // The list of the read made for the closed project (run 0) never arrives.
    EXPECT_EQ(std::get<ReadSheet>(read).links->note, "1");
}

// A document that is replaced takes its kept reads, cut-out and search results with it at the
// next turn, though no request of their kind comes again.
TEST(WorkItems, AReplacedDocumentLeavesNothingInTheSlots) {
    auto opened = open_project(writer::bxpk_project(small_sheets(3)));
    auto& app = opened.app;
    // This step returns a blank image of the asked size, three bytes for each pixel, so the test
    // depends on the slot's bookkeeping and not on real cutting.
    app.work_slots->steps.cutout = [](const reader::DocumentSession&, std::uint64_t, const sheet::SheetImage&,
                                      const sheet::cutout::Geometry& g, const std::optional<sheet::cutout::Overlay>&,
                                      const work::CancelProbe&) -> work::CutoutResult {
        return std::make_shared<const sheet::cutout::Cutout>(
            sheet::cutout::Cutout{g.width, g.height, std::vector<std::uint8_t>(std::size_t{g.width} * g.height * 3)});
    };
    app.work_slots->steps.search = [](const reader::DocumentSession&, const application::element_search::ElementSearch&,
                                      const work::CancelProbe&) -> work::QueryResult {
        return application::element_search::SearchResult(
            std::make_shared<const application::element_search::FindResult>());
    };
    // Weak pointers let the test see when the slots let go without keeping anything alive itself.
    std::weak_ptr<const sheet::SheetImage> image;
    std::weak_ptr<const sheet::cutout::Cutout> cutout;
    {
        const auto read = until_settled([&] { return work::sheet_read(app, 2); });
        ASSERT_TRUE(std::holds_alternative<ReadSheet>(read));
        image = std::get<ReadSheet>(read).image;
        const auto cut = until_settled([&] { return work::sheet_cutout(app, {0, {{0, 0, 100, 60}, 50, 30}, std::nullopt}); });
        ASSERT_TRUE((std::holds_alternative<std::shared_ptr<const sheet::cutout::Cutout>>(cut)));
        cutout = std::get<std::shared_ptr<const sheet::cutout::Cutout>>(cut);
    }
    // The inner block has ended and with it the test's own strong references, so what is still
    // alive here is held by the application. Without this check the expiry below would prove
    // little.
    ASSERT_FALSE(image.expired());
    ASSERT_FALSE(cutout.expired());
    using application::element_search::SearchResult;
    ASSERT_TRUE(std::holds_alternative<SearchResult>(until_settled([&] {
        return work::element_query(app, application::element_search::search::Find{{.kind = "wall"}});
    })));
    ASSERT_TRUE(app.work_slots->query.has_value());

    app.execute(cmd::OpenDocument{
        reader::loading::make_open_job([source = opened.source](const std::atomic<bool>&) { return document_over(source); }),
        "/projects/Tower.vuve"});
    ASSERT_TRUE(turn_until_idle(app));
    // No sheet, cut-out or query is asked for between the opening and this poll, so the release
    // cannot depend on a new request.
    work::poll(app);
    EXPECT_TRUE(image.expired());
    EXPECT_TRUE(cutout.expired());
    EXPECT_TRUE(app.work_slots->sheet_read.cache.empty());
    EXPECT_FALSE(app.work_slots->cutout.has_value());
    EXPECT_FALSE(app.work_slots->query.has_value());
}

// The slots compare the whole request. A request equal to the last one is answered from the slot,
// and a difference in a single field starts a new thread.
TEST(WorkItems, CutoutsAndQueriesStartAnewForAnotherKey) {
    auto opened = open_project(writer::bxpk_project(small_sheets(1)));
    auto& app = opened.app;
    app.work_slots->steps.cutout = [](const reader::DocumentSession&, std::uint64_t, const sheet::SheetImage&,
                                      const sheet::cutout::Geometry& g, const std::optional<sheet::cutout::Overlay>&,
                                      const work::CancelProbe&) -> work::CutoutResult {
        return std::make_shared<const sheet::cutout::Cutout>(
            sheet::cutout::Cutout{g.width, g.height, std::vector<std::uint8_t>(std::size_t{g.width} * g.height * 3)});
    };
    app.work_slots->steps.search = [](const reader::DocumentSession&, const application::element_search::ElementSearch&,
                                      const work::CancelProbe&) -> work::QueryResult {
        return application::element_search::SearchResult(
            std::make_shared<const application::element_search::FindResult>());
    };

    sheet::cutout::Request plain{0, {{0, 0, 100, 60}, 50, 30}, std::nullopt};
    sheet::cutout::Request with_overlay = plain;
    // The rectangle and the size stay the same, so the overlay alone makes this a different key.
    with_overlay.overlay = sheet::cutout::Overlay{7, nullptr};
    const struct {
        std::string_view name;
        sheet::cutout::Request request;
        // This is the running total of threads after the row, not the starts of the row, so the
        // order of the rows matters. A number equal to the row before means that the answer was
        // kept.
        std::size_t started;
    } cutouts[] = {
        {"a first cut-out", plain, 1},
        {"the same again", plain, 1},
        {"the same rectangle with an overlay", with_overlay, 2},
        {"that overlay again", with_overlay, 2},
    };
    for (const auto& c : cutouts) {
        SCOPED_TRACE(c.name);
        const auto made = until_settled([&] { return work::sheet_cutout(app, c.request); });
        ASSERT_TRUE((std::holds_alternative<std::shared_ptr<const sheet::cutout::Cutout>>(made)));
        EXPECT_EQ(opened.spawner->started("sheet-cutout"), c.started);
    }
    sheet::cutout::Request too_large = plain;
    too_large.geometry.width = 5000;
    // Width 5000 is above the 4096 allowed, and the failure comes from the first call, without
    // waiting for a worker.
    EXPECT_EQ(failure_in(work::sheet_cutout(app, too_large))->fmt(),
              "source.unavailable: size must be 1..4096 on each side");

    using namespace application::element_search;
    const search::Summarize by_type{ElementQuery{.kind = "wall"}, "Area", search::GroupBy::Type, std::nullopt};
    // Each variant copies a summary and changes the grouping or its property, so a comparison that
    // left that field out would return the previous answer and fail its row.
    search::Summarize by_floor = by_type;
    by_floor.group_by = search::GroupBy::Floor;
    search::Summarize by_key = by_type;
    by_key.group_by = search::GroupBy::Property;
    by_key.group_property = "Fire";
    search::Summarize by_other_key = by_key;
    by_other_key.group_property = "Zone";
    // The find uses the same filter as the summaries yet counts as a fifth key, because the kind
    // of request is part of the comparison too.
    const struct {
        std::string_view name;
        ElementSearch request;
        std::size_t started;
    } queries[] = {
        {"a summary by type", by_type, 1},
        {"the same summary", by_type, 1},
        {"only its group_by differs", by_floor, 2},
        {"by a property", by_key, 3},
        {"by another property", by_other_key, 4},
        {"an equal find of the same filters", search::Find{ElementQuery{.kind = "wall"}}, 5},
        {"that find again", search::Find{ElementQuery{.kind = "wall"}}, 5},
    };
    for (const auto& c : queries) {
        SCOPED_TRACE(c.name);
        const auto found = until_settled([&] { return work::element_query(app, c.request); });
        EXPECT_TRUE(std::holds_alternative<SearchResult>(found));
        EXPECT_EQ(opened.spawner->started("element-query"), c.started);
    }
}

// With no project open, all three kinds of request fail at once, and the spawner's total of 0
// shows that the check comes before a thread is started.
TEST(WorkItems, NoDocumentGivesSourceUnavailableWithoutStartingWork) {
    auto spawner = std::make_shared<CountingSpawner>();
    auto app = application::Application::create(reader::project_reading());
    app.work_slots->spawner = spawner;
    const Failure unavailable(UserFailure::SourceUnavailable);
    EXPECT_EQ(*failure_in(work::sheet_read(app, 0)), unavailable);
    EXPECT_EQ(*failure_in(work::sheet_cutout(app, {0, {{0, 0, 1, 1}, 1, 1}, std::nullopt})), unavailable);
    EXPECT_EQ(*failure_in(work::element_query(app, application::element_search::search::Element{})), unavailable);
    EXPECT_EQ(spawner->total(), 0u);
}

// ---- The thread bodies ------------------------------------------------------------------------

struct Bodies : ::testing::Test {
    // The tests on this fixture call the thread bodies directly on the test's own thread, so
    // results come back from the call and steps may capture locals by reference. The session is
    // built from the source, so the source has to be declared first.
    std::shared_ptr<korvel_testkit::MemorySource> source =
        std::make_shared<korvel_testkit::MemorySource>(writer::bxpk_project(small_sheets(2), 1));
    reader::DocumentSession session = reader::make_session(*document_over(source));
    std::shared_ptr<reader::ResidentModel> model = [] {
        auto m = std::make_shared<reader::ResidentModel>();
        // The two sheets take entries 0 and 1, so the model is entry 2.
        m->identity = 2;
        return m;
    }();
};

// Cancellation arrives in the middle of a read, after the body has started its steps, so the flag
// has to be looked at again before the elements are read.
TEST_F(Bodies, SheetReadCancelledDuringLinksLeavesElementsUnread) {
    bool elements_read = false;
    reader::SheetSteps steps = reader::default_sheet_steps();
    auto cancel = reader::fresh_cancel_flag();
    steps.links = [&](const reader::Document& d, std::uint64_t e, const reader::EntryContent& c,
                      const std::atomic<bool>& flag) {
        // The flag is raised from within the step, which fixes the moment of cancelling without a
        // second thread; the real links step then runs with the flag already set.
        cancel->store(true);
        return reader::read_sheet_links(d, e, c, flag);
    };
    steps.elements = [&](const reader::Document& d, std::uint64_t e, const reader::EntryContent& c,
                         const std::atomic<bool>& flag) {
        elements_read = true;
        return reader::read_sheet_elements(d, e, c, flag);
    };
    const auto result = work::sheet_read_thread({session, 1, steps, cancel});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), Failure(UserFailure::Cancelled));
    EXPECT_FALSE(elements_read);
}

// The wake hook rings once the result is in its cell, so the turn it asks for collects the item.
TEST(WorkItem, TheWakeHookFindsTheResultStored) {
    // A wrong order between storing and ringing would show up just now and then, so the race is
    // run 50 times.
    for (int round = 0; round < 50; ++round) {
        auto rung = std::make_shared<std::atomic<bool>>(false);
        // The flag is shared with the hook by value, since the worker may still be inside the hook
        // when this round ends.
        auto item = work::start(*korvel_base::system_spawner(), "sheet-read",
                                std::make_shared<const std::function<void()>>([rung] { rung->store(true); }),
                                [](reader::CancelFlag) { return 7; });
        ASSERT_TRUE(item);
        while (!rung->load()) std::this_thread::yield();
        // Checked right after the ring with no further wait. If the hook rang first, the turn it
        // asks for could find the item unfinished, and no second ring would follow.
        ASSERT_TRUE(item->finished());
        EXPECT_EQ(item->collect(), 7);
    }
}

// The cause of a failure has to survive the way out of the body, so that a changed file is not
// reported as damaged content.
TEST_F(Bodies, SheetReadFailuresKeepTheirCodes) {
    source->set_changed(true);
    const auto changed = work::sheet_read_thread({session, 1, reader::default_sheet_steps(), reader::fresh_cancel_flag()});
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().code, UserFailure::SourceChanged);

    // The source is still marked as changed, so the lock text also shows that the lock is looked
    // at before the source.
    session->poison();
    const auto poisoned = work::sheet_read_thread({session, 1, reader::default_sheet_steps(), reader::fresh_cancel_flag()});
    EXPECT_EQ(poisoned.error().fmt(), "internal: sheet session lock poisoned");
    work::RankingJob ranking{session, 0, 0, {2}, std::nullopt, {}, reader::fresh_cancel_flag()};
    // The ranking reports its errors as plain text, so the same poisoned lock is worded
    // differently here.
    EXPECT_EQ(work::model_ranking_thread(ranking).error(), "poisoned lock: another task failed inside");
}

// Each row fixes what the pick returns and whether the source changed or the flag was set, then
// checks what the inspection makes of it.
TEST_F(Bodies, InspectionOutcomes) {
    using element_links::InspectionHit;
    namespace hit = element_links::hit;
    const struct {
        std::string_view name;
        InspectionHit hit;
        bool changed;
        bool cancel;
        std::string expected;  // a failure's text, or "nothing" or "element"
    } cases[] = {
        {"nothing under the point", hit::Nothing{}, false, false, "nothing"},
        {"nothing, but the file changed", hit::Nothing{}, true, false, "source.changed: SourceChanged: memory source changed"},
        {"a pick error", hit::Error{"Invalid inspection coordinates"}, false, false,
         "viewer.failed: Invalid inspection coordinates"},
        {"a pick error after a cancel", hit::Error{"Inspection canceled"}, false, true, "cancelled"},
        {"a hit reads the element", hit::Element{sheet::Guid{9}, {}}, false, false, "element"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A miss is checked against the source as well: an empty answer from a file that has
        // changed must become a failure and not "nothing".
        source->set_changed(c.changed);
        work::WorkSteps steps;
        steps.inspect = [&](const reader::ResidentModel&, const application::PickRequest&, const work::CancelProbe&) {
            return c.hit;
        };
        std::optional<sheet::Guid> read;
        steps.session_run = [&](const reader::DocumentSession&, std::uint64_t model, const sheet::Guid& guid,
                                std::optional<element_links::HitDetails>, const work::CancelProbe&)
            -> std::expected<element_links::ElementReply, Failure> {
            // The element has to be looked up in the entry that the resident model came from, here
            // identity 2 from the fixture.
            EXPECT_EQ(model, 2u);
            read = guid;
            // Even a reply that the element is missing counts as a success, and the outcome still
            // carries the id that the pick found.
            return element_links::ElementReply(element_links::reply::Missing{"not in this model"});
        };
        application::PickRequest request;
        request.point = std::array<float, 2>{0.5f, 0.5f};
        auto cancel = reader::fresh_cancel_flag();
        // The pick step here ignores the flag, so it is the body that turns a pick error into
        // "cancelled" once the flag is set; without the flag, the error keeps its own text.
        cancel->store(c.cancel);
        const auto outcome = work::element_inspection_thread({session, model, request, steps, cancel});
        if (c.expected == "nothing") {
            ASSERT_TRUE(outcome);
            EXPECT_TRUE(outcome->nothing());
        } else if (c.expected == "element") {
            ASSERT_TRUE(outcome);
            EXPECT_EQ(outcome->element, sheet::Guid{9});
            EXPECT_EQ(read, sheet::Guid{9});
        } else {
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error().fmt(), c.expected);
        }
    }
}

// An element is left out when the metadata was read, names at least one element, and either flags
// this one off or does not name it. In the other cases below the collision still succeeds and
// leaves nothing out.
TEST_F(Bodies, WalkingCollisionLeavesOutUnflaggedElementsOnlyWithASession) {
    // `unnamed` is an element of the model that the metadata does not name: its flag is off.
    const sheet::Guid hidden{1}, shown{2}, unnamed{3};
    model->elements = {{shown}, {unnamed}};
    // The flags step captures this map by reference, so the changes further down apply to the next
    // call without building new steps.
    std::map<sheet::Guid, bool> published{{hidden, false}, {shown, true}};
    work::WorkSteps steps;
    steps.element_flags = [&](const reader::Document&, std::uint64_t model, const work::CancelProbe&)
        -> korvel_content::ContentResult<std::map<sheet::Guid, bool>> {
        EXPECT_EQ(model, 2u);
        return published;
    };
    std::vector<bool> left_out;
    steps.collision = [&](const reader::ResidentModel&, const std::function<bool(const sheet::Guid&)>& excluded,
                          const work::CancelProbe&) -> work::CollisionResult {
        // For this map the answers are true, false, true: `hidden` is flagged off, `shown` is
        // flagged on, and `unnamed` is not in it.
        left_out = {excluded(hidden), excluded(shown), excluded(unnamed)};
        // An empty pointer is enough, because the test checks what was excluded and not the
        // geometry.
        return std::shared_ptr<const model::walking::CollisionGeometry>();
    };
    ASSERT_TRUE(work::walking_collision_thread({model, session, steps, reader::fresh_cancel_flag()}));
    EXPECT_EQ(left_out, (std::vector<bool>{true, false, true}));
    // A model whose metadata names no element at all leaves nothing out.
    published.clear();
    // If an empty map counted like any other, all elements would be unnamed and left out, and
    // nothing would remain to walk on.
    ASSERT_TRUE(work::walking_collision_thread({model, session, steps, reader::fresh_cancel_flag()}));
    EXPECT_EQ(left_out, (std::vector<bool>{false, false, false}));
    // The map is filled again first, so that the result of the next call comes from the missing
    // session and not from empty metadata.
    published = {{hidden, false}, {shown, true}};
    ASSERT_TRUE(work::walking_collision_thread({model, nullptr, steps, reader::fresh_cancel_flag()}));
    EXPECT_EQ(left_out, (std::vector<bool>{false, false, false}));
    // Here the session exists but its lock is poisoned. Failing to get the flags must not fail the
    // collision itself; it means walking on all elements.
    session->poison();
    ASSERT_TRUE(work::walking_collision_thread({model, session, steps, reader::fresh_cancel_flag()}));
    EXPECT_EQ(left_out, (std::vector<bool>{false, false, false}));
}

// Through the real steps: of a floor whose element the project publishes a document for and a
// wall whose element it does not, only the floor is walked on; without the document (a failed
// read) both are.
TEST(WalkingCollisionMetadata, AnElementWithoutItsDocumentAddsNoTriangles) {
    using korvel_testkit::vuve::guid_text;
    namespace mdp = korvel_testkit::mdp;
    korvel_testkit::vuve::ProjectBuilder project;
    // The metadata names the floor's id 0xA1 alone; the wall's id 0xB2 is absent, which is the
    // case under test.
    project.add_model({.mdp_payload = [](const std::string& id) {
        return mdp::MdpBuilder().model({.id = id}).element({.id = guid_text(0xA1), .type = "SLAB"}).build();
    }});
    auto opened = document_over(std::make_shared<korvel_testkit::MemorySource>(project.build()));
    ASSERT_TRUE(opened) << opened.error().fmt();
    const reader::DocumentSession session = reader::make_session(std::move(*opened));

    const auto guid = [](std::uint64_t n) { return *korvel_vuve::Guid::parse(guid_text(n)); };
    const model::scene::ModelGuid floor = guid(0xA1), wall = guid(0xB2);
    // Builds a mesh from loose triangles: three corners in a row make one triangle, and corners
    // that triangles share are listed again.
    const auto batch = [](std::vector<std::array<float, 3>> corners, model::scene::ModelGuid element) {
        auto mesh = std::make_shared<model::scene::SceneMesh>();
        for (const auto& corner : corners) {
            // The index is taken from the size before the corner is added, so the corners get 0,
            // 1, 2 and so on; the other way round, the last index would point past the end.
            mesh->indices.push_back(static_cast<std::uint32_t>(mesh->positions.size()));
            mesh->positions.push_back(corner);
        }
        model::scene::SceneBatch made;
        made.mesh = std::move(mesh);
        made.element_identity = element;
        return made;
    };
    model::scene::Scene scene;
    // The floor is a square of 10 by 10 at height 0, the wall a plane at x = 2 that is 3 high. Six
    // corners each make two triangles each, four in all.
    scene.instances = std::make_shared<const std::vector<model::scene::SceneBatch>>(std::vector{
        batch({{-5, 0, -5}, {-5, 0, 5}, {5, 0, -5}, {5, 0, -5}, {-5, 0, 5}, {5, 0, 5}}, floor),
        batch({{2, 0, -5}, {2, 0, 5}, {2, 3, -5}, {2, 3, -5}, {2, 0, 5}, {2, 3, 5}}, wall)});
    scene.appearance = std::make_shared<korvel_vuve::model::ModelAppearance>();
    auto resident = std::make_shared<reader::ResidentModel>();
    // The project has a single entry, so identity 0 is where the metadata for these elements is
    // read.
    resident->identity = 0;
    resident->elements = {{floor.bytes}, {wall.bytes}};
    resident->scene = std::make_shared<const model::scene::Scene>(std::move(scene));

    // Default steps are used, so the flags come from the generated project and the triangles from
    // the scene above.
    const auto world = work::walking_collision_thread({resident, session, work::WorkSteps(), reader::fresh_cancel_flag()});
    ASSERT_TRUE(world) << world.error().fmt();
    EXPECT_EQ((*world)->elements, std::vector<model::collision::ElementIdentity>{floor});
    // The two triangles are the floor's; the wall's two are gone because its element has no flag.
    EXPECT_EQ((*world)->triangles.size(), 2u);

    resident->identity = 5;  // no such entry: no flags, nothing left out
    const auto unflagged = work::walking_collision_thread({resident, session, work::WorkSteps(), reader::fresh_cancel_flag()});
    ASSERT_TRUE(unflagged) << unflagged.error().fmt();
    // Without flags the floor and the wall both stay, 2 + 2 = 4, and the failed read does not fail
    // the collision.
    EXPECT_EQ((*unflagged)->triangles.size(), 4u);
}

}  // namespace
}  // namespace work_items_test
