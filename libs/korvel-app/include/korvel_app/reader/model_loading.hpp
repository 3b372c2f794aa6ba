#pragma once
// The loading task's model requests: a model entry becomes a shared renderer scene (the
// resident model prepared under the session lock, the scene built with the lock released, the
// file checked unchanged afterwards), a drawing is laid into a copy of a loaded scene, and the
// model that should show a drawing is chosen.
//
// The steps that belong to the model builders, the metadata readers and the drawing images are
// reached through `ModelSteps`, so that tests can script them. By default the content layer
// prepares the resident model and the drawing overlay image; no drawing can be placed while the
// drawing geometry readers are not built.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvel_app/failure.hpp"
#include "korvel_app/model/drawing.hpp"
#include "korvel_app/model/scene.hpp"
#include "korvel_app/reader/session.hpp"

namespace korvel_content::sketchup_prepared {
struct PreparedEnvironment;
}  // namespace korvel_content::sketchup_prepared

namespace korvel_app::reader {

using CancelProbe = std::function<bool()>;
// The content layer's phase report: phase, done, total.
using StageProgress = std::function<void(std::uint8_t, std::uint64_t, std::uint64_t)>;

// Handed unchanged to the model preparation: the reader's model option (the textures the GPU
// samples, korvel_content::resident::texture_choice) and the block format code of the device's
// drawings (0 ASTC, 1 ETC2, 2 BC7; 0xFF: none).
struct ModelOptions {
    std::uint16_t option = 0;
    std::uint8_t drawing_encodings = 0xFF;
};

namespace texts {
inline constexpr std::string_view drawing_choice = "Drawing choice unavailable";
inline constexpr std::string_view placement_unavailable = "Drawing placement unavailable: ";
inline constexpr std::string_view no_drawing_encoding = "Drawing overlays require GPU ASTC, BC7 or ETC2 compression";
inline constexpr std::string_view drawing_canceled = "Drawing loading canceled";
}  // namespace texts

struct ModelSteps {
    // The resident model of a model entry, or a content failure.
    std::function<korvel_content::ContentResult<model::scene::ResidentGeometry>(
        const Document&, std::uint64_t entry, ModelOptions, const CancelProbe&, const StageProgress&)>
        prepare_model;
    // Where the project lies, or why it cannot be read.
    std::function<std::expected<model::ProjectLocation, std::string>(const Document&)> project_info;
    // The drawings of the document's single-page sheets that can be placed in the model.
    std::function<std::vector<model::drawing::PlaceableDrawing>(const Document&, std::uint64_t entry,
                                                                const CancelProbe&)>
        drawing_geometry;
    std::function<std::expected<model::scene::Scene, std::string>(const model::scene::ResidentGeometry&,
                                                                  const CancelProbe&)>
        build_scene;
    std::function<std::expected<std::shared_ptr<const model::sky_visibility::SkyVisibilityVolume>, std::string>(
        const model::scene::Scene&, const CancelProbe&)>
        sky_visibility;
    // The published resolution of a drawing's picture that fits the encodings and the texture
    // limit, reserved within the GPU memory budget.
    std::function<korvel_content::ContentResult<std::shared_ptr<const void>>(
        const Document&, std::uint64_t sheet, std::uint8_t encodings, std::uint32_t texture_limit, const CancelProbe&)>
        choose_resolution;
    model::drawing::DrawingReads drawings;
};
ModelSteps default_model_steps();

// A SketchUp model's prepared environment as the scene's, its texels shared: as its file's
// settings say (the rotation in degrees; shown as the skybox at the skybox gain when that is
// switched on; lighting the model at the reflection gain when its image-based light is on), or,
// when the description gives no settings, unrotated and both shown and lighting at the neutral
// intensity of 1.
model::scene::SceneEnvironment scene_environment(const korvel_content::sketchup_prepared::PreparedEnvironment& prepared);
// The prepared environments of the SketchUp view data (a `sketchup_prepared::ViewData`, or none)
// as the scene's, in the same order, since the saved views' and the background's indices count
// in it; none when there are none.
std::shared_ptr<const std::vector<model::scene::SceneEnvironment>> scene_environments(const void* view_data);

namespace loading {

struct ProgressHandle;

// What the model's first half (under the lock) hands to the second.
struct PreparedModel {
    model::scene::ResidentGeometry resident;
    std::optional<model::Plane> section_plane;
    std::shared_ptr<const void> sketchup_view;
    model::ProjectLocation place;
    std::shared_ptr<const void> sketchup_prepared;
    std::vector<model::drawing::PlaceableDrawing> drawings;
    std::optional<std::string> name;
    std::uint64_t entry = 0;
};

using SharedScene = std::shared_ptr<const model::scene::Scene>;

// The whole model load: the first half under the session lock, the scene built without it, then
// the unchanged check under the lock again.
std::expected<SharedScene, failure::Failure> load_model(const DocumentSession& session, std::uint64_t entry,
                                                        const std::atomic<bool>& cancel, const ProgressHandle& progress,
                                                        ModelOptions options, const ModelSteps& steps);
// Called with the session lock held.
std::expected<PreparedModel, failure::Failure> prepare_model_in_session(const Document& document, std::uint64_t entry,
                                                                        const std::atomic<bool>& cancel,
                                                                        const ProgressHandle& progress,
                                                                        ModelOptions options, const ModelSteps& steps);
// Called without any lock.
std::expected<SharedScene, failure::Failure> load_model_steps(PreparedModel prepared, const std::atomic<bool>& cancel,
                                                              const ProgressHandle& progress, const ModelSteps& steps);

// Lays drawing `index` of the copy's drawing list into the copy with `mode`, or says why not.
std::optional<std::string> prepare_overlay(model::scene::Scene& copy, const Document& document, std::uint64_t index,
                                           std::uint8_t mode, std::uint8_t encodings, std::uint32_t texture_limit,
                                           const CancelProbe& is_cancelled, const ModelSteps& steps);

}  // namespace loading
}  // namespace korvel_app::reader
