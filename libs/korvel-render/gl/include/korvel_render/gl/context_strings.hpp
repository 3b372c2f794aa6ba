#pragma once
// The current OpenGL context's strings: its version, renderer and vendor texts and whether it
// lists an extension. Shared by the model backend's probe and the host's device.
#include <cstdint>
#include <string>
#include <string_view>

namespace korvel_render::gl {

// glGetString of `name` (GL_VERSION, GL_RENDERER, GL_VENDOR …); empty when the driver has none.
std::string context_string(std::uint32_t name);
// Whether the context lists `extension` (core profile listing, glGetStringi).
bool has_extension(std::string_view extension);

}  // namespace korvel_render::gl
