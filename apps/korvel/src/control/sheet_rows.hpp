#pragma once
// The schedule rows of any sheet of the open document that open Element info, as agents read them.
#include <cstdint>
#include <expected>
#include <string>

#include "korvel_app/sheet/tables.hpp"
#include "korvel_base/json_value.hpp"
#include "korvel_control/command.hpp"

namespace korvel_app::application {
class Application;
}

namespace control::sheet_rows {

// Row `row` as agents read it: bounds_source_px, elements (the row's described elements in its
// listing order, each with element, library_part, models, name, ordinal and type), index and
// linked (how many identities the row lists).
korvel_base::json::Value rows(const korvel_app::sheet::SheetTables& tables, std::uint64_t row);

// The listing arm: the first 100 rows that list a described element, with `shown` and `total`
// ({"status": "loading"} while the sheet is read), or the failure's message.
std::expected<korvel_base::json::Value, std::string> sheet_rows(korvel_app::application::Application& app,
                                                                const korvel_control::Command::SheetRows& op);

}  // namespace control::sheet_rows
