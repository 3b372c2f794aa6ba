#pragma once
// The package's one way of asking the caller's cancellation query.

#include "korvel_texture/texture.hpp"

namespace korvel_texture {

// An empty query never cancels.
inline bool is_cancelled(const CancelQuery& cancel) { return cancel && cancel(); }

}  // namespace korvel_texture
