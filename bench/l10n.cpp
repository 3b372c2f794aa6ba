// The costs the localisation must keep low: a message lookup (hundreds per frame), loading the
// catalogs and changing the language, building a regional format, reading typed input.

#include <benchmark/benchmark.h>

#include "korvel_l10n/language.hpp"
#include "korvel_l10n/messages.hpp"

namespace {

using namespace localization;

// The function-local static builds the formatter on the first call only; later calls just copy the
// shared pointer, so callers can fetch it before their timed loop at little cost.
std::shared_ptr<const RegionalFormatter> us() {
    static auto f = *regional_formatter("en-US");
    return f;
}

// Loaded once per process on top of us(), so the lookup benchmarks share one catalog set and none
// of them times the load.
std::shared_ptr<const Localization> english() {
    static auto l = *Localization::load(us());
    return l;
}

void BM_TextPlain(benchmark::State& state) {
    auto l = english();
    for (auto _ : state) benchmark::DoNotOptimize(UiMessage::resolve(*l, message::Text{"ui-open-file"}));
}
BENCHMARK(BM_TextPlain);

void BM_TextPageRow(benchmark::State& state) {
    auto l = english();
    for (auto _ : state)
        benchmark::DoNotOptimize(UiMessage::resolve(*l, message::PageRow{"ui-row-page", 3, 12, ""}));
}
BENCHMARK(BM_TextPageRow);

void BM_TextPlural(benchmark::State& state) {
    auto l = english();
    for (auto _ : state)
        benchmark::DoNotOptimize(UiMessage::resolve(*l, message::Count{"ui-sheet-links-here", 3}));
}
BENCHMARK(BM_TextPlural);

void BM_ParseEnglishCatalog(benchmark::State& state) {
    std::string_view text = *catalog_row("en")->text;
    for (auto _ : state) benchmark::DoNotOptimize(fluent::parse(text));
    // Total bytes are the passes times the catalog's length, which lets the report give a parse
    // rate that stays comparable when the catalog grows.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseEnglishCatalog)->Unit(benchmark::kMicrosecond);

void BM_LoadCatalogs(benchmark::State& state) {
    auto f = us();
    // The result is a temporary, so destroying it is timed along with the load.
    for (auto _ : state) benchmark::DoNotOptimize(Localization::load(f));
}
BENCHMARK(BM_LoadCatalogs)->Unit(benchmark::kMillisecond);

void BM_ChangeLanguage(benchmark::State& state) {
    auto l = english();
    // Every pass starts from the same English object, never from the previous German result, so
    // each one makes the same change.
    for (auto _ : state) benchmark::DoNotOptimize(Localization::for_language(*l, us(), "de"));
}
BENCHMARK(BM_ChangeLanguage)->Unit(benchmark::kMicrosecond);

void BM_BuildRegionalFormat(benchmark::State& state) {
    // Calls the builder directly, since a cached static like the one in us() would leave nothing
    // to time.
    for (auto _ : state) benchmark::DoNotOptimize(regional_formatter("de-CH"));
}
BENCHMARK(BM_BuildRegionalFormat)->Unit(benchmark::kMillisecond);

void BM_ParseNumber(benchmark::State& state) {
    auto f = us();
    // The input carries outer spaces, two group separators and a fraction.
    for (auto _ : state) benchmark::DoNotOptimize(parse_number(f->numbers(), " 1,234,567.25 "));
}
BENCHMARK(BM_ParseNumber);

void BM_ParseRegionalTime(benchmark::State& state) {
    auto f = us();
    for (auto _ : state) benchmark::DoNotOptimize(dates::parse_time(f->time_table(), "1:30 pm"));
}
BENCHMARK(BM_ParseRegionalTime);

}  // namespace
BENCHMARK_MAIN();
