#pragma once
// The export run: everything between an open output and a finished file, on the export thread.
// It takes the memory admissions, reads the sheet's raster description, sets up progress and
// hands the work to the PNG pass, the one-page PDF pass or the set writer.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "korvel_content/preparation_budget.hpp"
#include "korvel_content/sheet_pdf/export.hpp"
#include "korvel_content/sheet_pdf/links.hpp"
#include "korvel_content/sheet_pdf/output.hpp"
#include "korvel_content/sheet_raster.hpp"
#include "korvel_content/sheet_raster/export_source.hpp"

namespace korvel_content::sheet_raster {

namespace limits {
inline constexpr std::uint64_t export_admission = 12'582'912;  // host bytes of every export
inline constexpr std::uint64_t set_admission = 4'194'304;      // and of a set besides
}  // namespace limits

enum class ExportFormat : std::uint8_t { Pdf = 0, Png = 1 };

// One sheet, as PDF or PNG.
struct SingleSheet {
    std::uint64_t entry = 0;
    ExportFormat format = ExportFormat::Pdf;
};
// Several sheets as one PDF, a page each in list order; with links, the set's sheets link to
// each other's pages.
struct SheetSet {
    std::vector<sheet_pdf::SetSheet> sheets;
    bool bookmarks = true;
    std::optional<sheet_pdf::LinkStyle> links;
};
using SheetJob = std::variant<SingleSheet, SheetSet>;

// How a run failed: cancelled, or the text of what ended it. The failure the user sees is the
// one the source recorded first, and export.not_saved with this text when it recorded none.
struct RunFailure {
    bool cancelled = false;
    std::string text;
    bool operator==(const RunFailure&) const = default;
};

// Runs one export job into `output`. Admissions are held for the run only and released on every
// path.
std::expected<void, RunFailure> run(const SheetJob& job, const preparation_budget::PreparationBudget& budget,
                                    ExportSource& source, sheet_pdf::OutputSink& output, const CancelCheck& cancelled,
                                    ExportProgress& progress);

}  // namespace korvel_content::sheet_raster
