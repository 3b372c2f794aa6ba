#pragma once
// The `appearance` operation: one page of the active model's materials and one of its textures,
// as the model readers normalised them, without texture or geometry payloads.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "korvel_base/json_value.hpp"
#include "korvel_control/command.hpp"
#include "korvel_vuve/model/resident.hpp"

namespace korvel_app::application {
class Application;
}
namespace korvel_app::model::scene {
struct Scene;
}

namespace control::appearance {

inline constexpr std::string_view provenance =
    "normalized source appearance; unknown shader/glass/cutout semantics remain unsupported";
inline constexpr std::string_view texture_variant = "production selected embedded mip chain";

// {decoded_rgba_bytes, has_alpha, has_translucency, height, index, mips, source_id, variant,
// width} for at most `limit` textures from `offset` on, `index` counting the whole list. The
// figures are those of the prepared use: its level-0 rectangle, its levels and what its alpha
// holds (zero and false for an image that is no prepared texture).
korvel_base::json::Array textures_page(std::span<const korvel_vuve::model::SharedTextureImage> textures,
                                       std::uint64_t offset, std::uint64_t limit);

// {double_sided, index, mesh_bindings, rgba, source_id, texture} for at most `limit` materials
// from `offset` on; `mesh_bindings` counts the scene's placed meshes drawn with the material.
korvel_base::json::Array materials_page(std::span<const korvel_vuve::model::ModelMaterial> materials,
                                        std::uint64_t offset, std::uint64_t limit,
                                        const korvel_app::model::scene::Scene* scene);

// The arm: the session, the page limit (1..100), the active model and the offset (at most the
// larger of the two counts) are checked in this order, then both pages are answered.
std::expected<korvel_base::json::Value, std::string> answer(const korvel_control::Command::Appearance& op,
                                                            const korvel_app::application::Application& app);

}  // namespace control::appearance
