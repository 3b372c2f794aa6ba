// Alpha classification of one texture use over the levels it covers.

#include "korvel_content/model_textures/alpha.hpp"

#include <algorithm>

#include "korvel_base/result.hpp"
#include "korvel_content/model_textures.hpp"
#include "korvel_texture/source_alpha.hpp"

namespace korvel_content::model_textures::alpha {

namespace {

// Textures in these formats are taken as opaque, so their levels are never read for alpha.
bool carries_no_alpha(korvel_texture::SourceFormat format) {
    using korvel_texture::SourceFormat;
    return format == SourceFormat::EtcRgb || format == SourceFormat::Bc1 || format == SourceFormat::Bc1Bgr;
}

}  // namespace

// Reads the alpha of each covered level within the use's rectangle. A value below 255 on any level
// makes the summary translucent, while the mask and the partial flag come from level 0 alone.
ContentResult<AlphaSummary> classify_alpha(const korvel_texture::TextureUse& use,
                                           const preparation_budget::PreparationBudget& budget,
                                           const std::function<bool()>& is_cancelled) {
    if (use.origins.size() > UINT32_MAX)
        return std::unexpected(
            ContentError{ContentErrorKind::ResourceLimit, "out of range integral type conversion attempted"});
    const auto levels = static_cast<std::uint32_t>(use.origins.size());
    const Extent extent = use.extent;
    const bool analysed = !carries_no_alpha(use.layout.format);
    const std::uint64_t plane = std::uint64_t{extent.width} * extent.height;
    // Room for the whole level 0 plane is admitted before it is read. Opaque formats need only the
    // summary's own bytes.
    reservation::Lease lease = TRY(admit(budget, (analysed ? plane : 0) + limits::summary_bytes));

    AlphaSummary summary{.lease = std::move(lease), .extent = extent, .levels = levels, .material = use.material};
    for (std::uint32_t i = 0; analysed && i < levels; ++i) {
        TRY(check_cancelled(is_cancelled));
        const Extent rect = level_extent(extent, i);
        std::optional<reservation::Lease> level_lease;
        // Level 0 is covered by the summary's lease. Each further level has its own, which ends
        // with its turn of the loop.
        if (i > 0)
            level_lease.emplace(TRY(admit(budget, std::uint64_t{rect.width} * rect.height + limits::summary_bytes)));
        auto values = korvel_texture::source_alpha::region_alpha(
            use, i, {rect.width, rect.height, use.origins[i].first, use.origins[i].second}, is_cancelled);
        if (!values) return std::unexpected(texture_error(std::move(values.error())));
        if (std::any_of(values->begin(), values->end(), [](std::uint8_t a) { return a < 255; })) summary.translucent = true;
        if (i == 0) {
            // Must run before the values are moved into the mask. Alphas of only 0 and 255 leave
            // this false; a single 128 sets it.
            summary.partial = std::any_of(values->begin(), values->end(), [](std::uint8_t a) { return a > 0 && a < 255; });
            if (std::any_of(values->begin(), values->end(), [](std::uint8_t a) { return a < 255; }))
                summary.mask = std::move(*values);
        }
    }
    // Without a mask the lease shrinks to the summary alone: a fully opaque 256x256 use gives back
    // 65536 bytes.
    const std::uint64_t kept = (summary.mask ? summary.mask->size() : 0) + limits::summary_bytes;
    if (auto reduced = summary.lease.reduce(kept, 0); !reduced) return std::unexpected(resource_limit_failure(reduced.error()));
    TRY(retain(summary.lease));
    return summary;
}

}  // namespace korvel_content::model_textures::alpha
