// Element search and summary: the model's elements read one at a time under the element
// session's lock, tested against the request's filters, listed or counted in groups.

#include "korvel_app/application/element_search.hpp"

#include <algorithm>
#include <unordered_map>

#include "korvel_app/element_summary.hpp"
#include "korvel_app/text.hpp"
#include "korvel_content/lib.hpp"
#include "korvel_l10n/lower_case.hpp"

namespace korvel_app::application::element_search {

namespace {

using failure::Failure;
using failure::UserFailure;
using korvel_content::ContentErrorKind;
using element_links::ElementRecord;
using element_links::Property;

// The three kinds of request share one path: run hands an element request to element_links and the
// other two to find or summarize. Both prepare a filter, list the model's guids, then read each
// record through Scan and test it with matches. find collects the matches up to a limit, while
// summarize adds them to groups. The session lock is taken afresh for the storeys, the list and
// each element. Skipped elements are tallied in ScanCounts, and a cancelled read or a changed
// source fails the whole request instead of giving a partial answer.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

Failure poisoned() { return Failure::with_detail(UserFailure::Internal, element_links::texts::lock_poisoned); }

// The first property (groups and properties in published order) whose key is `key` with ASCII
// letters folded, and the group holding it.
struct Located {
    // Both pointers lead into the ElementRecord that was searched, so a Located must not outlive
    // that record. They are set together or both null.
    const element_links::PropertyGroup* group = nullptr;
    const Property* property = nullptr;
};
Located first_property(const ElementRecord& element, std::string_view key,
                       const std::optional<std::string>& containing = std::nullopt) {
    // A property whose key fits but whose value does not contain `containing` is passed over and
    // the search goes on. With two "Width" properties valued "200" and "300" and `containing`
    // "30", the second is returned; without `containing` it is the first.
    for (const auto& group : element.groups)
        for (const auto& property : group.properties)
            if (text::equal_ascii_folded(property.key, key) &&
                (!containing || text::contains_ignoring_case(property.value, *containing)))
                return {&group, &property};
    return {};
}

// One request's reading state. It holds references only, so the session and the cancel callback
// must outlive it, as they do in find and summarize.
struct Scan {
    const reader::DocumentSession& session;
    std::uint64_t model;
    const std::function<bool()>& is_cancelled;
    ScanCounts counts;

    // The element under the lock, or a counted skip; a cancelled or stale read ends the request.
    std::expected<std::optional<ElementRecord>, Failure> read(const sheet::Guid& guid) {
        // The lock covers a single read, so other users of the session can get in between two
        // elements of a long scan.
        auto guard = session->lock();
        if (!guard) return std::unexpected(poisoned());
        auto record = element_links::reads::element(**guard, model, guid, is_cancelled);
        if (record) {
            ++counts.scanned;
            return std::optional<ElementRecord>(std::move(*record));
        }
        // Only the failures that concern this one element are counted and skipped. Cancellation
        // and a changed source need their own cases, because the default would count them as
        // unreadable and the scan would carry on with the next guid.
        switch (record.error().kind) {
        case ContentErrorKind::Unsupported: ++counts.not_elements; break;
        case ContentErrorKind::Cancelled:
        case ContentErrorKind::SourceChanged: return std::unexpected(Failure::from_content_error(record.error()));
        default: ++counts.unreadable; break;
        }
        // An empty optional inside a successful result means "skipped", so callers test twice:
        // first for a failure, then for a record.
        return std::optional<ElementRecord>{};
    }
};

std::expected<element_links::reads::ElementList, Failure> list(const reader::DocumentSession& session,
                                                                std::uint64_t model,
                                                                const std::function<bool()>& is_cancelled) {
    // The guard ends with this function, so the lock is free again before the scan's first read
    // asks for it.
    auto guard = session->lock();
    if (!guard) return std::unexpected(poisoned());
    auto listed = element_links::reads::elements(**guard, model, is_cancelled);
    if (!listed) return std::unexpected(Failure::from_content_error(listed.error()));
    return std::move(*listed);
}

std::expected<SearchResult, Failure> find(const reader::DocumentSession& session, const ElementQuery& query,
                                          const std::function<bool()>& is_cancelled) {
    auto filter = prepare_filter(session, query);
    if (!filter) return std::unexpected(std::move(filter.error()));
    auto listed = list(session, query.model, is_cancelled);
    if (!listed) return std::unexpected(std::move(listed.error()));
    auto result = std::make_shared<FindResult>();
    Scan scan{session, query.model, is_cancelled, {}};
    // Completeness starts from what the listing reports and can only be lowered afterwards; a
    // partial list stays partial however well the reads go.
    scan.counts.complete = listed->complete;
    for (const auto& guid : listed->guids) {
        auto element = scan.read(guid);
        if (!element) return std::unexpected(std::move(element.error()));
        if (!*element) continue;
        auto match = matches(*filter, **element);
        if (!match) continue;
        // The limit is tested once a further match is in hand, so exactly limits::matches matches
        // do not mark the result incomplete. With a limit of 3, the fourth match sets complete to
        // false and ends the scan; it is counted as scanned but not listed.
        if (result->matches.size() >= limits::matches) {
            scan.counts.complete = false;
            break;
        }
        result->matches.push_back(std::move(*match));
    }
    // The storeys may be moved out only after the loop, since matches looks up storey names in the
    // filter for each match.
    result->storeys = std::move(filter->storeys);
    result->counts = scan.counts;
    return SearchResult(std::shared_ptr<const FindResult>(std::move(result)));
}

// No key means either that no grouping was asked for or that the element lacks the value.
// summarize puts both in its no-value group, so a request without group_by gives a single group
// over all matches.
std::optional<std::string> group_key(const search::Summarize& request, const ElementRecord& element) {
    if (!request.group_by) return std::nullopt;
    switch (*request.group_by) {
    case search::GroupBy::Type:
        if (!element.model) return std::nullopt;
        return element.model->type;
    case search::GroupBy::Name: return element.name;
    case search::GroupBy::Floor:
        if (!element.model) return std::nullopt;
        return std::to_string(element.model->floor);
    case search::GroupBy::Property: {
        // The first property with the key decides, and its value is the key as written. The unit
        // plays no part, so equal values in different units share a group.
        const Located found = first_property(element, request.group_property.value_or(std::string()));
        if (!found.property) return std::nullopt;
        return found.property->value;
    }
    }
    return std::nullopt;
}

void add_to(SummaryGroup& group, const search::Summarize& request, const ElementRecord& element) {
    // Counted before the property is looked up, so the count covers elements that add nothing to a
    // sum.
    ++group.count;
    if (!request.sum) return;
    const Located found = first_property(element, *request.sum);
    if (!found.property) {
        ++group.missing;
        return;
    }
    if (const auto number = element_summary::parse_number(found.property->value)) {
        // One total per unit keeps amounts in different units from being added together. Values
        // parsed as 2.5 and 1.5 with the same unit give that entry a sum of 4 and a count of 2.
        UnitSum& entry = group.sums[found.property->unit];
        entry.sum += *number;
        ++entry.count;
    } else if (group.samples.size() < limits::samples) {
        // Values that do not parse as numbers are kept as examples up to the limit; later ones
        // show only in the group's count.
        group.samples.push_back(found.property->value);
    }
}

std::expected<SearchResult, Failure> summarize(const reader::DocumentSession& session, const search::Summarize& request,
                                               const std::function<bool()>& is_cancelled) {
    auto filter = prepare_filter(session, request.query);
    if (!filter) return std::unexpected(std::move(filter.error()));
    auto listed = list(session, request.query.model, is_cancelled);
    if (!listed) return std::unexpected(std::move(listed.error()));
    auto result = std::make_shared<SummaryResult>();
    Scan scan{session, request.query.model, is_cancelled, {}};
    scan.counts.complete = listed->complete;
    std::vector<SummaryGroup> groups;
    std::unordered_map<std::string, std::size_t> by_key;
    // The no-value group has its index here rather than in by_key, so no real key, whatever its
    // text, can fall into it.
    std::optional<std::size_t> no_value;
    for (const auto& guid : listed->guids) {
        auto element = scan.read(guid);
        if (!element) return std::unexpected(std::move(element.error()));
        if (!*element || !matches(*filter, **element)) continue;
        std::optional<std::string> key = group_key(request, **element);
        std::optional<std::size_t> index;
        if (key) {
            if (const auto known = by_key.find(*key); known != by_key.end()) index = known->second;
        } else {
            index = no_value;
        }
        if (!index) {
            // Only an element that would open a new group is turned away; known groups go on
            // counting. With a limit of 2 and keys A, B, C, A, the result is A with 2, B with 1
            // and other with 1.
            if (groups.size() >= limits::open_groups) {
                ++result->other;
                continue;
            }
            // The index is the position the push_back below will fill, so it is taken first. The
            // key is likewise copied into by_key before it is moved into the group.
            index = groups.size();
            if (key)
                by_key.emplace(*key, *index);
            else
                no_value = index;
            groups.push_back(SummaryGroup{std::move(key), 0, {}, 0, {}});
        }
        add_to(groups[*index], request, **element);
    }
    // Taken before the trimming below, so it tells how many groups were opened, not how many are
    // returned.
    result->groups_found = groups.size();
    // Sorting moves the groups, so the indexes in by_key and no_value are no longer valid from
    // here on. Groups of equal size stay in the order their first elements were met.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const SummaryGroup& a, const SummaryGroup& b) { return a.count > b.count; });
    // The dropped groups pass their element counts to other. With 2 groups kept and counts 5, 3,
    // 2, 1, other grows by 3.
    for (std::size_t i = limits::kept_groups; i < groups.size(); ++i) result->other += groups[i].count;
    // Without the condition, resize would pad a short list with empty groups.
    if (groups.size() > limits::kept_groups) groups.resize(limits::kept_groups);
    result->groups = std::move(groups);
    result->storeys = std::move(filter->storeys);
    result->counts = scan.counts;
    return SearchResult(std::shared_ptr<const SummaryResult>(std::move(result)));
}

}  // namespace

// Returns the candidate's own spelling: target "WALL" and candidate "Wall" give "Wall". The view
// points into the candidate's text and lasts only as long as that does. Bytes outside A to Z must
// be identical.
std::optional<std::string_view> same_name(std::string_view target, std::string_view candidate) {
    // std::equal is given no end for the candidate, so the equal lengths are what keep it in
    // range.
    if (target.size() != candidate.size()) return std::nullopt;
    if (!std::equal(target.begin(), target.end(), candidate.begin(),
                    [](char a, char b) { return ascii_lower(a) == ascii_lower(b); }))
        return std::nullopt;
    return candidate;
}

std::expected<SearchFilter, Failure> prepare_filter(const reader::DocumentSession& session, const ElementQuery& query) {
    SearchFilter filter;
    // The filter keeps a pointer to the query, not a copy, so the query must stay alive and in
    // place as long as the filter is used.
    filter.query = &query;
    {
        auto guard = session->lock();
        if (!guard) return std::unexpected(poisoned());
        auto storeys = element_links::reads::storeys(**guard, query.model);
        // Without a storey filter the list only names the matches' storeys; a storey filter over
        // storeys that could not be read would match nothing and call that a result.
        if (storeys)
            filter.storeys = std::move(*storeys);
        else if (query.storey)
            return std::unexpected(Failure::from_content_error(storeys.error()));
    }
    // Storeys may share a name, so all floors with that name are collected: "Ground" on 0 and
    // "ground" on 5 give both. A name found nowhere leaves an empty list, which rejects every
    // element, whereas an unset list means no storey filter.
    if (query.storey) {
        const std::string wanted = localization::unicode_text::to_lower(*query.storey);
        std::vector<std::int32_t> floors;
        for (const auto& storey : filter.storeys)
            if (localization::unicode_text::to_lower(storey.name) == wanted) floors.push_back(storey.floor);
        filter.floors = std::move(floors);
    }
    return filter;
}

// All given conditions must hold together. An element without a model entry fails any storey, kind
// or floor condition, but can still match by name or property.
std::optional<ElementMatch> matches(const SearchFilter& filter, const ElementRecord& element) {
    const ElementQuery& query = *filter.query;
    const auto& entry = element.model;
    if (filter.floors &&
        (!entry || std::find(filter.floors->begin(), filter.floors->end(), entry->floor) == filter.floors->end()))
        return std::nullopt;
    if (query.kind && (!entry || !text::equal_ascii_folded(entry->type, *query.kind))) return std::nullopt;
    if (query.name && !text::contains_ignoring_case(element.name, *query.name)) return std::nullopt;
    if (query.floor && (!entry || entry->floor != *query.floor)) return std::nullopt;
    Located property;
    if (query.property) {
        // Key and value are tested on the same property, so a fitting value under another key does
        // not count.
        property = first_property(element, *query.property, query.value);
        if (!property.property) return std::nullopt;
    }
    ElementMatch match;
    match.name = element.name;
    match.guid = element.guid;
    if (entry) {
        match.type = entry->type;
        match.floor = entry->floor;
        match.layer = entry->layer;
        // If several storeys have the element's floor, the first in the list gives the name.
        for (const auto& storey : filter.storeys)
            if (storey.floor == entry->floor) {
                match.storey = storey.name;
                break;
            }
    }
    if (property.property)
        match.property = ElementMatch::MatchedProperty{property.group->name, property.property->value,
                                                       property.property->unit};
    return match;
}

std::expected<SearchResult, Failure> run(const reader::DocumentSession& session, const ElementSearch& request,
                                         const std::function<bool()>& is_cancelled) {
    // Checked before the choice of request because every branch works on the session.
    if (!session) return std::unexpected(Failure(UserFailure::SourceUnavailable));
    if (const auto* element = std::get_if<search::Element>(&request)) {
        auto reply = element_links::session_run(session, element->model, element->guid, std::nullopt, is_cancelled);
        if (!reply) return std::unexpected(std::move(reply.error()));
        return SearchResult(std::move(*reply));
    }
    if (const auto* found = std::get_if<search::Find>(&request)) return find(session, found->query, is_cancelled);
    // std::get throws if the request holds another alternative, so a new kind of request needs its
    // own branch above this line.
    return summarize(session, std::get<search::Summarize>(request), is_cancelled);
}

}  // namespace korvel_app::application::element_search
