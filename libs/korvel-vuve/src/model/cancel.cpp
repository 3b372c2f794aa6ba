/*
 * Turns a probe that reports cancellation into a Cancelled error carrying the caller's message.
 */
#include "korvel_vuve/model/cancel.hpp"

namespace korvel_vuve::model {

VuveResult<void> check_canceled(const CancelProbe& cancel, std::string_view message) {
    if (cancel.is_cancelled()) return std::unexpected(vuve_error(VuveErrorKind::Cancelled, std::string(message)));
    return {};
}

}  // namespace korvel_vuve::model
