#pragma once
// The catalog files compiled into the library (see CMakeLists.txt), by the tag in their file name.

#include <span>
#include <string_view>

namespace localization::detail {

struct EmbeddedCatalog {
    std::string_view tag;
    const char* begin;
    const char* end;
    std::string_view text() const { return std::string_view(begin, static_cast<std::size_t>(end - begin)); }
};

std::span<const EmbeddedCatalog> embedded_catalogs();

}  // namespace localization::detail
