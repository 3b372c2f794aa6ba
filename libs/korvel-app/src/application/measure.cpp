// Measuring on the sheet on view: the drawing, its scales, the cancel key and MeasureEdit.

#include "korvel_app/application/measure.hpp"

#include <algorithm>

#include "application/handlers.hpp"
#include "korvel_app/sheet/measure/edit.hpp"

namespace korvel_app::application::measure {

namespace {

namespace m = korvel_app::sheet::measure;
using m::MeasureEdit;
using m::ScaleChoice;

// Works out which sheet can be measured and at which scale, and turns user actions into changes of
// the measurement state. require_drawing is the gate: it gives the key and raster of the sheet on
// view, or the message to show instead. The stored state is kept per sheet in
// app.measurement.drawings, so scales and export rows can also be worked out for sheets not on
// view. The query functions only read the application, cancel_edit merely proposes an edit, and
// edit is where state and message change.
const m::DrawingMeasurements* stored(const Application& app, std::uint64_t sheet) {
    const auto& drawings = app.measurement.drawings;
    const auto found = drawings.find(sheet);
    return found == drawings.end() ? nullptr : &found->second;
}

// The scale a sheet publishes as a choice: a whole denominator, or a real one within range.
std::optional<ScaleChoice> published_choice(const Application& app, std::uint64_t sheet) {
    const auto& reading = app.reading();
    if (!reading.document_open()) return std::nullopt;
    const auto details = reading.entry_details.find(sheet);
    // Without an open document or loaded metadata there is no published scale, and the sheet is
    // offered paper alone.
    if (details == reading.entry_details.end() || !details->second.metadata) return std::nullopt;
    const auto& scale = details->second.metadata->scale;
    if (const auto* exact = std::get_if<reader::sheet_scale::Exact>(&scale))
        return ScaleChoice::Drawing{exact->denominator};
    // An approximate denominator is offered only if validate_scale accepts it; an exact one is
    // taken as it is.
    if (const auto* approximate = std::get_if<reader::sheet_scale::Approximate>(&scale);
        approximate && m::validate_scale(approximate->denominator))
        return ScaleChoice::DrawingApproximate{approximate->denominator};
    return std::nullopt;
}

// The sheet's own scale (when it publishes one) followed by paper.
std::vector<ScaleChoice> offered(const Application& app, std::uint64_t sheet) {
    std::vector<ScaleChoice> options;
    if (auto own = published_choice(app, sheet)) options.push_back(*own);
    // Paper is added in every case, so the list is never empty. sheet_scale relies on this when it
    // takes the front.
    options.push_back(ScaleChoice::Paper{});
    return options;
}

// A stored paper or drawing choice matches an offered one of the same kind and value.
bool offers(const std::vector<ScaleChoice>& options, const ScaleChoice& choice) {
    return std::find(options.begin(), options.end(), choice) != options.end();
}

}  // namespace

std::expected<Drawing, std::string> require_drawing(const Application& app) {
    const auto& image = app.reading().sheet_image;
    // Both conditions are needed before the image is read: the sheet must be on view and its image
    // present.
    if (!app.sheet_on_view() || !image) return std::unexpected(std::string(texts::open_a_drawing));
    // Without a paper size the image record says why the sheet has none.
    if (!image->paper_size)
        return std::unexpected(image->placement_unavailable ? *image->placement_unavailable
                                                            : std::string(m::texts::no_paper_size));
    const auto& paper = *image->paper_size;
    auto raster = m::measure_raster(image->width, image->height, paper[0], paper[1]);
    if (!raster) return std::unexpected(std::move(raster).error());
    // The key is the content index of the sheet on view, the same number under which stored finds
    // its measurements.
    return Drawing{app.reading().content_index, *raster};
}

// Null means either that no drawing can be measured now or that nothing is stored for it yet;
// callers treat both alike.
const m::DrawingMeasurements* current_measurements(const Application& app) {
    const auto drawing = require_drawing(app);
    return drawing ? stored(app, drawing->key) : nullptr;
}

// A stored paper or drawing scale counts only while the sheet still offers it; a custom one always
// counts. If Drawing 50 is stored and the sheet now publishes an exact 100, the answer is Drawing
// 100. The stored choice is left untouched, so it applies again if 50 is offered again.
ScaleChoice sheet_scale(const Application& app, std::uint64_t sheet) {
    const auto options = offered(app, sheet);
    if (const auto* state = stored(app, sheet); state && state->scale) {
        const ScaleChoice& chosen = *state->scale;
        if (std::holds_alternative<ScaleChoice::Custom>(chosen.value) || offers(options, chosen)) return chosen;
    }
    return options.front();
}

ScaleChoice scale_on_view(const Application& app) {
    if (!app.sheet_on_view()) return ScaleChoice::Paper{};
    return sheet_scale(app, app.reading().content_index);
}

std::vector<ScaleChoice> scale_choices(const Application& app) {
    const bool on_view = app.sheet_on_view();
    std::vector<ScaleChoice> choices =
        on_view ? offered(app, app.reading().content_index) : std::vector<ScaleChoice>{ScaleChoice::Paper{}};
    const auto* state = current_measurements(app);
    // A custom scale already stored is offered again. Otherwise the factor of the scale in use is
    // proposed as a starting value, or 1.0 with no sheet on view, and left out if validate_scale
    // refuses it.
    if (state && state->custom_scale) {
        choices.push_back(ScaleChoice::Custom{*state->custom_scale});
    } else {
        const double proposed = on_view ? scale_on_view(app).factor() : 1.0;
        if (m::validate_scale(proposed)) choices.push_back(ScaleChoice::Custom{proposed});
    }
    return choices;
}

// Needs no sheet on view, because the raster comes from the stored state. The result holds a
// pointer to that state, so it should be used before the measurements are edited again.
std::optional<SheetMeasurements> sheet_measurements(const Application& app, std::uint64_t sheet) {
    const auto* state = stored(app, sheet);
    if (!state || state->measurements.empty() || !state->raster) return std::nullopt;
    return SheetMeasurements{state, *state->raster, sheet_scale(app, sheet)};
}

reader::export_::SheetMeasurements export_rows(const Application& app, std::span<const std::uint64_t> sheets,
                                               const sheet::measure::MeasureTextFormatter& format) {
    reader::export_::SheetMeasurements out;
    // Sheets without measurements get no entry at all, rather than an empty one. A sheet listed
    // twice still has one entry.
    for (const std::uint64_t sheet : sheets)
        if (const auto measured = sheet_measurements(app, sheet))
            out[sheet] = sheet::measure::exports::measurement_rows(*measured->measurements, measured->raster,
                                                                   measured->scale, format);
    return out;
}

// Each call undoes one layer, so the order of the tests matters. With a point of a measurement
// selected and no calibration, drag or draft, applying the results in turn selects the whole
// measurement, then nothing, then switches the tool off.
std::optional<MeasureEdit> cancel_edit(const Application& app) {
    if (const auto* state = current_measurements(app)) {
        if (state->calibrating) return MeasureEdit::CancelCalibration{};
        // Esc during a drag puts the point back where the drag found it.
        if (state->drag) return MeasureEdit::CancelDrag{};
        if (state->draft) return MeasureEdit::Finish{};
        if (state->selection) {
            if (state->selection->point) return MeasureEdit::Select{state->selection->measurement};
            return MeasureEdit::Select{std::nullopt};
        }
    }
    // While a document is opening, the tool is not switched off and the caller gets no edit.
    if (app.measurement.active && !app.reading().opening) return MeasureEdit::SetActive{false};
    return std::nullopt;
}

void edit(Application& app, const MeasureEdit& edit) {
    const auto* set_active = std::get_if<MeasureEdit::SetActive>(&edit.value);
    // Switching the tool on ends a pending link choice and the element results. This happens
    // before the drawing is checked, so they are gone even if measuring then turns out to be
    // impossible.
    if (set_active && set_active->active) {
        app.link_choice.reset();
        element_info::end_results(app);
    }
    const auto drawing = require_drawing(app);
    if (!drawing) {
        // Switching off must work without a measurable drawing, or the tool would stay active once
        // the sheet is gone. Any other edit just leaves the reason as the message.
        if (set_active && !set_active->active) {
            m::edit::stop_all(app.measurement);
            app.measure_message.reset();
        } else {
            app.measure_message = drawing.error();
        }
        return;
    }
    // Paper and drawing scales must be among the choices offered now, so a choice from an outdated
    // list is refused. Custom scales skip this test, since their value need not equal the one
    // proposed, and go on to apply_edit.
    if (const auto* set_scale = std::get_if<MeasureEdit::SetScale>(&edit.value);
        set_scale && !std::holds_alternative<ScaleChoice::Custom>(set_scale->scale.value) &&
        !offers(scale_choices(app), set_scale->scale)) {
        app.measure_message = std::string(texts::scale_unavailable);
        return;
    }
    auto applied = m::apply_edit(app.measurement, drawing->key, drawing->raster, edit);
    // Success also clears the message left by an earlier failed edit.
    if (applied)
        app.measure_message.reset();
    else
        app.measure_message = std::move(applied).error();
}

}  // namespace korvel_app::application::measure
