#pragma once
// The operation catalogue: one row per control operation with its wire name, the command of
// the agents' client that sends it, what the session must have to run it, the agent tool that
// offers it and what it does to the application's state. The dispatch reads it for every
// request; `capabilities` and the agents' clients read it as data.
//
// The table is checked while compiling: it has one row per variant of `Command`, so every
// decoded command has its row and `operation_spec` cannot miss.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "korvel_control/command.hpp"
#include "korvel_control/reply.hpp"

namespace korvel_control {

enum class OperationRequirement : std::uint8_t {
    Window = 0,           // a window
    GpuRenderer = 1,      // a GPU renderer
    RayTracedStills = 2,  // support for ray-traced stills
};

enum class OperationEffect : std::uint8_t {
    Read = 0,      // reads state only
    Mutation = 1,  // changes state
    Export = 2,    // writes an export file and leaves the state alone
};

struct OperationSpec {
    std::string_view op;   // the wire name, the value of "op"
    std::string_view cli;  // the agents' client command, in kebab-case
    // What the session must have; named `requirements` since `requires` is taken by the language.
    std::span<const OperationRequirement> requirements;
    std::optional<std::string_view> tool;  // the agent tool that offers the operation
    OperationEffect effect = OperationEffect::Read;

    constexpr bool needs(OperationRequirement requirement) const {
        for (OperationRequirement r : requirements)
            if (r == requirement) return true;
        return false;
    }
};

namespace catalog_detail {
using enum OperationRequirement;
inline constexpr OperationRequirement window[] = {Window};
inline constexpr OperationRequirement window_gpu[] = {Window, GpuRenderer};
inline constexpr OperationRequirement gpu_stills[] = {GpuRenderer, RayTracedStills};
inline constexpr std::span<const OperationRequirement> none;
}  // namespace catalog_detail

// The catalogue in its own row order, which is not the variants' order.
inline constexpr std::array<OperationSpec, 44> OPERATIONS = [] {
    using namespace catalog_detail;
    using enum OperationEffect;
    using T = std::optional<std::string_view>;
    constexpr T no_tool;
    return std::array<OperationSpec, 44>{{
        {"capabilities", "capabilities", none, no_tool, Read},
        {"state", "state", none, T("get_state"), Read},
        {"list", "list", none, T("list_entries"), Read},
        {"open", "open", none, T("open_file"), Mutation},
        {"activate", "activate", none, T("activate_entry"), Mutation},
        {"navigate", "navigate", none, no_tool, Mutation},
        {"view_set", "view-set", none, no_tool, Mutation},
        {"viewpoint", "viewpoint", none, T("get_view"), Read},
        {"viewpoint_set", "viewpoint-set", none, T("set_view"), Mutation},
        {"viewport", "viewport", window, no_tool, Mutation},
        {"home", "home", none, no_tool, Mutation},
        {"operation", "wait", none, no_tool, Read},
        {"cancel", "cancel", none, no_tool, Mutation},
        {"capture", "capture", window_gpu, T("capture"), Read},
        {"render_still", "render-still", gpu_stills, T("render_still"), Mutation},
        {"still_status", "still-status", none, T("get_job"), Read},
        {"still_cancel", "still-cancel", none, no_tool, Mutation},
        {"render_options", "render-options", none, no_tool, Mutation},
        {"lighting", "lighting", none, no_tool, Mutation},
        {"environment", "environment", none, no_tool, Mutation},
        {"sunlight", "sunlight", none, no_tool, Mutation},
        {"diagnostics", "diagnostics", none, no_tool, Read},
        {"appearance", "appearance", none, no_tool, Read},
        {"find_elements", "find-elements", none, T("find_elements"), Read},
        {"element", "element", none, T("get_element"), Read},
        {"summarize_elements", "summarize-elements", none, no_tool, Read},
        {"project_info", "project-info", none, no_tool, Read},
        {"drawings", "drawings", none, no_tool, Read},
        {"drawing", "drawing", none, no_tool, Mutation},
        {"measurements", "measurements", none, no_tool, Read},
        {"measure", "measure", none, T("measure"), Mutation},
        {"link_models", "link-models", none, no_tool, Read},
        {"show_link_in_3d", "link-3d", none, no_tool, Mutation},
        {"sheet_links", "sheet-links", none, no_tool, Read},
        {"open_sheet_link", "open-sheet-link", none, no_tool, Mutation},
        {"activate_sheet_link", "activate-sheet-link", window, no_tool, Mutation},
        {"sheet_zones", "sheet-zones", none, no_tool, Read},
        {"export_sheets", "export-sheets", none, T("export_sheets"), Export},
        {"cutout", "cutout", none, T("cutout"), Read},
        {"sheet_labels", "sheet-labels", none, no_tool, Read},
        {"activate_sheet_label", "activate-sheet-label", window, no_tool, Mutation},
        {"sheet_rows", "sheet-rows", none, no_tool, Read},
        {"activate_sheet_row", "activate-sheet-row", window, no_tool, Mutation},
        {"show_element_in_3d", "element-3d", none, no_tool, Mutation},
    }};
}();

namespace catalog_detail {
// For each variant (in declaration order) its row: the first row whose `op` is the variant's
// name; Command::operation_count where there is none, which the checks below rule out.
inline constexpr std::array<std::size_t, Command::operation_count> rows_of_variants = [] {
    std::array<std::size_t, Command::operation_count> rows{};
    for (std::size_t v = 0; v < Command::operation_count; ++v) {
        rows[v] = Command::operation_count;
        for (std::size_t r = 0; r < OPERATIONS.size(); ++r)
            if (OPERATIONS[r].op == operation_names[v]) {
                rows[v] = r;
                break;
            }
    }
    return rows;
}();

constexpr bool every_variant_has_its_own_row() {
    if (OPERATIONS.size() != Command::operation_count) return false;
    std::array<bool, OPERATIONS.size()> taken{};
    for (std::size_t row : rows_of_variants) {
        if (row >= OPERATIONS.size() || taken[row]) return false;
        taken[row] = true;
    }
    return true;
}
}  // namespace catalog_detail

static_assert(catalog_detail::every_variant_has_its_own_row(),
              "the catalogue needs exactly one row per Command variant, named as the variant");

// The row of a command's operation.
inline const OperationSpec& operation_spec(const Command& command) {
    return OPERATIONS[catalog_detail::rows_of_variants[command.index()]];
}

// The row of one variant type, at compile time: operation_spec_of<Command::Home>().effect.
template <class V>
constexpr const OperationSpec& operation_spec_of() {
    constexpr std::size_t variant = *operation_index(V::op);
    return OPERATIONS[catalog_detail::rows_of_variants[variant]];
}

// The headless session's refusal of a command that needs what it lacks, with code "unavailable":
// ray-traced still jobs ("Headless sessions run no ray-traced stills"), then a window, then a
// GPU renderer ("{op} needs a window; this headless session has none. Use the running Tavlix
// app instead."). None when the headless session can run the command.
std::optional<ControlError> headless_refusal(const Command& command);

}  // namespace korvel_control
