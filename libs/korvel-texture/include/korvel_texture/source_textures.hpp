#pragma once
// One texture of a model as texture preparation reads it, and the decoding of one of its levels.

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "korvel_texture/texture.hpp"

namespace korvel_texture {

// A used rectangle of a texture source. Many uses may share one source (crops of one atlas).
struct TextureUse {
    // Top-left corner of the used rectangle in each covered level, level 0 first; a use may cover
    // fewer levels than the layout has.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> origins;
    MipLayout layout;
    // The bytes the layout's offsets point into.
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    std::array<std::uint8_t, 16> material{};  // passed through; keys the colour shift
    std::array<std::uint8_t, 16> texture{};   // passed through; groups uses and names warnings
    // The used rectangle at level 0; at level i it is max(1, width >> i) × max(1, height >> i).
    Extent extent;
};

namespace source_textures {

// The RGBA pixels of a whole level of the use's source.
struct LoadedLevel {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Decodes level `level` of the use's source (the whole level: cropping is the caller's).
TextureResult<LoadedLevel> load_source_texture(const TextureUse& use, std::uint32_t level,
                                               const CancelQuery& cancel);

}  // namespace source_textures

}  // namespace korvel_texture
