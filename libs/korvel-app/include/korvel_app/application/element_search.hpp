#pragma once
// Element search: the request (one element, the elements that match filters, or a summary of
// them in groups), the name test, and the search run against the element session.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvel_app/element_links.hpp"
#include "korvel_app/failure.hpp"
#include "korvel_app/reader/session.hpp"
#include "korvel_app/sheet/tables.hpp"

namespace korvel_app::application::element_search {

// The candidate when it equals the target with ASCII letters compared without case; every other
// byte (non-ASCII included) must match exactly, so "Straße" and "STRASSE" differ.
std::optional<std::string_view> same_name(std::string_view target, std::string_view candidate);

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

namespace limits {
inline constexpr std::size_t matches = 50'000;
inline constexpr std::size_t open_groups = 100'000;
inline constexpr std::size_t kept_groups = 1'000;
inline constexpr std::size_t samples = 20;
}  // namespace limits

using StoreyEntry = element_links::reads::StoreyEntry;

// One element that matched.
struct ElementMatch {
    std::string name;
    std::optional<std::string> type;
    std::optional<std::int32_t> floor;
    std::optional<std::int32_t> layer;
    sheet::Guid guid{};
    std::optional<std::string> storey;  // the first storey numbered as the element's floor
    // The property the query's `property` matched, with the group that holds it.
    struct MatchedProperty {
        std::string group;
        std::string value;
        std::string unit;
        bool operator==(const MatchedProperty&) const = default;
    };
    std::optional<MatchedProperty> property;
    bool operator==(const ElementMatch&) const = default;
};

// The counters of a scan: elements read, listed entries that could not be read and listed
// entries that are no elements; complete when every element was listed and nothing was cut.
struct ScanCounts {
    std::uint64_t scanned = 0;
    std::uint64_t unreadable = 0;
    std::uint64_t not_elements = 0;
    bool complete = true;
    bool operator==(const ScanCounts&) const = default;
};

struct FindResult {
    std::vector<ElementMatch> matches;  // in model order, at most 50,000
    std::vector<StoreyEntry> storeys;
    ScanCounts counts;
};

struct UnitSum {
    double sum = 0;
    std::uint64_t count = 0;
    bool operator==(const UnitSum&) const = default;
};

struct SummaryGroup {
    std::optional<std::string> key;  // none: the elements without a value
    std::uint64_t count = 0;
    std::map<std::string, UnitSum> sums;  // by unit text
    std::uint64_t missing = 0;            // elements without the summed property
    std::vector<std::string> samples;     // values of it that are no numbers, at most 20
    bool operator==(const SummaryGroup&) const = default;
};

struct SummaryResult {
    std::vector<SummaryGroup> groups;  // largest first, at most 1,000
    std::uint64_t groups_found = 0;
    std::uint64_t other = 0;  // elements of groups cut off or never opened
    std::vector<StoreyEntry> storeys;
    ScanCounts counts;
};

using SearchResult = std::variant<std::shared_ptr<const FindResult>, element_links::ElementReply,
                                  std::shared_ptr<const SummaryResult>>;

// The filter of one request: the model's storeys and the floors the `storey` filter selects
// (none without one; possibly empty, and then nothing matches). Storeys that cannot be read are
// an empty list, except under a `storey` filter, whose request then fails with that failure.
struct SearchFilter {
    std::vector<StoreyEntry> storeys;
    std::optional<std::vector<std::int32_t>> floors;
    const ElementQuery* query = nullptr;
};

std::expected<SearchFilter, failure::Failure> prepare_filter(const reader::DocumentSession& session,
                                                             const ElementQuery& query);
std::optional<ElementMatch> matches(const SearchFilter& filter, const element_links::ElementRecord& element);

// Runs one search against the element session, taking its lock for the storeys, for the list and
// for each element in turn.
std::expected<SearchResult, failure::Failure> run(const reader::DocumentSession& session, const ElementSearch& request,
                                                  const std::function<bool()>& is_cancelled);

}  // namespace korvel_app::application::element_search
