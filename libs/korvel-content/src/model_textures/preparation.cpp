// One texture's preparation: native copy, transcoding, encoding, Rgba8.

#include "korvel_content/model_textures/preparation.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "korvel_base/alloc.hpp"
#include "korvel_base/result.hpp"
#include "korvel_content/model_textures/native.hpp"
#include "korvel_content/model_textures/pixels.hpp"
#include "korvel_texture/texture/uastc.hpp"

namespace korvel_content::model_textures {

namespace {

using korvel_texture::SourceFormat;
using korvel_texture::TextureErrorKind;

// Turns one use of a stored texture into a prepared one by trying routes in a fixed order: copying
// native blocks, transcoding a whole UASTC image, decoding and encoding to the device's preferred
// format, and finally plain Rgba8. A failure moves control to the next route only if its kind
// allows it; other failures are returned at once. Transcoding unpacks the stored blocks to RGBA
// and passes them to the same block encoder the other routes use. Each route takes its own leases
// from the budget. A separate check tells whether a use's origins follow from its first one by
// halving.
std::unexpected<korvel_texture::TextureError> basis(std::string text) {
    return korvel_texture::texture_failure(TextureErrorKind::Unsupported, "Basis: " + std::move(text));
}
// The kind is Unsupported even for running out of memory, so a failed transcode lets
// prepare_texture go on to decoding.
std::unexpected<korvel_texture::TextureError> basis_transcode(std::string text) {
    return korvel_texture::texture_failure(TextureErrorKind::Unsupported, "Basis transcode: " + std::move(text));
}
// Cancelled is not a kind falls_back accepts, so this ends the preparation instead of starting
// another route.
std::unexpected<korvel_texture::TextureError> transcode_cancelled() {
    return korvel_texture::texture_failure(TextureErrorKind::Cancelled, "Basis transcoding canceled");
}

// An empty function means the work cannot be cancelled; calling one would throw, hence the test
// before the call.
bool asked_to_stop(const std::function<bool()>& is_cancelled) { return is_cancelled && is_cancelled(); }

// The test subtracts from the maximum rather than adding, so it cannot overflow itself. Clamping
// makes a huge estimate ask for too much instead of wrapping to a small number.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    // The zero test also guards the division.
    return b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b ? std::numeric_limits<std::uint64_t>::max()
                                                                         : a * b;
}

}  // namespace

// Works on the level padded to whole blocks and returns the encoder's blocks for it. Cancellation
// is asked about at the start and after encoding, not between blocks, so a request made in the
// middle takes effect only once the level is encoded.
korvel_texture::TextureResult<std::vector<std::uint8_t>> transcode_level(const TextureUse& use, std::uint32_t level,
                                                                         EncodedFormat target,
                                                                         const std::function<bool()>& is_cancelled,
                                                                         const encode::BlockEncoder& encoder) {
    if (asked_to_stop(is_cancelled)) return transcode_cancelled();
    if (use.layout.format != SourceFormat::Uastc) return basis("the source holds no UASTC image");
    const auto stored = source_level_bytes(use, level);
    if (!stored) return basis("Missing source mip");
    const Extent size = level_extent(korvel_texture::MipLayout::base(use.layout).first, level);
    // A 10x6 level is 3 blocks across and 2 down: it needs 96 stored bytes and unpacks to a 12x8
    // image of 384 bytes.
    const std::uint32_t across = (size.width + 3) / 4, down = (size.height + 3) / 4;
    // The block spans below are built from a raw pointer with no check of their own, so this test
    // is what keeps them inside the stored bytes. Extra bytes are ignored.
    if (stored->size() < std::uint64_t{across} * down * 16) return basis("Truncated stored mip");

    // The blocks cover the padded level, so the padding texels are the source's own.
    const std::uint32_t pw = across * 4, ph = down * 4;
    std::vector<std::uint8_t> image;
    if (!korvel_base::alloc::resize(image, std::uint64_t{pw} * ph * 4)) return basis_transcode("out of memory");
    std::array<std::uint8_t, 64> texels{};
    bool alpha = false;
    for (std::uint32_t by = 0; by < down; ++by)
        for (std::uint32_t bx = 0; bx < across; ++bx) {
            const std::span<const std::uint8_t, 16> block(stored->data() + (std::size_t{by} * across + bx) * 16, 16);
            if (auto unpacked = korvel_texture::texture::uastc::unpack_block(block, texels); !unpacked)
                return basis_transcode(unpacked.error());
            // Each block holds four rows of 16 bytes, placed at their position in the wide image.
            // With pw = 12, row y = 3 of block bx = 2, by = 1 goes to ((4 + 3) * 12 + 8) * 4 =
            // 368, the last 16 of 384 bytes.
            for (std::uint32_t y = 0; y < 4; ++y)
                std::copy_n(texels.begin() + y * 16, 16,
                            image.begin() + static_cast<std::ptrdiff_t>(((std::size_t{by} * 4 + y) * pw + bx * 4) * 4));
            // Looks at each fourth byte, the alpha. One value below 255 marks the whole level, and
            // padding texels count too.
            for (std::size_t i = 3; i < 64; i += 4) alpha = alpha || texels[i] < 255;
        }
    // The opaque mode needs both a BC7 target and a level without alpha; the other formats use the
    // general mode either way.
    const auto mode = target == EncodedFormat::Bc7 && !alpha ? sheet_image::EncoderMode::OpaqueBc7
                                                              : sheet_image::EncoderMode::General;
    auto blocks = encoder(sheet_image::RgbaPixels{pw, ph, image}, target,
                          alpha ? sheet_image::AlphaMode::Translucent : sheet_image::AlphaMode::Opaque, mode);
    if (!blocks) return basis_transcode(std::string(format_text(target)) + " block encoding failed");
    if (asked_to_stop(is_cancelled)) return transcode_cancelled();
    return std::move(*blocks);
}

}  // namespace korvel_content::model_textures

namespace korvel_content::model_textures::preparation {

namespace {

using korvel_texture::SourceFormat;

// The native block encoding of a source the device samples as it is stored.
std::optional<TextureEncoding> native_encoding(SourceFormat format, const TextureSupport& support) {
    // The Bgr variants map to the same encodings as the plain ones, because upload_native keeps
    // the channel order as a flag.
    switch (format) {
        case SourceFormat::EtcRgb:
            if (support.etc) return TextureEncoding::etc_rgb();
            break;
        case SourceFormat::Bc1:
        case SourceFormat::Bc1Bgr:
            if (support.bc) return TextureEncoding::bc1();
            break;
        case SourceFormat::Bc3:
        case SourceFormat::Bc3Bgr:
            if (support.bc) return TextureEncoding::bc3();
            break;
        default: break;
    }
    return std::nullopt;
}

// Unsupported always allows another route. ResourceLimit does so only where the caller asks, and
// cancelled or malformed sources never do.
bool falls_back(const ContentError& failure, bool on_resource_limit) {
    return failure.kind == ContentErrorKind::Unsupported ||
           (on_resource_limit && failure.kind == ContentErrorKind::ResourceLimit);
}

}  // namespace

// Of the crop only the number of levels is used, and the result has the source's full extent. The
// caller must therefore have established that the crop is the whole image.
ContentResult<PreparedTexture> transcode_whole(const TextureUse& use, const Crop& crop, EncodedFormat format,
                                               const preparation_budget::PreparationBudget& budget,
                                               const std::function<bool()>& is_cancelled,
                                               const encode::BlockEncoder& encoder) {
    const auto count = static_cast<std::uint32_t>(crop.origins.size());
    const Extent source = korvel_texture::MipLayout::base(use.layout).first;
    const TextureEncoding encoding = TextureEncoding::encoded(format);
    const std::uint64_t total = chain_size(encoding, source, count);
    reservation::Lease lease = TRY(admit(budget, total + limits::texture_overhead));
    // Encoded blocks take one byte per texel, so four times the total is the size of the unpacked
    // RGBA, with 1 MiB on top. One 1024x1024 level gives 1048576 * 4 + 1048576 = 5242880 bytes.
    reservation::Lease working = TRY(admit(budget, saturating_add(saturating_mul(total, 4), 1u << 20)));
    std::vector<std::vector<std::uint8_t>> levels;
    for (std::uint32_t k = 0; k < count; ++k) {
        auto level = transcode_level(use, k, format, is_cancelled, encoder);
        if (!level) return std::unexpected(texture_error(std::move(level.error())));
        // The encoder's output must match the size that was admitted, neither shorter nor longer.
        if (level->size() != level_units(encoding, level_extent(source, k)) * 16)
            return std::unexpected(ContentError{ContentErrorKind::Malformed, "Invalid transcoded mip extent"});
        levels.push_back(std::move(*level));
    }
    TRY(retain(lease));
    working.release();
    return PreparedTexture{std::move(levels), std::move(lease), source, 0, encoding};
}

// Tests whether each origin is the first one shifted right by its level: (64, 32) must be followed
// by (32, 16) and (16, 8). The strict form also wants each rectangle on block boundaries or ending
// at the level's edge, which the relaxed form skips.
bool can_share(const TextureUse& use, bool relaxed) {
    const auto [source, source_levels] = korvel_texture::MipLayout::base(use.layout);
    const std::size_t n = use.origins.size();
    // At least three levels must be given, or all of them if the source has fewer.
    if (n == 0 || n < std::min<std::size_t>(source_levels, 3)) return false;
    const auto [x0, y0] = use.origins[0];
    for (std::size_t i = 0; i < n; ++i) {
        // Keeps the shifts below within the width of a 32-bit origin.
        if (i >= 32) return false;
        const auto [x, y] = use.origins[i];
        if (x != x0 >> i || y != y0 >> i) return false;
        if (relaxed) continue;
        const Extent rect = level_extent(use.extent, static_cast<std::uint32_t>(i));
        const Extent level = level_extent(source, static_cast<std::uint32_t>(i));
        if (x % 4 != 0 || y % 4 != 0) return false;
        if (rect.width % 4 != 0 && std::uint64_t{x} + rect.width != level.width) return false;
        if (rect.height % 4 != 0 && std::uint64_t{y} + rect.height != level.height) return false;
    }
    return true;
}

ContentResult<PreparedTexture> prepare_texture(const TextureUse& use, const Crop& crop, const TextureSupport& support,
                                               bool generate_levels,
                                               const preparation_budget::PreparationBudget& budget,
                                               const std::function<bool()>& is_cancelled,
                                               const encode::BlockEncoder& encoder) {
    const SourceFormat format = use.layout.format;
    if (const auto native = native_encoding(format, support)) {
        auto copied = native::upload_native(use, crop, *native, budget, is_cancelled);
        // A limit hit while copying is returned here; only Unsupported, such as a crop across
        // blocks, leads on to the routes below.
        if (copied || !falls_back(copied.error(), false)) return copied;
    }
    const Extent source = korvel_texture::MipLayout::base(use.layout).first;
    // Both the extent and every origin must match, since transcode_whole would otherwise return
    // more than the crop.
    const bool whole = crop.extent == source && std::all_of(crop.origins.begin(), crop.origins.end(), [](const auto& o) {
                           return o.first == 0 && o.second == 0;
                       });
    if (format == SourceFormat::Uastc && support.encoder && whole) {
        auto transcoded = transcode_whole(use, crop, *support.encoder, budget, is_cancelled, encoder);
        if (transcoded || !falls_back(transcoded.error(), true)) return transcoded;
    }
    if (support.encoder) {
        auto encoded = pixels::encode_from_source(use, crop, TextureEncoding::encoded(*support.encoder),
                                                  generate_levels, budget, is_cancelled, encoder);
        if (encoded || !falls_back(encoded.error(), true)) return encoded;
    }
    // The last route, also taken directly when the device has no encoder format. Nothing follows
    // it, so its failure is returned whatever the kind.
    return pixels::encode_from_source(use, crop, TextureEncoding::rgba8(), generate_levels, budget, is_cancelled, encoder);
}

}  // namespace korvel_content::model_textures::preparation
