#pragma once
// The byte key by which caches and agents identify a source document.

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "korvel_app/failure.hpp"

namespace platform {

namespace limits {
inline constexpr std::size_t source_key_bytes = 4096;
}

// The canonical path of `path` (every link followed) as UTF-16 code units, low byte first. A
// byte of the path that is not part of valid UTF-8 becomes the lone surrogate U+DC00 + byte, so
// every Linux path has exactly one key and valid text keeps its ordinary form.
std::expected<std::vector<std::uint8_t>, korvel_app::failure::Failure> source_key(std::string_view path);

}  // namespace platform
