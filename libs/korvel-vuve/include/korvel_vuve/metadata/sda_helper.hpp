#pragma once
// Where a stored SDA texture variant's bytes end in its pool.

#include <cstdint>

#include "korvel_sda/catalog.hpp"
#include "korvel_vuve/error.hpp"
#include "korvel_vuve/model/sda/texture.hpp"

namespace korvel_vuve::metadata {

// The next larger pool offset of any texture variant in the variant's pool, or, when there is
// none, that pool's decoded size.
VuveResult<std::uint64_t> sda_helper(const model::sda::texture::PayloadIndex& index,
                                     const korvel_sda::catalog::TextureVariant& variant);

}  // namespace korvel_vuve::metadata
