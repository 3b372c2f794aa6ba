#pragma once
// The physically based sky on the OpenGL device: single scattering of the sun's light by the air
// of an Earth-like planet, computed per pixel along the view ray (the sunlight's way to each of its
// samples read from a table of optical depths, `sun_depth_table`), composited
// over what the camera drew with dual-source blending (colour = inscattered light + transmittance
// × what is behind), as aerial perspective over the model where the depth says a surface lies,
// and drawn into a cube for the atmosphere's light probe. The C++ twin of the programs' scattering
// (`scatter`) is what the checks hold the driver's pictures against.
#include <array>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gl.hpp"
#include "korvel_render/engine/device.hpp"
#include "korvel_render/gl/program.hpp"
#include "korvel_render/model/sky_render.hpp"
#include "screen_effects.hpp"

namespace korvel_render::gl::atmosphere {

namespace limits {
// The most samples a view ray takes whatever the atmosphere asks for, and the largest cube side
// (its zero-filled start, 48 bytes a texel, is made on the host).
inline constexpr std::uint32_t samples = 64;
inline constexpr std::uint32_t cube_side = 512;
// The table of optical depths towards the sun: rows of heights, columns of angles.
inline constexpr std::uint32_t depth_rows = 128;
inline constexpr std::uint32_t depth_columns = 512;
}  // namespace limits

// Where the eye stands on the planet: the planet's up direction at the eye (world space, unit
// length) and the eye's height above the ground in metres, kept inside the air.
struct Frame {
    std::array<float, 3> up{0, 1, 0};
    float height = 0.0f;
};
// The frame of an eye at `eye` (world units); an eye at the planet's centre or at a position
// that is not finite stands on the ground under +Y.
Frame frame_of(const engine::device::Atmosphere& atmosphere, std::array<float, 3> eye);

// The rows of `viewport` (x, y, width, height in window pixels; counted from its first as the
// scissor counts them: the first and one past the last) in which every point of every pixel looks
// at the ground as the sky's programs decide it, with a margin far above their rounding, for the
// view whose clip positions turn into view rays by `direction_from_clip` (the inverse of the
// projection times the view's rotation) from the eye of `frame` over a ground of radius `bottom`
// (metres), under a clip control whose origin is the upper left or the lower left: {0, 0} where
// no row is.
std::pair<GLint, GLint> ground_rows(const engine::device::Matrix& direction_from_clip, const Frame& frame, float bottom,
                                    const std::array<GLint, 4>& viewport, bool upper_left);

// The rows of `viewport` (as `ground_rows` gives them) in which every point of every pixel falls
// in the sky grid's cells of the ground's row `clear_from` or below (rows of cells counted from
// the horizon down), the grid's elevations as the pass gives its programs (`span`: the ground's
// horizon and the reciprocals of the elevations from it to the nadir and to the zenith), with a
// margin far above their rounding: {0, 0} where no row is.
std::pair<GLint, GLint> clear_ground_rows(const engine::device::Matrix& direction_from_clip, const Frame& frame,
                                          std::array<float, 3> span, std::uint32_t clear_from,
                                          const std::array<GLint, 4>& viewport, bool upper_left);

// What a view ray gathers: the light scattered towards the eye, the transmittance of what lies
// behind, and whether the ray ends on the ground (the ground's lit albedo is then in `light` and
// nothing behind shows).
struct Scattered {
    std::array<float, 3> light{0, 0, 0};
    std::array<float, 3> transmittance{1, 1, 1};
    bool ground = false;
};
// The view ray along `direction` (world space, unit length) from the eye of `frame`: to the end
// of the air, the ground or, with `distance` (metres), to that far (at most the atmosphere's
// aerial reach, never onto the ground beyond it). Without a distance the sun's disk is added
// where the ray meets it and `disk` is true. Light is in the units of the atmosphere's `sun`.
Scattered scatter(const engine::device::Atmosphere& atmosphere, const Frame& frame, std::array<float, 3> direction,
                  std::optional<float> distance, bool disk = true);

// The optical depth towards the sun (red, green, blue and an unused fourth, row by row) that the
// programs read instead of integrating it for each sample of a view ray: from heights spread from
// the ground to the top of the air, along angles from the ground's horizon there to the zenith,
// each integrated as `scatter` integrates it. Between the entries the programs interpolate the
// depth (not the transmittance, which falls too steeply near the horizon to interpolate), so
// they keep within a small part of a percent of the twin's light.
std::vector<float> sun_depth_table(const engine::device::Atmosphere& atmosphere);

// The programs: the picture's pass in two parts, the sky where nothing was drawn and the aerial
// perspective over the model (single-sampled or reading each sample of a multisampled depth),
// and the probe's cube face. The sky is one program (`Sky`: from the grid, or along its own ray
// where the grid's cell is marked), or, where the pass draws into a picture the marks match
// pixel for pixel, two: `SkyGrid` draws the pixels of unmarked cells and marks the others in an
// image of its own, listing their blocks of eight by eight, which `SkyMarch` alone then draws, so
// that no pixel of an unmarked cell runs the march's code. Neither writes depth, so the depth
// test leaves the model's pixels out before either runs. `SkyGrid` and `SkyMarch` each have a
// program for each set of the procedural sky's parts it shades (`sky`: all of them, or without
// its stars, its glare or both, where the view shows none); the others shade all. `SkyGround` is
// `SkyGrid` for the rows of the view where every pixel looks at the ground, through which nothing
// behind shows: it reads the grid's light alone. `SkyGroundClear` is `SkyGround` for the rows
// among those whose pixels all fall below the ground's last row of cells with a mark, which the
// pass knows once it has read the marks back: it neither reads nor leaves any mark.
enum class Part { Sky, Surface, SkyGrid, SkyMarch, SkyGround, SkyGroundClear };
engine::device::PipelineDesc screen_pipeline(Part part, bool multisampled, model::sky::render::Parts sky = {});
// Every program of `screen_pipeline`, each once.
std::vector<engine::device::PipelineDesc> screen_pipelines();
engine::device::PipelineDesc cube_pipeline();
// The compute programs that fill the sky's grid and mark its cells.
std::array<std::string, 2> sky_grid_sources();

// A camera's procedural sky (the sky background's program, `model::sky::render`), which the
// atmosphere's sky programs shade in the same pixels instead of over a picture it was drawn
// into: its light block (at most `max_material_block` bytes), its cloud and star images (GL
// names) and the values of its view.
struct Background {
    std::vector<std::uint8_t> block;
    GLuint clouds = 0, stars = 0;
    engine::device::Matrix view_from_clip{}, world_from_view{};
    std::array<float, 4> viewport{};
    // What of the sky can show in this view (`model::sky::render::parts_in_view`).
    model::sky::render::Parts parts;
};

// The part of the picture a model covers, found on the GPU before the atmosphere: a buffer whose
// first four ints are the lowest and highest column and row of the 2 × 2 blocks of pixels (the
// picture's own, from its origin) in which some pixel's depth is not the far depth (lowest above
// highest where none is), made from `depth`, the depth attachment's name, with every pixel of it
// that is not the far depth inside.
struct ModelPart {
    GLuint extent = 0;
    GLuint depth = 0;
};

// What of the pass `AtmospherePass::draw` draws: all of it over what the camera drew; the sky
// alone ahead of the model, into a picture whose depth is still the far depth everywhere; or,
// after the model was drawn over a sky drawn so, the rest.
enum class Stage { Whole, SkyAhead, AfterSky };

class AtmospherePass {
public:
    AtmospherePass() = default;
    AtmospherePass(const AtmospherePass&) = delete;
    AtmospherePass& operator=(const AtmospherePass&) = delete;
    ~AtmospherePass();
    // Draws the atmosphere over the picture bound for drawing (`width` × `height`, `samples`
    // per pixel, its depth reverse-Z): the sky where nothing was drawn, the aerial perspective
    // over what was. The pass reads the picture's depth where it is a texture of one sample, and
    // otherwise copies it first. With `background`, the sky's pixels are that sky seen through
    // the air, as if it had been drawn into the picture first. Leaves depth writes off and
    // blending off. With `part` (of the picture's own depth, single-sampled), the aerial
    // perspective is drawn over that part alone.
    //
    // By `stage`, the sky can be drawn ahead of the model instead, into a single-sampled picture
    // its two programs can draw into (else nothing is drawn, and `drew` says so), over every
    // pixel, and the draw's batch handed to the rasteriser, which shades it while the model is
    // set up: the model drawn after it, opaque and writing its depth wherever it writes its
    // colour, then covers its own pixels, so that the sky shows where the depth is still the far
    // depth, as the whole pass draws it. The same picture, camera, atmosphere and background then
    // go to the draw `AfterSky`, which draws the marched pixels left where the depth is still the
    // far depth and the aerial perspective over the rest. Between the two the pass is given no
    // other draw.
    std::expected<void, std::string> draw(const engine::device::Atmosphere& atmosphere, const engine::device::Matrix& view,
                                          const engine::device::Matrix& projection, std::uint32_t width, std::uint32_t height,
                                          std::uint32_t samples, const Background* background = nullptr,
                                          const ModelPart* part = nullptr, Stage stage = Stage::Whole);
    // Whether the last `draw` drew anything: a pass whose programs are still being built, or
    // that failed, leaves the picture as it was (and a background undrawn).
    bool drew() const { return drew_; }
    // Draws the sky seen from `eye` into the six faces of `cube` (a GL_TEXTURE_CUBE_MAP of
    // `size` a side, in GL's face order), without the sun's disk, which the probe's light would
    // otherwise count twice beside the sun's own. Gives the context back the default framebuffer.
    std::expected<void, std::string> draw_cube(const engine::device::Atmosphere& atmosphere, std::array<float, 3> eye,
                                               std::uint32_t cube, std::uint32_t size);

private:
    std::expected<GLuint, std::string> ready(std::optional<Program>& program, const engine::device::PipelineDesc& desc);
    // Makes the table of optical depths for the atmosphere's radii (kept while they hold) and
    // binds it at unit 10 (the units below hold the camera's images for the passes after).
    std::expected<void, std::string> bind_sun_depths(const engine::device::Atmosphere& atmosphere);
    // Fills the sky's grid for this atmosphere and eye (unless it already holds them; a grid that
    // holds takes the ground's rows of unmarked cells once they have arrived), gives the screen
    // programs its axes and binds the grid at units 11 to 13.
    std::expected<void, std::string> sky_grid(const engine::device::Atmosphere& atmosphere, const Frame& frame,
                                              std::initializer_list<GLuint> screen);
    // Takes the first of the ground's rows of cells with no mark from then on, once the GPU has
    // made it (while the grid stands), without waiting.
    void marks_arrived();
    // Whether the sky can be drawn into the colour of `picture` (the framebuffer bound for the
    // pass) by its two programs: a colour the marks' pixels match one to one.
    bool split_framebuffer(GLuint picture);
    // Makes the marks for a picture of `width` × `height` (kept while the size holds): false
    // where the driver cannot hold them or draw a point as wide as a block, and the sky is then
    // drawn by its one program.
    bool marks(std::uint32_t width, std::uint32_t height);
    // The depth of `picture` (the framebuffer bound for the pass) where the aerial perspective
    // can read it as it lies: a single-level 2D depth texture read as depth; else 0.
    static GLuint depth_texture(GLuint picture);
    // The name of the depth attachment of `picture` (texture or renderbuffer), 0 without one.
    static GLuint depth_attachment(GLuint picture);
    // Views the model's part buffer `extent` through `part_view_`: false where the driver cannot.
    bool viewed_part(GLuint extent);
    std::optional<Program> sky_;
    // The grid's programs and the march's by the sky's parts they shade (stars in the upper bit,
    // the glare in the lower).
    std::array<std::optional<Program>, 4> grid_sky_, march_sky_;
    std::optional<Program> ground_sky_;
    std::optional<Program> ground_clear_sky_;
    // The grid's marks: each pixel's and each block's last mark, and the list of this draw's
    // marked blocks after the march's draw command (and the same list as a buffer texture).
    detail::Texture marked_pixels_, marked_blocks_, marked_list_view_;
    // The model's part as a buffer texture.
    detail::Texture part_view_;
    detail::Buffer marked_list_;
    std::uint32_t marks_width_ = 0, marks_height_ = 0, serial_ = 0;
    std::optional<Program> single_;  // the aerial perspective's, single-sampled and multisampled
    std::optional<Program> multi_;
    std::optional<Program> cube_;
    // The copy of the picture's depth, kept while the size and samples hold.
    detail::Texture depth_;
    detail::Framebuffer depth_framebuffer_;
    detail::Texture sun_depths_;
    double depths_bottom_ = 0, depths_top_ = 0;
    // The sky's grid: light and transmittance at its points, the marks of its cells, and what it
    // was filled for.
    detail::Texture sky_light_, sky_through_, sky_marks_;
    std::optional<std::array<float, 24>> sky_key_;
    std::array<float, 3> sky_span_{};
    // The first of the ground's rows of cells from which no cell is marked, as the marks'
    // program finds it: its buffer, the fence after which it is read (set once the draw's batch
    // has ended), and its value (unknown until it is read for the grid as it stands).
    detail::Buffer ground_marks_;
    GLsync marks_arrived_ = nullptr;
    bool marks_to_read_ = false;
    std::optional<std::uint32_t> clear_from_;
    ComputeProgram grid_program_, marks_program_;
    std::uint32_t width_ = 0, height_ = 0, samples_ = 0;
    // The light block the sky programs read where there is no background (zeros).
    detail::Buffer no_background_;
    bool drew_ = false;
};

}  // namespace korvel_render::gl::atmosphere
