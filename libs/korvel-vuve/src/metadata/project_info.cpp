/*
 * Turns the catalog document's XML into a project location and a small project summary. For the
 * location, the path runs from the root through exactly one `ProjectInfo` and one `Place`, whose
 * attributes are parsed one by one. Problems below the root gather in a shared `Issues` list and
 * end up as warning texts, while unparsable XML or a wrong root fails the whole read. The summary
 * parses the same text again by itself and takes the first matching children without reporting
 * anything about them. A catalog without text gives an empty result in both cases.
 */
#include "korvel_vuve/metadata/project_info.hpp"

#include <cmath>

#include "korvel_base/result.hpp"
#include "korvel_base/unicode.hpp"
#include "korvel_vuve/catalog.hpp"
#include "korvel_vuve/xml/values.hpp"

namespace korvel_vuve::metadata {

namespace {

using korvel_base::unicode::trim;

// Built on the first call and then shared, so callers get a reference to one vector and copy it
// into their error.
const std::vector<std::string>& index_path() {
    static const std::vector<std::string> path{std::string(catalog::index_member)};
    return path;
}

// Places the problem at the source range of `concerned`, which for an absent child has to be the
// parent element.
void add_problem(Issues& problems, VuveErrorKind kind, std::string message, xml::Node concerned) {
    VuveError problem = vuve_error(kind, std::move(message));
    problem.path = index_path();
    problem.span = concerned.range();
    problems.push_back(std::move(problem));
}

// NaN has to go here: a test such as `fabs(NaN) > 90` is false, so the range checks of the callers
// would let it through.
std::optional<double> finite_real(std::string_view text) {
    const auto value = xml::parse_real(trim(text));
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

// Splits at the first comma, latitude first. With "48.2, 16.4" the comma is at 4, so the halves
// are "48.2" and " 16.4", and `finite_real` trims the blank from the second. One bad half discards
// the pair.
std::optional<std::pair<double, double>> read_coordinates(std::string_view value) {
    const std::string_view text = trim(value);
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const auto latitude = finite_real(text.substr(0, comma));
    if (!latitude || std::fabs(*latitude) > 90) return std::nullopt;
    const auto longitude = finite_real(text.substr(comma + 1));
    if (!longitude || std::fabs(*longitude) > 180) return std::nullopt;
    return std::pair{*latitude, *longitude};
}

// Accepts 0 to 360 with both ends included; 360 is kept as it is and not folded to 0.
std::optional<double> read_north(std::string_view value) {
    const auto north = finite_real(value);
    if (!north || *north < 0 || *north > 360) return std::nullopt;
    // Negative zero passes the `< 0` test, so it is replaced here by plain zero.
    return *north == 0 ? 0.0 : *north;
}

// The value is in minutes and must stay under a full day either way: 24 * 60 - 1 = 1439. "-90" is
// accepted, "1440" is not.
std::optional<std::int32_t> read_time_zone(std::string_view value) {
    const auto minutes = xml::parse_integer<std::int32_t>(trim(value));
    if (!minutes || *minutes < -1439 || *minutes > 1439) return std::nullopt;
    return minutes;
}

// The match is case-sensitive, so "True" and "1" count as unusable and lead to a problem in
// `read_place_value`.
std::optional<bool> read_summer_time(std::string_view value) {
    const std::string_view text = trim(value);
    if (text == "true") return true;
    if (text == "false") return false;
    return std::nullopt;
}

// Reads one optional attribute of `Place` into `field`; an unusable value adds its problem.
template <class T, class Read>
void read_place_value(xml::Node place, std::string_view name, Read read, std::optional<T>& field, Issues& problems) {
    const auto value = xml::attribute(place, name);
    if (!value) return;
    // An absent attribute has already returned, so an empty `field` after this assignment can only
    // mean that the value was refused.
    field = read(*value);
    if (!field) add_problem(problems, VuveErrorKind::Malformed, "Invalid published Place/@" + std::string(name), place);
}

// The attributes are independent: a refused one leaves its own field empty and adds a problem, and
// reading goes on with the next.
ProjectLocation read_place(xml::Node place, Issues& problems) {
    ProjectLocation location;
    location.calendar = read_project_calendar(place, problems);
    location.day_minute = read_project_day_minute(place, problems);
    read_place_value(place, "coordinates", read_coordinates, location.coordinates, problems);
    read_place_value(place, "northDirection", read_north, location.north_direction, problems);
    read_place_value(place, "timeZone", read_time_zone, location.utc_offset, problems);
    read_place_value(place, "summerTime", read_summer_time, location.summer_time, problems);
    read_place_value(place, "altitude", finite_real, location.altitude, problems);
    // A blank city is treated like an absent one and adds no problem, unlike the attributes above.
    if (const auto city = xml::attribute(place, "city")) {
        const std::string_view text = trim(*city);
        if (!text.empty()) location.city = std::string(xml::limit_chars(text, limits::project_text_chars));
    }
    return location;
}

// The element's text, trimmed and cut to 256 characters; none when nothing is left.
std::optional<std::string> summary_text(std::optional<xml::Node> element) {
    if (!element) return std::nullopt;
    const auto text = xml::element_text(*element);
    if (!text) return std::nullopt;
    const std::string_view trimmed = trim(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(xml::limit_chars(trimmed, limits::project_text_chars));
}

}  // namespace

// No match is reported as `Missing` and two or more as `Ambiguous`; in neither case is one picked.
// The caller gets none and carries on with the problem recorded.
std::optional<xml::Node> single_child(xml::Node parent, std::string_view name, Issues& problems) {
    const auto found = xml::children_named(parent, name);
    if (found.size() == 1) return found.front();
    add_problem(problems, found.empty() ? VuveErrorKind::Missing : VuveErrorKind::Ambiguous,
                "Need one published " + std::string(parent.name()) + "/" + std::string(name) + " for project location",
                parent);
    return std::nullopt;
}

VuveResult<ProjectLocation> read_project_info(const CatalogDocument& catalog) {
    if (!catalog.has_text()) return ProjectLocation{};
    auto document = xml::parse_document(catalog.text, xml::limits::small);
    if (!document) {
        VuveError failure = std::move(document.error());
        failure.path = index_path();
        // A parse failure names the catalog member but carries no span, while the wrong-root
        // failure below points at the root element.
        failure.span.reset();
        return std::unexpected(std::move(failure));
    }
    const xml::Node root = document->root_element();
    if (!xml::is_named(root, "Metadata")) {
        VuveError failure = vuve_error(VuveErrorKind::Unsupported, "Need Metadata XML root for project location");
        failure.path = index_path();
        failure.span = root.range();
        return std::unexpected(std::move(failure));
    }
    Issues problems;
    ProjectLocation location;
    // The steps are nested, so a missing `ProjectInfo` gives one problem and `Place` is not looked
    // for. The location then keeps its defaults.
    if (const auto info = single_child(root, "ProjectInfo", problems))
        if (const auto place = single_child(*info, "Place", problems)) location = read_place(*place, problems);
    // Must come after `read_place`, because assigning its result to `location` would overwrite
    // warnings added earlier. Just the message survives; kind, path and span are dropped.
    for (const VuveError& problem : problems) location.warnings.push_back(problem.message);
    return location;
}

// The root's name is not checked here, so any root is searched and a child that isn't found leaves
// its field empty.
VuveResult<ProjectSummary> project_summary(const CatalogDocument& catalog) {
    if (!catalog.has_text()) return ProjectSummary{};
    auto document = xml::parse_document(catalog.text, xml::limits::small);
    if (!document) {
        VuveError failure = std::move(document.error());
        // Both path and span are removed, so this failure keeps no location, in contrast to
        // `read_project_info`.
        failure.path.clear();
        failure.span.reset();
        return std::unexpected(std::move(failure));
    }
    const xml::Node root = document->root_element();
    ProjectSummary summary;
    summary.hypermodel = summary_text(xml::first_child_named(root, "HyperModel"));
    if (const auto info = xml::first_child_named(root, "ProjectInfo")) {
        summary.project = summary_text(xml::first_child_named(*info, "Project"));
        summary.author = summary_text(xml::first_child_named(*info, "Author"));
    }
    return summary;
}

}  // namespace korvel_vuve::metadata
