#pragma once
// The stand-ins a draw rehearsal draws in place of the frame thread's meshes and images
// (rehearsal.cpp; see DrawRehearsal in warmup.hpp).
#include <cstdint>
#include <map>
#include <string>

#include "korvel_render/engine/device.hpp"

namespace korvel_render::gl {

// An image of the same format, kind (layers, volume), sampler and level count class (one or
// more), each side a power of two where the real one is one, and as few texels as that allows.
engine::device::ImageData rehearsal_image(const engine::device::ImageData& image);
// A mesh of the same attributes, index kind and topology, with one primitive spanning the real
// one's box (none where it has no finite position).
engine::device::MeshData rehearsal_mesh(const engine::device::MeshData& mesh);
// What a draw variant tells apart of a mesh: its attributes, index kind and topology.
std::string rehearsal_mesh_key(const engine::device::MeshData& mesh);
// Whether the device leaves a camera's depth prepass out, its picture being the same without it
// (device.cpp): then the prepass's draws are never drawn, and nothing rehearses them.
bool prepass_changes_nothing(const engine::device::CameraPass& camera, bool occlusion, std::uint32_t samples,
                             const std::map<engine::device::MaterialId, engine::device::MaterialData>& materials);

}  // namespace korvel_render::gl
