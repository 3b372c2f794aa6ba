// The model load of the loading task: the resident model under the session lock, the scene
// built with the lock released, the unchanged check after it; and the drawing overlay laid
// into a scene copy.

#include "korvel_app/reader/model_loading.hpp"

#include "korvel_app/model/sky_visibility.hpp"
#include "korvel_content/overlay_image.hpp"
#include "korvel_content/resident.hpp"

#include "korvel_app/reader/loading.hpp"
#include "korvel_app/sheet/drawing_choices.hpp"
#include "korvel_content/sketchup_prepared.hpp"

namespace korvel_app::reader {

namespace {

using failure::Failure;
using failure::UserFailure;

Failure poisoned() { return Failure::with_detail(UserFailure::Internal, korvel_content::poisoned_lock_text); }

// Adds the name of the model as the failure's context; an unnamed entry leaves the context as it
// was.
Failure with_subject(Failure failure, const std::optional<std::string>& name) {
    if (name) failure.context = *name;
    return failure;
}

}  // namespace

// Without settings both intensities are 1 and the rotation stays at its default. With settings, an
// intensity is taken over only when its own switch is on, so sky and light can be off
// independently.
model::scene::SceneEnvironment scene_environment(const korvel_content::sketchup_prepared::PreparedEnvironment& prepared) {
    model::scene::SceneEnvironment out{.width = prepared.width, .height = prepared.height, .rgbe = prepared.texels};
    if (!prepared.settings) {
        out.skybox_intensity = 1.0f;
        out.light_intensity = 1.0f;
        return out;
    }
    const auto& settings = *prepared.settings;
    out.rotation = settings.rotation_angle;
    if (settings.skybox_enabled) out.skybox_intensity = settings.skybox_gain;
    if (settings.ibl_enabled) out.light_intensity = settings.reflection_gain;
    return out;
}

// Null view data and an empty list both give null, so a scene without environments is known by one
// test.
std::shared_ptr<const std::vector<model::scene::SceneEnvironment>> scene_environments(const void* view_data) {
    if (!view_data) return nullptr;
    // The pointer has lost its type on the way, so it must really point to a ViewData. In the
    // model load it comes from sketchup_view_data.
    const auto& views = *static_cast<const korvel_content::sketchup_prepared::ViewData*>(view_data);
    if (views.environments.empty()) return nullptr;
    auto out = std::make_shared<std::vector<model::scene::SceneEnvironment>>();
    out->reserve(views.environments.size());
    for (const auto& prepared : views.environments) out->push_back(scene_environment(prepared));
    return out;
}

// Binds the steps of a model load to the content library. The load functions below reach them
// through ModelSteps, so a step can be exchanged without touching the order of the load.
ModelSteps default_model_steps() {
    ModelSteps steps;
    steps.prepare_model = [](const Document& document, std::uint64_t entry, ModelOptions options,
                             const CancelProbe& is_cancelled, const StageProgress& progress)
        -> korvel_content::ContentResult<model::scene::ResidentGeometry> {
        auto prepared = korvel_content::resident::prepare_model(document, entry, options.option, is_cancelled, progress);
        if (!prepared) return std::unexpected(std::move(prepared.error()));
        return model::scene::ResidentGeometry{std::move(prepared->model), std::move(prepared->record)};
    };
    steps.project_info = [](const Document& document) -> std::expected<model::ProjectLocation, std::string> {
        auto place = document.project_info();
        // Turned into text here because prepare_model_in_session keeps it as a warning instead of
        // failing the load.
        if (!place) return std::unexpected(place.error().display_text());
        return std::move(*place);
    };
    // The drawing reads are captured when the steps are made, so this step does not look at
    // steps.drawings; changing that field later has no effect here.
    steps.drawing_geometry = [reads = model::drawing::default_drawing_reads()](
                                 const Document& document, std::uint64_t entry, const CancelProbe& is_cancelled) {
        return sheet::drawing_choices(document, reads, entry, is_cancelled);
    };
    steps.build_scene = model::scene::build;
    steps.sky_visibility = [](const model::scene::Scene& scene, const CancelProbe& is_cancelled) {
        return model::sky_visibility::compute(scene, is_cancelled);
    };
    // The drawing encodings byte is the block format code of the device's drawings.
    steps.choose_resolution = [](const Document& document, std::uint64_t sheet, std::uint8_t encodings,
                                 std::uint32_t texture_limit, const CancelProbe& is_cancelled)
        -> korvel_content::ContentResult<std::shared_ptr<const void>> {
        auto image = korvel_content::overlay_image::prepare(document, {sheet, encodings, texture_limit, is_cancelled});
        if (!image) return std::unexpected(std::move(image.error()));
        // The image is handed on as a pointer to const void, so whoever casts it back must know
        // that it is an OverlayImage.
        return std::make_shared<const korvel_content::overlay_image::OverlayImage>(std::move(*image));
    };
    steps.drawings = model::drawing::default_drawing_reads();
    return steps;
}

namespace loading {

// Runs with the session lock held and gathers all that the scene needs from the document. What is
// not collected here is out of reach for load_model_steps, which gets no document.
std::expected<PreparedModel, Failure> prepare_model_in_session(const Document& document, std::uint64_t entry,
                                                               const std::atomic<bool>& cancel,
                                                               const ProgressHandle& handle, ModelOptions options,
                                                               const ModelSteps& steps) {
    PreparedModel prepared;
    prepared.entry = entry;
    const auto& catalog = document.catalog();
    if (entry < catalog.size()) prepared.name = catalog[entry].title;
    const CancelProbe is_cancelled = probe(cancel);
    // The progress callback refers to handle, so the step must not keep it after returning.
    auto resident = steps.prepare_model(document, entry, options, is_cancelled,
                                        [&handle](std::uint8_t phase, std::uint64_t done, std::uint64_t total) {
                                            report_stage_progress(handle, phase, done, total);
                                        });
    // The name was read before this step so that the failure can carry it.
    if (!resident) return std::unexpected(with_subject(Failure::from_content_error(resident.error()), prepared.name));
    prepared.resident = std::move(*resident);
    // A location that cannot be read never fails the load: it carries the reason as its warning.
    if (auto place = steps.project_info(document))
        prepared.place = std::move(*place);
    else
        prepared.place.warnings.push_back(std::move(place.error()));
    // This step has no way to report an error. A cancel that arrives during it is noticed in
    // load_model_steps, which asks the same flag.
    prepared.drawings = steps.drawing_geometry(document, entry, is_cancelled);
    // SketchUp documents alone carry prepared records, view data and an active section plane.
    if (document.kind() == korvel_content::lib::SourceKind::SketchUp) {
        if (const auto section = korvel_content::resident::sketchup_section(document))
            prepared.section_plane = model::Plane{section->normal, section->distance};
        prepared.sketchup_view = korvel_content::resident::sketchup_view_data(document);
        prepared.sketchup_prepared = korvel_content::resident::sketchup_prepared(document);
    }
    return prepared;
}

// Works on the prepared data alone, so it needs no session lock. It builds the scene, fills in
// what the build does not know, computes the sky visibility and then shares the result as const.
std::expected<SharedScene, Failure> load_model_steps(PreparedModel prepared, const std::atomic<bool>& cancel,
                                                     const ProgressHandle& handle, const ModelSteps& steps) {
    // Kind 0 reports the stage without a count. By the rule in progress it is taken only when this
    // stage comes after the one stored.
    progress(handle, {0, 0, 0, stage::scene});
    const CancelProbe is_cancelled = probe(cancel);
    auto built = steps.build_scene(prepared.resident, is_cancelled);
    if (!built) {
        // The build gives its error as text, so the flag decides whether it was stopped or failed.
        Failure failed = cancel.load() ? Failure(UserFailure::Cancelled)
                                       : Failure::with_detail(UserFailure::ViewerFailed, built.error());
        return std::unexpected(with_subject(std::move(failed), prepared.name));
    }
    model::scene::Scene scene = std::move(*built);
    scene.entry = prepared.entry;
    scene.name = prepared.name;
    scene.resident = prepared.resident.record;
    scene.sketchup_records = prepared.sketchup_prepared;
    // Cleared first, so that without an active section in the document the scene has none,
    // whatever the build left there.
    scene.section_plane.reset();
    // The plane is converted with the built scene, so this cannot move ahead of the build.
    if (prepared.section_plane) scene.section_plane = model::scene::plane_in_scene(scene, *prepared.section_plane);
    scene.sketchup_view = prepared.sketchup_view;
    // Null for documents other than SketchUp, because their view data was never set.
    scene.environments = scene_environments(prepared.sketchup_view.get());
    scene.place = std::move(prepared.place);
    scene.drawings = std::move(prepared.drawings);
    // Comes after the fields above because the step receives the whole scene. An empty result is
    // taken as cancellation, whatever the flag says.
    auto sky = steps.sky_visibility(scene, is_cancelled);
    if (!sky) return std::unexpected(with_subject(Failure(UserFailure::Cancelled), prepared.name));
    scene.sky_visibility = std::move(*sky);
    // The last chance to stop before the scene is shared.
    if (cancel.load()) return std::unexpected(Failure(UserFailure::Cancelled));
    return std::make_shared<const model::scene::Scene>(std::move(scene));
}

std::expected<SharedScene, Failure> load_model(const DocumentSession& session, std::uint64_t entry,
                                               const std::atomic<bool>& cancel, const ProgressHandle& handle,
                                               ModelOptions options, const ModelSteps& steps) {
    // Holds a failure only because it needs some value before the block below fills it.
    std::expected<PreparedModel, Failure> prepared = std::unexpected(poisoned());
    {
        // The guard ends with this block. Letting it live on would keep the session locked for the
        // whole build.
        auto guard = session->lock();
        if (!guard) return std::unexpected(poisoned());
        prepared = prepare_model_in_session(**guard, entry, cancel, handle, options, steps);
    }
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    // The scene is built with the lock released, so that sheet and element work go on meanwhile.
    auto scene = load_model_steps(std::move(*prepared), cancel, handle, steps);
    if (!scene) return scene;
    // Other tasks may have used the session during the build, so the lock is taken again and
    // revalidate has to confirm that the document is unchanged. If it is not, the finished scene
    // is dropped and its failure returned.
    auto guard = session->lock();
    if (!guard) return std::unexpected(poisoned());
    if (auto unchanged = (*guard)->revalidate(); !unchanged)
        return std::unexpected(Failure::from_content_error(unchanged.error()));
    return scene;
}

// Returns nothing on success and the text of the reason otherwise. The overlay is put into the
// copy as the last step, so a refusal leaves the copy as it came.
std::optional<std::string> prepare_overlay(model::scene::Scene& copy, const Document& document, std::uint64_t index,
                                           std::uint8_t mode, std::uint8_t encodings, std::uint32_t texture_limit,
                                           const CancelProbe& is_cancelled, const ModelSteps& steps) {
    if (index >= copy.drawings.size()) return std::string(texts::drawing_choice);
    const model::drawing::PlaceableDrawing& drawing = copy.drawings[index];
    auto content = document.read_entry_bytes(drawing.sheet);
    if (!content) return content.error().display_text();
    // An entry without content is no error here; it merely has no note to check. The note is asked
    // before drawing.available, so its text is the one shown when both would refuse.
    if (*content) {
        if (const auto* note = (*content)->physical_note()) return std::string(texts::placement_unavailable) + *note;
    }
    if (!drawing.available) return drawing.reason;
    // 0xFF stands for a device without a drawing encoding. It is tested before the image is
    // prepared, so no work is spent on one that could not be shown.
    if (encodings == 0xFF) return std::string(texts::no_drawing_encoding);
    auto image = steps.choose_resolution(document, drawing.sheet, encodings, texture_limit, is_cancelled);
    if (!image) return model::drawing::overlay_helper(drawing, image.error().display_text());
    // The corners and the plane must be moved with this same centre, or the picture and its plane
    // would no longer lie together.
    const model::Point centre = model::scene::centre(copy.bounds);
    model::drawing::DrawingOverlay overlay;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto corner = model::scene::to_renderer_frame(drawing.placement[i], centre);
        if (!corner) return std::string(model::scene::renderer_range_text);
        // The four corners fill twelve numbers in a row: the second coordinate of corner 2 goes to
        // 2 * 3 + 1 = 7.
        for (std::size_t k = 0; k < 3; ++k) overlay.corners[i * 3 + k] = (*corner)[k];
    }
    auto plane = model::drawing::plane_in_renderer_frame(drawing.plane, centre);
    if (!plane) return std::move(plane.error());
    // The probe itself may be empty, so it is tested before the call.
    if (is_cancelled && is_cancelled()) return std::string(texts::drawing_canceled);
    overlay.image = std::move(*image);
    overlay.drawing = index;
    overlay.plane = *plane;
    overlay.mode = mode;
    copy.overlay = std::move(overlay);
    return std::nullopt;
}

}  // namespace loading
}  // namespace korvel_app::reader
