#pragma once
// The activatable items of a sheet's element tables: the elements a schedule row lists, and the
// rows, labels and zones that can be activated at all.

#include <cstdint>
#include <optional>
#include <vector>

#include "korvel_app/sheet/tables.hpp"

namespace korvel_app::schedule_rows {

// One element of a schedule row; `number` (1, 2, …) tells apart elements that would otherwise
// carry the same name.
struct RowElement {
    sheet::Guid guid{};
    std::optional<std::uint64_t> number;
    bool operator==(const RowElement&) const = default;
};

// The described elements of row `row`, each once, in row order; empty past the last row.
std::vector<RowElement> build(const sheet::SheetTables& tables, std::uint64_t row);

}  // namespace korvel_app::schedule_rows

namespace korvel_app::sheet_items {

// Indices of the rows (labels) that hold at least one described element, in table order.
std::vector<std::uint64_t> described_rows(const sheet::SheetTables& tables);
std::vector<std::uint64_t> described_labels(const sheet::SheetTables& tables);
// Indices of the zones that have a region.
std::vector<std::uint64_t> zones_with_regions(const sheet::SheetTables& tables);

}  // namespace korvel_app::sheet_items
