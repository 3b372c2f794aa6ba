#pragma once
// The memory of a model scene: the upper bound taken from the resident model before anything is
// built (so that admission can refuse an oversized model early), and the measure of the finished
// scene by the capacities it holds, each shared object counted once.

#include <cstdint>
#include <expected>
#include <string>

#include "korvel_app/model/scene.hpp"

namespace korvel_app::model::scene_memory {

inline constexpr std::string_view overflow_text = "Model geometry allocation overflow";
inline constexpr std::string_view missing_definition_text = "Missing shared definition";

// The meshes a definition is cut into: every gap and material range in runs of at most 43,690
// triangles; or "Invalid material triangle range".
std::expected<std::uint64_t, std::string> piece_count(const korvel_vuve::model::ModelDefinition& definition);

// An upper bound of the bytes of the scene built from the model (also the geometry budget of
// its meshes), read from list lengths, ranges and flags only.
std::expected<std::uint64_t, std::string> estimate(const korvel_vuve::model::ResidentModel& model);

// The bytes of an appearance by its list capacities.
std::expected<std::uint64_t, std::string> appearance_bytes(const korvel_vuve::model::ModelAppearance& appearance);

// The bytes the finished scene holds.
std::expected<std::uint64_t, std::string> measure(const scene::Scene& scene);

}  // namespace korvel_app::model::scene_memory
