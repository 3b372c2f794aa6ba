// The draws of a frame that no frame drew before, drawn first by the rehearsal's workers on
// stand-ins (see DrawRehearsal in warmup.hpp).
#include "rehearsal.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>

#include "gl.hpp"
#include "korvel_base/trace.hpp"
#include "korvel_render/gl/device.hpp"
#include "korvel_render/gl/warmup.hpp"
#include "shadow.hpp"
#include "visible_triangles.hpp"

namespace korvel_render::gl {

namespace ed = korvel_render::engine::device;

namespace {

constexpr std::string_view rehearsal_trace = "korvel_render::gl::rehearsal";

// A side of a stand-in: a power of two where the real one is one (one stays one), else three.
std::uint32_t stand_in_side(std::uint32_t side) {
    if (side <= 1) return side;
    return std::has_single_bit(side) ? 4u : 3u;
}

// Levels of a full chain down to one texel, for sides `w` × `h`.
std::uint32_t full_chain(std::uint32_t w, std::uint32_t h) { return std::bit_width(std::max(w, h)); }

// What a draw variant tells apart of a sampled image: its format, its kind (layers, volume),
// which sides are powers of two, whether it has levels below the first, and its sampler.
std::string image_key(const ed::ImageData& image) {
    std::string key = std::to_string(static_cast<int>(image.format)) + ':' + std::to_string(image.layers) + ':' +
                      std::to_string(image.depth > 1) + ':' + std::to_string(std::has_single_bit(image.width)) +
                      std::to_string(std::has_single_bit(image.height)) + std::to_string(std::has_single_bit(image.depth)) + ':' +
                      std::to_string(image.levels.size() > 1) + ':' + std::to_string(image.sampler.repeat) + ':' +
                      std::to_string(image.sampler.max_anisotropy);
    std::uint32_t lods[2];
    std::memcpy(&lods[0], &image.sampler.lod_min, 4);
    std::memcpy(&lods[1], &image.sampler.lod_max, 4);
    return key + ':' + std::to_string(lods[0]) + ':' + std::to_string(lods[1]);
}

}  // namespace

ed::ImageData rehearsal_image(const ed::ImageData& image) {
    ed::ImageData out;
    out.format = image.format;
    out.sampler = image.sampler;
    out.layers = image.layers;
    out.width = stand_in_side(image.width);
    out.height = stand_in_side(image.height);
    out.depth = image.depth > 1 ? std::max(stand_in_side(image.depth), 2u) : 1u;
    const auto layout = resource_memory::block_layout(image.format).value_or(resource_memory::BlockLayout{});
    const std::uint32_t levels =
        std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max<std::size_t>(image.levels.size(), 1)),
                                out.depth > 1 ? 1u : full_chain(out.width, out.height));
    for (std::uint32_t level = 0; level < levels; ++level) {
        const std::uint32_t w = std::max(out.width >> level, 1u), h = std::max(out.height >> level, 1u);
        const std::size_t blocks = std::size_t{(w + layout.width - 1) / layout.width} * ((h + layout.height - 1) / layout.height);
        out.levels.emplace_back(blocks * layout.bytes * out.layers * out.depth, std::uint8_t{0});
    }
    return out;
}

ed::MeshData rehearsal_mesh(const ed::MeshData& mesh) {
    ed::MeshData out;
    out.topology = mesh.topology;
    // The corners of the real box (so that the culling tests decide as they would), or, without a
    // finite position, none either.
    constexpr float inf = std::numeric_limits<float>::infinity();
    std::array<float, 3> lo{inf, inf, inf}, hi{-inf, -inf, -inf};
    for (std::size_t i = 0; i + 2 < mesh.positions.size(); i += 3) {
        if (!std::isfinite(mesh.positions[i]) || !std::isfinite(mesh.positions[i + 1]) || !std::isfinite(mesh.positions[i + 2]))
            continue;
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], mesh.positions[i + a]);
            hi[a] = std::max(hi[a], mesh.positions[i + a]);
        }
    }
    if (!(lo[0] <= hi[0])) lo = hi = {std::numeric_limits<float>::quiet_NaN(), 0, 0};
    const std::size_t vertices = mesh.topology == ed::Topology::Lines ? 2 : 3;
    out.positions = {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
    if (vertices == 3) out.positions.insert(out.positions.end(), {lo[0], hi[1], hi[2]});
    if (!mesh.indices.empty())
        for (std::uint32_t i = 0; i < vertices; ++i) out.indices.push_back(i);
    if (!mesh.indices16.empty())
        for (std::uint16_t i = 0; i < vertices; ++i) out.indices16.push_back(i);
    if (!mesh.normals.empty()) out.normals.assign(vertices * 3, 0.0f);
    if (!mesh.packed_normals.empty()) out.packed_normals.assign(vertices, 511u << 20);
    if (!mesh.uvs.empty()) out.uvs.assign(vertices * 2, 0.0f);
    return out;
}

std::string rehearsal_mesh_key(const ed::MeshData& mesh) {
    return std::string(mesh.indices.empty() ? "" : "i") + (mesh.indices16.empty() ? "" : "s") + (mesh.normals.empty() ? "" : "n") +
           (mesh.packed_normals.empty() ? "" : "p") + (mesh.uvs.empty() ? "" : "u") +
           (mesh.topology == ed::Topology::Lines ? "l" : "t");
}

std::vector<ModelDevice::KeyedDraw> ModelDevice::keyed_draws(const std::vector<ed::CameraPass>& cameras, bool fresh) const {
    std::vector<KeyedDraw> out;
    if (!target_desc_) return out;
    // A material's state as its draw variants see it, with the kinds of the images it samples;
    // none when it names an image without a stand-in.
    auto material_key = [&](ed::MaterialId id) -> std::optional<std::string> {
        auto m = materials_.find(id);
        if (m == materials_.end()) return std::nullopt;
        const ed::MaterialData& d = m->second;
        std::string key = std::to_string(static_cast<int>(d.alpha_mode)) + std::to_string(d.double_sided) +
                          std::to_string(static_cast<int>(d.depth_compare)) + std::to_string(static_cast<int>(d.blending)) +
                          std::to_string(d.depth_bias != 0.0f) + std::to_string(d.block_plane) + std::to_string(d.block.empty()) + '#';
        for (ed::ImageId image : {d.base_colour_texture, d.images[0], d.images[1], d.images[2]}) {
            if (image == 0) {
                key += "|-";
                continue;
            }
            auto shape = rehearsal_images_.find(image);
            if (shape == rehearsal_images_.end()) return std::nullopt;
            key += '|' + image_key(shape->second);
        }
        return key;
    };
    for (std::size_t c = 0; c < cameras.size(); ++c) {
        const ed::CameraPass& camera = cameras[c];
        // Draws into captures and under lights of images without stand-ins are the frame
        // thread's own to compile.
        if (camera.capture != 0) continue;
        const bool environment = camera.lighting.environment > 0;
        if (environment && (!rehearsal_images_.contains(camera.lighting.diffuse_map) ||
                            !rehearsal_images_.contains(camera.lighting.specular_map)))
            continue;
        std::string camera_key = std::to_string(target_desc_->samples) + std::to_string(camera.finish.has_value()) +
                                 std::to_string(camera.shadows && !camera.shadows->cascades.empty()) +
                                 std::to_string(camera.ambient_occlusion.has_value()) + std::to_string(camera.occlusion_culling) +
                                 std::to_string(camera.lighting.lit);
        if (environment)
            camera_key += image_key(rehearsal_images_.at(camera.lighting.diffuse_map)) + '/' +
                          image_key(rehearsal_images_.at(camera.lighting.specular_map));
        const std::uint64_t camera_hash = std::hash<std::string>{}(camera_key);
        // A prepass the frame leaves out draws nothing to rehearse; the frame would still wait
        // for it as it ends.
        const bool no_prepass = prepass_changes_nothing(camera, camera.ambient_occlusion.has_value(), target_desc_->samples, materials_);
        // Whether the frame numbers an item's few copies rather than culling them: where its
        // culling would test them against the frustum alone (as `render` decides).
        std::uint64_t cullable_triangles = 0;
        if (gpu_culling())
            for (const auto& item : camera.items)
                if (item.gpu_culled && !item.instances.empty() && !(no_prepass && item.pass == ed::Pass::Depth))
                    if (auto mesh = meshes_.find(item.mesh); mesh != meshes_.end() && mesh->second.bounds())
                        cullable_triangles += std::uint64_t{item.instances.size()} * (mesh->second.command(0)[0] / 3);
        const bool copies_numbered =
            !(camera.occlusion_culling && cullable_triangles >= std::uint64_t{target_desc_->width} * target_desc_->height / 8);
        auto consider = [&](const ed::DrawItem& item, bool caster, std::size_t index) {
            if (!caster && no_prepass && item.pass == ed::Pass::Depth) return;
            const bool instanced = !item.instances.empty();
            // Most draws were met in an earlier frame: known by their names, without their keys.
            const std::array<std::uint64_t, 5> names{
                camera_hash, item.pipeline, item.mesh, item.material,
                (caster ? 8u : static_cast<std::uint64_t>(item.pass)) << 2 | std::uint64_t{instanced} << 1 | (item.gpu_culled && instanced)};
            // Names of meshes and materials long gone are forgotten now and then, all at once.
            if (fresh && rehearsal_names_.size() >= 1u << 20) rehearsal_names_.clear();
            if (fresh && !rehearsal_names_.insert(names).second) return;
            auto mesh = rehearsal_meshes_.find(item.mesh);
            auto pipeline = pipelines_.find(item.pipeline);
            const auto material = material_key(item.material);
            if (mesh == rehearsal_meshes_.end() || pipeline == pipelines_.end() || !material) return;
            // A caster that cuts nothing away is drawn by the shadow pass's own program, whatever
            // its material; the others by the one that reads their colour.
            const ed::MaterialData& data = materials_.at(item.material);
            const bool plain_caster = caster && ShadowMaps::plain(data);
            // The depth of an opaque material in the prepass is drawn by the pipeline's depth
            // stage, which samples nothing and lights nothing: its variants tell apart only the
            // depth state, whatever the material's images and faces.
            const ed::PipelineDesc& desc = pipeline->second.desc;
            const bool depth_stage =
                !caster && item.pass == ed::Pass::Depth && data.alpha_mode == ed::AlphaMode::Opaque && !desc.depth_fragment.empty();
            const bool numbered = depth_stage && visible_triangles_ && target_desc_->samples == 1 && camera.ambient_occlusion &&
                                  pipeline->second.number_program &&
                                  (item.instances.empty() || (copies_numbered && item.instances.size() <= VisibleTriangles::max_copies)) &&
                                  (!mesh->second.indices.empty() || !mesh->second.indices16.empty()) &&
                                  mesh->second.topology == ed::Topology::Triangles && data.depth_compare == ed::DepthCompare::GreaterEqual;
            const std::string kind =
                caster        ? (plain_caster ? std::string("plain caster") : "caster")
                : depth_stage ? std::string(numbered ? "numbered " : "") + "depth stage#" +
                                    std::to_string(std::hash<std::string>{}(desc.vertex + '\0' + desc.depth_fragment))
                              : std::to_string(static_cast<int>(item.pass)) + '#' +
                                    std::to_string(std::hash<std::string>{}(desc.vertex + '\0' + desc.fragment));
            const std::string state = plain_caster  ? std::string()
                                      : depth_stage ? std::to_string(static_cast<int>(data.depth_compare)) +
                                                          std::to_string(data.depth_bias != 0.0f)
                                                    : *material;
            std::string key = camera_key + '#' + kind + '#' + state + '#' + rehearsal_mesh_key(mesh->second) + '#' +
                              std::to_string(instanced) + std::to_string(item.gpu_culled && instanced);
            out.push_back({c, caster, index, item, std::move(key), numbered});
        };
        for (std::size_t k = 0; k < camera.items.size(); ++k) consider(camera.items[k], false, k);
        if (camera.shadows)
            for (std::size_t k = 0; k < camera.shadows->casters.size(); ++k) consider(camera.shadows->casters[k], true, k);
    }
    return out;
}

std::vector<std::string> ModelDevice::draw_keys(const std::vector<ed::CameraPass>& cameras) const {
    std::vector<std::string> keys;
    for (auto& draw : keyed_draws(cameras, false)) keys.push_back(std::move(draw.key));
    return keys;
}

void ModelDevice::rehearse(const std::vector<ed::CameraPass>& cameras) {
    if (!rehearsal_) return;
    auto candidates = keyed_draws(cameras, true);
    if (candidates.empty()) return;
    // What was warmed before the first model frame is not drawn again.
    if (warmed_)
        if (auto keys = warmed_()) {
            for (auto& key : *keys) rehearsed_.insert(std::move(key));
            warmed_ = {};
        }
    // The new draws, each kind once.
    std::vector<KeyedDraw> found;
    for (auto& draw : candidates)
        if (rehearsed_.insert(draw.key).second) found.push_back(std::move(draw));
    // One new draw is as soon compiled here as there.
    if (found.size() < 2) return;
    // In the order the frame draws them: the casters in the shadow pass first (the plain ones
    // before the others), then the items pass by pass.
    auto rank = [&](const KeyedDraw& d) {
        return std::tuple{d.camera, d.caster ? 0 : 1,
                          d.caster ? (ShadowMaps::plain(materials_.at(d.item.material)) ? 0 : 1) : static_cast<int>(d.item.pass),
                          d.index};
    };
    std::stable_sort(found.begin(), found.end(), [&](const KeyedDraw& a, const KeyedDraw& b) { return rank(a) < rank(b); });
    const std::size_t workers = std::min(rehearsal_->workers(), found.size());
    std::vector<RehearsedFrame> frames(workers);
    awaited_.clear();
    for (std::size_t k = 0; k < found.size(); ++k) {
        const KeyedDraw& f = found[k];
        // Dealt round in the frame's order, so that each worker draws its share in the order the
        // frame comes to it.
        const std::size_t w = k % workers;
        RehearsedFrame& frame = frames[w];
        const ed::CameraPass& real = cameras[f.camera];
        // One step a draw: its camera as the frame has it, with the draw alone.
        ed::CameraPass camera;
        camera.view = real.view;
        camera.projection = real.projection;
        camera.clear = real.clear;
        camera.lighting = real.lighting;
        camera.finish = real.finish;
        camera.ambient_occlusion = real.ambient_occlusion;
        // The stand-ins' few triangles would not decide as the frame's do: numbered copies are
        // drawn as a frame that culls them by the frustum alone draws them.
        camera.occlusion_culling = real.occlusion_culling && !(f.numbered && !f.item.instances.empty());
        if (real.shadows) {
            camera.shadows = *real.shadows;
            camera.shadows->casters.clear();
            camera.shadows->size = std::has_single_bit(real.shadows->size) ? 16u : 15u;
            for (auto& cascade : camera.shadows->cascades) cascade.casters.reset();
        }
        for (ed::ImageId image : {real.lighting.diffuse_map, real.lighting.specular_map})
            if (auto shape = rehearsal_images_.find(image); shape != rehearsal_images_.end()) frame.images.emplace(image, shape->second);
        if (f.caster) {
            camera.shadows->casters.push_back(f.item);
        } else {
            camera.items.push_back(f.item);
            if (f.numbered) {
                camera.items.push_back(f.item);
                camera.items.back().pass = ed::Pass::Opaque;
            }
        }
        frame.steps.push_back({std::move(camera)});
        awaited_[f.caster ? &real.shadows->casters[f.index] : &real.items[f.index]] = {w, frame.steps.size()};
        auto p = pipelines_.find(f.item.pipeline);
        if (p != pipelines_.end()) frame.pipelines.emplace(f.item.pipeline, p->second.desc);
        frame.meshes.emplace(f.item.mesh, rehearsal_meshes_.at(f.item.mesh));
        const ed::MaterialData& material = materials_.at(f.item.material);
        frame.materials.emplace(f.item.material, material);
        for (ed::ImageId image : {material.base_colour_texture, material.images[0], material.images[1], material.images[2]})
            if (image != 0) frame.images.emplace(image, rehearsal_images_.at(image));
    }
    for (auto& frame : frames)
        frame.target = {std::has_single_bit(target_desc_->width) ? 16u : 13u, std::has_single_bit(target_desc_->height) ? 16u : 11u,
                        target_desc_->samples};
    rehearsed_draws_ += found.size();
    rehearsal_began_ = std::chrono::steady_clock::now();
    rehearsal_workers_ = workers;
    rehearsal_->start(std::move(frames));
}

void ModelDevice::await_rehearsal(const ed::DrawItem& item) {
    auto it = awaited_.find(&item);
    if (it == awaited_.end()) return;
    rehearsal_->wait(it->second.first, it->second.second);
    awaited_.erase(it);
}

void ModelDevice::end_rehearsal() {
    if (rehearsal_workers_ == 0) return;
    awaited_.clear();
    const auto why = rehearsal_->finish();
    rehearsal_failure_ = why;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - rehearsal_began_).count();
    if (why)
        korvel_base::trace::debug(rehearsal_trace, "Draws not rehearsed", {{"reason", *why}});
    else
        korvel_base::trace::debug(rehearsal_trace, "Draws rehearsed",
                                  {{"workers", std::uint64_t{rehearsal_workers_}}, {"elapsed_ms", ms}});
    rehearsal_workers_ = 0;
}

}  // namespace korvel_render::gl
