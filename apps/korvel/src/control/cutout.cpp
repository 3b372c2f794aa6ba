/*
 * Answers two agent requests about a sheet with JSON values: the list of its zones, and a picture
 * of one rectangle as Base64 PNG text. Both start from the request's session and return the
 * loading reply while the application's work is unfinished, so a repeated request runs the whole
 * path again. The picture path settles the output size, turns measurements into marks if asked,
 * hands both to the application's cut-out work and encodes the finished pixels. From the control
 * state it uses the revision, which goes into the overlay, and the label fonts.
 */
#include "control/cutout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

#include "control/control.hpp"
#include "control/cutout/property_json.hpp"
#include "control/json.hpp"
#include "control/metric_labels.hpp"
#include "control/sheet_links.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/application/measure.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_app/sheet/cutout.hpp"
#include "korvel_app/sheet/measure/exports.hpp"
#include "korvel_base/base64.hpp"
#include "platform/png_writer.hpp"
#include "ui/shell/fonts.hpp"

namespace control::cutout {

namespace {

using korvel_base::json::Array;
using korvel_base::json::Object;
using korvel_base::json::Value;
namespace work = korvel_app::application::work;
namespace sheet_cutout = korvel_app::sheet::cutout;
namespace exports = korvel_app::sheet::measure::exports;
namespace encoders = control::json::record_serializers;

constexpr std::string_view stale_session = "Stale document session";


// The product is formed in 64 bits and capped before narrowing, so a huge side cannot wrap round
// to a small one: 32 × 200,000,000 comes back as 4,294,967,295.
std::uint32_t saturating_times(std::uint64_t factor, std::uint32_t value) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(factor * value, std::numeric_limits<std::uint32_t>::max()));
}

// The outline object of a zone's area or stamp, or null without one.
Value outline_json(const std::optional<korvel_app::sheet::Box>& bounds,
                   const std::vector<korvel_app::sheet::RasterPoint>& points) {
    // The box alone decides: points without a box are dropped, and a box without points gives an
    // empty vertex list.
    if (!bounds) return Value(nullptr);
    Array vertices;
    vertices.reserve(points.size());
    for (const auto& p : points) vertices.push_back(encoders::encode(std::array<float, 2>{p.x, p.y}));
    Object out;
    out.insert_or_assign("bounds_source_px", encoders::encode(*bounds));
    out.insert_or_assign("vertices_source_px", std::move(vertices));
    return out;
}

}  // namespace

// Finds the width by bisection and derives the height from it. A 1000 × 1000 source gives 1092 ×
// 1092, since 39 × 39 tiles are 1521 and 40 × 40 would be 1600; a 10 × 10 source stops at 320 ×
// 320 through the enlargement limit. A zero side counts as 1, which keeps the aspect's division
// defined.
std::array<std::uint32_t, 2> default_size(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t w_source = std::max<std::uint32_t>(width, 1);
    const std::uint32_t h_source = std::max<std::uint32_t>(height, 1);
    // Solving upright rectangles on their side makes both orientations mirror each other: 2000 ×
    // 1000 gives 1568 × 784, and 1000 × 2000 gives 784 × 1568. The swapped call cannot recurse
    // again.
    if (w_source < h_source) {
        const auto swapped = default_size(h_source, w_source);
        return {swapped[1], swapped[0]};
    }
    const double aspect = static_cast<double>(h_source) / static_cast<double>(w_source);
    // nearbyint rounds ties to even in the default rounding mode.
    const auto h_of = [&](std::uint32_t w) {
        // A very thin strip would round to height 0; the floor of 1 keeps it a picture, so 10000 ×
        // 1 becomes 1568 × 1.
        return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::nearbyint(static_cast<double>(w) * aspect)));
    };
    const auto tiles = [](std::uint32_t x) { return (static_cast<std::uint64_t>(x) + limits::tile - 1) / limits::tile; };
    // The height never shrinks as the width grows, so once a width fails, every larger one fails
    // too. The bisection below depends on this.
    const auto acceptable = [&](std::uint32_t w) {
        const std::uint64_t across = tiles(w), down = tiles(h_of(w));
        return across * limits::tile <= limits::tiles && down * limits::tile <= limits::tiles && across * down <= limits::tiles;
    };
    // Throughout the loop `lo` is a width that fits and `hi` one that does not or lies past the
    // cap. Width 1 takes a single tile, so the search has a valid start and `lo` ends as the
    // largest fitting width.
    std::uint64_t lo = 1;
    std::uint64_t hi = static_cast<std::uint64_t>(std::min<std::uint32_t>(saturating_times(limits::enlargement, w_source), limits::tiles)) + 1;
    while (lo + 1 < hi) {
        const std::uint64_t mid = (lo + hi) / 2;
        if (acceptable(static_cast<std::uint32_t>(mid)))
            lo = mid;
        else
            hi = mid;
    }
    const auto w = static_cast<std::uint32_t>(lo);
    return {w, std::min(h_of(w), saturating_times(limits::enlargement, h_source))};
}

Value zone_json(const korvel_app::sheet::Zone& zone, std::uint64_t index) {
    Array properties;
    properties.reserve(zone.properties.size());
    for (const auto& property : zone.properties)
        properties.push_back(property_json(property.name.value_or(std::string()), property.value.value_or(std::string())));
    Object out;
    out.insert_or_assign("area", outline_json(zone.box, zone.outline));
    out.insert_or_assign("category", encoders::encode(zone.category));
    out.insert_or_assign("index", index);
    out.insert_or_assign("name", encoders::encode(zone.name));
    out.insert_or_assign("number", encoders::encode(zone.number));
    out.insert_or_assign("properties", std::move(properties));
    out.insert_or_assign("stamp", outline_json(zone.stamp, zone.stamp_outline));
    out.insert_or_assign("zone", zone.element ? Value(control::json::element_identity(*zone.element)) : Value(nullptr));
    return out;
}

std::expected<std::shared_ptr<const korvel_app::reader::export_::MeasurementSettings>, std::string> control_font(
    ControlState& control) {
    return ui::fonts::label_fonts(control.label_fonts);
}

std::expected<Value, std::string> sheet_zones(korvel_app::application::Application& app,
                                              const korvel_control::Command::SheetZones& op) {
    auto read = resolve_sheet_session(app, op.session, op.occurrence);
    if (!read) return std::unexpected(std::move(read.error()));
    if (!*read) return json::loading_reply();
    const auto& tables = (*read)->tables;
    // Stands in for the zones of a sheet without tables, so that the reference below has a lasting
    // object to bind to; the reply then has a null issue, total 0 and an empty list.
    static const std::vector<korvel_app::sheet::Zone> none;
    const auto& zones = tables ? tables->zones : none;
    Array listed;
    // Only the list is cut short, while `total` keeps the full count: 250 zones give 100 entries,
    // indexed 0 to 99, and a total of 250.
    const std::size_t shown = std::min(zones.size(), limits::zones_per_reply);
    listed.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) listed.push_back(zone_json(zones[i], i));
    Object out;
    out.insert_or_assign("issue", tables ? encoders::encode(tables->warning) : Value(nullptr));
    out.insert_or_assign("total", static_cast<std::uint64_t>(zones.size()));
    out.insert_or_assign("zones", std::move(listed));
    return out;
}

std::expected<Value, std::string> cutout(ControlState& control, korvel_app::application::Application& app,
                                         const korvel_control::Command::Cutout& op) {
    const auto& reading = app.reading();
    if (!reading.document_open() || reading.document_revision != op.session) return std::unexpected(std::string(stale_session));
    const auto [left, top, right, bottom] = op.rect;
    // A size named by the agent is taken as it is. Otherwise a reversed or empty side counts as 0
    // instead of a negative difference, and `default_size` raises it to 1.
    const std::array<std::uint32_t, 2> size =
        op.size ? *op.size : default_size(right > left ? right - left : 0, bottom > top ? bottom - top : 0);

    // The sheet's finished measurements, drawn in on request.
    std::optional<sheet_cutout::Overlay> overlay;
    std::uint64_t drawn = 0;
    if (op.measurements) {
        // A sheet that yields no measurements is no failure: the picture is made without an
        // overlay and `measurements_drawn` stays 0.
        if (const auto measured = korvel_app::application::measure::sheet_measurements(app, op.occurrence)) {
            auto fonts = control_font(control);
            if (!fonts) return std::unexpected(std::move(fonts.error()));
            const auto rows = exports::measurement_rows(*measured->measurements, measured->raster, measured->scale,
                                                        metric_labels());
            auto marks = exports::export_measurements(rows, measured->raster, (*fonts)->files());
            if (!marks) return std::unexpected(std::move(marks.error()));
            overlay = sheet_cutout::Overlay{
                control.revision,
                std::make_shared<const sheet_cutout::CutoutMarks>(sheet_cutout::CutoutMarks{
                    std::move(*marks), measured->raster.metres_per_pixel_x * 1000, measured->raster.metres_per_pixel_y * 1000})};
            // Counts the rows exported for the sheet; the rectangle plays no part in this number.
            drawn = rows.size();
        }
    }

    const sheet_cutout::Request request{op.occurrence, sheet_cutout::Geometry{op.rect, size[0], size[1]}, std::move(overlay)};
    auto made = work::sheet_cutout(app, request);
    if (std::holds_alternative<work::Pending>(made)) return json::loading_reply();
    if (auto* failed = std::get_if<korvel_app::failure::Failure>(&made)) return std::unexpected(failed->fmt());
    // The reference points into the cut-out that `made` holds, so `made` must live until the
    // pixels are encoded.
    const auto& picture = *std::get<std::shared_ptr<const sheet_cutout::Cutout>>(made);

    auto png = platform::png::write(picture.width, picture.height, platform::png::Channels::Rgb, picture.pixels, 6);
    if (!png) return std::unexpected(std::move(png.error()));
    // The limit applies to the file before Base64, which adds a third: exactly 16,777,216 bytes
    // still pass and become 22,369,624 characters.
    if (png->size() > limits::png_bytes) return std::unexpected(std::string(texts::png_too_large));

    Object out;
    out.insert_or_assign("mapping", texts::mapping);
    out.insert_or_assign("measurements_drawn", drawn);
    out.insert_or_assign("png_base64", korvel_base::base64::encode(*png));
    out.insert_or_assign("rect", Array{Value(left), Value(top), Value(right), Value(bottom)});
    out.insert_or_assign("size", Array{Value(size[0]), Value(size[1])});
    // Each axis has its own scale, because whole-pixel sizes or a size the agent chose can stretch
    // them differently. With left 100, right 2100 and an image 1000 wide the scale is 2, so
    // image_x 0 maps to 100 + 0.5 × 2 = 101.
    const double across = (static_cast<double>(right) - static_cast<double>(left)) / size[0];
    const double down = (static_cast<double>(bottom) - static_cast<double>(top)) / size[1];
    out.insert_or_assign("source_px_per_image_px", Array{Value(across), Value(down)});
    out.insert_or_assign("status", "ready");
    return out;
}

}  // namespace control::cutout
