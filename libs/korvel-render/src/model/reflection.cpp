// Planar glass reflections: the mirror camera, its capture and the priority of the primary view.
#include "korvel_render/model/reflection.hpp"

#include <cmath>
#include <limits>

#include "korvel_base/vecmath.hpp"
#include "korvel_app/model/scene.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_render/model/environment.hpp"
#include "korvel_render/model/section/material.hpp"
#include "korvel_render/model/section/upload.hpp"
#include "korvel_render/model/target.hpp"
#include "korvel_render/model/upload.hpp"

namespace korvel_render::model::reflection {

namespace {

using engine::Entity;
using engine::Matrix;
using korvel_content::reservation::ResourceCategory;
using korvel_content::reservation::ResourceLifetime;
using Vec3 = std::array<float, 3>;

// A target without an image. Paths that drop the capture hand this to the mirror camera, so it
// does not keep the handle of a removed image.
const engine::RenderTarget no_target{std::nullopt, 1, 1, 1.0f};

using korvel_base::vecmath::dot;
using korvel_base::vecmath::length;
// Matrices are stored column by column: column c starts at index 4·c, so elements 12 to 14 are the
// translation that `position` reads.
Vec3 column(const Matrix& m, int c) { return {m[4 * c], m[4 * c + 1], m[4 * c + 2]}; }
Vec3 position(const Matrix& m) { return {m[12], m[13], m[14]}; }

// The one entity of `First` that carries none of `Without`.
template <class First, class... Without>
std::vector<Entity> without(const engine::World& world) {
    auto out = world.with<First>();
    std::erase_if(out, [&](Entity e) { return (world.has<Without>(e) || ...); });
    return out;
}

// Both no match and several matches are errors that carry the query's text, so a caller never
// works on an arbitrary entity.
template <class First, class... Without>
std::expected<Entity, std::string> single_without(const engine::World& world, std::string_view query) {
    const auto found = without<First, Without...>(world);
    if (found.empty()) return std::unexpected(std::string(query) + ": no entity");
    if (found.size() > 1) return std::unexpected(std::string(query) + ": more than one entity");
    return found.front();
}

// Whether the upload has finished the bridge's scene: nothing failed for its generation, every
// unit is admitted, the appearance is ready and no receipt waits.
bool upload_finished(const upload::Upload& upload, const bridge::ModelBridge& bridge) {
    // Only a failure of the bridge's present generation counts; one left from an earlier
    // generation does not block the reflection.
    if (upload.failed_generation == bridge.generation) return false;
    // The upload may still hold the previous scene, whose finished counts would say nothing about
    // this one, so the scene pointers are compared before the units.
    if (!bridge.scene || upload.current != bridge.scene || !upload.appearance_ready) return false;
    if (upload.admitted_draws != upload.target_units(*bridge.scene)) return false;
    return upload.receipts.empty();
}

// Snapshot of the inputs a capture was rendered with. run_sync compares it with the stored one and
// skips rendering when they are equal, so an input that alters the reflected picture without
// altering the view belongs in here.
Applied applied_inputs(const bridge::ModelBridge& bridge, const std::optional<engine::Handle<engine::Image>>& skybox) {
    return Applied{bridge.environment,
                   bridge.generation,
                   bridge.sky_preview,
                   {bridge.instancing, bridge.frustum_culling, bridge.occlusion_culling, bridge.mipmaps},
                   bridge.texture_detail,
                   skybox};
}

}  // namespace

// ---- Pieces ------------------------------------------------------------------------------------

void spawn(engine::Commands& commands) {
    const Entity camera = commands.spawn();
    commands.insert(camera, MirrorCamera{});
    commands.insert(camera, upload::Name{std::string(texts::camera_name)});
    // The camera starts inactive and without a target; run_sync activates it only in the frames
    // that render a capture.
    commands.insert(camera, engine::Camera{false, limits::camera_order, no_target, std::nullopt});
    commands.insert(camera, engine::Projection{});
    commands.insert(camera, engine::Transform{});
    commands.insert(camera, engine::RenderLayers::layer(limits::layer));
    commands.insert(camera, engine::Hdr{});
    commands.insert(camera, engine::Msaa{1});
    // Without tone mapping and dithering the capture keeps the rendered HDR values, as suits an
    // image that the glass material reads.
    commands.insert(camera, engine::Tonemapping::None);
    commands.insert(camera, engine::DebandDither::Disabled);
    const Entity sun = commands.spawn();
    commands.insert(sun, MirrorSun{});
    // These light values only hold until run_sync copies colour and illuminance from the model's
    // sun.
    commands.insert(sun, engine::DirectionalLight{{1, 1, 1, 1}, 10'000.0f, false, 0.02f, 1.8f, false});
    commands.insert(sun, engine::Transform{});
    commands.insert(sun, engine::RenderLayers::layer(limits::layer));
}

// Divides both sides by the same number, at least 2, chosen so that the longer side ends at 1024
// or less. 1920×1080 gives divisor 2 and 960×540; 3840×2160 gives 3 + 1 = 4 and again 960×540.
// Rounding up keeps a nonzero side at 1 or more.
std::array<std::uint32_t, 2> capture_size(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t side = std::max(width, height);
    // The division is rounded up by testing the remainder; adding 1023 to `side` first could wrap
    // near the 32-bit maximum.
    const std::uint32_t divisor = std::max<std::uint32_t>(2, side / 1024 + (side % 1024 != 0 ? 1 : 0));
    return {width / divisor + (width % divisor != 0 ? 1 : 0), height / divisor + (height % divisor != 0 ? 1 : 0)};
}

// The byte count to reserve for a capture, or nothing on overflow. Two 32-bit sides always fit a
// 64-bit product, so only the multiplication by the pixel size can overflow.
std::optional<std::uint64_t> capture_bytes(std::uint32_t width, std::uint32_t height) {
    std::uint64_t pixels = 0, bytes = 0;
    if (__builtin_mul_overflow(std::uint64_t{width}, std::uint64_t{height}, &pixels)) return std::nullopt;
    if (__builtin_mul_overflow(pixels, limits::bytes_per_pixel, &bytes)) return std::nullopt;
    return bytes;
}

engine::Image capture_image(std::uint32_t width, std::uint32_t height) {
    engine::Image image;
    image.width = width;
    image.height = height;
    image.render_target = true;
    // The reservation is computed from limits::bytes_per_pixel, not from this format, so the two
    // have to change together.
    image.format = resource_memory::TextureFormat::Rgba16Float;
    return image;
}

// Reflects a camera transform in a plane whose normal must have unit length. For the plane x = 2,
// stored as (1, 0, 0, −2), a camera at (5, 0, 0) has k = 2·(5 − 2) = 6 and lands at (−1, 0, 0).
MirroredTransform mirrored_transform(const Plane& plane, const Matrix& m) {
    const Vec3 n{plane[0], plane[1], plane[2]};
    // R(x) = x − 2 (n · x + w) n: the linear part reflects every column, the translation is the
    // reflected camera position.
    auto reflect = [&](const Vec3& v) {
        const float k = 2.0f * dot(n, v);
        return Vec3{v[0] - k * n[0], v[1] - k * n[1], v[2] - k * n[2]};
    };
    MirroredTransform out;
    out.matrix = m;
    // The three axes are directions, so the plane's offset plays no part here; it enters only with
    // the position below.
    for (int c = 0; c < 3; ++c) {
        const Vec3 v = reflect(column(m, c));
        for (int r = 0; r < 3; ++r) out.matrix[4 * c + r] = v[r];
    }
    const Vec3 c = position(m);
    const float k = 2.0f * (dot(n, c) + plane[3]);
    for (int r = 0; r < 3; ++r) out.matrix[12 + r] = c[r] - k * n[r];
    const Vec3 x = column(out.matrix, 0), y = column(out.matrix, 1), z = column(out.matrix, 2);
    const float det = x[0] * (y[1] * z[2] - y[2] * z[1]) - y[0] * (x[1] * z[2] - x[2] * z[1]) + z[0] * (x[1] * y[2] - x[2] * y[1]);
    // A reflection flips the handedness, which lengths alone cannot show. The determinant's sign
    // is therefore put on the x scale: an unscaled, right-handed camera gives (−1, 1, 1).
    out.scale = {det < 0.0f ? -length(x) : length(x), length(y), length(z)};
    return out;
}

// Expresses the world plane in the mirror camera's view space. Reflection negates a point's plane
// value, so the offset is the negated value at the real camera: a camera 3 units in front of the
// glass gives −3, which places the mirror camera behind it.
Plane oblique_plane(const Plane& plane, const Matrix& mirrored, const std::array<float, 3>& camera) {
    const Vec3 n{plane[0], plane[1], plane[2]};
    // A world point p = M′ v: n · p + w = (M′ᵀ n) · v + (the plane's value at the camera).
    Vec3 v{dot(column(mirrored, 0), n), dot(column(mirrored, 1), n), dot(column(mirrored, 2), n)};
    const float l = length(v);
    // A zero or non-finite normal is left as it is, since dividing by its length would only spread
    // the bad value.
    if (l > 0.0f && std::isfinite(l))
        for (float& c : v) c /= l;
    // A mirror seen head-on has a normal along the view axis. Its exact zero in x is replaced, and
    // the new value feeds the corner choice and m[2] in oblique_projection.
    if (v[0] == 0.0f && v[1] == 0.0f) v[0] = limits::flat_normal_x;
    return Plane{v[0], v[1], v[2], -(dot(n, camera) + plane[3])};
}

// Builds a lens whose near limit is the mirror plane, so that geometry between the mirror camera
// and the glass is cut away. With C = (0, 0, −1, −3) and far = 100, cq is 97 and a ≈ 1.031, giving
// m[10] ≈ 0.031 and m[14] ≈ 3.093. A point at z = −3 then gets depth 1 and one at z = −100 depth
// 0.
Matrix oblique_projection(float fov_y, float aspect, float near, float far, const Plane& c) {
    const float f = 1.0f / std::tan(fov_y / 2.0f);
    // Reverse-Z: depth is z / w with w = −z_view. The plain lens has z = near; the oblique one
    // takes z = w − a·(C · v), so depth 1 (the near limit) falls on the plane C, and `a` puts
    // depth 0 at the far corner of the view that lies farthest on the plane's kept side.
    Matrix m{f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, 0, -1, 0, 0, near, 0};
    auto sign = [](float v) { return v > 0.0f ? 1.0f : v < 0.0f ? -1.0f : 0.0f; };
    // The far corner in view space: the signs of the plane's normal pick left or right and bottom
    // or top, and a zero component picks the middle.
    const std::array<float, 4> q{sign(c[0]) * far * aspect / f, sign(c[1]) * far / f, -far, 1.0f};
    const float cq = c[0] * q[0] + c[1] * q[1] + c[2] * q[2] + c[3] * q[3];
    // If even that corner is not on the kept side, no valid scale exists and the plain lens is
    // returned. The negated comparison also catches NaN. With far = 100 and a head-on plane 150
    // units away, cq is −50.
    if (!(cq > 0.0f) || !std::isfinite(cq)) return m;
    const float a = far / cq;
    m[2] = -a * c[0];
    m[6] = -a * c[1];
    m[10] = -1.0f - a * c[2];
    m[14] = -a * c[3];
    return m;
}

// Both parts are needed because each can exist alone: run_sync keeps the capture when no plane is
// chosen, and has a plane but no capture after a refused reservation.
std::optional<section::upload::Mirror> shown_mirror(const Reflection& r) {
    if (!r.chosen || !r.capture) return std::nullopt;
    return section::upload::Mirror{r.chosen->plane, r.capture->image};
}

// Takes the capture out of use but keeps its lease in `retiring` until priority::prepare finds its
// serial passed. Clearing `applied` first, even without a capture, makes the next successful sync
// render again.
engine::Result release_capture(Reflection& r, engine::Assets<engine::Image>& images, const completion::GpuCompletion& clock) {
    r.applied.reset();
    if (!r.capture) return {};
    Capture capture = std::move(*r.capture);
    // The capture leaves `r` before anything can fail, so no error path leaves a handle to the
    // removed image behind.
    r.capture.reset();
    images.remove(capture.image);
    auto moved = capture.lease.advance(ResourceLifetime::PendingRelease);
    // The addition saturates because a wrapped, small serial would count as passed at once and
    // free the lease too early.
    const std::uint64_t serial = completion::saturating_add(clock.submitted->load(), limits::retire_delay);
    clock.raise_wake(serial);
    // The GPU may still read the image, so the lease waits for it even when the ledger refused
    // to move it.
    r.retiring.emplace_back(serial, std::move(capture.lease));
    // The refusal is reported last, with the capture already gone and the lease queued. A second
    // call finds no capture and succeeds.
    if (!moved) return std::unexpected(moved.error().message);
    return {};
}

// The inputs whose change makes priority::prepare drop the capture and hold back the primary view.
// Camera movement is absent: run_sync handles it by rendering into the same capture.
Signature signature_of(const bridge::ModelBridge& b) {
    Signature s;
    // Used only as an identity; comparing signatures does not read the scene.
    s.scene = b.scene.get();
    s.background = b.environment.background;
    s.enhanced_shading = b.environment.enhanced_shading;
    s.options = {b.instancing, b.occlusion_culling, b.mipmaps};
    s.viewport = b.viewport;
    s.samples = b.samples;
    s.edge_smoothing = b.edge_smoothing;
    s.texture_detail = b.texture_detail;
    // Shadow quality counts only while shadows are on and the altitude is above zero. Changing it
    // at altitude −5 leaves the signature equal and the capture in place.
    s.shadow_quality = b.environment.altitude > 0.0f && b.environment.shadows ? b.environment.quality : limits::no_shadows;
    s.sky_preview = b.sky_preview;
    s.lighting = b.lighting;
    return s;
}

// Reports the plane and capture size only when both exist, otherwise the reason for being off,
// with `no_plane` standing in when none was recorded.
korvel_base::json::Value status(const Reflection& r) {
    korvel_base::json::Object out;
    if (r.chosen && r.capture) {
        const auto& p = r.chosen->plane;
        out.insert_or_assign("plane", korvel_base::json::Array{p[0], p[1], p[2], p[3]});
        out.insert_or_assign("plane_index", r.chosen->index);
        out.insert_or_assign("capture", korvel_base::json::Array{r.capture->size[0], r.capture->size[1]});
    } else {
        out.insert_or_assign("off", std::string(r.off.value_or(texts::no_plane)));
    }
    out.insert_or_assign("planes", static_cast<std::uint64_t>(r.planes.size()));
    return out;
}

// ---- The reflection step -----------------------------------------------------------------------

namespace {

// References borrowed for one sync call. `r` is the app's own Reflection, so changes made before
// an early return stay.
struct SyncContext {
    engine::App& app;
    engine::World& world;
    Reflection& r;
    engine::Assets<engine::Image>& images;
    const completion::GpuCompletion& clock;
};

// Switching off: no plane, no capture, the mirror camera without a target; fully also the glass
// planes and the mirror camera's sky.
engine::Result switch_off(SyncContext& c, Entity mirror, bool fully, std::string_view why) {
    c.r.off = why;
    c.r.chosen.reset();
    c.r.view.reset();
    auto released = release_capture(c.r, c.images, c.clock);
    // The target is cleared before the release error is returned, as the image is already removed
    // by then.
    c.world.get<engine::Camera>(mirror)->target = no_target;
    if (!released) return released;
    // Clearing `scene` as well makes run_sync rebuild the planes when the reflection comes back. A
    // partial switch-off keeps them, because they depend on the scene and not on the lens.
    if (fully) {
        c.r.planes.clear();
        c.r.triangles.clear();
        c.r.coverage.clear();
        c.r.scene.reset();
        c.world.commands().remove<engine::Skybox>(mirror);
        c.world.commands().remove<engine::EnvironmentMapLight>(mirror);
    }
    return {};
}

// Goes from cheap checks to costly work: find the cameras, test the reasons to be off, choose a
// plane, secure a capture, and only then set up the mirror camera. Being off is a normal result
// with a reason in `r.off`; errors are kept for failed queries, overflow and ledger moves.
engine::Result run_sync(SyncContext& c) {
    engine::World& world = c.world;
    Reflection& r = c.r;
    const auto& bridge = c.app.get<bridge::ModelBridge>();
    auto& report = c.app.get<bridge::ModelReport>();
    const auto& memory = c.app.get<target::fixed_memory::FixedMemory>();
    const auto& upload = c.app.get<upload::Upload>();
    const auto& target = c.app.get<target::ModelTarget>();

    // 1.
    auto found = engine::single<MirrorCamera, engine::Camera>(world, texts::mirror_camera_query);
    if (!found) return std::unexpected(found.error());
    const Entity mirror = *found;
    // Switched off first, so the early returns before step 7 leave it inactive.
    world.get<engine::Camera>(mirror)->active = false;

    // 2.
    const auto models = without<target::ModelCamera, MirrorCamera>(world);
    std::optional<Entity> model;
    // No model camera or several of them count as inactive rather than as an error.
    if (models.size() == 1 && world.has<engine::Camera>(models.front())) model = models.front();
    std::optional<std::string_view> off;
    // The order matters: `memory.target`, `bridge.scene` and `model` are tested before later tests
    // or steps dereference them.
    if (!memory.target || !memory.target->config.enhanced_shading)
        off = texts::no_hdr;
    else if (!bridge.glass_reflections)
        off = texts::switched_off;
    else if (!bridge.scene)
        off = texts::no_scene;
    else if (!model || !world.get<engine::Camera>(*model)->active)
        off = texts::camera_inactive;
    else if (bridge.lighting != bridge::Lighting::Lit)
        off = texts::unlit;
    else if (korvel_app::model::scene::plane_or_default(*bridge.scene))
        off = texts::section_plane;
    else if (!upload_finished(upload, bridge))
        off = texts::upload_unfinished;
    if (off) return switch_off(c, mirror, true, *off);
    const engine::Projection lens = world.get<engine::Projection>(*model) ? *world.get<engine::Projection>(*model)
                                                                          : engine::Projection{};
    if (!engine::is_perspective(lens)) return switch_off(c, mirror, false, texts::not_perspective);
    const engine::Transform placed = world.get<engine::Transform>(*model) ? *world.get<engine::Transform>(*model)
                                                                          : engine::Transform{};

    // 3.
    const std::uint32_t width = memory.target->config.width, height = memory.target->config.height;
    const auto size = capture_size(width, height);
    // Taken from the full target, not the capture, whose sides are rounded up: 1921×1080 has
    // aspect 1.7787, its 961×540 capture 1.7796.
    const float aspect = height == 0 ? 1.0f : static_cast<float>(width) / static_cast<float>(height);

    // 4.
    bool rebuilt = false;
    if (bridge.scene != r.scene) {
        auto built = planes::build(*bridge.scene);
        r.planes = std::move(built.planes);
        r.triangles = std::move(built.triangles);
        r.coverage.assign(r.planes.size(), 0.0f);
        r.scene = bridge.scene;
        // The old choice holds an index into the replaced plane list and would give the bonus in
        // planes::choose to an unrelated plane.
        r.chosen.reset();
        r.view.reset();
        rebuilt = true;
    }
    const ViewInputs view{bridge.camera, {width, height}};
    const bool rechosen = rebuilt || r.view != view;
    if (rechosen) {
        const Matrix clip = engine::device::multiply(engine::projection_matrix(lens, aspect), engine::affine_inverse(placed.matrix));
        r.coverage = planes::coverage(r.planes.size(), r.triangles, clip, lens.near);
        // Passing the present choice lets choose weight its coverage by limits::kept_bonus, which
        // steadies the mirror between similar planes. The result is oriented so that the camera is
        // on its positive side, as oblique_plane and the clipping need.
        r.chosen = planes::choose(r.planes, r.coverage, position(placed.matrix), r.chosen);
        r.view = view;
    }
    // The capture stays reserved for when a plane comes into view again; clearing `applied` makes
    // sure it is rendered anew then.
    if (!r.chosen) {
        r.off = texts::no_plane;
        r.applied.reset();
        return {};
    }

    // 5.
    auto& camera = *world.get<engine::Camera>(mirror);
    if (!r.capture || r.capture->size != size) {
        if (auto released = release_capture(r, c.images, c.clock); !released) {
            camera.target = no_target;
            return released;
        }
        // Counts the capture released just above too. Resizing in every frame would otherwise pile
        // up images that the GPU has not finished with.
        if (r.retiring.size() >= limits::waiting_captures) {
            r.off = texts::captures_waiting;
            camera.target = no_target;
            return {};
        }
        const auto bytes = capture_bytes(size[0], size[1]);
        if (!bytes) return std::unexpected(std::string(texts::capture_overflow));
        // Memory is reserved before the image is added, so a refusal leaves nothing to undo.
        auto lease = korvel_content::preparation_budget::PreparationBudget(bridge.ledger)
                         .reserve(ResourceCategory::RenderTargets, 0, *bytes);
        if (!lease) {
            // Refused: no capture this frame; the request is repeated in later frames.
            r.off = texts::capture_refused;
            camera.target = no_target;
            return {};
        }
        const auto image = c.images.add(capture_image(size[0], size[1]));
        r.capture = Capture{image, std::move(*lease), size,
                            completion::saturating_add(c.clock.submitted->load(), limits::ready_delay)};
    } else if (r.capture->ready_serial <= c.clock.release_limit()) {
        // Reached only by a capture from an earlier sync with an unchanged size, once the release
        // limit has come up to its ready serial.
        if (auto moved = r.capture->lease.advance(ResourceLifetime::Retained); !moved)
            return std::unexpected(moved.error().message);
    }
    r.off.reset();

    // 6.
    const bool ready = r.applied && target.is_presented() && c.clock.pipelines_ready->load(std::memory_order_acquire);

    // 7.
    std::optional<engine::Handle<engine::Image>> skybox;
    if (const auto* s = world.get<engine::Skybox>(*model)) skybox = s->image;
    const Applied current = applied_inputs(bridge, skybox);
    // Nothing has changed, so the existing picture is kept and the mirror camera stays inactive
    // from step 1. A pending atmosphere forces rendering even with equal inputs.
    if (!rechosen && r.applied && *r.applied == current && ready && !target.atmosphere_pending) return {};
    // 7.1, 7.3
    camera.active = true;
    camera.clear = engine::Colour{0, 0, 0, 1};
    camera.target = engine::RenderTarget{r.capture->image, size[0], size[1], 1.0f};
    // 7.2
    const auto mirrored = mirrored_transform(r.chosen->plane, placed.matrix);
    const Plane near_plane = oblique_plane(r.chosen->plane, mirrored.matrix, position(placed.matrix));
    const float far = korvel_app::camera::projection_extent(bridge.camera, bridge.scene->scale, aspect).far;
    world.insert(mirror, engine::Transform{mirrored.matrix});
    world.insert(mirror, engine::Projection{lens.fov_y, lens.near,
                                            oblique_projection(lens.fov_y, aspect, lens.near, far, near_plane)});
    // 7.4
    auto& commands = world.commands();
    if (const auto* ambient = world.get<engine::AmbientLight>(*model)) commands.insert(mirror, *ambient);
    // The model's own skybox comes first, then the third atmosphere image if there is one.
    // Otherwise the component is removed, or a sky from an earlier frame would stay in the
    // reflection.
    if (const auto* s = world.get<engine::Skybox>(*model))
        commands.insert(mirror, *s);
    else if (target.atmosphere_images.size() > 2)
        commands.insert(mirror, engine::Skybox{target.atmosphere_images[2], 1.0f});
    else
        commands.remove<engine::Skybox>(mirror);
    const auto* exposure = world.get<engine::Exposure>(*model);
    commands.insert(mirror, exposure ? *exposure : engine::Exposure{limits::default_ev100});
    // 7.5
    if (const auto* light = world.get<engine::EnvironmentMapLight>(*model))
        commands.insert(mirror, *light);
    else
        commands.remove<engine::EnvironmentMapLight>(mirror);
    // 7.6
    auto model_sun = single_without<environment::ModelSun, MirrorSun, MirrorCamera>(world, texts::model_sun_query);
    if (!model_sun) return std::unexpected(model_sun.error());
    auto mirror_sun = single_without<MirrorSun, MirrorCamera, target::ModelCamera>(world, texts::mirror_sun_query);
    if (!mirror_sun) return std::unexpected(mirror_sun.error());
    // Only colour and illuminance follow the model's sun; the shadow settings are fixed, so the
    // mirror's sun casts none.
    engine::DirectionalLight light;
    if (const auto* from = world.get<engine::DirectionalLight>(*model_sun)) {
        light.colour = from->colour;
        light.illuminance = from->illuminance;
    }
    light.shadows = false;
    light.contact_shadows = false;
    light.depth_bias = 0.02f;
    light.normal_bias = 1.8f;
    world.insert(*mirror_sun, light);
    if (const auto* t = world.get<engine::Transform>(*model_sun)) world.insert(*mirror_sun, *t);
    // 7.7
    r.applied = current;
    // `ready` was computed before `applied` was stored, so the first render after a release always
    // asks for another frame. Rendering repeats until the target is presented and the pipelines
    // are ready.
    if (!ready) report.redraw_after = std::chrono::nanoseconds{0};
    return {};
}

}  // namespace

// Runs the step and publishes its status even when it failed; the error is returned afterwards.
engine::Result sync(engine::App& app) {
    SyncContext c{app, app.world(), app.get<Reflection>(), app.get<engine::Assets<engine::Image>>(),
                  app.get<completion::GpuCompletion>()};
    auto result = run_sync(c);
    auto& report = app.get<bridge::ModelReport>();
    // Diagnostics of another kind are replaced by an object, because the result of if_object() is
    // dereferenced next.
    if (!report.diagnostics.is_object()) report.diagnostics = korvel_base::json::Object{};
    report.diagnostics.if_object()->insert_or_assign("reflection", status(c.r));
    app.mark_changed<Reflection>();
    app.mark_changed<bridge::ModelReport>();
    return result;
}

// ---- The priority of the primary view ----------------------------------------------------------

namespace priority {

// Frees leases the GPU is done with, then compares signatures. A change drops the capture and
// keeps the primary view off until `retiring` is empty, so the old capture's memory is returned
// first.
engine::Result prepare(engine::App& app) {
    auto& r = app.get<Reflection>();
    const auto& bridge = app.get<bridge::ModelBridge>();
    const auto& clock = app.get<completion::GpuCompletion>();
    auto& images = app.get<engine::Assets<engine::Image>>();
    // 1.
    const std::uint64_t limit = clock.release_limit();
    // With a limit of 40, an entry with serial 38 is released and erased while one with 41 stays.
    std::erase_if(r.retiring, [&](auto& entry) {
        if (entry.first > limit) return false;
        entry.second.release();
        return true;
    });
    // 2, 3.
    const Signature now = signature_of(bridge);
    // An absent signature counts as a change, but with nothing retiring the first call does not
    // hold the view.
    engine::Result released;
    if (!r.signature || *r.signature != now) {
        if (r.capture) {
            auto& materials = app.get<section::SectionMaterials>();
            // Handles are collected first and changed afterwards, so get_mut does not run during
            // the walk over the store. Materials let go of the image before release_capture
            // removes it.
            std::vector<engine::Handle<section::SectionMaterial>> showing;
            for (const auto& [handle, material] : materials.all())
                if (material.extension.mirror == r.capture->image) showing.push_back(handle);
            for (const auto& handle : showing) {
                auto* material = materials.get_mut(handle);
                material->extension.mirror.reset();
                material->extension.mirror_plane = {0, 0, 0, 0};
            }
        }
        // A lease the ledger refused to move still waits in `retiring`, so the view is held all
        // the same; the refusal is returned once the cameras are off.
        released = release_capture(r, images, clock);
        // Any waiting lease holds the view, including one left by an earlier resize.
        r.pending = !r.retiring.empty();
    } else if (r.pending) {
        // Without a change of signature a hold can only end, not begin: a resize alone fills
        // `retiring` but does not switch the view off.
        r.pending = !r.retiring.empty();
    }
    // 4.
    r.signature = now;
    app.mark_changed<Reflection>();
    // 5.
    if (r.pending) {
        engine::World& world = app.world();
        // With the model camera inactive, a sync that follows cannot get past its camera checks
        // and make a new capture. The immediate redraw keeps frames coming, so that a later call
        // can end the hold.
        for (Entity e : world.with<engine::Camera>())
            if (world.has<target::ModelCamera>(e) || world.has<MirrorCamera>(e)) world.get<engine::Camera>(e)->active = false;
        app.get<bridge::ModelReport>().redraw_after = std::chrono::nanoseconds{0};
    }
    return released;
}

// False from a signature change that leaves leases waiting until a later `prepare` finds them all
// released.
bool primary_ready(const Reflection& reflection) { return !reflection.pending; }

}  // namespace priority

}  // namespace korvel_render::model::reflection
