#pragma once
// A model's texture uses made GPU-ready: grouped by source, shared as one full texture where that
// is cheaper, each texture in the cheapest encoding the device accepts, with each material's
// assignment. A texture that cannot be prepared is left out with a warning, so that its material
// shows its own colour; failures that concern the whole model end the preparation.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>

#include "korvel_content/model_textures.hpp"
#include "korvel_content/model_textures/encode.hpp"

namespace korvel_content::model_textures::encoded {

// Target colours of colourised materials by material identity: red, green, blue.
using ColorShiftTable = std::map<std::array<std::uint8_t, 16>, std::array<std::uint8_t, 3>>;

namespace limits {
// The pictures decoded ahead of the one being encoded hold at most this much between them
// (their decoded image, its smaller levels and its alpha plane, as admitted).
inline constexpr std::uint64_t pictures_ahead_bytes = 64ull << 20;
}  // namespace limits

// The prepared set of one batch of uses. Cancelled, Io, SourceChanged and ResourceLimit failures
// end it; any other failure of a source's group leaves that group out with the warning
// "Texture {texture}: {message}. Source color used." (at most 32 warnings).
//
// Pictures (PNG, JPEG) are decoded, colour-shifted and reduced to their levels ahead, on up to
// `helpers` threads "korvel-texture-encode" (none given: one fewer than the processors), while
// the calling thread takes the groups in order and encodes each picture's levels as they come.
// The cancellation query and the encoder are called on the calling thread alone. The set is the
// same whatever the number of helpers.
ContentResult<PreparedTextureSet> prepare_encoded_textures(std::span<const TextureUse> uses,
                                                           const ColorShiftTable& color_shifts,
                                                           const TextureSupport& support,
                                                           const preparation_budget::PreparationBudget& budget,
                                                           const std::function<bool()>& is_cancelled,
                                                           const encode::BlockEncoder& encoder = encode::default_encoder(),
                                                           std::optional<std::size_t> helpers = std::nullopt);

// A 16-byte identity as a lower-case hyphenated UUID (8-4-4-4-12 hexadecimal digits).
std::string uuid_text(const std::array<std::uint8_t, 16>& identity);

}  // namespace korvel_content::model_textures::encoded
