/*
 * Turns decoded materials into the colour, scale, texture and mapping of a face's side, and keeps
 * each distinct image once. resolve_side_appearance takes the side's own material, else the
 * inherited one, else the default colour, and gets the image's table index through
 * material_texture, which calls register_image only when a material id first comes up. Later
 * load_texture_image measures an image from its header bytes, copies it into the scene and drops
 * the table's hold on it. All images must be registered before loading starts, because
 * register_image compares contents through the pointer that loading resets.
 */
#include "korvel_skp/appearance.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "korvel_base/vecmath.hpp"

namespace korvel_skp {

namespace {

constexpr double min_texture_scale = 1e-9;
constexpr double min_determinant = 1e-12;
constexpr std::uint8_t png_signature[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

using Bytes = std::vector<std::uint8_t>;
using Shift = std::optional<std::array<std::uint8_t, 3>>;

bool is_jpeg(const Bytes& b) { return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }
bool is_png(std::span<const std::uint8_t> b) {
    return b.size() >= sizeof png_signature && std::memcmp(b.data(), png_signature, sizeof png_signature) == 0;
}

// The stored 32 bits are read as signed before the clamp: 0xFFFFFFFF is -1 and becomes 0, while
// 300 becomes 255.
std::uint8_t channel(std::uint32_t stored) {
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(static_cast<std::int32_t>(stored), 0, 255));
}

// A hash of the bytes eight at a time, their length and the shift; candidates with equal hashes
// are compared in full. Four lanes take every fourth word, so that their multiplications overlap.
std::uint64_t content_hash(const Bytes& bytes, const Shift& shift) {
    // The multiplication carries a change only towards the higher bits; the shift folds the upper
    // half back, so that the lower half depends on the whole word too.
    const auto mix = [](std::uint64_t h, std::uint64_t word) {
        h = (h ^ word) * 0x9E3779B97F4A7C15ULL;
        return h ^ h >> 32;
    };
    // Copied out because the offset need not be aligned for a 64-bit read.
    const auto word_at = [&bytes](std::size_t at) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + at, sizeof word);
        return word;
    };
    // The length goes in at the start because the tail alone cannot show leading zero bytes: the
    // endings 00 05 and 05 both give a tail of 5.
    std::uint64_t h = 0xCBF29CE484222325ULL ^ bytes.size(), h1 = 1, h2 = 2, h3 = 3;
    std::size_t i = 0;
    // `i` never passes the size, so the unsigned difference cannot wrap. 70 bytes take two rounds
    // here, no single word below and 6 bytes in the tail.
    for (; bytes.size() - i >= 32; i += 32) {
        h = mix(h, word_at(i));
        h1 = mix(h1, word_at(i + 8));
        h2 = mix(h2, word_at(i + 16));
        h3 = mix(h3, word_at(i + 24));
    }
    h = mix(mix(mix(h, h1), h2), h3);
    for (; bytes.size() - i >= 8; i += 8) h = mix(h, word_at(i));
    std::uint64_t tail = 0;
    for (; i < bytes.size(); ++i) tail = tail << 8 | bytes[i];
    h = mix(h, tail);
    // Bit 24 marks a shift that is present, so that a black one (0, 0, 0) gives 0x1000000 and
    // stays apart from no shift, which gives 0.
    h = mix(h, shift ? 0x100'0000 | std::uint64_t{(*shift)[0]} << 16 | std::uint64_t{(*shift)[1]} << 8 | (*shift)[2] : 0);
    return h;
}

// The table index of the material's image, or nothing when there is no image or its bytes begin as
// neither JPEG nor PNG. Materials that agree in bytes and shift share one entry, which keeps the
// file name of the first; the same bytes under another shift get an entry of their own.
std::optional<std::uint64_t> register_image(const decode::MaterialRecord& m, SkpTextureTable& table) {
    if (!m.texture || !m.texture->image || !*m.texture->image) return std::nullopt;
    const decode::SharedBytes& shared = *m.texture->image;
    const Bytes& bytes = *shared;
    if (bytes.size() < 3) return std::nullopt;
    const bool jpeg = is_jpeg(bytes);
    if (!jpeg && !is_png(bytes)) return std::nullopt;
    const Shift shift = appearance::texture_colour_shift(m);
    auto& same_hash = table.by_content[content_hash(bytes, shift)];
    for (const std::uint64_t index : same_hash) {
        const SkpTextureImage& image = table.images[index];
        // The pointer test settles materials that share one buffer without comparing their bytes.
        if (image.colour_shift == shift && (image.bytes == shared || *image.bytes == bytes)) return index;
    }
    const std::uint64_t index = table.images.size();
    table.images.push_back({shared, jpeg ? "image/jpeg" : "image/png", m.texture->name, shift});
    same_hash.push_back(index);
    return index;
}

// Stored alpha times opacity, on the scale of 0 to 255: alpha 255 at opacity 0.5 gives 127.5,
// which rounds to 128.
std::int32_t alpha_of(const decode::MaterialRecord& m) {
    const double a = static_cast<double>(std::clamp<std::int64_t>(static_cast<std::int32_t>(m.color[3]), 0, 255));
    const double o = std::clamp(m.transparency, 0.0, 1.0);  // the material's opacity: 1 is opaque
    const double value = std::round(a / 255.0 * o * 255.0);
    // A NaN opacity gets through the clamp's comparisons, and casting it to an integer would be
    // undefined; it ends as alpha 0.
    if (std::isnan(value)) return 0;
    return static_cast<std::int32_t>(std::clamp(value, double{std::numeric_limits<std::int32_t>::min()},
                                                double{std::numeric_limits<std::int32_t>::max()}));
}

// A stored size that is zero, negative, tiny or NaN gives 1, so the result is always above
// min_texture_scale.
double scale_of(double stored) { return stored > min_texture_scale ? stored : 1; }

// The inverse of the mapping's rows, in the same order; the identity when the determinant is
// (almost) 0.
std::array<double, 9> inverse_of(const std::array<double, 9>& m) {
    return korvel_base::vecmath::inverse_3x3(m, min_determinant).value_or(std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1});
}

// The caller has checked that four bytes lie at `at`. Each byte is widened before its shift, or a
// first byte of 0x80 and above would run into the sign bit of an int.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

}  // namespace

namespace geometry {

// Goes from the id to a name and looks that up by name first, by folder second, so a material's
// name wins over an equal folder key. Null for no id, an unknown id or a name in neither map. The
// model keeps the record; the pointer must not outlive it.
const decode::MaterialRecord* material_by_id(const decode::DecodedModel& model, std::optional<std::uint64_t> material) {
    if (!material) return nullptr;
    const auto name = model.material_names.find(*material);
    if (name == model.material_names.end()) return nullptr;
    if (const auto first = model.materials_by_name.find(name->second); first != model.materials_by_name.end())
        return first->second.get();
    if (const auto second = model.materials_by_folder.find(name->second); second != model.materials_by_folder.end())
        return second->second.get();
    return nullptr;
}

SkpSideAppearance resolve_material_appearance(const decode::DecodedModel& model, std::optional<std::uint64_t> material,
                                              std::optional<std::uint64_t> inherited, const Rgba& default_colour,
                                              SkpTextureTable& textures) {
    SkpSideAppearance out;
    const decode::MaterialRecord* m = material_by_id(model, material);
    // `id` must follow the record that was found, because the texture cache is keyed by it: with
    // own id 7 unknown and inherited id 3 known, the texture is cached under 3.
    std::optional<std::uint64_t> id = m ? material : std::nullopt;
    if (!m && (m = material_by_id(model, inherited))) id = inherited;
    if (!m) {
        out.colour = default_colour;
    } else {
        out.texture = material_texture(*m, *id, textures);
        // Only alpha is clamped; the other three channels are reinterpreted as signed and
        // otherwise passed on as stored.
        out.colour = {static_cast<std::int32_t>(m->color[0]), static_cast<std::int32_t>(m->color[1]),
                      static_cast<std::int32_t>(m->color[2]), alpha_of(*m)};
        out.roughness = m->roughness;
        out.metalness = m->metalness;
        if (m->texture) {
            out.scale_x = scale_of(m->texture->width);
            out.scale_y = scale_of(m->texture->height);
        }
    }
    return out;
}

// Remembers the answer for each id, a missing texture included: the pair's first part says whether
// there is one, the second is its index. A hit does not look at `material`, so an id must stand
// for the same record throughout. `order` receives each id once, when it first comes up.
std::optional<std::uint64_t> material_texture(const decode::MaterialRecord& material, std::uint64_t id, SkpTextureTable& textures) {
    if (const auto cached = textures.per_material.find(id); cached != textures.per_material.end())
        return cached->second.first ? std::optional<std::uint64_t>(cached->second.second) : std::nullopt;
    const std::optional<std::uint64_t> texture = register_image(material, textures);
    textures.per_material.emplace(id, std::pair{texture.has_value(), texture.value_or(0)});
    textures.order.push_back(id);
    return texture;
}

std::array<double, 9> inverse_texture_mapping(const std::array<double, 9>& mapping) { return inverse_of(mapping); }

// Without a mapping, `mapped` and the inverse keep what they held; the two axes are set either
// way.
void place_side_appearance(SkpSideAppearance& side, const std::optional<std::array<double, 9>>& mapping, const decode::Point3& u,
                           const decode::Point3& v) {
    if (mapping) {
        side.mapped = true;
        side.inverse_mapping = inverse_of(*mapping);
    }
    side.u = u;
    side.v = v;
}

SkpSideAppearance resolve_side_appearance(const decode::DecodedModel& model, std::optional<std::uint64_t> material,
                                          std::optional<std::uint64_t> inherited,
                                          const std::optional<std::array<double, 9>>& mapping, const decode::Point3& u,
                                          const decode::Point3& v, const Rgba& default_colour, SkpTextureTable& textures) {
    SkpSideAppearance out = resolve_material_appearance(model, material, inherited, default_colour, textures);
    place_side_appearance(out, mapping, u, v);
    return out;
}

}  // namespace geometry

namespace appearance {

// Takes the size from the header alone and decodes no pixels, so damage further back goes
// unnoticed. A size of zero is returned as it stands; load_texture_image refuses it.
std::expected<ImageSize, std::string_view> image_size(std::span<const std::uint8_t> b) {
    if (is_png(b)) {
        // Behind the 8-byte signature come the first chunk's length, its type at 12, the width at
        // 16 and the height at 20, which makes 24 bytes.
        if (b.size() < 24) return std::unexpected("truncated PNG header");
        if (std::memcmp(b.data() + 12, "IHDR", 4) != 0) return std::unexpected("PNG does not start with IHDR");
        return ImageSize{be32(b, 16), be32(b, 20), false};
    }
    if (b.size() < 2 || b[0] != 0xFF || b[1] != 0xD8) return std::unexpected("only PNG and JPEG images are supported");
    // At the head of the loop `i` is never beyond the end, so `b.size() - i` cannot wrap; the
    // check after each segment's step keeps this true.
    std::size_t i = 2;
    for (;;) {
        if (b.size() - i < 2) return std::unexpected("JPEG has no frame header");
        if (b[i] != 0xFF) return std::unexpected("damaged JPEG marker");
        const std::uint8_t code = b[i + 1];
        // Fill bytes may stand before a marker. One step makes the second FF the start of the next
        // try, so FF FF C0 is read as FF C0.
        if (code == 0xFF) {
            i += 1;
            continue;
        }
        if (b.size() - i < 4) return std::unexpected("truncated JPEG segment");
        // C4, C8 and CC lie in the range of the frame headers but are none, and carry no image
        // size.
        if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) {
            if (b.size() - i < 9) return std::unexpected("truncated JPEG frame");
            // The height comes before the width: marker, length and precision take 5 bytes, then
            // the height stands at 5 and the width at 7.
            return ImageSize{be16(b, i + 7), be16(b, i + 5), true};
        }
        // Compressed scan data follows this marker, which cannot be walked by segment lengths.
        if (code == 0xDA) return std::unexpected("JPEG has no frame header");
        // The length counts its own two bytes but not the marker: 16 moves on by 18.
        const std::size_t length = be16(b, i + 2);
        if (length < 2) return std::unexpected("JPEG has no frame header");
        i += 2 + length;
        if (i > b.size()) return std::unexpected("JPEG has no frame header");
    }
}

SkpId plain_texture_id(std::span<const std::uint8_t> bytes) { return SkpIdBuilder("texture").add(bytes).id(); }

// The label differs from the plain texture's, to keep the ids of shifted and unshifted images
// apart; the shift itself is added by the caller.
SkpIdBuilder shifted_texture_digest(std::span<const std::uint8_t> bytes) { return SkpIdBuilder("color-shifted-texture").add(bytes); }

std::optional<std::array<std::uint8_t, 3>> texture_colour_shift(const decode::MaterialRecord& m) {
    if (!m.texture_alt_mode || m.texture_mode != 0) return std::nullopt;
    return std::array{channel(m.color[0]), channel(m.color[1]), channel(m.color[2])};
}

// The index of the new scene texture, or nothing after a warning with the reason. `index` serves
// only the warning about a null image, and a given `id` is used without hashing the bytes.
std::optional<std::uint64_t> load_texture_image(SkpScene& scene, SkpTextureImage* image, std::uint64_t index, const std::optional<SkpId>& id) {
    if (!image) {
        push_warning(scene, "SketchUp texture " + std::to_string(index) + " is missing; using material colors");
        return std::nullopt;
    }
    // An image whose bytes are gone becomes an empty span, which image_size refuses, so it ends in
    // a warning.
    const std::span<const std::uint8_t> bytes = image->bytes ? std::span<const std::uint8_t>(*image->bytes) : std::span<const std::uint8_t>();
    auto size = image_size(bytes);
    std::string_view reason;
    if (!size) reason = size.error();
    else if (size->width == 0 || size->height == 0) reason = "image has no pixels";
    else if (size->width > max_image_side || size->height > max_image_side) reason = "image exceeds 8192 pixels";
    if (!reason.empty()) {
        push_warning(scene, "SketchUp texture " + (image->file_name.empty() ? std::string("unnamed") : image->file_name) + ": " +
                                std::string(reason) + "; using material colors");
        return std::nullopt;
    }
    SkpSceneTexture texture;
    texture.id = id                  ? *id
                 : image->colour_shift ? shifted_texture_digest(bytes).add(*image->colour_shift).id()
                                       : plain_texture_id(bytes);
    // Each image is loaded once: the scene's copy is its only one from here on.
    texture.bytes.assign(bytes.begin(), bytes.end());
    // `bytes` views this memory, so the reset must follow the copy and the id, and nothing below
    // may read `bytes`.
    image->bytes.reset();
    texture.width = size->width;
    texture.height = size->height;
    texture.colour_shift = image->colour_shift;
    texture.jpeg = size->jpeg;
    scene.textures.push_back(std::move(texture));
    return scene.textures.size() - 1;
}

// Once the list is full, further texts are dropped silently; a text already in it is not repeated.
void push_warning(SkpScene& scene, std::string_view text) {
    if (scene.warnings.size() >= limits::warnings) return;
    if (std::find(scene.warnings.begin(), scene.warnings.end(), text) != scene.warnings.end()) return;
    scene.warnings.emplace_back(text);
}

}  // namespace appearance
}  // namespace korvel_skp
