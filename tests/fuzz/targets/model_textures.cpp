// Model texture preparation of one texture use built from the input, under a real ledger of
// 48 MiB, through a block encoder that answers at once (with a wrong length when the input asks).
//
// Input: format byte (mod 9), support byte (bit 0 bc, bit 1 etc, bits 2-3 encoder: none, ASTC,
// ETC2, BC7; bit 4 a misbehaving encoder), source width and height (u16 each), stored level count
// (u8), use width and height (u16 each), origin count (u8) and that many origins (u16 x, u16 y),
// then the source bytes. All numbers little-endian.
//
// Invariants: every prepared level has exactly its size in the texture's encoding, every lease
// holds its levels' bytes plus 512 (alpha summaries their mask plus 256), everything kept is
// Retained, and once the result is dropped the ledger holds nothing.

#include <memory>

#include "fuzz_check.hpp"
#include "korvel_content/model_textures/encoded.hpp"

using namespace korvel_content;
namespace mt = korvel_content::model_textures;
using korvel_texture::Extent;
using korvel_texture::MipLayout;
using korvel_texture::SourceFormat;

namespace {

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::uint32_t take(int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= std::uint32_t{at < size ? data[at++] : std::uint8_t{0}} << (8 * i);
        return v;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    const auto format = static_cast<SourceFormat>(in.take(1) % 9);
    const std::uint32_t support_bits = in.take(1);
    const Extent source{in.take(2), in.take(2)};
    const std::uint32_t levels = in.take(1);
    korvel_texture::TextureUse use;
    use.extent = {in.take(2), in.take(2)};
    const std::uint32_t origins = in.take(1);
    for (std::uint32_t i = 0; i < origins; ++i) use.origins.emplace_back(in.take(2), in.take(2));
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(data + std::min(in.at, size), data + size);
    auto layout = korvel_texture::is_encoded(format) ? MipLayout::encoded(source, format, 0, bytes->size())
                                                     : MipLayout::stored(source, levels, format, 0, bytes->size());
    if (!layout) return 0;
    use.layout = std::move(*layout);
    use.bytes = std::move(bytes);
    use.material[0] = 1;
    use.texture[0] = 2;

    mt::TextureSupport support{.bc = (support_bits & 1) != 0, .etc = (support_bits & 2) != 0};
    if (const std::uint32_t e = support_bits >> 2 & 3; e != 0) support.encoder = static_cast<mt::EncodedFormat>(e - 1);
    const bool misbehave = (support_bits & 16) != 0;
    const mt::encode::BlockEncoder encoder = [misbehave](sheet_image::RgbaPixels pixels, mt::EncodedFormat,
                                                         sheet_image::AlphaMode, sheet_image::EncoderMode)
        -> std::optional<std::vector<std::uint8_t>> {
        if (misbehave) return std::vector<std::uint8_t>(pixels.bytes.size() % 17);
        return std::vector<std::uint8_t>(std::size_t{pixels.width} * pixels.height, 0x5A);
    };

    reservation::ResourceLedger ledger(48ull << 20, 0, false);
    {
        const preparation_budget::PreparationBudget budget(ledger);
        const std::vector<korvel_texture::TextureUse> uses{use};
        const auto set = mt::encoded::prepare_encoded_textures(uses, {}, support, budget, {}, encoder);
        if (set) {
            std::uint64_t kept = 0;
            for (const auto& texture : set->textures) {
                std::uint64_t sum = 0;
                for (std::size_t i = 0; i < texture.levels.size(); ++i) {
                    const Extent level = mt::level_extent(texture.extent, static_cast<std::uint32_t>(i));
                    FUZZ_CHECK(texture.levels[i].size() == mt::chain_size(texture.encoding, level, 1));
                    sum += texture.levels[i].size();
                }
                FUZZ_CHECK(texture.lease.host_bytes() == sum + 512);
                FUZZ_CHECK(texture.lease.lifetime() == reservation::ResourceLifetime::Retained);
                kept += texture.lease.host_bytes();
            }
            for (const auto& assignment : set->assignments) {
                FUZZ_CHECK(assignment.texture < set->textures.size());
                const auto& alpha = assignment.alpha;
                FUZZ_CHECK(alpha.lease.host_bytes() == (alpha.mask ? alpha.mask->size() : 0) + 256);
                kept += alpha.lease.host_bytes();
            }
            FUZZ_CHECK(set->warnings.size() <= 32);
            FUZZ_CHECK(ledger.snapshot(false)->host_used == kept);
        } else {
            FUZZ_CHECK(!set.error().message.empty());
        }
    }
    FUZZ_CHECK(ledger.snapshot(false)->host_used == 0);
    return 0;
}
