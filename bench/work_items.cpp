// 10,000 trivial work items started and collected through the work pump (an element query of
// another model each time, whose search answers at once; between turns the loop sleeps until the
// item's wake hook rings, as the frame loop does) beside 10,000 bare thread starts and joins,
// measured in turn in one run. The counter "ratio" is the time per work item over the time per
// bare thread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "in_turn.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "korvel_content/lib.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/raster_sheet.hpp"

namespace {

using namespace korvel_app;
namespace work = application::work;
namespace search = application::element_search;

// Both halves run this many operations and the results divide by it, so changing it keeps the
// per-item figures comparable.
constexpr int items = 10'000;

// Generates a one-sheet project in memory, opens it through the ordinary open command and hands
// the application back once nothing is loading.
application::Application opened_project() {
    auto source = std::make_shared<korvel_testkit::MemorySource>(korvel_testkit::raster_sheet::bxpk_project(
        {{.title = "Plan", .paper_width = 2, .paper_height = 1.2, .levels = {{100}}}}));
    auto app = application::Application::create(reader::project_reading(), std::nullopt,
                                                std::make_shared<work::WorkServices>());
    // The job captures the shared pointer by value, so the source outlives this function's own
    // handle for as long as the job needs it.
    app.execute(application::commands::OpenDocument{
        reader::loading::make_open_job([source](const std::atomic<bool>&) -> std::expected<reader::Document, failure::Failure> {
            auto document = reader::Document::open(source, 25'165'824);
            if (!document) return std::unexpected(failure::Failure::from_content_error(document.error()));
            return std::move(*document);
        }),
        "/bench/plan.vuve"});
    // The load advances through polling; no wake hook is set yet, so the loop yields between turns
    // instead of sleeping.
    while (app.reading().load_pending()) {
        work::poll(app);
        std::this_thread::yield();
    }
    // Replaced only after the load: the stub ignores its session and request and returns an empty
    // reply, so the timing holds the pump's own cost and no search.
    app.work_slots->steps.search = [](const reader::DocumentSession&, const search::ElementSearch&,
                                      const work::CancelProbe&) -> work::QueryResult {
        return search::SearchResult(element_links::ElementReply());
    };
    return app;
}

// The frame loop's sleep: woken by the work items' hook.
struct Wake {
    std::mutex mutex;
    std::condition_variable cv;
    bool rung = false;
    void ring() {
        {
            // The flag changes under the mutex, so a ring cannot fall unseen between the waiter's
            // check and its sleep; notifying after the unlock spares the woken thread a wait for
            // the lock.
            std::lock_guard lock(mutex);
            rung = true;
        }
        cv.notify_one();
    }
    void wait() {
        std::unique_lock lock(mutex);
        // A ring that came before the wait returns at once. Without one the wait ends after 10 ms
        // and the caller polls anyway; several rings before a wait merge into one.
        cv.wait_for(lock, std::chrono::milliseconds(10), [&] { return rung; });
        rung = false;
    }
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Returns the seconds for all items, or -1 as soon as one ends in anything but a search result.
double through_the_pump(application::Application& app, Wake& wake) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < items; ++i) {
        // The model number makes each request differ from the one before it, so the previous
        // answer does not fit.
        const search::ElementSearch request = search::search::Find{search::ElementQuery{.model = std::uint64_t(i)}};
        auto outcome = work::element_query(app, request);
        // The same request must be repeated after each poll, because it identifies the item whose
        // answer is being collected.
        while (std::holds_alternative<work::Pending>(outcome)) {
            wake.wait();
            work::poll(app);
            outcome = work::element_query(app, request);
        }
        if (!std::holds_alternative<search::SearchResult>(outcome)) return -1;
    }
    return seconds_since(start);
}

double bare_threads() {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < items; ++i) {
        // Each thread is joined before the next starts, so at most one runs at a time, like the
        // items in the pump.
        std::thread thread([] { benchmark::DoNotOptimize(items); });
        thread.join();
    }
    return seconds_since(start);
}

void BM_WorkItemsBesideBareThreads(benchmark::State& state) {
    auto app = opened_project();
    auto wake = std::make_shared<Wake>();
    // The hook shares ownership of the wake object: `wake` is destroyed before `app`, and the hook
    // may still be held then.
    app.set_wake_hook(std::make_shared<const std::function<void()>>([wake] { wake->ring(); }));
    const auto medians =
        korvel_bench::medians_in_turn(state, [&] { return through_the_pump(app, *wake); }, bare_threads);
    if (!medians) {
        state.SkipWithError("a work item did not finish");
        return;
    }
    // Seconds per batch become microseconds per item: 0.2 s / 10,000 × 1e6 = 20 µs.
    state.counters["work_item_us"] = medians->first / items * 1e6;
    state.counters["bare_thread_us"] = medians->second / items * 1e6;
    state.counters["ratio"] = medians->first / medians->second;
}
BENCHMARK(BM_WorkItemsBesideBareThreads)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
