#include "control/measurements.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <type_traits>
#include <variant>

#include "control/control.hpp"
#include "control/json.hpp"
#include "control/operations.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/settings.hpp"
#include "korvel_app/sheet/measure/edit.hpp"
#include "korvel_app/sheet/measure/geometry.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_base/parallel.hpp"

namespace control::measurements {

namespace {

using korvel_base::json::Array;
using korvel_base::json::Object;
using korvel_base::json::Value;
using korvel_control::measure::MeasureAction;
using korvel_control::measure::Pixel;
namespace app_measure = korvel_app::application::measure;
namespace m = korvel_app::sheet::measure;
using Edit = m::MeasureEdit;
using Edits = std::vector<Edit>;

std::unexpected<std::string> refuse(std::string_view text) { return std::unexpected(std::string(text)); }

std::string measurement_full() {
    return "A measurement has at most " + std::to_string(m::limits::points) + " points";
}
std::string add_count() { return "Add 1.." + std::to_string(m::limits::points) + " points"; }

m::MeasurePoint point_of(const Pixel& pixel) { return m::MeasurePoint{pixel[0], pixel[1]}; }

// The first pixel that lies outside the raster gives the failure.
std::expected<void, std::string> inside(const m::MeasureRaster& raster, const Pixel& pixel) {
    if (raster.contains(point_of(pixel))) return {};
    return std::unexpected("Point [" + std::to_string(pixel[0]) + ", " + std::to_string(pixel[1]) +
                           "] is outside the drawing");
}

std::expected<void, std::string> all_inside(const m::MeasureRaster& raster, const std::vector<Pixel>& pixels) {
    for (const Pixel& pixel : pixels)
        if (auto in = inside(raster, pixel); !in) return in;
    return {};
}

// Sides of a measurement: n − 1 for an open one (none without points), n for a closed outline.
std::uint64_t sides(const m::Measurement& measurement) {
    const std::uint64_t n = measurement.points.size();
    if (measurement.closed) return n;
    return n == 0 ? 0 : n - 1;
}

std::uint64_t side_end(const m::Measurement& measurement, std::uint64_t side) {
    return side + 1 < measurement.points.size() ? side + 1 : 0;
}

const m::Measurement* addressed(const m::DrawingMeasurements* drawing, std::size_t index) {
    if (!drawing || index >= drawing->measurements.size()) return nullptr;
    return &drawing->measurements[index];
}

std::string_view unit_text(const korvel_app::settings::Settings& settings) {
    if (!settings.measurement_unit) return "regional";
    return korvel_app::settings::text(*settings.measurement_unit);
}

Value optional_index(const std::optional<std::uint64_t>& index) { return index ? Value(*index) : Value(nullptr); }

void write_count(std::string& out, std::uint64_t value) {
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

}  // namespace

std::expected<Context, std::string> resolve(const korvel_app::application::Application& app, std::uint64_t session,
                                            std::uint64_t occurrence) {
    const auto& reading = app.reading();
    if (!reading.document_open() || reading.document_revision != session) return refuse(texts::stale_session);
    auto drawing = app_measure::require_drawing(app);
    if (!drawing) return std::unexpected(std::move(drawing).error());
    if (drawing->key != occurrence) return refuse(texts::not_active_sheet);
    return std::move(*drawing);
}

Value scale_object(const m::ScaleChoice& scale) {
    Object out;
    std::visit(
        [&](const auto& kind) {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, m::ScaleChoice::Paper>) {
                out.insert_or_assign("kind", "paper");
            } else if constexpr (std::is_same_v<K, m::ScaleChoice::Custom>) {
                out.insert_or_assign("denominator", kind.denominator);
                out.insert_or_assign("kind", "custom");
            } else {
                constexpr bool approximate = std::is_same_v<K, m::ScaleChoice::DrawingApproximate>;
                out.insert_or_assign("approximate", approximate);
                out.insert_or_assign("denominator", Value(kind.denominator));
                out.insert_or_assign("kind", "published");
            }
        },
        scale.value);
    return out;
}

Object list(const m::Measurement& measurement, const m::MeasureRaster& raster, const m::ScaleChoice& scale) {
    const auto geometry = m::geometry::measure(measurement.points, measurement.closed, raster, scale);
    Array points;
    points.reserve(measurement.points.size());
    for (const m::MeasurePoint& p : measurement.points) points.push_back(Array{Value(p.column), Value(p.row)});
    Object row;
    row.insert_or_assign("angles_deg", json::optional_reals(geometry.vertex_angles));
    row.insert_or_assign("area_m2", geometry.has_area ? Value(geometry.area) : Value(nullptr));
    row.insert_or_assign("closed", measurement.closed);
    row.insert_or_assign("points", std::move(points));
    row.insert_or_assign("segments_m", json::reals(geometry.side_lengths));
    row.insert_or_assign("total_m", Value(geometry.length));
    return row;
}

namespace {

// One row's text, the canonical writer's form of `list` with the index added (keys in byte order).
void write_row(std::string& out, const m::Measurement& measurement, std::uint64_t index, const m::MeasureRaster& raster,
               const m::ScaleChoice& scale) {
    namespace text = korvel_base::json;
    const auto geometry = m::geometry::measure(measurement.points, measurement.closed, raster, scale);
    out.append(R"({"angles_deg":[)");
    for (std::size_t k = 0; k < geometry.vertex_angles.size(); ++k) {
        if (k) out.push_back(',');
        if (geometry.vertex_angles[k])
            text::write_real(out, *geometry.vertex_angles[k]);
        else
            out.append("null");
    }
    out.append(R"(],"area_m2":)");
    if (geometry.has_area)
        text::write_real(out, geometry.area);
    else
        out.append("null");
    out.append(measurement.closed ? R"(,"closed":true,"index":)" : R"(,"closed":false,"index":)");
    write_count(out, index);
    out.append(R"(,"points":[)");
    for (std::size_t k = 0; k < measurement.points.size(); ++k) {
        out.append(k ? ",[" : "[");
        write_count(out, measurement.points[k].column);
        out.push_back(',');
        write_count(out, measurement.points[k].row);
        out.push_back(']');
    }
    out.append(R"(],"segments_m":[)");
    for (std::size_t k = 0; k < geometry.side_lengths.size(); ++k) {
        if (k) out.push_back(',');
        text::write_real(out, geometry.side_lengths[k]);
    }
    out.append(R"(],"total_m":)");
    text::write_real(out, geometry.length);
    out.push_back('}');
}

// The rows written for the last listing, each with what it was written from: measuring and
// writing a row of 1,024 points takes far longer than comparing them, and an agent lists the same
// measurements again and again while it works on a few.
struct KeptRow {
    m::Measurement measurement;
    m::MeasureRaster raster;
    m::ScaleChoice scale;
    std::string text;
};
std::mutex kept_rows_mutex;
std::vector<KeptRow> kept_rows;

// Rows to write with this many points or more between them are shared over a few cores: a
// drawing at the limits takes some 60 ms on one, longer than sending its line.
constexpr std::size_t shared_row_points = 16 * 1024;
constexpr std::size_t most_row_helpers = 7;

std::size_t row_helpers(std::size_t points) {
    return points >= shared_row_points ? std::min(korvel_base::parallel::helper_threads(), most_row_helpers) : 0;
}

// Writes the kept rows that differ from the drawing's measurements, unless they hold more than
// `most_points` points between them; false when they were left for later. The caller holds the
// kept rows' lock.
bool keep_rows(const m::DrawingMeasurements& drawing, const m::MeasureRaster& raster, const m::ScaleChoice& scale,
               std::size_t most_points) {
    if (kept_rows.size() > drawing.measurements.size()) kept_rows.resize(drawing.measurements.size());
    kept_rows.reserve(drawing.measurements.size());
    std::vector<std::size_t> stale;
    std::size_t stale_points = 0;
    for (std::size_t i = 0; i < drawing.measurements.size(); ++i) {
        const m::Measurement& measurement = drawing.measurements[i];
        if (i == kept_rows.size()) kept_rows.emplace_back();
        KeptRow& row = kept_rows[i];
        if (row.text.empty() || !(row.raster == raster) || !(row.scale == scale) || !(row.measurement == measurement)) {
            // Emptied first: a row whose writing fails is written again by the next listing.
            row.text.clear();
            stale.push_back(i);
            stale_points += measurement.points.size();
        }
    }
    if (stale_points > most_points) return false;
    // Each share writes rows of its own into a text of its own.
    const bool written = korvel_base::parallel::for_each_index(
        "korvel-measure-rows", stale.size(), row_helpers(stale_points), [&](std::size_t k) {
            const std::size_t i = stale[k];
            const m::Measurement& measurement = drawing.measurements[i];
            std::string text;
            write_row(text, measurement, i, raster, scale);
            KeptRow& row = kept_rows[i];
            row.measurement = measurement;
            row.raster = raster;
            row.scale = scale;
            row.text = std::move(text);
        });
    // Only memory running out stops a share; it is reported as it would be on this thread.
    if (!written) throw std::bad_alloc();
    return true;
}

}  // namespace

// The rows of a drawing at the limits make a line of some 12 MB: they are written as text at
// once rather than built as values to be written afterwards, and a row is written anew only when
// its measurement, the raster or the scale changed.
Value rows(const m::DrawingMeasurements& drawing, const m::MeasureRaster& raster, const m::ScaleChoice& scale) {
    const std::lock_guard lock(kept_rows_mutex);
    keep_rows(drawing, raster, scale, std::numeric_limits<std::size_t>::max());

    // The rows are copied into the line at their places, over the same cores when there are many:
    // the first touch of a new line's pages costs as much as the copy.
    const std::size_t count = drawing.measurements.size();
    std::vector<std::size_t> places(count + 1);
    places[0] = 1;
    std::size_t points = 0;
    for (std::size_t i = 0; i < count; ++i) {
        places[i + 1] = places[i] + kept_rows[i].text.size() + 1;
        points += drawing.measurements[i].points.size();
    }
    const std::size_t bytes = count == 0 ? 2 : places[count];
    auto out = std::make_shared<std::string>();
    bool copied = true;
    out->resize_and_overwrite(bytes, [&](char* line, std::size_t size) {
        line[0] = '[';
        line[size - 1] = ']';
        constexpr std::size_t rows_per_share = 16;
        const std::size_t shares = (count + rows_per_share - 1) / rows_per_share;
        copied = korvel_base::parallel::for_each_index("korvel-measure-rows", shares, row_helpers(points), [&](std::size_t share) {
            for (std::size_t i = share * rows_per_share; i < std::min(count, (share + 1) * rows_per_share); ++i) {
                const std::string& text = kept_rows[i].text;
                std::memcpy(line + places[i], text.data(), text.size());
                if (i + 1 < count) line[places[i + 1] - 1] = ',';
            }
        });
        return size;
    });
    if (!copied) throw std::bad_alloc();
    return korvel_base::json::Written{std::move(out)};
}

void forget_rows() {
    const std::lock_guard lock(kept_rows_mutex);
    std::vector<KeptRow>().swap(kept_rows);
}

std::expected<void, std::string> check_edit(const m::DrawingMeasurements* drawing, const MeasureAction& action) {
    return std::visit(
        [&](const auto& a) -> std::expected<void, std::string> {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, MeasureAction::Select>) {
                if (a.index && !addressed(drawing, *a.index)) return refuse(texts::unknown_measurement);
                return {};
            } else if constexpr (std::is_same_v<A, MeasureAction::Delete>) {
                if (!addressed(drawing, a.index)) return refuse(texts::unknown_measurement);
                return {};
            } else if constexpr (std::is_same_v<A, MeasureAction::SelectPoint> ||
                                 std::is_same_v<A, MeasureAction::MovePoint> ||
                                 std::is_same_v<A, MeasureAction::RemovePoint>) {
                const m::Measurement* measurement = addressed(drawing, a.index);
                if (!measurement) return refuse(texts::unknown_measurement);
                const std::uint64_t n = measurement->points.size();
                if (a.point >= n) return refuse(texts::unknown_point);
                if constexpr (std::is_same_v<A, MeasureAction::MovePoint>) {
                    if (m::edit::joins_neighbour(*measurement, a.point, point_of(a.to)))
                        return refuse(texts::lands_on_neighbour);
                } else if constexpr (std::is_same_v<A, MeasureAction::RemovePoint>) {
                    if (n < 3) return refuse(texts::keeps_two);
                }
                return {};
            } else if constexpr (std::is_same_v<A, MeasureAction::InsertPoint>) {
                const m::Measurement* measurement = addressed(drawing, a.index);
                if (!measurement) return refuse(texts::unknown_measurement);
                const std::uint64_t n = measurement->points.size();
                if (a.side >= sides(*measurement) || a.side >= n) return refuse(texts::unknown_side);
                if (n >= m::limits::points) return std::unexpected(measurement_full());
                const m::MeasurePoint at = point_of(a.at);
                if (at == measurement->points[a.side] || at == measurement->points[side_end(*measurement, a.side)])
                    return refuse(texts::lands_on_neighbour);
                return {};
            } else {
                // Adding, the mode, clearing, the scale, calibrating and the magnifier name no
                // measurement.
                return {};
            }
        },
        action.value);
}

std::expected<Edits, std::string> plan_edits(const Context& context, const MeasureAction& action) {
    const m::MeasureRaster& raster = context.raster;
    return std::visit(
        [&](const auto& a) -> std::expected<Edits, std::string> {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, MeasureAction::Add>) {
                if (a.points.empty() || a.points.size() > m::limits::points) return std::unexpected(add_count());
                if (auto in = all_inside(raster, a.points); !in) return std::unexpected(std::move(in).error());
                Edits edits;
                edits.reserve(a.points.size() + 1);
                for (const Pixel& pixel : a.points) edits.push_back(Edit::AddPoint{point_of(pixel)});
                if (a.close)
                    edits.push_back(Edit::Close{});
                else if (a.finish)
                    edits.push_back(Edit::Finish{});
                return edits;
            } else if constexpr (std::is_same_v<A, MeasureAction::Mode>) {
                return Edits{Edit::SetActive{a.active}};
            } else if constexpr (std::is_same_v<A, MeasureAction::Select>) {
                std::optional<std::uint64_t> index;
                if (a.index) index = *a.index;
                return Edits{Edit::Select{index}};
            } else if constexpr (std::is_same_v<A, MeasureAction::SelectPoint>) {
                return Edits{Edit::SelectPoint{a.index, a.point}};
            } else if constexpr (std::is_same_v<A, MeasureAction::MovePoint>) {
                if (auto in = inside(raster, a.to); !in) return std::unexpected(std::move(in).error());
                return Edits{Edit::MovePoint{a.index, a.point, point_of(a.to)}};
            } else if constexpr (std::is_same_v<A, MeasureAction::InsertPoint>) {
                if (auto in = inside(raster, a.at); !in) return std::unexpected(std::move(in).error());
                return Edits{Edit::InsertPoint{a.index, a.side, point_of(a.at)}};
            } else if constexpr (std::is_same_v<A, MeasureAction::RemovePoint>) {
                return Edits{Edit::RemovePoint{a.index, a.point}};
            } else if constexpr (std::is_same_v<A, MeasureAction::Delete>) {
                return Edits{Edit::Delete{a.index}};
            } else if constexpr (std::is_same_v<A, MeasureAction::Clear>) {
                return Edits{Edit::Clear{}};
            } else if constexpr (std::is_same_v<A, MeasureAction::CustomScale>) {
                if (!m::validate_scale(a.denominator)) return refuse(texts::custom_scale);
                return Edits{Edit::SetScale{m::ScaleChoice::Custom{a.denominator}}};
            } else if constexpr (std::is_same_v<A, MeasureAction::StartCalibration>) {
                if (a.points.size() > 2) return refuse(texts::calibration_points);
                if (auto in = all_inside(raster, a.points); !in) return std::unexpected(std::move(in).error());
                Edits edits{Edit::StartCalibration{}};
                for (const Pixel& pixel : a.points) edits.push_back(Edit::AddPoint{point_of(pixel)});
                return edits;
            } else if constexpr (std::is_same_v<A, MeasureAction::CancelCalibration>) {
                return Edits{Edit::CancelCalibration{}};
            } else if constexpr (std::is_same_v<A, MeasureAction::Calibrate>) {
                if (auto in = inside(raster, a.from); !in) return std::unexpected(std::move(in).error());
                if (auto in = inside(raster, a.to); !in) return std::unexpected(std::move(in).error());
                if (!(a.metres > 0 && std::isfinite(a.metres))) return refuse(texts::known_length);
                // The application derives the scale itself when it takes the length; this only
                // makes sure that it finds one.
                const double paper = m::paper_distance(raster, point_of(a.from), point_of(a.to));
                if (!m::calibrated_scale(paper, a.metres)) return refuse(texts::no_scale);
                return Edits{Edit::StartCalibration{}, Edit::AddPoint{point_of(a.from)}, Edit::AddPoint{point_of(a.to)},
                             Edit::Calibrate{a.metres}};
            } else {
                static_assert(std::is_same_v<A, MeasureAction::Magnifier>);
                return Edits{};
            }
        },
        action.value);
}

std::expected<Value, std::string> measurements(const korvel_app::application::Application& app,
                                               const korvel_control::Command::Measurements& op) {
    auto context = resolve(app, op.session, op.occurrence);
    if (!context) return std::unexpected(std::move(context).error());
    const m::ScaleChoice scale = app_measure::scale_on_view(app);
    const m::DrawingMeasurements* drawing = app_measure::current_measurements(app);
    const m::MeasureRaster& raster = context->raster;
    const double factor = scale.factor();

    Array scales;
    for (const m::ScaleChoice& choice : app_measure::scale_choices(app)) scales.push_back(scale_object(choice));
    Value listed = Array{};
    Value draft(nullptr);
    Value calibrated_from(nullptr);
    std::optional<std::uint64_t> selected, selected_point;
    if (drawing) {
        listed = rows(*drawing, raster, scale);
        if (drawing->draft) draft = list(*drawing->draft, raster, scale);
        if (drawing->calibrated) calibrated_from = Value(drawing->calibrated_from);
        if (drawing->selection) {
            selected = drawing->selection->measurement;
            selected_point = drawing->selection->point;
        }
    }

    Object out;
    out.insert_or_assign("active", app.measurement.active);
    out.insert_or_assign("calibrated_from_m", std::move(calibrated_from));
    out.insert_or_assign("draft", std::move(draft));
    out.insert_or_assign("magnifier", korvel_app::settings::text(app.settings.measurement_magnifier));
    out.insert_or_assign("measurements", std::move(listed));
    out.insert_or_assign("metres_per_source_px",
                         Array{Value(raster.metres_per_pixel_x * factor), Value(raster.metres_per_pixel_y * factor)});
    out.insert_or_assign("occurrence", static_cast<std::uint64_t>(op.occurrence));
    out.insert_or_assign("pixels", Array{Value(raster.width), Value(raster.height)});
    out.insert_or_assign("scale", scale_object(scale));
    out.insert_or_assign("scales", std::move(scales));
    out.insert_or_assign("selected", optional_index(selected));
    out.insert_or_assign("selected_point", optional_index(selected_point));
    out.insert_or_assign("session", op.session);
    out.insert_or_assign("unit", unit_text(app.settings));
    out.insert_or_assign("warning", app.measure_message ? Value(*app.measure_message) : Value(nullptr));
    return out;
}

std::expected<Value, std::string> measure(ControlState& control, korvel_app::application::Application& app, UiPort& ui,
                                          const HostRecord& host, const korvel_control::Command::Measure& op) {
    namespace commands = korvel_app::application::commands;
    auto context = resolve(app, op.session, op.occurrence);
    if (!context) return std::unexpected(std::move(context).error());
    if (auto checked = check_edit(app_measure::current_measurements(app), op.action); !checked)
        return std::unexpected(std::move(checked).error());

    if (const auto* magnifier = std::get_if<MeasureAction::Magnifier>(&op.action.value)) {
        // The magnifier is a preference: it is kept with the other settings.
        korvel_app::settings::Settings changed = app.settings;
        changed.measurement_magnifier = static_cast<korvel_app::settings::MeasurementMagnifier>(magnifier->mode);
        app.execute(commands::ApplySettings{std::move(changed)});
    } else {
        auto edits = plan_edits(*context, op.action);
        if (!edits) return std::unexpected(std::move(edits).error());
        for (std::size_t i = 0; i < edits->size(); ++i) {
            app.execute(commands::MeasureEdit{(*edits)[i]});
            if (!app.measure_message) continue;
            // The edits before the refused one stay. Measurements are no part of the state
            // snapshot, so without a fresh comparison the revision would not move for them, and
            // whatever is keyed on it (a cut-out with measurements drawn in) would stay as it was.
            if (i > 0) control.last_snapshot = Value(nullptr);
            return std::unexpected(*app.measure_message);
        }
    }
    // The row of a measurement just added or changed is written now, while the agent waits for
    // the edit, rather than all at once by the next listing: at the limits the rows take longer
    // to write than their line takes to send. A change of many rows (the scale, a deletion that
    // moves the indices) is left to the listing, which shares it over the cores.
    if (const m::DrawingMeasurements* drawing = app_measure::current_measurements(app)) {
        const std::lock_guard lock(kept_rows_mutex);
        keep_rows(*drawing, context->raster, app_measure::scale_on_view(app), m::limits::points);
    }
    ui.request_repaint();
    Expectation expectation;
    expectation.expects_session = true;
    expectation.session = op.session;
    expectation.kind = 1;
    expectation.occurrence = op.occurrence;
    return open_operation(control, app, ui, host, expectation);
}

}  // namespace control::measurements
