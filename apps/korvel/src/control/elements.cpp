/*
 * Answers agent requests about elements and about the open project, turning the application's
 * state and search results into JSON replies or refusal texts. find, summarize and element share
 * one path: the session number is checked first, the request is then built and passed to query(),
 * and the typed result is written out by the JSON helpers. While the work is pending, query()
 * yields a loading reply that the three pass on unchanged, so an agent repeats the same request
 * until the result is there. element_links and project_info also read the open document, under the
 * project session's lock. show_in_3d instead runs an application command, checks that it took
 * effect and opens an operation that waits for the model.
 */
#include "control/elements.hpp"

#include <algorithm>
#include <variant>

#include "control/actions.hpp"
#include "control/element.hpp"
#include "control/json.hpp"
#include "control/operations.hpp"
#include "control/sheet_links.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_app/element_links.hpp"

namespace control::elements {

namespace {

using korvel_base::json::Array;
using korvel_base::json::Object;
using korvel_base::json::Value;
using korvel_app::application::Application;
namespace search = korvel_app::application::element_search;
namespace work = korvel_app::application::work;
namespace links = korvel_app::element_links;

// Copies the text into an owned string; the returned std::unexpected converts to Result as well as
// to other std::expected types with a string error.
std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

// A session number is the document revision the agent was working with. With no document open each
// number is refused, whatever the revision field holds, and a number from an earlier revision no
// longer matches once the revision has changed.
bool session_is_current(const Application& app, std::uint64_t session) {
    const auto& reading = app.reading();
    return reading.document_open() && reading.document_revision == session;
}


// Writes an absent value as null rather than leaving its key out, so a reply keeps the same keys
// whether or not the model publishes the value.
template <class T>
Value optional_value(const std::optional<T>& value) {
    // Both branches must be spelled as Value, because the conditional operator needs one common
    // type for the value and for nullptr.
    return value ? Value(*value) : Value(nullptr);
}

// The answer of the current element query, or what replaces it in the reply: loading, or the
// failure's text.
using Outcome = std::variant<Value, search::SearchResult>;
// Sorts the work module's answer into three cases: pending becomes a ready-made loading reply, a
// failure becomes the error text, and a result is moved out for the caller to unpack. Callers test
// for Value first; after that the std::get of SearchResult in them cannot meet the other
// alternative.
std::expected<Outcome, std::string> query(Application& app, const search::ElementSearch& request) {
    auto outcome = work::element_query(app, request);
    if (std::holds_alternative<work::Pending>(outcome)) return Outcome(json::loading_reply());
    if (auto* failed = std::get_if<korvel_app::failure::Failure>(&outcome)) return std::unexpected(failed->fmt());
    return Outcome(std::move(std::get<search::SearchResult>(outcome)));
}

Value facts_value(std::span<const links::ElementFact> facts) {
    Array out;
    out.reserve(facts.size());
    for (const auto& fact : facts) out.push_back(element::fact_object(fact));
    return out;
}

// The layout identity that sheet entry `entry` publishes: its layout's member identity, unless
// the sheet is drawn from a direct view; none for other entries and other documents.
std::optional<std::array<std::uint8_t, 16>> published_layout(const korvel_content::lib::VuveProject* project,
                                                               std::uint64_t entry) {
    // The entry number comes from element_links as a position in the document's catalog and is
    // used here as an index into opened.entries, so the match relies on both lists having the same
    // order. The bound check covers a catalog that is longer.
    if (!project || entry >= project->opened.entries.size()) return std::nullopt;
    const auto* sheet = project->opened.entries[entry].content.sheet();
    // publisher_item is an optional index into publisher_items, so it is checked for presence
    // before it is read, and for range before it is used.
    if (!sheet || !sheet->publisher_item || *sheet->publisher_item >= project->opened.publisher_items.size())
        return std::nullopt;
    const auto& record = project->opened.publisher_items[*sheet->publisher_item].record;
    // A sheet drawn from a direct view has a record too, but its identity does not name a layout;
    // returning it could make a layout link match the wrong kind of sheet.
    if (!record || record->is_view) return std::nullopt;
    return record->member_identity.bytes;
}

}  // namespace

// Seven keys at most: six are written for each match and "property" is added only when the match
// carries one. Its absence is therefore different from the null that an unpublished floor, layer,
// storey or type gets.
Value match_json(const search::ElementMatch& match) {
    Object out;
    out.reserve(7);
    out.insert_or_assign("element", json::element_identity(match.guid));
    out.insert_or_assign("floor", optional_value(match.floor));
    out.insert_or_assign("layer", optional_value(match.layer));
    out.insert_or_assign("name", match.name);
    if (match.property) {
        Object property;
        property.reserve(3);
        property.insert_or_assign("block", match.property->group);
        property.insert_or_assign("unit", match.property->unit);
        property.insert_or_assign("value", match.property->value);
        out.insert_or_assign("property", std::move(property));
    }
    out.insert_or_assign("storey", optional_value(match.storey));
    out.insert_or_assign("type", optional_value(match.type));
    return out;
}

Value storeys_json(std::span<const search::StoreyEntry> storeys) {
    Array out;
    out.reserve(storeys.size());
    for (const auto& storey : storeys) {
        Object row;
        row.reserve(2);
        row.insert_or_assign("floor", storey.floor);
        row.insert_or_assign("name", storey.name);
        out.emplace_back(std::move(row));
    }
    return out;
}

// Written from the group's map of sums, one row per unit, so amounts in different units are never
// added together. A group without sums gives an empty array.
Value unit_sums_json(const search::SummaryGroup& group) {
    Array out;
    out.reserve(group.sums.size());
    // The map keeps its units in byte order.
    for (const auto& [unit, sum] : group.sums) {
        Object row;
        row.reserve(3);
        row.insert_or_assign("total", Value(sum.sum));
        row.insert_or_assign("unit", unit);
        // "values" is the number of values behind the total, not a list of them.
        row.insert_or_assign("values", sum.count);
        out.emplace_back(std::move(row));
    }
    return out;
}

Value groups_json(std::span<const search::SummaryGroup> groups) {
    Array out;
    out.reserve(groups.size());
    for (const auto& group : groups) {
        Object row;
        row.reserve(5);
        row.insert_or_assign("count", group.count);
        // A group without a key is written with null as its name, which keeps it apart from a
        // group whose key is an empty text.
        row.insert_or_assign("group", optional_value(group.key));
        row.insert_or_assign("missing", group.missing);
        row.insert_or_assign("sums", unit_sums_json(group));
        row.insert_or_assign("unparsed", json::string_array(group.samples));
        out.emplace_back(std::move(row));
    }
    return out;
}

// The page is cut from the complete match list on each call, so paging through the same search
// only changes offset and limit; neither is part of the query passed to the application.
Result find(Application& app, const korvel_control::Command::FindElements& op) {
    if (!session_is_current(app, op.session)) return fail(control::texts::stale_session);
    // Checked before the query, since a new request would replace the application's current one.
    // The offset can only be checked later, once the number of matches is known.
    if (op.limit == 0 || op.limit > control::limits::page) return fail(texts::page_limit);
    const search::ElementQuery element_query{op.kind, op.name, op.storey, op.property, op.value, op.floor, op.model};
    auto outcome = query(app, search::search::Find{element_query});
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    // A Value here is the loading reply, which is a successful answer and goes to the agent as it
    // is.
    if (auto* reply = std::get_if<Value>(&*outcome)) return std::move(*reply);
    // The search result can hold the answer to another kind of request, and the shared pointer
    // itself can be null; both are refused before the dereference below.
    const auto* found = std::get_if<std::shared_ptr<const search::FindResult>>(&std::get<search::SearchResult>(*outcome));
    if (!found || !*found) return fail(texts::unexpected_answer);
    // The reference stays valid because outcome keeps the shared pointer until the function
    // returns.
    const search::FindResult& result = **found;
    const std::size_t total = result.matches.size();
    // An offset equal to the total is accepted and gives an empty page, so an agent stepping by
    // full pages ends without an error. It also keeps the subtraction in the next step from
    // wrapping below zero.
    if (op.offset > total) return fail(texts::page_offset);
    // The limit is cut to what remains after the offset. With 250 matches, offset 200 and limit
    // 100, the remainder is 50, so end is 250 and the page holds matches 200 to 249. Adding the
    // full limit first could pass the end of the list.
    const std::size_t end = op.offset + std::min<std::size_t>(op.limit, total - op.offset);
    Array entries;
    entries.reserve(end - op.offset);
    for (std::size_t i = op.offset; i < end; ++i) entries.push_back(match_json(result.matches[i]));
    Object out;
    out.reserve(10);
    out.insert_or_assign("complete", result.counts.complete);
    out.insert_or_assign("entries", std::move(entries));
    out.insert_or_assign("fields", texts::search_fields);
    out.insert_or_assign("not_elements", result.counts.not_elements);
    out.insert_or_assign("offset", static_cast<std::uint64_t>(op.offset));
    out.insert_or_assign("scanned", result.counts.scanned);
    out.insert_or_assign("status", "ready");
    out.insert_or_assign("storeys", storeys_json(result.storeys));
    out.insert_or_assign("total", static_cast<std::uint64_t>(total));
    out.insert_or_assign("unreadable", result.counts.unreadable);
    return Value(std::move(out));
}

// Works like find, but has no pages: the whole list of groups in the result is written in one
// reply.
Result summarize(Application& app, std::uint64_t session, const search::ElementQuery& element_query,
                 const SummaryGrouping& grouping, const std::optional<std::string>& sum) {
    if (!session_is_current(app, session)) return fail(control::texts::stale_session);
    // The last two fields are the grouping and its property, both empty until the visit below
    // fills them.
    search::search::Summarize request{element_query, sum, std::nullopt, std::nullopt};
    // Maps the control-side grouping to the search's own enumeration; only ByProperty also carries
    // a property to group by. There is no final else, so an alternative added to SummaryGrouping
    // without a branch here would still compile and leave group_by empty.
    std::visit(
        [&](const auto& g) {
            using T = std::decay_t<decltype(g)>;
            using By = search::search::GroupBy;
            if constexpr (std::is_same_v<T, grouping::ByType>) request.group_by = By::Type;
            else if constexpr (std::is_same_v<T, grouping::ByName>) request.group_by = By::Name;
            else if constexpr (std::is_same_v<T, grouping::ByFloor>) request.group_by = By::Floor;
            else if constexpr (std::is_same_v<T, grouping::ByProperty>) {
                request.group_by = By::Property;
                request.group_property = g.property;
            }
        },
        grouping);
    auto outcome = query(app, request);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    if (auto* reply = std::get_if<Value>(&*outcome)) return std::move(*reply);
    const auto* summary =
        std::get_if<std::shared_ptr<const search::SummaryResult>>(&std::get<search::SearchResult>(*outcome));
    if (!summary || !*summary) return fail(texts::unexpected_answer);
    const search::SummaryResult& result = **summary;
    Object out;
    out.reserve(11);
    out.insert_or_assign("complete", result.counts.complete);
    out.insert_or_assign("distinct_groups", result.groups_found);
    out.insert_or_assign("fields", texts::summary_fields);
    out.insert_or_assign("groups", groups_json(result.groups));
    // Only reported here as information for the agent; no group is cut in this function.
    out.insert_or_assign("max_groups", limits::max_groups);
    out.insert_or_assign("not_elements", result.counts.not_elements);
    out.insert_or_assign("scanned", result.counts.scanned);
    out.insert_or_assign("status", "ready");
    out.insert_or_assign("storeys", storeys_json(result.storeys));
    out.insert_or_assign("ungrouped", result.other);
    out.insert_or_assign("unreadable", result.counts.unreadable);
    return Value(std::move(out));
}

Value properties_json(std::span<const links::Property> properties) {
    Array out;
    out.reserve(properties.size());
    for (const auto& property : properties) {
        Object row;
        row.reserve(3);
        row.insert_or_assign("key", property.key);
        row.insert_or_assign("unit", property.unit);
        row.insert_or_assign("value", property.value);
        out.emplace_back(std::move(row));
    }
    return out;
}


Value blocks_json(std::span<const links::PropertyGroup> blocks) {
    Array out;
    out.reserve(blocks.size());
    for (const auto& block : blocks) {
        Object row;
        row.reserve(2);
        row.insert_or_assign("name", block.name);
        row.insert_or_assign("properties", properties_json(block.properties));
        out.emplace_back(std::move(row));
    }
    return out;
}

// Leaves out the links because they need the open document and can fail, while this conversion
// needs the record alone. Floor, layer and type come from the optional model part of the record,
// so they are null together when it is absent.
Value element_json(const links::ElementRecord& record) {
    Object out;
    // Eight keys are written here; the ninth place is for "links", which element() adds
    // afterwards.
    out.reserve(9);
    out.insert_or_assign("blocks", blocks_json(record.groups));
    out.insert_or_assign("element", json::element_identity(record.guid));
    out.insert_or_assign("face", facts_value(record.face_facts));
    out.insert_or_assign("facts", facts_value(record.facts));
    out.insert_or_assign("floor", record.model ? Value(record.model->floor) : Value(nullptr));
    out.insert_or_assign("layer", record.model ? Value(record.model->layer) : Value(nullptr));
    out.insert_or_assign("name", record.name);
    out.insert_or_assign("type", record.model ? Value(record.model->type) : Value(nullptr));
    return out;
}

// Reads the links from the record, then resolves layout links against the open document. One lock
// is held for all rows, so they are resolved against the same catalog.
Result element_links(const Application& app, const links::ElementRecord& record) {
    // Done before the lock is taken, since it needs only the record.
    const std::vector<links::ElementLink> found = links::extract_links(record);
    if (!app.reading().document_open()) return fail(texts::no_project);
    const auto session = app.reader->session();
    if (!session) return fail(texts::no_project);
    // The guard must live until the return: document, catalog and the project pointer all refer to
    // what it protects.
    auto guard = session->lock();
    if (!guard) return fail(texts::session_unavailable);
    const auto& document = **guard;
    const auto& catalog = document.catalog();
    const auto project = document.vuve_project();
    // Null when the document has no VUVe project. published_layout then finds nothing, and a
    // layout link is still listed, with no entries and a reason.
    const korvel_content::lib::VuveProject* vuve = project ? *project : nullptr;
    Array out;
    out.reserve(found.size());
    for (const links::ElementLink& link : found) {
        Object row;
        // Four keys are common to all links; a layout link adds five more, which makes nine.
        row.reserve(9);
        row.insert_or_assign("address", link.address);
        row.insert_or_assign("block", link.group);
        row.insert_or_assign("key", link.key);
        row.insert_or_assign("text", link.label);
        std::visit(
            [&](const auto& target) {
                using T = std::decay_t<decltype(target)>;
                if constexpr (std::is_same_v<T, links::target::Web>) {
                    row.insert_or_assign("kind", "web");
                } else if constexpr (std::is_same_v<T, links::target::Layout>) {
                    Array entries;
                    // Walks the whole catalog for each layout link, as several sheets can publish
                    // one layout. If the sheets at positions 2 and 5 do, entries is [2, 5] and
                    // reason is null. A sheet with no published layout gives an empty optional,
                    // which never equals an identity.
                    for (std::uint64_t i = 0; i < catalog.size(); ++i)
                        if (catalog[i].kind == korvel_content::lib::CatalogItem::Kind::Sheet &&
                            published_layout(vuve, i) == target.layout)
                            entries.emplace_back(i);
                    // Must be read before entries is moved into the row; afterwards the array no
                    // longer tells whether a sheet was found.
                    const bool none = entries.empty();
                    row.insert_or_assign("entries", std::move(entries));
                    row.insert_or_assign("hypermodel", optional_value(target.hypermodel));
                    row.insert_or_assign("kind", "layout");
                    row.insert_or_assign("layout", json::element_identity(target.layout));
                    row.insert_or_assign("reason", none ? Value(texts::no_layout_sheet) : Value(nullptr));
                } else {
                    row.insert_or_assign("kind", "unsupported");
                    row.insert_or_assign("reason", target.message);
                }
            },
            link.target);
        out.emplace_back(std::move(row));
    }
    return Value(std::move(out));
}

Result element(Application& app, const korvel_control::Command::Element& op) {
    if (!session_is_current(app, op.session)) return fail(control::texts::stale_session);
    // Parsed before the query, so that a malformed identity is refused without replacing the
    // application's current request.
    auto guid = element::parse_guid(op.element);
    if (!guid) return std::unexpected(std::move(guid.error()));
    auto outcome = query(app, search::search::Element{*guid, op.model});
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    if (auto* reply = std::get_if<Value>(&*outcome)) return std::move(*reply);
    // Points into outcome, as does the record taken from it later, so outcome has to outlive both.
    const auto* state = std::get_if<links::ElementReply>(&std::get<search::SearchResult>(*outcome));
    if (!state) return fail(texts::unexpected_answer);
    Object out;
    if (const auto* missing = std::get_if<links::reply::Missing>(state)) {
        out.insert_or_assign("reason", missing->text);
        out.insert_or_assign("status", "missing");
        return Value(std::move(out));
    }
    // This failure belongs to the element's own answer and is reported as a reply with a status,
    // whereas a failure of the query itself was returned above as an error.
    if (const auto* failed = std::get_if<links::reply::Failed>(state)) {
        out.insert_or_assign("error", failed->failure.fmt());
        out.insert_or_assign("status", "failed");
        return Value(std::move(out));
    }
    const links::ElementRecord* record = links::record_of(*state);
    if (!record) {
        // A read by identity never answers "nothing under the point"; should it, the element has
        // no record to show.
        out.insert_or_assign("reason", "The model publishes no information for this element");
        out.insert_or_assign("status", "missing");
        return Value(std::move(out));
    }
    Value details = element_json(*record);
    auto found_links = element_links(app, *record);
    // If the links cannot be resolved, the whole request is refused rather than answered with a
    // partial element.
    if (!found_links) return std::unexpected(std::move(found_links.error()));
    // if_object() is dereferenced without a check because element_json always returns an object.
    details.if_object()->insert_or_assign("links", std::move(*found_links));
    out.reserve(4);
    out.insert_or_assign("element", std::move(details));
    out.insert_or_assign("fields", texts::search_fields);
    out.insert_or_assign("links", texts::links_note);
    out.insert_or_assign("status", "ready");
    return Value(std::move(out));
}

Result project_info(const Application& app, const korvel_control::Command::ProjectInfo& op) {
    if (!session_is_current(app, op.session)) return fail(control::texts::stale_session);
    const auto session = app.reader->session();
    if (!session) return fail(texts::session_unavailable);
    // Both are filled inside the locked block below. Each failure there returns at once, so kind
    // is not read before it has been set.
    std::optional<korvel_vuve::metadata::ProjectSummary> summary;
    korvel_content::lib::SourceKind kind;
    {
        auto guard = session->lock();
        if (!guard) return fail(texts::session_unavailable);
        auto read = (**guard).project_summary();
        if (!read) return std::unexpected(korvel_app::failure::Failure::from_content_error(read.error()).fmt());
        summary = std::move(*read);
        kind = (**guard).kind();
    }
    // Three independent counters: an entry that is none of the three kinds adds only to the total,
    // so the three numbers need not add up to it.
    std::uint64_t folders = 0, models = 0, sheets = 0;
    const auto& catalog = app.reading().catalog;
    for (const auto& entry : catalog) {
        folders += entry.group ? 1 : 0;
        models += entry.model ? 1 : 0;
        sheets += entry.sheet ? 1 : 0;
    }
    Object entries;
    entries.reserve(4);
    entries.insert_or_assign("folders", folders);
    entries.insert_or_assign("models", models);
    entries.insert_or_assign("sheets", sheets);
    entries.insert_or_assign("total", static_cast<std::uint64_t>(catalog.size()));
    using Kind = korvel_content::lib::SourceKind;
    // Each kind other than Vuve and SketchUp is reported as "pdf", so a new source kind needs its
    // own case here.
    const std::string_view format = kind == Kind::Vuve ? "vuve" : kind == Kind::SketchUp ? "sketchup" : "pdf";
    // Takes a pointer to a summary field, so one helper serves author, project and title. The
    // result is null both when the document has no summary and when that one field is absent.
    const auto text = [&](auto member) -> Value {
        if (!summary) return nullptr;
        return optional_value((*summary).*member);
    };
    using Summary = korvel_vuve::metadata::ProjectSummary;
    Object out;
    out.reserve(7);
    out.insert_or_assign("author", text(&Summary::author));
    out.insert_or_assign("entries", std::move(entries));
    out.insert_or_assign("format", format);
    out.insert_or_assign("hint", texts::project_hint);
    // A missing name is written as an empty text, unlike the null used for the summary fields.
    out.insert_or_assign("name", app.reader->project_name().value_or(std::string()));
    out.insert_or_assign("project", text(&Summary::project));
    out.insert_or_assign("title", text(&Summary::hypermodel));
    return Value(std::move(out));
}

// Runs the command first and then judges it by the application's state: the operation is opened
// only if the pending focus is for this element, in the expected model, in the current load.
Result show_in_3d(ControlState& control, Application& app, UiPort& ui, const HostRecord& host,
                  const korvel_control::Command::ShowElementIn3d& op) {
    if (auto active = require_active_sheet(app, op.session, op.occurrence); !active)
        return std::unexpected(std::move(active.error()));
    const korvel_app::application::ElementInfo* info = app.sheet_part_a();
    if (!info) return fail(texts::no_element_info);
    // Works out which model the application should pick: the requested one, or else the first that
    // describes the element. With no request and models 4 and 7, target is 4. An element described
    // by no model is refused unless the request names one.
    std::uint64_t target = 0;
    if (op.model)
        target = *op.model;
    else if (!info->models.empty())
        target = info->models.front();
    else
        return fail(texts::no_element_info);
    // Copied by value before the command runs, because info points into application state that the
    // command may change.
    const korvel_app::sheet::Guid guid = info->guid;
    // The flag tells a requested model 0 from no request, where 0 is only a filler. The target
    // worked out above is not passed on, so the application makes its own choice and the check
    // below compares the two.
    app.execute(korvel_app::application::commands::ShowElementIn3d{op.model.has_value(), op.model.value_or(0)});
    const auto& pending = app.pending_focus;
    const auto& reading = app.reading();
    // A notice, no pending focus, or one left from another load, element or model means that this
    // request did not take hold; waiting on it would follow the wrong event.
    if (app.notice() || !pending || pending->load_generation != reading.load_generation || pending->element != guid ||
        pending->model != target)
        return std::unexpected(refusal_text(app));
    Expectation expectation;
    expectation.awaiting = true;
    expectation.expects_session = true;
    expectation.session = op.session;
    expectation.kind = 0;
    // Holds the target model, not the sheet occurrence in op.occurrence, because the operation
    // waits for the model to be shown.
    expectation.occurrence = target;
    return open_operation(control, app, ui, host, expectation);
}

}  // namespace control::elements
