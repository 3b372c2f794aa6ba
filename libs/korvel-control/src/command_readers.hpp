#pragma once
// The argument readers of the 44 operations, one per variant, in wire order. Each takes the
// operation object's kept members (document order, repeated keys kept) or the elements after the
// operation name, and returns the variant or the first refusal.

#include <utility>

#include "decode_support.hpp"
#include "korvel_control/command.hpp"

namespace korvel_control::detail {

using Reader = JsonResult<Command> (*)(Input);

// Reads the record of variant V with `shape`; `assign(variant, field, value)` stores one field.
template <class V, class Assign>
JsonResult<Command> read_fields(Input in, const RecordShape& shape, Assign assign) {
    V variant;
    TRY(korvel_base::json::read_record(in, shape, [&](std::size_t field, Input value) -> JsonResult<void> {
        return assign(variant, field, value);
    }));
    return Command{std::move(variant)};
}

// A variant without fields: no member besides "op", no element after the name.
template <class V>
JsonResult<Command> read_no_fields(Input in, std::string_view expecting) {
    return read_fields<V>(in, {expecting, {}}, [](V&, std::size_t, Input) -> JsonResult<void> { return {}; });
}

// "drawings" and "appearance": a page of the rows of one occurrence.
inline constexpr Field paged_fields[] = {{"session", required}, {"occurrence", required},
                                         {"offset", defaulted}, {"limit", defaulted}};
template <class V>
JsonResult<Command> read_paged(Input in, std::string_view expecting) {
    return read_fields<V>(in, {expecting, paged_fields}, [](V& v, std::size_t f, Input x) -> JsonResult<void> {
        switch (f) {
        case 0: v.session = TRY(korvel_base::json::read_u64(x)); break;
        case 1: v.occurrence = TRY(read_index(x)); break;
        case 2: v.offset = TRY(read_index(x)); break;
        case 3: v.limit = TRY(read_index(x)); break;
        }
        return {};
    });
}

// Session, document, view, rendering and handle operations (command.cpp, command_models.cpp).
JsonResult<Command> read_render_options(Input in);
JsonResult<Command> read_lighting(Input in);
JsonResult<Command> read_environment(Input in);
JsonResult<Command> read_sunlight(Input in);
JsonResult<Command> read_appearance(Input in);
JsonResult<Command> read_show_element_in_3d(Input in);
JsonResult<Command> read_find_elements(Input in);
JsonResult<Command> read_summarize_elements(Input in);
JsonResult<Command> read_element(Input in);

// Sheet, drawing and link operations (command_sheets.cpp).
JsonResult<Command> read_drawings(Input in);
JsonResult<Command> read_drawing(Input in);
JsonResult<Command> read_link_models(Input in);
JsonResult<Command> read_show_link_in_3d(Input in);
JsonResult<Command> read_measurements(Input in);
JsonResult<Command> read_measure(Input in);
JsonResult<Command> read_sheet_links(Input in);
JsonResult<Command> read_open_sheet_link(Input in);
JsonResult<Command> read_activate_sheet_link(Input in);
JsonResult<Command> read_sheet_zones(Input in);
JsonResult<Command> read_cutout(Input in);
JsonResult<Command> read_export_sheets(Input in);
JsonResult<Command> read_sheet_labels(Input in);
JsonResult<Command> read_activate_sheet_label(Input in);
JsonResult<Command> read_sheet_rows(Input in);
JsonResult<Command> read_activate_sheet_row(Input in);

}  // namespace korvel_control::detail
