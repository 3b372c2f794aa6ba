#pragma once
// The render world's environment-map probes: an entity of the main world with a
// `GeneratedEnvironmentMapLight` gets its `GeneratedEnvironmentMaps` once its environment cube is
// on the device and the device has filtered it; one with an `AtmosphereEnvironmentMapLight`
// first gets the atmosphere drawn into a cube of its size (`GeneratedEnvironmentCube`), then the
// maps filtered from that. Extraction makes them, from sources the previous frame's preparation
// put on the device, and hands them to the main world's image store under new handles (images
// kept for the render world only, holding no pixels), already prepared: removing such an image
// from the store releases its device image, as for any other. The main world's systems thus see
// a probe's maps in the frame after its cube first reached the device. When the source changes
// (another cube, new pixels under the same handle, another sun) the maps are made again and the
// ones they replace are removed from the store. A device that refuses leaves the probe without
// maps (and logs why once per source).
#include <cstdint>

#include "korvel_render/engine/app.hpp"

namespace korvel_render::engine {

// The side of the diffuse cube a device makes from a source of `side` (the devices of this engine
// keep it at most 16 texels: irradiance holds no detail).
inline std::uint32_t generated_diffuse_side(std::uint32_t side) { return side < 16 ? (side == 0 ? 1 : side) : 16; }

// Adds the probes' extraction after the engine's own (called by the render plug-ins once their
// extraction is in place).
void add_environment_probes(App& app);

}  // namespace korvel_render::engine
