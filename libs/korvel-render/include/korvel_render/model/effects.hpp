#pragma once
// The model camera's effects: the device probe (`Capabilities`), the per-frame decision of high
// dynamic range, SMAA, ambient occlusion, bloom, colour grading, tone mapping, dithering and the
// image-based ambient light from the admitted reservation, and the "shading" record of what is in
// effect.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "korvel_base/json_value.hpp"
#include "korvel_render/engine/app.hpp"
#include "korvel_render/engine/assets.hpp"
#include "korvel_render/engine/device.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/model/target/fixed_memory.hpp"

namespace korvel_render::model::effects {

using Capabilities = target::fixed_memory::Capabilities;

// The user's edge-smoothing choice as the bridge carries it.
enum class EdgeSmoothing : std::uint8_t { Automatic = 0, Off = 1, Sample2 = 2, Sample4 = 3, Sample8 = 4, Smaa = 5, Taa = 6 };

// The effects this engine draws; the probe grants no other, whatever the device offers.
struct EngineEffects {
    bool ambient_occlusion = true;
    bool atmosphere = true;
    bool bloom = true;
};
inline constexpr EngineEffects engine_effects{};

// What a device offers, by its limits alone.
Capabilities offered(const engine::device::EffectLimits& limits);
// The probe: what the device offers and this engine draws; all false without a device.
Capabilities probe(const engine::device::Device* device, EngineEffects drawn = engine_effects);

namespace texts {
inline constexpr std::string_view diffuse_missing = "Diffuse environment image is missing";
}

// The frame's decisions.
struct Decisions {
    bool active = false;
    bool hdr = false;
    bool smaa = false;
    bool ssao = false;
    bool physical = false;
    std::uint32_t bloom_mip = 0;
    std::string_view label = "off";
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    bool operator==(const Decisions&) const = default;
};
// `reservation` is the admitted reservation of an active view, none otherwise.
Decisions decide(const std::optional<target::fixed_memory::TargetConfig>& reservation, std::uint8_t edge_smoothing,
                 const Capabilities& capabilities);

// The bloom max mip dimension for a render height.
std::uint32_t bloom_mip(bool physical, bool rg11b10_renderable, std::uint32_t height);

// smoothstep(clamp((altitude + 8) / 14, 0, 1)).
float day_factor(float altitude_degrees);
// clamp(round(32 d), 0, 255).
std::uint8_t day_level(float altitude_degrees);

engine::ColorGrading grading(bool hdr, bool physical, float altitude_degrees);

// The daylight cube: 16 × 16 texels per face, faces +X, −X, +Y, −Y, +Z, −Z.
inline constexpr std::uint32_t daylight_face = 16;
std::array<float, 4> daylight_texel(std::uint8_t level, bool physical, std::uint32_t face, std::uint32_t x, std::uint32_t y);
engine::Image daylight_cube(std::uint8_t level, bool physical);
// The gradient cube of one sRGB texel per face: up, the four sides, down.
engine::Image gradient_cube();

// The "shading" record.
korvel_base::json::Value shading(bool requested, const Decisions& d);

// The state `model::effects::sync` keeps.
struct State {
    std::optional<engine::Handle<engine::Image>> diffuse;
    std::optional<engine::Handle<engine::Image>> specular;
    std::uint8_t level = 0;
    std::optional<bool> physical;
};

// `model::effects::configure`: the probe over the render world's device.
engine::Result configure(engine::App& app);
// `model::effects::sync`.
engine::Result sync(engine::App& app);
// `model::effects::release_bloom_textures` (render world, after rendering): the device frees
// bloom's textures at once when the views that held them no longer have bloom.
engine::Result release_bloom_textures(engine::App& render);

}  // namespace korvel_render::model::effects
