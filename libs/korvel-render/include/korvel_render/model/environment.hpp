#pragma once
// The model view's lighting and background: the model sun's direction, colour, illuminance and
// shadows, the camera's ambient light and clear colour, the cube the skybox shows (a procedural
// sky or gradient, a model's own environment picture, or a built-in sky preview) and the
// environment record that lights the model with its own picture.
#include <array>
#include <memory>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_render/engine/app.hpp"
#include "korvel_render/engine/assets.hpp"
#include "korvel_render/engine/render.hpp"

namespace korvel_render::model::bridge {
struct ModelBridge;
struct ModelReport;
}  // namespace korvel_render::model::bridge
namespace korvel_render::model::target::fixed_memory {
struct FixedMemory;
}
namespace korvel_render::completion {
struct GpuCompletion;
}
namespace korvel_app::model::scene {
struct Scene;
}

namespace korvel_render::model::environment {

// Marks the one model sun entity.
struct ModelSun {};

namespace background {
inline constexpr std::uint8_t white = 0, black = 1, gray = 2, sky = 3, gradient = 4, environment = 5;
}

namespace constants {
inline constexpr std::uint32_t procedural_face = 64;
inline constexpr std::uint32_t environment_face = 512;
inline constexpr std::uint64_t procedural_host = 294'912, procedural_device = 98'304;
inline constexpr std::uint64_t environment_host = 37'748'736, environment_device = 12'582'912,
                               environment_device_lit = 46'186'496;
inline constexpr std::uint64_t preview_host = 18'874'368, preview_device = 6'291'456;
inline constexpr float skybox_brightness = 998.0956f;      // 1 ÷ 0.001001908
inline constexpr float skybox_scale = 0.001001908f;
inline constexpr std::uint32_t largest_picture_side = 65'535;
}  // namespace constants

namespace texts {
inline constexpr std::string_view unknown_preview = "Unknown sky preview";
inline constexpr std::string_view preview_dimensions = "Unexpected sky preview dimensions";
inline constexpr std::string_view preview_failed = "Sky preview could not be displayed: ";
inline constexpr std::string_view environment_failed = "Model environment could not be displayed: ";
}  // namespace texts

// ---- Lighting values ----

struct LightingInputs {
    float azimuth = 0;   // degrees
    float altitude = 0;  // degrees
    float illuminance = 0;
    float ambient = 0;
    bool unlit = false;
    bool physical = false;
    bool hdr = false;
};
struct LightingValues {
    std::array<float, 3> direction{0, -1, 0};  // where the sunlight travels
    float illuminance = 0;                     // E
    float ambient = 0;                         // A, before the camera's hdr factor
    engine::Colour sun_colour{1, 1, 1, 1};     // linear
    float camera_ambient = 0;                  // A × 0.45 with hdr, else A
    engine::Colour ambient_colour{1, 1, 1, 1}; // linear
    float day = 0, twilight = 0;
};
LightingValues lighting(const LightingInputs& in);

// The sun's cascades: scene radius (none without a scene) and the granted cascade count (none
// without a shadow grant).
engine::CascadeShadows cascades(std::optional<float> scene_radius, std::optional<std::uint32_t> granted_cascades);

// The camera's clear colour for a background (linear, opaque).
engine::Colour clear_colour(std::uint8_t background, bool hdr, bool physical);


// ---- Cubes ----

// The unit direction of texel (column i, row j) of face f of an N × N cube face.
std::array<float, 3> face_direction(std::uint32_t face, std::uint32_t i, std::uint32_t j, std::uint32_t n);

// The procedural 64 × 64 cube of the Sky (`gradient` false) or Gradient background: six faces
// of sRGB RGBA8 stacked top to bottom in face order.
std::vector<std::uint8_t> procedural_cube(float azimuth_degrees, float altitude_degrees, bool gradient,
                                          std::uint32_t face = constants::procedural_face);
// One texel's colour (0..1 before quantisation) for a direction.
std::array<float, 3> procedural_colour(const std::array<float, 3>& d, const std::array<float, 3>& sun, float sun_height,
                                       bool gradient);

// A model's own environment picture: RGBE words (red, green and blue mantissa bytes, then the
// shared exponent, lowest byte first), its rotation in degrees and how the model shows it. The
// words are its own (`rgbe`) or, for a scene's picture, shared with the scene (`shared`).
struct EnvironmentPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> rgbe;
    std::shared_ptr<const std::vector<std::uint32_t>> shared;
    float rotation = 0;
    std::uint64_t identity = 0;
    std::optional<float> skybox_intensity;  // set: shown as the skybox
    std::optional<float> light_intensity;   // set: lights the model

    std::span<const std::uint32_t> words() const { return shared ? std::span<const std::uint32_t>(*shared) : rgbe; }
};

// Linear RGB of an RGBE word; exponent 0 is black.
std::array<float, 3> decode_rgbe(std::uint32_t word);

// The picture's sides after 0 → 1 and the cap of 65,535; the picture is usable only when it holds
// exactly their product in words.
std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> usable_size(const EnvironmentPicture& picture);

// The picture converted to a cube of `face` × `face` texels per face (RGBA16 float, faces stacked
// top to bottom), or why it cannot be shown.
struct EnvironmentCube {
    std::uint32_t face = 0;
    std::vector<std::uint8_t> rgba16f;
    float mean_luminance = 0;
};
// Where every texel of a cube of `face` texels a side looks, as the two angles a picture is read
// by: the longitude atan2(−z, x) and the angle from straight up acos(y) of its direction. They
// depend on the face's size alone, not on the picture, its size or its turn, so that a cube's
// angles made once serve every picture converted at that size (2 × 4 bytes a texel: 12.6 MB for
// a model environment's cube).
struct CubeAngles {
    // An allocator that leaves the angles unset until they are made or read: every one is
    // written before it is read, and setting 12.6 MB first would cost as much as reading them.
    template <class T>
    struct Unset : std::allocator<T> {
        template <class U>
        struct rebind {
            using other = Unset<U>;
        };
        Unset() = default;
        template <class U>
        Unset(const Unset<U>&) noexcept {}
        template <class U>
        void construct(U* at) noexcept {
            ::new (static_cast<void*>(at)) U;
        }
        template <class U, class... Args>
        void construct(U* at, Args&&... args) {
            ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
        }
    };
    std::uint32_t face = 0;
    std::vector<std::array<float, 2>, Unset<std::array<float, 2>>> angles;  // face after face, row after row
};
// The angles of a cube of `face` texels a side, made on every core; none when a helper failed.
std::shared_ptr<const CubeAngles> cube_angles(std::uint32_t face);
// The same on the calling thread and at most `helpers` others: the angles are the same bits
// however many threads make them.
std::shared_ptr<const CubeAngles> cube_angles(std::uint32_t face, std::size_t helpers);
// The angles of a cube of `face` texels a side kept in `folder` between runs (the program's
// cache folder's environment folder, beside the filtered maps and pruned with them): loaded from
// its file when it is whole, of this face's size and format and its checksum holds, else made on
// every core (a file that is not so is removed) and kept there whole. The angles are the same
// either way; none when a helper failed.
std::shared_ptr<const CubeAngles> kept_cube_angles(std::uint32_t face, const std::filesystem::path& folder);
// The two halves of `kept_cube_angles`: the angles of `face` loaded from `folder` (none when
// there is no whole file of them: one that is not so is removed), and `angles` kept there whole
// (a folder that cannot hold them keeps nothing, and the next run makes them again).
std::shared_ptr<const CubeAngles> read_kept_angles(std::uint32_t face, const std::filesystem::path& folder);
void keep_cube_angles(const CubeAngles& angles, const std::filesystem::path& folder);
// The file in `folder` that keeps the angles of a cube of `face` texels a side.
std::filesystem::path kept_angles_file(const std::filesystem::path& folder, std::uint32_t face);
// The largest cube side whose angles are kept on disk (a file of 2 × 4 bytes a texel).
inline constexpr std::uint32_t largest_kept_angles_face = 2048;
// The conversion reads the angles it is given when they are of its face's size, else makes its
// own on the way and hands them to `made` (when given) for the next picture; the texels are the
// same either way.
std::expected<EnvironmentCube, std::string> convert_environment(const EnvironmentPicture& picture,
                                                                std::uint32_t face = constants::environment_face,
                                                                const CubeAngles* angles = nullptr,
                                                                std::shared_ptr<const CubeAngles>* made = nullptr);
// The sin-weighted mean luminance of a usable picture.
float mean_luminance(const EnvironmentPicture& picture);

// Half-precision bits of a float (round to nearest even).
std::uint16_t to_half(float value);
// `to_half` of each of `in`, into `out` (as long); with the processor's own conversion where it
// has one, the same bits as `to_half` for every float.
void to_halves(std::span<const float> in, std::span<std::uint16_t> out);

// ---- The environment record ----

struct EnvironmentRecord {
    std::optional<float> skybox_intensity;
    std::optional<float> light_intensity;
    std::optional<engine::Handle<engine::Image>> cube;
    std::uint64_t identity = 0;
    float mean_luminance = 0;
    bool operator==(const EnvironmentRecord&) const = default;
};

// ---- The background manager ----

// The bridge values the procedural cube was made from.
struct ProceduralKey {
    std::uint8_t background = 0;
    float azimuth = 0, altitude = 0, illuminance = 0, ambient = 0;
    bool shadows = false, enhanced_shading = false;
    std::uint8_t quality = 0;
    std::optional<std::uint64_t> image;
    bool operator==(const ProceduralKey&) const = default;
};

struct BackgroundState {
    std::optional<engine::Handle<engine::Image>> image;
    std::optional<ProceduralKey> procedural;
    std::optional<std::uint64_t> environment_mark;
    float environment_luminance = 0;
    // The angles of the model environment's cube, kept with its lease (which has room for them
    // beside the cube) for the next picture converted, given back with the background.
    std::shared_ptr<const CubeAngles> environment_angles;
    // Where the angles are kept between runs (the host names the program's cache folder's
    // environment folder); none: each run's first conversion makes them.
    std::optional<std::filesystem::path> angles_folder;
    std::optional<std::uint8_t> preview;               // the preview shown, or tried
    std::vector<std::uint64_t> warned;                 // environments already warned about
    std::optional<EnvironmentRecord> pending;
};

// What the background step sets on the camera.
struct SkyboxChoice {
    std::optional<engine::Handle<engine::Image>> image;
    float brightness = constants::skybox_brightness;
};

// The preview pictures: index → decoded 512 × 3072 picture (six 512 × 512 faces stacked top to
// bottom in face order, alpha 255), or why not.
using PreviewSource = std::expected<engine::Image, std::string> (*)(std::uint8_t index);

// The built-in sky pictures: ten baseline JPEG files embedded in the program, offered under
// these names.
inline constexpr std::array<std::string_view, 10> preview_names{
    "Kloofendal 48d Partly Cloudy", "Kloppenheim 06", "Belfast Sunset", "Autumn Field",        "Overcast Soil",
    "Citrus Orchard Road",          "Sunflowers",     "Industrial Sunset", "Mud Road",         "Evening Road 01"};
// The embedded file of picture `index` (below 10).
std::span<const std::uint8_t> embedded_preview(std::uint8_t index);
// Decodes one preview file: "Unexpected sky preview dimensions" before any pixel is decoded when
// it is not 512 × 3072, else the decoder's text on failure.
std::expected<engine::Image, std::string> decode_preview(std::span<const std::uint8_t> file);
// Built-in picture `index`: "Unknown sky preview" from 10 on.
std::expected<engine::Image, std::string> built_in_preview(std::uint8_t index);

struct BackgroundInputs {
    const bridge::ModelBridge& bridge;
    bridge::ModelReport& report;
    target::fixed_memory::FixedMemory& memory;
    const completion::GpuCompletion& clock;
    engine::Assets<engine::Image>& images;
    std::span<const EnvironmentPicture> environments;  // the scene's own
    bool physical = false;
    PreviewSource previews = built_in_preview;
};
// One frame of the background while the view is live: the skybox to show (its image none: no
// skybox), none when the camera's skybox stays as it is this frame, or the error that ends the
// system.
std::expected<std::optional<SkyboxChoice>, std::string> background_step(BackgroundInputs in, BackgroundState& state);
// Leaving the live view: the image goes, the lease retires.
std::expected<void, std::string> release_background(target::fixed_memory::FixedMemory& memory,
                                                     const completion::GpuCompletion& clock,
                                                     engine::Assets<engine::Image>& images, BackgroundState& state);

// The scene's environment pictures as the background step reads them, made once per list of the
// scene's (their words shared, not copied), each with an identity of its own for this process.
struct ScenePictures {
    const void* source = nullptr;  // the scene's list they were made from
    std::shared_ptr<const void> keep;  // holds that list alive, so that its address is not reused
    std::vector<EnvironmentPicture> pictures;
};

// The scene's environment pictures for the background step: those made before while the scene's
// list is the same one, else made anew from it (none without one).
std::span<const EnvironmentPicture> scene_pictures(const korvel_app::model::scene::Scene& scene, ScenePictures& made);

// The system's local state.
struct State {
    BackgroundState background;
    PreviewSource previews = built_in_preview;
    ScenePictures scene_pictures;
};

// `model::environment::sync`.
engine::Result sync(engine::App& app);

}  // namespace korvel_render::model::environment
