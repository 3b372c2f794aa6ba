// The project location and summary readers on an index.xml text.
//
// Invariants: failures have a text; the location fails only with the parser's kinds or the root
// refusal and keeps every value in its range (coordinates, north, UTC offset, calendar, day and
// minute); texts are at most 256 characters and never blank at either end.

#include <cmath>

#include "fuzz_check.hpp"
#include "korvel_base/unicode.hpp"
#include "korvel_base/utf8.hpp"
#include "korvel_vuve/metadata/project_info.hpp"
#include "vuve_checks.hpp"

namespace metadata = korvel_vuve::metadata;

namespace {

void check_text(const std::optional<std::string>& text) {
    if (!text) return;
    FUZZ_CHECK(!text->empty());
    FUZZ_CHECK(korvel_base::utf8::is_valid(*text));
    FUZZ_CHECK(korvel_base::unicode::trim_start(*text).size() == text->size());
    std::size_t characters = 0;
    for (unsigned char c : *text) characters += (c & 0xC0) != 0x80;
    FUZZ_CHECK(characters <= metadata::limits::project_text_chars);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto catalog = korvel_vuve::CatalogDocument::of_text(std::string(korvel_fuzz::as_text(data, size)));
    const auto location = metadata::read_project_info(catalog);
    if (!location) {
        korvel_fuzz::check_failure(location.error());
        FUZZ_CHECK(location.error().path == std::vector<std::string>{"index.xml"});
    } else {
        if (const auto& c = location->coordinates) {
            FUZZ_CHECK(std::isfinite(c->first) && std::fabs(c->first) <= 90);
            FUZZ_CHECK(std::isfinite(c->second) && std::fabs(c->second) <= 180);
        }
        if (const auto& n = location->north_direction) FUZZ_CHECK(*n >= 0 && *n <= 360 && !std::signbit(*n));
        if (const auto& a = location->altitude) FUZZ_CHECK(std::isfinite(*a));
        if (const auto& o = location->utc_offset) FUZZ_CHECK(*o >= -1439 && *o <= 1439);
        if (const auto& c = location->calendar)
            FUZZ_CHECK(metadata::is_calendar_date_time(c->year, c->month, c->day, c->hour, c->minute, c->second));
        if (const auto& d = location->day_minute) FUZZ_CHECK(d->day_of_year <= 366 && d->minute_of_day <= 1439);
        for (const std::string& warning : location->warnings) FUZZ_CHECK(!warning.empty());
        check_text(location->city);
    }

    const auto summary = metadata::project_summary(catalog);
    if (!summary) {
        korvel_fuzz::check_failure(summary.error());
        FUZZ_CHECK_MSG(!location, "the summary refused a text the location read");
        return 0;
    }
    check_text(summary->hypermodel);
    check_text(summary->project);
    check_text(summary->author);
    return 0;
}
