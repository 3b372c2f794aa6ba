/*
 * Turns a content error into a tile's failure: the kind's name goes before the message, and three
 * kinds are marked for retry.
 */
#include "korvel_content/model_textures.hpp"

namespace korvel_content::model_textures {

TileFailure tile_helper(ContentError failure) {
    TileFailure out;
    out.message = std::string(kind_name(failure.kind)) + ": " + std::move(failure.message);
    out.retry = failure.kind == ContentErrorKind::Cancelled || failure.kind == ContentErrorKind::Io ||
                failure.kind == ContentErrorKind::ResourceLimit;
    out.kind = failure.kind;
    return out;
}

}  // namespace korvel_content::model_textures
