#pragma once
// Images of a model's prepared textures: each level re-laid out in whole blocks of its GPU
// format, the top levels the texture detail skips left out, and the device's largest side kept.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "korvel_content/model_textures.hpp"
#include "korvel_render/engine/assets.hpp"

namespace korvel_render::model::texture_image {

using korvel_content::model_textures::Extent;
using korvel_content::model_textures::TextureEncoding;

// The GPU format of an encoding.
resource_memory::TextureFormat format_of(TextureEncoding encoding);

// "Texture extent [w, h] exceeds device limit L".
std::string device_limit_text(std::uint32_t width, std::uint32_t height, std::uint32_t limit);

// The top levels dropped for `detail`: min(levels − 1, detail), at most two, and only levels the
// data holds beyond the first.
std::uint32_t dropped_levels(std::uint32_t levels, std::uint8_t detail);

// One level copied into a destination of `dst_columns` × `dst_rows` units (blocks, or pixels of
// RGBA8) of `unit_bytes` each: every source row is copied and its last unit repeated to the
// destination's width, the last row repeated for the remaining rows. The source must hold exactly
// `src_columns` × `src_rows` units, no more columns or rows than the destination.
std::expected<std::vector<std::uint8_t>, std::string> relayout(std::span<const std::uint8_t> source,
                                                               std::uint32_t src_columns, std::uint32_t src_rows,
                                                               std::uint32_t dst_columns, std::uint32_t dst_rows,
                                                               std::uint32_t unit_bytes);

// The sampled image of a prepared texture: the levels it keeps after dropping the top ones for
// `detail` (all of them with mipmaps, else the first), its extent whole blocks of the format.
std::expected<engine::Image, std::string> build(const korvel_content::model_textures::PreparedTexture& texture,
                                                std::uint8_t detail, bool mipmaps, std::uint32_t max_side);

// The bytes the image's levels hold.
std::uint64_t image_bytes(const engine::Image& image);

}  // namespace korvel_render::model::texture_image
