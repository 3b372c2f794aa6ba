/*
 * Converts a korvel_qlz error, mapping its kind by name and keeping its message.
 */
#include "korvel_zres/error.hpp"

namespace korvel_zres {

Error::Error(const korvel_qlz::Error& e) : kind(korvel_qlz::same_named_kind<ErrorKind>(e.kind)), message(e.message) {}

}  // namespace korvel_zres
