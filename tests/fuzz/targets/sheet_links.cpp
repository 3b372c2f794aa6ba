// A sheet's links read from a layout given by the input, in a fixed project whose other sheet
// publishes targets (sheet_layout_input.hpp), resolved against the project's target index.
//
// Invariants: at most 4,096 links; each has a visible counter-clockwise outline of at least three
// finite points, its drawing among the layout's, and either its places (1 to 64, on sheets of
// the project) or the reason it is unresolved; every issue and failure has a text; a second
// reading gives the same answer (the kept target index or failure).

#include <cmath>

#include "fuzz_check.hpp"
#include "korvel_vuve/metadata/sheet_links.hpp"
#include "sheet_layout_input.hpp"
#include "vuve_checks.hpp"

namespace links = korvel_vuve::metadata::sheet_links;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto opened = korvel_fuzz::layout_project(korvel_fuzz::as_text(data, size));
    if (!opened.project) return 0;
    const korvel_vuve::VuveProject& project = *opened.project;
    const korvel_vuve::NeverCancelled never;
    const auto read = links::read_link_records(project, 0, never);
    if (!read) {
        korvel_fuzz::check_failure(read.error());
        const auto again = links::read_link_records(project, 0, never);
        FUZZ_CHECK(!again && again.error() == read.error());
        return 0;
    }
    FUZZ_CHECK(read->links.size() <= links::limits::typed_links);
    for (const links::SheetLink& link : read->links) {
        FUZZ_CHECK(link.outline.size() >= 3);
        // The area as the placement measures it: the fan from the first point.
        double area = 0;
        const auto o = link.outline.front();
        for (std::size_t i = 1; i + 1 < link.outline.size(); ++i) {
            const auto a = link.outline[i], b = link.outline[i + 1];
            area += (a.x - o.x) * (b.y - o.y) - (b.x - o.x) * (a.y - o.y);
        }
        for (const auto& p : link.outline) FUZZ_CHECK(std::isfinite(p.x) && std::isfinite(p.y));
        FUZZ_CHECK(area > 0);
        FUZZ_CHECK(link.unresolved.has_value() == link.targets.empty());
        if (link.unresolved) korvel_fuzz::check_failure(*link.unresolved);
        FUZZ_CHECK(link.targets.size() <= links::limits::targets_per_key);
        for (const links::LinkTarget& target : link.targets) {
            FUZZ_CHECK(target.sheet < project.opened.entries.size());
            FUZZ_CHECK(project.opened.entries[target.sheet].content.sheet() != nullptr);
        }
    }
    for (const korvel_vuve::VuveError& issue : read->diagnostics) korvel_fuzz::check_failure(issue);
    const auto again = links::read_link_records(project, 0, never);
    FUZZ_CHECK(again && *again == *read);
    return 0;
}
