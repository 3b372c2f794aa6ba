#pragma once
// Elements for agents: the search of a model's published elements with its pages, the summary
// of the matches by group with per-unit sums, one element's published information with its
// facts and links, the project's identity, and showing an element of the displayed sheet in 3D.
// Search, summary and element reads share the application's one current element query: a new
// request answers {"status": "loading"} until its work has ended, the identical one then gets the
// answer, and any other replaces it.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "control/control.hpp"
#include "control/summary_grouping.hpp"
#include "korvel_app/application/element_search.hpp"
#include "korvel_base/json_value.hpp"
#include "korvel_control/command.hpp"

namespace korvel_app::application {
class Application;
}

namespace control::elements {

namespace texts {
inline constexpr std::string_view page_limit = "Page limit must be 1..100";
inline constexpr std::string_view page_offset = "Page offset exceeds the matches";
inline constexpr std::string_view unexpected_answer = "Unexpected element answer";
inline constexpr std::string_view no_project = "No project";
inline constexpr std::string_view session_unavailable = "Project session unavailable";
inline constexpr std::string_view no_element_info = "Open Element info with activate_sheet_label first";
inline constexpr std::string_view no_layout_sheet = "This file publishes no sheet with that layout";
inline constexpr std::string_view search_fields =
    "type, floor and layer come from VUVe element records and are null for other documents; floor and layer are the "
    "published numeric references; storey names the floor when the model publishes its storeys (listed in storeys), "
    "and layer names are not decoded. Values and units are published text, never converted or recalculated.";
inline constexpr std::string_view summary_fields =
    "Sums add values that are one unambiguous number per published unit; values with exactly three digits after one "
    "separator could use a thousands separator and stay in unparsed. Nothing is converted or recalculated.";
inline constexpr std::string_view links_note =
    "Tavlix never opens links. Web links are data. A layout link lists the sheet entries publishing that layout; "
    "follow one with activate_entry.";
inline constexpr std::string_view project_hint =
    "list_entries names each entry; find_elements searches a model's elements.";
}  // namespace texts

namespace limits {
inline constexpr std::uint64_t max_groups = 1'000;
}

using Result = std::expected<korvel_base::json::Value, std::string>;

// One match: {"element", "floor", "layer", "name", "property" (only when the search had a
// property filter: {"block", "unit", "value"}), "storey", "type"}.
korvel_base::json::Value match_json(const korvel_app::application::element_search::ElementMatch& match);
// [{"floor", "name"}] in published order.
korvel_base::json::Value storeys_json(std::span<const korvel_app::application::element_search::StoreyEntry> storeys);
// One group object per group: {"count", "group", "missing", "sums", "unparsed"}.
korvel_base::json::Value groups_json(std::span<const korvel_app::application::element_search::SummaryGroup> groups);
// One {"total", "unit", "values"} per unit, in byte order of the unit texts; a total that is not
// finite is null.
korvel_base::json::Value unit_sums_json(const korvel_app::application::element_search::SummaryGroup& group);

// The `find_elements` arm: the session, the page limit, then the current element query and the
// page of its matches.
Result find(korvel_app::application::Application& app, const korvel_control::Command::FindElements& op);

// The `summarize_elements` arm after its grouping check: the session, then the summary request.
Result summarize(korvel_app::application::Application& app, std::uint64_t session,
                 const korvel_app::application::element_search::ElementQuery& query, const SummaryGrouping& grouping,
                 const std::optional<std::string>& sum);

// The element object without its links: {"blocks", "element", "face", "facts", "floor", "layer",
// "name", "type"}.
korvel_base::json::Value element_json(const korvel_app::element_links::ElementRecord& record);
korvel_base::json::Value blocks_json(std::span<const korvel_app::element_links::PropertyGroup> blocks);
korvel_base::json::Value properties_json(std::span<const korvel_app::element_links::Property> properties);
// The element's inline links, a layout link with the catalog's sheet entries publishing its
// layout (read under the project session's lock).
Result element_links(const korvel_app::application::Application& app,
                     const korvel_app::element_links::ElementRecord& record);

// The `element` arm: the session, the identity text, then the element state of the current
// element query ("loading", "ready", "missing", or "failed", which is a successful reply).
Result element(korvel_app::application::Application& app, const korvel_control::Command::Element& op);

// The `project_info` arm.
Result project_info(const korvel_app::application::Application& app, const korvel_control::Command::ProjectInfo& op);

// The `show_element_in_3d` arm: Element info open on the displayed sheet, its element shown in a
// model that describes it; a retained operation awaits the model.
Result show_in_3d(ControlState& control, korvel_app::application::Application& app, UiPort& ui, const HostRecord& host,
                  const korvel_control::Command::ShowElementIn3d& op);

}  // namespace control::elements
