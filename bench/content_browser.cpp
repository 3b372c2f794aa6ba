// The content browser in two comparisons, each pair measured in the same run:
//   - CPU per frame while a list of 4,096 entries scrolls (300 frames an iteration, 60 points a
//     frame, meshes built as for a window), beside the bare toolkit's list clipper over 4,096
//     selectables scrolled alike;
//   - the thumbnails of 100 generated sheets (no stored thumbnail: the first tile of the coarsest
//     level, shrunk) made through the schedule, one "tavlix-thumbnail" thread each, polled when
//     the worker wakes the loop as it wakes the frame loop, beside the same pictures made in a
//     loop on one thread.
//   build/bench/bench_content_browser --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "application_support.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_app/browser/schedule.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "program_frames.hpp"
#include "toolkit_baseline.hpp"
#include "ui/browser/browser.hpp"

namespace {

using namespace ui::tk;
namespace schedule = korvel_app::browser::schedule;
namespace writer = korvel_testkit::raster_sheet;

constexpr int entries = 4096;
constexpr int frames_per_iteration = 300;
// Points the list moves per frame in both list benchmarks, so one iteration of 300 frames covers
// 18,000 points.
constexpr float scroll_step = 60;
constexpr std::size_t sheets = 100;

// Turns the iteration count into seconds per frame: the rate flag multiplies 300 by the iterations
// and divides by the time, and the invert flag flips the result. Ten iterations taking 3 s in
// total give 3 / 3,000 = 0.001 s a frame.
void per_frame(benchmark::State& state) {
    state.counters["frame"] = benchmark::Counter(frames_per_iteration, benchmark::Counter::kIsIterationInvariantRate |
                                                                           benchmark::Counter::kInvert);
}

void BM_BrowserListScrolled(benchmark::State& state) {
    bench::ProgramFrames frames(Rect{{0, 0}, {1280, 800}});
    if (!frames.ready()) {
        state.SkipWithError("fonts or catalogs could not be installed");
        return;
    }
    korvel_app::testing::Session session;
    std::vector<korvel_app::reader::CatalogEntry> catalog;
    for (int i = 0; i < entries; ++i) {
        // Each entry needs its own title and identifier: the first is "Sheet 0" with "A-100", the
        // last "Sheet 4095" with "A-4195". The toolkit benchmark builds its labels from the same
        // two texts.
        auto entry = korvel_app::testing::sheet_entry("Sheet " + std::to_string(i));
        entry.name = entry.label = entry.title;
        entry.identifier = "A-" + std::to_string(100 + i);
        catalog.push_back(std::move(entry));
    }
    session.open(catalog, std::nullopt);
    ui::browser::BrowserView view;
    bool focus_content = false;
    float offset = 0;
    // One whole frame of the browser: the panel is drawn first, then the view is reset and kept up
    // within the same frame, so the cost of both counts as part of it. The panel's rectangle runs
    // from y = 80 to 784 in a window 800 high.
    auto frame = [&] {
        return frames.frame([&](Context& ctx) {
            ctx.root("bench", [&](Ui& root) {
                root.child(Rect::from_min_size({16, 80}, {328, 704}), Direction::TopDown, [&](Ui& ui) {
                    ui::browser::Env env{view, session.app, false, focus_content, {}};
                    ui::browser::published_content(ui, env);
                });
            });
            ui::browser::reset_view(view, session.app);
            ui::browser::upkeep(view, session.app, false, ctx);
        });
    };
    // These frames run before the timing and must come before the next line, which reads the last
    // of view.rows: back() on an empty list is undefined.
    for (int i = 0; i < 3; ++i) frame();
    const float bottom = view.rows.back().top + view.rows.back().height;
    for (auto _ : state)
        for (int f = 0; f < frames_per_iteration; ++f) {
            // Starts again at the top once the next step would pass the end of the last row, so
            // scrolling goes on across iterations however many the library chooses.
            offset = offset + scroll_step > bottom ? 0 : offset + scroll_step;
            view.list_slot.offset = offset;
            benchmark::DoNotOptimize(frame().meshes.size());
        }
    per_frame(state);
}
BENCHMARK(BM_BrowserListScrolled)->Unit(benchmark::kMillisecond);

void BM_ToolkitListClipper(benchmark::State& state) {
    bench::ToolkitBaseline toolkit(1280, 800);
    std::vector<std::string> labels;
    // Built ahead of the timed loop, so joining strings adds nothing to a frame. The number in
    // each label also keeps the selectables apart, since the toolkit derives an item's identity
    // from its label.
    for (int i = 0; i < entries; ++i) labels.push_back("Sheet " + std::to_string(i) + "\nA-" + std::to_string(100 + i));
    float offset = 0;
    int selected = 7;
    for (auto _ : state)
        for (int f = 0; f < frames_per_iteration; ++f) {
            // With 4,096 rows of 56 the limit is 229,376: the offset climbs to 229,320 in 3,822
            // steps, and the next one returns it to 0.
            offset = offset + scroll_step > entries * 56.0f ? 0 : offset + scroll_step;
            benchmark::DoNotOptimize(toolkit.frame([&] {
                ImGui::BeginChild("list", ImVec2(328, 540));
                ImGui::SetScrollY(offset);  // applies from the next frame on, as the browser's forced offset
                ImGuiListClipper clipper;
                // Given the row step, the clipper can work out the visible range without measuring
                // a row. The selectables are 52 high, so the spacing between them has to supply
                // the other 4 for rows to land where the clipper expects them.
                clipper.Begin(entries, 56);
                while (clipper.Step())
                    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
                        if (ImGui::Selectable(labels[static_cast<std::size_t>(i)].c_str(), i == selected, 0, ImVec2(0, 52)))
                            selected = i;
                // Has to be called whatever BeginChild returned, or the toolkit's window stack is
                // left unbalanced.
                ImGui::EndChild();
            }));
        }
    per_frame(state);
}
BENCHMARK(BM_ToolkitListClipper)->Unit(benchmark::kMillisecond);

// ---- Thumbnails ----

const korvel_testkit::Bytes& project() {
    // Generated on the first call and kept for the whole run. That call comes from
    // session_of_project, ahead of either timed loop, so neither benchmark pays for it.
    static const korvel_testkit::Bytes bytes = [] {
        std::vector<writer::Sheet> all;
        for (std::size_t i = 0; i < sheets; ++i)
            all.push_back(writer::Sheet{.title = "Sheet " + std::to_string(i), .thumbnails = false});
        return writer::bxpk_project(all);
    }();
    return bytes;
}

// Null when the document can't be opened; both callers check for that and skip their benchmark.
korvel_app::reader::DocumentSession session_of_project() {
    auto document = korvel_app::reader::Document::open(std::make_shared<korvel_testkit::MemorySource>(project()), 25'165'824);
    if (!document) return nullptr;
    return korvel_app::reader::make_session(std::move(*document));
}

korvel_content::preparation_budget::PreparationBudget budget() {
    return korvel_content::preparation_budget::PreparationBudget(korvel_content::reservation::ResourceLedger::unbounded());
}

void BM_ThumbnailsThroughTheSchedule(benchmark::State& state) {
    const auto session = session_of_project();
    if (!session) {
        state.SkipWithError("the project does not open");
        return;
    }
    std::vector<std::uint64_t> all;
    for (std::uint64_t i = 0; i < sheets; ++i) all.push_back(i);
    // The flag, guarded by the mutex, remembers a wake that arrives before the loop begins to
    // wait; the condition variable alone would lose it.
    struct Wake {
        std::mutex mutex;
        std::condition_variable woken;
        bool set = false;
    };
    // Shared with the callback, which captures the pointer by value, so the state lives for as
    // long as anyone still holds the callback.
    auto wake = std::make_shared<Wake>();
    const auto notify = std::make_shared<const std::function<void()>>([wake] {
        {
            std::lock_guard lock(wake->mutex);
            wake->set = true;
        }
        // Called after the lock is released, so the woken loop doesn't run straight into a held
        // mutex.
        wake->woken.notify_one();
    });
    const schedule::Loader loader{session, budget(), notify};
    for (auto _ : state) {
        // A new schedule for each iteration, so every one starts with no thumbnails made; the
        // loader and its session are shared by them all.
        schedule::ThumbnailSchedule thumbnails(all);
        // Only the first 12 are asked for as wanted, yet the loop below goes on until the schedule
        // has nothing more to start.
        const std::vector<std::uint64_t> wanted(all.begin(), all.begin() + 12);
        std::size_t made = 0;
        for (;;) {
            schedule::set_wanted(thumbnails, wanted);
            schedule::poll(thumbnails);
            // The round ends only when nothing was started and nothing is running. If nothing new
            // starts while an entry is still running, the loop waits for that one instead.
            if (!schedule::start_next(thumbnails, loader) && !thumbnails.running_entry()) break;
            std::unique_lock lock(wake->mutex);
            wake->woken.wait(lock, [&] { return wake->set; });
            // Cleared while the lock is held and before another worker can be started, so the next
            // worker's wake is not wiped out.
            wake->set = false;
            // Released before the spin below, because a callback needs this mutex. The spin covers
            // the gap between the wake and the worker's end: polling too early could leave the
            // loop waiting for a wake it has already used up.
            lock.unlock();
            while (!thumbnails.worker_finished()) std::this_thread::yield();
            ++made;
        }
        // A slot in any state but Ready marks the benchmark as failed, so a time with failed
        // pictures doesn't pass for a result.
        for (const auto& [entry, slot] : thumbnails.slots())
            if (!std::holds_alternative<schedule::slot::Ready>(slot)) state.SkipWithError("a thumbnail was not made");
        benchmark::DoNotOptimize(made);
    }
    state.counters["pictures"] = static_cast<double>(sheets);
}
BENCHMARK(BM_ThumbnailsThroughTheSchedule)->Unit(benchmark::kMillisecond);

void BM_ThumbnailsInALoop(benchmark::State& state) {
    const auto session = session_of_project();
    if (!session) {
        state.SkipWithError("the project does not open");
        return;
    }
    const auto admission = budget();
    // Stays false: the loader asks for a flag, but nothing here cancels.
    const std::atomic<bool> cancel{false};
    for (auto _ : state) {
        // Holds the iteration's pictures until it ends, so their release also falls within the
        // timed loop.
        std::vector<std::shared_ptr<const korvel_app::reader::PreviewImage>> pictures;
        for (std::uint64_t i = 0; i < sheets; ++i) {
            auto made = korvel_app::application::load_initial_image(session, admission, i, cancel);
            if (!made) {
                state.SkipWithError(made.error().fmt().c_str());
                return;
            }
            pictures.push_back(std::move(made->image));
        }
        benchmark::DoNotOptimize(pictures.data());
    }
    state.counters["pictures"] = static_cast<double>(sheets);
}
BENCHMARK(BM_ThumbnailsInALoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
