// CPU time of one headless frame (meshes built, no GPU) of 30 row lists, one of them open with
// its 23 entries, and five choice controls of five options; compared, in the same run, with the
// toolkit's own combo boxes and selectables showing the same texts.
//   build/bench/bench_ui_choices --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "korvel_ui/form_controls/choice.hpp"
#include "korvel_ui/form_controls/row_list.hpp"
#include "korvel_ui/store.hpp"
#include "program_frames.hpp"
#include "toolkit_baseline.hpp"
#include "ui_gallery/pages.hpp"

namespace {

using namespace ui::tk;
namespace fc = ui::form_controls;

// Both benchmarks below read these three sizes, so the two sides keep the same load. An entry's
// index is stored in a std::uint8_t on one side, so `entries` has to stay at 256 or below.
constexpr int lists = 30;
constexpr int entries = 23;
constexpr int choices = 5;

// The numbers are what tab[c] holds after a pick. They run from 0 to 4 in order, as the toolkit
// side's option index does.
const fc::ChoiceOption tabs[] = {{"ui-general", 0}, {"ui-drawings", 1}, {"ui-models", 2}, {"ui-storage", 3}, {"ui-advanced", 4}};

std::vector<std::string> entry_labels() {
    std::vector<std::string> labels;
    for (int i = 0; i < entries; ++i) labels.push_back("Regional format " + std::to_string(i));
    return labels;
}

// The selections live outside the frame function and carry over from frame to frame, while each
// RowList is built afresh. The timing therefore includes 30 × 23 = 690 option() calls per frame.
void BM_RowListsAndChoices(benchmark::State& state) {
    bench::ProgramFrames frames(Rect{{0, 0}, {1600, 1000}});
    if (!frames.ready()) {
        state.SkipWithError("fonts or catalogs could not be installed");
        return;
    }
    const auto labels = entry_labels();
    std::uint8_t values[lists] = {};
    std::uint8_t tab[choices] = {};
    auto frame = [&] {
        return frames.frame([&](Context& ctx) {
            ctx.root("bench", [&](Ui& ui) {
                for (int c = 0; c < choices; ++c) tab[c] = fc::choice(ui, tab[c], tabs);
                for (int i = 0; i < lists; ++i) {
                    fc::RowList<std::uint8_t> list;
                    // The id comes from the loop index alone, so a list keeps it across frames
                    // although the object itself is new each time.
                    list.id = Id::from("list").with(static_cast<std::uint64_t>(i));
                    list.width = 240;
                    for (int e = 0; e < entries; ++e) list.option(labels[static_cast<std::size_t>(e)], static_cast<std::uint8_t>(e));
                    fc::row_list(std::move(list), ui, values[i]);
                }
            });
        });
    };
    // This must spell the id exactly as the loop does for i = 0, or the request would name none of
    // the 30 lists.
    frames.ctx().open_combo(Id::from("list").with(std::uint64_t{0}), true);
    // Three untimed frames keep the work that only the first frames do out of the measurement.
    for (int i = 0; i < 3; ++i) frame();
    for (auto _ : state) benchmark::DoNotOptimize(frame().meshes.size());
}

void BM_ToolkitCombosAndSelectables(benchmark::State& state) {
    bench::ToolkitBaseline toolkit(1600, 1000);
    const auto labels = entry_labels();
    const char* tab_labels[] = {"General", "Drawings", "Models", "Storage", "Advanced"};
    int values[lists] = {};
    int tab[choices] = {};
    // Local to the function, so each run of the benchmark opens the popup again in its own new
    // context.
    bool first = true;
    auto frame = [&] {
        return toolkit.frame([&] {
            for (int c = 0; c < choices; ++c) {
                // The same five texts return in every row; the pushed index keeps their ids apart.
                ImGui::PushID(c);
                for (int o = 0; o < 5; ++o) {
                    if (o) ImGui::SameLine();
                    if (ImGui::Selectable(tab_labels[o], tab[c] == o, 0, ImVec2(80, 32))) tab[c] = o;
                }
                ImGui::PopID();
            }
            for (int i = 0; i < lists; ++i) {
                ImGui::PushID(i);
                ImGui::SetNextItemWidth(240);
                // BeginCombo looks for a popup under this same hash of "##ComboPopup" seeded with
                // the combo's id. GetID depends on the id stack, so the call has to come after
                // PushID(0).
                if (first && i == 0) ImGui::OpenPopupEx(ImHashStr("##ComboPopup", 0, ImGui::GetID("##list")));
                // EndCombo may be called only when BeginCombo returned true, which here is the
                // case for the open list alone.
                if (ImGui::BeginCombo("##list", labels[static_cast<std::size_t>(values[i])].c_str(), ImGuiComboFlags_HeightLarge)) {
                    for (int e = 0; e < entries; ++e)
                        if (ImGui::Selectable(labels[static_cast<std::size_t>(e)].c_str(), values[i] == e)) values[i] = e;
                    ImGui::EndCombo();
                }
                ImGui::PopID();
            }
            // One request is enough: the popup stays open as long as later frames keep submitting
            // it.
            first = false;
        });
    };
    for (int i = 0; i < 3; ++i) frame();
    int indices = 0;
    for (auto _ : state) benchmark::DoNotOptimize(indices = frame());
    state.counters["indices"] = indices;
    // Read from the last frame drawn; a value above 1 shows that the popup was drawn besides the
    // main window.
    state.counters["windows"] = toolkit.windows();
}

BENCHMARK(BM_RowListsAndChoices)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToolkitCombosAndSelectables)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
