// The atmosphere's programs, their C++ twin and the passes that draw them.
#include "atmosphere.hpp"

#include <algorithm>
#include <cmath>

#include "korvel_render/model/sky_render.hpp"

namespace korvel_render::gl::atmosphere {

namespace ed = korvel_render::engine::device;

namespace {

// The medium: the standard values for the Earth's air at sea level (per metre), falling off
// exponentially with height, and its ozone layer.
// - Air (Rayleigh): scattering (5.802, 13.558, 33.1) × 10⁻⁶ for red, green and blue, scale height
//   8 km, no absorption.
// - Haze (Mie): scattering 3.996 × 10⁻⁶ and extinction 4.440 × 10⁻⁶ at every wavelength, scale
//   height 1.2 km, forward-scattering asymmetry 0.8 (Cornette–Shanks phase function).
// - Ozone: absorption (0.650, 1.881, 0.085) × 10⁻⁶, its density a tent of full strength at 25 km
//   falling to nothing 15 km above and below.
// The C++ twin below and the programs' source use the same numbers.
constexpr float rayleigh_scattering[3] = {5.802e-6f, 13.558e-6f, 33.1e-6f};
constexpr float rayleigh_height = 8000.0f;
constexpr float mie_scattering = 3.996e-6f;
constexpr float mie_extinction = 4.440e-6f;
constexpr float mie_height = 1200.0f;
constexpr float mie_g = 0.8f;
constexpr float ozone_absorption[3] = {0.650e-6f, 1.881e-6f, 0.085e-6f};
constexpr float ozone_centre = 25000.0f;
constexpr float ozone_half_width = 15000.0f;
// Samples of the transmittance towards the sun from each sample of a view ray.
constexpr int sun_samples = 8;
constexpr float pi = 3.14159265f;
// The sky's grid: points across the azimuth and in each half, as the programs have them.
constexpr GLsizei sky_columns = 257, sky_rows = 65;
// The pixels of the cells the sky's grid cannot interpolate are marked in blocks of eight by eight:
// the march draws the marked blocks alone.
#define MARK_BLOCK "8"
constexpr std::uint32_t mark_block = 8;
#define DEPTH_ROWS "128"
#define DEPTH_COLUMNS "512"
static_assert(limits::depth_rows == 128 && limits::depth_columns == 512);

// The shared part of the programs: the medium, the transmittance towards the sun and the
// scattering along a view ray, as `scatter` below computes it.
constexpr const char* scattering_source = R"(
layout(location = 2) uniform vec4 up_height;  // the planet's up at the eye, the eye's height (m)
layout(location = 3) uniform vec4 planet;     // bottom and top radius (m), metres per unit, aerial reach (m)
layout(location = 4) uniform vec4 sun_towards; // towards the sun, samples along a view ray
layout(location = 5) uniform vec3 sun;
layout(location = 6) uniform vec3 albedo;
layout(location = 7) uniform vec2 disk;       // cosine of the disk's half angle, radiance over the sun's light

const vec3 rayleigh_scattering = vec3(5.802e-6, 13.558e-6, 33.1e-6);
const float rayleigh_height = 8000.0;
const float mie_scattering = 3.996e-6;
const float mie_extinction = 4.440e-6;
const float mie_height = 1200.0;
const float mie_g = 0.8;
const vec3 ozone_absorption = vec3(0.650e-6, 1.881e-6, 0.085e-6);
const float ozone_centre = 25000.0;
const float ozone_half_width = 15000.0;
const float pi = 3.14159265;

// The height (m) at distance t along a ray from radius r (height h) whose direction makes cosine
// mu with the up direction there, and the radius there; the difference of the radii is formed
// without subtracting the large radii.
float height_along(float r, float h, float mu, float t, out float radius) {
    float grow = t * t + 2.0 * r * mu * t;
    radius = sqrt(max(r * r + grow, 0.0));
    return h + grow / (radius + r);
}

// The optical depth towards the sun, as the quadrature over the way to the top of the air gives
// it, read from the table of heights and angles (see `sun_depth_table`) between its four nearest
// entries; the ground's shadow is tested exactly, so no entry spans it.
layout(binding = 10) uniform sampler2D sun_depths;
const int depth_rows = )" DEPTH_ROWS R"(, depth_columns = )" DEPTH_COLUMNS R"(;

// Whether a sample so far lay in the ground's shadow (the light then jumps from one direction to
// the next, which the sky's grid cannot interpolate).
bool in_shadow = false;

vec3 sun_transmittance(float r, float h, float mu_s) {
    float bottom = planet.x, top = planet.y;
    float below = h * (2.0 * bottom + h);
    float ground = r * r * mu_s * mu_s - below;
    if (mu_s < 0.0 && ground >= 0.0) {
        in_shadow = true;
        return vec3(0.0);
    }
    float horizon = -sqrt(max(below, 0.0)) / r;
    float row = sqrt(clamp(h / (top - bottom), 0.0, 1.0)) * float(depth_rows - 1);
    float column = sqrt(clamp((mu_s - horizon) / (1.0 - horizon), 0.0, 1.0)) * float(depth_columns - 1);
    ivec2 at = ivec2(min(int(column), depth_columns - 2), min(int(row), depth_rows - 2));
    vec2 f = vec2(column, row) - vec2(at);
    vec3 lower = mix(texelFetch(sun_depths, at, 0).rgb, texelFetch(sun_depths, at + ivec2(1, 0), 0).rgb, f.x);
    vec3 upper = mix(texelFetch(sun_depths, at + ivec2(0, 1), 0).rgb, texelFetch(sun_depths, at + ivec2(1, 1), 0).rgb, f.x);
    return exp(-mix(lower, upper, f.y));
}

// The same on the ground (height 0), where the table's row is its first and the row above is
// mixed in by nothing: that row alone is read.
vec3 ground_sun_transmittance(float mu_s) {
    float bottom = planet.x, top = planet.y, r = bottom, h = 0.0;
    float below = h * (2.0 * bottom + h);
    float ground = r * r * mu_s * mu_s - below;
    if (mu_s < 0.0 && ground >= 0.0) {
        in_shadow = true;
        return vec3(0.0);
    }
    float horizon = -sqrt(max(below, 0.0)) / r;
    float column = sqrt(clamp((mu_s - horizon) / (1.0 - horizon), 0.0, 1.0)) * float(depth_columns - 1);
    int at = min(int(column), depth_columns - 2);
    float f = column - float(at);
    return exp(-mix(texelFetch(sun_depths, ivec2(at, 0), 0).rgb, texelFetch(sun_depths, ivec2(at + 1, 0), 0).rgb, f));
}

struct Ray {
    vec3 light;
    vec3 transmittance;
    bool ground;
};

// limit < 0: the whole ray (to space or the ground) with the sun's disk when `with_disk`;
// otherwise that many metres of aerial perspective.
Ray scatter(vec3 v, float limit, bool with_disk) {
    vec3 up = up_height.xyz;
    float h = up_height.w;
    float bottom = planet.x, top = planet.y;
    float r = bottom + h;
    vec3 s = sun_towards.xyz;
    float mu = dot(v, up), mu_s = dot(s, up), nu = dot(v, s);
    float ground_disc = r * r * mu * mu - h * (2.0 * bottom + h);
    bool ground = mu < 0.0 && ground_disc >= 0.0;
    float len = ground ? h * (2.0 * bottom + h) / max(-r * mu + sqrt(ground_disc), 1e-30)
                       : -r * mu + sqrt(max(r * r * mu * mu + ((top - bottom) - h) * (top + r), 0.0));
    int n = clamp(int(sun_towards.w), 1, 64);
    if (limit >= 0.0) {
        len = min(len, limit);
        ground = false;
        // Over a short way the air and the sunlight barely change: a sample every 125 m gives the
        // light of the full count within a small part of a percent.
        n = min(n, max(1, int(ceil(len / 125.0))));
    }
    float phase_r = 3.0 / (16.0 * pi) * (1.0 + nu * nu);
    float g2 = mie_g * mie_g;
    float phase_m = 3.0 / (8.0 * pi) * (1.0 - g2) * (1.0 + nu * nu) /
                    ((2.0 + g2) * pow(max(1.0 + g2 - 2.0 * mie_g * nu, 1e-6), 1.5));
    vec3 t_view = vec3(1.0);
    vec3 light = vec3(0.0);
    for (int i = 0; i < n; ++i) {
        float a = float(i) / float(n), b = float(i + 1) / float(n);
        float t0 = len * a * a, t1 = len * b * b;
        float tm = 0.5 * (t0 + t1);
        float radius;
        float at = max(height_along(r, h, mu, tm, radius), 0.0);
        float mu_at = clamp((r * mu_s + tm * nu) / radius, -1.0, 1.0);
        float dr = exp(-at / rayleigh_height), dm = exp(-at / mie_height);
        float o = max(0.0, 1.0 - abs(at - ozone_centre) / ozone_half_width);
        vec3 extinction = rayleigh_scattering * dr + vec3(mie_extinction * dm) + ozone_absorption * o;
        vec3 scattering = rayleigh_scattering * (dr * phase_r) + vec3(mie_scattering * dm * phase_m);
        vec3 step = exp(-extinction * (t1 - t0));
        light += t_view * scattering * sun_transmittance(radius, at, mu_at) * (1.0 - step) / max(extinction, vec3(1e-30));
        t_view *= step;
    }
    light *= sun;
#ifndef SURFACE
    // The aerial perspective's rays end at the surface's distance, never on the ground nor at
    // the sun's disk (only a depth that gives no distance would reach either), and its program
    // leaves both out: the rasteriser runs a branch that some pixel of a block takes in every
    // pixel of it.
    if (ground) {
        float mu_ground = clamp((r * mu_s + len * nu) / bottom, -1.0, 1.0);
        light += t_view * albedo / pi * sun * ground_sun_transmittance(mu_ground) * max(mu_ground, 0.0);
    } else if (limit < 0.0 && with_disk && nu >= disk.x) {
        light += t_view * sun * disk.y;
    }
#endif
    return Ray(light, t_view, ground);
}
)";

// The sky seen from the eye, per frame: a grid of directions by their angle from the sun's
// azimuth (0 to π: the sky is the same on both sides of the sun's vertical plane) and their
// height over the ground's horizon, the ground's directions in their own rows below the sky's so
// that no cell spans the horizon. Each grid point holds the whole view ray's light and optical
// depth (the transmittance's logarithm, which interpolates where the transmittance itself falls
// too steeply), as `scatter` gives them without the sun's disk. The grid is twice as fine as its
// cells of two by two points: a cell where the points between its corners differ from the
// corners' interpolation by more than a part of a percent is marked, and so is a cell that a ray
// with a sample in the ground's shadow touches (its light jumps between directions); the pixels
// of marked cells march their own ray (along the horizon, round the sun, at dusk), the others
// interpolate the grid. Azimuths and elevations are spread as squares, densest on the sun's side
// and along the horizon.
constexpr const char* sky_grid_source = R"(
const int sky_columns = 257;       // grid points across the azimuth, 0 to π
const int sky_rows = 65;           // grid points of a half, from the horizon up (or down) to the pole
layout(location = 10) uniform vec3 sky_axis;  // horizontal, towards the sun's azimuth
layout(location = 11) uniform vec3 sky_side;  // horizontal, across it
// The elevation of the ground's horizon at the eye (made on the processor, `sky_span`, for every
// pixel alike) and the reciprocals of the elevations from it down to the nadir and up to the zenith.
layout(location = 15) uniform vec3 sky_span;

// The direction of grid point (column, row of a half) on the ground's side or the sky's.
vec3 sky_direction(int column, int row, bool ground) {
    float s = float(row) / float(sky_rows - 1), lowest = sky_span.x;
    float mu = sin(ground ? lowest - (0.5 * pi + lowest) * s * s : lowest + (0.5 * pi - lowest) * s * s);
    float a = float(column) / float(sky_columns - 1);
    float phi = pi * a * a;
    float across = sqrt(max(1.0 - mu * mu, 0.0));
    return normalize(mu * up_height.xyz + across * (cos(phi) * sky_axis + sin(phi) * sky_side));
}

// Where direction v falls in the grid: the point's continuous coordinates within its half, and
// whether the view ray ends on the ground (decided as `scatter` decides it).
vec2 sky_place(vec3 v, out bool ground) {
    vec3 up = up_height.xyz;
    float h = up_height.w, bottom = planet.x, r = bottom + h;
    float mu = dot(v, up);
    ground = mu < 0.0 && r * r * mu * mu - h * (2.0 * bottom + h) >= 0.0;
    float lowest = sky_span.x, elevation = asin(clamp(mu, -1.0, 1.0));
    float s = sqrt(clamp(ground ? (lowest - elevation) * sky_span.y : (elevation - lowest) * sky_span.z, 0.0, 1.0));
    float x = dot(v, sky_axis), y = abs(dot(v, sky_side));
    float a = (x == 0.0 && y == 0.0) ? 0.0 : sqrt(atan(y, x) * (1.0 / pi));
    return vec2(a * float(sky_columns - 1), s * float(sky_rows - 1));
}
)";

// Fills the grid: one invocation a point, both halves (the ground's rows first).
constexpr const char* sky_grid_main = R"(
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0, rgba32f) uniform writeonly image2D sky_light_out;
layout(binding = 1, rgba32f) uniform writeonly image2D sky_through_out;
void main() {
    ivec2 at = ivec2(gl_GlobalInvocationID.xy);
    if (at.x >= sky_columns || at.y >= 2 * sky_rows) return;
    bool ground = at.y < sky_rows;
    Ray ray = scatter(sky_direction(at.x, ground ? at.y : at.y - sky_rows, ground), -1.0, false);
    imageStore(sky_light_out, at, vec4(ray.light, in_shadow ? 1.0 : 0.0));
    imageStore(sky_through_out, at, vec4(-log(max(ray.transmittance, vec3(1e-30))), 0.0));
}
)";

// Marks the cells whose interpolation does not hold: one invocation a cell.
constexpr const char* sky_marks_main = R"(
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 11) uniform sampler2D sky_light;
layout(binding = 12) uniform sampler2D sky_through;
layout(binding = 2, r8) uniform writeonly image2D sky_marks_out;
// One past the ground's last row of cells (from the horizon down) with a marked cell, 0 before.
layout(std430, binding = 3) buffer GroundMarks {
    uint clear_from;
} ground_marks;
const int cell_columns = (sky_columns - 1) / 2, cell_rows = (sky_rows - 1) / 2;
bool off(vec3 coarse, vec3 fine, float part, float floor_value) {
    return any(greaterThan(abs(coarse - fine), part * abs(fine) + vec3(floor_value)));
}
void main() {
    ivec2 cell = ivec2(gl_GlobalInvocationID.xy);
    if (cell.x >= cell_columns || cell.y >= 2 * cell_rows) return;
    ivec2 base = ivec2(2 * cell.x, 2 * (cell.y % cell_rows) + (cell.y < cell_rows ? 0 : sky_rows));
    // Light a hundred-thousandth of the sun's counts as nothing, as the pictures' rounding does.
    float light_floor = 1e-5 * max(sun.r, max(sun.g, sun.b));
    // A cell that a shadowed ray touches is marked whatever its values.
    bool marked = false;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) marked = marked || texelFetch(sky_light, base + ivec2(i, j), 0).a > 0.5;
    for (int pass = 0; pass < 2; ++pass) {
        vec3 p[9];
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                p[j * 3 + i] = pass == 0 ? texelFetch(sky_light, base + ivec2(i, j), 0).rgb
                                         : texelFetch(sky_through, base + ivec2(i, j), 0).rgb;
        // The light within a percent of its own; the optical depth within 0.03 (the transmittance
        // within 3 % of its own): the finer grid's interpolation is about a quarter as far off.
        float part = pass == 0 ? 0.01 : 0.0, f = pass == 0 ? light_floor : 0.03;
        marked = marked || off(0.5 * (p[0] + p[2]), p[1], part, f) || off(0.5 * (p[0] + p[6]), p[3], part, f) ||
                 off(0.5 * (p[2] + p[8]), p[5], part, f) || off(0.5 * (p[6] + p[8]), p[7], part, f) ||
                 off(0.25 * (p[0] + p[2] + p[6] + p[8]), p[4], part, f);
    }
    imageStore(sky_marks_out, cell, vec4(marked ? 1.0 : 0.0));
    if (marked && cell.y < cell_rows) atomicMax(ground_marks.clear_from, uint(cell.y + 1));
}
)";

std::string sky_program_source(const char* main) {
    return std::string("#version 450 core\n") + scattering_source + sky_grid_source + main;
}

// The screen programs' corners. What a pixel needs of its clip position is linear in it, so each
// corner carries it and the rasteriser's interpolation hands it to the pixel: the near point
// along the view ray and, for the aerial perspective, the eye-space point at depth 0 (the depth
// adds its column), or, for the sky's parts, the near point of the procedural sky's own view ray
// (its pixel in its viewport, turned into the world), which the sky's shading takes instead of
// working it out from the pixel's position.
constexpr const char* screen_vertex_source = R"(
layout(location = 0) uniform mat4 direction_from_clip;  // the view's rotation only
layout(location = 1) uniform mat4 eye_from_clip;
layout(location = 12) uniform float far_z;  // the clip depth that lands on the far depth, 0
layout(location = 0) out vec4 near_point;
#ifdef SURFACE
layout(location = 1) out vec4 surface_base;
// Where `over_part` is 1, the pass is drawn as a rectangle over the model's part of the picture
// (its 2 × 2 blocks' lowest and highest column and row at the buffer's first four ints) rather
// than over the whole view: outside it every pixel's depth is the far depth, which the pass's
// depth test leaves out anyway, and the rasteriser no longer visits those pixels.
layout(binding = 15) uniform isamplerBuffer model_part;
layout(location = 18) uniform int over_part;
layout(location = 14) uniform vec4 window_from_clip;
#else
layout(location = 20) uniform mat4 view_from_clip;    // the procedural sky's view
layout(location = 21) uniform mat4 world_from_view;
layout(location = 22) uniform vec4 viewport;
// The window position of a clip position: the viewport's centre and half its size, the height
// negative where the clip control puts the origin at the upper left.
layout(location = 14) uniform vec4 window_from_clip;
layout(location = 1) out vec4 sky_near;
#endif
#ifdef MARKED_BLOCKS
// The marked blocks (after the draw command's four values), each its column and row in the
// viewport's pixels over the block's side, in the low and high halves, each drawn as a point as
// wide as the block: the rasteriser shades such a square at once, where two triangles would shade
// it twice.
layout(binding = 14) uniform usamplerBuffer marked_list;
layout(location = 17) uniform ivec2 window_origin;  // the viewport's first pixel
layout(location = 2) flat out ivec2 marked_block;
void main() {
    uint entry = texelFetch(marked_list, 4 + gl_VertexID).r;
    marked_block = ivec2(entry & 0xffffu, entry >> 16);
    // A point whose centre lies outside the view is not drawn: a block cut by the view's edge is
    // drawn from a centre inside it, and the pixels of other blocks that point covers discard.
    vec2 low = window_from_clip.xy - abs(window_from_clip.zw);
    vec2 centre = clamp(vec2(window_origin + marked_block * )" MARK_BLOCK R"() + 0.5 * float()" MARK_BLOCK R"(), low + 0.5,
                        window_from_clip.xy + abs(window_from_clip.zw) - 0.5);
    gl_PointSize = float()" MARK_BLOCK R"();
    gl_Position = vec4((centre - window_from_clip.xy) / window_from_clip.zw, far_z, 1.0);
}
#else
void main() {
    // The three corners (-1, -1), (3, -1) and (-1, 3) cover the picture, at the far depth, so
    // that the depth test alone tells the sky's pixels from the model's.
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
#ifdef SURFACE
    if (over_part != 0) {
        // The corners of a strip of four, a pixel beyond the blocks on each side.
        ivec4 part = ivec4(texelFetch(model_part, 0).r, texelFetch(model_part, 1).r, texelFetch(model_part, 2).r,
                           texelFetch(model_part, 3).r);
        vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
        vec2 window = mix(vec2(part.xy * 2 - 1), vec2(part.zw * 2 + 3), corner);
        p = clamp((window - window_from_clip.xy) / window_from_clip.zw, -1.0, 1.0);
        if (part.x > part.z || part.y > part.w) p = vec2(-1.0);  // nothing covered: no area
    }
#endif
    near_point = direction_from_clip * vec4(p, 1.0, 1.0);
#ifdef SURFACE
    surface_base = eye_from_clip * vec4(p, 0.0, 1.0);
#else
    vec2 uv = (window_from_clip.xy + p * window_from_clip.zw - viewport.xy) / viewport.zw;
    vec4 near_sky = view_from_clip * vec4(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, 1.0, 1.0);
    sky_near = vec4(mat3(world_from_view) * near_sky.xyz, near_sky.w);
#endif
    gl_Position = vec4(p, far_z, 1.0);
}
#endif
)";

std::string screen_vertex(bool surface, bool marked_blocks = false) {
    return std::string("#version 450 core\n") + (surface ? "#define SURFACE 1\n" : "") +
           (marked_blocks ? "#define MARKED_BLOCKS 1\n" : "") + screen_vertex_source;
}

// The cube's faces are drawn with no depth: the corners on the plane z = 0.
constexpr const char* cube_vertex = R"(#version 450 core
layout(location = 0) out vec2 ndc;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
    ndc = p;
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

std::string screen_fragment(Part part, bool multisampled, korvel_render::model::sky::render::Parts sky) {
    std::string s = "#version 450 core\n";
    if (!sky.stars) s += "#define SKY_WITHOUT_STARS 1\n";
    if (!sky.glare) s += "#define SKY_WITHOUT_GLARE 1\n";
    // The sky's parts read no depth: the depth test gives them the pixels where nothing was drawn.
    if (part == Part::Surface) s += multisampled ? "#define SURFACE 1\n#define MULTISAMPLED 1\n" : "#define SURFACE 1\n";
    if (part == Part::SkyGrid) s += "#define GRID 1\n";
    if (part == Part::SkyGround) s += "#define GRID 1\n#define GROUND 1\n";
    if (part == Part::SkyGroundClear) s += "#define GRID 1\n#define GROUND 1\n#define CLEAR_CELLS 1\n";
    if (part == Part::SkyMarch) s += "#define MARCH 1\n";
    // The grid and the march write no depth, so that the depth test leaves the model's pixels out
    // before either runs; the grid's marks are written to images instead.
    if (part == Part::SkyGrid || part == Part::SkyGround || part == Part::SkyGroundClear || part == Part::SkyMarch)
        s += R"(layout(early_fragment_tests) in;
layout(location = 16) uniform uint serial;          // this draw's mark
layout(location = 17) uniform ivec2 window_origin;  // the viewport's first pixel
layout(binding = 1, r32ui) uniform uimage2D marked_pixels;  // a pixel's mark
)";
    if (part == Part::SkyGrid || part == Part::SkyGround)
        s += R"(layout(binding = 2, r32ui) uniform uimage2D marked_blocks;  // a block's mark
layout(std430, binding = 0) buffer MarkedList {
    uint vertices, instances, first, base;  // the march's draw command
    uint blocks[];
} marked;
)";
    s += R"(
layout(location = 1) uniform mat4 eye_from_clip;
#ifdef MULTISAMPLED
layout(binding = 0) uniform sampler2DMS depth_copy;
#elif defined(SURFACE)
layout(binding = 0) uniform sampler2D depth_copy;
#endif
#ifdef MARCH
// The march's points carry their block alone: the pixel works out its own view rays.
layout(location = 0) uniform mat4 direction_from_clip;
layout(location = 14) uniform vec4 window_from_clip;
layout(location = 2) flat in ivec2 marked_block;
vec4 near_point, sky_near;
#else
layout(location = 0) in vec4 near_point;
#ifdef SURFACE
layout(location = 1) in vec4 surface_base;
#else
layout(location = 1) in vec4 sky_near;
#endif
#endif
layout(location = 0, index = 0) out vec4 colour;
layout(location = 0, index = 1) out vec4 behind;
)";
    s += scattering_source;
    s += sky_grid_source;
    if (part != Part::Surface && part != Part::SkyGround && part != Part::SkyGroundClear) {
        // The procedural sky behind the air, shaded here in the same pixels: the colour is then
        // the whole of it, light + transmittance × that sky, written without blending.
        s += "#define SKY_LOCATION 20\n#define SKY_DIRECTION normalize(sky_near.xyz / sky_near.w)\n";
        s += korvel_render::model::sky::render::glsl_library();
        s += R"(
layout(location = 13) uniform float with_background;  // 1: the sky is drawn here, 0: it is what lies behind
// The colour of a view ray's sky over the background: where the ray ends on the ground nothing
// behind shows.
void sky_colours(Ray ray, vec3 background, out vec4 colour, out vec4 behind) {
    vec3 through = ray.ground ? vec3(0.0) : ray.transmittance;
    colour = vec4(ray.light + through * background, 1.0);
    behind = vec4(through * (1.0 - with_background), 0.0);
}
)";
    }
    s += R"(
layout(binding = 11) uniform sampler2D sky_light;
layout(binding = 12) uniform sampler2D sky_through;
layout(binding = 13) uniform sampler2D sky_marks;

// The texture coordinates of the grid's light and optical depth at grid point p of a half: between
// the four nearest points by the sampler's own bilinear filter (the grid's halves lie one above
// the other, and a point of a half never reaches past its last row).
vec2 grid_at(vec2 p, bool ground) {
    return (p + vec2(0.5, ground ? 0.5 : float(sky_rows) + 0.5)) / vec2(float(sky_columns), float(2 * sky_rows));
}

// Where direction v reads the grid, unless its cell is marked (then false), and whether its ray
// ends on the ground.
bool grid_place(vec3 v, out vec2 at, out bool ground) {
    vec2 p = sky_place(v, ground);
    ivec2 cell = min(ivec2(p * 0.5), ivec2((sky_columns - 1) / 2 - 1, (sky_rows - 1) / 2 - 1));
    if (texelFetch(sky_marks, ivec2(cell.x, cell.y + (ground ? 0 : (sky_rows - 1) / 2)), 0).r > 0.5) return false;
    at = grid_at(p, ground);
    return true;
}

// The sky along v from the grid, unless its cell is marked (then false).
bool sky_from_grid(vec3 v, out Ray ray) {
    vec2 at;
    bool ground;
    if (!grid_place(v, at, ground)) return false;
    ray.light = textureLod(sky_light, at, 0.0).rgb;
    ray.transmittance = exp(-textureLod(sky_through, at, 0.0).rgb);
    ray.ground = ground;
    if (!ground && dot(v, sun_towards.xyz) >= disk.x) ray.light += ray.transmittance * sun * disk.y;
    return true;
}

void main() {
#ifdef MARCH
    vec2 p = (gl_FragCoord.xy - window_from_clip.xy) / window_from_clip.zw;
    near_point = direction_from_clip * vec4(p, 1.0, 1.0);
    vec2 uv = (gl_FragCoord.xy - viewport.xy) / viewport.zw;
    vec4 near_sky = view_from_clip * vec4(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, 1.0, 1.0);
    sky_near = vec4(mat3(world_from_view) * near_sky.xyz, near_sky.w);
#endif
    vec3 v = normalize(near_point.xyz / near_point.w);
#if !defined(SURFACE) && !defined(GROUND)
    vec3 background = with_background > 0.5 ? sky_radiance() : vec3(0.0);
#endif
#if defined(GRID)
    // The sky from the grid; a pixel of a marked cell is left as it is and marked with this
    // draw's mark, its block listed once for the march.
#ifdef GROUND
    // Every pixel of this draw looks at the ground (the pass gives it those rows alone): nothing
    // behind shows through, so the colour is the grid's light, whatever lies behind.
    vec2 at;
    bool ground;
#ifdef CLEAR_CELLS
    // The pass gives this program the rows whose pixels all fall in the grid's cells below its
    // last marked one: none is left to the march.
    vec2 p = sky_place(v, ground);
    at = grid_at(p, ground);
    const bool from_grid = true;
#else
    bool from_grid = grid_place(v, at, ground);
#endif
    if (from_grid) {
        colour = vec4(textureLod(sky_light, at, 0.0).rgb, 1.0);
        behind = vec4(0.0);
    }
#else
    Ray ray;
    bool from_grid = sky_from_grid(v, ray);
    if (from_grid) sky_colours(ray, background, colour, behind);
#endif
#ifndef CLEAR_CELLS
    if (!from_grid) {
        ivec2 pixel = ivec2(gl_FragCoord.xy) - window_origin;
        imageStore(marked_pixels, pixel, uvec4(serial));
        ivec2 block = pixel / )" MARK_BLOCK R"(;
        if (imageAtomicExchange(marked_blocks, block, serial) != serial)
            marked.blocks[atomicAdd(marked.vertices, 1u)] = uint(block.x) | (uint(block.y) << 16);
        discard;
    }
#endif
#elif defined(MARCH)
    // Over the marked blocks, the marked pixels alone (the sky's shading above is done first, in
    // every pixel of the block, for its derivatives).
    ivec2 pixel = ivec2(gl_FragCoord.xy) - window_origin;
    if (pixel / )" MARK_BLOCK R"( != marked_block || imageLoad(marked_pixels, pixel).r != serial) discard;
    sky_colours(scatter(v, -1.0, true), background, colour, behind);
#elif !defined(SURFACE)
    // Nothing drawn: the sky (or the ground) over the background.
    Ray ray;
    if (!sky_from_grid(v, ray)) ray = scatter(v, -1.0, true);
    sky_colours(ray, background, colour, behind);
#else
#ifdef MULTISAMPLED
    float depth = texelFetch(depth_copy, ivec2(gl_FragCoord.xy), gl_SampleID).r;
#else
    float depth = texelFetch(depth_copy, ivec2(gl_FragCoord.xy), 0).r;
#endif
    vec4 surface = surface_base + depth * eye_from_clip[2];
    float metres = length(surface.xyz / surface.w) * planet.z;
    Ray ray = scatter(v, min(metres, planet.w), false);
    colour = vec4(ray.light, 0.0);
    behind = vec4(ray.transmittance, 1.0);
#endif
}
)";
    return s;
}

constexpr const char* cube_fragment_main = R"(
layout(location = 8) uniform int face;
layout(location = 9) uniform float side;
layout(location = 0) out vec4 colour;
void main() {
    // The face's texel as GL's cube faces lay them out: s along the row, t down the rows.
    vec2 st = gl_FragCoord.xy / side * 2.0 - 1.0;
    float s = st.x, t = st.y;
    vec3 v;
    if (face == 0) v = vec3(1.0, -t, -s);
    else if (face == 1) v = vec3(-1.0, -t, s);
    else if (face == 2) v = vec3(s, 1.0, t);
    else if (face == 3) v = vec3(s, -1.0, -t);
    else if (face == 4) v = vec3(s, -t, 1.0);
    else v = vec3(-s, -t, -1.0);
    Ray ray = scatter(normalize(v), -1.0, false);
    colour = vec4(ray.light, 1.0);
}
)";

using Vec3 = std::array<float, 3>;
float dot(Vec3 a, Vec3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vec3 extinction_at(float h) {
    const float o = std::max(0.0f, 1.0f - std::abs(h - ozone_centre) / ozone_half_width);
    const float dr = std::exp(-h / rayleigh_height), dm = std::exp(-h / mie_height);
    Vec3 e;
    for (int c = 0; c < 3; ++c) e[c] = rayleigh_scattering[c] * dr + mie_extinction * dm + ozone_absorption[c] * o;
    return e;
}

float height_along(float r, float h, float mu, float t, float& radius) {
    const float grow = t * t + 2.0f * r * mu * t;
    radius = std::sqrt(std::max(r * r + grow, 0.0f));
    return h + grow / (radius + r);
}

// The optical depth from radius r (height h) towards the sun, whose direction makes cosine mu_s
// with the up direction there, to the top of the air, whether the ground lies in the way or not.
Vec3 sun_depth(const ed::Atmosphere& a, float r, float h, float mu_s) {
    const auto bottom = static_cast<float>(a.bottom_radius), top = static_cast<float>(a.top_radius);
    const float length_to_top = -r * mu_s + std::sqrt(std::max(r * r * mu_s * mu_s + ((top - bottom) - h) * (top + r), 0.0f));
    Vec3 depth{0, 0, 0};
    for (int i = 0; i < sun_samples; ++i) {
        const float p = static_cast<float>(i) / sun_samples, q = static_cast<float>(i + 1) / sun_samples;
        const float t0 = length_to_top * p * p, t1 = length_to_top * q * q;
        float radius = 0;
        const float at = height_along(r, h, mu_s, 0.5f * (t0 + t1), radius);
        const Vec3 e = extinction_at(std::max(at, 0.0f));
        for (int c = 0; c < 3; ++c) depth[c] += e[c] * (t1 - t0);
    }
    return depth;
}

Vec3 sun_transmittance(const ed::Atmosphere& a, float r, float h, float mu_s) {
    const auto bottom = static_cast<float>(a.bottom_radius);
    const float ground = r * r * mu_s * mu_s - h * (2.0f * bottom + h);
    if (mu_s < 0.0f && ground >= 0.0f) return {0, 0, 0};
    const Vec3 depth = sun_depth(a, r, h, mu_s);
    return {std::exp(-depth[0]), std::exp(-depth[1]), std::exp(-depth[2])};
}

// The uniforms the scattering reads, from the atmosphere and the eye's frame.
void set_medium(GLuint program, const ed::Atmosphere& a, const Frame& f) {
    glProgramUniform4f(program, 2, f.up[0], f.up[1], f.up[2], f.height);
    glProgramUniform4f(program, 3, static_cast<float>(a.bottom_radius), static_cast<float>(a.top_radius),
                       static_cast<float>(a.metres_per_unit), a.aerial_max_distance);
    glProgramUniform4f(program, 4, a.towards_sun[0], a.towards_sun[1], a.towards_sun[2],
                       static_cast<float>(std::clamp<std::uint32_t>(a.max_samples, 1, limits::samples)));
    glProgramUniform3fv(program, 5, 1, a.sun.data());
    glProgramUniform3fv(program, 6, 1, a.ground_albedo.data());
    glProgramUniform2f(program, 7, std::cos(0.5f * a.sun_angular_size), a.sun_intensity);
}

// Why the atmosphere cannot be drawn, when its values make no planet.
std::optional<std::string> unusable(const ed::Atmosphere& a) {
    if (!(a.bottom_radius > 0) || !(a.top_radius > a.bottom_radius) || !std::isfinite(a.top_radius))
        return std::string("the atmosphere's radii make no air above the ground");
    if (!(a.metres_per_unit > 0) || !std::isfinite(a.metres_per_unit))
        return std::string("the atmosphere's metres per world unit are not a positive number");
    for (double c : a.planet_centre)
        if (!std::isfinite(c)) return std::string("the atmosphere's planet centre is not finite");
    return std::nullopt;
}

}  // namespace

Frame frame_of(const ed::Atmosphere& a, std::array<float, 3> eye) {
    Frame f;
    std::array<double, 3> rel{};
    double r2 = 0;
    for (int i = 0; i < 3; ++i) {
        rel[i] = (static_cast<double>(eye[i]) - a.planet_centre[i]) * a.metres_per_unit;
        r2 += rel[i] * rel[i];
    }
    const double r = std::sqrt(r2);
    if (!(r > 0) || !std::isfinite(r)) return f;
    for (int i = 0; i < 3; ++i) f.up[i] = static_cast<float>(rel[i] / r);
    // The eye stays in the air: on the ground at the lowest, a metre under its top at the highest.
    const double ceiling = std::max(0.0, a.top_radius - a.bottom_radius - 1.0);
    f.height = static_cast<float>(std::clamp(r - a.bottom_radius, 0.0, ceiling));
    return f;
}

// The view ray at clip position p is the direction of N(p) = direction_from_clip × (p, 1, 1), the
// near point divided by its w, which is affine in p; the ray ends on the ground where its cosine
// with the up direction is at most that of the ground's horizon, c ≤ 0. Where w has one sign s
// over the view, the positions whose cosine is at most some t < 0 are those where
// s (up · N(p)) − t |N(p)| ≤ 0, a convex function of p: they make a convex set, and a row of
// pixels lies in it when the four corners of the row do.
namespace {

// The one run of rows of `viewport` in which every point of every pixel has a cosine with the
// up direction of at most `most` (below zero), as `ground_rows` finds those on the ground.
std::pair<GLint, GLint> rows_at_most(const ed::Matrix& direction_from_clip, const Frame& frame, double most,
                                     const std::array<GLint, 4>& viewport, bool upper_left) {
    const GLint width = viewport[2], height = viewport[3];
    if (width <= 0 || height <= 0 || !std::isfinite(most) || !(most < 0.0)) return {0, 0};
    const double half_width = 0.5 * width, half_height = 0.5 * height;
    const double centre_x = viewport[0] + half_width, centre_y = viewport[1] + half_height;
    const double scale_y = upper_left ? -half_height : half_height;
    const auto near_point = [&](double x, double y) {
        const double px = (x - centre_x) / half_width, py = (y - centre_y) / scale_y;
        std::array<double, 4> n{};
        for (std::size_t i = 0; i < 4; ++i)
            n[i] = static_cast<double>(direction_from_clip[i]) * px + static_cast<double>(direction_from_clip[4 + i]) * py +
                   static_cast<double>(direction_from_clip[8 + i]) + static_cast<double>(direction_from_clip[12 + i]);
        return n;
    };
    const double left = viewport[0], right = static_cast<double>(viewport[0]) + width;
    const double low = viewport[1], high = static_cast<double>(viewport[1]) + height;
    double sign = 0.0;
    for (const auto& [x, y] : {std::pair{left, low}, std::pair{right, low}, std::pair{left, high}, std::pair{right, high}}) {
        const double w = near_point(x, y)[3];
        if (!(w != 0.0) || !std::isfinite(w) || (sign != 0.0 && (w > 0.0) != (sign > 0.0))) return {0, 0};
        sign = w > 0.0 ? 1.0 : -1.0;
    }
    const auto on_ground = [&](double x, double y) {
        const auto n = near_point(x, y);
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const double along = sign * (frame.up[0] * n[0] + frame.up[1] * n[1] + frame.up[2] * n[2]);
        return length > 0.0 && along <= most * length;
    };
    // Edge e is the line between rows e − 1 and e; row j lies on the ground where edges j and j + 1
    // do (their ends are the row's corners). The rows on the ground are one run.
    GLint first = 0, last = 0, run = 0;
    bool below = on_ground(left, low) && on_ground(right, low);
    for (GLint e = 1; e <= height; ++e) {
        const bool edge = on_ground(left, low + e) && on_ground(right, low + e);
        run = below && edge ? run + 1 : 0;
        if (run > last - first) first = e - run, last = e;
        below = edge;
    }
    return {first, last};
}

}  // namespace

std::pair<GLint, GLint> ground_rows(const ed::Matrix& direction_from_clip, const Frame& frame, float bottom,
                                    const std::array<GLint, 4>& viewport, bool upper_left) {
    const double h = frame.height, b = bottom, r = b + h;
    const double horizon = -std::sqrt(std::max(h * (2.0 * b + h), 0.0)) / r;
    // A margin of a thousandth of the cosine, far past the rounding of the direction the
    // rasteriser interpolates and the programs normalise.
    return rows_at_most(direction_from_clip, frame, horizon - 1e-3, viewport, upper_left);
}

std::pair<GLint, GLint> clear_ground_rows(const ed::Matrix& direction_from_clip, const Frame& frame,
                                          std::array<float, 3> span, std::uint32_t clear_from,
                                          const std::array<GLint, 4>& viewport, bool upper_left) {
    // A pixel reads the cell of its grid point's row over 2 (`grid_place`): from point row 2c + 1
    // on, a whole point past the first of cell row c (from the second cell row on, a point spans
    // more than a thousandth of a radian), every pixel falls in cells of row c or below; with no
    // marked cell on the ground, in any of the ground's cells. The cosine of that elevation is then
    // given the ground's margin.
    const double half_pi = 1.5707963267948966;
    const double s = clear_from == 0 ? 0.0 : (2.0 * clear_from + 1.0) / static_cast<double>(sky_rows - 1);
    if (!(s <= 1.0) || !(span[1] > 0.0f)) return {0, 0};
    const double elevation = static_cast<double>(span[0]) - s * s / static_cast<double>(span[1]);
    if (!(elevation > -half_pi)) return {0, 0};
    return rows_at_most(direction_from_clip, frame, std::sin(elevation) - 1e-3, viewport, upper_left);
}

std::vector<float> sun_depth_table(const ed::Atmosphere& a) {
    const auto bottom = static_cast<float>(a.bottom_radius), air = static_cast<float>(a.top_radius - a.bottom_radius);
    std::vector<float> table(std::size_t{limits::depth_rows} * limits::depth_columns * 4, 0.0f);
    for (std::uint32_t row = 0; row < limits::depth_rows; ++row) {
        // Heights spread as the square of the row, so that the dense air near the ground has the
        // most rows.
        const float u = static_cast<float>(row) / static_cast<float>(limits::depth_rows - 1);
        const float h = air * u * u, r = bottom + h;
        // Angles from the horizon's (where the ground starts to lie in the way) to the zenith,
        // spread as the square of the column: the depth grows fastest towards the horizon.
        const float horizon = -std::sqrt(std::max(h * (2.0f * bottom + h), 0.0f)) / r;
        for (std::uint32_t column = 0; column < limits::depth_columns; ++column) {
            const float x = static_cast<float>(column) / static_cast<float>(limits::depth_columns - 1);
            const Vec3 depth = sun_depth(a, r, h, horizon + (1.0f - horizon) * x * x);
            float* texel = &table[(std::size_t{row} * limits::depth_columns + column) * 4];
            for (int c = 0; c < 3; ++c) texel[c] = depth[c];
        }
    }
    return table;
}

Scattered scatter(const ed::Atmosphere& a, const Frame& f, std::array<float, 3> v, std::optional<float> distance, bool with_disk) {
    const float h = f.height;
    const auto bottom = static_cast<float>(a.bottom_radius), top = static_cast<float>(a.top_radius);
    const float r = bottom + h;
    const Vec3 s = a.towards_sun;
    const float mu = dot(v, f.up), mu_s = dot(s, f.up), nu = dot(v, s);
    const float ground_disc = r * r * mu * mu - h * (2.0f * bottom + h);
    bool ground = mu < 0.0f && ground_disc >= 0.0f;
    float len = ground ? h * (2.0f * bottom + h) / std::max(-r * mu + std::sqrt(ground_disc), 1e-30f)
                       : -r * mu + std::sqrt(std::max(r * r * mu * mu + ((top - bottom) - h) * (top + r), 0.0f));
    const float limit = distance ? std::min(std::max(*distance, 0.0f), a.aerial_max_distance) : -1.0f;
    if (limit >= 0.0f) {
        len = std::min(len, limit);
        ground = false;
    }
    const int n = static_cast<int>(std::clamp<std::uint32_t>(a.max_samples, 1, limits::samples));
    const float phase_r = 3.0f / (16.0f * pi) * (1.0f + nu * nu);
    const float g2 = mie_g * mie_g;
    const float phase_m = 3.0f / (8.0f * pi) * (1.0f - g2) * (1.0f + nu * nu) /
                          ((2.0f + g2) * std::pow(std::max(1.0f + g2 - 2.0f * mie_g * nu, 1e-6f), 1.5f));
    Scattered out;
    Vec3& t_view = out.transmittance;
    Vec3 light{0, 0, 0};
    for (int i = 0; i < n; ++i) {
        const float p = static_cast<float>(i) / static_cast<float>(n), q = static_cast<float>(i + 1) / static_cast<float>(n);
        const float t0 = len * p * p, t1 = len * q * q, tm = 0.5f * (t0 + t1);
        float radius = 0;
        const float at = std::max(height_along(r, h, mu, tm, radius), 0.0f);
        const float mu_at = std::clamp((r * mu_s + tm * nu) / radius, -1.0f, 1.0f);
        const float dr = std::exp(-at / rayleigh_height), dm = std::exp(-at / mie_height);
        const float o = std::max(0.0f, 1.0f - std::abs(at - ozone_centre) / ozone_half_width);
        const Vec3 sun_t = sun_transmittance(a, radius, at, mu_at);
        for (int c = 0; c < 3; ++c) {
            const float extinction = rayleigh_scattering[c] * dr + mie_extinction * dm + ozone_absorption[c] * o;
            const float scattering = rayleigh_scattering[c] * (dr * phase_r) + mie_scattering * dm * phase_m;
            const float step = std::exp(-extinction * (t1 - t0));
            light[c] += t_view[c] * scattering * sun_t[c] * (1.0f - step) / std::max(extinction, 1e-30f);
            t_view[c] *= step;
        }
    }
    for (int c = 0; c < 3; ++c) light[c] *= a.sun[c];
    if (ground) {
        const float mu_ground = std::clamp((r * mu_s + len * nu) / bottom, -1.0f, 1.0f);
        const Vec3 sun_t = sun_transmittance(a, bottom, 0.0f, mu_ground);
        for (int c = 0; c < 3; ++c)
            light[c] += t_view[c] * a.ground_albedo[c] / pi * a.sun[c] * sun_t[c] * std::max(mu_ground, 0.0f);
    } else if (limit < 0.0f && with_disk && nu >= std::cos(0.5f * a.sun_angular_size)) {
        for (int c = 0; c < 3; ++c) light[c] += t_view[c] * a.sun[c] * a.sun_intensity;
    }
    out.light = light;
    out.ground = ground;
    return out;
}

ed::PipelineDesc screen_pipeline(Part part, bool multisampled, korvel_render::model::sky::render::Parts sky) {
    if (part == Part::Sky) return {"the atmosphere's sky program", screen_vertex(false), screen_fragment(part, false, {})};
    if (part == Part::SkyGrid) {
        const char* label = sky.stars ? sky.glare ? "the atmosphere's sky program from its grid"
                                                  : "the atmosphere's sky program from its grid, without the sun's glare"
                            : sky.glare ? "the atmosphere's sky program from its grid, without stars"
                                        : "the atmosphere's sky program from its grid, without stars or the sun's glare";
        return {label, screen_vertex(false), screen_fragment(part, false, sky)};
    }
    if (part == Part::SkyGround)
        return {"the atmosphere's ground program from its grid", screen_vertex(false), screen_fragment(part, false, {})};
    if (part == Part::SkyGroundClear)
        return {"the atmosphere's ground program from its grid's unmarked cells", screen_vertex(false),
                screen_fragment(part, false, {})};
    if (part == Part::SkyMarch) {
        const char* label = sky.stars ? sky.glare ? "the atmosphere's sky program along each ray"
                                                  : "the atmosphere's sky program along each ray, without the sun's glare"
                            : sky.glare ? "the atmosphere's sky program along each ray, without stars"
                                        : "the atmosphere's sky program along each ray, without stars or the sun's glare";
        return {label, screen_vertex(false, true), screen_fragment(part, false, sky)};
    }
    return {multisampled ? "the atmosphere's aerial perspective program (multisampled)" : "the atmosphere's aerial perspective program",
            screen_vertex(true), screen_fragment(part, multisampled, {})};
}

std::vector<ed::PipelineDesc> screen_pipelines() {
    std::vector<ed::PipelineDesc> out{screen_pipeline(Part::Sky, false), screen_pipeline(Part::SkyGround, false),
                                      screen_pipeline(Part::SkyGroundClear, false), screen_pipeline(Part::Surface, false),
                                      screen_pipeline(Part::Surface, true)};
    for (const Part part : {Part::SkyGrid, Part::SkyMarch})
        for (std::size_t k = 0; k < 4; ++k) out.push_back(screen_pipeline(part, false, {(k & 2u) != 0, (k & 1u) != 0}));
    return out;
}

std::array<std::string, 2> sky_grid_sources() {
    return {sky_program_source(sky_grid_main), sky_program_source(sky_marks_main)};
}

ed::PipelineDesc cube_pipeline() {
    return {"the atmosphere cube program", cube_vertex,
            std::string("#version 450 core\n") + scattering_source + cube_fragment_main};
}

std::expected<GLuint, std::string> AtmospherePass::ready(std::optional<Program>& program, const ed::PipelineDesc& desc) {
    if (!program) program = Program::start({desc.label, desc.vertex, desc.fragment});
    switch (program->poll(false)) {
    case ProgramState::Creating: return 0u;
    case ProgramState::Failed: return std::unexpected(program->error());
    case ProgramState::Ok: break;
    }
    return program->id();
}

std::expected<void, std::string> AtmospherePass::bind_sun_depths(const ed::Atmosphere& atmosphere) {
    if (!sun_depths_.get() || depths_bottom_ != atmosphere.bottom_radius || depths_top_ != atmosphere.top_radius) {
        sun_depths_.reset();
        while (glGetError() != GL_NO_ERROR) {
        }
        const std::vector<float> table = sun_depth_table(atmosphere);
        GLuint name = 0;
        glCreateTextures(GL_TEXTURE_2D, 1, &name);
        detail::Texture texture(name);
        glTextureStorage2D(name, 1, GL_RGBA32F, limits::depth_columns, limits::depth_rows);
        glTextureParameteri(name, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTextureParameteri(name, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTextureSubImage2D(name, 0, 0, 0, limits::depth_columns, limits::depth_rows, GL_RGBA, GL_FLOAT, table.data());
        if (const GLenum e = glGetError(); e != GL_NO_ERROR)
            return std::unexpected(std::string(e == GL_OUT_OF_MEMORY ? "the device has no memory for the atmosphere's table"
                                                                     : "the driver refuses the atmosphere's table"));
        sun_depths_ = std::move(texture);
        depths_bottom_ = atmosphere.bottom_radius;
        depths_top_ = atmosphere.top_radius;
    }
    glBindTextureUnit(10, sun_depths_.get());
    return {};
}

namespace {

// The axes of the sky grid's azimuth for the atmosphere and eye: towards the sun's azimuth and
// across it, both horizontal at the eye.
struct SkyAxes {
    Vec3 towards, across;
};
SkyAxes sky_axes(const ed::Atmosphere& a, const Frame& f) {
    const Vec3 up = f.up;
    const float along = dot(a.towards_sun, up);
    Vec3 towards{a.towards_sun[0] - along * up[0], a.towards_sun[1] - along * up[1], a.towards_sun[2] - along * up[2]};
    float length = std::sqrt(dot(towards, towards));
    if (!(length > 1e-6f)) {
        // The sun at the zenith (or under the nadir): every azimuth is alike; any horizontal axis.
        const Vec3 other = std::abs(up[0]) < 0.9f ? Vec3{1, 0, 0} : Vec3{0, 0, 1};
        const float o = dot(other, up);
        towards = {other[0] - o * up[0], other[1] - o * up[1], other[2] - o * up[2]};
        length = std::sqrt(dot(towards, towards));
    }
    for (float& c : towards) c /= length;
    const Vec3 across{up[1] * towards[2] - up[2] * towards[1], up[2] * towards[0] - up[0] * towards[2],
                      up[0] * towards[1] - up[1] * towards[0]};
    return {towards, across};
}

// The grid's elevations: the ground's horizon at the eye (as the programs test it, in single
// precision) and the reciprocals of its distances to the nadir and the zenith.
std::array<float, 3> sky_span(const ed::Atmosphere& a, const Frame& f) {
    const float h = f.height, bottom = static_cast<float>(a.bottom_radius);
    const float horizon = -std::sqrt(std::max(h * (2.0f * bottom + h), 0.0f)) / (bottom + h);
    const double lowest = std::asin(std::clamp(static_cast<double>(horizon), -1.0, 1.0));
    const double half_pi = 1.5707963267948966;
    return {static_cast<float>(lowest), static_cast<float>(1.0 / (half_pi + lowest)), static_cast<float>(1.0 / (half_pi - lowest))};
}

}  // namespace

std::expected<void, std::string> AtmospherePass::sky_grid(const ed::Atmosphere& atmosphere, const Frame& frame,
                                                          std::initializer_list<GLuint> screen) {
    const SkyAxes axes = sky_axes(atmosphere, frame);
    const std::array<float, 24> key{frame.up[0], frame.up[1], frame.up[2], frame.height,
                                    atmosphere.towards_sun[0], atmosphere.towards_sun[1], atmosphere.towards_sun[2],
                                    atmosphere.sun[0], atmosphere.sun[1], atmosphere.sun[2],
                                    atmosphere.ground_albedo[0], atmosphere.ground_albedo[1], atmosphere.ground_albedo[2],
                                    static_cast<float>(atmosphere.bottom_radius), static_cast<float>(atmosphere.top_radius),
                                    static_cast<float>(std::clamp<std::uint32_t>(atmosphere.max_samples, 1, limits::samples)),
                                    axes.towards[0], axes.towards[1], axes.towards[2], axes.across[0], axes.across[1],
                                    axes.across[2], 0, 0};
    if (!sky_light_.get()) {
        while (glGetError() != GL_NO_ERROR) {
        }
        detail::Texture light = detail::clamped_texture(GL_RGBA32F, sky_columns, 2 * sky_rows, GL_LINEAR);
        detail::Texture through = detail::clamped_texture(GL_RGBA32F, sky_columns, 2 * sky_rows, GL_LINEAR);
        detail::Texture marks = detail::clamped_texture(GL_R8, (sky_columns - 1) / 2, sky_rows - 1, GL_NEAREST);
        GLuint name = 0;
        glCreateBuffers(1, &name);
        detail::Buffer ground_marks(name);
        glNamedBufferStorage(name, sizeof(GLuint), nullptr, GL_DYNAMIC_STORAGE_BIT);
        if (const GLenum e = glGetError(); e != GL_NO_ERROR)
            return std::unexpected(std::string(e == GL_OUT_OF_MEMORY ? "the device has no memory for the atmosphere's sky grid"
                                                                     : "the driver refuses the atmosphere's sky grid"));
        sky_light_ = std::move(light);
        sky_through_ = std::move(through);
        sky_marks_ = std::move(marks);
        ground_marks_ = std::move(ground_marks);
        sky_key_.reset();
    }
    // The eye's frame moves a little with every turn of the view about the model: a grid made for
    // an up direction within a millionth (a few metres of ground away) and a height within a
    // millimetre holds the same light within a far smaller part than the grid's own tolerance,
    // and is kept. Everything else must be the same.
    const bool held = sky_key_ && [&] {
        const auto& kept = *sky_key_;
        for (std::size_t i = 0; i < key.size(); ++i) {
            const bool frame_part = i < 3 || (i >= 16 && i < 22);
            const float within = frame_part ? 1e-6f : i == 3 ? 1e-3f : 0.0f;
            if (!(std::abs(kept[i] - key[i]) <= within)) return false;
        }
        return true;
    }();
    if (!held) {
        auto grid = grid_program_.ensure("the atmosphere's sky grid", sky_grid_sources()[0]);
        if (!grid) return std::unexpected(grid.error());
        auto marks = marks_program_.ensure("the atmosphere's sky grid marks", sky_grid_sources()[1]);
        if (!marks) return std::unexpected(marks.error());
        const auto span = sky_span(atmosphere, frame);
        for (GLuint program : {*grid, *marks}) {
            set_medium(program, atmosphere, frame);
            glProgramUniform3fv(program, 10, 1, axes.towards.data());
            glProgramUniform3fv(program, 11, 1, axes.across.data());
        }
        glProgramUniform3fv(*grid, 15, 1, span.data());
        glBindImageTexture(0, sky_light_.get(), 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA32F);
        glBindImageTexture(1, sky_through_.get(), 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA32F);
        grid_program_.dispatch(static_cast<std::uint32_t>(sky_columns), static_cast<std::uint32_t>(2 * sky_rows));
        glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA32F);
        glBindImageTexture(1, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA32F);
        glBindTextureUnit(11, sky_light_.get());
        glBindTextureUnit(12, sky_through_.get());
        glBindImageTexture(2, sky_marks_.get(), 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R8);
        const GLuint none = 0;
        glNamedBufferSubData(ground_marks_.get(), 0, sizeof(none), &none);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, ground_marks_.get());
        marks_program_.dispatch(static_cast<std::uint32_t>((sky_columns - 1) / 2), static_cast<std::uint32_t>(sky_rows - 1));
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, 0);
        glBindImageTexture(2, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R8);
        sky_key_ = key;
        sky_span_ = span;
        // The ground's marked rows are read back after the split draw's barrier, which ends the
        // batch anyway (a fence before the sky's draws would flush the opaque items' batch).
        clear_from_.reset();
        if (marks_arrived_) glDeleteSync(marks_arrived_);
        marks_arrived_ = nullptr;
        marks_to_read_ = true;
    } else {
        marks_arrived();
    }
    // The grid is read along the axes and elevations it was made with.
    for (const GLuint program : screen) {
        glProgramUniform3fv(program, 10, 1, &(*sky_key_)[16]);
        glProgramUniform3fv(program, 11, 1, &(*sky_key_)[19]);
        glProgramUniform3fv(program, 15, 1, sky_span_.data());
    }
    glBindTextureUnit(11, sky_light_.get());
    glBindTextureUnit(12, sky_through_.get());
    glBindTextureUnit(13, sky_marks_.get());
    return {};
}

AtmospherePass::~AtmospherePass() {
    if (marks_arrived_) glDeleteSync(marks_arrived_);
}

void AtmospherePass::marks_arrived() {
    if (!marks_arrived_) return;
    const GLenum state = glClientWaitSync(marks_arrived_, 0, 0);
    if (state == GL_TIMEOUT_EXPIRED) return;
    glDeleteSync(marks_arrived_);
    marks_arrived_ = nullptr;
    if (state != GL_ALREADY_SIGNALED && state != GL_CONDITION_SATISFIED) return;
    GLuint clear = 0;
    glGetNamedBufferSubData(ground_marks_.get(), 0, sizeof(clear), &clear);
    if (clear <= (sky_rows - 1) / 2) clear_from_ = clear;
}

std::expected<void, std::string> AtmospherePass::draw(const ed::Atmosphere& atmosphere, const ed::Matrix& view,
                                                      const ed::Matrix& projection, std::uint32_t width, std::uint32_t height,
                                                      std::uint32_t samples, const Background* background,
                                                      const ModelPart* part, Stage stage) {
    drew_ = false;
    // The sky ahead of the model is drawn by the grid's two programs into a single-sampled
    // picture alone.
    if (stage == Stage::SkyAhead && samples > 1) return {};
    if (auto why = unusable(atmosphere)) return std::unexpected(*why);
    if (background && background->block.size() > ed::max_material_block)
        return std::unexpected("a sky block of " + std::to_string(background->block.size()) + " bytes is above the device's " +
                               std::to_string(ed::max_material_block));
    const auto camera = ed::inverse(view);
    ed::Matrix rotation = view;
    rotation[12] = rotation[13] = rotation[14] = 0.0f;
    const auto direction_from_clip = ed::inverse(ed::multiply(projection, rotation));
    const auto view_from_clip = ed::inverse(projection);
    if (!camera || !direction_from_clip || !view_from_clip)
        return std::unexpected(std::string("the camera's view or projection cannot be inverted for the atmosphere"));
    GLint bound = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    GLint held_samples = 0;
    if (samples > 1) glGetNamedFramebufferParameteriv(static_cast<GLuint>(bound), GL_SAMPLES, &held_samples);
    const auto copy_samples = samples > 1 ? static_cast<std::uint32_t>(std::max(held_samples, 2)) : 1u;
    // The grid's programs are built together, so that a view turning to the sun (or night
    // falling) finds its program linked; the software rasteriser still makes each one's code at
    // its first draw (about a tenth of a second, once a machine, then from the driver's cache:
    // drawing them all at the first frame held a model's first frame up by a third of a second).
    // Without a background the sky is left out anyway.
    const model::sky::render::Parts parts = background ? background->parts : model::sky::render::Parts{false, false};
    std::expected<GLuint, std::string> grid_program = 0u, march_program = 0u;
    bool grids_made = true;
    for (std::size_t k = 0; k < grid_sky_.size(); ++k) {
        const model::sky::render::Parts variant{(k & 2u) != 0, (k & 1u) != 0};
        auto made = ready(grid_sky_[k], screen_pipeline(Part::SkyGrid, false, variant));
        if (!made) return std::unexpected(made.error());
        auto marched = ready(march_sky_[k], screen_pipeline(Part::SkyMarch, false, variant));
        if (!marched) return std::unexpected(marched.error());
        grids_made = grids_made && *made != 0 && *marched != 0;
        if (variant == parts) grid_program = *made, march_program = *marched;
    }
    if (!grids_made) grid_program = march_program = 0u;
    auto ground_program = ready(ground_sky_, screen_pipeline(Part::SkyGround, false));
    if (!ground_program) return std::unexpected(ground_program.error());
    auto ground_clear_program = ready(ground_clear_sky_, screen_pipeline(Part::SkyGroundClear, false));
    if (!ground_clear_program) return std::unexpected(ground_clear_program.error());
    auto surface_program = ready(copy_samples > 1 ? multi_ : single_, screen_pipeline(Part::Surface, copy_samples > 1));
    if (!surface_program) return std::unexpected(surface_program.error());
    if (*grid_program == 0 || *march_program == 0 || *ground_program == 0 || *ground_clear_program == 0 || *surface_program == 0)
        return {};
    // The aerial perspective reads the picture's depth where it lies when that is a
    // single-sampled texture: the pass writes no depth, so reading what it is tested against is
    // defined once a texture barrier has made the earlier draws' depth visible. The sky's programs
    // read no depth (the test alone gives them their pixels), so the barrier follows them: on the
    // software rasteriser a barrier ends the draws' batch, and the sky joins the batch of the items
    // drawn before it. Otherwise the aerial perspective reads a copy, made for the picture's size
    // and samples.
    const GLuint picture_depth = copy_samples == 1 ? depth_texture(static_cast<GLuint>(bound)) : 0;
    // The sky drawn ahead reads no depth, and the model's is not there yet.
    const bool reads_depth = stage != Stage::SkyAhead;
    if (reads_depth && picture_depth == 0 && (!depth_.get() || width_ != width || height_ != height || samples_ != copy_samples)) {
        depth_framebuffer_.reset();
        depth_.reset();
        width_ = height_ = samples_ = 0;
        while (glGetError() != GL_NO_ERROR) {
        }
        GLuint name = 0;
        const auto w = static_cast<GLsizei>(width), h = static_cast<GLsizei>(height);
        if (copy_samples > 1) {
            glCreateTextures(GL_TEXTURE_2D_MULTISAMPLE, 1, &name);
            depth_ = detail::Texture(name);
            glTextureStorage2DMultisample(name, static_cast<GLsizei>(copy_samples), GL_DEPTH_COMPONENT32F, w, h, GL_TRUE);
        } else {
            glCreateTextures(GL_TEXTURE_2D, 1, &name);
            depth_ = detail::Texture(name);
            glTextureStorage2D(name, 1, GL_DEPTH_COMPONENT32F, w, h);
            glTextureParameteri(name, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTextureParameteri(name, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        glCreateFramebuffers(1, &name);
        depth_framebuffer_ = detail::Framebuffer(name);
        glNamedFramebufferTexture(name, GL_DEPTH_ATTACHMENT, depth_.get(), 0);
        const GLenum e = glGetError();
        if (e != GL_NO_ERROR || glCheckNamedFramebufferStatus(name, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            depth_framebuffer_.reset();
            depth_.reset();
            if (e == GL_OUT_OF_MEMORY) return std::unexpected(std::string("the device has no memory for the atmosphere's depth copy"));
            return std::unexpected(std::string("the driver refuses the atmosphere's depth copy"));
        }
        width_ = width;
        height_ = height;
        samples_ = copy_samples;
    }
    if (reads_depth && picture_depth == 0) {
        const auto w = static_cast<GLint>(width), h = static_cast<GLint>(height);
        glDepthMask(GL_TRUE);
        glBlitNamedFramebuffer(static_cast<GLuint>(bound), depth_framebuffer_.get(), 0, 0, w, h, 0, 0, w, h, GL_DEPTH_BUFFER_BIT,
                               GL_NEAREST);
    }
    if (auto bound_table = bind_sun_depths(atmosphere); !bound_table) return bound_table;
    // The sky is drawn into the picture with the copy for its depth, where the grid's program can
    // mark the pixels the march is to draw; where the picture cannot be drawn so (the window's
    // own framebuffer, a layer of a texture), its one program does both.
    const bool split = split_framebuffer(static_cast<GLuint>(bound)) && marks(width, height);
    if (stage == Stage::SkyAhead && !split) return {};
    std::expected<GLuint, std::string> sky_program = *grid_program;
    if (!split) {
        sky_program = ready(sky_, screen_pipeline(Part::Sky, false));
        if (!sky_program) return std::unexpected(sky_program.error());
        if (*sky_program == 0) return {};
    }
    const Frame frame = frame_of(atmosphere, {(*camera)[12], (*camera)[13], (*camera)[14]});
    if (auto grid = sky_grid(atmosphere, frame, {*sky_program, *ground_program, *ground_clear_program}); !grid) return grid;
    // The far depth (0, reverse-Z) as the clip control maps the clip depth.
    GLint depth_mode = GL_ZERO_TO_ONE;
    glGetIntegerv(GL_CLIP_DEPTH_MODE, &depth_mode);
    const bool symmetric = depth_mode == GL_NEGATIVE_ONE_TO_ONE;
    const float far_z = symmetric ? -1.0f : 0.0f;
    for (const GLuint id : {*sky_program, *march_program, *ground_program, *ground_clear_program, *surface_program}) {
        glProgramUniformMatrix4fv(id, 0, 1, GL_FALSE, direction_from_clip->data());
        glProgramUniformMatrix4fv(id, 1, 1, GL_FALSE, view_from_clip->data());
        glProgramUniform1f(id, 12, far_z);
        set_medium(id, atmosphere, frame);
    }
    // The background's values, where the sky programs read them (a block of zeros without one).
    detail::Buffer block;
    std::array<GLint, 4> window_viewport{};
    glGetIntegerv(GL_VIEWPORT, window_viewport.data());
    GLint clip_origin = GL_LOWER_LEFT;
    glGetIntegerv(GL_CLIP_ORIGIN, &clip_origin);
    const float half_width = 0.5f * static_cast<float>(window_viewport[2]), half_height = 0.5f * static_cast<float>(window_viewport[3]);
    for (const GLuint id : {*sky_program, *march_program}) {
        glProgramUniform1f(id, 13, background ? 1.0f : 0.0f);
        glProgramUniform4f(id, 14, static_cast<float>(window_viewport[0]) + half_width,
                           static_cast<float>(window_viewport[1]) + half_height, half_width,
                           clip_origin == GL_UPPER_LEFT ? -half_height : half_height);
        if (!background) continue;
        glProgramUniformMatrix4fv(id, 20, 1, GL_FALSE, background->view_from_clip.data());
        glProgramUniformMatrix4fv(id, 21, 1, GL_FALSE, background->world_from_view.data());
        glProgramUniform4fv(id, 22, 1, background->viewport.data());
    }
    if (background && !background->block.empty()) {
        // The block lives for this draw only; the driver keeps its storage until the GPU has read it.
        GLuint name = 0;
        glCreateBuffers(1, &name);
        block = detail::Buffer(name);
        glNamedBufferStorage(name, static_cast<GLsizeiptr>(background->block.size()), background->block.data(), 0);
    } else if (!background && !no_background_.get()) {
        GLuint name = 0;
        glCreateBuffers(1, &name);
        no_background_ = detail::Buffer(name);
        const std::array<std::uint8_t, ed::max_material_block> zeros{};
        glNamedBufferStorage(name, static_cast<GLsizeiptr>(zeros.size()), zeros.data(), 0);
    }
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, background ? block.get() : no_background_.get());
    glBindTextureUnit(3, background ? background->clouds : 0);
    glBindTextureUnit(4, background ? background->stars : 0);
    glBindTextureUnit(0, !reads_depth ? 0 : picture_depth != 0 ? picture_depth : depth_.get());
    GLint depth_func = GL_GEQUAL;
    glGetIntegerv(GL_DEPTH_FUNC, &depth_func);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_FALSE);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    glBlendEquation(GL_FUNC_ADD);
    // Colour: inscattered light + transmittance × what is behind; coverage: the sky covers, the
    // aerial perspective keeps what was drawn. A sky over its background is the whole colour.
    glBlendFuncSeparate(GL_ONE, GL_SRC1_COLOR, GL_ONE, GL_SRC1_ALPHA);
    if (background) glDisable(GL_BLEND);
    else glEnable(GL_BLEND);
    drew_ = true;
    // Two draws, each of one part's program alone, which the depth test gives its own pixels (or
    // samples): the sky where the depth is still the far depth, the aerial perspective over the
    // rest. The rasteriser skips what the test leaves out, so no pixel runs the other part's
    // code, as one program branching on the depth would on this rasteriser.
    glUseProgram(*sky_program);
    glDepthFunc(GL_GEQUAL);
    // What the pass leaves behind, drawn to its end or ahead of the model.
    const auto leave = [&] {
        glDepthFunc(static_cast<GLenum>(depth_func));
        glDisable(GL_BLEND);
        // The second source's factors are left to no later pass: with them set, the driver refuses
        // any draw into more than one colour buffer, blending on or off.
        glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
        // Units 3 and 4 and the block binding are the materials' own, which every item binds anew.
        for (GLuint unit : {0u, 3u, 4u, 10u, 11u, 12u, 13u}) glBindTextureUnit(unit, 0);
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, 0);
        glUseProgram(0);
    };
    if (split) {
        if (stage != Stage::AfterSky) {
            // The grid's program marks the pixels it leaves to the march with this draw's mark and
            // lists their blocks, each once, as the march's draw command; the march draws those
            // blocks and, in them, the pixels of this mark alone. A mark of an earlier draw is never
            // this one's, so no image is cleared between draws.
            if (++serial_ == 0) {
                const GLuint zero = 0;
                glClearTexImage(marked_pixels_.get(), 0, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
                glClearTexImage(marked_blocks_.get(), 0, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
                serial_ = 1;
            }
            const std::array<GLuint, 4> command{0, 1, 0, 0};
            glNamedBufferSubData(marked_list_.get(), 0, sizeof(command), command.data());
            glBindImageTexture(1, marked_pixels_.get(), 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32UI);
            glBindImageTexture(2, marked_blocks_.get(), 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32UI);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, marked_list_.get());
        }
        for (const GLuint id : {*sky_program, *march_program, *ground_program}) {
            glProgramUniform1ui(id, 16, serial_);
            glProgramUniform2i(id, 17, window_viewport[0], window_viewport[1]);
        }
        // The rows where every pixel looks at the ground are drawn by the ground's program, the
        // others by the sky's, each over its rows by the scissor: the triangle is the same, and so
        // is what each pixel is handed.
        const auto bottom = static_cast<float>(atmosphere.bottom_radius);
        const auto rows = stage == Stage::AfterSky || glIsEnabled(GL_SCISSOR_TEST)
                              ? std::pair<GLint, GLint>{0, 0}
                              : ground_rows(*direction_from_clip, frame, bottom, window_viewport, clip_origin == GL_UPPER_LEFT);
        // Of those, the rows whose pixels all fall in unmarked cells, once the marks are known,
        // by the program that neither reads nor leaves marks.
        auto clear = rows.second > rows.first && clear_from_
                         ? clear_ground_rows(*direction_from_clip, frame, sky_span_, *clear_from_, window_viewport,
                                             clip_origin == GL_UPPER_LEFT)
                         : std::pair<GLint, GLint>{0, 0};
        clear = {std::max(clear.first, rows.first), std::min(clear.second, rows.second)};
        if (clear.second <= clear.first) clear = {rows.second, rows.second};
        std::array<GLint, 4> box{};
        glGetIntegerv(GL_SCISSOR_BOX, box.data());
        // Each program over its rows by the scissor (none where its rows are empty), the scissor
        // then left as it was.
        struct Rows {
            GLuint program;
            GLint first, last;
        };
        const auto in_bands = [&](std::initializer_list<Rows> bands) {
            glEnable(GL_SCISSOR_TEST);
            for (const auto& [program, first, last] : bands) {
                glUseProgram(program);
                if (last <= first) continue;
                glScissor(window_viewport[0], window_viewport[1] + first, window_viewport[2], last - first);
                detail::draw_full_view_triangle();
            }
            glDisable(GL_SCISSOR_TEST);
            glScissor(box[0], box[1], box[2], box[3]);
        };
        if (stage == Stage::SkyAhead) {
            // Ahead of the model the ground's marked rows are the sky program's too, which draws
            // them bit for bit as the ground's program does: nothing shows through the ground. The
            // rasteriser waits for the batch drawn so far to be shaded before a second program
            // that writes the marks, so that one program alone writes them, after the rows that
            // leave none.
            if (clear.second > clear.first) {
                in_bands({{*ground_clear_program, clear.first, clear.second},
                          {*sky_program, 0, clear.first},
                          {*sky_program, clear.second, window_viewport[3]}});
            } else {
                detail::draw_full_view_triangle();
            }
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, 0);
            glBindImageTexture(1, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32UI);
            glBindImageTexture(2, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32UI);
            leave();
            // The rasteriser's threads shade the sky while the model's draws are set up.
            glFlush();
            return {};
        }
        if (rows.second > rows.first) {
            in_bands({{*ground_program, rows.first, clear.first},
                      {*ground_program, clear.second, rows.second},
                      {*ground_clear_program, clear.first, clear.second},
                      {*sky_program, 0, rows.first},
                      {*sky_program, rows.second, window_viewport[3]}});
        } else if (stage == Stage::Whole) {
            detail::draw_full_view_triangle();
        } else {
            // The march reads the marks the sky drawn ahead left.
            glBindImageTexture(1, marked_pixels_.get(), 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32UI);
        }
        if (picture_depth != 0) glTextureBarrier();
        glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_COMMAND_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT |
                        (marks_to_read_ ? GL_BUFFER_UPDATE_BARRIER_BIT : 0u));
        if (marks_to_read_) {
            marks_arrived_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            marks_to_read_ = false;
        }
        glUseProgram(*march_program);
        glBindTextureUnit(14, marked_list_view_.get());
        GLuint array = 0;
        glCreateVertexArrays(1, &array);
        detail::VertexArray empty(array);
        glBindVertexArray(array);
        glBindBuffer(GL_DRAW_INDIRECT_BUFFER, marked_list_.get());
        glEnable(GL_PROGRAM_POINT_SIZE);
        glDrawArraysIndirect(GL_POINTS, nullptr);
        glDisable(GL_PROGRAM_POINT_SIZE);
        glBindBuffer(GL_DRAW_INDIRECT_BUFFER, 0);
        glBindVertexArray(0);
        glBindTextureUnit(14, 0);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, 0);
        glBindImageTexture(1, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32UI);
        glBindImageTexture(2, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32UI);
    } else {
        if (stage == Stage::Whole) detail::draw_full_view_triangle();
        if (picture_depth != 0) glTextureBarrier();
    }
    glEnable(GL_BLEND);
    glUseProgram(*surface_program);
    glDepthFunc(GL_LESS);
    // The model's part bounds the aerial perspective's pixels where it was made from the depth
    // this pass tests against, a pixel's one sample.
    const bool over_part = part && part->extent != 0 && copy_samples == 1 && part->depth != 0 &&
                           depth_attachment(static_cast<GLuint>(bound)) == part->depth && viewed_part(part->extent);
    glProgramUniform1i(*surface_program, 18, over_part ? 1 : 0);
    glProgramUniform4f(*surface_program, 14, static_cast<float>(window_viewport[0]) + half_width,
                       static_cast<float>(window_viewport[1]) + half_height, half_width,
                       clip_origin == GL_UPPER_LEFT ? -half_height : half_height);
    if (over_part) {
        // The grid's barrier made the part's writes visible to texel fetches; a picture whose
        // sky is drawn by the one program has had none.
        if (!split) glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
        glBindTextureUnit(15, part_view_.get());
        detail::draw_without_attributes(GL_TRIANGLE_STRIP, 4);
        glBindTextureUnit(15, 0);
    } else {
        detail::draw_full_view_triangle();
    }
    leave();
    return {};
}

bool AtmospherePass::split_framebuffer(GLuint picture) {
    if (picture == 0) return false;
    // The picture is the bound draw framebuffer, whose first draw buffer the pass draws into.
    GLint buffer = GL_NONE;
    glGetIntegerv(GL_DRAW_BUFFER0, &buffer);
    if (buffer != GL_COLOR_ATTACHMENT0) return false;
    GLint type = GL_NONE, name = 0, layered = GL_FALSE;
    glGetNamedFramebufferAttachmentParameteriv(picture, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    glGetNamedFramebufferAttachmentParameteriv(picture, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    if (name == 0) return false;
    if (type == GL_RENDERBUFFER) return true;
    if (type != GL_TEXTURE) return false;
    glGetNamedFramebufferAttachmentParameteriv(picture, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_LAYERED, &layered);
    GLint target = 0;
    glGetTextureParameteriv(static_cast<GLuint>(name), GL_TEXTURE_TARGET, &target);
    return !layered && (target == GL_TEXTURE_2D || target == GL_TEXTURE_2D_MULTISAMPLE);
}

GLuint AtmospherePass::depth_attachment(GLuint picture) {
    if (picture == 0) return 0;
    GLint type = GL_NONE, name = 0;
    glGetNamedFramebufferAttachmentParameteriv(picture, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    if (type != GL_TEXTURE && type != GL_RENDERBUFFER) return 0;
    glGetNamedFramebufferAttachmentParameteriv(picture, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    return static_cast<GLuint>(name);
}

bool AtmospherePass::viewed_part(GLuint extent) {
    // The buffer is attached anew at every draw: a name the driver handed out again after its
    // buffer was deleted is then read, never the deleted buffer the view would otherwise keep.
    while (glGetError() != GL_NO_ERROR) {
    }
    if (!part_view_.get()) {
        GLuint name = 0;
        glCreateTextures(GL_TEXTURE_BUFFER, 1, &name);
        part_view_ = detail::Texture(name);
    }
    glTextureBufferRange(part_view_.get(), GL_R32I, extent, 0, 16);
    if (glGetError() == GL_NO_ERROR) return true;
    part_view_.reset();
    return false;
}

GLuint AtmospherePass::depth_texture(GLuint picture) {
    if (picture == 0) return 0;
    GLint type = GL_NONE, name = 0, level = 0, layered = GL_FALSE;
    glGetNamedFramebufferAttachmentParameteriv(picture, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    if (type != GL_TEXTURE) return 0;
    glGetNamedFramebufferAttachmentParameteriv(picture, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    glGetNamedFramebufferAttachmentParameteriv(picture, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL, &level);
    glGetNamedFramebufferAttachmentParameteriv(picture, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_LAYERED, &layered);
    if (name == 0 || level != 0 || layered) return 0;
    GLint target = 0, compare = GL_NONE;
    glGetTextureParameteriv(static_cast<GLuint>(name), GL_TEXTURE_TARGET, &target);
    glGetTextureParameteriv(static_cast<GLuint>(name), GL_TEXTURE_COMPARE_MODE, &compare);
    // A depth read as depth: not a comparing sampler's, not the stencil of a combined image.
    GLint mode = GL_DEPTH_COMPONENT;
    glGetTextureParameteriv(static_cast<GLuint>(name), GL_DEPTH_STENCIL_TEXTURE_MODE, &mode);
    if (target != GL_TEXTURE_2D || compare != GL_NONE || mode != GL_DEPTH_COMPONENT) return 0;
    return static_cast<GLuint>(name);
}

bool AtmospherePass::marks(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t columns = (width + mark_block - 1) / mark_block, rows = (height + mark_block - 1) / mark_block;
    if (marked_pixels_.get() && marks_width_ == width && marks_height_ == height) return true;
    marked_list_view_.reset();
    marked_list_.reset();
    marked_blocks_.reset();
    marked_pixels_.reset();
    marks_width_ = marks_height_ = 0;
    // The march draws each block as one point as wide as the block.
    std::array<GLfloat, 2> point_sizes{0.0f, 0.0f};
    glGetFloatv(GL_POINT_SIZE_RANGE, point_sizes.data());
    if (!(point_sizes[1] >= static_cast<GLfloat>(mark_block))) return false;
    // The list holds the draw command and a block a texel, all of which the march's corners read.
    GLint most = 0;
    glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &most);
    const std::uint64_t entries = 4 + std::uint64_t{columns} * rows;
    if (columns > 0xffff || rows > 0xffff || entries > static_cast<std::uint64_t>(std::max(most, 0))) return false;
    while (glGetError() != GL_NO_ERROR) {
    }
    detail::Texture pixels = detail::clamped_texture(GL_R32UI, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_NEAREST);
    detail::Texture blocks = detail::clamped_texture(GL_R32UI, static_cast<GLsizei>(columns), static_cast<GLsizei>(rows), GL_NEAREST);
    const GLuint zero = 0;
    glClearTexImage(pixels.get(), 0, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
    glClearTexImage(blocks.get(), 0, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
    GLuint name = 0;
    glCreateBuffers(1, &name);
    detail::Buffer list(name);
    glNamedBufferStorage(name, static_cast<GLsizeiptr>(entries * 4), nullptr, GL_DYNAMIC_STORAGE_BIT);
    glCreateTextures(GL_TEXTURE_BUFFER, 1, &name);
    detail::Texture view(name);
    glTextureBuffer(name, GL_R32UI, list.get());
    if (glGetError() != GL_NO_ERROR) return false;
    marked_pixels_ = std::move(pixels);
    marked_blocks_ = std::move(blocks);
    marked_list_ = std::move(list);
    marked_list_view_ = std::move(view);
    marks_width_ = width;
    marks_height_ = height;
    serial_ = 0;
    return true;
}

std::expected<void, std::string> AtmospherePass::draw_cube(const ed::Atmosphere& atmosphere, std::array<float, 3> eye,
                                                           std::uint32_t cube, std::uint32_t size) {
    if (auto why = unusable(atmosphere)) return std::unexpected(*why);
    auto program = ready(cube_, cube_pipeline());
    if (!program) return std::unexpected(program.error());
    if (*program == 0) return std::unexpected(std::string("the atmosphere cube program is still being built"));
    if (auto bound_table = bind_sun_depths(atmosphere); !bound_table) return bound_table;
    GLint previous = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    std::array<GLint, 4> viewport{};
    glGetIntegerv(GL_VIEWPORT, viewport.data());
    const std::array<GLenum, 6> toggles{GL_DEPTH_TEST, GL_BLEND, GL_SCISSOR_TEST, GL_CULL_FACE, GL_FRAMEBUFFER_SRGB, GL_MULTISAMPLE};
    std::array<GLboolean, 6> was{};
    for (std::size_t i = 0; i < toggles.size(); ++i) was[i] = glIsEnabled(toggles[i]);
    for (GLenum t : toggles) glDisable(t);
    GLuint name = 0;
    glCreateFramebuffers(1, &name);
    detail::Framebuffer framebuffer(name);
    const GLuint id = *program;
    glUseProgram(id);
    set_medium(id, atmosphere, frame_of(atmosphere, eye));
    glProgramUniform1f(id, 9, static_cast<float>(size));
    glBindFramebuffer(GL_FRAMEBUFFER, name);
    glViewport(0, 0, static_cast<GLsizei>(size), static_cast<GLsizei>(size));
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    std::optional<std::string> failure;
    for (GLint face = 0; face < 6; ++face) {
        glNamedFramebufferTextureLayer(name, GL_COLOR_ATTACHMENT0, cube, 0, face);
        if (glCheckNamedFramebufferStatus(name, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            failure = "the driver cannot draw into the atmosphere's cube";
            break;
        }
        glProgramUniform1i(id, 8, face);
        detail::draw_full_view_triangle();
    }
    glUseProgram(0);
    glBindTextureUnit(10, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    for (std::size_t i = 0; i < toggles.size(); ++i)
        if (was[i]) glEnable(toggles[i]);
    if (failure) return std::unexpected(*failure);
    return {};
}

}  // namespace korvel_render::gl::atmosphere
