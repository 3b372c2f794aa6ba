/*
 * Checks the words of an element step, carries the step out on the model on view and renders the
 * answer as JSON. The words pass from parse to run as text, and run reads them again without
 * checking, so it must only get words that parse accepted for the same name. A pick goes through
 * an application command and the inspection state, the other steps through a search request. Both
 * kinds of work finish in the background, so the code here polls until they settle or the turns
 * run out.
 */
#include "element_steps.hpp"

#include <chrono>
#include <charconv>
#include <thread>

#include "korvel_app/application/element_search.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_app/element_links.hpp"
#include "korvel_vuve/guid.hpp"

namespace reader_probe::element_steps {

namespace {

namespace json = korvel_base::json;
namespace work = korvel_app::application::work;
namespace search = korvel_app::application::element_search;
namespace links = korvel_app::element_links;
using korvel_app::application::Application;

// Each waiting turn sleeps 200 microseconds, so a wait is given up after 20 seconds at the
// earliest.
constexpr int most_turns = 100'000;
// Caps the elements and groups written to a line. The count of matches is taken before the cap:
// 120 matches give a count of 120 and 50 listed elements.
constexpr std::size_t listed = 50;

// The whole text has to be the number: "0.5" is accepted, while "0.5x", " 0.5" and "+0.5" give
// none.
std::optional<float> unit_of(std::string_view text) {
    float value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string guid_text(const korvel_app::sheet::Guid& guid) { return korvel_vuve::Guid{guid}.text(); }

// Sets the flag and builds the object together, so a caller can return a failure in one
// expression.
json::Object failure(std::string text, bool& failed) {
    failed = true;
    json::Object out;
    out.insert_or_assign("failure", std::move(text));
    return out;
}

// The search's outcome once it has settled.
work::WorkOutcome<search::SearchResult> settled(Application& app, const search::ElementSearch& request) {
    // Polling hands nothing back here, so the same request is asked again after each poll until
    // the answer is no longer Pending. If the turns run out, Pending itself is returned and run
    // reports it as "still searching".
    auto outcome = work::element_query(app, request);
    for (int turn = 0; turn < most_turns && std::holds_alternative<work::Pending>(outcome); ++turn) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        work::poll(app);
        outcome = work::element_query(app, request);
    }
    return outcome;
}

json::Object reply_of(const links::ElementReply& reply) {
    json::Object out;
    if (const auto* record = links::record_of(reply)) {
        out.insert_or_assign("reply", "found");
        out.insert_or_assign("name", record->name);
        out.insert_or_assign("guid", guid_text(record->guid));
        out.insert_or_assign("type", record->model ? json::Value(record->model->type) : json::Value(nullptr));
        // Counts properties over all groups: groups with 2 and 3 properties give "groups" 2 and
        // "properties" 5.
        std::uint64_t properties = 0;
        for (const auto& group : record->groups) properties += group.properties.size();
        out.insert_or_assign("groups", static_cast<std::uint64_t>(record->groups.size()));
        out.insert_or_assign("properties", properties);
        json::Array facts;
        for (const auto& fact : record->viewer_facts) facts.emplace_back(json::Array{fact.name, fact.value});
        out.insert_or_assign("facts", std::move(facts));
    } else if (const auto* missing = std::get_if<links::reply::Missing>(&reply)) {
        out.insert_or_assign("reply", "missing");
        out.insert_or_assign("text", missing->text);
    } else if (const auto* soft = std::get_if<links::reply::Failed>(&reply)) {
        out.insert_or_assign("reply", "failed");
        out.insert_or_assign("text", soft->failure.fmt());
    } else {
        out.insert_or_assign("reply", "nothing");
    }
    return out;
}

json::Object counts_of(const search::ScanCounts& counts) {
    json::Object out;
    out.insert_or_assign("scanned", counts.scanned);
    out.insert_or_assign("unreadable", counts.unreadable);
    out.insert_or_assign("not_elements", counts.not_elements);
    out.insert_or_assign("complete", counts.complete);
    return out;
}

std::string target_of(const links::LinkTarget& target) {
    if (std::holds_alternative<links::target::Web>(target)) return "web";
    if (const auto* layout = std::get_if<links::target::Layout>(&target)) return "layout " + guid_text(layout->layout);
    // The last alternative is taken without a test, so a new kind of link target needs its own
    // branch above or std::get throws.
    return std::get<links::target::Unsupported>(target).message;
}

json::Object pick(Application& app, float x, float y, bool& failed) {
    app.execute(korvel_app::application::commands::InspectAtPoint{1, {x, y}});
    auto& inspection = app.inspection;
    for (int turn = 0; turn < most_turns; ++turn) {
        // The pick has settled only when neither the inspection nor the work slot holds one and
        // the result has moved on from Picked. Stopping on fewer of these could read the result
        // before the reply is in it.
        if (!inspection.pick && !app.work_slots->pick &&
            !std::holds_alternative<korvel_app::application::inspection_result::Picked>(inspection.result))
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        work::poll(app);
    }
    if (const auto* found = std::get_if<korvel_app::application::inspection_result::Reply>(&inspection.result)) {
        json::Object out = reply_of(found->reply);
        out.insert_or_assign("element", found->element ? json::Value(guid_text(found->element->guid)) : json::Value(nullptr));
        // Every reply counts as a success of the step, also one whose "reply" member says
        // "missing" or "failed".
        failed = false;
        return out;
    }
    if (const auto* refused = std::get_if<korvel_app::application::inspection_result::Failed>(&inspection.result))
        return failure(refused->failure.fmt(), failed);
    // Reached when the inspection holds neither a reply nor a failure, which includes running out
    // of turns.
    return failure("no pick was made", failed);
}

}  // namespace

// Names accepted here go on to parse, so the two lists must agree: a name known only here would
// end as a usage error.
bool is_element_step(std::string_view name) {
    return name == "element" || name == "pick" || name == "find" || name == "summarize" || name == "links";
}

std::optional<std::vector<std::string>> parse(std::string_view name, const std::vector<std::string_view>& args,
                                              std::size_t& i) {
    // Moves i onto the word it takes, so i ends on the step's last word and the caller's own ++i
    // reaches the next step. For "pick 0.5 0.25 find" with i at 0, i ends at 2 and the loop goes
    // on with find at 3.
    const auto take = [&]() -> std::optional<std::string> {
        if (i + 1 >= args.size()) return std::nullopt;
        return std::string(args[++i]);
    };
    // An empty list means a valid step without words; none would mean a usage error.
    if (name == "find" || name == "summarize") return std::vector<std::string>{};
    if (name == "element" || name == "links") {
        auto guid = take();
        // This check is what lets run dereference the parsed GUID without testing it again.
        if (!guid || !korvel_vuve::Guid::parse(*guid)) return std::nullopt;
        return std::vector<std::string>{*guid};
    }
    if (name == "pick") {
        auto x = take();
        auto y = take();
        if (!x || !y || !unit_of(*x) || !unit_of(*y)) return std::nullopt;
        return std::vector<std::string>{*x, *y};
    }
    return std::nullopt;
}

json::Object run(Application& app, std::string_view name, const std::vector<std::string>& words, bool& failed) {
    failed = false;
    if (!app.model_on_view()) return failure("no model on view", failed);
    // The content index names a model only while one is on view, as a sheet uses the same field,
    // so the check above has to come first.
    const std::uint64_t model = app.reading().content_index;
    if (name == "pick") return pick(app, *unit_of(words[0]), *unit_of(words[1]), failed);

    search::ElementSearch request;
    // Both steps ask for the same element and differ only in how the reply is rendered below.
    if (name == "element" || name == "links")
        request = search::search::Element{korvel_vuve::Guid::parse(words[0])->bytes, model};
    else if (name == "find")
        request = search::search::Find{{.model = model}};
    else
        request = search::search::Summarize{{.model = model}, std::nullopt, search::search::GroupBy::Type, std::nullopt};
    const auto outcome = settled(app, request);
    // Failure and Pending are dealt with first, so the std::get for the search result cannot
    // throw.
    if (const auto* refused = std::get_if<korvel_app::failure::Failure>(&outcome)) return failure(refused->fmt(), failed);
    if (std::holds_alternative<work::Pending>(outcome)) return failure("still searching", failed);
    const auto& result = std::get<search::SearchResult>(outcome);

    if (const auto* reply = std::get_if<links::ElementReply>(&result)) {
        if (name == "element") return reply_of(*reply);
        const auto* record = links::record_of(*reply);
        // Without a record there are no properties to take links from, so the step tells why in
        // the same form as the element step.
        if (!record) return reply_of(*reply);
        json::Array found;
        for (const auto& link : links::extract_links(*record)) {
            json::Object entry;
            entry.insert_or_assign("label", link.label);
            entry.insert_or_assign("address", link.address);
            entry.insert_or_assign("target", target_of(link.target));
            found.emplace_back(std::move(entry));
        }
        json::Object out;
        out.insert_or_assign("links", std::move(found));
        return out;
    }
    if (const auto* find = std::get_if<std::shared_ptr<const search::FindResult>>(&result)) {
        json::Object out = counts_of((*find)->counts);
        out.insert_or_assign("count", static_cast<std::uint64_t>((*find)->matches.size()));
        json::Array names;
        for (std::size_t i = 0; i < (*find)->matches.size() && i < listed; ++i) {
            const auto& match = (*find)->matches[i];
            names.emplace_back(json::Array{guid_text(match.guid), match.name});
        }
        out.insert_or_assign("elements", std::move(names));
        return out;
    }
    // Only a summary is left here. The reference stays valid because outcome, which holds the
    // shared pointer, lives until the function returns.
    const auto& summary = *std::get<std::shared_ptr<const search::SummaryResult>>(result);
    json::Object out = counts_of(summary.counts);
    json::Array groups;
    for (std::size_t i = 0; i < summary.groups.size() && i < listed; ++i) {
        const auto& group = summary.groups[i];
        // A group without a key is written as null, which keeps it apart from groups whose key is
        // text.
        groups.emplace_back(json::Array{group.key ? json::Value(*group.key) : json::Value(nullptr), group.count});
    }
    out.insert_or_assign("groups", std::move(groups));
    out.insert_or_assign("groups_found", summary.groups_found);
    out.insert_or_assign("other", summary.other);
    return out;
}

}  // namespace reader_probe::element_steps
