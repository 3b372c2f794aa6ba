/*
 * Reads facts off a const Reader for callers that want plain values: whether a load is pending,
 * two timings in whole milliseconds, and a text for what is being loaded. Nothing is cached, so
 * two calls can differ while a load runs.
 */
#include "korvel_app/reader/agent_facts.hpp"

#include <chrono>
#include <variant>

#include "korvel_l10n/titles.hpp"

namespace korvel_app::reader {

namespace {

// A negative duration counts as absent, because the cast to unsigned would turn it into a huge
// number. The rest is cut towards zero: 1.9 ms gives 1.
std::optional<std::uint64_t> whole_ms(const std::optional<korvel_base::Duration>& d) {
    if (!d || d->count() < 0) return std::nullopt;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(*d).count());
}

// Joins several lambdas into one visitor; without the using line, a call would be ambiguous
// between the bases.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

bool idle(const Reader& reader) { return !reader.state().load_pending(); }

RequestTimings request_timings(const Reader& reader) {
    return RequestTimings{whole_ms(reader.request_elapsed()), whole_ms(reader.combined_decode_prepare())};
}

}  // namespace korvel_app::reader

namespace korvel_app::reader::export_ {

std::optional<std::string> snapshot_rows(const Reader& reader) {
    const auto target = reader.loading_target();
    if (!target) return std::nullopt;
    const auto& catalog = reader.state().catalog;
    return std::visit(Overloaded{
                          [&](const target::Entry& e) {
                              // An index beyond the catalog still gets a text, such as "entry 7",
                              // instead of reading out of range.
                              if (e.index >= catalog.size()) return "entry " + std::to_string(e.index);
                              const CatalogEntry& entry = catalog[e.index];
                              return localization::format_with_affixes(entry.title_fields(), entry.title);
                          },
                          [](const target::Model&) { return std::string("model"); },
                          [](const target::Sheet&) { return std::string("sheet"); },
                          [](const target::Drawing&) { return std::string("drawing"); },
                          [](const target::Text& t) { return t.text; },
                      },
                      *target);
}

}  // namespace korvel_app::reader::export_
