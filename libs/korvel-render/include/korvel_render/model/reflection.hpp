#pragma once
// Planar glass reflections: the mirror camera ("Planar glass reflection") renders the scene
// mirrored in the chosen glass plane into a capture image at reduced size, only when what it
// shows has changed; the glazing materials blend that capture in. The capture takes its memory
// from the model view's budget, so a change of the view's rendering inputs first gives the
// capture up and holds the rest of the presentation back until the GPU has returned it (the
// priority of the primary view).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvel_app/camera.hpp"
#include "korvel_content/reservation.hpp"
#include "korvel_render/completion.hpp"
#include "korvel_render/engine/app.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/model/bridge.hpp"
#include "korvel_render/model/reflection/planes.hpp"

namespace korvel_render::model::section::upload {
struct Mirror;
}

namespace korvel_render::model::reflection {

using Plane = planes::Plane;
using Lease = korvel_content::reservation::Lease;

namespace limits {
inline constexpr std::int32_t camera_order = -2;
inline constexpr std::uint32_t layer = 3;              // the mirror's world
inline constexpr std::uint64_t bytes_per_pixel = 28;   // device bytes a capture pixel takes
inline constexpr std::uint64_t retire_delay = 5;       // a released capture waits this many submissions
inline constexpr std::uint64_t ready_delay = 2;        // a new capture counts as resident after these
inline constexpr std::size_t waiting_captures = 4;     // while this many wait, no new capture is made
inline constexpr float default_ev100 = 9.7f;
inline constexpr float flat_normal_x = 1.1920929e-7f;  // the oblique plane's x when it has no x or y
inline constexpr std::uint8_t no_shadows = 255;        // the signature's shadow quality without shadows
}  // namespace limits

namespace texts {
inline constexpr std::string_view camera_name = "Planar glass reflection";
inline constexpr std::string_view mirror_camera_query = "model::reflection::sync::MirrorCamera";
inline constexpr std::string_view mirror_sun_query = "model::reflection::sync::MirrorSun";
inline constexpr std::string_view model_sun_query = "model::reflection::sync::ModelSun";
inline constexpr std::string_view capture_overflow = "Planar reflection capture size overflow";
// Why no capture is made, as the status shows it.
inline constexpr std::string_view switched_off = "glass reflections are off";
inline constexpr std::string_view no_hdr = "no HDR allowance";
inline constexpr std::string_view no_scene = "no scene";
inline constexpr std::string_view camera_inactive = "model camera inactive";
inline constexpr std::string_view unlit = "unlit";
inline constexpr std::string_view upload_unfinished = "upload unfinished";
inline constexpr std::string_view section_plane = "section plane";
inline constexpr std::string_view not_perspective = "orthographic camera";
inline constexpr std::string_view no_plane = "no glass plane in view";
inline constexpr std::string_view captures_waiting = "released captures still waiting";
inline constexpr std::string_view capture_refused = "capture memory refused";
}  // namespace texts

// Markers of the mirror camera and the sun that lights the mirror's world.
struct MirrorCamera {};
struct MirrorSun {};

// The inputs of the last mirror-camera update.
struct Applied {
    bridge::Environment environment;
    std::uint64_t generation = 0;
    std::optional<std::uint8_t> sky_preview;
    std::array<bool, 4> options{};  // instancing, frustum culling, occlusion culling, mipmaps
    std::uint8_t texture_detail = 0;
    std::optional<engine::Handle<engine::Image>> skybox;  // the model camera's
    bool operator==(const Applied&) const = default;
};

// The view for which the coverage was last measured.
struct ViewInputs {
    korvel_app::camera::OrbitView camera;
    std::array<std::uint32_t, 2> size{};
    bool operator==(const ViewInputs&) const = default;
};

struct Capture {
    engine::Handle<engine::Image> image;
    Lease lease;
    std::array<std::uint32_t, 2> size{};
    std::uint64_t ready_serial = 0;
};

// The rendering inputs the priority step compares from frame to frame.
struct Signature {
    const bridge::Scene* scene = nullptr;  // identity only
    std::uint8_t background = 0;
    bool enhanced_shading = false;
    std::array<bool, 3> options{};  // instancing, occlusion culling, mipmaps
    bridge::Viewport viewport;
    std::uint32_t samples = 0;
    std::uint8_t edge_smoothing = 0;
    std::uint8_t texture_detail = 0;
    std::uint8_t shadow_quality = limits::no_shadows;
    std::optional<std::uint8_t> sky_preview;
    bridge::Lighting lighting = bridge::Lighting::Lit;
    bool operator==(const Signature&) const = default;
};

// The reflections' state (main world), created empty with the renderer.
struct Reflection {
    std::optional<planes::Chosen> chosen;
    std::optional<Applied> applied;
    std::optional<ViewInputs> view;
    std::optional<Capture> capture;
    std::optional<Signature> signature;
    std::vector<Plane> planes;
    std::vector<planes::Triangle> triangles;
    std::vector<float> coverage;
    std::vector<std::pair<std::uint64_t, Lease>> retiring;  // release serial and lease, oldest first
    std::shared_ptr<const bridge::Scene> scene;
    bool pending = false;  // a released capture holds the primary presentation back
    // Why the last frame made no capture, for the status; none while a capture is shown.
    std::optional<std::string_view> off;
};

// The render world's copy: the mirror cameras active this frame.
struct ExtractedMirrorCameras {
    std::vector<std::pair<engine::Entity, MirrorCamera>> cameras;
};

// Queues the spawning of the mirror camera (inactive, no target) and the mirror sun.
void spawn(engine::Commands& commands);

// The capture's size for an admitted render size: each side divided by max(2, ⌈long side ÷
// 1024⌉), rounded up.
std::array<std::uint32_t, 2> capture_size(std::uint32_t width, std::uint32_t height);
// Its device bytes (28 a pixel), or none on overflow.
std::optional<std::uint64_t> capture_bytes(std::uint32_t width, std::uint32_t height);
// The capture image: a render target of RGBA 16-bit floats.
engine::Image capture_image(std::uint32_t width, std::uint32_t height);

// The mirror formula. The mirrored camera transform R · M, with its scale (x negative, as the
// reflection turns the handedness), and the projection with the oblique near plane.
struct MirroredTransform {
    engine::Matrix matrix{};
    std::array<float, 3> scale{};
    bool operator==(const MirroredTransform&) const = default;
};
MirroredTransform mirrored_transform(const Plane& plane, const engine::Matrix& camera);
// The plane in the mirror camera's view space: its normal normalised, its offset the plane's
// value at the mirror camera; x becomes 1.1920929e-7 when the normal has no x or y.
Plane oblique_plane(const Plane& plane, const engine::Matrix& mirrored, const std::array<float, 3>& camera);
// A reverse-Z perspective whose near plane is `view_plane` (kept where it is ≥ 0) and whose far
// plane passes through the far corner of the view at `far`.
engine::Matrix oblique_projection(float fov_y, float aspect, float near, float far, const Plane& view_plane);

// The plane and capture the glazing materials show, while both exist.
std::optional<section::upload::Mirror> shown_mirror(const Reflection& reflection);

// Gives the capture up: its image leaves the store, its lease moves to the retiring stage and
// waits for the GPU to complete serial `submitted` + 5. A lease the ledger refuses to move waits
// all the same (the GPU may still read the image) and the refusal is returned. `applied` is
// cleared in every case, so the next capture is rendered afresh.
engine::Result release_capture(Reflection& reflection, engine::Assets<engine::Image>& images,
                               const completion::GpuCompletion& clock);

// The presentation chain's reflection step (main world, every frame).
engine::Result sync(engine::App& app);

namespace priority {
// Second in the presentation chain: returns released capture memory the GPU is done with, and
// gives the capture up whenever the rendering inputs change; holds every model camera inactive
// while given-up memory is still out.
engine::Result prepare(engine::App& app);
// The chain's run condition: no given-up capture memory is out.
bool primary_ready(const Reflection& reflection);
}  // namespace priority

// The rendering inputs of a bridge as the priority step compares them.
Signature signature_of(const bridge::ModelBridge& bridge);

// {"plane": [x, y, z, w], "capture": [width, height]} while a capture is shown, else {"off": why}.
korvel_base::json::Value status(const Reflection& reflection);

}  // namespace korvel_render::model::reflection
