// The sheet items of a busy sheet: 5,000 links (each with an area and a marker) and 1,000 zones.
// One frame's item list, hover and drawing, beside painting as many plain rectangles straight
// into the painter, measured in turn on every iteration so that both see the same load; and the
// regrouping of the markers when the zoom crosses a quarter octave. Each reports its medians
// (seconds) and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "application_support.hpp"
#include "in_turn.hpp"
#include "program_frames.hpp"
#include "ui/shell/sheet_panel.hpp"

namespace {

namespace commands = korvel_app::application::commands;
namespace action = korvel_app::application::sheet_action;
namespace sheet = korvel_app::sheet;
using ui::tk::Rect;

constexpr std::size_t link_count = 5'000, zone_count = 1'000;
constexpr Rect canvas{{0, 0}, {1600, 1000}};

// The sheet (the scripted reader's 4200 × 2970 pixels) with its links in a grid and its zones.
struct BusySheet {
    korvel_app::testing::Session s;
    BusySheet() {
        s.run(commands::OpenDocumentAt{nullptr, "/projects/busy.vuve", {korvel_app::reader::ContentKind::Sheet, 0}});
        s.reader->finish_open(korvel_app::testing::sheets(2));
        auto links = std::make_shared<sheet::SheetLinks>();
        for (std::size_t i = 0; i < link_count; ++i) {
            const float x = 20 + static_cast<float>(i % 100) * 41, y = 20 + static_cast<float>(i / 100) * 57;
            sheet::LinkEntry l;
            l.target.kind = sheet::LinkKind::NoArea;
            l.target.sheet = 1;
            l.region = sheet::Box{x, y, x + 30, y + 20};
            l.marker = sheet::RasterPoint{x + 15, y + 10};
            links->entries.push_back(std::move(l));
        }
        auto tables = std::make_shared<sheet::SheetTables>();
        for (std::size_t i = 0; i < zone_count; ++i) {
            const float x = 10 + static_cast<float>(i % 40) * 104, y = 10 + static_cast<float>(i / 40) * 118;
            sheet::Zone z;
            z.box = sheet::Box{x, y, x + 90, y + 100};
            z.outline = {{x, y}, {x + 90, y}, {x + 90, y + 40}, {x + 40, y + 40}, {x + 40, y + 100}, {x, y + 100}};
            z.name = "Room " + std::to_string(i);
            tables->zones.push_back(std::move(z));
        }
        s.finish_sheet(tables, links);
    }
};

void BM_SheetItemsFrame(benchmark::State& state) {
    bench::ProgramFrames frames(canvas);
    if (!frames.ready()) {
        state.SkipWithError("the UI context could not be prepared");
        return;
    }
    BusySheet busy;
    ui::shell::SheetPanelState panel_state;
    ui::shell::SheetPanelContext panel{panel_state, busy.s.app, [](korvel_app::application::Command) {}, {}, nullptr, nullptr};
    const std::size_t shapes = link_count * 2 + zone_count;
    auto area = [&](const std::function<void(ui::tk::Ui&)>& body) {
        frames.frame([&](ui::tk::Context& ctx) { ctx.root("bench-root", body); });
    };
    std::size_t drawn = 0;
    const auto medians = korvel_bench::medians_in_turn(
        state,
        [&] {
            return korvel_bench::seconds_of([&] {
                area([&](ui::tk::Ui& ui) {
                    ui::tk::Response r = ui.interact(canvas, ui::shell::canvas_id(), ui::tk::Sense::click_and_drag());
                    r.hovered = true;
                    ui::shell::sheet_panel(panel, ui, canvas, r);
                    drawn = ui.ctx().shapes().size();
                });
            });
        },
        [&] {
            return korvel_bench::seconds_of([&] {
                area([&](ui::tk::Ui& ui) {
                    const ui::tk::Painter p = ui.painter();
                    for (std::size_t i = 0; i < shapes; ++i) {
                        const float x = static_cast<float>(i % 100) * 16, y = static_cast<float>(i / 100) * 9;
                        p.rect_filled({{x, y}, {x + 10, y + 6}}, 2, ui::tk::Colour::rgb(3, 110, 120));
                    }
                });
            });
        });
    if (!medians) {
        state.SkipWithError("a frame failed");
        return;
    }
    state.counters["items_s"] = medians->first;
    state.counters["rectangles_s"] = medians->second;
    state.counters["ratio"] = medians->first / medians->second;
    state.counters["shapes"] = static_cast<double>(drawn);
}
BENCHMARK(BM_SheetItemsFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// The item list at two zooms a quarter octave apart, alternately, so every list regroups the
// markers; beside the list at one zoom, where the groups come from the cache.
void BM_SheetItemsRegroup(benchmark::State& state) {
    BusySheet busy;
    ui::shell::SheetPanelState panel_state;
    const ui::sheet_hit::Mapping near{{{0, 0}, {1050, 742.5f}}, {4200, 2970}};
    const ui::sheet_hit::Mapping far{{{0, 0}, {1050 * 1.19f, 742.5f * 1.19f}}, {4200, 2970}};
    bool flip = false;
    const auto medians = korvel_bench::medians_in_turn(
        state,
        [&] {
            flip = !flip;
            return korvel_bench::seconds_of([&] { benchmark::DoNotOptimize(ui::shell::sheet_items(panel_state, busy.s.app, flip ? near : far)); });
        },
        [&] {
            (void)ui::shell::sheet_items(panel_state, busy.s.app, near);
            return korvel_bench::seconds_of([&] { benchmark::DoNotOptimize(ui::shell::sheet_items(panel_state, busy.s.app, near)); });
        });
    if (!medians) {
        state.SkipWithError("a list failed");
        return;
    }
    state.counters["regroup_s"] = medians->first;
    state.counters["cached_s"] = medians->second;
    state.counters["ratio"] = medians->first / medians->second;
}
BENCHMARK(BM_SheetItemsRegroup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
