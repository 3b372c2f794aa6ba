// The helper's request loop and its handlers.

#include <algorithm>
#include <cmath>

#include "korvel_base/overloaded.hpp"
#include "korvel_base/result.hpp"
#include "korvel_pdf/protocol.hpp"

namespace korvel_pdf::protocol {

namespace {

Response failure(PdfErrorKind kind) { return Response{Response::Failure{kind}}; }

// The page info that the link and tile handlers start from: a kind of the page source passes
// through, an invalid geometry is Malformed.
std::expected<PageInfo, PdfErrorKind> valid_page_info(PdfPages& pages, std::uint32_t page) {
    auto info = pages.page_info(page);
    // Returned as it is, so the kind chosen by the page source reaches the response.
    if (!info) return info;
    if (!is_valid(*info)) return std::unexpected(PdfErrorKind::Malformed);
    return info;
}

// A page raster side: the page side in points times the scale, rounded half away from zero.
std::optional<std::int32_t> raster_side(float points, double scale) {
    // Multiplied in double, so the scale is not narrowed first. A side of 612 points at scale 2.5
    // gives 1530; a product of 0.5 rounds to 1 and is kept, while 0.4 rounds to 0 and is refused.
    const double side = std::round(static_cast<double>(points) * scale);
    // Must come before the cast, because converting a double that is out of range for the integer
    // type is undefined behaviour.
    if (!std::isfinite(side) || side < 1 || side > static_cast<double>(limits::raster_side)) return std::nullopt;
    return static_cast<std::int32_t>(side);
}

}  // namespace

std::expected<TilePlacement, PdfErrorKind> tile_placement(const TileRequest& tile, const PageInfo& info) {
    // The order of the checks fixes which kind is reported when several apply: a tile with both a
    // bad scale and a zero width is a ResourceLimit.
    if (!std::isfinite(tile.scale) || !(tile.scale > 0) || tile.scale > limits::scale)
        return std::unexpected(PdfErrorKind::ResourceLimit);
    if (tile.width == 0 || tile.height == 0) return std::unexpected(PdfErrorKind::InvalidRequest);
    if (tile.width > limits::tile_side || tile.height > limits::tile_side)
        return std::unexpected(PdfErrorKind::ResourceLimit);
    const auto raster_width = raster_side(info.width, tile.scale);
    if (!raster_width) return std::unexpected(PdfErrorKind::ResourceLimit);
    const auto raster_height = raster_side(info.height, tile.scale);
    if (!raster_height) return std::unexpected(PdfErrorKind::ResourceLimit);
    // The origin as the signed values the page source works in: above 2^31 is negative.
    const auto x = static_cast<std::int32_t>(tile.x);
    // An origin of 2^31 becomes -2147483648 and is caught by the negative test below.
    const auto y = static_cast<std::int32_t>(tile.y);
    // The origin has to lie inside the page raster, but the far edges are not tested: a tile may
    // reach past the right or bottom side.
    if (x < 0 || x >= *raster_width || y < 0 || y >= *raster_height)
        return std::unexpected(PdfErrorKind::InvalidRequest);
    // The offsets are where the page raster starts as seen from the tile: an origin of 512, 1024
    // gives -512, -1024. Negating cannot overflow, because both are known to be at least 0.
    return TilePlacement{static_cast<std::int32_t>(tile.width), static_cast<std::int32_t>(tile.height),
                         -x, -y, *raster_width, *raster_height};
}

Response handle_page_info(PdfPages& pages, std::uint32_t page_count, std::uint32_t page) {
    // Tested first, so the page source is not asked about a page beyond the count it reported.
    if (page >= page_count) return failure(PdfErrorKind::InvalidRequest);
    auto info = valid_page_info(pages, page);
    if (!info) return failure(info.error());
    return Response{Response::PageInfo{*info}};
}

std::expected<std::vector<std::string>, PdfErrorKind> collect_labels(PdfPages& pages, std::uint32_t page_count) {
    std::vector<std::string> labels;
    labels.reserve(page_count);
    for (std::uint32_t page = 0; page < page_count; ++page) {
        auto label = pages.label(page);
        // One label that cannot be read fails the whole list; no partial list is returned.
        if (!label) return std::unexpected(label.error());
        // A page without a label gets an empty string, which keeps the index in the list equal to
        // the page number. cut_label returns a view of `label`, and emplace_back copies it before
        // that goes away.
        labels.emplace_back(*label ? cut_label(**label) : std::string_view{});
    }
    return labels;
}

Response handle_labels(PdfPages& pages, std::uint32_t page_count) {
    auto labels = collect_labels(pages, page_count);
    if (!labels) return failure(labels.error());
    return Response{Response::Labels{std::move(*labels)}};
}

std::vector<Link> collect_links(std::span<const Link> links, float width, float height, std::uint32_t page_count) {
    std::vector<Link> kept;
    for (const Link& given : links) {
        // Counts the links kept, not the links seen, so dropped ones do not use up the limit.
        if (kept.size() == limits::links) break;
        // Must precede the clamping, since NaN has no place in the ordering that min, max and
        // clamp rely on.
        if (!std::isfinite(given.left) || !std::isfinite(given.top) || !std::isfinite(given.right) ||
            !std::isfinite(given.bottom))
            continue;
        Link link;
        // The sides are put in order first and then clamped: with a width of 612, sides 700 and
        // 500 become 500 to 612. std::clamp needs a width and height of at least 0, which
        // handle_links has from valid_page_info.
        link.left = std::clamp(std::min(given.left, given.right), 0.0f, width);
        link.right = std::clamp(std::max(given.left, given.right), 0.0f, width);
        link.top = std::clamp(std::min(given.top, given.bottom), 0.0f, height);
        link.bottom = std::clamp(std::max(given.top, given.bottom), 0.0f, height);
        // Drops a rectangle with no area left, such as one from 620 to 700 on a page 612 wide,
        // which clamps to 612 on both sides.
        if (!(link.right > link.left && link.bottom > link.top)) continue;
        // A target beyond the last page is left out, but the link itself stays in the list.
        if (given.target && *given.target < page_count) link.target = given.target;
        kept.push_back(link);
    }
    return kept;
}

Response handle_links(PdfPages& pages, std::uint32_t page_count, std::uint32_t page) {
    if (page >= page_count) return failure(PdfErrorKind::InvalidRequest);
    auto info = valid_page_info(pages, page);
    if (!info) return failure(info.error());
    auto links = pages.links(page);
    if (!links) return failure(links.error());
    return Response{Response::Links{collect_links(*links, info->width, info->height, page_count)}};
}

Response handle_render_tile(PdfPages& pages, std::uint32_t page_count, const TileRequest& tile) {
    if (tile.page >= page_count) return failure(PdfErrorKind::InvalidRequest);
    auto info = valid_page_info(pages, tile.page);
    if (!info) return failure(info.error());
    auto placement = tile_placement(tile, *info);
    if (!placement) return failure(placement.error());
    auto pixels = pages.render_tile(tile.page, *placement);
    if (!pixels) return failure(pixels.error());
    // The pixels must be four bytes each with no row padding. A wrong amount is answered as
    // Internal here, because parse_response would refuse the frame on the other side.
    if (pixels->size() != std::size_t{tile.width} * tile.height * 4) return failure(PdfErrorKind::Internal);
    return Response{Response::Tile{tile.width, tile.height, std::move(*pixels)}};
}

IoResult<void> serve(PdfPages& pages, Reader& in, Writer& out) {
    bool opened = false;
    std::uint32_t page_count = 0;
    for (;;) {
        auto request = TRY(read_request(in));
        // The input ended between two frames, which is the normal way to finish.
        if (!request) return {};
        const bool is_open = std::holds_alternative<Request::Open>(request->value);
        // One comparison covers both errors of order: an Open after a successful open, and another
        // request before one.
        if (is_open == opened) return korvel_base::fail(framing_error(text::sequence));

        Response response = std::visit(
            korvel_base::Overloaded{
                [&](Request::Open& r) {
                    // The document is moved out of the request, so it must not be read from there
                    // afterwards.
                    auto count = pages.open(std::move(r.document));
                    if (!count) return failure(count.error());
                    if (*count > limits::pages) return failure(PdfErrorKind::ResourceLimit);
                    // Set after both refusals, so a failed open is answered with a failure and
                    // another Open may follow.
                    opened = true;
                    page_count = *count;
                    return Response{Response::Opened{*count}};
                },
                [&](const Request::PageInfo& r) { return handle_page_info(pages, page_count, r.page); },
                [&](const Request::Labels&) { return handle_labels(pages, page_count); },
                [&](const Request::Links& r) { return handle_links(pages, page_count, r.page); },
                [&](const Request::RenderTile& r) { return handle_render_tile(pages, page_count, r.tile); },
            },
            request->value);
        // Page failures have become responses by now and the loop goes on; a stream or framing
        // error ends it through TRY.
        TRY(write_response(out, response));
    }
}

}  // namespace korvel_pdf::protocol
