// A sheet's element records and summary read from a layout given by the input, in a fixed
// project (sheet_layout_input.hpp).
//
// Invariants: at most 16,384 records; labels and element links have visible boxes, element
// links one or more distinct elements, zones a visible box or stamp; texts keep their limits;
// every issue and failure has a text.

#include <algorithm>

#include "fuzz_check.hpp"
#include "korvel_vuve/metadata/sheet_elements.hpp"
#include "sheet_layout_input.hpp"
#include "vuve_checks.hpp"

namespace elements = korvel_vuve::metadata::sheet_elements;

namespace {

std::size_t chars(const std::optional<std::string>& text) {
    if (!text) return 0;
    return static_cast<std::size_t>(std::count_if(text->begin(), text->end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

void check_box(const korvel_vuve::metadata::PlacedBox& box) { FUZZ_CHECK(box.outline.size() >= 3); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto opened = korvel_fuzz::layout_project(korvel_fuzz::as_text(data, size));
    if (!opened.project) return 0;
    const korvel_vuve::NeverCancelled never;
    if (const auto summary = korvel_vuve::metadata::read_sheet_elements(*opened.project, 0, never); !summary)
        korvel_fuzz::check_failure(summary.error());

    const auto read = korvel_vuve::metadata::read_sheet_element_geometry(*opened.project, 0, never);
    if (!read) {
        korvel_fuzz::check_failure(read.error());
        return 0;
    }
    FUZZ_CHECK(read->labels.size() + read->element_links.size() + read->zones.size() <= elements::limits::records);
    for (const auto& label : read->labels) {
        check_box(label.box);
        if (label.element_box) check_box(*label.element_box);
        FUZZ_CHECK(!label.element.is_nil());
    }
    for (const auto& link : read->element_links) {
        check_box(link.box);
        FUZZ_CHECK(!link.elements.empty());
        for (std::size_t i = 0; i < link.elements.size(); ++i)
            for (std::size_t j = i + 1; j < link.elements.size(); ++j) FUZZ_CHECK(link.elements[i] != link.elements[j]);
    }
    for (const auto& zone : read->zones) {
        FUZZ_CHECK(zone.box || zone.stamp);
        if (zone.box) check_box(*zone.box);
        if (zone.stamp) check_box(*zone.stamp);
        FUZZ_CHECK(chars(zone.name) <= elements::limits::text_chars && chars(zone.number) <= elements::limits::text_chars);
        for (const auto& p : zone.properties) FUZZ_CHECK(chars(p.value) <= elements::limits::value_chars);
    }
    for (const korvel_vuve::VuveError& issue : read->diagnostics) korvel_fuzz::check_failure(issue);
    return 0;
}
