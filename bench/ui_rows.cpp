// CPU time of one headless frame (meshes built, no GPU) of the 27 labelled setting rows of the
// settings dialog, the drawing style panel and the viewer lighting, with their steppers, drop-downs
// and reset buttons; compared, in the same run, with as many bare toolkit rows of a label and a
// drag field or slider.
//   build/bench/bench_ui_rows --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <string>
#include <vector>

#include "korvel_ui/form_controls/labelled_row.hpp"
#include "korvel_ui/form_controls/reset.hpp"
#include "korvel_ui/store.hpp"
#include "program_frames.hpp"
#include "toolkit_baseline.hpp"
#include "ui_gallery/pages.hpp"

namespace {

using namespace ui::tk;
namespace fc = ui::form_controls;

// The three lists are kept apart because each is drawn with its own kind of control. The toolkit
// side joins them in this same order and tells the kinds apart by index, so numbers must stay
// first there.
constexpr const char* number_rows[] = {"ui-mouse-sensitivity-times", "ui-opacity", "ui-softness-px", "ui-downward-offset-px",
                                       "ui-nearby-preparation-tile-rings", "ui-cache-limit-gib", "ui-transparency", "ui-direction",
                                       "ui-altitude", "ui-sun-illuminance-lux", "ui-ambient-fill"};
constexpr const char* choice_rows[] = {"ui-3d-quality", "ui-3d-resolution", "ui-shadows", "ui-arrow-keys-while-walking", "ui-edge-smoothing",
                                       "ui-texture-resolution", "ui-frame-rate-limit", "ui-theme", "ui-interface-scale", "ui-section-fill"};
constexpr const char* other_rows[] = {"ui-generated-data", "ui-cache-location", "ui-language", "regional-format", "ui-background", "ui-background-color"};
constexpr int rows = std::size(number_rows) + std::size(choice_rows) + std::size(other_rows);
// 11 + 10 + 6. Adding or dropping a row stops the build here until the expected count is changed
// too.
static_assert(rows == 27);

void BM_SettingRows(benchmark::State& state) {
    bench::ProgramFrames frames(Rect{{0, 0}, {1600, 1400}});
    if (!frames.ready()) {
        state.SkipWithError("fonts or catalogs could not be installed");
        return;
    }
    // The choices start at 1 ("ui-dark") while 0 is passed as the last argument of
    // choice_with_reset; the flags start equal to the 0 passed to reset_field. The frame thus
    // holds rows of both states.
    static constexpr fc::SettingOption<std::uint8_t> options[] = {{0, "ui-light"}, {1, "ui-dark"}, {2, "ui-system"}};
    std::vector<float> numbers(std::size(number_rows), 12.0f);
    std::vector<std::uint8_t> choices(std::size(choice_rows), 1);
    std::uint8_t flags[std::size(other_rows)] = {};
    auto frame = [&] {
        return frames.frame([&](Context& ctx) {
            ctx.root("bench", [&](Ui& ui) {
                ui.child(Rect::from_min_size({0, 0}, {640, 1400}), Direction::TopDown, [&](Ui& column) {
                    // Fetched once per frame and shared by the eleven steppers.
                    const auto l10n = ui::ContextLocalization(ctx).stored_localization();
                    // The row hands its callback a NumberLabel, whose whole, unit and message
                    // parts are passed on to the stepper, so the callback need not work out the
                    // unit itself.
                    for (std::size_t i = 0; i < std::size(number_rows); ++i)
                        fc::labelled_row_with_unit(column, number_rows[i], [&](Ui& v, const fc::NumberLabel& l) {
                            fc::stepper_with_reset(v, l10n, numbers[i], 0.0f, 100.0f, fc::StepSpec{1, 0, std::nullopt}, l.whole, l.unit, 11.0f, l.message);
                        });
                    for (std::size_t i = 0; i < std::size(choice_rows); ++i)
                        fc::labelled_row_message(column, choice_rows[i], [&](Ui& v) { fc::choice_with_reset(v, choice_rows[i], options, choices[i], std::uint8_t{0}); });
                    // These rows have no value to edit, only a fixed text and the reset control.
                    for (std::size_t i = 0; i < std::size(other_rows); ++i)
                        fc::labelled_row_message(column, other_rows[i], [&](Ui& v) {
                            v.label("Not available");
                            fc::reset_field(v, flags[i], std::uint8_t{0}, other_rows[i]);
                        });
                });
            });
        });
    };
    for (int i = 0; i < 3; ++i) frame();
    // Counts the timed frames that carried texture changes, summed over the run and not divided by
    // the iterations. With the three frames above already drawn, a value over 0 means texture work
    // fell inside the timing. Adding to it also uses each frame's result, so no DoNotOptimize is
    // needed.
    int atlas_builds = 0;
    for (auto _ : state) atlas_builds += frame().textures.set.empty() ? 0 : 1;
    state.counters["atlas_builds"] = atlas_builds;
}

void BM_ToolkitDragFieldsAndSliders(benchmark::State& state) {
    bench::ToolkitBaseline toolkit(1600, 1400);
    // The order of these three loops decides which label gets which control below. The ids are
    // shown as they are, without a catalog lookup.
    std::vector<std::string> labels;
    for (const char* id : number_rows) labels.push_back(id);
    for (const char* id : choice_rows) labels.push_back(id);
    for (const char* id : other_rows) labels.push_back(id);
    std::vector<float> numbers(std::size(number_rows), 12.0f);
    // Sized for all 27 rows although only indices 11 to 26 are used, so the row index works
    // directly without subtracting 11.
    std::vector<int> others(rows, 1);
    // The body is empty, so these frames draw the bare window and leave the rows to the timed
    // loop.
    for (int i = 0; i < 3; ++i) toolkit.frame([] {});
    for (auto _ : state)
        benchmark::DoNotOptimize(toolkit.frame([&] {
            for (int i = 0; i < rows; ++i) {
                // Every field is named "##value", which shows no text; the pushed row index is
                // what makes the ids differ.
                ImGui::PushID(i);
                ImGui::TextUnformatted(labels[static_cast<std::size_t>(i)].c_str());
                // A fixed offset from the window's left edge lines the fields up whatever the
                // length of the label.
                ImGui::SameLine(280);
                ImGui::SetNextItemWidth(300);
                // Rows 0 to 10 become drag fields and rows 11 to 26 sliders. The test also guards
                // the access to `numbers`, which has just 11 elements.
                if (i < static_cast<int>(std::size(number_rows)))
                    ImGui::DragFloat("##value", &numbers[static_cast<std::size_t>(i)], 1, 0, 100, "%.0f GiB");
                else
                    ImGui::SliderInt("##value", &others[static_cast<std::size_t>(i)], 0, 4);
                ImGui::PopID();
            }
        }));
}

BENCHMARK(BM_SettingRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToolkitDragFieldsAndSliders)->Unit(benchmark::kMicrosecond);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
