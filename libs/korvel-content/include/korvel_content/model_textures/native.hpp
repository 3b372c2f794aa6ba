#pragma once
// The cheapest way to prepare a texture: the used rectangle cut out of the stored blocks row by
// row, without decoding, when the GPU samples the source's own block format.

#include <functional>

#include "korvel_content/model_textures.hpp"

namespace korvel_content::model_textures::native {

// The crop of the use's source in `encoding` (Bc1, Bc3 or EtcRgb). Unsupported "Native
// {encoding} atlas crop requires new blocks at mip {level}" when a level's rectangle is not made
// of whole source blocks: the sign that the texture has to be decoded instead.
ContentResult<PreparedTexture> upload_native(const TextureUse& use, const Crop& crop, TextureEncoding encoding,
                                             const preparation_budget::PreparationBudget& budget,
                                             const std::function<bool()>& is_cancelled);

}  // namespace korvel_content::model_textures::native
