#pragma once
// The preparation of one texture along the cheapest path that works: a native block copy, the
// transcoding of a whole UASTC source, decoding and encoding into the device's block format, and
// last of all plain Rgba8. Also whether a use can be served by a full texture of its source.

#include <functional>
#include <vector>

#include "korvel_content/model_textures.hpp"
#include "korvel_content/model_textures/encode.hpp"

namespace korvel_content::model_textures {

// Level `level` of a UASTC source in `target`'s blocks: its blocks unpacked and encoded with the
// block encoder. Unsupported "Basis: {error}" when the level cannot be read as UASTC blocks,
// Unsupported "Basis transcode: {error}" when a block does not unpack or the encoder fails;
// Cancelled "Basis transcoding canceled" before and after.
korvel_texture::TextureResult<std::vector<std::uint8_t>> transcode_level(
    const TextureUse& use, std::uint32_t level, EncodedFormat target, const std::function<bool()>& is_cancelled,
    const encode::BlockEncoder& encoder = encode::default_encoder());

}  // namespace korvel_content::model_textures

namespace korvel_content::model_textures::preparation {

// The levels of a UASTC source named by the crop's origins, transcoded whole.
ContentResult<PreparedTexture> transcode_whole(const TextureUse& use, const Crop& crop, EncodedFormat format,
                                               const preparation_budget::PreparationBudget& budget,
                                               const std::function<bool()>& is_cancelled,
                                               const encode::BlockEncoder& encoder = encode::default_encoder());

// Whether a full texture of the use's source can serve it: its origins follow one level-0 origin
// down the chain for at least min(source levels, 3) levels, and, unless `relaxed`, every level's
// rectangle is made of whole source blocks.
bool can_share(const TextureUse& use, bool relaxed);

// The crop in the cheapest encoding `support` allows, falling back path by path.
ContentResult<PreparedTexture> prepare_texture(const TextureUse& use, const Crop& crop, const TextureSupport& support,
                                               bool generate_levels,
                                               const preparation_budget::PreparationBudget& budget,
                                               const std::function<bool()>& is_cancelled,
                                               const encode::BlockEncoder& encoder = encode::default_encoder());

}  // namespace korvel_content::model_textures::preparation
