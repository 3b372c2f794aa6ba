#pragma once
// The zones and link areas of one exported page as PDF links: each area's outline goes from sheet
// metres to page points and becomes a circular marker, a rounded rectangle or a polygon, drawn in
// its normal and its pointer appearance and carried by a link annotation.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "korvel_content/sheet_pdf/links.hpp"
#include "korvel_content/sheet_pdf/object_table.hpp"

namespace korvel_content::display {

struct AreaPoint {
    double x = 0, y = 0;  // metres on the sheet, y upwards
};

namespace area_kind {
inline constexpr std::uint64_t outline = 0;  // drawn by its outline
inline constexpr std::uint64_t marker = 1;   // also carries a marker point
inline constexpr std::uint64_t end = 2;      // ends the list; it and what follows are dropped
}  // namespace area_kind

struct ExportArea {
    std::uint64_t kind = area_kind::outline;
    AreaPoint marker;
    // A linked area zooms to `target` on its page through a GoTo action; any other area shows
    // its page whole.
    bool linked = false;
    sheet_pdf::TargetRect target;
    std::vector<AreaPoint> outline;
    std::uint64_t page = 0;  // index into the resolver's pages: the page the area leads to
};

// Writes the page's areas in order and gives their annotation numbers. Areas that lead to no page
// of the export, have a point that is not finite, fewer than three points or no extent are left
// out. The resolver supplies the export's pages and link style and keeps the actions until their
// pages are written. Fails with "PDF export canceled" or "Cannot write PDF: " and the writer's text.
std::expected<std::vector<std::int32_t>, std::string> write_zone_shapes(
    double page_width_pt, double page_height_pt, std::vector<ExportArea> areas, sheet_pdf::LinkResolver& resolver,
    sheet_pdf::ObjectTable& table, const std::function<bool()>& cancelled);

}  // namespace korvel_content::display
