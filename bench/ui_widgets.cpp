// CPU time of one headless frame (meshes built, no GPU) of the gallery's "marks" page: 66 icons
// at three sizes, 36 pictograms, 212 buttons in every look, a focus ring and a tooltip in each
// of two halves; compared, in the same run, with as many plain toolkit buttons and the same
// polylines handed straight to the toolkit's draw list.
//   build/bench/bench_ui_widgets --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <string>
#include <vector>

#include "program_frames.hpp"
#include "toolkit_baseline.hpp"
#include "ui_gallery/pages.hpp"

namespace {

using namespace ui::tk;

const Rect screen{{0, 0}, {ui_gallery::frame_width, ui_gallery::frame_height}};

FullOutput marks_frame(bench::ProgramFrames& frames) {
    return frames.frame([](Context& ctx) {
        ui_gallery::Probes probes;
        ui_gallery::draw_frame(ctx, "marks", probes);
    });
}

void BM_MarksPage(benchmark::State& state) {
    bench::ProgramFrames frames(screen);
    if (!frames.ready()) {
        state.SkipWithError("fonts or catalogs could not be installed");
        return;
    }
    for (int i = 0; i < 3; ++i) marks_frame(frames);
    std::size_t vertices = 0;
    for (auto _ : state) {
        auto out = marks_frame(frames);
        vertices = 0;
        for (const auto& m : out.meshes) vertices += m.indices.size();
        benchmark::DoNotOptimize(vertices);
    }
    state.counters["indices"] = static_cast<double>(vertices);
}

// Buttons the page paints: in each half 4 variants × 3 selections × 4 states, labelled and
// icon-only, 8 danger buttons, the focused button and the tooltip's button.
constexpr int page_buttons = 2 * (4 * 3 * 4 * 2 + 8 + 2);

// The page's polylines, taken from one recorded frame.
struct Baseline {
    std::vector<std::vector<ImVec2>> lines;
    std::vector<float> widths;
    int buttons = 0;
};

Baseline baseline() {
    Baseline b;
    bench::ProgramFrames frames(screen);
    if (!frames.ready()) return b;
    marks_frame(frames);
    for (const Shape& s : frames.ctx().shapes()) {
        if (s.kind == Shape::Path && s.points.size() >= 2) {
            std::vector<ImVec2> line;
            for (Vec2 p : s.points) line.push_back({p.x, p.y});
            b.lines.push_back(std::move(line));
            b.widths.push_back(s.width);
        }
    }
    b.buttons = page_buttons;
    return b;
}

void BM_ToolkitButtonsAndPolylines(benchmark::State& state) {
    const Baseline b = baseline();
    bench::ToolkitBaseline toolkit(ui_gallery::frame_width, ui_gallery::frame_height);
    std::vector<std::string> labels;
    for (int i = 0; i < b.buttons; ++i) labels.push_back("Apply##" + std::to_string(i));
    for (auto _ : state) {
        benchmark::DoNotOptimize(toolkit.frame([&] {
            for (int i = 0; i < b.buttons; ++i) {
                if (i % 8) ImGui::SameLine();
                ImGui::Button(labels[static_cast<std::size_t>(i)].c_str());
            }
            ImDrawList* list = ImGui::GetWindowDrawList();
            for (std::size_t i = 0; i < b.lines.size(); ++i)
                list->AddPolyline(b.lines[i].data(), static_cast<int>(b.lines[i].size()), IM_COL32(33, 43, 53, 255), 0, b.widths[i]);
        }));
    }
    state.counters["buttons"] = b.buttons;
    state.counters["polylines"] = static_cast<double>(b.lines.size());
}

BENCHMARK(BM_MarksPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToolkitButtonsAndPolylines)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
