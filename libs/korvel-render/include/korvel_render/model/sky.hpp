#pragma once
// The procedural sky's main-world side: when the model camera carries a sky, its two detail
// textures (embedded, leased and decoded), the sky light that follows the model sun, whether the
// sun stands in view (which animates the solar glare), the glare's phase and redraw pace, and the
// engine's sun disk, hidden while the sky draws a disk of its own.
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvel_base/clock.hpp"
#include "korvel_render/engine/app.hpp"
#include "korvel_render/engine/assets.hpp"
#include "korvel_render/engine/render.hpp"

namespace korvel_render::model::sky {

namespace constants {
inline constexpr float disk_radius = 0.017452406f;   // the sine of one degree
inline constexpr float frustum_margin = 0.35f;       // tangent units on every side
inline constexpr float glare_rate = 0.2617994f;      // π/12 radians per second
inline constexpr std::chrono::nanoseconds glare_redraw{33'000'000};
inline constexpr float disk_intensity = 54.4f;
inline constexpr float disk_epsilon = 1.1920929e-7f;
}  // namespace constants

// The sky's light values; also the per-view uniform of the sky pass.
struct Light {
    std::array<float, 3> sun_direction{0, 1, 0};  // unit, towards the sun, y up
    float stars = 0;
    std::array<float, 3> cloud_color{0, 0, 0};    // linear
    float glare_phase = 0;                        // radians
    float disk_radius = constants::disk_radius;
    bool operator==(const Light&) const = default;
};

// The sky's detail textures on the model camera, with the current light.
struct Detail {
    engine::Handle<engine::Image> clouds;
    engine::Handle<engine::Image> stars;
    Light light;
};

// x²(3 − 2x) on x clamped to 0..1.
float smoothstep(float x);

// The light of a sun at azimuth and altitude in degrees; the glare phase is 0.
Light light_from_sun(float azimuth_degrees, float altitude_degrees);

// Whether the sun direction lies within the view frustum widened by 0.35 tangent units on every
// side. `rotation` is the camera's world rotation (columns: right, up, back); only a perspective
// projection (`fov_y` present) sees it.
struct ViewOf {
    std::array<std::array<float, 3>, 3> rotation{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    std::optional<float> fov_y;  // radians; none: orthographic
    float aspect = 1;
};
bool sun_in_view(const Light& light, const ViewOf& view);

// The glare phase after `elapsed`: it repeats every 24 seconds.
float glare_phase(std::chrono::nanoseconds elapsed);

// Lowers a redraw request to at most 33 ms (none, or a longer one, becomes 33 ms).
void request_glare_redraw(std::optional<std::chrono::nanoseconds>& redraw_after);

// The engine's sun-disk intensity while the model camera has (or lacks) a `Detail`.
inline float disk_target(bool camera_has_detail) { return camera_has_detail ? 0.0f : constants::disk_intensity; }
// Writes the target into the disk only when it lies farther than single-precision epsilon away;
// gives whether it wrote.
bool converge_disk(engine::SunDisk& disk, bool camera_has_detail);

// ---- Detail textures ----

// The embedded KTX 2.0 files of one set: BC4 (`compressed`) or R8.
struct DetailFiles {
    std::span<const std::uint8_t> clouds;
    std::span<const std::uint8_t> stars;
};
DetailFiles embedded_detail(bool compressed);

// One decoded detail texture: its format (KTX2 vkFormat: 139 BC4, 9 R8), side, faces and every
// level's bytes (all faces of a level together), level 0 first.
struct DetailTexture {
    std::uint32_t vk_format = 0;
    std::uint32_t side = 0;
    std::uint32_t faces = 0;
    std::vector<std::vector<std::uint8_t>> levels;
};
// Reads a detail texture of `faces` faces with its full mip chain; BC4 only when `compressed`
// formats are allowed, R8 otherwise. Fails with the reader's text.
std::expected<DetailTexture, std::string> decode_detail(std::span<const std::uint8_t> file, std::uint32_t faces,
                                                        bool compressed);

namespace texts {
inline constexpr std::string_view detail_failed = "Sky detail texture could not be loaded: ";
}

namespace constants {
// A refused lease is asked again this many completion serials later.
inline constexpr std::uint64_t lease_retry = 120;
}  // namespace constants

// The two detail images of a decoded set: the clouds a plane, the stars a cube, their own
// samplers, single-channel and linear.
std::pair<engine::Image, engine::Image> detail_images(DetailTexture clouds, DetailTexture stars);

// What `model::sky::sync` keeps between frames; the clock and the files are injectable.
struct State {
    std::uint64_t retry_serial = 0;  // no texture load before the GPU has passed it
    bool failed = false;             // a broken embedded texture: never tried again
    std::shared_ptr<const korvel_base::Clock> clock = korvel_base::system_clock();
    std::optional<korvel_base::Instant> started;  // the clock's time at the first frame
    DetailFiles (*files)(bool compressed) = embedded_detail;
};

// `model::sky::sync`: the sky on the model camera while the view is live, unpaused, granted
// physical daylight and within its memory budget; fails naming the query, changing nothing,
// without exactly one model camera.
engine::Result sync(engine::App& app);

// `model::sky::sync_disk`: the single model camera and the single model sun; fails naming the
// query when either is missing or doubled, changing nothing.
engine::Result sync_disk(engine::App& app);

}  // namespace korvel_render::model::sky
