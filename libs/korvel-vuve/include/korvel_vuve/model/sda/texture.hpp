#pragma once
// The textures of an SDA model: which textures the drawn materials use, how a texture resolves
// through its alias chain to the stored variant that suits the device, where a variant's bytes
// end in its pool, the rectangle each use covers, and the texture steps of the build that read
// each stored texture once and hand its uses to the content layer's texture preparer.

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "korvel_sda/catalog.hpp"
#include "korvel_sda/pools/window.hpp"
#include "korvel_texture/texture.hpp"
#include "korvel_vuve/error.hpp"
#include "korvel_vuve/model/resident.hpp"
#include "korvel_vuve/model/sda.hpp"
#include "korvel_vuve/model/sda/resident.hpp"
#include "korvel_vuve/source.hpp"

namespace korvel_vuve::model::sda::texture {

namespace limits {
inline constexpr std::size_t alias_chain = 32;
inline constexpr std::uint64_t basis_header_bytes = 12;
// The largest Basis file the texture sources take.
inline constexpr std::uint64_t basis_file_bytes = 8'388'608;
}  // namespace limits

// The class of a variant holding Basis Universal data.
inline constexpr std::uint8_t basis_class = 255;

// Material identity → the identity of the texture it names, for the materials with a texture
// that a definition with texture coordinates draws.
using UsedTextures = std::map<ModelGuid, ModelGuid>;
UsedTextures used_references(std::span<const korvel_sda::catalog::Material> materials, const ResidentModel& model);

// The catalog's textures found by identity.
class TextureCatalog {
public:
    explicit TextureCatalog(std::span<const korvel_sda::catalog::Texture> textures);
    const korvel_sda::catalog::Texture* find(const ModelGuid& identity) const;

private:
    std::span<const korvel_sda::catalog::Texture> textures_;
    std::map<ModelGuid, std::size_t> by_identity_;
};

struct ResolvedTexture {
    std::vector<korvel_sda::catalog::Texture> chain;  // the aliases followed, the named one first
    korvel_sda::catalog::Texture direct;
    korvel_sda::catalog::TextureVariant variant;
    std::uint8_t class_code = 0;     // 0 to 5, or basis_class
    std::uint8_t encoding_high = 0;  // the variant encoding's high byte
};
VuveResult<ResolvedTexture> resolve(const TextureCatalog& textures, const ModelGuid& texture, std::uint8_t option_a,
                                    std::uint8_t option_b, const CancelProbe& cancel);

// Every texture variant's pool offset, and each pool's decoded size.
struct PayloadIndex {
    RangedPoolIndex offsets;
    PoolMap decoded_sizes;
};
PayloadIndex payload_index(std::span<const korvel_sda::catalog::Texture> textures,
                           const korvel_sda::pools::window::PoolWindows& windows);

// A variant of class 255: Basis Universal data, opened once its bytes are read.
struct BasisData {
    bool operator==(const BasisData&) const = default;
};
using OpenedSource = std::variant<korvel_texture::MipLayout, BasisData>;
// The stored mip chain of a variant of class 0 to 5 within its `available` bytes, or the answer
// that it holds Basis Universal data.
VuveResult<OpenedSource> open_source(const ResolvedTexture& texture, std::uint64_t available);

// The length of Basis Universal data from its first 12 bytes: 77 and the u32 at offset 8.
VuveResult<std::uint64_t> basis_length(std::span<const std::uint8_t> head);

// One material's texture identity with its resolution.
struct Usage {
    ModelGuid texture;
    ResolvedTexture resolved;
};
// The use's rectangle through its alias chain, outermost first, as a preparation entry over the
// opened source and its bytes.
std::expected<TexturePreparationEntry, std::string> alias_rectangles(const Usage& usage,
                                                                     const korvel_texture::MipLayout& source,
                                                                     std::span<const std::uint8_t> payload);

struct AliasPlacement {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t level_count = 0;
    bool operator==(const AliasPlacement&) const = default;
};
// An alias rectangle placed in its parent of `parent_width` × `parent_height` with
// `parent_levels` levels: its size, and its level count capped at the parent's.
std::expected<AliasPlacement, std::string> place_alias(std::uint32_t parent_width, std::uint32_t parent_height,
                                                       std::uint32_t parent_levels,
                                                       const korvel_sda::catalog::Texture& alias);

// Binds each material to the image prepared for the texture it names, when there is one.
void bind_materials(ModelAppearance& appearance, const UsedTextures& used);

// The texture steps of the build, once the model is assembled: every used texture resolved, each
// stored texture read once and its uses prepared, the images appended and bound. A texture that
// cannot be used becomes a note.
VuveResult<void> prepare_textures(const korvel_sda::catalog::Catalog& catalog,
                                  korvel_sda::pools::window::PoolWindows& windows, ResidentModel& model,
                                  const resident::BuildContext& context, const CancelProbe& cancel);

}  // namespace korvel_vuve::model::sda::texture
