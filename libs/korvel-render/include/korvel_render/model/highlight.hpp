#pragma once
// The element highlight: every model batch of the requested element wears a tinted variant of its
// own standard material, whose glow eases from bright to a resting tint over the first 0.45 s of
// the request while the view redraws at least every 16 ms. Batches that share a base material
// (and whether they are regional highlight entities) share one variant; a variant no batch wears
// leaves the store.
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "korvel_base/clock.hpp"
#include "korvel_render/engine/assets.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/engine/world.hpp"
#include "korvel_render/model/bridge.hpp"

namespace korvel_render::model::highlight {

using Key = std::array<std::uint8_t, 16>;

namespace constants {
inline constexpr float pulse_seconds = 0.45f;
inline constexpr std::chrono::nanoseconds pulse_redraw{16'000'000};
inline constexpr float colour_scale = 0.65f;
inline constexpr float colour_offset = 0.25f;  // on green and blue, in sRGB, after the scale
inline constexpr engine::Colour resting_emissive{0.0f, 0.04f, 0.045f, 1.0f};
inline constexpr engine::Colour pulse_gain{0.0f, 0.06f, 0.07f, 0.0f};
inline constexpr float regional_depth_bias = 2.0f;
}  // namespace constants

// A variant is made once per base material and regional flag.
struct VariantKey {
    engine::Handle<engine::StandardMaterial> base;
    bool regional = false;
    auto operator<=>(const VariantKey&) const = default;
};

// What the system keeps between frames; the clock is injectable.
struct State {
    std::optional<Key> request;
    std::optional<korvel_base::Instant> started;
    std::map<VariantKey, engine::Handle<engine::StandardMaterial>> variants;
    std::shared_ptr<const korvel_base::Clock> clock = korvel_base::system_clock();
};

// The pulse weight t seconds after the request began: (clamp(1 − t ÷ 0.45, 0, 1))².
float pulse_weight(float seconds);
// The variant's emissive colour at pulse weight w.
engine::Colour emissive(float weight);
// The highlight variant of a base material: its sRGB base colour scaled by 0.65 with 0.25 added
// to green and blue, the resting emissive and, for a regional highlight entity, depth bias 2.0.
engine::StandardMaterial variant_of(const engine::StandardMaterial& base, bool regional);

// One frame over every batch (every entity with `SourceSurface`). Gives whether the report was
// written (a redraw request during the pulse). While no request is shown, and none was in the
// last run, no batch can wear anything but its base material and the batches are not visited.
bool sync(const bridge::ModelBridge& bridge, bridge::ModelReport& report,
          engine::Assets<engine::StandardMaterial>& materials, engine::World& world, State& state);

}  // namespace korvel_render::model::highlight
