// The site sun and the tag filter of the model view.
//
// BM_SunlightYear: every minute of 2024 applied to the shown model through set_instant (the
// sun's position, its turn into model degrees and the lighting update), beside libnova working
// out the same positions; one run each, in turn. Reports both times, their ratio and the largest
// difference in altitude from libnova's (degrees).
//
// BM_VisibleElements: the renderer's visibility list of a model of 100,000 element groups under
// ten tags, three of them hidden, beside one plain pass over the groups' tags that sums them.
// Reports the medians (seconds) and their ratio.
//
// One run on the shared build machine (RelWithDebInfo, other builds running): a year of minutes
// took 0.20 s through set_instant against 18.4 s in libnova (ratio 0.011; the largest altitude
// difference 0.012°); the visibility list took 0.53 ms against 0.16 ms for the plain pass
// (ratio 3.4).
//
// Notes kept with these figures:
// - Background bytes: 3 is the sky and 4 the gradient, as the renderer and the settings' choices
//   have them (the lighting record's comment says so).
// - Pairs of names for one thing: sunlight::quality_from_name is settings::parse_shadow_quality;
//   Application::model_part_a/_b answer the elements and tag names, model_scenes and
//   model_tag_record the scene and the tag record the model panels read.
// - Commands that read the site (Sunlight, a view's date) first build the sunlight state for the
//   shown model when no frame has done it yet, so that an agent request carried out in the turn
//   a model appears does not meet the previous model's site.
// - A view's cut on a model without a publication record of its own keeps the shown value as the
//   copy's record, so that its tags, its view memory and its sun stay with it.
#include <benchmark/benchmark.h>

#include <libnova/precession.h>
#include <libnova/solar.h>
#include <libnova/transform.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "application_support.hpp"
#include "in_turn.hpp"
#include "korvel_app/application/model_view.hpp"
#include "korvel_app/application/sunlight.hpp"

namespace {

namespace commands = korvel_app::application::commands;
namespace sun = korvel_app::application::sunlight;
using korvel_app::reader::ResidentModel;

constexpr std::int64_t year_start = 1704067200;  // 2024-01-01T00:00:00Z
constexpr std::int64_t minutes_in_year = 366 * 24 * 60;
constexpr double latitude = 47.37, longitude = 8.54;
constexpr std::size_t group_count = 100'000;

korvel_app::testing::Session shown(std::shared_ptr<ResidentModel> model) {
    korvel_app::testing::Session s;
    auto catalog = korvel_app::testing::sheets(1);
    catalog.push_back(korvel_app::testing::model_entry("Model"));
    s.open(catalog);
    s.show_model(1, std::move(model));
    return s;
}

double libnova_altitude(std::int64_t t) {
    const double jd = static_cast<double>(t) / 86400.0 + 2440587.5;
    ln_equ_posn j2000{}, of_date{};
    ln_get_solar_equ_coords(jd, &j2000);
    ln_get_equ_prec(&j2000, jd, &of_date);
    ln_lnlat_posn observer{longitude, latitude};
    ln_hrz_posn hrz{};
    ln_get_hrz_from_equ(&of_date, &observer, jd, &hrz);
    return hrz.alt;
}

void BM_SunlightYear(benchmark::State& state) {
    auto model = std::make_shared<ResidentModel>();
    model->publication = std::make_shared<int>(1);
    model->site.sun.enabled = true;
    model->site.sun.location = korvel_app::settings::SiteLocation{latitude, longitude};
    model->site.sun.utc_offset_minutes = 60;
    auto s = shown(model);
    sun::rebuild_for_shown_model(s.app);
    std::size_t applied = 0;
    double ours_sum = 0, theirs_sum = 0, largest_difference = 0;
    const auto medians = korvel_bench::medians_in_turn(
        state,
        [&] {
            applied = 0;
            ours_sum = 0;
            return korvel_bench::seconds_of([&] {
                for (std::int64_t m = 0; m < minutes_in_year; ++m) {
                    applied += sun::set_instant(s.app, year_start + m * 60) ? 1 : 0;
                    ours_sum += s.app.lighting.sun_altitude;
                }
            });
        },
        [&] {
            theirs_sum = 0;
            return korvel_bench::seconds_of([&] {
                for (std::int64_t m = 0; m < minutes_in_year; ++m) theirs_sum += libnova_altitude(year_start + m * 60);
            });
        });
    if (!medians || applied != static_cast<std::size_t>(minutes_in_year)) {
        state.SkipWithError("an instant was not applied");
        return;
    }
    for (std::int64_t m = 0; m < minutes_in_year; m += 97) {
        sun::set_instant(s.app, year_start + m * 60);
        largest_difference = std::max(largest_difference,
                                      std::abs(s.app.sunlight.sun.altitude_geometric_degrees - libnova_altitude(year_start + m * 60)));
    }
    benchmark::DoNotOptimize(ours_sum + theirs_sum);
    state.counters["set_instant_s"] = medians->first;
    state.counters["libnova_s"] = medians->second;
    state.counters["ratio"] = medians->first / medians->second;
    state.counters["largest_altitude_difference"] = largest_difference;
}
BENCHMARK(BM_SunlightYear)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_VisibleElements(benchmark::State& state) {
    auto model = std::make_shared<ResidentModel>();
    model->publication = std::make_shared<int>(2);
    for (int t = 0; t < 10; ++t) model->tags.push_back("Tag " + std::to_string(t));
    model->tag_table.hidden_at_start = {1, 4, 7};
    model->tag_table.group_tags.resize(group_count);
    for (std::size_t g = 0; g < group_count; ++g) model->tag_table.group_tags[g] = {g % 10, (g / 10) % 10};
    auto s = shown(model);
    std::size_t hidden = 0;
    std::uint64_t sum = 0;
    const auto medians = korvel_bench::medians_in_turn(
        state,
        [&] {
            return korvel_bench::seconds_of([&] {
                const auto list = korvel_app::application::model_view::visible_elements(s.app, *model);
                hidden = 0;
                for (const auto v : list) hidden += v;
            });
        },
        [&] {
            return korvel_bench::seconds_of([&] {
                sum = 0;
                for (const auto& tags : model->tag_table.group_tags)
                    for (const auto t : tags) sum += t;
                benchmark::DoNotOptimize(sum);
            });
        });
    if (!medians || hidden == 0) {
        state.SkipWithError("nothing was hidden");
        return;
    }
    state.counters["visible_elements_s"] = medians->first;
    state.counters["one_pass_s"] = medians->second;
    state.counters["ratio"] = medians->first / medians->second;
    state.counters["hidden_groups"] = static_cast<double>(hidden);
}
BENCHMARK(BM_VisibleElements)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
