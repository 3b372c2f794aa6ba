#pragma once
// The sun's cascaded shadow maps: one 32-bit float depth layer per cascade of a camera's pass,
// drawn from the sun before the camera's own passes and read by the shading programs through a
// comparison sampler.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "gl.hpp"
#include "korvel_render/engine/device.hpp"
#include "korvel_render/gl/program.hpp"

namespace korvel_render::gl {

class ShadowMaps {
public:
    // Makes the maps `size` texels a side with `layers` layers, keeping them when they already
    // are; fails (leaving none) when the driver refuses the size or has no memory for it.
    std::expected<void, std::string> ensure(std::uint32_t size, std::uint32_t layers);
    // Starts drawing layer `layer`: binds its framebuffer, clears it to the far depth (0) and sets
    // the depth-only state of the casters. The program is built on first use.
    std::expected<void, std::string> begin_layer(std::uint32_t layer, const engine::device::Matrix& light_clip);
    // The depth-only program the casters draw with (its uniforms: 0 the light's clip matrix, 1 the
    // model matrix, 2 the base colour, 3 textured, 4 the alpha mode, 5 the cutoff, 6 the plane
    // the caster is cut at).
    std::uint32_t program() const { return program_ ? program_->id() : 0; }
    // The program of the casters that cut nothing away (`plain`), which writes depth alone: its
    // uniforms 0 and 1 are the shadow program's. Made and given the light's clip matrix with it.
    std::uint32_t plain_program() const { return plain_ ? plain_->id() : 0; }
    // Whether a caster of this material cuts nothing away: neither cut out by its alpha nor cut
    // by a plane. The depth of a layer is the nearest of all its casters' whatever their order,
    // so the plain ones may be drawn apart from the others.
    static bool plain(const engine::device::MaterialData& material);
    // Sets the plane the next caster is cut at: the one its material's block starts with when its
    // programs cut there (what the plane removes casts no shadow), else none.
    void cut_at(const engine::device::MaterialData& material);
    // Ends drawing the maps: the default framebuffer and clip convention are back.
    void end();
    // The depth array's GL name (GL_TEXTURE_2D_ARRAY compared as a shadow sampler); 0 without maps.
    std::uint32_t texture() const { return texture_.get(); }
    // Device memory the maps take.
    std::uint64_t bytes() const { return static_cast<std::uint64_t>(size_) * size_ * 4u * layers_; }
    void release();

    // What a layer was last drawn from, so that a frame whose sun, cascade and casters are those
    // of the last one keeps the layer as it is rather than drawing the same depth again. Meshes,
    // materials and images on the device never change under their ids, so the casters' ids,
    // matrices and the layer's light clip and caster list say all that the layer's depth depends
    // on. `same_casters` compares with the casters held (and holds these from now on when they
    // differ, forgetting every layer).
    bool same_casters(const std::vector<engine::device::DrawItem>& casters);
    bool holds(std::uint32_t layer, const engine::device::ShadowCascadeMap& cascade) const;
    void drawn(std::uint32_t layer, const engine::device::ShadowCascadeMap& cascade);

private:
    struct Caster {
        engine::device::MeshId mesh = 0;
        engine::device::MaterialId material = 0;
        engine::device::Matrix model{};
        std::vector<engine::device::Matrix> instances;
        bool operator==(const Caster&) const = default;
    };
    struct Layer {
        engine::device::Matrix light_clip{};
        std::optional<std::vector<std::uint32_t>> casters;
    };
    std::vector<Caster> casters_;
    std::vector<std::optional<Layer>> held_;  // by layer
    detail::Texture texture_;
    detail::Framebuffer framebuffer_;
    std::uint32_t size_ = 0;
    std::uint32_t layers_ = 0;
    std::optional<Program> program_;
    std::optional<Program> plain_;
};

}  // namespace korvel_render::gl
