// The context's version, extensions and per-format sample counts.
#include "korvel_render/gl/capabilities.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "gl.hpp"
#include "korvel_render/gl/context_strings.hpp"

namespace korvel_render::gl {

// Asks the current OpenGL context what it can do, so a context must be current on the calling
// thread before any of the queries run. The probe reads the version first, because the version
// decides which later limits are asked for and which features count as core without their
// extension. Its answers are returned by value, and the last two functions work from that struct
// alone, with no further GL calls.
std::string context_string(std::uint32_t name) {
    const auto* s = reinterpret_cast<const char*>(glGetString(static_cast<GLenum>(name)));
    // glGetString gives null on an error, and a std::string must not be built from null.
    return s ? s : "";
}

bool has_extension(std::string_view extension) {
    // Stays 0 if the query fails, so the answer is then false.
    GLint n = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &n);
    for (GLint i = 0; i < n; ++i) {
        const auto* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        // The whole name must match, so a name that merely begins with the one asked for does not
        // count.
        if (e && extension == e) return true;
    }
    return false;
}

namespace {

std::vector<std::uint32_t> sample_counts(GLenum internal) {
    GLint count = 0;
    glGetInternalformativ(GL_RENDERBUFFER, internal, GL_NUM_SAMPLE_COUNTS, 1, &count);
    if (count <= 0) return {};
    std::array<GLint, 32> samples{};
    // The buffer size passed caps what the driver writes: were it to report 40 counts, 32 would be
    // written and the loop below would read 32.
    glGetInternalformativ(GL_RENDERBUFFER, internal, GL_SAMPLES, std::min<GLint>(count, samples.size()), samples.data());
    std::vector<std::uint32_t> out;
    for (GLint i = 0; i < std::min<GLint>(count, samples.size()); ++i)
        if (samples[static_cast<std::size_t>(i)] > 1) out.push_back(static_cast<std::uint32_t>(samples[static_cast<std::size_t>(i)]));
    // GL lists sample counts from highest to lowest, while the set_intersection in probe() needs
    // both lists ascending.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

Capabilities probe() {
    Capabilities caps;
    caps.version = context_string(GL_VERSION);
    caps.renderer = context_string(GL_RENDERER);
    glGetIntegerv(GL_MAJOR_VERSION, &caps.major);
    glGetIntegerv(GL_MINOR_VERSION, &caps.minor);
    const bool at_least_4_2 = caps.major > 4 || (caps.major == 4 && caps.minor >= 2);
    GLint max_texture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
    // Clamped before the cast, since a negative value would turn into a huge unsigned side.
    caps.max_texture_side = static_cast<std::uint32_t>(std::max(max_texture, 0));
    caps.parallel_compile = has_extension("GL_KHR_parallel_shader_compile");
    // The same rule as the sheets' formats: BC counts only with the whole family.
    const bool s3tc = has_extension("GL_EXT_texture_compression_s3tc");
    // RGTC is core from 3.0 and BPTC from 4.2, but S3TC is asked for by extension at every
    // version.
    const bool rgtc = caps.major >= 3 || has_extension("GL_ARB_texture_compression_rgtc");
    const bool bptc = at_least_4_2 || has_extension("GL_ARB_texture_compression_bptc");
    caps.native_bc = s3tc && rgtc && bptc;
    caps.etc2 = caps.major > 4 || (caps.major == 4 && caps.minor >= 3) || has_extension("GL_ARB_ES3_compatibility");
    caps.astc = has_extension("GL_KHR_texture_compression_astc_ldr");
    caps.anisotropic = has_extension("GL_ARB_texture_filter_anisotropic") || has_extension("GL_EXT_texture_filter_anisotropic");
    if (caps.anisotropic) {
        GLfloat most = 1.0f;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &most);
        caps.max_anisotropy = std::max(most, 1.0f);
    }
    // Compute shaders and image load/store are core from 4.3; R11F_G11F_B10F is a required colour
    // target format from 3.0 and is asked when the context can say.
    caps.compute = caps.major > 4 || (caps.major == 4 && caps.minor >= 3);
    // Culling on the GPU needs compute shaders, shader storage and multi-draw indirect, all core
    // from 4.3 as well; below it the processor culls.
    caps.gpu_culling = caps.compute;
    if (caps.compute) {
        GLint fragment = 0, compute = 0, shared = 0, group = 0;
        glGetIntegerv(GL_MAX_FRAGMENT_IMAGE_UNIFORMS, &fragment);
        glGetIntegerv(GL_MAX_COMPUTE_IMAGE_UNIFORMS, &compute);
        glGetIntegerv(GL_MAX_COMPUTE_SHARED_MEMORY_SIZE, &shared);
        glGetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_SIZE, 0, &group);
        // One figure has to hold for both stages, so the smaller wins: 8 fragment and 16 compute
        // units give 8.
        caps.image_units_per_stage = static_cast<std::uint32_t>(std::max(std::min(fragment, compute), 0));
        caps.compute_shared_memory = static_cast<std::uint32_t>(std::max(shared, 0));
        caps.compute_group_size_x = static_cast<std::uint32_t>(std::max(group, 0));
        GLint load_store = GL_FALSE;
        glGetInternalformativ(GL_TEXTURE_2D, GL_RGBA16F, GL_SHADER_IMAGE_LOAD, 1, &load_store);
        GLint store = GL_FALSE;
        glGetInternalformativ(GL_TEXTURE_2D, GL_RGBA16F, GL_SHADER_IMAGE_STORE, 1, &store);
        caps.rgba16f_image_storage = store != GL_NONE && store != GL_FALSE;
        GLint renderable = GL_NONE;
        glGetInternalformativ(GL_TEXTURE_2D, GL_R11F_G11F_B10F, GL_FRAMEBUFFER_RENDERABLE, 1, &renderable);
        // Stricter than the storage test above, which also accepts support with a caveat.
        caps.r11f_g11f_b10f_renderable = renderable == GL_FULL_SUPPORT;
    } else {
        caps.r11f_g11f_b10f_renderable = caps.major >= 3;
    }
    if (at_least_4_2 || has_extension("GL_ARB_internalformat_query")) {
        const auto colour = sample_counts(GL_SRGB8_ALPHA8);
        const auto depth = sample_counts(GL_DEPTH_COMPONENT32F);
        // Keeps the counts that colour and depth share, as a multisampled target needs both: {2,
        // 4, 8} and {2, 4} give {2, 4}.
        std::set_intersection(colour.begin(), colour.end(), depth.begin(), depth.end(), std::back_inserter(caps.multisample_counts));
    }
    // Empties the error queue, so that an error raised by a query here is not reported by a later
    // glGetError elsewhere.
    while (glGetError() != GL_NO_ERROR) {
    }
    return caps;
}

gpu::FeatureBits sampled_features(const Capabilities& caps) {
    gpu::FeatureBits bits = 0;
    if (caps.native_bc) bits |= gpu::features::texture_compression_bc;
    if (caps.etc2) bits |= gpu::features::texture_compression_etc2;
    if (caps.astc) bits |= gpu::features::texture_compression_astc;
    return bits;
}

// An empty result means the model view can run. ModelDevice keeps the answer from its construction
// and returns the text from its uploads instead of calling GL.
std::optional<std::string> model_view_refusal(const Capabilities& caps) {
    if (caps.model_view()) return std::nullopt;
    return "OpenGL 4.5 is needed for the model view; the driver offers " + caps.version;
}

}  // namespace korvel_render::gl
