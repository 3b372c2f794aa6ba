#pragma once
// The 44 control operations an agent can ask for, as decoded from the `command` member of a
// request line. Decoding checks kinds, presence and uniqueness only; sessions, ranges and the
// state are the executor's to judge.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvel_base/json_decode.hpp"
#include "korvel_control/choices.hpp"
#include "korvel_control/measure.hpp"
#include "korvel_control/navigation.hpp"
#include "korvel_control/query.hpp"
#include "korvel_control/render_options.hpp"
#include "korvel_control/shadow.hpp"
#include "korvel_control/still.hpp"
#include "korvel_control/view.hpp"
#include "korvel_control/viewpoint.hpp"

namespace korvel_control {

static_assert(sizeof(std::size_t) == 8, "indices are 64-bit machine words on every target");

// Each variant carries its wire name (`op`) and its own name (`variant_name`, as refusal texts spell
// it: "struct variant Command::Cutout with 5 elements"). Fields are in declaration order, which
// is also the order of the array form.
struct Command {
    static constexpr std::string_view type_name = "Command";

    struct Capabilities {
        static constexpr std::string_view op = "capabilities", variant_name = "Capabilities";
        bool operator==(const Capabilities&) const = default;
    };
    struct State {
        static constexpr std::string_view op = "state", variant_name = "State";
        bool operator==(const State&) const = default;
    };
    struct List {
        static constexpr std::string_view op = "list", variant_name = "List";
        std::uint64_t session = 0;
        std::size_t offset = 0;
        std::size_t limit = 100;
        bool operator==(const List&) const = default;
    };
    struct Open {
        static constexpr std::string_view op = "open", variant_name = "Open";
        std::string path;
        std::optional<view::Target> target;
        bool operator==(const Open&) const = default;
    };
    struct Activate {
        static constexpr std::string_view op = "activate", variant_name = "Activate";
        std::uint64_t session = 0;
        view::Target target;
        bool operator==(const Activate&) const = default;
    };
    struct Navigate {
        static constexpr std::string_view op = "navigate", variant_name = "Navigate";
        navigation::Navigation action;
        bool operator==(const Navigate&) const = default;
    };
    struct ViewSet {
        static constexpr std::string_view op = "view_set", variant_name = "ViewSet";
        view::View view;
        bool operator==(const ViewSet&) const = default;
    };
    struct Viewpoint {
        static constexpr std::string_view op = "viewpoint", variant_name = "Viewpoint";
        bool home = false;
        bool operator==(const Viewpoint&) const = default;
    };
    struct ViewpointSet {
        static constexpr std::string_view op = "viewpoint_set", variant_name = "ViewpointSet";
        korvel_control::viewpoint::Viewpoint viewpoint;
        bool operator==(const ViewpointSet&) const = default;
    };
    struct Viewport {
        static constexpr std::string_view op = "viewport", variant_name = "Viewport";
        std::array<std::uint32_t, 2> size{};  // width, height in physical pixels
        bool operator==(const Viewport&) const = default;
    };
    struct RenderOptions {
        static constexpr std::string_view op = "render_options", variant_name = "RenderOptions";
        render_options::RenderOptions options;
        bool operator==(const RenderOptions&) const = default;
    };
    struct Lighting {
        static constexpr std::string_view op = "lighting", variant_name = "Lighting";
        bool lit = false;
        bool operator==(const Lighting&) const = default;
    };
    struct Environment {
        static constexpr std::string_view op = "environment", variant_name = "Environment";
        std::optional<bool> enhanced_shading;
        std::optional<choices::Background> background;
        std::optional<std::array<float, 2>> sun;  // azimuth, altitude in source-model degrees
        std::optional<bool> shadows;
        std::optional<shadow::ShadowQuality> quality;
        bool reset = false;
        bool operator==(const Environment&) const = default;
    };
    struct Sunlight {
        static constexpr std::string_view op = "sunlight", variant_name = "Sunlight";
        std::optional<std::int64_t> instant;  // UTC Unix seconds
        std::optional<bool> follow;
        std::optional<bool> summer_time;
        bool now = false;
        bool noon = false;
        bool operator==(const Sunlight&) const = default;
    };
    struct Home {
        static constexpr std::string_view op = "home", variant_name = "Home";
        bool operator==(const Home&) const = default;
    };
    struct Operation {
        static constexpr std::string_view op = "operation", variant_name = "Operation";
        std::uint64_t operation = 0;
        bool operator==(const Operation&) const = default;
    };
    struct Cancel {
        static constexpr std::string_view op = "cancel", variant_name = "Cancel";
        std::uint64_t operation = 0;
        bool operator==(const Cancel&) const = default;
    };
    struct Capture {
        static constexpr std::string_view op = "capture", variant_name = "Capture";
        std::uint64_t operation = 0;
        bool operator==(const Capture&) const = default;
    };
    struct RenderStill {
        static constexpr std::string_view op = "render_still", variant_name = "RenderStill";
        std::uint64_t operation = 0;
        still::StillOptions options;
        bool operator==(const RenderStill&) const = default;
    };
    struct StillStatus {
        static constexpr std::string_view op = "still_status", variant_name = "StillStatus";
        std::uint64_t job = 0;
        bool image = false;
        bool operator==(const StillStatus&) const = default;
    };
    struct StillCancel {
        static constexpr std::string_view op = "still_cancel", variant_name = "StillCancel";
        std::uint64_t job = 0;
        bool operator==(const StillCancel&) const = default;
    };
    struct Diagnostics {
        static constexpr std::string_view op = "diagnostics", variant_name = "Diagnostics";
        bool operator==(const Diagnostics&) const = default;
    };
    struct Drawings {
        static constexpr std::string_view op = "drawings", variant_name = "Drawings";
        std::uint64_t session = 0;
        std::size_t occurrence = 0;
        std::size_t offset = 0;
        std::size_t limit = 100;
        bool operator==(const Drawings&) const = default;
    };
    struct Drawing {
        static constexpr std::string_view op = "drawing", variant_name = "Drawing";
        std::uint64_t session = 0;
        std::size_t occurrence = 0;
        std::optional<std::size_t> choice;  // none clears the drawing and its cut
        bool cut = false;
        bool operator==(const Drawing&) const = default;
    };
    struct LinkModels {
        static constexpr std::string_view op = "link_models", variant_name = "LinkModels";
        std::uint64_t session = 0;
        std::size_t occurrence = 0;
        std::size_t region = 0;
        bool operator==(const LinkModels&) const = default;
    };
    struct ShowLinkIn3d {
        static constexpr std::string_view op = "show_link_in_3d", variant_name = "ShowLinkIn3d";
        std::uint64_t session = 0;
        std::size_t occurrence = 0;
        std::size_t region = 0;
        std::optional<std::size_t> model;  // none uses the ranked choice
        bool operator==(const ShowLinkIn3d&) const = default;
    };
    struct Measurements {
        static constexpr std::string_view op = "measurements", variant_name = "Measurements";
        std::uint64_t session = 0;
        std::size_t occurrence = 0;
        bool operator==(const Measurements&) const = default;
    };
    struct Measure {
        static constexpr std::string_view op = "measure", variant_name = "Measure";
        std::uint64_t session = 0;
        std::size_t occurrence = 0;
        measure::MeasureAction action;
        bool operator==(const Measure&) const = default;
    };
    struct SheetLinks {
        static constexpr std::string_view op = "sheet_links", variant_name = "SheetLinks";
        std::uint64_t session = 0;
        std::size_t occurrence = 0;
        bool operator==(const SheetLinks&) const = default;
    };
    struct OpenSheetLink {
        static constexpr std::string_view op = "open_sheet_link", variant_name = "OpenSheetLink";
        std::uint64_t session = 0;
        std::size_t occurrence = 0;
        std::size_t region = 0;
        bool operator==(const OpenSheetLink&) const = default;
    };
    struct ActivateSheetLink {
        static constexpr std::string_view op = "activate_sheet_link", variant_name = "ActivateSheetLink";
        std::uint64_t session = 0;
        std::size_t occurrence = 0;
        std::vector<std::size_t> regions;  // as given: not sorted, deduplicated or bounded
        bool operator==(const ActivateSheetLink&) const = default;
    };
    struct SheetZones {
        static constexpr std::string_view op = "sheet_zones", variant_name = "SheetZones";
        std::uint64_t session = 0;
        std::size_t occurrence = 0;
        bool operator==(const SheetZones&) const = default;
    };
    struct Cutout {
        static constexpr std::string_view op = "cutout", variant_name = "Cutout";
        std::uint64_t session = 0;
        std::size_t occurrence = 0;
        std::array<std::uint32_t, 4> rect{};  // left, top, right, bottom; right, bottom exclusive
        std::optional<std::array<std::uint32_t, 2>> size;  // none: the executor's default
        bool measurements = false;
        bool operator==(const Cutout&) const = default;
    };
    struct ExportSheets {
        static constexpr std::string_view op = "export_sheets", variant_name = "ExportSheets";
        std::uint64_t session = 0;
        std::vector<std::size_t> sheets;
        choices::ExportFormat format = choices::ExportFormat::Pdf;
        std::string path;
        bool measurements = false;
        bool operator==(const ExportSheets&) const = default;
    };
    struct SheetLabels {
        static constexpr std::string_view op = "sheet_labels", variant_name = "SheetLabels";
        std::uint64_t session = 0;
        std::size_t occurrence = 0;
        bool operator==(const SheetLabels&) const = default;
    };
    struct ActivateSheetLabel {
        static constexpr std::string_view op = "activate_sheet_label", variant_name = "ActivateSheetLabel";
        std::uint64_t session = 0;
        std::size_t occurrence = 0;
        std::optional<std::size_t> label;  // none closes Element info
        bool operator==(const ActivateSheetLabel&) const = default;
    };
    struct SheetRows {
        static constexpr std::string_view op = "sheet_rows", variant_name = "SheetRows";
        std::uint64_t session = 0;
        std::size_t occurrence = 0;
        bool operator==(const SheetRows&) const = default;
    };
    struct ActivateSheetRow {
        static constexpr std::string_view op = "activate_sheet_row", variant_name = "ActivateSheetRow";
        std::uint64_t session = 0;
        std::size_t occurrence = 0;
        std::optional<std::size_t> row;      // none closes Element info
        std::optional<std::size_t> element;  // none opens the row itself
        bool operator==(const ActivateSheetRow&) const = default;
    };
    struct ShowElementIn3d {
        static constexpr std::string_view op = "show_element_in_3d", variant_name = "ShowElementIn3d";
        std::uint64_t session = 0;
        std::size_t occurrence = 0;
        std::optional<std::size_t> model;  // none uses the element's first model
        bool operator==(const ShowElementIn3d&) const = default;
    };
    struct FindElements {
        static constexpr std::string_view op = "find_elements", variant_name = "FindElements";
        std::uint64_t session = 0;
        std::size_t model = 0;
        std::optional<std::string> kind;
        std::optional<std::string> name;
        std::optional<std::int32_t> floor;
        std::optional<std::string> storey;
        std::optional<std::string> property;
        std::optional<std::string> value;
        std::size_t offset = 0;
        std::size_t limit = 100;
        bool operator==(const FindElements&) const = default;
    };
    struct SummarizeElements {
        static constexpr std::string_view op = "summarize_elements", variant_name = "SummarizeElements";
        std::uint64_t session = 0;
        std::size_t model = 0;
        std::optional<std::string> kind;
        std::optional<std::string> name;
        std::optional<std::int32_t> floor;
        std::optional<std::string> storey;
        std::optional<std::string> property;
        std::optional<std::string> value;
        std::optional<query::GroupBy> group_by;  // none: one group
        std::optional<std::string> group_property;
        std::optional<std::string> sum;
        bool operator==(const SummarizeElements&) const = default;
    };
    struct ProjectInfo {
        static constexpr std::string_view op = "project_info", variant_name = "ProjectInfo";
        std::uint64_t session = 0;
        bool operator==(const ProjectInfo&) const = default;
    };
    struct Element {
        static constexpr std::string_view op = "element", variant_name = "Element";
        std::uint64_t session = 0;
        std::size_t model = 0;
        std::string element;  // carried as given; the executor parses the GUID
        bool operator==(const Element&) const = default;
    };
    struct Appearance {
        static constexpr std::string_view op = "appearance", variant_name = "Appearance";
        std::uint64_t session = 0;
        std::size_t occurrence = 0;
        std::size_t offset = 0;
        std::size_t limit = 100;
        bool operator==(const Appearance&) const = default;
    };

    // Variant order is wire order: the executor dispatches on the index (0 to 43).
    using Value = std::variant<
        Capabilities, State, List, Open, Activate, Navigate, ViewSet, Viewpoint, ViewpointSet,
        Viewport, RenderOptions, Lighting, Environment, Sunlight, Home, Operation, Cancel, Capture,
        RenderStill, StillStatus, StillCancel, Diagnostics, Drawings, Drawing, LinkModels,
        ShowLinkIn3d, Measurements, Measure, SheetLinks, OpenSheetLink, ActivateSheetLink,
        SheetZones, Cutout, ExportSheets, SheetLabels, ActivateSheetLabel, SheetRows,
        ActivateSheetRow, ShowElementIn3d, FindElements, SummarizeElements, ProjectInfo, Element,
        Appearance>;
    static constexpr std::size_t operation_count = std::variant_size_v<Value>;

    Value value;

    // The variant index, 0 to 43.
    std::size_t index() const { return value.index(); }
    // The operation's wire name.
    std::string_view op() const;
    // Whether the command changes state, so that the request must name the answering instance:
    // its catalogue row's effect is Mutation (catalog.hpp); "render_options" only when it gives
    // at least one preference.
    bool is_mutation() const;

    bool operator==(const Command&) const = default;
};

namespace detail {
template <std::size_t... I>
constexpr std::array<std::string_view, sizeof...(I)> collect_ops(std::index_sequence<I...>) {
    return {std::variant_alternative_t<I, Command::Value>::op...};
}
template <std::size_t... I>
constexpr std::array<std::string_view, sizeof...(I)> collect_variant_names(std::index_sequence<I...>) {
    return {std::variant_alternative_t<I, Command::Value>::variant_name...};
}
}  // namespace detail

// The 44 wire names and variant names, in declaration order.
inline constexpr auto operation_names =
    detail::collect_ops(std::make_index_sequence<Command::operation_count>{});
inline constexpr auto variant_names =
    detail::collect_variant_names(std::make_index_sequence<Command::operation_count>{});
static_assert(Command::operation_count == 44);

inline std::string_view Command::op() const { return operation_names[value.index()]; }

// The variant index of a wire name, or none for a name that is no operation.
constexpr std::optional<std::size_t> operation_index(std::string_view op) {
    for (std::size_t i = 0; i < operation_names.size(); ++i)
        if (operation_names[i] == op) return i;
    return std::nullopt;
}

namespace decode {

// Reads the `command` member of a request at `in`: an object whose member "op" (anywhere,
// exactly once) names the operation, or an array whose first element does; the name is read as
// soon as it is met, so an unknown or second "op" is refused before any argument. The other
// members or elements are kept and read as the operation's arguments. Refusals found while the
// operation object is read carry their position; those found in its kept members carry none, and
// the request reader gives them its own (just behind the operation object).
korvel_base::json::JsonResult<Command> command_tag(korvel_base::json::Input in);

}  // namespace decode

// The command as the object form of its operation: "op" and every field, absent optional fields
// left out. Decoding the written object gives the same command back. For diagnostics and tools.
korvel_base::json::Value to_json(const Command& command);

// Decodes one whole text as an operation object (only white space may follow it); every refusal
// carries its position.
korvel_base::json::JsonResult<Command> decode_command_text(std::string_view text);

}  // namespace korvel_control
