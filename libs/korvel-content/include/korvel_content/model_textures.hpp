#pragma once
// Model textures ready for the GPU: the encodings a prepared texture can be in and the device
// capabilities that select them, the size arithmetic every preparation step, admission and
// upload plans with, the prepared texture and the prepared set of a model with its per-material
// assignments. The steps live in model_textures/: alpha, color_shift, native, encode, pixels,
// preparation and encoded (the entry of a model's preparation).
//
// Also the failure record of one sheet tile, which shares the failure classification.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvel_content/error.hpp"
#include "korvel_content/model_textures/alpha.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_content/reservation.hpp"
#include "korvel_texture/source_textures.hpp"
#include "korvel_texture/texture.hpp"

namespace korvel_content::model_textures {

using korvel_texture::Extent;
using korvel_texture::TextureUse;

// The 16-byte block formats of encoded and transcoded textures and of sheet tiles; each value is
// the tile block format code of the same format.
enum class EncodedFormat : std::uint8_t { Astc = 0, Etc2 = 1, Bc7 = 2 };
// "Astc", "Etc2", "Bc7".
std::string_view format_text(EncodedFormat format);

// The GPU's texture-compression capabilities as the host reads them from the device.
struct DeviceFeatures {
    bool bc = false;
    bool etc2 = false;
    bool astc = false;
    bool operator==(const DeviceFeatures&) const = default;
};

// The block format decoded images are encoded into: ASTC, else BC7 with BC, else ETC2 with ETC2,
// else none. Sheet tiles choose their format by the same order.
std::optional<EncodedFormat> preferred(DeviceFeatures features);

// What the GPU accepts, handed to every model preparation.
struct TextureSupport {
    bool bc = false;   // BC1 and BC3 sources may be copied natively
    bool etc = false;  // ETC RGB sources may be copied natively
    // Decoded images and Basis sources are encoded into this; without it they end as Rgba8.
    std::optional<EncodedFormat> encoder;

    static TextureSupport from_device_features(DeviceFeatures features);
    bool operator==(const TextureSupport&) const = default;
};

// The GPU encoding of a prepared texture. `format` only counts for Encoded.
struct TextureEncoding {
    enum class Kind : std::uint8_t { Bc1, Bc3, EtcRgb, Encoded, Rgba8 };
    Kind kind = Kind::Rgba8;
    EncodedFormat format = EncodedFormat::Astc;

    static constexpr TextureEncoding bc1() { return {Kind::Bc1}; }
    static constexpr TextureEncoding bc3() { return {Kind::Bc3}; }
    static constexpr TextureEncoding etc_rgb() { return {Kind::EtcRgb}; }
    static constexpr TextureEncoding encoded(EncodedFormat f) { return {Kind::Encoded, f}; }
    static constexpr TextureEncoding rgba8() { return {Kind::Rgba8}; }

    bool is_block() const { return kind != Kind::Rgba8; }
    // Bytes of a 4×4 block, or of a pixel for Rgba8: 8, 16, 8, 16, 4.
    std::uint64_t bytes_per_unit() const;
    bool operator==(const TextureEncoding& other) const {
        return kind == other.kind && (kind != Kind::Encoded || format == other.format);
    }
};
// "Bc1", "Bc3", "EtcRgb", "Encoded(Astc)", "Rgba8".
std::string encoding_text(TextureEncoding encoding);

namespace flags {
inline constexpr std::uint32_t swap_red_blue = 1;    // blocks of a Bc1Bgr or Bc3Bgr source
inline constexpr std::uint32_t bc1_transparent = 2;  // copied BC1 blocks select transparent black
}  // namespace flags

// One texture ready for upload: its levels in `encoding`, level 0 first, block rows top to
// bottom without padding between rows, paid for by `lease` (the levels' bytes plus 512, at
// Retained). Level i measures level_extent(extent, i).
struct PreparedTexture {
    std::vector<std::vector<std::uint8_t>> levels;
    reservation::Lease lease;
    Extent extent;
    std::uint32_t flags = 0;
    TextureEncoding encoding;
};

// The rectangle a preparation copies or encodes: its level-0 size and its origin in each source
// level, one per level made.
struct Crop {
    Extent extent;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> origins;
};

namespace limits {
// Every prepared texture's lease carries this much beside its levels.
inline constexpr std::uint64_t texture_overhead = 512;
}  // namespace limits

// ---- Size arithmetic ---------------------------------------------------------------------

// (max(1, w >> i), max(1, h >> i)); `level` below 32.
Extent level_extent(Extent extent, std::uint32_t level);
// Blocks of a block encoding, pixels of Rgba8.
std::uint64_t level_units(TextureEncoding encoding, Extent level);
// The bytes of levels 0 .. count − 1.
std::uint64_t chain_size(TextureEncoding encoding, Extent extent, std::uint32_t level_count);
// Level `level` padded to whole blocks (a 1×1 level gives 4×4).
Extent block_aligned_extent(Extent extent, std::uint32_t level);
// The bytes the renderer keeps of a chain from `base_level` (clamped to the last level), each
// side rounded up to whole blocks: the whole chain from there, or one level.
std::uint64_t chain_bytes(TextureEncoding encoding, Extent extent, std::uint32_t level_count,
                          std::uint32_t base_level, bool whole_chain);

// ---- Source access and failures ------------------------------------------------------------

// Stored level `level` of the use's source; none when the layout has no such level or its range
// is inverted or runs past the source bytes.
std::optional<std::span<const std::uint8_t>> source_level_bytes(const TextureUse& use, std::uint32_t level);

// A refused admission, lease reduction or lifetime move: ResourceLimit "{kind}: {message}".
ContentError resource_limit_failure(const ContentError& failure);

// The content failure of a texture package failure: the kind of the same name.
ContentError texture_error(korvel_texture::TextureError failure);

// `bytes` host bytes of the ModelTextures category, or the refusal through
// resource_limit_failure.
ContentResult<reservation::Lease> admit(const preparation_budget::PreparationBudget& budget, std::uint64_t bytes);
// Moves a kept result's lease to Retained, its failure through resource_limit_failure.
ContentResult<void> retain(reservation::Lease& lease);

// ---- A model's prepared set ----------------------------------------------------------------

// What the uses of one material sample.
struct TextureAssignment {
    std::array<std::uint8_t, 16> material{};
    alpha::AlphaSummary alpha;
    std::size_t texture = 0;  // index into PreparedTextureSet::textures
    // Where the use's level-0 rectangle lies inside a texture shared with other uses.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> origin;
};

namespace limits {
inline constexpr std::size_t max_warnings = 32;
}  // namespace limits

struct PreparedTextureSet {
    std::vector<PreparedTexture> textures;
    // In the order of each material's first use; a use whose texture was left out has none.
    std::vector<TextureAssignment> assignments;
    std::vector<std::string> warnings;  // at most 32
};

// Appends a batch to the set kept for one model: the batch's texture indices move past the
// textures already held; warnings are kept until 32 are held.
void append_prepared(PreparedTextureSet& set, PreparedTextureSet batch);

// ---- Resident texture plans ----------------------------------------------------------------

// Where one appearance texture lies in the resident textures: the texture that holds it, its
// rectangle there at level 0 (x, y, width, height) and its own level count.
struct ResidentSlot {
    std::size_t texture = 0;
    std::array<std::uint32_t, 4> rect{};
    std::uint32_t levels = 0;
    bool operator==(const ResidentSlot&) const = default;
};

// The textures a model's appearance samples as the GPU takes them (each with its extent,
// encoding, levels and sampling flags: bit 0 red and blue exchanged, bit 1 alpha ignored, which
// is what `flags` records), and one slot per appearance texture, in appearance texture order.
// Several slots may share one texture (an atlas). Nothing changes it once made.
struct ResidentTexturePlan {
    std::shared_ptr<const PreparedTextureSet> set;  // holds the textures
    std::vector<std::size_t> textures;              // the resident textures: indices into the set's
    std::vector<ResidentSlot> slots;                // `texture` counts in `textures`

    std::size_t texture_count() const { return textures.size(); }
    const PreparedTexture& texture(std::size_t v) const { return set->textures[textures[v]]; }
};

// The bytes the renderer's copy of a texture takes: base level t = min(n − 1, detail) (0 when n
// is 0), then n − t levels with mipmaps, else 1, each with the sides of the block-aligned extent
// of level t halved per level (at least 1) and counted in whole blocks (texels for Rgba8).
std::uint64_t host_copy_size(std::uint32_t levels, std::uint8_t detail, bool mipmaps, TextureEncoding encoding,
                             Extent extent);

// Admission (Preparation category) of the half-, quarter- and eighth-size levels of an overlay
// image at 3 bytes per pixel.
ContentResult<reservation::Lease> admit_reduced_levels(Extent image, const preparation_budget::PreparationBudget& budget);

// ---- Sheet tile failures -------------------------------------------------------------------

struct TileFailure {
    bool retry = false;     // whether the tile is tried again at all
    double retry_at = 0;    // user-interface seconds at which the next attempt is due
    std::string message;    // shown for the tile
    double delay = 0;       // the last waiting time, seconds
    // The kind of the content failure it came from; none for the renderer's own failures.
    std::optional<ContentErrorKind> kind;
    bool operator==(const TileFailure&) const = default;
};

// "Kind: text"; retried for Cancelled, Io and ResourceLimit (a later attempt may succeed), final
// for every other kind. The schedule fields stay 0.
TileFailure tile_helper(ContentError failure);

}  // namespace korvel_content::model_textures

namespace korvel_content {

// A failure as the tile renderer keeps it: whether it is transient (Cancelled, Io,
// ResourceLimit), its text "{kind}: {message}" and its kind.
struct FailureClass {
    bool transient = false;
    std::string text;
    ContentErrorKind kind = ContentErrorKind::Internal;
};
FailureClass classify_failure(const ContentError& failure);

// Appends copies of the texture warnings to a prepared model's warning list while it holds fewer
// than 32; the rest are dropped.
void append_warnings(std::vector<std::string>& model_warnings, const model_textures::PreparedTextureSet& result);

}  // namespace korvel_content
