#pragma once
// How the package's failures read in test output.

#include <ostream>

#include "korvel_texture/texture.hpp"

namespace korvel_texture {

inline void PrintTo(const TextureError& error, std::ostream* out) {
    *out << "{kind " << int(error.kind) << ", \"" << error.message << "\"}";
}

}  // namespace korvel_texture
