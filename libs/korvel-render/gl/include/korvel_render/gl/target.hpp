#pragma once
// The model view's render target: an sRGB colour texture (GL_SRGB8_ALPHA8) that the UI samples,
// and a 32-bit float depth used reverse-Z (cleared to 0, nearer is greater) with clip
// control (upper-left origin, depth 0 to 1), so that row 0 of the texture is the top of the
// picture. A multisampled target draws into multisampled buffers and resolves into the texture
// by a blit.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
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
    // Ends a pass whose colour another stage wrote into the texture itself (the finish of an HDR
    // picture): no resolve, the default clip control and framebuffer back.
    void end_written() const;
    // Binds the single-sampled framebuffer of the texture (without its depth test) for such a stage.
    void bind_resolved() const;
    // The GL name of the depth the passes test against, so that another framebuffer of the same
    // size can share it (`attach_depth`). Single-sampled it is a texture (GL_TEXTURE_2D), which
    // the passes after the depth prepass sample as it is instead of copying it; multisampled, a
    // renderbuffer.
    std::uint32_t depth_buffer() const;
    // What `depth_buffer` names: GL_TEXTURE_2D or GL_RENDERBUFFER.
    std::uint32_t depth_kind() const;
    // Makes the depth `framebuffer`'s depth attachment.
    void attach_depth(std::uint32_t framebuffer) const;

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

// A capture: a colour texture of RGBA 16-bit floats (GL_RGBA16F, zero-filled) and a 32-bit float
// depth buffer of its own, single-sampled, drawn like the target (reverse-Z, upper-left origin)
// and sampled by materials. The depth buffer is only needed while passes draw into the capture:
// between them it can be given back and is made again by the next pass.
class Capture {
public:
    // Fails for a size of 0 or past the limits, and when the driver refuses the framebuffer.
    static std::expected<Capture, std::string> create(const Capabilities& caps, std::uint32_t width, std::uint32_t height);
    Capture(Capture&&) noexcept;
    Capture& operator=(Capture&&) noexcept;
    ~Capture();

    // Makes the depth buffer when the capture has none; fails when the driver cannot.
    std::expected<void, std::string> ensure_depth();
    // Gives the depth buffer back; the colour stays.
    void release_depth();
    bool holds_depth() const;
    // Starts a pass into the capture (its depth buffer made): binds its framebuffer and the pass
    // state, clears depth and, with `clear`, colour.
    void begin(const std::optional<LinearColour>& clear) const;
    // Gives the context back its default clip control and framebuffer.
    void end() const;

    std::uint32_t width() const;
    std::uint32_t height() const;
    std::uint32_t texture() const;
    // The colour as linear RGBA floats, rows top to bottom (waits for the GPU).
    std::vector<float> read_back() const;

private:
    struct State;
    // Makes the depth buffer and attaches it; the caller reads the driver's error.
    static void attach_depth(State& s);
    explicit Capture(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace korvel_render::gl
