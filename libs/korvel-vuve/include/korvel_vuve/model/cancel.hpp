#pragma once
// The one way the VUVe readers ask whether their work was cancelled.

#include <string_view>

#include "korvel_vuve/error.hpp"
#include "korvel_vuve/source.hpp"

namespace korvel_vuve::model {

// The text of every model reader's cancellation.
inline constexpr std::string_view loading_canceled_text = "Model loading canceled";

// Asks the probe once: success, or a Cancelled failure with `message`, no path and no span.
VuveResult<void> check_canceled(const CancelProbe& cancel, std::string_view message);

}  // namespace korvel_vuve::model
