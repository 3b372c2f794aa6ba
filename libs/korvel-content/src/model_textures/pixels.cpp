// Decode-and-encode paths of model textures.

#include "korvel_content/model_textures/pixels.hpp"

#include <bit>

#include "korvel_base/alloc.hpp"
#include "korvel_base/result.hpp"
#include "korvel_content/mips.hpp"

namespace korvel_content::model_textures::pixels {

namespace {

// Level `level` of the use's source decoded, its 8 bytes per source pixel admitted first.
struct DecodedLevel {
    // Declared before the pixels, so it is destroyed after them and the reservation covers their
    // whole life.
    reservation::Lease lease;
    korvel_texture::source_textures::LoadedLevel pixels;
};

// The whole source level is decoded however small the crop is, so the reservation follows the
// source: a 1024x512 level asks for 4194304 bytes. It is taken before loading, so a refusal costs
// no decoding.
ContentResult<DecodedLevel> decode_level(const TextureUse& use, std::uint32_t level,
                                         const preparation_budget::PreparationBudget& budget,
                                         const std::function<bool()>& is_cancelled) {
    const Extent source = level_extent(korvel_texture::MipLayout::base(use.layout).first, level);
    reservation::Lease lease = TRY(admit(budget, std::uint64_t{source.width} * source.height * 8));
    auto loaded = korvel_texture::source_textures::load_source_texture(use, level, is_cancelled);
    if (!loaded) return std::unexpected(texture_error(std::move(loaded.error())));
    return DecodedLevel{std::move(lease), std::move(*loaded)};
}

}  // namespace

// There are two ways through. With generate_levels and exactly one origin, level 0 is cropped and
// a full chain is made from it. Otherwise each stored level named by an origin is decoded, cropped
// and encoded by itself, and generate_levels has no effect.
ContentResult<PreparedTexture> encode_from_source(const TextureUse& use, const Crop& crop, TextureEncoding encoding,
                                                  bool generate_levels,
                                                  const preparation_budget::PreparationBudget& budget,
                                                  const std::function<bool()>& is_cancelled,
                                                  const encode::BlockEncoder& encoder) {
    if (generate_levels && crop.origins.size() == 1) {
        // The decoded level's admission stays until the chain is made; its pixels go once the
        // rectangle is copied out.
        std::vector<std::uint8_t> cropped;
        std::optional<reservation::Lease> working;
        {
            DecodedLevel decoded = TRY(decode_level(use, 0, budget, is_cancelled));
            working.emplace(std::move(decoded.lease));
            const encode::RowView view = TRY(encode::crop_view(decoded.pixels.pixels, decoded.pixels.width,
                                                               decoded.pixels.height, crop.extent, crop.origins[0]));
            if (auto room = korvel_base::alloc::reserve(cropped, std::uint64_t{crop.extent.width} * crop.extent.height * 4);
                !room)
                return std::unexpected(ContentError{ContentErrorKind::ResourceLimit, room.error()});
            // Packs the crop's rows one after another, the layout make_levels takes for its first
            // level.
            for (std::uint32_t r = 0; r < view.rows; ++r) {
                const auto row = view.row(r);
                cropped.insert(cropped.end(), row.begin(), row.end());
            }
        }
        Levels levels = TRY(make_levels(std::move(cropped), crop.extent, budget, is_cancelled));
        return encode_levels(levels, encoding, budget, is_cancelled, encoder);
    }

    const auto count = static_cast<std::uint32_t>(crop.origins.size());
    // Covers the encoded output for the whole loop. The decoded levels have leases of their own,
    // and since each lives for one pass, only one decoded level is held at a time.
    reservation::Lease lease = TRY(admit(budget, chain_size(encoding, crop.extent, count) + limits::texture_overhead));
    std::vector<std::vector<std::uint8_t>> levels;
    for (std::uint32_t j = 0; j < count; ++j) {
        TRY(check_cancelled(is_cancelled));
        DecodedLevel decoded = TRY(decode_level(use, j, budget, is_cancelled));
        // The size is halved from level 0, but the position comes from the level's own origin;
        // crop_view gets both and its failure ends the route.
        const Extent rect = level_extent(crop.extent, j);
        const encode::RowView view = TRY(encode::crop_view(decoded.pixels.pixels, decoded.pixels.width,
                                                           decoded.pixels.height, rect, crop.origins[j]));
        levels.push_back(TRY(encode::encode_level(view, rect, encoding, budget, encoder)));
    }
    TRY(retain(lease));
    return PreparedTexture{std::move(levels), std::move(lease), crop.extent, 0, encoding};
}

// Makes the chain down to 1x1 by resampling each level from the one before it. The working lease
// travels inside the result, and encode_levels releases it on success.
ContentResult<Levels> make_levels(std::vector<std::uint8_t> rgba, Extent extent,
                                  const preparation_budget::PreparationBudget& budget,
                                  const std::function<bool()>& is_cancelled) {
    // The bit width of the longer side is the number of levels: 300x200 gives 9, running 300x200,
    // 150x100, 75x50, 37x25, 18x12, 9x6, 4x3, 2x1, 1x1.
    const auto count = static_cast<std::uint32_t>(std::bit_width(std::max(extent.width, extent.height)));
    Levels out{.levels = {}, .extent = extent, .working = TRY(admit(budget, std::uint64_t{extent.width} * extent.height * 4))};
    if (auto room = korvel_base::alloc::reserve(out.levels, count); !room)
        return std::unexpected(ContentError{ContentErrorKind::ResourceLimit, room.error()});
    // The image must hold the extent's pixels: every level is made from the one before.
    TRY(encode::crop_view(rgba, extent.width, extent.height, extent, {0, 0}));
    // Cuts off bytes past the extent. For Rgba8 this buffer becomes the texture's level 0 as it
    // is, so its length must be exact.
    rgba.resize(std::size_t{extent.width} * extent.height * 4);
    out.levels.push_back(std::move(rgba));
    Extent size = extent;
    for (std::uint32_t i = 1; i < count; ++i) {
        TRY(check_cancelled(is_cancelled));
        // Halving step by step with a floor of 1 gives the same sizes as level_extent, which
        // encode_levels relies on when it views these levels.
        const Extent next{std::max(size.width / 2, 1u), std::max(size.height / 2, 1u)};
        out.levels.push_back(
            TRY(mips::resample_rgba(out.levels.back(), {size.width, size.height}, {next.width, next.height}, is_cancelled)));
        size = next;
    }
    return out;
}

// Takes the levels by reference because success consumes from them: the working lease is released,
// and for Rgba8 the pixel buffers are moved out too. Callers should not use the levels again after
// a success.
ContentResult<PreparedTexture> encode_levels(Levels& levels, TextureEncoding encoding,
                                             const preparation_budget::PreparationBudget& budget,
                                             const std::function<bool()>& is_cancelled,
                                             const encode::BlockEncoder& encoder) {
    const auto count = static_cast<std::uint32_t>(levels.levels.size());
    // Admitted while the working lease is still held, so the budget must have room for the pixels
    // and the encoded output together.
    reservation::Lease lease = TRY(admit(budget, chain_size(encoding, levels.extent, count) + limits::texture_overhead));
    if (encoding.kind == TextureEncoding::Kind::Rgba8) {
        // The levels are already the chain's bytes, row after row; they are taken only once
        // nothing can fail.
        TRY(check_cancelled(is_cancelled));
        TRY(retain(lease));
        levels.working.release();
        return PreparedTexture{std::move(levels.levels), std::move(lease), levels.extent, 0, encoding};
    }
    std::vector<std::vector<std::uint8_t>> out;
    if (auto room = korvel_base::alloc::reserve(out, count); !room)
        return std::unexpected(ContentError{ContentErrorKind::ResourceLimit, room.error()});
    for (std::uint32_t i = 0; i < count; ++i) {
        TRY(check_cancelled(is_cancelled));
        // Derived from the chain's extent, since the levels carry no sizes of their own.
        const Extent size = level_extent(levels.extent, i);
        const encode::RowView view = TRY(encode::crop_view(levels.levels[i], size.width, size.height, size, {0, 0}));
        out.push_back(TRY(encode::encode_level(view, size, encoding, budget, encoder)));
    }
    // The output is retained before the working lease is given up, so a failed retain leaves that
    // lease with the levels.
    TRY(retain(lease));
    levels.working.release();
    return PreparedTexture{std::move(out), std::move(lease), levels.extent, 0, encoding};
}

// Copies the caller's pixels, so the span has to stay valid only during the call. It always builds
// the full chain, unlike encode_from_source, which does so only on request.
ContentResult<PreparedTexture> encode_with_mips(std::span<const std::uint8_t> rgba, Extent extent,
                                                TextureEncoding encoding,
                                                const preparation_budget::PreparationBudget& budget,
                                                const std::function<bool()>& is_cancelled,
                                                const encode::BlockEncoder& encoder) {
    std::vector<std::uint8_t> image;
    // Reserving first turns a failed allocation into a ResourceLimit error; the assign below then
    // fits the reserved room.
    if (auto room = korvel_base::alloc::reserve(image, rgba.size()); !room)
        return std::unexpected(ContentError{ContentErrorKind::ResourceLimit, room.error()});
    image.assign(rgba.begin(), rgba.end());
    Levels levels = TRY(make_levels(std::move(image), extent, budget, is_cancelled));
    return encode_levels(levels, encoding, budget, is_cancelled, encoder);
}

}  // namespace korvel_content::model_textures::pixels
