#pragma once
// What the current OpenGL context offers the model renderer. The model view needs OpenGL 4.5
// (clip control for reverse-Z depth, GLSL 4.50); below it every model pipeline fails with the
// refusal text and the sheets keep drawing through the host's own 3.3 pipeline.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvel_render/gpu.hpp"

namespace korvel_render::gl {

struct Capabilities {
    int major = 0;
    int minor = 0;
    std::string version;  // the driver's version text
    std::string renderer;
    // The driver compiles and links programs in the background and answers their completion
    // without waiting (GL_KHR_parallel_shader_compile).
    bool parallel_compile = false;
    // S3TC, RGTC and BPTC together, by the same rule as the host device's BC flag.
    bool native_bc = false;
    // ETC2 (core from 4.3) and ASTC LDR textures are sampled.
    bool etc2 = false;
    bool astc = false;
    // Anisotropic filtering (texture_filter_anisotropic) and its largest degree (1 without it).
    bool anisotropic = false;
    float max_anisotropy = 1.0f;
    // Instances culled on the GPU: compute shaders and multi-draw indirect (OpenGL 4.3).
    bool gpu_culling = false;
    std::uint32_t max_texture_side = 0;
    // The effects' needs: image units per stage (the fewer of fragment and compute), the compute
    // limits, RGBA16F image storage and an R11F_G11F_B10F colour target.
    std::uint32_t image_units_per_stage = 0;
    std::uint32_t compute_shared_memory = 0;
    std::uint32_t compute_group_size_x = 0;
    bool compute = false;
    bool rgba16f_image_storage = false;
    bool r11f_g11f_b10f_renderable = false;
    // Sample counts above 1 that both the colour and the depth target take, ascending.
    std::vector<std::uint32_t> multisample_counts;

    bool model_view() const { return major > 4 || (major == 4 && minor >= 5); }
};

// Asks the current context. Needs a current context of OpenGL 3.3 or later.
Capabilities probe();

// The compressed-format feature bits of what the context samples: the BC family, ETC2, ASTC.
gpu::FeatureBits sampled_features(const Capabilities& caps);

// The error of every model pipeline on a context below 4.5; none from 4.5 on.
std::optional<std::string> model_view_refusal(const Capabilities& caps);

}  // namespace korvel_render::gl
