/*
 * Resolves a texture to its pool: the first ranged entry at or past its offset wins, then the
 * whole-pool map, and a miss in both is Malformed.
 */
#include "korvel_vuve/model/sda.hpp"

namespace korvel_vuve::model::sda {

VuveResult<std::uint64_t> find_texture_pool(const RangedPoolIndex& ranged, const PoolMap& pools,
                                            const TextureReference& texture) {
    const auto at = ranged.lower_bound({texture.pool, texture.offset});
    if (at != ranged.end() && at->first == texture.pool) return at->second;
    if (const auto found = pools.find(texture.pool); found != pools.end()) return found->second;
    return fail(VuveErrorKind::Malformed, "Missing texture pool");
}

}  // namespace korvel_vuve::model::sda
