#pragma once
// What an export reads of the open document, and where it keeps its first failure. The export
// passes run on an export thread and reach the sheets only through this interface; the
// application implements it over its reading session and its failure records, whose codes and
// texts this layer never sees.
//
// Failures are recorded, not returned: the export's failure slot keeps the first one for the
// user, later ones are only counted there, and each recording gives the failure's text, which
// ends the pass that met it.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvel_content/display/zone_shapes.hpp"
#include "korvel_content/error.hpp"
#include "korvel_content/marks.hpp"
#include "korvel_content/reservation.hpp"
#include "korvel_content/sheet_raster.hpp"

namespace korvel_content::sheet_raster {

// A sheet's marks for export, in millimetres on its paper of the given size, with the lease of
// their memory when the ledger holds it (released with the last copy).
struct ExportMarks {
    marks::MarkList marks;
    double width_mm = 0, height_mm = 0;
    std::shared_ptr<const reservation::Lease> lease;
};

// The position of each sheet of a set in the file, by the sheet's catalog entry; the links of
// the set lead to these pages.
using SetPages = std::map<std::uint64_t, std::uint64_t>;

// The failures the export steps name themselves.
struct NothingToExport {
    bool operator==(const NothingToExport&) const = default;
};
// The sheet's marks could not be had; the text says why.
struct MarksUnavailable {
    std::string text;
    bool operator==(const MarksUnavailable&) const = default;
};
// A content failure (a refused admission, a poisoned lock) stands for the failure of its kind.
using StepFailure = std::variant<ContentError, GeometryError, NothingToExport, MarksUnavailable>;

// Optional first detail of a recorded failure: in a set, the title of the sheet that failed.
using FailureTitle = std::optional<std::string_view>;

class ExportSource {
public:
    virtual ~ExportSource() = default;

    // Each fetch gives its value, or records its failure with `title` as the first detail and
    // gives the failure's text.

    // The raster description of the sheet at catalog entry `entry`.
    virtual std::expected<SheetRaster, std::string> sheet_raster(std::uint64_t entry, FailureTitle title) = 0;
    // Tile (column, row) of the first level of the sheet's raster.
    virtual std::expected<ExportTile, std::string> export_tile(std::uint64_t entry, const SheetRaster& raster,
                                                               std::uint32_t column, std::uint32_t row,
                                                               FailureTitle title) = 0;
    // The sheet's links as areas of its page, each leading to its target's page in `pages`.
    // Links that cannot be read for reasons other than the file are no failure: the sheet then
    // has none.
    virtual std::expected<std::vector<display::ExportArea>, std::string> export_links(std::uint64_t entry,
                                                                                      const SetPages& pages,
                                                                                      const CancelCheck& cancelled,
                                                                                      FailureTitle title) = 0;
    // Whether the open project file is still the one that was opened.
    virtual std::expected<void, std::string> ensure_unchanged() = 0;

    // The sheet's marks (none when it has none), or why they cannot be had; nothing is recorded
    // here: the caller records MarksUnavailable.
    virtual std::expected<std::optional<ExportMarks>, std::string> export_marks(std::uint64_t entry,
                                                                                const SheetRaster& raster) = 0;

    // Records a failure that an export step names itself and gives its text.
    virtual std::string record(const StepFailure& failure, FailureTitle title) = 0;
};

// Where a page's tiles come from: the sheet at `entry` with its raster description. In a set,
// `title` is given to the failures recorded for the sheet.
struct ReadingContext {
    ExportSource& source;
    std::uint64_t entry = 0;
    const SheetRaster& raster;
    FailureTitle title;
};

}  // namespace korvel_content::sheet_raster
