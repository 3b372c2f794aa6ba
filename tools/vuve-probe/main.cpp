// vuve-probe: a developer tool that reads what a project publishes about itself and its models
// through the content layer and prints it as one JSON line.
//
//     vuve-probe project-info FILE        the location: site, north, UTC offset, calendar, warnings
//     vuve-probe summary FILE             the hypermodel's, the project's and the author's names
//     vuve-probe previews FILE            the preview pictures offered, with their members
//     vuve-probe publication FILE ROW     a model's publication fields and stories
//     vuve-probe stories FILE ROW         a model's stories
//     vuve-probe element FILE ROW GUID    one element's properties, with its unexpected content
//     vuve-probe models-of FILE GUID      the models that publish an element
//
// A failure prints its text instead and exits 1; a usage error exits 2.

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_app/failure.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_base/result.hpp"
#include "korvel_vuve/metadata/previews.hpp"
#include "runtime/catalog.hpp"

namespace {

namespace json = korvel_base::json;
namespace metadata = korvel_vuve::metadata;
using korvel_app::failure::Failure;

// Wraps a string literal, so the view's data is null-terminated; main passes data() straight to
// fputs and depends on that. Text assembled at run time would need another way of printing.
constexpr std::string_view usage =
    "usage: vuve-probe project-info FILE | summary FILE | previews FILE | publication FILE ROW | stories FILE ROW |\n"
    "       element FILE ROW GUID | models-of FILE GUID\n";

// The parsed command line that parse fills and answer reads. A field the command does not take
// keeps its initial value, so row is 0 for summary or models-of; such a value means "not given",
// not the first row.
struct Request {
    std::string command;
    std::string file;
    std::uint64_t row = 0;
    korvel_vuve::Guid guid;
};

// Accepts a decimal number only when it fills the whole argument. from_chars skips no spaces and
// takes no sign for an unsigned type, so "12" gives 12, while "", "-1", " 3" and a value above 64
// bits report an error. "12x" parses as 12 but stops before the end, which the second test
// refuses.
std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The arguments each command takes after FILE: a row, a GUID, or both.
std::optional<Request> parse(const std::vector<std::string_view>& args) {
    // The command and FILE are needed by each command, and args[0] and args[1] are read right
    // below.
    if (args.size() < 2) return std::nullopt;
    Request request{.command = std::string(args[0]), .file = std::string(args[1])};
    const std::string_view c = args[0];
    const bool takes_row = c == "publication" || c == "stories" || c == "element";
    const bool takes_guid = c == "element" || c == "models-of";
    // Unknown commands must be refused here, because answer has no branch of its own for them.
    if (!takes_row && !takes_guid && c != "project-info" && c != "summary" && c != "previews") return std::nullopt;
    // The count must match exactly, so a surplus argument is a usage error too: summary needs 2,
    // stories and models-of need 3, element needs 4. This also keeps the args[next] reads below in
    // bounds.
    if (args.size() != std::size_t{2} + (takes_row ? 1 : 0) + (takes_guid ? 1 : 0)) return std::nullopt;
    std::size_t next = 2;
    if (takes_row) {
        // The increment moves next past the row, so element reads its GUID from args[3], while
        // models-of, which has no row, reads it from args[2].
        const auto row = number(args[next++]);
        if (!row) return std::nullopt;
        request.row = *row;
    }
    if (takes_guid) {
        const auto guid = korvel_vuve::Guid::parse(args[next]);
        if (!guid) return std::nullopt;
        request.guid = *guid;
    }
    return request;
}

// Turns an absent value into JSON null, so the callers below can insert their keys unconditionally
// and a reader of the line can tell "not published" from an empty string or 0.
template <class T>
json::Value optional_value(const std::optional<T>& value) {
    if (!value) return nullptr;
    return json::Value(*value);
}

// Keeps the path as an array of segments instead of joining them, so no separator has to be chosen
// or escaped.
json::Array path_of(const std::vector<std::string>& path) {
    json::Array out;
    for (const std::string& segment : path) out.emplace_back(segment);
    return out;
}

// Produces the same set of keys for any location: missing values, the calendar and day_minute
// included, become null, and warnings is an empty array when there are none.
json::Value location_of(const metadata::ProjectLocation& location) {
    json::Object out;
    // The pair is printed in stored order, first then second; a published "48.5,2.25" comes out as
    // [48.5,2.25].
    if (location.coordinates) {
        json::Array pair;
        pair.emplace_back(location.coordinates->first);
        pair.emplace_back(location.coordinates->second);
        out.insert_or_assign("coordinates", std::move(pair));
    } else {
        out.insert_or_assign("coordinates", nullptr);
    }
    out.insert_or_assign("north_direction", optional_value(location.north_direction));
    out.insert_or_assign("altitude", optional_value(location.altitude));
    out.insert_or_assign("city", optional_value(location.city));
    out.insert_or_assign("utc_offset", optional_value(location.utc_offset));
    out.insert_or_assign("summer_time", optional_value(location.summer_time));
    // c refers to the optional itself and the condition tests whether it holds a value, so c-> is
    // valid only inside this branch. day_minute below works the same way.
    if (const auto& c = location.calendar) {
        json::Object calendar;
        calendar.insert_or_assign("year", c->year);
        calendar.insert_or_assign("month", c->month);
        calendar.insert_or_assign("day", c->day);
        calendar.insert_or_assign("hour", c->hour);
        calendar.insert_or_assign("minute", c->minute);
        calendar.insert_or_assign("second", c->second);
        out.insert_or_assign("calendar", std::move(calendar));
    } else {
        out.insert_or_assign("calendar", nullptr);
    }
    if (const auto& d = location.day_minute) {
        json::Object day;
        day.insert_or_assign("day_of_year", d->day_of_year);
        day.insert_or_assign("minute_of_day", d->minute_of_day);
        out.insert_or_assign("day_minute", std::move(day));
    } else {
        out.insert_or_assign("day_minute", nullptr);
    }
    json::Array warnings;
    for (const std::string& warning : location.warnings) warnings.emplace_back(warning);
    out.insert_or_assign("warnings", std::move(warnings));
    return out;
}

// A project without any summary prints the same line as one whose three names are all absent:
// value_or supplies an empty ProjectSummary, and each name then becomes null.
json::Value summary_of(const std::optional<metadata::ProjectSummary>& summary) {
    json::Object out;
    const metadata::ProjectSummary names = summary.value_or(metadata::ProjectSummary{});
    out.insert_or_assign("hypermodel", optional_value(names.hypermodel));
    out.insert_or_assign("project", optional_value(names.project));
    out.insert_or_assign("author", optional_value(names.author));
    return out;
}

// Shared by the publication and stories commands, so both print stories in the same shape and in
// the order the content layer returned them.
json::Array stories_of(const std::vector<metadata::Story>& stories) {
    json::Array out;
    for (const metadata::Story& story : stories) {
        json::Object entry;
        entry.insert_or_assign("name", story.name);
        entry.insert_or_assign("number", story.number);
        out.emplace_back(std::move(entry));
    }
    return out;
}

json::Value publication_of(const metadata::Publication& publication) {
    json::Object out;
    out.insert_or_assign("converter_version", optional_value(publication.converter_version));
    out.insert_or_assign("authoring_version", optional_value(publication.authoring_version));
    out.insert_or_assign("restricted_navigation", optional_value(publication.restricted_navigation));
    out.insert_or_assign("stories", stories_of(publication.stories));
    return out;
}

// Builds from the inside out: entries go into their block, blocks into the element, each finished
// part moved into its parent. The blocks and extra arrays are present even when empty.
json::Value element_of(const metadata::ElementProperties& element) {
    json::Object out;
    out.insert_or_assign("id", element.id.text());
    out.insert_or_assign("name", element.name);
    out.insert_or_assign("layer", element.layer);
    out.insert_or_assign("floor_number", element.floor_number);
    out.insert_or_assign("type", element.type);
    json::Array blocks;
    for (const metadata::PropertyBlock& block : element.blocks) {
        json::Array entries;
        for (const metadata::PropertyEntry& entry : block.entries) {
            json::Object e;
            e.insert_or_assign("key", entry.key);
            e.insert_or_assign("value", entry.value);
            e.insert_or_assign("unit", entry.unit);
            entries.emplace_back(std::move(e));
        }
        json::Object b;
        b.insert_or_assign("name", block.name);
        b.insert_or_assign("entries", std::move(entries));
        blocks.emplace_back(std::move(b));
    }
    out.insert_or_assign("blocks", std::move(blocks));
    // Content the element carried beyond the known fields, given as raw XML text with the place it
    // was found; a stray color attribute on the element appears as location "Elem" with its
    // attribute text.
    json::Array extra;
    for (const metadata::ExtraFragment& fragment : element.extra_fragments) {
        json::Object f;
        f.insert_or_assign("location", fragment.location);
        f.insert_or_assign("xml", fragment.xml);
        extra.emplace_back(std::move(f));
    }
    out.insert_or_assign("extra", std::move(extra));
    return out;
}

// Prints to standard output, where a result would have gone, so a caller must look at the exit
// code to tell the two apart. The returned 1 becomes that exit code.
int failed(const korvel_content::ContentError& error) {
    std::printf("%s\n", Failure::from_content_error(error).fmt().c_str());
    return 1;
}

// The line for the request, or the failure that stopped it.
korvel_content::ContentResult<json::Value> answer(const runtime::Document& document, const Request& request) {
    // Each TRY either yields the value or returns its error from answer at once, so no partly
    // built object reaches main. The first five commands return directly; previews and models-of
    // continue below because they work on the project itself.
    const std::string_view c = request.command;
    if (c == "project-info") return location_of(TRY(document.project_info()));
    if (c == "summary") return summary_of(TRY(document.project_summary()));
    if (c == "publication") return publication_of(TRY(document.publication_entries(request.row)));
    // Reads the same entries as publication and keeps only the stories, wrapped in an object so
    // that the line is still a JSON object.
    if (c == "stories") {
        json::Object out;
        out.insert_or_assign("stories", stories_of(TRY(document.publication_entries(request.row)).stories));
        return out;
    }
    if (c == "element") return element_of(TRY(document.element_metadata(request.row, request.guid)));

    const korvel_vuve::VuveProject* project = TRY(document.vuve_project());
    json::Object out;
    if (c == "previews") {
        json::Array previews;
        for (const metadata::PreviewCandidate& candidate : metadata::list_previews(*project)) {
            json::Object entry;
            entry.insert_or_assign("label", candidate.label);
            // The candidate holds an index into the opened project's member list, not a path, so
            // it must be looked up in the same project that list_previews was given.
            entry.insert_or_assign("member", path_of(project->opened.members[candidate.member].path));
            previews.emplace_back(std::move(entry));
        }
        out.insert_or_assign("previews", std::move(previews));
    } else {
        // Reached by models-of alone, since parse has refused other names. A new command needs its
        // own branch above, or it would be answered as models-of with an unset GUID.
        const korvel_vuve::NeverCancelled never;
        const auto models = metadata::find_element_models(*project, request.guid, never);
        // The search reports its own error type, so it is converted by hand to the one answer
        // returns. An element that no model publishes arrives here as an error, not as an empty
        // list.
        if (!models) return std::unexpected(korvel_content::error_report(models.error()));
        json::Array list;
        for (std::uint64_t model : models->models) list.emplace_back(model);
        out.insert_or_assign("models", std::move(list));
        // The models skipped because their element documents cannot be listed, by their failure.
        if (!models->unavailable.empty()) {
            // Unlike the null-valued keys elsewhere, "unavailable" is left out when no model was
            // skipped. Its presence tells the reader that the models list may be incomplete.
            json::Array skipped;
            for (const korvel_vuve::VuveError& failure : models->unavailable)
                skipped.emplace_back(korvel_content::error_report(failure).message);
            out.insert_or_assign("unavailable", std::move(skipped));
        }
    }
    // Comes after the last read through the project pointer and before the result is handed back;
    // if it fails, the object built above is dropped and the failure is printed instead.
    TRY(document.revalidate());
    return out;
}

}  // namespace

// Parsing comes before opening, so a usage error is reported without touching the file. The views
// in args point into argv, which lives as long as the process.
int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto request = parse(args);
    if (!request) {
        std::fputs(usage.data(), stderr);
        return 2;
    }
    auto document = runtime::open_catalog(request->file);
    if (!document) {
        // Opening yields an error that formats itself, so it does not pass through failed, which
        // takes a ContentError.
        std::printf("%s\n", document.error().fmt().c_str());
        return 1;
    }
    // The whole value is built before anything is printed, so standard output holds either one
    // complete JSON line or one failure text.
    const auto line = answer(*document, *request);
    if (!line) return failed(line.error());
    std::printf("%s\n", json::to_text(*line).c_str());
    return 0;
}
