#include "korvel_vuve/metadata/sda_helper.hpp"

#include <limits>

namespace korvel_vuve::metadata {

VuveResult<std::uint64_t> sda_helper(const model::sda::texture::PayloadIndex& index,
                                     const korvel_sda::catalog::TextureVariant& variant) {
    // The first recorded offset at least one past the variant's own is the next larger one; a
    // variant at the last offset there is can only end with its pool.
    if (variant.pool_offset == std::numeric_limits<std::uint64_t>::max())
        return model::sda::find_texture_pool({}, index.decoded_sizes, {variant.pool.bytes, variant.pool_offset});
    return model::sda::find_texture_pool(index.offsets, index.decoded_sizes,
                                         {variant.pool.bytes, variant.pool_offset + 1});
}

}  // namespace korvel_vuve::metadata
