// CPU time of one headless frame (meshes built, no GPU) of eight framed floating panels, one of
// them holding a 50-row sheet-link chooser; compared, in the same run, with eight bare toolkit
// windows holding the same rows (a title, a subtitle, two buttons and a separator each).
//   build/bench/bench_ui_panels --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <string>
#include <vector>

#include "korvel_ui/floating_panel.hpp"
#include "program_frames.hpp"
#include "toolkit_baseline.hpp"
#include "ui/sheet/sheet_links.hpp"
#include "ui_gallery/pages.hpp"

namespace {

using namespace ui::tk;

// `rows` must stay at least as large as `panels`, because panel i above 0 shows the destination
// with index i.
constexpr int panels = 8;
constexpr int rows = 50;

// The remainders mix the two flags across the rows: row 0 gets false and false, row 3 false and
// true, row 4 true and false, and row 7 is "Sheet A-107" on level 2 with both true. Every row has
// a subtitle, which the toolkit side relies on when it dereferences it.
std::vector<ui::sheet_links::Destination> destinations() {
    std::vector<ui::sheet_links::Destination> d;
    for (int i = 0; i < rows; ++i)
        d.push_back({"Sheet A-" + std::to_string(100 + i), "Floor plan, level " + std::to_string(i % 5), i % 3 != 0, i % 4 != 0});
    return d;
}

void BM_FloatingPanelsAndChooser(benchmark::State& state) {
    bench::ProgramFrames frames(Rect{{0, 0}, {1600, 3000}});
    if (!frames.ready()) {
        state.SkipWithError("fonts or catalogs could not be installed");
        return;
    }
    // Made once before the frames, so building these strings is not timed.
    const auto links = destinations();
    auto frame = [&] {
        return frames.frame([&](Context& ctx) {
            ctx.root("bench", [](Ui&) {});
            for (int i = 0; i < panels; ++i) {
                // Panels start 190 apart: panel 7 spans 1350 to 1510 and still fits the 1600
                // width. Panel 0 is 360 wide, so it reaches to 380 and lies over the place of
                // panel 1, which starts at 210.
                ui::floating_panel(ctx, ui::PanelOptions{.id = "panel-" + std::to_string(i), .position = {20.0f + 190 * i, 20}, .exact_width = i == 0 ? 360.0f : 160.0f},
                                   [&](Ui& ui) {
                                       if (i == 0) {
                                           ui::sheet_links::chooser_body(ui, Id::from("links"), links);
                                       } else {
                                           ui.label("Panel " + std::to_string(i));
                                           ui::sheet_links::row_body(ui, links[static_cast<std::size_t>(i)]);
                                       }
                                   });
            }
        });
    };
    for (int i = 0; i < 3; ++i) frame();
    for (auto _ : state) benchmark::DoNotOptimize(frame().meshes.size());
}

void BM_ToolkitWindows(benchmark::State& state) {
    bench::ToolkitBaseline toolkit(1600, 3000);
    const auto links = destinations();
    // Draws one destination in whichever window is current. The pushed id separates the "3D" and
    // "2D" buttons of one row from those of the next.
    auto row = [](const ui::sheet_links::Destination& d, int id) {
        ImGui::PushID(id);
        // The group turns title and subtitle into a single item, so SameLine puts the buttons
        // beside the pair and not beside the subtitle only.
        ImGui::BeginGroup();
        ImGui::TextUnformatted(d.title.c_str());
        // TextDisabled takes a format string; going through "%s" keeps a percent sign in a
        // subtitle from being read as a conversion.
        ImGui::TextDisabled("%s", d.subtitle->c_str());
        ImGui::EndGroup();
        ImGui::SameLine(260);
        ImGui::Button("3D", ImVec2(32, 32));
        ImGui::SameLine();
        ImGui::Button("2D", ImVec2(32, 32));
        ImGui::PopID();
    };
    for (auto _ : state)
        benchmark::DoNotOptimize(toolkit.frame([&] {
            for (int i = 0; i < panels; ++i) {
                // Built inside the frame, as the panel ids above are, so both sides pay for the
                // string.
                const std::string name = "panel-" + std::to_string(i);
                ImGui::SetNextWindowPos(ImVec2(20.0f + 190 * i, 20));
                // Begin inside the baseline's own window starts a separate top-level window, and
                // the matching End makes the outer one current again. End is due whatever Begin
                // returns.
                ImGui::Begin(name.c_str(), nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
                if (i == 0) {
                    for (int r = 0; r < rows; ++r) {
                        // Skipped before the first row, giving 49 separators for 50 rows.
                        if (r) ImGui::Separator();
                        row(links[static_cast<std::size_t>(r)], r);
                    }
                } else {
                    ImGui::Text("Panel %d", i);
                    // Reusing an id that panel 0 also pushes is harmless, since ids are seeded by
                    // their window.
                    row(links[static_cast<std::size_t>(i)], i);
                }
                ImGui::End();
            }
        }));
}

BENCHMARK(BM_FloatingPanelsAndChooser)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToolkitWindows)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
