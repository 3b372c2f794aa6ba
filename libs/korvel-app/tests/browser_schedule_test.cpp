// The thumbnail schedule with scripted worker bodies on threads that have finished before they are
// polled, the "tavlix-thumbnail" body on generated projects, and the reader and application core
// driving the schedule.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "korvel_app/application/application.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_app/browser/schedule.hpp"
#include "korvel_app/reader/loading.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "korvel_content/lib.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/vuve_project.hpp"

namespace browser_schedule_test {
namespace {

using namespace korvel_app;
using namespace korvel_app::browser::schedule;
using failure::Failure;
using failure::UserFailure;
using korvel_testkit::Bytes;
namespace writer = korvel_testkit::raster_sheet;

reader::Document document_of(Bytes bytes) {
    auto opened = reader::Document::open(std::make_shared<korvel_testkit::MemorySource>(std::move(bytes)), 25'165'824);
    if (!opened) throw std::runtime_error(opened.error().display_text());
    return std::move(*opened);
}

// Runs each body to its end inside start(), so that the thread it hands back has finished by the
// time anyone polls it.
class FinishedSpawner final : public korvel_base::Spawner {
public:
    korvel_base::IoResult<std::thread> start(std::string_view name, std::move_only_function<void()> body) override {
        names.emplace_back(name);
        body();
        return std::thread([] {});
    }
    std::vector<std::string> names;
};

// A picture of `bytes` bytes (one pixel row).
std::shared_ptr<const reader::PreviewImage> picture(std::uint64_t bytes) {
    auto image = std::make_shared<reader::PreviewImage>();
    image->width = static_cast<std::uint32_t>(bytes / 3);
    image->height = 1;
    image->rgb.assign(bytes, 0x80);
    image->serial = reader::next_preview_serial();
    return image;
}

// A schedule over entries 0..n-1 whose worker bodies answer from `answer`, entry by entry.
struct Scripted {
    std::shared_ptr<FinishedSpawner> spawner = std::make_shared<FinishedSpawner>();
    std::function<WorkerResult(std::uint64_t entry)> answer = [](std::uint64_t) { return InitialImage{picture(30)}; };
    std::vector<std::uint64_t> made;
    ThumbnailSchedule schedule;

    Scripted(std::uint64_t entries, std::uint64_t allowance = limits::preview_bytes) : schedule(range(entries), allowance) {}
    static std::vector<std::uint64_t> range(std::uint64_t n) {
        std::vector<std::uint64_t> out;
        for (std::uint64_t i = 0; i < n; ++i) out.push_back(i);
        return out;
    }
    Loader loader() {
        Loader l{nullptr, korvel_content::preparation_budget::PreparationBudget(
                              korvel_content::reservation::ResourceLedger::default_limited())};
        l.spawner = spawner;
        l.body = [this](ThumbnailJob job) {
            made.push_back(job.entry);
            return answer(job.entry);
        };
        return l;
    }
    // One frame: the wanted list, a poll, the next start; the entry started, if any.
    std::optional<std::uint64_t> frame(const std::vector<std::uint64_t>& wanted) {
        set_wanted(schedule, wanted);
        poll(schedule);
        const std::size_t before = made.size();
        start_next(schedule, loader());
        poll(schedule);
        return made.size() > before ? std::optional(made.back()) : std::nullopt;
    }
    const ThumbnailSlot& slot(std::uint64_t entry) const { return *schedule.slot_of(entry); }
    bool ready(std::uint64_t entry) const { return std::holds_alternative<slot::Ready>(slot(entry)); }
    bool empty(std::uint64_t entry) const { return std::holds_alternative<slot::Empty>(slot(entry)); }
    const Failure* failed(std::uint64_t entry) const {
        const auto* f = std::get_if<slot::Failed>(&slot(entry));
        return f ? &f->failure : nullptr;
    }
};

TEST(ThumbnailSchedule, BuiltWithASlotForEveryEntryButFolders) {
    korvel_testkit::vuve::ProjectBuilder project;
    project.open_folder("Plans");
    project.add_sheet({});
    project.close_folder();
    project.add_model({});
    const auto session = reader::make_session(document_of(project.build()));
    std::atomic<bool> cancel{false};
    auto schedule = build_schedule(**session->lock(), cancel);
    ASSERT_TRUE(schedule.has_value());
    EXPECT_EQ((*schedule)->slots().size(), 2u);
    EXPECT_EQ((*schedule)->slot_of(0), nullptr);
    EXPECT_EQ((*schedule)->allowance(), 268'435'456u);
    const reader::CancelFlag stop = (*schedule)->stop_flag();
    EXPECT_FALSE(stop->load());
    schedule->reset();
    EXPECT_TRUE(stop->load()) << "discarding the schedule stops its work";
    cancel = true;
    EXPECT_EQ(build_schedule(**session->lock(), cancel).error(), Failure(UserFailure::Cancelled));
}

// Wanted entries in their order, then neighbours of the wanted range, then the rest; every
// picture on the "tavlix-thumbnail" thread, one at a time.
TEST(ThumbnailSchedule, MakesWantedEntriesFirstThenNeighboursThenTheRest) {
    Scripted s(30);
    std::vector<std::uint64_t> order;
    for (int i = 0; i < 8; ++i) order.push_back(*s.frame({12, 10}));
    EXPECT_EQ(order, (std::vector<std::uint64_t>{12, 10, 13, 9, 14, 8, 15, 7}));
    for (int i = 0; i < 10; ++i) s.frame({12, 10});  // out to distance 8: 16, 6, … 20, 2; 21 is too far
    EXPECT_EQ(s.made.back(), 2u);
    EXPECT_EQ(s.frame({12, 10}), 0u) << "beyond the reach: the first empty slot";
    EXPECT_EQ(s.spawner->names.front(), "tavlix-thumbnail");
    EXPECT_EQ(s.schedule.held_bytes(), 30u * s.made.size());
}

TEST(ThumbnailSchedule, TheWantedListStampsGenerationsAndClearsExhaustion) {
    Scripted s(6, 60);  // room for two pictures of 30 bytes
    s.frame({0, 1});
    s.frame({0, 1});
    ASSERT_TRUE(s.ready(0) && s.ready(1));
    EXPECT_EQ(s.frame({0, 1}), 2u);  // an unwanted neighbour finds no room
    EXPECT_TRUE(s.empty(2));
    EXPECT_TRUE(s.schedule.exhausted());
    EXPECT_EQ(s.frame({0, 1}), std::nullopt) << "an unchanged list keeps the flag: no prefetching";
    EXPECT_TRUE(s.schedule.exhausted());
    const std::uint64_t generation = set_wanted(s.schedule, {0, 1});
    EXPECT_EQ(std::get<slot::Ready>(s.slot(1)).generation, generation);
    set_wanted(s.schedule, {0, 2});  // one index changed
    EXPECT_FALSE(s.schedule.exhausted());
    EXPECT_EQ(std::get<slot::Ready>(s.slot(1)).generation, generation) << "no longer wanted: not stamped";
    EXPECT_EQ(next_entry(s.schedule), 2u);
}

TEST(ThumbnailSchedule, TheAllowanceEvictsTheLeastRecentlyWantedOrFails) {
    // Two unwanted pictures of one generation: the smaller entry goes first.
    Scripted s(8, 90);
    s.frame({3});
    s.frame({5});
    s.frame({1});
    set_wanted(s.schedule, {3, 5});  // 3 and 5 stamped alike; 1 keeps its older stamp
    set_wanted(s.schedule, {6});
    ASSERT_TRUE(s.ready(1) && s.ready(3) && s.ready(5));
    s.frame({1, 6});  // 1 wanted again; 6 needs room
    EXPECT_TRUE(s.ready(6));
    EXPECT_TRUE(s.empty(3)) << "equal generations: the smaller entry made way";
    EXPECT_TRUE(s.ready(5) && s.ready(1));
    EXPECT_EQ(s.schedule.held_bytes(), 90u);

    // Full of wanted pictures: the next wanted entry fails, nothing is given up.
    s.frame({1, 5, 6, 7});
    ASSERT_NE(s.failed(7), nullptr);
    EXPECT_EQ(s.failed(7)->fmt(), "limit.resource: document preview allowance exhausted");
    EXPECT_TRUE(s.ready(1) && s.ready(5) && s.ready(6));

    // A picture larger than all that could be freed gives nothing up either.
    Scripted big(4, 90);
    big.answer = [](std::uint64_t entry) { return InitialImage{picture(entry == 3 ? 300 : 30)}; };
    big.frame({0});
    big.frame({1});
    big.frame({3});
    EXPECT_TRUE(big.ready(0) && big.ready(1));
    ASSERT_NE(big.failed(3), nullptr);
    EXPECT_EQ(big.failed(3)->code, UserFailure::LimitResource);
}

TEST(ThumbnailSchedule, FailuresCancellationsAndWorkersThatCannotRun) {
    Scripted s(4);
    s.answer = [](std::uint64_t entry) -> WorkerResult {
        if (entry == 0) return std::unexpected(Failure(UserFailure::Cancelled));
        if (entry == 1) return std::unexpected(Failure::with_detail(UserFailure::ContentDamaged, "bad tile"));
        throw std::runtime_error("boom");
    };
    EXPECT_EQ(s.frame({0}), 0u);
    EXPECT_TRUE(s.empty(0)) << "a cancelled picture leaves its slot empty";
    EXPECT_EQ(next_entry(s.schedule), 0u) << "and the entry is chosen again";
    s.frame({1});
    ASSERT_NE(s.failed(1), nullptr);
    EXPECT_EQ(s.failed(1)->fmt(), "content.damaged: bad tile");
    s.frame({2});
    ASSERT_NE(s.failed(2), nullptr);
    EXPECT_EQ(s.failed(2)->fmt(), "viewer.failed: thumbnail worker panicked");

    auto refusing = std::make_shared<korvel_base::RefusingSpawner>(EAGAIN);
    Loader loader = s.loader();
    loader.spawner = refusing;
    set_wanted(s.schedule, {3});
    EXPECT_FALSE(start_next(s.schedule, loader));
    ASSERT_NE(s.failed(3), nullptr);
    EXPECT_EQ(s.failed(3)->code, UserFailure::ViewerFailed);
    EXPECT_TRUE(s.failed(3)->detail.has_value());
    EXPECT_EQ(refusing->refused(), std::vector<std::string>{"tavlix-thumbnail"});
}

// A running worker is never joined: polls answer nothing until it has finished, and no second
// worker starts meanwhile.
TEST(ThumbnailSchedule, JoinsItsWorkerOnlyOnceItHasFinished) {
    ThumbnailSchedule schedule({0, 1});
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    Loader loader{nullptr, korvel_content::preparation_budget::PreparationBudget(
                               korvel_content::reservation::ResourceLedger::default_limited())};
    loader.body = [released](ThumbnailJob) -> WorkerResult {
        released.wait();
        return InitialImage{picture(3)};
    };
    set_wanted(schedule, {0, 1});
    ASSERT_TRUE(start_next(schedule, loader));
    EXPECT_EQ(schedule.running_entry(), 0u);
    EXPECT_FALSE(poll(schedule));
    EXPECT_FALSE(start_next(schedule, loader));
    release->set_value();
    while (!schedule.worker_finished()) std::this_thread::yield();
    EXPECT_TRUE(poll(schedule));
    EXPECT_FALSE(schedule.running_entry());
    EXPECT_TRUE(std::holds_alternative<slot::Ready>(*schedule.slot_of(0)));
}

// The production body on a generated project: the sheet's stored thumbnail (8 × 6) as the
// picture, its admission reduced to the picture's bytes and retained; the notify callback once.
TEST(ThumbnailWorker, MakesTheFirstImageUnderItsLease) {
    const auto session = reader::make_session(document_of(writer::bxpk_project({writer::Sheet{}}, 1)));
    const korvel_content::preparation_budget::PreparationBudget budget(
        korvel_content::reservation::ResourceLedger::default_limited());
    int notified = 0;
    const auto notify = std::make_shared<const std::function<void()>>([&] { ++notified; });
    auto made = thumbnail_worker({session, budget, 0, reader::fresh_cancel_flag(), notify});
    ASSERT_TRUE(made.has_value()) << made.error().fmt();
    const reader::PreviewImage& image = *made->image;
    EXPECT_EQ(image.width, 8u);
    EXPECT_EQ(image.height, 6u);
    EXPECT_EQ(image.bytes(), 8u * 6 * 3);
    ASSERT_TRUE(image.lease && image.lease->holds_ledger());
    EXPECT_EQ(image.lease->host_bytes(), 144u);
    EXPECT_EQ(image.lease->lifetime(), korvel_content::reservation::ResourceLifetime::Retained);
    const auto snapshot = budget.ledger().snapshot(false);
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->host_used, 144u) << "only the picture stays accounted";
    EXPECT_EQ(notified, 1);

    // A model has no first image; a cancelled job makes none; a poisoned session is internal.
    auto model = thumbnail_worker({session, budget, 1, reader::fresh_cancel_flag(), nullptr});
    ASSERT_FALSE(model.has_value());
    auto cancel = reader::fresh_cancel_flag();
    cancel->store(true);
    EXPECT_EQ(thumbnail_worker({session, budget, 0, cancel, nullptr}).error().code, UserFailure::Cancelled);
    session->poison();
    EXPECT_EQ(thumbnail_worker({session, budget, 0, reader::fresh_cancel_flag(), nullptr}).error().fmt(),
              "internal: poisoned lock: another task failed inside");
}

// ---- Driven by the reader and the application core -----------------------------------------

// Turns of the browser's scheduling until no preview work is left (or the turn limit).
void schedule_until_settled(application::Application& app, const std::vector<std::uint64_t>& shown) {
    for (int turn = 0; turn < 5000; ++turn) {
        application::browser::schedule_thumbnails(app, shown, shown.size(), false);
        if (!application::browser::schedule_previews(app)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FAIL() << "the previews did not settle";
}

TEST(ThumbnailSchedule, TheReaderFillsTheEntriesPreviewsAndTheSelectionsPreview) {
    writer::Sheet broken{.title = "Broken"};
    broken.thumbnails = false;
    broken.replace["1_1_0_0.png"] = korvel_testkit::ascii("not a picture");
    auto app = application::Application::create(reader::project_reading());
    app.execute(application::commands::OpenDocument{
        reader::loading::make_open_job([bytes = writer::bxpk_project({writer::Sheet{}, broken, writer::Sheet{}}, 1)](
                                           const std::atomic<bool>&) -> std::expected<reader::Document, Failure> {
            return document_of(bytes);
        }),
        "/projects/plan.vuve"});
    for (int turn = 0; turn < 5000 && app.reading().load_pending(); ++turn) {
        application::work::poll(app);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(app.reading().document_open());
    app.execute(application::commands::SelectEntry{2});
    EXPECT_TRUE(application::browser::schedule_previews(app));
    schedule_until_settled(app, {0, 1});
    ASSERT_NE(app.sheet_entry_a(0), nullptr);
    EXPECT_EQ(app.sheet_entry_a(0)->width, 8u);
    ASSERT_TRUE(app.sheet_entry_b(1).has_value());
    EXPECT_EQ(app.sheet_entry_b(1)->code, UserFailure::ContentDamaged);
    EXPECT_EQ(app.selected_preview, app.sheet_entry_a(2)) << "the selection's picture is taken when it comes";
    EXPECT_TRUE(app.sheet_entry_b(3).has_value()) << "a model has no first image in this build";
    EXPECT_FALSE(application::browser::schedule_previews(app));
}

}  // namespace
}  // namespace browser_schedule_test
