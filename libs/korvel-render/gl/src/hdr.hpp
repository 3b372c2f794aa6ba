#pragma once
// The HDR picture of a camera into the model target: linear light in RGBA 16-bit floats (with as
// many samples as the target, resolved into a single-sampled texture), tested against the
// target's own depth, and the finish that grades, tone-maps and dithers it into the target's
// sRGB colours.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "gl.hpp"
#include "korvel_render/engine/device.hpp"
#include "korvel_render/gl/program.hpp"
#include "korvel_render/gl/target.hpp"
#include "screen_effects.hpp"

namespace korvel_render::gl {

class HdrStage {
public:
    // Makes the picture for the target's size and samples, keeping it while they hold.
    std::expected<void, std::string> ensure(const Target& target);
    // Starts the camera's passes into the picture, as `Target::begin` does for the target's own
    // colour; the picture starts empty (transparent black), the background being the finish's.
    void begin() const;
    // Empties the picture again (a later camera of the run that clears).
    void clear() const;
    // Resolves the picture and draws the finish into the target's texture over `background` (the
    // camera's clear colour, linear light as given); the program is built on first use. Ends the
    // target's pass either way. `resolved`, when given, works on the resolved picture (its texture,
    // RGBA 16-bit floats) before the finish reads it, and may leave the spread of a bloom to the
    // finish.
    std::expected<void, std::string> finish(const Target& target, const engine::device::Finish& finish,
                                            const engine::device::Colour& background,
                                            const std::function<std::optional<BloomSpread>(GLuint picture)>& resolved = {});
    std::uint64_t device_bytes() const;
    void release();

private:
    detail::Texture picture_;           // single-sampled: drawn into; else the resolve's destination
    detail::Framebuffer framebuffer_;   // the drawing framebuffer (multisampled when the target is)
    detail::Renderbuffer ms_colour_;
    detail::Framebuffer resolve_;
    std::uint32_t width_ = 0, height_ = 0, samples_ = 0, depth_ = 0;
    std::array<std::optional<Program>, 2> programs_;  // the finish, and its variant for equal sections
};

}  // namespace korvel_render::gl
