// Edge smoothing and the temporal resolve: the references and the device's programs, which
// compute the same steps in the same order.
#include "korvel_render/engine/antialiasing.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace korvel_render::engine::antialiasing {

namespace {

// The sRGB transfer curve, linear near black and a power above it. The clamp comes first so that
// light brighter than 1 cannot stretch the luma's range: 0.5 becomes about 0.735, and 4.0 becomes
// 1.
float encoded(float linear) {
    const float c = std::clamp(linear, 0.0f, 1.0f);
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

// The integral over [x0, x1] of the line from (a, ha) to (b, hb), zero outside [a, b].
float segment(float a, float ha, float b, float hb, float x0, float x1) {
    const float lo = std::max(a, x0), hi = std::min(b, x1);
    // Leaves before the divisions below, which also covers a segment of no length, where b - a
    // would be zero.
    if (hi <= lo) return 0.0f;
    const float h_lo = ha + (hb - ha) * (lo - a) / (b - a);
    const float h_hi = ha + (hb - ha) * (hi - a) / (b - a);
    // The line is straight between lo and hi, so the mean of its two heights times the width is
    // exact. Heights carry a sign, and so does the area.
    return 0.5f * (h_lo + h_hi) * (hi - lo);
}

// The part of the pixel [x, x + 1] beside a run from `start` to `end` whose line leaves the
// run's ends at the heights given and crosses it in its middle.
float coverage(float start, float end, float h_start, float h_end, float x) {
    // Each half of the run is a triangle that falls to zero at the middle. Over a run of one
    // pixel, ends of 0.5 and -0.5 give 0.125 and -0.125, which cancel, while two ends of 0.5 add
    // up to 0.25.
    const float mid = 0.5f * (start + end);
    return segment(start, h_start, mid, 0.0f, x, x + 1.0f) + segment(mid, 0.0f, end, h_end, x, x + 1.0f);
}

// Takes no vertex attributes: a draw of three vertices is enough, the corner coming from
// gl_VertexID alone. Number 1, for instance, gives (2, 0) * 2 - 1 = (3, -1).
const char* full_view_vertex = R"(#version 450 core
void main() {
    // The three corners (-1, -1), (3, -1) and (-1, 3) cover the picture.
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// One instance a tile: the tile's two triangles where the edges' pass marked a pixel of it,
// else nothing (every corner on one point outside the view).
const char* tiles_vertex = R"(#version 450 core
layout(std430, binding = 0) readonly buffer Tiles { uint marked[]; };
layout(location = 0) uniform ivec2 picture;  // its width and height in pixels
void main() {
    const int tile = 64;  // tile_size
    int across = (picture.x + tile - 1) / tile;
    ivec2 at = ivec2(gl_InstanceID % across, gl_InstanceID / across);
    const ivec2 corners[6] = ivec2[6](ivec2(0, 0), ivec2(1, 0), ivec2(0, 1), ivec2(0, 1), ivec2(1, 0), ivec2(1, 1));
    vec2 ndc = vec2(min((at + corners[gl_VertexID]) * tile, picture)) / vec2(picture) * 2.0 - 1.0;
    gl_Position = marked[gl_InstanceID] != 0u ? vec4(ndc, 0.0, 1.0) : vec4(-2.0, -2.0, 0.0, 1.0);
}
)";

// One point a tile, a tile wide, at the tile's centre where the edges' pass marked a pixel of it,
// else outside the view. A point whose centre lies outside the view is clipped whole, so the
// centre of a tile cut short at the picture's right or top is moved in to its last pixel's:
// the point still covers the tile's part, and the pixels of the tile before it that it covers
// too are only mixed again as they were (the mixing reads the copy, never what it writes).
const char* tile_points_vertex = R"(#version 450 core
layout(std430, binding = 0) readonly buffer Tiles { uint marked[]; };
layout(location = 0) uniform ivec2 picture;  // its width and height in pixels
void main() {
    const int tile = 64;  // tile_size
    int across = (picture.x + tile - 1) / tile;
    ivec2 at = ivec2(gl_VertexID % across, gl_VertexID / across);
    vec2 centre = min(vec2(at * tile) + 0.5 * float(tile), vec2(picture) - 0.5);
    vec2 ndc = centre / vec2(picture) * 2.0 - 1.0;
    gl_PointSize = float(tile);
    gl_Position = marked[gl_VertexID] != 0u ? vec4(ndc, 0.0, 1.0) : vec4(-2.0, -2.0, 0.0, 1.0);
}
)";

// The sources with a line added after their first (the version).
std::string defined(const char* source, const char* line) {
    std::string s(source);
    // GLSL wants #version ahead of everything else, so the added line goes just behind the first
    // newline and not at the front.
    const auto end = s.find('\n') + 1;
    return s.insert(end, line);
}

}  // namespace

// Weighs the encoded channels, not the linear ones, so that a step in luma is closer to a step the
// eye sees and matches what the shaders read from the stored bytes. The weights add up to 1, which
// keeps the result within 0 to 1; alpha takes no part.
float luma(const Rgba& linear) {
    return 0.2126f * encoded(linear[0]) + 0.7152f * encoded(linear[1]) + 0.0722f * encoded(linear[2]);
}

// Entry 0 of a pixel marks an edge towards its left neighbour and entry 1 one towards the pixel at
// y - 1. Each edge is thus stored once, on the later of its two pixels, and whoever needs a
// pixel's right or lower edge reads it from x + 1 or y + 1. The first column has no left edge and
// the first row no upper one, which smoothed relies on for its indices.
std::vector<std::array<std::uint8_t, 2>> edges(const Picture& picture) {
    const std::uint32_t w = picture.width, h = picture.height;
    std::vector<float> l(picture.pixels.size());
    for (std::size_t i = 0; i < l.size(); ++i) l[i] = luma(picture.pixels[i]);
    std::vector<std::array<std::uint8_t, 2>> out(l.size(), {0, 0});
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::size_t i = std::size_t{y} * w + x;
            if (x > 0 && std::abs(l[i] - l[i - 1]) >= edge_threshold) out[i][0] = 1;
            if (y > 0 && std::abs(l[i] - l[i - w]) >= edge_threshold) out[i][1] = 1;
        }
    return out;
}

// Turns the edges into signed areas, entry 0 for the edge above a pixel and entry 1 for the one on
// its left. A positive area is the share of this pixel that takes the colour across the edge; a
// negative one is the share the pixel across the edge takes from this one. The edge list must hold
// width * height entries, row by row.
std::vector<std::array<float, 2>> areas(const std::vector<std::array<std::uint8_t, 2>>& e, std::uint32_t width,
                                        std::uint32_t height) {
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    const auto edge = [&](int x, int y, int k) -> float {
        // Outside the picture there is no edge, so the searches and the looks past a run's ends
        // need no bounds tests of their own.
        if (x < 0 || y < 0 || x >= w || y >= h) return 0.0f;
        return e[std::size_t(y) * width + std::size_t(x)][k] ? 1.0f : 0.0f;
    };
    const int steps = static_cast<int>(search_steps);
    std::vector<std::array<float, 2>> out(e.size(), {0.0f, 0.0f});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::array<float, 2>& a = out[std::size_t(y) * width + std::size_t(x)];
            if (edge(x, y, 1) > 0) {
                // The run along the edge above, and how its ends step.
                int l = x, r = x;
                // Each way goes at most search_steps pixels, which bounds the cost and limits a
                // run to 2 * steps + 1 pixels. A search cut short leaves the run still going at
                // its end, and the heights below tell that case apart.
                for (int i = 0; i < steps && edge(l - 1, y, 1) > 0; ++i) --l;
                for (int i = 0; i < steps && edge(r + 1, y, 1) > 0; ++i) ++r;
                // An edge crossing the run's end on this row lifts the line to 0.5, and one on the
                // row above lowers it to -0.5. Crossings on both rows cancel and none gives 0. The
                // end is also 0 where the run goes on past the search, since its true end was not
                // seen.
                const float hl = edge(l - 1, y, 1) > 0 ? 0.0f : 0.5f * edge(l, y, 0) - 0.5f * edge(l, y - 1, 0);
                // The right side of pixel r is stored as the left edge of r + 1, so this end reads
                // one column further than the left end does.
                const float hr = edge(r + 1, y, 1) > 0 ? 0.0f : 0.5f * edge(r + 1, y, 0) - 0.5f * edge(r + 1, y - 1, 0);
                // The end passed is r + 1, the far side of the last pixel. For a run over pixels 0
                // to 3 with hl = 0.5 and hr = 0 the middle is at 2: pixel 0 gets 0.375, pixel 1
                // gets 0.125 and the other two get 0.
                a[0] = coverage(float(l), float(r + 1), hl, hr, float(x));
            }
            if (edge(x, y, 0) > 0) {
                // The run along the edge on the left.
                int t = y, b = y;
                // The same search with the axes exchanged: the run goes down column x along left
                // edges, and the edges that cross its ends are upper ones.
                for (int i = 0; i < steps && edge(x, t - 1, 0) > 0; ++i) --t;
                for (int i = 0; i < steps && edge(x, b + 1, 0) > 0; ++i) ++b;
                // Here this column counts as 0.5 and the column on the left as -0.5, so a positive
                // area again means that this pixel takes from its neighbour.
                const float ht = edge(x, t - 1, 0) > 0 ? 0.0f : 0.5f * edge(x, t, 1) - 0.5f * edge(x - 1, t, 1);
                // The crossing below pixel b is stored as the upper edge of b + 1, so the lower
                // end reads that row.
                const float hb = edge(x, b + 1, 0) > 0 ? 0.0f : 0.5f * edge(x, b + 1, 1) - 0.5f * edge(x - 1, b + 1, 1);
                a[1] = coverage(float(t), float(b + 1), ht, hb, float(y));
            }
        }
    return out;
}

// Mixes each pixel with the neighbours its areas point to. Colours are read from the input and
// written to a copy, so a pixel already mixed does not leak into the next, and pixels beside no
// edge keep the copied colour.
Picture smoothed(const Picture& picture) {
    const std::uint32_t w = picture.width, h = picture.height;
    const auto a = areas(edges(picture), w, h);
    Picture out = picture;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::size_t i = std::size_t{y} * w + x;
            // Of its own two edges a pixel uses only the positive areas; a negative one belongs to
            // the neighbour on the far side.
            const float top = std::max(a[i][0], 0.0f), left = std::max(a[i][1], 0.0f);
            // The lower and right edges are stored on the next pixel, where a negative area is
            // this pixel's share: -0.375 there becomes 0.375 here. The border tests keep the index
            // inside the list.
            const float bottom = y + 1 < h ? std::max(-a[i + w][0], 0.0f) : 0.0f;
            const float right = x + 1 < w ? std::max(-a[i + 1][1], 0.0f) : 0.0f;
            const float total = top + bottom + left + right;
            if (total <= 0.0f) continue;
            // Up to four shares can add up to more than the whole pixel. A total of 1.25 gives s =
            // 0.8, so the neighbours' weights sum to 1 and the pixel's own falls to 0 rather than
            // below it.
            const float s = total > 1.0f ? 1.0f / total : 1.0f;
            for (int k = 0; k < 4; ++k) {
                float v = picture.pixels[i][k] * (1.0f - total * s);
                // The test also guards the index: a share from above exists only where an upper
                // edge was marked, which does not happen in row 0. The other three sides are
                // bounded in the same way.
                if (top > 0) v += s * top * picture.pixels[i - w][k];
                if (bottom > 0) v += s * bottom * picture.pixels[i + w][k];
                if (left > 0) v += s * left * picture.pixels[i - 1][k];
                if (right > 0) v += s * right * picture.pixels[i + 1][k];
                out.pixels[i][k] = v;
            }
        }
    return out;
}

// The device's form of edges, with red for the left edge and green for the upper one, the order
// the mixing program reads them in. The threshold is written out in the shader, so a change of
// edge_threshold has to be made here and in the combined program too.
device::PipelineDesc edges_pipeline() {
    return {"the edge smoothing's edges", full_view_vertex, R"(#version 450 core
// The picture's colours as they are stored, encoded (the device reads its sRGB copy as plain
// bytes), which is what the luma weighs.
layout(binding = 0) uniform sampler2D encoded_colours;
layout(location = 0) out vec2 found;
float luma(ivec2 p) {
    return dot(texelFetch(encoded_colours, p, 0).rgb, vec3(0.2126, 0.7152, 0.0722));
}
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 size = textureSize(encoded_colours, 0);
    float here = luma(p);
    // The luma step that makes an edge.
    const float threshold = 0.05;
    found = vec2(p.x > 0 && abs(here - luma(p - ivec2(1, 0))) >= threshold ? 1.0 : 0.0,
                 p.y > 0 && abs(here - luma(p - ivec2(0, 1))) >= threshold ? 1.0 : 0.0);
    // A pixel with no edge on any of its four sides is neither on an edge nor mixed with a
    // neighbour across one: it keeps the cleared (0, 0) and is not marked for the later passes.
    bool right = p.x + 1 < size.x && abs(here - luma(p + ivec2(1, 0))) >= threshold;
    bool below = p.y + 1 < size.y && abs(here - luma(p + ivec2(0, 1))) >= threshold;
    if (found.x == 0.0 && found.y == 0.0 && !right && !below) discard;
}
)"};
}

// Finds the edges and copies the colours in one pass. It cannot discard unmarked pixels as
// edges_pipeline does, because the copy is needed for them as well, so it exports a stencil value
// of 1 or 0 instead. The quad's derivative saves two of the four neighbour fetches: pixel 5 shares
// a quad with 4, so its left step comes from the derivative and only pixel 6 is fetched. With
// tiled set it also flags the 64-pixel tile of each marked pixel; in a picture 130 wide there are
// 3 tiles across, and pixel (70, 65) sets entry 1 * 3 + 1 = 4.
device::PipelineDesc edges_and_copy_pipeline(bool tiled) {
    const char* fragment = R"(#version 450 core
#extension GL_ARB_shader_stencil_export : require
// The picture's colours as they are stored, encoded (read as plain bytes), which is what the
// luma weighs, and which the second output copies for the mixing.
#ifdef TILED
layout(std430, binding = 0) writeonly buffer Tiles { uint tiles[]; };
#endif
layout(binding = 0) uniform sampler2D encoded_colours;
layout(location = 0) out vec2 found;
layout(location = 1) out vec4 copy;
float luma(vec4 c) { return dot(c.rgb, vec3(0.2126, 0.7152, 0.0722)); }
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 size = textureSize(encoded_colours, 0);
    vec4 colour = texelFetch(encoded_colours, p, 0);
    copy = colour;
    float here = luma(colour);
    // The luma step that makes an edge.
    const float threshold = 0.05;
    // A pixel and its partner in its 2 x 2 quad share one step across and one step down (the fine
    // derivatives); the step on the other side of each is fetched.
    bool odd_x = (p.x & 1) == 1, odd_y = (p.y & 1) == 1;
    float step_x = abs(dFdxFine(here)), step_y = abs(dFdyFine(here));
    ivec2 across = p + ivec2(odd_x ? 1 : -1, 0), down = p + ivec2(0, odd_y ? 1 : -1);
    float other_x = abs(here - luma(texelFetch(encoded_colours, across, 0)));
    float other_y = abs(here - luma(texelFetch(encoded_colours, down, 0)));
    found = vec2(p.x > 0 && (odd_x ? step_x : other_x) >= threshold ? 1.0 : 0.0,
                 p.y > 0 && (odd_y ? step_y : other_y) >= threshold ? 1.0 : 0.0);
    // Marked: an edge on any of the pixel's four sides, which the later passes run beside alone.
    bool right = p.x + 1 < size.x && (odd_x ? other_x : step_x) >= threshold;
    bool below = p.y + 1 < size.y && (odd_y ? other_y : step_y) >= threshold;
    bool marked = found.x != 0.0 || found.y != 0.0 || right || below;
    gl_FragStencilRefARB = marked ? 1 : 0;
#ifdef TILED
    if (marked) tiles[(p.y / 64) * ((size.x + 63) / 64) + p.x / 64] = 1u;  // tile_size
#endif
}
)";
    if (!tiled) return {"the edge smoothing's edges and copy", full_view_vertex, fragment};
    // The define lands between #version and #extension, which GLSL allows because it is a
    // preprocessor line. It brings in both the tile buffer and the write to it.
    return {"the edge smoothing's edges and copy by tiles", full_view_vertex,
            defined(fragment, "#define TILED 1\n")};
}

// One fragment program with three ways to cover the picture: a single triangle, two triangles a
// tile, or one point a tile; points has no effect unless tiled is set. The tile programs number
// their tiles row by row with a size of 64, as the edge pass does when it flags them, so the three
// must change together. No areas are stored between passes here: the shader works out its own and,
// for the lower and right sides, those of the neighbour, then applies the same signs as smoothed.
device::PipelineDesc smoothing_pipeline(bool tiled, bool points) {
    const char* label = !tiled ? "the edge smoothing's mixing" : points ? "the edge smoothing's mixing by tile points" : "the edge smoothing's mixing by tiles";
    return {label, !tiled ? full_view_vertex : points ? tile_points_vertex : tiles_vertex, R"(#version 450 core
// The device runs this pass only where the edges were marked (a stencil test, made before the
// program runs so that pixels left out cost nothing).
layout(early_fragment_tests) in;
layout(binding = 0) uniform sampler2D colours;
layout(binding = 1) uniform sampler2D edges;
layout(location = 0) out vec4 colour;
const int steps = 16;
float edge(ivec2 p, int k) {
    ivec2 size = textureSize(edges, 0);
    if (p.x < 0 || p.y < 0 || p.x >= size.x || p.y >= size.y) return 0.0;
    return texelFetch(edges, p, 0)[k] > 0.5 ? 1.0 : 0.0;
}
float segment(float a, float ha, float b, float hb, float x0, float x1) {
    float lo = max(a, x0), hi = min(b, x1);
    if (hi <= lo) return 0.0;
    float h_lo = ha + (hb - ha) * (lo - a) / (b - a);
    float h_hi = ha + (hb - ha) * (hi - a) / (b - a);
    return 0.5 * (h_lo + h_hi) * (hi - lo);
}
float coverage(float start, float end, float h_start, float h_end, float x) {
    float mid = 0.5 * (start + end);
    return segment(start, h_start, mid, 0.0, x, x + 1.0) + segment(mid, 0.0, end, h_end, x, x + 1.0);
}
// The area of the pixel at p beside the edge above it, which it has: by the run along that edge
// and how the run's ends step.
float area_above(ivec2 p) {
    int x = p.x, y = p.y;
    int l = x, r = x;
    for (int i = 0; i < steps && edge(ivec2(l - 1, y), 1) > 0.0; ++i) --l;
    for (int i = 0; i < steps && edge(ivec2(r + 1, y), 1) > 0.0; ++i) ++r;
    float hl = edge(ivec2(l - 1, y), 1) > 0.0 ? 0.0 : 0.5 * edge(ivec2(l, y), 0) - 0.5 * edge(ivec2(l, y - 1), 0);
    float hr = edge(ivec2(r + 1, y), 1) > 0.0 ? 0.0 : 0.5 * edge(ivec2(r + 1, y), 0) - 0.5 * edge(ivec2(r + 1, y - 1), 0);
    return coverage(float(l), float(r + 1), hl, hr, float(x));
}
// The same beside the edge on its left, by the run along that one.
float area_left(ivec2 p) {
    int x = p.x, y = p.y;
    int t = y, b = y;
    for (int i = 0; i < steps && edge(ivec2(x, t - 1), 0) > 0.0; ++i) --t;
    for (int i = 0; i < steps && edge(ivec2(x, b + 1), 0) > 0.0; ++i) ++b;
    float ht = edge(ivec2(x, t - 1), 0) > 0.0 ? 0.0 : 0.5 * edge(ivec2(x, t), 1) - 0.5 * edge(ivec2(x - 1, t), 1);
    float hb = edge(ivec2(x, b + 1), 0) > 0.0 ? 0.0 : 0.5 * edge(ivec2(x, b + 1), 1) - 0.5 * edge(ivec2(x - 1, b + 1), 1);
    return coverage(float(t), float(b + 1), ht, hb, float(y));
}
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 size = textureSize(colours, 0);
    vec2 e = texelFetch(edges, p, 0).rg;
    float top = e.g > 0.5 ? max(area_above(p), 0.0) : 0.0;
    float left = e.r > 0.5 ? max(area_left(p), 0.0) : 0.0;
    // A neighbour's area across the edge between the two, which only a neighbour with that edge
    // has: its area is found here as its own would be.
    bool edge_below = p.y + 1 < size.y && texelFetch(edges, p + ivec2(0, 1), 0).g > 0.5;
    bool edge_right = p.x + 1 < size.x && texelFetch(edges, p + ivec2(1, 0), 0).r > 0.5;
    float bottom = edge_below ? max(-area_above(p + ivec2(0, 1)), 0.0) : 0.0;
    float right = edge_right ? max(-area_left(p + ivec2(1, 0)), 0.0) : 0.0;
    float total = top + bottom + left + right;
    // Pixels beside no edge keep their colour as it is.
    if (total <= 0.0) discard;
    float s = total > 1.0 ? 1.0 / total : 1.0;
    vec4 c = texelFetch(colours, p, 0) * (1.0 - total * s);
    if (top > 0.0) c += s * top * texelFetch(colours, p - ivec2(0, 1), 0);
    if (bottom > 0.0) c += s * bottom * texelFetch(colours, p + ivec2(0, 1), 0);
    if (left > 0.0) c += s * left * texelFetch(colours, p - ivec2(1, 0), 0);
    if (right > 0.0) c += s * right * texelFetch(colours, p + ivec2(1, 0), 0);
    colour = c;
}
)"};
}

// Mirrors the digits of index in the given base behind the point: 3 in base 2 is 11, which gives
// 0.5 + 0.25 = 0.75, and 0 gives 0. The base must be at least 2, since dividing by 1 would never
// bring index down to 0.
float halton(std::uint32_t index, std::uint32_t base) {
    float f = 1.0f, r = 0.0f;
    while (index > 0) {
        f /= static_cast<float>(base);
        r += f * static_cast<float>(index % base);
        index /= base;
    }
    return r;
}

std::array<float, 2> jitter(std::uint64_t frame) {
    // Counting from 1 skips index 0, where both sequences are 0 and the offset would sit on the
    // pixel's corner. Frame 0 uses k = 1 and gets (0, -0.167). The remainder is taken before the
    // cast, so long frame counts lose nothing.
    const auto k = static_cast<std::uint32_t>(frame % jitter_period) + 1;
    return {halton(k, 2) - 0.5f, halton(k, 3) - 0.5f};
}

// Shifts the whole picture by a fraction of a pixel. Adding a multiple of the w row to the x and y
// rows moves a clip position by that multiple of its own w, so after the division the shift is the
// same at every depth.
device::Matrix jittered(const device::Matrix& projection, std::array<float, 2> offset, std::uint32_t width,
                        std::uint32_t height) {
    // Clip space is 2 wide, so an offset of 0.25 pixel in a width of 1000 is 0.0005. The y offset
    // changes sign because pixel rows count downwards and clip y upwards. A size of 0 counts as 1
    // to avoid dividing by zero.
    const float dx = 2.0f * offset[0] / static_cast<float>(std::max<std::uint32_t>(width, 1));
    const float dy = -2.0f * offset[1] / static_cast<float>(std::max<std::uint32_t>(height, 1));
    device::Matrix out = projection;
    for (int c = 0; c < 4; ++c) {
        out[c * 4 + 0] += dx * projection[c * 4 + 3];
        out[c * 4 + 1] += dy * projection[c * 4 + 3];
    }
    return out;
}

// Weight of the newest picture: 1 with no frames behind it, 1/2 after one, 1/3 after two, which is
// a plain average. Once that falls below current_weight it stays there, so old pictures fade out
// instead of counting for ever.
float blend_weight(std::uint32_t frames) { return std::max(1.0f / static_cast<float>(frames + 1), current_weight); }

namespace {

std::array<float, 4> apply(const device::Matrix& m, const std::array<float, 4>& v) {
    std::array<float, 4> out{};
    // Matrices are stored column by column, so row r of column c is at 4 * c + r.
    for (int r = 0; r < 4; ++r) out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3];
    return out;
}

// The history read between its texels at (u, v), clamped at its edges.
Rgba bilinear(const Picture& p, float u, float v) {
    // Texel centres lie at halves, hence the 0.5: u = 0.5 in a width of 4 gives 1.5, an even mix
    // of texels 1 and 2.
    const float fx = u * static_cast<float>(p.width) - 0.5f, fy = v * static_cast<float>(p.height) - 0.5f;
    // Floor and not a plain cast, which would round towards zero: at u = 0 the position is -0.5,
    // floor gives -1, and both columns then clamp to texel 0.
    const float x0f = std::floor(fx), y0f = std::floor(fy);
    const float tx = fx - x0f, ty = fy - y0f;
    const auto clampi = [](int v, std::uint32_t n) { return static_cast<std::uint32_t>(std::clamp(v, 0, static_cast<int>(n) - 1)); };
    const int x0 = static_cast<int>(x0f), y0 = static_cast<int>(y0f);
    const Rgba& a = p.at(clampi(x0, p.width), clampi(y0, p.height));
    const Rgba& b = p.at(clampi(x0 + 1, p.width), clampi(y0, p.height));
    const Rgba& c = p.at(clampi(x0, p.width), clampi(y0 + 1, p.height));
    const Rgba& d = p.at(clampi(x0 + 1, p.width), clampi(y0 + 1, p.height));
    Rgba out{};
    for (int k = 0; k < 4; ++k) out[k] = (a[k] * (1 - tx) + b[k] * tx) * (1 - ty) + (c[k] * (1 - tx) + d[k] * tx) * ty;
    return out;
}

}  // namespace

// Blends the current picture with the history, found for each pixel by following its surface back
// to the previous view. The result starts as a copy of the current picture, so a pixel skipped for
// want of usable history simply keeps its new colour.
Picture resolve(const ResolveInput& in) {
    const Picture& current = *in.current;
    const std::uint32_t w = current.width, h = current.height;
    Picture out = current;
    const bool has_history = in.history && !in.history->pixels.empty();
    const float weight = has_history ? blend_weight(in.frames) : 1.0f;
    // Leaves before depth and the matrices are used, so a first frame without history needs only
    // the current picture.
    if (weight >= 1.0f) return out;
    const auto world_from_clip = device::inverse(in.view_projection).value_or(device::Matrix{});
    // Both matrices begin by taking a pixel and its depth back to the world, then project that
    // point with the previous or the present view. Neither projection has jitter, so the jitter
    // does not count as motion.
    const device::Matrix to_previous = device::multiply(in.previous_unjittered, world_from_clip);
    const device::Matrix to_unjittered = device::multiply(in.unjittered, world_from_clip);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::size_t i = std::size_t{y} * w + x;
            const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(w);
            const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(h);
            // Row 0 is the top of the picture, where clip y is close to 1, so v is turned over
            // here. In a width of 4, column 0 has u = 0.125 and clip x = -0.75.
            const std::array<float, 4> ndc{2.0f * u - 1.0f, 1.0f - 2.0f * v, (*in.depth)[i], 1.0f};
            const auto before = apply(to_previous, ndc), now = apply(to_unjittered, ndc);
            // A w of 0 or less puts the point on or behind the eye's plane, where the division
            // below would give a meaningless place.
            if (before[3] <= 0.0f || now[3] <= 0.0f) continue;
            // Where the surface lay in the previous picture, by its motion between the two
            // unjittered views.
            const float hu = u - (0.5f * now[0] / now[3] - 0.5f * before[0] / before[3]);
            // Halving turns clip units, 2 across, into picture units, 1 across. The sign is the
            // opposite of the one for hu because v runs downwards. With nothing moving the two
            // terms cancel and the history is read at the pixel itself.
            const float hv = v + (0.5f * now[1] / now[3] - 0.5f * before[1] / before[3]);
            // The surface was outside the previous picture, so there is no history for it.
            if (hu < 0.0f || hu > 1.0f || hv < 0.0f || hv > 1.0f) continue;
            // The range of colours in the 3 x 3 block around the pixel, each channel on its own.
            // Starting from the pixel itself means the new colour is always within it.
            Rgba low = current.pixels[i], high = current.pixels[i];
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    // At the borders the nearest pixel inside stands in for the missing one, which
                    // leaves the range unaffected.
                    const int sx = std::clamp(static_cast<int>(x) + dx, 0, static_cast<int>(w) - 1);
                    const int sy = std::clamp(static_cast<int>(y) + dy, 0, static_cast<int>(h) - 1);
                    const Rgba& n = current.at(static_cast<std::uint32_t>(sx), static_cast<std::uint32_t>(sy));
                    for (int k = 0; k < 4; ++k) {
                        low[k] = std::min(low[k], n[k]);
                        high[k] = std::max(high[k], n[k]);
                    }
                }
            const Rgba past = bilinear(*in.history, hu, hv);
            for (int k = 0; k < 4; ++k) {
                // Pulls a past colour that no longer fits, such as one from a surface that has
                // since moved away, to the nearest colour seen around the pixel, which limits
                // ghosting. With a range of 0.2 to 0.4, a past of 0.9 is held at 0.4; a current
                // 0.3 at weight 0.1 then gives 0.39.
                const float held = std::clamp(past[k], low[k], high[k]);
                out.pixels[i][k] = held + (current.pixels[i][k] - held) * weight;
            }
        }
    return out;
}

// Does the work of resolve for one pixel and writes the same colour to both outputs. A weight of 0
// or below passes the current colour through, just as 1 does. The history is read with texture, so
// its sampler must filter linearly and clamp to the edge to agree with bilinear, and the two
// matrices must be built as resolve builds them.
device::PipelineDesc resolve_pipeline() {
    return {"the temporal resolve", full_view_vertex, R"(#version 450 core
layout(binding = 0) uniform sampler2D current;
layout(binding = 1) uniform sampler2D history;
layout(binding = 2) uniform sampler2D depth;
layout(location = 0) uniform mat4 to_previous;
layout(location = 1) uniform mat4 to_unjittered;
layout(location = 2) uniform vec2 size;
layout(location = 3) uniform float weight;
layout(location = 0) out vec4 resolved;
layout(location = 1) out vec4 kept;
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 here = texelFetch(current, p, 0);
    resolved = here;
    kept = here;
    if (weight <= 0.0 || weight >= 1.0) return;
    vec2 uv = (vec2(p) + 0.5) / size;
    vec4 ndc = vec4(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, texelFetch(depth, p, 0).r, 1.0);
    vec4 before = to_previous * ndc, now = to_unjittered * ndc;
    if (before.w <= 0.0 || now.w <= 0.0) return;
    // Where the surface lay in the previous picture, by its motion between the two unjittered
    // views.
    vec2 h = uv - vec2(0.5 * now.x / now.w - 0.5 * before.x / before.w, -(0.5 * now.y / now.w - 0.5 * before.y / before.w));
    if (h.x < 0.0 || h.x > 1.0 || h.y < 0.0 || h.y > 1.0) return;
    ivec2 last = ivec2(size) - 1;
    vec4 low = here, high = here;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            vec4 n = texelFetch(current, clamp(p + ivec2(dx, dy), ivec2(0), last), 0);
            low = min(low, n);
            high = max(high, n);
        }
    vec4 held = clamp(texture(history, h), low, high);
    resolved = held + (here - held) * weight;
    kept = resolved;
}
)"};
}

}  // namespace korvel_render::engine::antialiasing
