// The prepass's nearest triangles and the opaque pass's indices of them (visible_triangles.hpp).
#include "visible_triangles.hpp"

#include <algorithm>
#include <array>

namespace korvel_render::gl {

namespace {

// Whether a buffer holding `held` entries is made anew for a frame that needs `needed`: one that
// needs more, or far less, than it holds.
bool refit(std::uint32_t held, std::uint32_t needed) { return held < needed || held / 4 > needed; }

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

// Returns an empty string unless the text "void main()" occurs exactly once, so callers must check
// for that before they build a pipeline from it.
std::string VisibleTriangles::vertex_source(const std::string& vertex) {
    // The stage's own main, then the number of the vertex (of its item's indices) after it.
    const std::string main = "void main()";
    const auto at = vertex.find(main);
    if (at == std::string::npos || vertex.find(main, at + 1) != std::string::npos) return {};
    std::string source = vertex;
    source.replace(at, main.size(), "void drawn_vertex()");
    // gl_InstanceID counts from 0 whatever the base instance, so copies are numbered one after
    // another. With first_number 101, copies of 50 vertices, copy 2 and vertex 7, the number is
    // 101 + 100 + 7 = 208, and the fragment stage marks entry 207.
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
    // After the depth test, so that only the fragments that pass it mark.
    return R"(#version 450 core
layout(early_fragment_tests) in;
layout(location = 16) flat in uint vertex_number;
layout(std430, binding = 0) writeonly buffer Seen { uint seen[]; };
layout(location = 27) uniform uint stamp;
void main() { seen[vertex_number - 1u] = stamp; }
)";
}

// Call before the prepass, then pass the same items to find(), which compares the marks with the
// stamp set here.
std::uint32_t VisibleTriangles::begin(const std::vector<Item>& items) {
    // The last item's end is taken as the total, so items must come in the order of their vertex
    // numbers.
    const std::uint32_t vertices = items.empty() ? 0 : items.back().first_vertex + items.back().vertices;
    // The marks of a frame are its own stamp; a buffer made anew starts at 0 (never seen).
    if (refit(seen_vertices_, vertices) || ++stamp_ == 0) {
        // GL refuses storage of zero bytes, so an empty frame still asks for one entry.
        const std::uint32_t size = std::max(vertices, 1u);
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
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, seen_.get());
    return stamp_;
}

// Numbers the source buffers, uploads one record per item and dispatches one invocation per run of
// triangles. Errors return before the dispatch, and then indices() and commands() do not describe
// this frame.
std::expected<void, std::string> VisibleTriangles::find(const std::vector<Item>& items) {
    if (items.empty()) return {};
    // Items must be in the order of their runs, both for this total and for the shader's binary
    // search, which finds the last item whose first run is not above r. Items of 70 and 10
    // triangles take 3 runs and 1, so the second starts at run 3 and the total is 4.
    const std::uint32_t runs = items.back().first_run + runs_of(items.back().triangles);
    std::vector<GLuint> sources;
    std::vector<std::array<std::uint32_t, 8>> records;
    records.reserve(items.size());
    for (const Item& item : items) {
        // Items that share an index buffer share a slot, so the limit counts distinct buffers, not
        // items.
        auto at = std::find(sources.begin(), sources.end(), item.indices);
        if (at == sources.end()) {
            if (sources.size() == max_sources) return std::unexpected(std::string("the items' indices lie in too many buffers"));
            at = sources.insert(sources.end(), item.indices);
        }
        const auto slot = static_cast<std::uint32_t>(at - sources.begin());
        // Eight words make the two uvec4 that the shader reads per item; the last two are padding.
        // The slot sits in the low byte with the index width above it: slot 2 with 16-bit indices
        // is 258.
        records.push_back(
            {item.first_run, item.triangles, item.first_index, slot | (item.short_indices ? 256u : 0u), item.first_vertex,
             item.base_instance, 0, 0});
    }
    std::string write_text = write_source;
    // Puts run_triangles into the shader text, so that the run length there cannot drift from the
    // one runs_of and the buffer sizes use.
    write_text.replace(write_text.find("CHUNK"), 5, std::to_string(run_triangles));
    auto write = write_.ensure("the prepass's triangles written", write_text);
    if (!write) return std::unexpected(write.error());
    // Both buffers are sized by runs and replaced together. Each run owns a fixed place, 96
    // indices and one 20-byte command, however few triangles it keeps: run 2 with 3 kept has count
    // 9 and first index 192, and a run with none has count 0 and draws nothing.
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
        // Unlike the buffers only shaders write, this one is filled from the CPU each frame, and
        // glNamedBufferSubData needs the dynamic storage flag for that.
        glNamedBufferStorage(name, record_bytes, nullptr, GL_DYNAMIC_STORAGE_BIT);
        items_ = std::move(buffer);
        item_capacity_ = static_cast<std::uint32_t>(records.size());
    }
    glNamedBufferSubData(items_.get(), 0, record_bytes, records.data());

    // The prepass's marks, then the kept triangles.
    glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, seen_.get());

    glUseProgram(*write);
    glProgramUniform1ui(*write, 0, stamp_);
    glProgramUniform1ui(*write, 1, static_cast<GLuint>(records.size()));
    glProgramUniform1ui(*write, 2, runs);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, out_.get());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, items_.get());
    // The shader declares every source block, so unused slots repeat the last buffer rather than
    // stay unbound: two sources fill the four slots as 0, 1, 1, 1.
    for (std::size_t s = 0; s < max_sources; ++s)
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, static_cast<GLuint>(3 + s), sources[std::min(s, sources.size() - 1)]);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 7, commands_.get());
    // Rounds up to whole groups of 64, and the invocations past `runs` return at once: 100 runs
    // take 2 groups, of which 28 invocations do nothing.
    glDispatchCompute((runs + 63) / 64, 1, 1);
    // The draws read the results as indices and as indirect commands, not as storage buffers, so
    // the barrier names those uses; without it they could read stale contents.
    glMemoryBarrier(GL_ELEMENT_ARRAY_BARRIER_BIT | GL_COMMAND_BARRIER_BIT);
    // Clears all eight storage bindings used above, including the marks that begin() bound.
    for (GLuint b = 0; b < 8; ++b) glBindBufferBase(GL_SHADER_STORAGE_BUFFER, b, 0);
    glUseProgram(0);
    return {};
}

}  // namespace korvel_render::gl
