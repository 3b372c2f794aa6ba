#pragma once
// SDA models being built: which pool holds a texture's bytes.

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "korvel_vuve/error.hpp"

namespace korvel_vuve::model::sda {

using PoolIdentity = std::array<std::uint8_t, 16>;

// The values recorded for each pool, by identity and then value.
using RangedPoolIndex = std::set<std::pair<PoolIdentity, std::uint64_t>>;
// One value per pool.
using PoolMap = std::map<PoolIdentity, std::uint64_t>;

struct TextureReference {
    PoolIdentity pool{};
    std::uint64_t offset = 0;
};

// The smallest value recorded in the ranged index for the texture's pool that is at least its
// offset; else the pool map's value for the pool; else Malformed "Missing texture pool".
VuveResult<std::uint64_t> find_texture_pool(const RangedPoolIndex& ranged, const PoolMap& pools,
                                            const TextureReference& texture);

}  // namespace korvel_vuve::model::sda
