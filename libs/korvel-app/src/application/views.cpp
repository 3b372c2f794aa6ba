// Published views: a model's stored viewpoint brings its camera, cut, background, sun and tags;
// and the model view snapshot the renderer takes each frame.

#include <chrono>

#include "application/handlers.hpp"
#include "korvel_app/application/environment.hpp"
#include "korvel_app/application/model_view.hpp"
#include "korvel_app/application/tags.hpp"
#include "korvel_app/model/drawing.hpp"

namespace korvel_app::application {

namespace {

// The cut a view asks for: the shown one, none, or its own plane relative to the centre of the
// model's bounds (none when that plane cannot be placed).
std::optional<model::RendererPlane> wanted_cut(const reader::ResidentModel& model, const reader::PublishedView& view) {
    // Mode 1 removes the cut and mode 2 uses the view's own plane. Any other mode returns the
    // current cut, which the caller compares as equal and so leaves the model alone.
    switch (view.section_mode) {
    case 1: return std::nullopt;
    case 2: {
        const auto plane = model::drawing::plane_in_renderer_frame(view.cut_plane, model::scene::centre(model.bounds));
        if (!plane) return std::nullopt;
        return *plane;
    }
    default: return model.cut;
    }
}

bool valid_local_time(const reader::LocalDateTime& t) {
    using namespace std::chrono;
    // These are the limits of std::chrono::year, tested before one is built from the number. The
    // narrower range of years the sun accepts is checked later, in set_local_time.
    if (t.year < -32767 || t.year > 32767) return false;
    const year_month_day date{year(t.year), month(t.month), day(t.day)};
    return date.ok() && t.hour < 24 && t.minute < 60 && t.second < 60;
}

}  // namespace

// Applies the stored view with index `v`; an index past the end does nothing. The parts go in a
// fixed order, because changing the cut may replace the resident model that the sun and tag steps
// read.
void handler_tag_33(Application& app, std::uint64_t v) {
    const auto& reading = app.reading();
    if (reading.model_load_phase && reading.opening) return;
    if (!reading.resident_model || !app.model_shown) return;
    const auto& views = reading.resident_model->views;
    if (v >= views.size()) return;
    // A copy, not a reference: set_model_cut below can replace the resident model, and a reference
    // into the old one's views could then dangle.
    const reader::PublishedView view = views[v];

    // Camera.
    {
        const auto& model = *reading.resident_model;
        // A view without a camera, or with one that cannot be converted, leaves the current camera
        // in place while the rest of the view is still applied.
        if (view.camera)
            if (auto converted = camera::view_from_pose(*view.camera, model.bounds.min, model.bounds.max, model.scale))
                app.camera = *converted;
    }
    // Section cut: a different cut is a new model value sharing the shown one's data.
    if (const auto cut = wanted_cut(*reading.resident_model, view); cut != reading.resident_model->cut) {
        app.reader->set_model_cut(cut);
        inspect::clear(app);
    }
    // Fetched again after the cut, so the later steps work with the model value that is resident
    // now.
    const auto model = reading.resident_model;
    // Background.
    if (view.environment_mode == 2 && view.environment_image < model->lighting.environment_images) {
        app.lighting.environment_image_set = true;
        app.lighting.environment_image = view.environment_image;
        // Background 5 goes together with the environment image. Mode 1 resets only that value, so
        // another background the user chose stays.
        app.lighting.background = 5;
    } else if (view.environment_mode == 1 && app.lighting.background == 5) {
        app.lighting.background = 0;
    }
    // Sun.
    if (view.local_time) {
        // The state must belong to the current model before the view's time goes in. Otherwise the
        // next rebuild would see a new source and discard that time.
        sunlight::rebuild_for_shown_model(app);
        app.sunlight.playback.reset();
        app.sunlight.following = false;
        if (valid_local_time(*view.local_time))
            sunlight::set_local_time(app, *view.local_time);
        else
            app.sunlight.issue = failure::Failure(failure::UserFailure::SunDateUnusable);
    }
    // Tags.
    tags::apply_visibility(app, std::set<std::uint64_t>(view.hidden_tags.begin(), view.hidden_tags.end()),
                           view.overrides);
    // Recorded last, so it holds the camera as the view left it, together with the publication the
    // index belongs to.
    app.view_entry = ViewEntry{app.camera, publication_ref(model), v};
}

// Builds the frame's snapshot without changing the application. During a load the view choice
// decides what carries over: KeepView keeps camera and lighting, OpeningView keeps the lighting
// but takes the new model's camera, and any other choice takes both from the model being loaded.
ModelViewReport poll_renderer_report(const Application& app) {
    const auto& reading = app.reading();
    const bool loading = reading.model_loading();
    const auto choice = reading.load_view.kind;
    const bool keeps_view = choice == reader::ViewChoiceKind::KeepView;
    const bool keeps_lighting = keeps_view || choice == reader::ViewChoiceKind::OpeningView;
    const auto& shown = reading.resident_model;

    ModelViewReport report;
    // May be null: during a load until the new model exists, or when no model is shown. The
    // visible elements then stay empty.
    report.model = loading ? reading.loading_model : (app.model_shown ? shown : nullptr);
    if (loading && !keeps_lighting)
        report.room_volumes = reading.loading_model && reading.loading_model->room_volumes_shown_by_default;
    else if (app.room_volumes == 2)
        report.room_volumes = shown && shown->room_volumes_shown_by_default;
    else
        report.room_volumes = app.room_volumes == 1;
    // Works for a model still loading too: a tag choice made for another publication does not
    // match it, so its own starting tags apply.
    if (report.model) report.visible_elements = model_view::visible_elements(app, *report.model);
    // The highlight names an element of the shown model, so it is left out while another model is
    // loading.
    if (app.model_shown && !loading) report.highlighted = app.inspection.highlighted;
    if (loading && !keeps_view)
        report.camera = reading.loading_model && reading.loading_model->published_camera
                            ? *reading.loading_model->published_camera
                            : camera::default_view();
    else
        report.camera = app.camera;
    report.lighting = loading && !keeps_lighting ? environment::published_lighting(reading.loading_model.get()) : app.lighting;
    report.quality_from_settings = app.settings.shadows.has_value();
    // Has to follow the lighting assignment, because without a quality in the settings the value
    // comes from the lighting just chosen.
    report.shadow_quality =
        app.settings.shadows ? static_cast<std::uint8_t>(*app.settings.shadows) : report.lighting.quality;
    report.unlit = app.unlit;
    report.load_generation = reading.load_generation;
    report.model_closed = reading.model_closed;
    report.loading = loading;
    const auto& s = app.settings;
    report.instancing = s.model_optimizations.instancing;
    report.frustum_culling = s.model_optimizations.frustum_culling;
    report.occlusion_culling = s.model_optimizations.occlusion_culling;
    report.mipmaps = s.model_optimizations.mipmaps;
    report.glass_reflections = s.glass_reflections;
    report.enhanced_shading = s.enhanced_shading;
    report.section_fill = s.section_fill;
    report.drawing_transparency = s.drawing_transparency;
    return report;
}

}  // namespace korvel_app::application
