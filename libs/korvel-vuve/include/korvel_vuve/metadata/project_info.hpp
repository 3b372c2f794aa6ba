#pragma once
// What the catalog document index.xml says about the project itself: where it lies on Earth and
// when its published sunlight was set (the location, read leniently: an unusable value is
// dropped with a warning and the rest is kept), and the names shown for it (the summary).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvel_vuve/bxcn.hpp"
#include "korvel_vuve/error.hpp"
#include "korvel_vuve/metadata/published_time.hpp"
#include "korvel_vuve/project.hpp"
#include "korvel_vuve/xml/document.hpp"

namespace korvel_vuve::metadata {

namespace limits {
inline constexpr std::size_t project_text_chars = 256;
}  // namespace limits

struct ProjectLocation {
    std::optional<std::pair<double, double>> coordinates;  // latitude, longitude in degrees
    std::optional<double> north_direction;                 // degrees, 0..360
    std::optional<double> altitude;                        // as published
    std::vector<std::string> warnings;                     // in the order met
    std::optional<std::string> city;
    std::optional<std::int32_t> utc_offset;  // minutes
    std::optional<CalendarDateTime> calendar;
    std::optional<DayMinute> day_minute;
    std::optional<bool> summer_time;
    bool operator==(const ProjectLocation&) const = default;
};

struct ProjectSummary {
    std::optional<std::string> hypermodel;
    std::optional<std::string> project;
    std::optional<std::string> author;
    bool operator==(const ProjectSummary&) const = default;
};

// The location from the project's catalog text; a container or a bare legacy model keeps none,
// which gives an empty location. Fails only when the text cannot be read or its root is not
// `Metadata`.
VuveResult<ProjectLocation> read_project_info(const CatalogDocument& catalog);
inline VuveResult<ProjectLocation> read_project_info(const VuveDocument& document) {
    return read_project_info(document.opened.catalog_document);
}

// The hypermodel's, the project's and the author's names, each trimmed and at most 256
// characters; any root name is accepted.
VuveResult<ProjectSummary> project_summary(const CatalogDocument& catalog);
inline VuveResult<ProjectSummary> project_summary(const VuveDocument& document) {
    return project_summary(document.opened.catalog_document);
}

// The only child of `parent` named `name`; none after adding a problem (Missing, or Ambiguous
// when repeated) to `problems`.
std::optional<xml::Node> single_child(xml::Node parent, std::string_view name, Issues& problems);

}  // namespace korvel_vuve::metadata
