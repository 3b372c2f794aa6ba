#pragma once
// Texture uses, a small real ledger and block encoders that misbehave on request, shared by the
// model texture tests.

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "korvel_content/model_textures.hpp"
#include "korvel_content/model_textures/encode.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_skp/source.hpp"
#include "korvel_testkit/texture_writers.hpp"

namespace model_texture_fixtures {

using korvel_testkit::Bytes;
using korvel_texture::Extent;
using korvel_texture::MipLayout;
using korvel_texture::SourceFormat;
using korvel_texture::TextureUse;
namespace mt = korvel_content::model_textures;
namespace rs = korvel_content::reservation;
namespace pb = korvel_content::preparation_budget;

inline constexpr std::uint64_t mib = 1024 * 1024;

// A SketchUp file held in memory.
class MemorySource final : public korvel_skp::SkpSource {
public:
    explicit MemorySource(Bytes bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t length() const override { return bytes_.size(); }
    std::expected<void, korvel_skp::SkpFailure> check_unchanged() const override { return {}; }
    std::expected<void, korvel_skp::SkpFailure> read_at(std::uint64_t offset, std::span<std::uint8_t> into) const override {
        if (offset > bytes_.size() || bytes_.size() - offset < into.size())
            return std::unexpected(korvel_skp::SkpFailure{korvel_skp::SkpFailureKind::Io, "read past the end"});
        if (!into.empty()) std::memcpy(into.data(), bytes_.data() + offset, into.size());
        return {};
    }

private:
    Bytes bytes_;
};

// A real ledger of `host` bytes and the budget over it.
struct Ledger {
    rs::ResourceLedger ledger;
    pb::PreparationBudget budget;
    explicit Ledger(std::uint64_t host = 512 * mib) : ledger(host, 0, false), budget(ledger) {}
    std::uint64_t used() const { return ledger.snapshot(false)->host_used; }
    std::uint64_t retained() const { return ledger.snapshot(false)->lifetime(rs::ResourceLifetime::Retained).host; }
};

inline std::array<std::uint8_t, 16> identity(std::uint8_t seed) {
    std::array<std::uint8_t, 16> id{};
    for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(seed + i * 17);
    return id;
}

// Bytes of a stored chain with level 0 of `extent` and `levels` levels, every unit the given
// bytes repeated (a pixel for Rgba8, a block otherwise).
inline Bytes filled_chain(SourceFormat format, Extent extent, std::uint32_t levels, const Bytes& unit) {
    Bytes out;
    for (std::uint32_t i = 0; i < levels; ++i) {
        const Extent l = mt::level_extent(extent, i);
        const std::uint64_t units = format == SourceFormat::Rgba8 ? std::uint64_t{l.width} * l.height
                                                                 : std::uint64_t{(l.width + 3) / 4} * ((l.height + 3) / 4);
        for (std::uint64_t u = 0; u < units; ++u) out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

// A use of a stored source whose bytes are `bytes` from offset 0, with its crop.
inline TextureUse stored_use(SourceFormat format, Extent source, std::uint32_t levels, Bytes bytes, Extent extent,
                             std::vector<std::pair<std::uint32_t, std::uint32_t>> origins, std::uint8_t material = 1,
                             std::uint8_t texture = 1) {
    TextureUse use;
    use.layout = *MipLayout::stored(source, levels, format, 0, bytes.size());
    use.bytes = std::make_shared<const Bytes>(std::move(bytes));
    use.extent = extent;
    use.origins = std::move(origins);
    use.material = identity(material);
    use.texture = identity(texture);
    return use;
}

// The whole source, level by level.
inline std::vector<std::pair<std::uint32_t, std::uint32_t>> zero_origins(std::uint32_t levels) {
    return std::vector<std::pair<std::uint32_t, std::uint32_t>>(levels, {0, 0});
}

inline TextureUse picture_use(SourceFormat format, Bytes file, Extent extent, std::uint8_t material = 1,
                              std::uint8_t texture = 1) {
    TextureUse use;
    use.layout = *MipLayout::encoded(extent, format, 0, file.size());
    use.bytes = std::make_shared<const Bytes>(std::move(file));
    use.extent = extent;
    use.origins = {{0, 0}};
    use.material = identity(material);
    use.texture = identity(texture);
    return use;
}

// An encoder that answers with `length` zero bytes (nothing when empty) and records the images
// it was given.
struct FakeEncoder {
    std::optional<std::size_t> length;  // none: 16 bytes per block, as a correct encoder gives
    bool refuse = false;
    std::shared_ptr<std::vector<Bytes>> images = std::make_shared<std::vector<Bytes>>();

    mt::encode::BlockEncoder encoder() const {
        return [*this](korvel_content::sheet_image::RgbaPixels pixels, mt::EncodedFormat,
                       korvel_content::sheet_image::AlphaMode,
                       korvel_content::sheet_image::EncoderMode) -> std::optional<std::vector<std::uint8_t>> {
            images->emplace_back(pixels.bytes.begin(), pixels.bytes.end());
            if (refuse) return std::nullopt;
            return std::vector<std::uint8_t>(length.value_or(std::size_t{pixels.width} * pixels.height), 0);
        };
    }
};

}  // namespace model_texture_fixtures
