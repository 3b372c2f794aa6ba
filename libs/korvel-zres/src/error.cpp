#include "korvel_zres/error.hpp"

namespace korvel_zres {

namespace {

ErrorKind kind_of(korvel_qlz::ErrorKind kind) {
    switch (kind) {
    case korvel_qlz::ErrorKind::Unsupported: return ErrorKind::Unsupported;
    case korvel_qlz::ErrorKind::ResourceLimit: return ErrorKind::ResourceLimit;
    case korvel_qlz::ErrorKind::Malformed: break;
    }
    return ErrorKind::Malformed;
}

}  // namespace

Error::Error(const korvel_qlz::Error& e) : kind(kind_of(e.kind)), message(e.message) {}

}  // namespace korvel_zres
