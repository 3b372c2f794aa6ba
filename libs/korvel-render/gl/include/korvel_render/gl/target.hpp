#pragma once
// The model view's render target: an sRGB colour texture (GL_SRGB8_ALPHA8) that the UI samples,
// and a 32-bit float depth buffer used reverse-Z (cleared to 0, nearer is greater) with clip
// control (upper-left origin, depth 0 to 1), so that row 0 of the texture is the top of the
// picture. A multisampled target draws into multisampled buffers and resolves into the texture
// by a blit.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "korvel_render/gl/capabilities.hpp"

namespace korvel_render::gl {

namespace limits {
// The largest side of a target; the driver's own texture limit may be lower.
inline constexpr std::uint32_t target_side = 16384;
}  // namespace limits

// A linear-light RGBA colour.
using LinearColour = std::array<float, 4>;
// sRGB-encoded components (0 to 1) in linear light, alpha kept.
LinearColour linear_from_srgb(float r, float g, float b, float a = 1.0f);

class Target {
public:
    // A target of `width` × `height` pixels with `samples` samples per pixel (1: none). Fails
    // below OpenGL 4.5, for a size of 0 or past the limits, for a sample count the context does
    // not offer, and when the driver refuses the framebuffer.
    static std::expected<Target, std::string> create(const Capabilities& caps, std::uint32_t width, std::uint32_t height,
                                                     std::uint32_t samples);
    Target(Target&&) noexcept;
    Target& operator=(Target&&) noexcept;
    ~Target();

    // Starts the pass: binds the drawing framebuffer, sets the viewport, reverse-Z depth and
    // clip control, and clears colour (`clear` in linear light, encoded on write) and depth.
    void begin(const LinearColour& clear) const;
    // Ends the pass: resolves a multisampled target into the texture and gives the context back
    // its default clip control and framebuffer, which the UI pass expects.
    void end() const;

    std::uint32_t width() const;
    std::uint32_t height() const;
    std::uint32_t samples() const;
    // The GL name of the sampled colour texture.
    std::uint32_t texture() const;
    // Device bytes of the target's buffers (colour, depth, and the multisampled ones).
    std::uint64_t device_bytes() const;

    // The colour texture as sRGB-encoded RGBA8, rows top to bottom (waits for the GPU).
    std::vector<std::uint8_t> read_back() const;

private:
    struct State;
    explicit Target(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace korvel_render::gl
