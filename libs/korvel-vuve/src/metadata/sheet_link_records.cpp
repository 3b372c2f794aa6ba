// A sheet's links: its layout walked drawing by drawing, then every link resolved against the
// project's index of published targets.
#include "korvel_base/result.hpp"
#include "korvel_vuve/metadata/sheet_links.hpp"
#include "korvel_vuve/model/cancel.hpp"
#include "metadata/sheet_walk.hpp"

namespace korvel_vuve::metadata::sheet_links {

// The links returned here carry no resolved targets; read_link_records adds those. Faults that
// read_links records end up in `diagnostics`, while a failed walk discards everything gathered so
// far.
VuveResult<SheetLinks> read_sheet_links(const VuveProject& project, std::uint64_t row, std::uint64_t page,
                                        const CancelProbe& cancel) {
    static const detail::SheetWalk walk{detail::SheetWalk::Reading::Links, xml::stream::SelectionProfile::SheetLinks,
                                        xml::limits::standard, texts::cancelled,
                                        "Sheet link geometry has no multipage addressing"};
    SheetLinks out{.sheet = row, .page = page};
    // Captured by reference, so the typed link limit spans all drawings of the sheet instead of
    // restarting with each one.
    std::uint32_t typed_links = 0;
    TRY(detail::walk_sheet_drawings(
        project, row, walk, cancel,
        [&](xml::Node drawing, std::uint64_t index, PaperSize paper) {
            return read_links(drawing, index, out, paper, typed_links);
        },
        out.diagnostics, out.paper));
    return out;
}

VuveResult<SheetLinks> read_link_records(const VuveProject& project, std::uint64_t row, const CancelProbe& cancel) {
    TRY(model::check_canceled(cancel, texts::cancelled));
    const CatalogContent::Sheet* sheet = TRY(project::sheet_entry(project, row));
    SheetLinks links = TRY(read_sheet_links(project, row, sheet->page, cancel));
    if (!links.links.empty()) {
        const auto cache = project.link_targets.borrow_mut();
        if (!cache->state) {
            auto built = scan_link_targets(project, cancel);
            // A failure that ends the reading is returned without being stored, so the next call
            // scans again. Any other outcome, failure included, is cached on the project and
            // serves later calls.
            if (!built && ends_reading(built.error().kind)) return std::unexpected(std::move(built.error()));
            cache->state = std::move(built);
        }
        if (!*cache->state) return std::unexpected(cache->state->error());
        const LinkTargetIndex& index = **cache->state;
        for (SheetLink& link : links.links) resolve_target(link, index);
        // Appended after the walk, which overwrites the path of each diagnostic it is given; the
        // index's entries keep their own.
        links.diagnostics.insert(links.diagnostics.end(), index.diagnostics.begin(), index.diagnostics.end());
    }
    // The walk leaves these closing checks to its caller when it reads links.
    TRY(project.check_valid());
    TRY(model::check_canceled(cancel, texts::cancelled));
    return links;
}

}  // namespace korvel_vuve::metadata::sheet_links
