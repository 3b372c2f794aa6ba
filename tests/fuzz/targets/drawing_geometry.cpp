// The geometry of the first Drawing element of an XML document given by the input (the
// document's root when it has none), checked and placed in the model on a 0.5 × 0.5 page with
// its story found at 0; and the summary of the same document read as a sheet's layout.
//
// Invariants: every failure has a text; a placement and world bounds that succeed are finite
// and within 1e12, and bounds are only found for a drawing that could be placed.

#include <cmath>

#include "fuzz_check.hpp"
#include "korvel_vuve/metadata/drawings.hpp"
#include "korvel_vuve/metadata/layouts.hpp"
#include "vuve_checks.hpp"

namespace metadata = korvel_vuve::metadata;

namespace {

void check_bounded(const metadata::Vec3& v) {
    for (double c : {v.x, v.y, v.z}) FUZZ_CHECK(std::isfinite(c) && std::fabs(c) <= 1e12);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = korvel_fuzz::as_text(data, size);
    if (const auto summary = metadata::read_layouts(text); !summary) korvel_fuzz::check_failure(summary.error());

    const auto document = korvel_vuve::xml::parse_document(text, korvel_vuve::xml::limits::standard);
    if (!document) return 0;
    korvel_vuve::xml::Node drawing = document->root_element();
    for (std::uint32_t i = 0; i < document->node_count(); ++i) {
        const auto node = document->node(i);
        if (node.is_element() && node.local_name() == "Drawing") {
            drawing = node;
            break;
        }
    }
    const auto read = metadata::read_drawing_geometry(drawing);
    if (!read) {
        korvel_fuzz::check_failure(read.error());
        return 0;
    }
    const auto placed = metadata::check_drawing_geometry(read->geometry, 0.5, 0.5, metadata::StoryElevation::found(0));
    if (placed) {
        for (const auto& corner : placed->page_corners) check_bounded(corner);
        for (const auto& corner : placed->frame_corners) check_bounded(corner);
        check_bounded(placed->normal);
    } else {
        korvel_fuzz::check_failure(placed.error());
    }
    const auto bounds = metadata::drawing_world_bounds(read->geometry, 0.5, 0.5);
    if (bounds) {
        FUZZ_CHECK(placed);
        check_bounded(bounds->min);
        check_bounded(bounds->max);
        FUZZ_CHECK(bounds->min.x <= bounds->max.x && bounds->min.y <= bounds->max.y && bounds->min.z <= bounds->max.z);
    }
    return 0;
}
