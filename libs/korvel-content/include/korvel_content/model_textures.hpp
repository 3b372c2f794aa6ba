#pragma once
// The failure record of one sheet tile, as the tile renderer keeps it with its retry schedule,
// made from a content failure: whether it is worth trying again follows from the failure's kind.

#include <optional>
#include <string>

#include "korvel_content/error.hpp"

namespace korvel_content::model_textures {

struct TileFailure {
    bool retry = false;     // whether the tile is tried again at all
    double retry_at = 0;    // user-interface seconds at which the next attempt is due
    std::string message;    // shown for the tile
    double delay = 0;       // the last waiting time, seconds
    // The kind of the content failure it came from; none for the renderer's own failures.
    std::optional<ContentErrorKind> kind;
    bool operator==(const TileFailure&) const = default;
};

// "Kind: text"; retried for Cancelled, Io and ResourceLimit (a later attempt may succeed), final
// for every other kind. The schedule fields stay 0.
TileFailure tile_helper(ContentError failure);

}  // namespace korvel_content::model_textures
