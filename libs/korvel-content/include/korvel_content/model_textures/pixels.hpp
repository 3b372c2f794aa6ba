#pragma once
// Textures made from decoded pixels: a source decoded level by level, cut to the used rectangle
// and encoded, or one decoded image encoded with every smaller level generated down to 1×1.

#include <functional>
#include <span>
#include <vector>

#include "korvel_content/model_textures.hpp"
#include "korvel_content/model_textures/encode.hpp"

namespace korvel_content::model_textures::pixels {

// The crop of the use's source in `encoding` (Encoded or Rgba8). With `generate_levels` and a
// crop of one level, level 0 is decoded and every smaller level generated from it; otherwise each
// crop level is decoded from its own stored level (one decoded level held at a time).
ContentResult<PreparedTexture> encode_from_source(const TextureUse& use, const Crop& crop, TextureEncoding encoding,
                                                  bool generate_levels,
                                                  const preparation_budget::PreparationBudget& budget,
                                                  const std::function<bool()>& is_cancelled,
                                                  const encode::BlockEncoder& encoder = encode::default_encoder());

// A decoded image and every level below it down to 1×1 (as many levels as the bit length of the
// longer side), each resampled in linear light from the one before, as RGBA8. `working` pays for
// the smaller levels (the image's own bytes again: their sum is a third of it).
struct Levels {
    std::vector<std::vector<std::uint8_t>> levels;
    Extent extent;
    reservation::Lease working;
};

ContentResult<Levels> make_levels(std::vector<std::uint8_t> rgba, Extent extent,
                                  const preparation_budget::PreparationBudget& budget,
                                  const std::function<bool()>& is_cancelled);

// The levels in `encoding` (Encoded or Rgba8), the chain admitted first. Rgba8 takes the levels'
// own bytes; on a failure they are left as they were, for another encoding.
ContentResult<PreparedTexture> encode_levels(Levels& levels, TextureEncoding encoding,
                                             const preparation_budget::PreparationBudget& budget,
                                             const std::function<bool()>& is_cancelled,
                                             const encode::BlockEncoder& encoder = encode::default_encoder());

// The RGBA8 image of `extent` with its levels made (make_levels) and encoded (encode_levels).
ContentResult<PreparedTexture> encode_with_mips(std::span<const std::uint8_t> rgba, Extent extent,
                                                TextureEncoding encoding,
                                                const preparation_budget::PreparationBudget& budget,
                                                const std::function<bool()>& is_cancelled,
                                                const encode::BlockEncoder& encoder = encode::default_encoder());

}  // namespace korvel_content::model_textures::pixels
