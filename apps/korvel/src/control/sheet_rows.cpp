/*
 * Lists the schedule rows of a read sheet whose elements the sheet's tables describe. The listing
 * resolves the sheet through the shared session check, asks for the positions of the described
 * rows and encodes the first of them one by one. Row positions refer to the full table throughout,
 * so an index in a reply addresses the same row whatever the listing left out.
 */
#include "control/sheet_rows.hpp"

#include <algorithm>
#include <vector>

#include "control/json.hpp"
#include "control/sheet_links.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/sheet/items.hpp"

namespace control::sheet_rows {

namespace {

using korvel_base::json::Array;
using korvel_base::json::Object;
using korvel_base::json::Value;
namespace encoders = control::json::record_serializers;
namespace sheet = korvel_app::sheet;

}  // namespace

// `at` throws std::out_of_range for a position past the table, so the caller must pass an existing
// row. The listing below takes its positions from the same tables it passes in.
Value rows(const sheet::SheetTables& tables, std::uint64_t row) {
    const sheet::ScheduleRow& record = tables.rows.at(row);
    Array elements;
    for (const auto& entry : korvel_app::schedule_rows::build(tables, row)) {
        const auto found = tables.described.find(entry.guid);
        // An identity without a description has no name, type or models to write, so it is skipped
        // and the elements after it move up. `ordinal` comes from the built entry and not from the
        // position in the array.
        if (found == tables.described.end()) continue;
        const sheet::DescribedElement& described = found->second;
        Object element;
        element.insert_or_assign("element", json::element_identity(entry.guid));
        element.insert_or_assign("library_part", encoders::encode(described.library_part_name));
        element.insert_or_assign("models", json::counts(described.models));
        element.insert_or_assign("name", described.name);
        element.insert_or_assign("ordinal", encoders::encode(entry.number));
        element.insert_or_assign("type", described.type_tag);
        elements.push_back(std::move(element));
    }
    Object out;
    out.insert_or_assign("bounds_source_px", json::source_bounds(record.box));
    out.insert_or_assign("elements", std::move(elements));
    out.insert_or_assign("index", row);
    // Counts the identities in the record itself, before any are skipped. A row that lists 5
    // identities gives linked 5, however many elements were written above.
    out.insert_or_assign("linked", static_cast<std::uint64_t>(record.elements.size()));
    return out;
}

std::expected<Value, std::string> sheet_rows(korvel_app::application::Application& app,
                                             const korvel_control::Command::SheetRows& op) {
    auto read = resolve_sheet_session(app, op.session, op.occurrence);
    if (!read) return std::unexpected(std::move(read.error()));
    if (!*read) return json::loading_reply();
    // Stands in for a sheet without tables, so the code below needs no null test and the reply has
    // zero counts. Being static, it outlives the reference bound to it.
    static const sheet::SheetTables empty;
    const sheet::SheetTables& tables = (*read)->tables ? *(*read)->tables : empty;
    const std::vector<std::uint64_t> interactive = korvel_app::sheet_items::described_rows(tables);
    Array listed;
    for (std::size_t i = 0; i < std::min<std::size_t>(interactive.size(), sheet_links::per_reply); ++i)
        listed.push_back(rows(tables, interactive[i]));
    Object out;
    out.insert_or_assign("issue", encoders::encode(tables.warning));
    out.insert_or_assign("rows", std::move(listed));
    // Taken before the limit: 130 described rows give shown 130 while the array stops at 100.
    out.insert_or_assign("shown", static_cast<std::uint64_t>(interactive.size()));
    out.insert_or_assign("total", static_cast<std::uint64_t>(tables.rows.size()));
    return out;
}

}  // namespace control::sheet_rows
