// The prepass's nearest triangles and the opaque pass's indices of them (visible_triangles.hpp).
#include "visible_triangles.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace korvel_render::gl {

namespace {

// One invocation a run of `run` pixels of a row: the last corner of each triangle left there is
// seen in this frame (once for a number the pixels before it in the run already gave).
constexpr std::uint32_t run = 8;
const char* const mark_source = R"(#version 450 core
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0, r32ui) readonly uniform uimage2D numbers;
layout(std430, binding = 0) writeonly buffer Seen { uint seen[]; };
layout(location = 0) uniform uint stamp;
// The pixels that may hold numbers: from `origin` to before `end`.
layout(location = 1) uniform ivec2 origin;
layout(location = 2) uniform ivec2 end;
const int run = 8;
void main() {
    ivec2 size = min(imageSize(numbers), end);
    ivec2 p = origin + ivec2(gl_GlobalInvocationID.x * uint(run), gl_GlobalInvocationID.y);
    if (p.y >= size.y) return;
    uint last = 0u;
    for (int i = 0; i < run && p.x + i < size.x; ++i) {
        uint number = imageLoad(numbers, ivec2(p.x + i, p.y)).x;
        if (number != last && number != 0u) seen[number - 1u] = stamp;
        last = number;
    }
}
)";

// One invocation a run of `chunk` triangles of an item (the item's runs numbered on from its first
// run): those whose last corner was seen, in their order, at the front of the run's place in the
// written indices, and the command that draws them.
const char* const write_source = R"(#version 450 core
layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Seen { uint seen[]; };
layout(std430, binding = 1) writeonly buffer Written { uint written[]; };
// Per item: first run, triangles, first index, source (its slot, plus 256 for 16-bit indices);
// then its first vertex number and the base instance of its commands.
layout(std430, binding = 2) readonly buffer Items { uvec4 items[]; };
layout(std430, binding = 3) readonly buffer Source0 { uint source0[]; };
layout(std430, binding = 4) readonly buffer Source1 { uint source1[]; };
layout(std430, binding = 5) readonly buffer Source2 { uint source2[]; };
layout(std430, binding = 6) readonly buffer Source3 { uint source3[]; };
layout(std430, binding = 7) writeonly buffer Commands { uint commands[]; };
layout(location = 0) uniform uint stamp;
layout(location = 1) uniform uint item_count;
layout(location = 2) uniform uint runs;
const uint chunk = CHUNKu;
uint word(uint slot, uint at) {
    switch (slot) {
    case 0u: return source0[at];
    case 1u: return source1[at];
    case 2u: return source2[at];
    default: return source3[at];
    }
}
uint index_at(uvec4 item, uint k) {
    uint at = item.z + k;
    uint slot = item.w & 255u;
    if ((item.w & 256u) == 0u) return word(slot, at);
    uint w = word(slot, at >> 1);
    return (at & 1u) != 0u ? w >> 16 : w & 0xffffu;
}
void main() {
    uint r = gl_GlobalInvocationID.x;
    if (r >= runs) return;
    uint lo = 0u, hi = item_count - 1u;
    while (lo < hi) {
        uint mid = (lo + hi + 1u) >> 1;
        if (items[2u * mid].x <= r) lo = mid; else hi = mid - 1u;
    }
    uvec4 item = items[2u * lo];
    uvec4 more = items[2u * lo + 1u];
    uint first_vertex = more.x;
    uint first = (r - item.x) * chunk;
    uint end = min(first + chunk, item.y);
    uint out_at = r * chunk * 3u;
    uint kept = 0u;
    for (uint t = first; t < end; ++t) {
        uint k = t * 3u;
        uint last = index_at(item, k + 2u);
        if (seen[first_vertex + last] != stamp) continue;
        written[out_at] = index_at(item, k);
        written[out_at + 1u] = index_at(item, k + 1u);
        written[out_at + 2u] = last;
        out_at += 3u;
        ++kept;
    }
    commands[5u * r] = 3u * kept;
    commands[5u * r + 1u] = 1u;
    commands[5u * r + 2u] = r * chunk * 3u;
    commands[5u * r + 3u] = 0u;
    commands[5u * r + 4u] = more.y;
}
)";

}  // namespace

std::string VisibleTriangles::vertex_source(const std::string& vertex) {
    // The stage's own main, then the number of the vertex (of its item's indices) after it.
    const std::string main = "void main()";
    const auto at = vertex.find(main);
    if (at == std::string::npos || vertex.find(main, at + 1) != std::string::npos) return {};
    std::string source = vertex;
    source.replace(at, main.size(), "void drawn_vertex()");
    source += R"(
layout(location = 31) uniform uint first_number;
layout(location = 30) uniform uint copy_vertices;
layout(location = 16) flat out uint vertex_number;
void main() {
    drawn_vertex();
    vertex_number = first_number + uint(gl_InstanceID) * copy_vertices + uint(gl_VertexID);
}
)";
    return source;
}

const char* VisibleTriangles::fragment_source() {
    return R"(#version 450 core
layout(location = 16) flat in uint vertex_number;
layout(location = 0) out uint number;
void main() { number = vertex_number; }
)";
}

std::expected<void, std::string> VisibleTriangles::make_image(std::uint32_t width, std::uint32_t height) {
    framebuffer_.reset();
    image_.reset();
    width_ = height_ = 0;
    depth_ = 0;
    GLuint name = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &name);
    detail::Texture image(name);
    glTextureStorage2D(name, 1, GL_R32UI, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glCreateFramebuffers(1, &name);
    detail::Framebuffer framebuffer(name);
    glNamedFramebufferTexture(name, GL_COLOR_ATTACHMENT0, image.get(), 0);
    image_ = std::move(image);
    framebuffer_ = std::move(framebuffer);
    width_ = width;
    height_ = height;
    return {};
}

std::expected<void, std::string> VisibleTriangles::check() {
    if (glCheckNamedFramebufferStatus(framebuffer_.get(), GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        framebuffer_.reset();
        image_.reset();
        width_ = height_ = 0;
        return std::unexpected(std::string("the driver refuses the framebuffer of the prepass's triangle numbers"));
    }
    return {};
}

std::expected<void, std::string> VisibleTriangles::begin_drawing() {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.get());
    const GLuint none[4] = {0, 0, 0, 0};
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearBufferuiv(GL_COLOR, 0, none);
    return {};
}

void VisibleTriangles::end_drawing() { glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous_)); }

VisibleTriangles::Pixels VisibleTriangles::cover(const std::vector<Box>& boxes, const engine::device::Matrix& view_projection,
                                                 std::uint32_t width, std::uint32_t height, bool upper_left) {
    const Pixels all{0, 0, width, height};
    if (boxes.empty()) return {0, 0, 0, 0};
    constexpr float inf = std::numeric_limits<float>::infinity();
    float lo_x = inf, lo_y = inf, hi_x = -inf, hi_y = -inf;
    const auto& m = view_projection;
    for (const Box& box : boxes)
        for (int corner = 0; corner < 8; ++corner) {
            const float p[3] = {(corner & 1) ? box.second[0] : box.first[0], (corner & 2) ? box.second[1] : box.first[1],
                                (corner & 4) ? box.second[2] : box.first[2]};
            const float x = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
            const float y = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
            const float w = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
            // A corner near or behind the eye: its box may reach any pixel.
            if (!(w > 1e-6f) || !std::isfinite(x / w) || !std::isfinite(y / w)) return all;
            lo_x = std::min(lo_x, x / w), hi_x = std::max(hi_x, x / w);
            lo_y = std::min(lo_y, y / w), hi_y = std::max(hi_y, y / w);
        }
    // The window position of each side, two pixels out for the rounding on the way.
    auto column = [&](float x) { return (x * 0.5f + 0.5f) * static_cast<float>(width); };
    auto row = [&](float y) { return (upper_left ? 0.5f - y * 0.5f : y * 0.5f + 0.5f) * static_cast<float>(height); };
    const float left = column(lo_x) - 2, right = column(hi_x) + 2;
    const float top = std::min(row(lo_y), row(hi_y)) - 2, bottom = std::max(row(lo_y), row(hi_y)) + 2;
    auto clamp = [](float v, std::uint32_t size) {
        return static_cast<std::uint32_t>(std::clamp(v, 0.0f, static_cast<float>(size)));
    };
    Pixels out{clamp(std::floor(left), width), clamp(std::floor(top), height), clamp(std::ceil(right), width),
               clamp(std::ceil(bottom), height)};
    if (out.x1 <= out.x0 || out.y1 <= out.y0) return {0, 0, 0, 0};
    return out;
}

std::expected<void, std::string> VisibleTriangles::find(const std::vector<Item>& items, Pixels pixels) {
    if (items.empty()) return {};
    pixels.x1 = std::min(pixels.x1, width_), pixels.y1 = std::min(pixels.y1, height_);
    const std::uint32_t runs = items.back().first_run + runs_of(items.back().triangles);
    const std::uint32_t vertices = items.back().first_vertex + items.back().vertices;
    std::vector<GLuint> sources;
    std::vector<std::array<std::uint32_t, 8>> records;
    records.reserve(items.size());
    for (const Item& item : items) {
        auto at = std::find(sources.begin(), sources.end(), item.indices);
        if (at == sources.end()) {
            if (sources.size() == max_sources) return std::unexpected(std::string("the items' indices lie in too many buffers"));
            at = sources.insert(sources.end(), item.indices);
        }
        const auto slot = static_cast<std::uint32_t>(at - sources.begin());
        records.push_back(
            {item.first_run, item.triangles, item.first_index, slot | (item.short_indices ? 256u : 0u), item.first_vertex, item.base_instance, 0, 0});
    }
    auto mark = mark_.ensure("the prepass's corners seen", mark_source);
    if (!mark) return std::unexpected(mark.error());
    std::string write_text = write_source;
    write_text.replace(write_text.find("CHUNK"), 5, std::to_string(run_triangles));
    auto write = write_.ensure("the prepass's triangles written", write_text);
    if (!write) return std::unexpected(write.error());
    // The marks of a frame are its own stamp; a buffer made anew starts at 0 (never seen). The
    // buffers are made anew for a frame that needs more, or far less, than they hold.
    auto refit = [](std::uint32_t held, std::uint32_t needed) { return held < needed || held / 4 > needed; };
    if (refit(seen_vertices_, vertices) || ++stamp_ == 0) {
        const std::uint32_t size = vertices;
        GLuint name = 0;
        glCreateBuffers(1, &name);
        detail::Buffer seen(name);
        glNamedBufferStorage(name, static_cast<GLsizeiptr>(std::uint64_t{size} * sizeof(std::uint32_t)), nullptr, 0);
        const GLuint zero = 0;
        glClearNamedBufferData(name, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        seen_ = std::move(seen);
        seen_vertices_ = size;
        stamp_ = 1;
    }
    if (refit(runs_, runs)) {
        GLuint name = 0;
        glCreateBuffers(1, &name);
        detail::Buffer out(name);
        glNamedBufferStorage(name, static_cast<GLsizeiptr>(std::uint64_t{runs} * run_triangles * 3 * sizeof(std::uint32_t)), nullptr, 0);
        glCreateBuffers(1, &name);
        detail::Buffer commands(name);
        glNamedBufferStorage(name, static_cast<GLsizeiptr>(std::uint64_t{runs} * command_bytes), nullptr, 0);
        out_ = std::move(out);
        commands_ = std::move(commands);
        runs_ = runs;
    }
    const auto record_bytes = static_cast<GLsizeiptr>(records.size() * sizeof(records[0]));
    if (refit(item_capacity_, static_cast<std::uint32_t>(records.size()))) {
        GLuint name = 0;
        glCreateBuffers(1, &name);
        detail::Buffer buffer(name);
        glNamedBufferStorage(name, record_bytes, nullptr, GL_DYNAMIC_STORAGE_BIT);
        items_ = std::move(buffer);
        item_capacity_ = static_cast<std::uint32_t>(records.size());
    }
    glNamedBufferSubData(items_.get(), 0, record_bytes, records.data());

    glUseProgram(*mark);
    glProgramUniform1ui(*mark, 0, stamp_);
    glProgramUniform2i(*mark, 1, static_cast<GLint>(pixels.x0), static_cast<GLint>(pixels.y0));
    glProgramUniform2i(*mark, 2, static_cast<GLint>(pixels.x1), static_cast<GLint>(pixels.y1));
    glBindImageTexture(0, image_.get(), 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32UI);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, seen_.get());
    glDispatchCompute((pixels.x1 - pixels.x0 + 8 * run - 1) / (8 * run), (pixels.y1 - pixels.y0 + 7) / 8, 1);
    glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);

    glUseProgram(*write);
    glProgramUniform1ui(*write, 0, stamp_);
    glProgramUniform1ui(*write, 1, static_cast<GLuint>(records.size()));
    glProgramUniform1ui(*write, 2, runs);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, out_.get());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, items_.get());
    for (std::size_t s = 0; s < max_sources; ++s)
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, static_cast<GLuint>(3 + s), sources[std::min(s, sources.size() - 1)]);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 7, commands_.get());
    glDispatchCompute((runs + 63) / 64, 1, 1);
    glMemoryBarrier(GL_ELEMENT_ARRAY_BARRIER_BIT | GL_COMMAND_BARRIER_BIT);
    for (GLuint b = 0; b < 8; ++b) glBindBufferBase(GL_SHADER_STORAGE_BUFFER, b, 0);
    glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32UI);
    glUseProgram(0);
    return {};
}

}  // namespace korvel_render::gl
