#pragma once
// Temporal anti-aliasing of the model view: when the model camera carries it, when its history is
// thrown away, and how many presented frames the view keeps drawing so that the history settles.
#include <cstdint>
#include <optional>
#include <vector>

#include "korvel_app/camera.hpp"
#include "korvel_render/engine/app.hpp"
#include "korvel_render/model/bridge.hpp"

namespace korvel_render::model::temporal_aa {

namespace constants {
inline constexpr std::uint8_t settle_frames = 8;
inline constexpr float yaw_tolerance = 0.25f;
inline constexpr float pitch_tolerance = 0.25f;
inline constexpr float target_tolerance = 0.05f;
inline constexpr float distance_tolerance = 0.2f;
}  // namespace constants

// The inputs whose change alters the picture.
struct ViewKey {
    bridge::Environment environment;
    std::vector<std::uint8_t> hidden_sources;
    korvel_app::camera::OrbitView camera;
    std::uint64_t generation = 0;
    std::pair<std::uint32_t, std::uint32_t> size{0, 0};
    bool lit = true;
    bool zones = false;
    bool glass_reflections = false;
    bool operator==(const ViewKey&) const = default;
};

// Whether moving from `old_key` to `new_key` throws the history away.
bool reset_wanted(const ViewKey& old_key, const ViewKey& new_key);

struct State {
    std::optional<ViewKey> key;
    std::uint8_t settle = 0;
};

// The engine's rule: a camera given temporal anti-aliasing settings also gets the jitter and the
// depth and motion-vector prepasses; taking them away takes the jitter and motion vectors too and
// keeps the depth prepass.
void insert_settings(engine::Commands& commands, engine::Entity camera, bool reset);
void remove_settings(engine::Commands& commands, engine::Entity camera);

// Installs the engine's temporal anti-aliasing unless the application already has it.
void install(engine::App& app);

// `model::temporal_aa::sync`.
engine::Result sync(engine::App& app);

}  // namespace korvel_render::model::temporal_aa
