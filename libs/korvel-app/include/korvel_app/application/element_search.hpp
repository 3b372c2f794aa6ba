#pragma once
// Element search: the request (one element, the elements that match filters, or a summary of
// them in groups), the name test, and the search run against the element session.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "korvel_app/element_links.hpp"
#include "korvel_app/failure.hpp"
#include "korvel_app/reader/session.hpp"
#include "korvel_app/sheet/tables.hpp"

namespace korvel_app::application::element_search {

// The candidate when it equals the target with ASCII letters compared without case; every other
// byte (non-ASCII included) must match exactly, so "Straße" and "STRASSE" differ.
std::optional<std::string_view> same_name(std::string_view target, std::string_view candidate);

inline constexpr std::string_view search_unavailable_text = "element search is unavailable in this build";

// The filters that find and summarize share; every text filter is optional. Two queries are the
// same when every text is the same byte for byte, the floors agree and the model is the same.
struct ElementQuery {
    std::optional<std::string> kind;
    std::optional<std::string> name;
    std::optional<std::string> storey;
    std::optional<std::string> property;
    std::optional<std::string> value;
    std::optional<std::int32_t> floor;
    std::uint64_t model = 0;
    bool operator==(const ElementQuery&) const = default;
};

namespace search {
struct Element {
    sheet::Guid guid{};
    std::uint64_t model = 0;
    bool operator==(const Element&) const = default;
};
struct Find {
    ElementQuery query;
    bool operator==(const Find&) const = default;
};
enum class GroupBy : std::uint8_t { Type, Name, Floor, Property };
struct Summarize {
    ElementQuery query;
    std::optional<std::string> sum;
    std::optional<GroupBy> group_by;  // absent: every element in one group
    std::optional<std::string> group_property;  // with GroupBy::Property
    bool operator==(const Summarize& other) const {
        return query == other.query && sum == other.sum && group_by == other.group_by &&
               (group_by != GroupBy::Property || group_property == other.group_property);
    }
};
}  // namespace search
using ElementSearch = std::variant<search::Element, search::Find, search::Summarize>;

// The found elements and the group table; their records come with element search.
struct FindResult;
struct SummaryResult;
using SearchResult = std::variant<std::shared_ptr<const FindResult>, element_links::ElementReply,
                                  std::shared_ptr<const SummaryResult>>;

// Runs one search against the element session.
std::expected<SearchResult, failure::Failure> run(const reader::DocumentSession& session, const ElementSearch& request,
                                                  const std::function<bool()>& is_cancelled);

}  // namespace korvel_app::application::element_search
