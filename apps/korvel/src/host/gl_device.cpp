// The OpenGL device and the UI render pipeline. The UI is drawn into an sRGB-encoding colour
// target, so the GPU blends in linear space and encodes on write, with premultiplied-alpha
// blending; a last pass copies the target to the window, encoding it for the window's plain
// 8-bit framebuffer.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>

#include "host/gpu.hpp"
#include "host/settings.hpp"
#include "korvel_base/trace.hpp"
#include "korvel_content/sheet_image.hpp"
#include "korvel_render/gl/capabilities.hpp"
#include "korvel_render/gl/context_strings.hpp"
#include "korvel_render/gl/device.hpp"
#include "korvel_render/gl/warmup.hpp"

namespace host::gpu {

namespace {

const char* const present_vertex = R"(#version 330 core
out vec2 v_uv;
void main() {
    // One triangle that covers the screen.
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    v_uv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

const char* const present_fragment = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D target;
out vec4 out_color;
vec3 gamma_from_linear(vec3 c) {
    vec3 lower = c * 12.92;
    vec3 higher = 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055;
    return mix(higher, lower, vec3(lessThan(c, vec3(0.0031308))));
}
void main() {
    vec4 c = texture(target, v_uv);
    out_color = vec4(gamma_from_linear(c.rgb), c.a);
}
)";

std::string error_name(GLenum e) {
    switch (e) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    default: return "GL error " + std::to_string(e);
    }
}

std::expected<GLuint, std::string> compile(GLenum kind, const char* source) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        glDeleteShader(s);
        return std::unexpected(std::string("UI shader does not compile: ") + log);
    }
    return s;
}

std::expected<GLuint, std::string> link(const char* vs, const char* fs) {
    auto v = compile(GL_VERTEX_SHADER, vs);
    if (!v) return std::unexpected(v.error());
    auto f = compile(GL_FRAGMENT_SHADER, fs);
    if (!f) {
        glDeleteShader(*v);
        return std::unexpected(f.error());
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, *v);
    glAttachShader(p, *f);
    glLinkProgram(p);
    glDeleteShader(*v);
    glDeleteShader(*f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        glDeleteProgram(p);
        return std::unexpected(std::string("UI shader does not link: ") + log);
    }
    return p;
}

std::string gl_string(GLenum name) { return korvel_render::gl::context_string(name); }

using korvel_render::gl::has_extension;

// Mesa's software rasterisers by their renderer names ("llvmpipe (LLVM 15.0.6, 256 bits)",
// "softpipe"), which sample ASTC only through a decoded copy.
bool software_rasteriser(std::string_view renderer) {
    return renderer.starts_with("llvmpipe") || renderer.starts_with("softpipe");
}

class GlDevice final : public Device {
public:
    GlDevice(bool inject_error, bool warm_model_draws) : inject_(inject_error), warm_model_draws_(warm_model_draws) {}
    ~GlDevice() override;

    std::expected<void, std::string> init();
    AdapterInfo adapter() const override { return adapter_; }
    Limits limits() const override { return limits_; }
    Features features() const override { return features_; }
    services::SampleFlags sample_flags(services::SampleFormat format) const override;
    void set_callbacks(std::function<void(std::string)> uncaptured, std::function<void(graphics::LostReason, std::string)> lost) override {
        std::lock_guard lock(callbacks_->mutex);
        callbacks_->uncaptured = std::move(uncaptured);
        callbacks_->lost = std::move(lost);
    }
    bool render(const ui::tk::FullOutput& output, std::uint32_t width, std::uint32_t height) override;
    void invalidate() override { drawn_.reset(); }
    std::optional<std::vector<std::uint8_t>> read_frame(std::uint32_t width, std::uint32_t height) override {
        auto rows = read_back(width, height);
        // The window is opaque however the drawable keeps its alpha.
        for (std::size_t i = 3; i < rows.size(); i += 4) rows[i] = 0xFF;
        return rows;
    }
    BlockCompressionSupport block_compression() const override { return blocks_; }
    const std::set<ui::tk::TextureId>& prepared_textures() const override { return prepared_; }
    void fence_frame(std::uint64_t frame) override;
    std::optional<std::uint64_t> poll_completed() override;
    std::expected<std::shared_ptr<korvel_render::engine::device::Device>, std::string> model_device() override {
        if (!model_) {
            auto caps = korvel_render::gl::probe();
            // A context below what the model view needs gets no model renderer: the model view
            // and every model opened say why.
            if (auto refusal = korvel_render::gl::model_view_refusal(caps)) return std::unexpected(*refusal);
            model_ = std::make_shared<korvel_render::gl::ModelDevice>(std::move(caps));
            // The model's programs are kept for the next start in the program's cache folder, and
            // so are the filtered maps of the environment light, which a start would filter again.
            std::optional<std::filesystem::path> programs;
            if (auto folder = settings::cache_folder()) {
                programs = *folder / "programs";
                model_->keep_program_binaries(*programs);
                model_->keep_environment_maps(*folder / "environment");
            }
            // The draw variants every model frame needs are compiled on another thread while the
            // model is read, so that the first model frames find them in the driver's cache.
            if (warm_model_draws_) {
                warmup_ = korvel_render::gl::DrawWarmup::start(gl_string(GL_RENDERER), programs);
                // The variants of the model's own draws, which no start can know, are compiled
                // on several threads at once when a frame first brings them.
                const unsigned workers = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 6u);
                model_->rehearse_with(std::make_shared<korvel_render::gl::DrawRehearsal>(gl_string(GL_RENDERER), programs, workers),
                                      warmup_ ? warmup_->drawn() : std::function<std::optional<std::vector<std::string>>()>{});
            }
        }
        return model_;
    }
    void set_user_texture(ui::tk::TextureId id, std::optional<korvel_render::engine::device::NativeTexture> texture) override {
        if (texture)
            user_textures_[id] = static_cast<GLuint>(texture->name);
        else
            user_textures_.erase(id);
    }

private:
    struct Callbacks {
        std::mutex mutex;
        std::function<void(std::string)> uncaptured;
        std::function<void(graphics::LostReason, std::string)> lost;
    };
    static void GLAPIENTRY debug_message(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                                         const GLchar* message, const void* user);
    void report(const std::string& text) {
        std::function<void(std::string)> f;
        {
            std::lock_guard lock(callbacks_->mutex);
            f = callbacks_->uncaptured;
        }
        if (f) f(text);
    }
    void apply_textures(const ui::tk::TexturesDelta& delta);
    void ensure_target(std::uint32_t width, std::uint32_t height);
    void draw_meshes(const ui::tk::FullOutput& out, std::uint32_t width, std::uint32_t height);
    void check_errors();

    bool inject_;
    bool warm_model_draws_;
    AdapterInfo adapter_;
    Limits limits_;
    Features features_;
    GLint max_samples_ = 1;
    bool format_query_ = false;  // the per-format sample counts can be asked for
    bool debug_output_ = false;
    bool robustness_ = false;
    std::shared_ptr<Callbacks> callbacks_ = std::make_shared<Callbacks>();
    GLuint program_ = 0, present_ = 0, vao_ = 0, vbo_ = 0, ebo_ = 0, empty_vao_ = 0;
    GLint u_scale_ = -1, u_translation_ = -1, u_texture_ = -1, u_target_ = -1;
    GLuint fbo_ = 0, target_ = 0;
    std::uint32_t target_w_ = 0, target_h_ = 0;
    std::map<ui::tk::TextureId, GLuint> textures_;
    // Textures of the model renderer that the UI shows (not owned).
    std::map<ui::tk::TextureId, GLuint> user_textures_;
    std::shared_ptr<korvel_render::gl::ModelDevice> model_;
    std::unique_ptr<korvel_render::gl::DrawWarmup> warmup_;
    std::set<ui::tk::TextureId> prepared_;
    BlockCompressionSupport blocks_;
    std::deque<std::pair<std::uint64_t, GLsync>> fences_;
    bool lost_reported_ = false;
    // What the colour target holds: the signature of the frame last drawn into it, none before
    // the first or after the target was made anew.
    std::optional<std::uint64_t> drawn_;
};

// The internal format of a block compression, or 0 for none.
GLenum block_internal_format(ui::tk::BlockCompression compression) {
    switch (compression) {
    case ui::tk::BlockCompression::Astc4x4Srgb: return GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR;
    case ui::tk::BlockCompression::Etc2Rgba8Srgb: return GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC;
    case ui::tk::BlockCompression::Bc7Srgb: return GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM;
    case ui::tk::BlockCompression::None: break;
    }
    return 0;
}

GlDevice::~GlDevice() {
    for (auto& [_, t] : textures_) glDeleteTextures(1, &t);
    for (auto& [_, f] : fences_) glDeleteSync(f);
    if (target_) glDeleteTextures(1, &target_);
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (vbo_) glDeleteBuffers(1, &vbo_);
    if (ebo_) glDeleteBuffers(1, &ebo_);
    if (vao_) glDeleteVertexArrays(1, &vao_);
    if (empty_vao_) glDeleteVertexArrays(1, &empty_vao_);
    if (program_) glDeleteProgram(program_);
    if (present_) glDeleteProgram(present_);
    if (debug_output_) glDebugMessageCallback(nullptr, nullptr);
    // A device its owner destroys is not a failure.
    std::lock_guard lock(callbacks_->mutex);
    if (callbacks_->lost) callbacks_->lost(graphics::LostReason::Destroyed, "device dropped");
}

void GLAPIENTRY GlDevice::debug_message(GLenum, GLenum type, GLuint, GLenum severity, GLsizei length, const GLchar* message,
                                        const void* user) {
    if (type != GL_DEBUG_TYPE_ERROR && severity != GL_DEBUG_SEVERITY_HIGH) return;
    auto* self = static_cast<const GlDevice*>(user);
    std::string text(message, length >= 0 ? static_cast<std::size_t>(length) : std::strlen(message));
    const_cast<GlDevice*>(self)->report(text);
}

std::expected<void, std::string> GlDevice::init() {
    adapter_.backend = "Gl";
    adapter_.name = gl_string(GL_RENDERER);
    adapter_.driver = gl_string(GL_VENDOR);
    adapter_.driver_info = gl_string(GL_VERSION);
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    if (major < 3 || (major == 3 && minor < 3))
        return std::unexpected("OpenGL 3.3 is needed; the driver offers " + adapter_.driver_info);
    GLint max_texture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
    limits_.max_texture_dimension_2d = static_cast<std::uint32_t>(std::max(max_texture, 0));
    glGetIntegerv(GL_MAX_SAMPLES, &max_samples_);
    format_query_ = major > 4 || (major == 4 && minor >= 2) || has_extension("GL_ARB_internalformat_query");
    if (has_extension("GL_KHR_debug") || major > 4 || (major == 4 && minor >= 3)) {
        debug_output_ = true;
        features_.names.push_back("debug_output");
    }
    if (has_extension("GL_ARB_robustness") || major > 4 || (major == 4 && minor >= 5)) {
        robustness_ = true;
        features_.names.push_back("robustness");
    }
    if (has_extension("GL_ARB_texture_filter_anisotropic")) features_.names.push_back("texture_filter_anisotropic");
    features_.names.push_back("srgb_framebuffer");
    // Block-compressed textures: ASTC by its extension; BC counts only when the whole family is
    // there (S3TC by its extension, RGTC core since 3.0, BPTC core since 4.2), since sheets,
    // model textures and the renderer's own check share one flag; ETC2 core since 4.3, or by
    // their extensions.
    blocks_.astc = has_extension("GL_KHR_texture_compression_astc_ldr");
    const bool s3tc = has_extension("GL_EXT_texture_compression_s3tc");
    const bool rgtc = major >= 3 || has_extension("GL_ARB_texture_compression_rgtc");
    const bool bptc = major > 4 || (major == 4 && minor >= 2) || has_extension("GL_ARB_texture_compression_bptc");
    blocks_.bc = s3tc && rgtc && bptc;
    blocks_.etc2 = major > 4 || (major == 4 && minor >= 3) || has_extension("GL_ARB_ES3_compatibility");
    // Mesa's software rasterisers offer ASTC without sampling it: the driver decodes every upload
    // into an RGBA8 texture and keeps the blocks beside it as well, five bytes a texel where the
    // tiles count one. Their textures are decoded here instead, to the same bytes, so that the
    // driver holds the texels alone.
    blocks_.astc_decoded = blocks_.astc && software_rasteriser(adapter_.name);
    if (blocks_.astc) features_.names.push_back("texture_compression_astc_ldr");
    if (blocks_.bc) features_.names.push_back("texture_compression_bc");
    if (blocks_.etc2) features_.names.push_back("texture_compression_etc2");
    adapter_.is_cpu = false;

    if (debug_output_) {
        glEnable(GL_DEBUG_OUTPUT);
        glDebugMessageCallback(&GlDevice::debug_message, this);
    }

    auto ui = link(std::string(graphics::ui_vertex_shader).c_str(), std::string(graphics::ui_fragment_shader).c_str());
    if (!ui) return std::unexpected(ui.error());
    program_ = *ui;
    u_scale_ = glGetUniformLocation(program_, "scale");
    u_translation_ = glGetUniformLocation(program_, "translation");
    u_texture_ = glGetUniformLocation(program_, "image_texture");
    auto present = link(present_vertex, present_fragment);
    if (!present) return std::unexpected(present.error());
    present_ = *present;
    u_target_ = glGetUniformLocation(present_, "target");

    glGenVertexArrays(1, &vao_);
    glGenVertexArrays(1, &empty_vao_);
    glGenBuffers(1, &vbo_);
    glGenBuffers(1, &ebo_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void*>(0));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void*>(8));
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, 20, reinterpret_cast<void*>(16));
    glBindVertexArray(0);
    glGenFramebuffers(1, &fbo_);
    while (glGetError() != GL_NO_ERROR) {
    }
    return {};
}

services::SampleFlags GlDevice::sample_flags(services::SampleFormat format) const {
    auto flags_up_to = [](GLint most) {
        return services::SampleFlags{most >= 2, most >= 4, most >= 8, most >= 16};
    };
    if (!format_query_) return flags_up_to(max_samples_);
    // The window's colour is BGRA in memory; OpenGL names the sRGB colour format by its channels.
    const GLenum internal = format == services::SampleFormat::Bgra8UnormSrgb ? GL_SRGB8_ALPHA8
                            : format == services::SampleFormat::Rgba16Float  ? GL_RGBA16F
                                                                             : GL_DEPTH_COMPONENT32F;
    GLint count = 0;
    glGetInternalformativ(GL_RENDERBUFFER, internal, GL_NUM_SAMPLE_COUNTS, 1, &count);
    if (count <= 0) return {};
    std::array<GLint, 32> samples{};
    glGetInternalformativ(GL_RENDERBUFFER, internal, GL_SAMPLES, std::min<GLint>(count, samples.size()), samples.data());
    services::SampleFlags flags;
    for (GLint n : samples) {
        flags.x2 = flags.x2 || n == 2;
        flags.x4 = flags.x4 || n == 4;
        flags.x8 = flags.x8 || n == 8;
        flags.x16 = flags.x16 || n == 16;
    }
    return flags;
}

void GlDevice::apply_textures(const ui::tk::TexturesDelta& delta) {
    for (const auto& [id, image] : delta.set) {
        GLuint& t = textures_[id];
        if (!t) glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        const GLint filter = image->options.linear ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        const GLint wrap = image->options.repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        if (image->compression == ui::tk::BlockCompression::None) {
            glTexImage2D(GL_TEXTURE_2D, 0, image->options.srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8, static_cast<GLsizei>(image->width),
                         static_cast<GLsizei>(image->height), 0, GL_RGBA, GL_UNSIGNED_BYTE, image->rgba.data());
            prepared_.insert(id);
            continue;
        }
        const GLenum internal = block_internal_format(image->compression);
        const bool offered = (image->compression == ui::tk::BlockCompression::Astc4x4Srgb && blocks_.astc) ||
                             (image->compression == ui::tk::BlockCompression::Bc7Srgb && blocks_.bc) ||
                             (image->compression == ui::tk::BlockCompression::Etc2Rgba8Srgb && blocks_.etc2);
        if (!offered || image->rgba.size() != ui::tk::image_bytes(image->width, image->height, image->compression)) {
            // The texture stays empty and never counts as prepared, so no image of it is shown.
            prepared_.erase(id);
            continue;
        }
        if (image->compression == ui::tk::BlockCompression::Astc4x4Srgb && blocks_.astc_decoded) {
            // Blocks the host cannot decode (sizes off the block grid, no memory) go to the
            // driver, which decodes them itself.
            if (auto texels = korvel_content::sheet_image::decode_astc_blocks(image->rgba, image->width, image->height)) {
                glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, static_cast<GLsizei>(image->width), static_cast<GLsizei>(image->height),
                             0, GL_RGBA, GL_UNSIGNED_BYTE, texels->data());
                prepared_.insert(id);
                continue;
            }
        }
        glCompressedTexImage2D(GL_TEXTURE_2D, 0, internal, static_cast<GLsizei>(image->width), static_cast<GLsizei>(image->height), 0,
                               static_cast<GLsizei>(image->rgba.size()), image->rgba.data());
        prepared_.insert(id);
    }
    for (auto id : delta.free) {
        prepared_.erase(id);
        if (auto it = textures_.find(id); it != textures_.end()) {
            glDeleteTextures(1, &it->second);
            textures_.erase(it);
        }
    }
}

void GlDevice::ensure_target(std::uint32_t w, std::uint32_t h) {
    if (target_ && w == target_w_ && h == target_h_) return;
    if (!target_) glGenTextures(1, &target_);
    glBindTexture(GL_TEXTURE_2D, target_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    target_w_ = w;
    target_h_ = h;
}

void GlDevice::check_errors() {
    for (int i = 0; i < 16; ++i) {
        const GLenum e = glGetError();
        if (e == GL_NO_ERROR) break;
        // With debug output the same error has already been reported with its full text.
        if (!debug_output_) report(error_name(e));
    }
    if (robustness_ && !lost_reported_) {
        const GLenum status = glGetGraphicsResetStatus();
        if (status != GL_NO_ERROR) {
            lost_reported_ = true;
            std::function<void(graphics::LostReason, std::string)> f;
            {
                std::lock_guard lock(callbacks_->mutex);
                f = callbacks_->lost;
            }
            const char* why = status == GL_GUILTY_CONTEXT_RESET ? "the context caused a reset"
                              : status == GL_INNOCENT_CONTEXT_RESET ? "another context caused a reset"
                                                                    : "the device was reset";
            if (f) f(graphics::LostReason::Unknown, why);
        }
    }
}

namespace {

// FNV-1a over the bytes given, continuing from `h`.
std::uint64_t mix(std::uint64_t h, const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}
template <class T>
std::uint64_t mix_value(std::uint64_t h, const T& value) {
    return mix(h, &value, sizeof value);
}

// Everything the mesh pass reads of a frame: the drawable's size, the scale, the starting
// colour and every mesh with its clip, texture, vertices and indices.
std::uint64_t frame_signature(const ui::tk::FullOutput& out, std::uint32_t width, std::uint32_t height) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    h = mix_value(h, width);
    h = mix_value(h, height);
    h = mix_value(h, out.pixels_per_point);
    const std::array<std::uint8_t, 5> clear = {out.clear.has_value(), out.clear ? out.clear->r : std::uint8_t{0},
                                               out.clear ? out.clear->g : std::uint8_t{0},
                                               out.clear ? out.clear->b : std::uint8_t{0},
                                               out.clear ? out.clear->a : std::uint8_t{0}};
    h = mix(h, clear.data(), clear.size());
    const std::byte* hashed = nullptr;
    for (const auto& mesh : out.meshes) {
        const std::array<float, 4> clip = {mesh.clip.min.x, mesh.clip.min.y, mesh.clip.max.x, mesh.clip.max.y};
        h = mix(h, clip.data(), sizeof clip);
        h = mix_value(h, mesh.texture.value);
        h = mix_value(h, mesh.vertex_offset);
        h = mix_value(h, mesh.vertices.size());
        // Meshes that share one vertex buffer hash it once.
        if (mesh.vertices.data() != hashed) {
            h = mix(h, mesh.vertices.data(), mesh.vertices.size());
            hashed = mesh.vertices.data();
        }
        h = mix_value(h, mesh.indices.size());
        h = mix(h, mesh.indices.data(), mesh.indices.size_bytes());
    }
    return h;
}

// Whether the frame's texture changes reach a texture one of its meshes samples.
bool touches_drawn_texture(const ui::tk::FullOutput& out) {
    if (out.textures.set.empty() && out.textures.free.empty()) return false;
    std::set<ui::tk::TextureId> changed;
    for (const auto& [id, image] : out.textures.set) changed.insert(id);
    changed.insert(out.textures.free.begin(), out.textures.free.end());
    return std::any_of(out.meshes.begin(), out.meshes.end(), [&](const ui::tk::Mesh& m) { return changed.contains(m.texture); });
}

}  // namespace

bool GlDevice::render(const ui::tk::FullOutput& out, std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return false;
    const bool touched = touches_drawn_texture(out);
    apply_textures(out.textures);
    if (target_w_ != width || target_h_ != height) drawn_.reset();
    ensure_target(width, height);
    // A frame that would draw what the window already shows is not drawn again: a window left
    // alone while work goes on behind it (tiles warmed out of sight, a sweep into the disk
    // cache) costs its UI pass, not a new picture each time.
    std::uint64_t signature = frame_signature(out, width, height);
    // A picture that shows a model texture changes with every frame drawn into it.
    if (std::any_of(out.meshes.begin(), out.meshes.end(), [&](const ui::tk::Mesh& m) { return user_textures_.contains(m.texture); })) {
        for (const auto& [id, name] : user_textures_) signature = mix_value(mix_value(signature, id.value), name);
        signature = mix_value(signature, model_ ? model_->frames() : std::uint64_t{0});
    }
    if (!touched && !inject_ && drawn_ == signature) {
        check_errors();
        return false;
    }
    draw_meshes(out, width, height);
    drawn_ = signature;

    if (inject_) {
        inject_ = false;
        glEnable(0xFFFF);
    }

    // Copy to the window, encoding the linear target for its plain 8-bit framebuffer.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glUseProgram(present_);
    glUniform1i(u_target_, 0);
    glBindTexture(GL_TEXTURE_2D, target_);
    glBindVertexArray(empty_vao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    check_errors();
    return true;
}

void GlDevice::draw_meshes(const ui::tk::FullOutput& out, std::uint32_t width, std::uint32_t height) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glEnable(GL_FRAMEBUFFER_SRGB);
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glDisable(GL_SCISSOR_TEST);
    // The target encodes on write: the starting colour is given in linear light.
    auto linear = [](std::uint8_t c) {
        const float v = static_cast<float>(c) / 255.0f;
        return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    };
    if (out.clear)
        glClearColor(linear(out.clear->r), linear(out.clear->g), linear(out.clear->b), 1);
    else
        glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_SCISSOR_TEST);
    glUseProgram(program_);
    const float ppp = out.pixels_per_point;
    const float w_points = static_cast<float>(width) / ppp, h_points = static_cast<float>(height) / ppp;
    glUniform2f(u_scale_, 2.0f / w_points, -2.0f / h_points);
    glUniform2f(u_translation_, -1.0f, 1.0f);
    glUniform1i(u_texture_, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(vao_);
    const std::byte* uploaded = nullptr;
    for (const auto& mesh : out.meshes) {
        if (mesh.vertices.data() != uploaded) {
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.vertices.size()), mesh.vertices.data(), GL_STREAM_DRAW);
            uploaded = mesh.vertices.data();
        }
        auto tex = textures_.find(mesh.texture);
        if (tex == textures_.end()) {
            tex = user_textures_.find(mesh.texture);
            if (tex == user_textures_.end()) continue;
        }
        const float x0 = std::max(mesh.clip.min.x * ppp, 0.0f), y0 = std::max(mesh.clip.min.y * ppp, 0.0f);
        const float x1 = std::min(mesh.clip.max.x * ppp, static_cast<float>(width)), y1 = std::min(mesh.clip.max.y * ppp, static_cast<float>(height));
        if (x1 <= x0 || y1 <= y0) continue;
        glScissor(static_cast<GLint>(x0), static_cast<GLint>(static_cast<float>(height) - y1), static_cast<GLsizei>(x1 - x0),
                  static_cast<GLsizei>(y1 - y0));
        glBindTexture(GL_TEXTURE_2D, tex->second);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.indices.size_bytes()), mesh.indices.data(), GL_STREAM_DRAW);
        glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(mesh.indices.size()), GL_UNSIGNED_SHORT, nullptr,
                                 static_cast<GLint>(mesh.vertex_offset));
    }
    glBindVertexArray(0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_FRAMEBUFFER_SRGB);
}

void GlDevice::fence_frame(std::uint64_t frame) {
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (!fence) return;
    glFlush();
    fences_.emplace_back(frame, fence);
}

std::optional<std::uint64_t> GlDevice::poll_completed() {
    std::optional<std::uint64_t> done;
    while (!fences_.empty()) {
        // A zero timeout: the frame loop never waits for the GPU.
        const GLenum status = glClientWaitSync(fences_.front().second, 0, 0);
        if (status != GL_ALREADY_SIGNALED && status != GL_CONDITION_SATISFIED) break;
        done = fences_.front().first;
        glDeleteSync(fences_.front().second);
        fences_.pop_front();
    }
    return done;
}

}  // namespace

std::expected<std::unique_ptr<Device>, std::string> make_gl_device(bool inject_error, bool warm_model_draws) {
    auto device = std::make_unique<GlDevice>(inject_error, warm_model_draws);
    if (auto ok = device->init(); !ok) return std::unexpected(ok.error());
    return device;
}

std::vector<std::uint8_t> read_back(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(width) * height * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    std::vector<std::uint8_t> flipped(rows.size());
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    for (std::uint32_t y = 0; y < height; ++y) std::memcpy(&flipped[y * stride], &rows[(height - 1 - y) * stride], stride);
    return flipped;
}

}  // namespace host::gpu
