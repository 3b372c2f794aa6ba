#pragma once
// How a face side looks: its material (the face's own, else the one inherited from the enclosing
// instance), colour with alpha, metallic-roughness values, the texture image registered once per
// distinct file and colour shift, and the inverted texture placement. Images are checked by
// their headers before they enter a scene; no pixels are decoded.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_skp/decode/model.hpp"
#include "korvel_skp/scene.hpp"

namespace korvel_skp {

using Rgba = std::array<std::int32_t, 4>;

// An image's bytes are the decoded model's own, shared: the scene copies them when it is
// assembled, after the decoded model has given its memory back.
struct SkpTextureImage {
    decode::SharedBytes bytes;
    std::string mime_type;  // "image/png" or "image/jpeg"
    std::string file_name;
    std::optional<std::array<std::uint8_t, 3>> colour_shift;
};

// The texture images of one model, each registered once; an image's position is its index.
struct SkpTextureTable {
    std::vector<SkpTextureImage> images;
    std::map<std::uint64_t, std::pair<bool, std::uint64_t>> per_material;  // material id: (textured, index)
    std::map<std::uint64_t, std::vector<std::uint64_t>> by_content;        // content hash: indices
    // The material ids of `per_material` in the order they were first asked for, so that a table
    // filled on its own (a mesh built on a worker) can be replayed into the model's in that order.
    std::vector<std::uint64_t> order;
};

struct SkpSideAppearance {
    std::optional<std::uint64_t> texture;
    std::optional<float> roughness;
    std::optional<float> metalness;
    Rgba colour{0, 0, 0, 255};
    bool mapped = false;
    std::array<double, 9> inverse_mapping{};  // column order
    decode::Point3 u{}, v{};
    double scale_x = 1;
    double scale_y = 1;
};

namespace geometry {

// The material a number names: its name in the model's table, then that name's description
// in the first material table, else in the second.
const decode::MaterialRecord* material_by_id(const decode::DecodedModel& model, std::optional<std::uint64_t> material);

// The side's appearance from its material alone (the material, else the inherited one, else the
// default colour): everything but the mapping and the axes.
SkpSideAppearance resolve_material_appearance(const decode::DecodedModel& model, std::optional<std::uint64_t> material,
                                              std::optional<std::uint64_t> inherited, const Rgba& default_colour,
                                              SkpTextureTable& textures);
// The texture of the material of that id (which the model names), registered in `textures` the
// first time it is asked for, as `resolve_material_appearance` registers it.
std::optional<std::uint64_t> material_texture(const decode::MaterialRecord& material, std::uint64_t id, SkpTextureTable& textures);
// The inverse of a face's texture mapping (rows), as `place_side_appearance` keeps it.
std::array<double, 9> inverse_texture_mapping(const std::array<double, 9>& mapping);
// The material's appearance with the face's mapping and axes.
void place_side_appearance(SkpSideAppearance& side, const std::optional<std::array<double, 9>>& mapping, const decode::Point3& u,
                           const decode::Point3& v);

SkpSideAppearance resolve_side_appearance(const decode::DecodedModel& model, std::optional<std::uint64_t> material,
                                          std::optional<std::uint64_t> inherited,
                                          const std::optional<std::array<double, 9>>& mapping, const decode::Point3& u,
                                          const decode::Point3& v, const Rgba& default_colour, SkpTextureTable& textures);

}  // namespace geometry

namespace appearance {

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool jpeg = false;
};
// The size a PNG or JPEG header gives, or the reason it cannot be used.
std::expected<ImageSize, std::string_view> image_size(std::span<const std::uint8_t> bytes);

inline constexpr std::uint32_t max_image_side = 8192;

// The scene texture of a registered image, or nothing with a warning when there is no entry or
// its header is unusable. A texture takes the image's bytes: they are left empty.
// `id`, where given, is the texture's identifier found before: `plain_texture_id` of the image's
// bytes, or for an image with a colour shift `shifted_texture_digest` of them with the shift
// added (it is found here when not given).
std::optional<std::uint64_t> load_texture_image(SkpScene& scene, SkpTextureImage* image, std::uint64_t index,
                                                const std::optional<SkpId>& id = std::nullopt);
// The scene texture's identifier of an image without a colour shift: a digest of every byte.
SkpId plain_texture_id(std::span<const std::uint8_t> bytes);
// The digest of every byte of an image with a colour shift: the texture's identifier once the
// shift is added (`.add(shift).id()`).
SkpIdBuilder shifted_texture_digest(std::span<const std::uint8_t> bytes);
// The colour shift a material gives its texture's image: its colour when the texture is
// coloured by it, else none.
std::optional<std::array<std::uint8_t, 3>> texture_colour_shift(const decode::MaterialRecord& material);
// Adds a warning unless 32 are held or the same text is there.
void push_warning(SkpScene& scene, std::string_view text);

}  // namespace appearance
}  // namespace korvel_skp
