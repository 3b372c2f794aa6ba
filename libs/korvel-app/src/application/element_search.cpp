#include "korvel_app/application/element_search.hpp"

#include <algorithm>

namespace korvel_app::application::element_search {

namespace {
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::optional<std::string_view> same_name(std::string_view target, std::string_view candidate) {
    if (target.size() != candidate.size()) return std::nullopt;
    if (!std::equal(target.begin(), target.end(), candidate.begin(),
                    [](char a, char b) { return ascii_lower(a) == ascii_lower(b); }))
        return std::nullopt;
    return candidate;
}

}  // namespace korvel_app::application::element_search

namespace korvel_app::application::element_search {

std::expected<SearchResult, failure::Failure> run(const reader::DocumentSession&, const ElementSearch&,
                                                  const std::function<bool()>&) {
    return std::unexpected(failure::Failure::from_content_error(
        korvel_content::ContentError(korvel_content::ContentErrorKind::Unsupported, std::string(search_unavailable_text))));
}

}  // namespace korvel_app::application::element_search
