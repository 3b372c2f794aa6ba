// The compute passes of GPU culling: the instance test and the depth pyramid it reads.
#include "instance_culling.hpp"

#include <algorithm>
#include <bit>

namespace korvel_render::gl {

namespace ed = korvel_render::engine::device;

namespace {

void drop_culling_errors() {
    while (glGetError() != GL_NO_ERROR) {
    }
}

std::expected<void, std::string> culling_checked(const char* what) {
    if (const GLenum e = glGetError(); e == GL_OUT_OF_MEMORY)
        return std::unexpected(std::string("the device has no memory for ") + what);
    else if (e != GL_NO_ERROR)
        return std::unexpected(std::string("the driver refuses ") + what + " (GL error " + std::to_string(e) + ")");
    return {};
}

// The box test of one copy. The frustum test is the processor's (the world box of the corners
// under the copy's matrix, each plane against the box's corner farthest along its normal), so
// both leave out the same copies. The depth test projects the box: a box reaching past the near
// plane is never hidden; otherwise the pyramid level at which its pixels span at most sixteen
// texels a side is read over them, and the box is hidden where its nearest depth lies behind the
// farthest depth there. So fine a level keeps a box hidden behind an edge of what hides it, where
// a coarser texel would reach past the edge to the depth behind; the reads stop at the first
// texel that shows the box.
constexpr const char* cull_source = R"(#version 450 core
layout(local_size_x = 64) in;
struct Cull {
    mat4 model;
    vec4 lo;
    vec4 hi;
    uvec4 info;  // first matrix, first slot, count, whether depth may hide it
};
struct Segment {
    uint item;
    uint first_slot;
    uint count;
    uint unused;
};
layout(std430, binding = 0) readonly buffer Items { Cull items[]; };
layout(std430, binding = 1) readonly buffer SlotSegments { uint slot_segments[]; };
layout(std430, binding = 2) readonly buffer Instances { mat4 instances[]; };
layout(std430, binding = 3) buffer Commands { uint commands[]; };
layout(std430, binding = 4) buffer Counts { uint counts[]; };
layout(std430, binding = 5) readonly buffer Segments { Segment segments[]; };
layout(std430, binding = 6) writeonly buffer Drawn { mat4 drawn[]; };
layout(std430, binding = 7) buffer Early { uint early[]; };
layout(location = 0) uniform mat4 view_projection;
layout(location = 1) uniform mat4 pyramid_view_projection;
layout(location = 2) uniform uint slots;
layout(location = 3) uniform int step;  // 0 the frustum alone, 1 the early draws, 2 the late ones
layout(location = 4) uniform int levels;  // 0: no pyramid
layout(location = 5) uniform ivec2 size;  // the pixels of the pyramid's depth
layout(location = 6) uniform uint segment_count;
layout(binding = 9) uniform sampler2D pyramid;

shared uint shown_here[64];

vec4 row_of(mat4 m, int i) { return vec4(m[0][i], m[1][i], m[2][i], m[3][i]); }

bool outside(vec3 lo, vec3 hi, mat4 m) {
    vec4 x = row_of(m, 0), y = row_of(m, 1), z = row_of(m, 2), w = row_of(m, 3);
    vec4 planes[5] = vec4[5](w + x, w - x, w + y, w - y, w - z);
    for (int k = 0; k < 5; ++k) {
        vec4 p = planes[k];
        float d = p.w;
        for (int a = 0; a < 3; ++a) d += p[a] * (p[a] >= 0.0 ? hi[a] : lo[a]);
        if (d < 0.0) return true;
    }
    return false;
}

bool hidden(vec3 lo, vec3 hi, mat4 m) {
    vec2 first = vec2(1e30), last = vec2(-1e30);
    float nearest = 0.0;
    for (int k = 0; k < 8; ++k) {
        vec3 p = vec3((k & 1) != 0 ? hi.x : lo.x, (k & 2) != 0 ? hi.y : lo.y, (k & 4) != 0 ? hi.z : lo.z);
        vec4 c = m * vec4(p, 1.0);
        if (c.w <= 1e-6 || c.z >= c.w) return false;
        vec3 ndc = c.xyz / c.w;
        vec2 uv = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
        first = min(first, uv);
        last = max(last, uv);
        nearest = max(nearest, ndc.z);
    }
    if (last.x < 0.0 || last.y < 0.0 || first.x > 1.0 || first.y > 1.0) return false;
    ivec2 a = clamp(ivec2(floor(first * vec2(size))), ivec2(0), size - 1) / 2;
    ivec2 b = clamp(ivec2(floor(last * vec2(size))), ivec2(0), size - 1) / 2;
    int level = 0;
    while (level + 1 < levels && ((b.x >> level) - (a.x >> level) > 15 || (b.y >> level) - (a.y >> level) > 15)) ++level;
    ivec2 texels = textureSize(pyramid, level);
    ivec2 from = min(a >> level, texels - 1), to = min(b >> level, texels - 1);
    if (to.x - from.x > 15 || to.y - from.y > 15) return false;
    for (int ty = from.y; ty <= to.y; ++ty)
        for (int tx = from.x; tx <= to.x; ++tx)
            if (nearest >= texelFetch(pyramid, ivec2(tx, ty), level).r) return false;
    return true;
}

void main() {
    uint slot = gl_GlobalInvocationID.x;
    uint here = gl_LocalInvocationID.x;
    bool valid = slot < slots;
    bool shown = false;
    mat4 copy = mat4(1.0);
    uint segment = 0u;
    if (valid) {
        segment = slot_segments[slot];
        Cull c = items[segments[segment].item];
        copy = instances[c.info.x + (slot - c.info.y)];
        mat4 m = c.model * copy;
        vec3 lo = vec3(1e38), hi = vec3(-1e38);
        for (int k = 0; k < 8; ++k) {
            vec3 p = vec3((k & 1) != 0 ? c.hi.x : c.lo.x, (k & 2) != 0 ? c.hi.y : c.lo.y, (k & 4) != 0 ? c.hi.z : c.lo.z);
            vec3 w = (m * vec4(p, 1.0)).xyz;
            lo = min(lo, w);
            hi = max(hi, w);
        }
        shown = !outside(lo, hi, view_projection);
        if (step == 2) {
            bool drawn_early = early[slot] != 0u;
            bool late = false;
            if (shown && !drawn_early) {
                late = c.info.w == 0u || levels == 0 || !hidden(lo, hi, view_projection);
                if (!late) atomicAdd(counts[1], 1u);
            }
            shown = late;
            if (late) atomicAdd(counts[3], 1u);
        } else {
            if (!shown) atomicAdd(counts[0], 1u);
            if (shown && step == 1 && levels > 0 && c.info.w != 0u && hidden(lo, hi, pyramid_view_projection)) shown = false;
            early[slot] = shown ? 1u : 0u;
            if (shown) atomicAdd(counts[2], 1u);
        }
    }
    // Each segment (the copies of one item within this group) packs its drawn copies in their
    // order and draws them with one command.
    shown_here[here] = shown ? 1u : 0u;
    barrier();
    if (!valid) return;
    Segment s = segments[segment];
    uint start = here - (slot - s.first_slot);
    uint region = step == 2 ? 1u : 0u;
    if (shown) {
        uint rank = 0u;
        for (uint k = start; k < here; ++k) rank += shown_here[k];
        drawn[region * slots + s.first_slot + rank] = copy;
    }
    if (slot == s.first_slot) {
        uint total = 0u;
        for (uint k = start; k < start + s.count; ++k) total += shown_here[k];
        commands[5u * (region * segment_count + segment) + 1u] = total;
    }
}
)";

// Levels 0 and 1 of the pyramid from the depth, one invocation a texel of level 1: a texel of
// level 0 is the farthest of its 2 × 2 pixels (of every sample), texels past the depth's edge
// holding the nearest depth, which hides nothing the test reads; a texel of level 1 the farthest
// of its 2 × 2 texels of level 0, clamped to the level's edge. Two levels a dispatch, as the
// software rasteriser spends more on a dispatch and its invocations than on their reads.
std::string first_levels_source(bool multisampled) {
    return std::string("#version 450 core\nlayout(local_size_x = 8, local_size_y = 8) in;\n") +
           (multisampled ? "layout(binding = 9) uniform sampler2DMS depth;\n" : "layout(binding = 9) uniform sampler2D depth;\n") +
           R"(layout(r32f, binding = 0) writeonly uniform image2D level;
layout(r32f, binding = 1) writeonly uniform image2D next;
layout(location = 0) uniform ivec2 size;
layout(location = 1) uniform ivec2 texels;
layout(location = 2) uniform int samples;
float farthest_of(ivec2 t) {
    float farthest = 1.0;
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
            ivec2 p = 2 * t + ivec2(dx, dy);
            if (p.x >= size.x || p.y >= size.y) continue;
)" + (multisampled ? "            for (int s = 0; s < samples; ++s) farthest = min(farthest, texelFetch(depth, p, s).r);\n"
                    : "            farthest = min(farthest, texelFetch(depth, p, 0).r);\n") +
           R"(        }
    return farthest;
}
void main() {
    ivec2 u = ivec2(gl_GlobalInvocationID.xy);
    ivec2 next_size = max(texels / 2, ivec2(1));
    if (u.x >= next_size.x || u.y >= next_size.y) return;
    float farthest = 1.0;
    for (int ey = 0; ey < 2; ++ey)
        for (int ex = 0; ex < 2; ++ex) {
            ivec2 q = min(2 * u + ivec2(ex, ey), texels - 1);
            float f = farthest_of(q);
            if (q == 2 * u + ivec2(ex, ey)) imageStore(level, q, vec4(f));
            farthest = min(farthest, f);
        }
    imageStore(next, u, vec4(farthest));
}
)";
}

// Two further levels from the one before them, one invocation a texel of the second, each texel
// the farthest of its 2 × 2 texels of the level above, clamped to that level's edge.
constexpr const char* reduce_two_source = R"(#version 450 core
layout(local_size_x = 8, local_size_y = 8) in;
layout(r32f, binding = 0) readonly uniform image2D source;
layout(r32f, binding = 1) writeonly uniform image2D level;
layout(r32f, binding = 2) writeonly uniform image2D next;
void main() {
    ivec2 u = ivec2(gl_GlobalInvocationID.xy);
    ivec2 in_size = imageSize(source), mid_size = imageSize(level), out_size = imageSize(next);
    if (u.x >= out_size.x || u.y >= out_size.y) return;
    float farthest = 1.0;
    for (int ey = 0; ey < 2; ++ey)
        for (int ex = 0; ex < 2; ++ex) {
            ivec2 q = min(2 * u + ivec2(ex, ey), mid_size - 1);
            float f = 1.0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) f = min(f, imageLoad(source, min(2 * q + ivec2(dx, dy), in_size - 1)).r);
            if (q == 2 * u + ivec2(ex, ey)) imageStore(level, q, vec4(f));
            farthest = min(farthest, f);
        }
    imageStore(next, u, vec4(farthest));
}
)";

// A level from the one before it, for a last level left over.
constexpr const char* reduce_source = R"(#version 450 core
layout(local_size_x = 8, local_size_y = 8) in;
layout(r32f, binding = 0) readonly uniform image2D source;
layout(r32f, binding = 1) writeonly uniform image2D level;
void main() {
    ivec2 t = ivec2(gl_GlobalInvocationID.xy);
    ivec2 out_size = imageSize(level), in_size = imageSize(source);
    if (t.x >= out_size.x || t.y >= out_size.y) return;
    float farthest = 1.0;
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) farthest = min(farthest, imageLoad(source, min(2 * t + ivec2(dx, dy), in_size - 1)).r);
    imageStore(level, t, vec4(farthest));
}
)";

constexpr std::uint32_t count_words = 4;  // outside, hidden, drawn early, drawn late
constexpr std::uint32_t group = 64;       // the culling's workgroup

}  // namespace

std::expected<void, std::string> DepthPyramid::build(GLuint depth_renderbuffer, std::uint32_t width, std::uint32_t height,
                                                     std::uint32_t samples, const ed::Matrix& view_projection,
                                                     GLenum depth_kind) {
    samples = std::max(samples, 1u);
    const bool multisampled = samples > 1;
    auto first = (multisampled ? first_ms_ : first_).ensure("the depth pyramid's first levels", first_levels_source(multisampled));
    if (!first) return std::unexpected(first.error());
    auto reduce_two = reduce_two_.ensure("the depth pyramid's further levels", reduce_two_source);
    if (!reduce_two) return std::unexpected(reduce_two.error());
    auto reduce = reduce_.ensure("the depth pyramid's last level", reduce_source);
    if (!reduce) return std::unexpected(reduce.error());
    drop_culling_errors();
    if (!matches(width, height, samples)) {
        forget();
        const std::uint32_t tx = std::bit_ceil(std::max(1u, (width + 1) / 2)), ty = std::bit_ceil(std::max(1u, (height + 1) / 2));
        const std::uint32_t levels = static_cast<std::uint32_t>(std::bit_width(std::max(tx, ty)));
        GLuint name = 0;
        glCreateTextures(GL_TEXTURE_2D, 1, &name);
        detail::Texture pyramid(name);
        glTextureStorage2D(name, static_cast<GLsizei>(levels), GL_R32F, static_cast<GLsizei>(tx), static_cast<GLsizei>(ty));
        glTextureParameteri(name, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
        glTextureParameteri(name, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // Texels past what the depth reaches hold the nearest depth from the start, and the
        // dispatches below never reach them: they are what halving would give them.
        const float nearest = 1.0f;
        for (std::uint32_t level = 0; level < levels; ++level)
            glClearTexImage(name, static_cast<GLint>(level), GL_RED, GL_FLOAT, &nearest);
        glCreateTextures(multisampled ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D, 1, &name);
        detail::Texture depth(name);
        if (multisampled) {
            glTextureStorage2DMultisample(name, static_cast<GLsizei>(samples), GL_DEPTH_COMPONENT32F, static_cast<GLsizei>(width),
                                          static_cast<GLsizei>(height), GL_TRUE);
        } else {
            glTextureStorage2D(name, 1, GL_DEPTH_COMPONENT32F, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
            glTextureParameteri(name, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTextureParameteri(name, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTextureParameteri(name, GL_TEXTURE_COMPARE_MODE, GL_NONE);
        }
        if (auto ok = culling_checked("the depth pyramid"); !ok) return ok;
        texture_ = std::move(pyramid);
        depth_ = std::move(depth);
        width_ = width, height_ = height, samples_ = samples, levels_ = levels, texels_x_ = tx, texels_y_ = ty;
    }
    glCopyImageSubData(depth_renderbuffer, depth_kind, 0, 0, 0, 0, depth_.get(),
                       multisampled ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D, 0, 0, 0, 0, static_cast<GLsizei>(width),
                       static_cast<GLsizei>(height), 1);
    if (auto ok = culling_checked("the depth's copy for the depth pyramid"); !ok) return forget(), ok;
    glProgramUniform2i(*first, 0, static_cast<GLint>(width), static_cast<GLint>(height));
    glProgramUniform2i(*first, 1, static_cast<GLint>(texels_x_), static_cast<GLint>(texels_y_));
    glProgramUniform1i(*first, 2, static_cast<GLint>(samples));
    glBindTextureUnit(9, depth_.get());
    // Level 1 of a one-level pyramid (a target of one or two pixels) is written to level 0 again,
    // after level 0 itself, with the same value.
    const GLint second = levels_ > 1 ? 1 : 0;
    glBindImageTexture(0, texture_.get(), 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R32F);
    glBindImageTexture(1, texture_.get(), second, GL_FALSE, 0, GL_WRITE_ONLY, GL_R32F);
    // The texels of a level that hold some pixel of the depth: half those of the level above,
    // rounded up; only they are dispatched.
    auto size_of = [&](std::uint32_t level) {
        std::array<std::uint32_t, 2> texels{(width + 1) / 2, (height + 1) / 2};
        for (std::uint32_t l = 0; l < level; ++l) texels = {(texels[0] + 1) / 2, (texels[1] + 1) / 2};
        return texels;
    };
    (multisampled ? first_ms_ : first_).dispatch(size_of(1)[0], size_of(1)[1]);
    std::uint32_t level = 2;
    for (; level + 1 < levels_; level += 2) {
        glBindImageTexture(0, texture_.get(), static_cast<GLint>(level - 1), GL_FALSE, 0, GL_READ_ONLY, GL_R32F);
        glBindImageTexture(1, texture_.get(), static_cast<GLint>(level), GL_FALSE, 0, GL_WRITE_ONLY, GL_R32F);
        glBindImageTexture(2, texture_.get(), static_cast<GLint>(level + 1), GL_FALSE, 0, GL_WRITE_ONLY, GL_R32F);
        reduce_two_.dispatch(size_of(level + 1)[0], size_of(level + 1)[1]);
    }
    if (level < levels_) {
        glBindImageTexture(0, texture_.get(), static_cast<GLint>(level - 1), GL_FALSE, 0, GL_READ_ONLY, GL_R32F);
        glBindImageTexture(1, texture_.get(), static_cast<GLint>(level), GL_FALSE, 0, GL_WRITE_ONLY, GL_R32F);
        reduce_.dispatch(size_of(level)[0], size_of(level)[1]);
    }
    glBindImageTexture(2, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32F);
    glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32F);
    glBindImageTexture(1, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32F);
    glBindTextureUnit(9, 0);
    view_projection_ = view_projection;
    if (auto ok = culling_checked("the depth pyramid's levels"); !ok) return forget(), ok;
    return {};
}

void InstanceCulling::begin_frame() {
    if (!counts_.get()) {
        GLuint name = 0;
        glCreateBuffers(1, &name);
        counts_ = detail::Buffer(name);
        glNamedBufferStorage(name, count_words * sizeof(std::uint32_t), nullptr, GL_DYNAMIC_STORAGE_BIT);
    }
    const std::array<std::uint32_t, count_words> zero{};
    glNamedBufferSubData(counts_.get(), 0, sizeof(zero), zero.data());
    tested_ = 0;
}

std::expected<void, std::string> InstanceCulling::prepare(std::vector<CulledItem>& items, std::uint32_t slots, GLuint instances) {
    // std430: a mat4, two vec4 and a uvec4, 112 bytes a record.
    struct Record {
        std::array<float, 16> model;
        std::array<float, 4> lo, hi;
        std::array<std::uint32_t, 4> info;
    };
    static_assert(sizeof(Record) == 112);
    std::vector<Record> records;
    records.reserve(items.size());
    // An item's copies in each group of 64 slots they reach are a segment with one command.
    std::vector<std::array<std::uint32_t, 4>> segments;
    std::vector<std::uint32_t> slot_segments(slots, 0);
    std::vector<std::array<std::uint32_t, 5>> commands;
    for (std::size_t k = 0; k < items.size(); ++k) {
        CulledItem& item = items[k];
        records.push_back({item.model, {item.lo[0], item.lo[1], item.lo[2], 0}, {item.hi[0], item.hi[1], item.hi[2], 0},
                           {item.first_matrix, item.first_slot, item.count, item.occludable ? 1u : 0u}});
        item.first_command = static_cast<std::uint32_t>(segments.size());
        for (std::uint32_t from = item.first_slot; from < item.first_slot + item.count;) {
            const std::uint32_t to = std::min(item.first_slot + item.count, (from / group + 1) * group);
            for (std::uint32_t slot = from; slot < to; ++slot) slot_segments[slot] = static_cast<std::uint32_t>(segments.size());
            segments.push_back({static_cast<std::uint32_t>(k), from, to - from, 0});
            auto command = item.command;
            command[1] = 0;
            command[item.indexed ? 4 : 3] = from;
            commands.push_back(command);
            from = to;
        }
        item.commands = static_cast<std::uint32_t>(segments.size()) - item.first_command;
    }
    // The late commands after the early ones, reading their copies after the early copies.
    const std::size_t early = commands.size();
    for (std::size_t i = 0; i < early; ++i) {
        auto command = commands[i];
        command[items[segments[i][0]].indexed ? 4 : 3] += slots;
        commands.push_back(command);
    }
    drop_culling_errors();
    // At least 16 bytes each (a buffer of none cannot be bound), filled with the bytes given.
    auto make = [](detail::Buffer& buffer, std::size_t bytes, const void* data) {
        GLuint name = 0;
        glCreateBuffers(1, &name);
        buffer = detail::Buffer(name);
        glNamedBufferStorage(name, static_cast<GLsizeiptr>(std::max<std::size_t>(bytes, 16)), nullptr, GL_DYNAMIC_STORAGE_BIT);
        if (bytes > 0 && data) glNamedBufferSubData(name, 0, static_cast<GLsizeiptr>(bytes), data);
    };
    make(items_, records.size() * sizeof(Record), records.data());
    make(slot_segments_, slot_segments.size() * sizeof(std::uint32_t), slot_segments.data());
    make(segments_, segments.size() * sizeof(segments[0]), segments.data());
    make(commands_, commands.size() * sizeof(commands[0]), commands.data());
    make(drawn_, std::size_t{slots} * 2 * sizeof(ed::Matrix), nullptr);
    make(early_, std::size_t{slots} * sizeof(std::uint32_t), nullptr);
    slots_ = slots;
    segment_count_ = static_cast<std::uint32_t>(early);
    instances_ = instances;
    tested_ += slots;
    return culling_checked("the culling's buffers");
}

std::expected<void, std::string> InstanceCulling::cull(Step step, const ed::Matrix& view_projection, const DepthPyramid* pyramid) {
    auto program = program_.ensure("the instance culling", cull_source);
    if (!program) return std::unexpected(program.error());
    if (slots_ == 0) return {};
    glProgramUniformMatrix4fv(*program, 0, 1, GL_FALSE, view_projection.data());
    const bool reads = pyramid && pyramid->texture() != 0;
    glProgramUniformMatrix4fv(*program, 1, 1, GL_FALSE, reads ? pyramid->view_projection().data() : view_projection.data());
    glProgramUniform1ui(*program, 2, slots_);
    glProgramUniform1i(*program, 3, static_cast<GLint>(step));
    glProgramUniform1i(*program, 4, reads ? static_cast<GLint>(pyramid->levels()) : 0);
    glProgramUniform2i(*program, 5, reads ? static_cast<GLint>(pyramid->width()) : 1, reads ? static_cast<GLint>(pyramid->height()) : 1);
    glProgramUniform1ui(*program, 6, segment_count_);
    glBindTextureUnit(9, reads ? pyramid->texture() : 0);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, items_.get());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, slot_segments_.get());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, instances_);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, commands_.get());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 4, counts_.get());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 5, segments_.get());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 6, drawn_.get());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 7, early_.get());
    glUseProgram(*program);
    glDispatchCompute((slots_ + group - 1) / group, 1, 1);
    glMemoryBarrier(GL_COMMAND_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT | GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT);
    for (GLuint binding = 0; binding < 8; ++binding) glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding, 0);
    glBindTextureUnit(9, 0);
    return culling_checked("the instance culling");
}

CullingCounts InstanceCulling::read_counts() const {
    CullingCounts out;
    out.tested = tested_;
    if (!counts_.get()) return out;
    std::array<std::uint32_t, count_words> words{};
    glGetNamedBufferSubData(counts_.get(), 0, sizeof(words), words.data());
    out.outside = words[0];
    out.hidden = words[1];
    out.drawn_early = words[2];
    out.drawn_late = words[3];
    return out;
}

}  // namespace korvel_render::gl
