/*
 * Stands in for the real source behind an export pass and answers from data a test fills in
 * beforehand, keyed by entry number. A pass asks for a sheet's raster, then hands that raster back
 * when it asks for tiles and marks. Failing calls for rasters, tiles, links and the unchanged
 * check go through one helper, which logs the text and returns it with a "recorded: " prefix. A
 * failure the pass finds itself takes the same route through record, while a marks failure is
 * returned unlogged.
 */
#pragma once
// A scripted export source for the export passes' tests: sheets with raster descriptions whose
// tiles are drawn from a synthetic pattern, failures placed where a test wants them, and every
// recorded failure kept with its title in the order it came.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvel_base/overloaded.hpp"
#include "korvel_content/sheet_raster/export_source.hpp"
#include "korvel_testkit/sheet_pattern.hpp"
#include "sheet_pdf_fixtures.hpp"

namespace export_fixture {

namespace raster = korvel_content::sheet_raster;
namespace marks = korvel_content::marks;
namespace display = korvel_content::display;

using korvel_testkit::sheet_pattern::sheet;
inline std::vector<std::uint8_t> pattern_picture(std::uint32_t width, std::uint32_t height) {
    return korvel_testkit::sheet_pattern::picture(width, height);
}

// An empty optional or map means that step succeeds as usual, so a test sets only what should go
// wrong. Where both a result and its failure are set, the failure wins.
struct ScriptedSheet {
    raster::SheetRaster raster;
    std::optional<std::string> raster_failure;
    // Tiles by (column, row) that fail with the text, or come back with another width.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> tile_failures;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> tile_widths;
    std::vector<display::ExportArea> links;
    std::optional<std::string> links_failure;
    std::optional<raster::ExportMarks> marks;
    std::optional<std::string> marks_failure;
};

// The defaulted comparison lets a test check the whole log against a list of expected entries,
// titles included.
struct Recorded {
    std::string failure;
    std::optional<std::string> title;
    bool operator==(const Recorded&) const = default;
};

// Flattens a failure to one line whose first word tells its type. A geometry failure of kind value
// 1 with the reason "x" becomes "geometry too many tiles: x"; without a reason the colon is left
// out too.
inline std::string describe(const raster::StepFailure& failure) {
    return std::visit(korvel_base::Overloaded{
                          [](const korvel_content::ContentError& e) { return "content " + e.display_text(); },
                          [](const raster::GeometryError& e) {
                              // Indexed by the numeric value of the kind, so the order must follow
                              // the enum and a new kind needs an entry here.
                              static const char* names[] = {"no raster", "too many tiles", "no paper size",
                                                            "paper too large"};
                              std::string text = std::string("geometry ") + names[static_cast<int>(e.kind)];
                              if (!e.reason.empty()) text += ": " + e.reason;
                              return text;
                          },
                          [](const raster::NothingToExport&) { return std::string("nothing to export"); },
                          [](const raster::MarksUnavailable& e) { return "marks " + e.text; },
                      },
                      failure);
}

class ScriptedSource final : public raster::ExportSource {
public:
    std::map<std::uint64_t, ScriptedSheet> sheets;
    std::vector<Recorded> recorded;
    // While this holds a text, ensure_unchanged fails with it on each call; clearing it makes the
    // source unchanged again.
    std::optional<std::string> changed;
    // Called before each tile is handed out, with the tile's place.
    std::function<void(std::uint32_t column, std::uint32_t row)> on_tile;
    // Counted on entry, so failed reads are included.
    std::uint64_t raster_reads = 0, tile_reads = 0;

    std::expected<raster::SheetRaster, std::string> sheet_raster(std::uint64_t entry,
                                                                 raster::FailureTitle title) override {
        ++raster_reads;
        auto found = sheets.find(entry);
        // An unknown entry is an ordinary recorded failure here. The later steps look it up with
        // at(), which throws std::out_of_range instead.
        if (found == sheets.end()) return std::unexpected(fetch_failed("no such sheet", title));
        if (found->second.raster_failure) return std::unexpected(fetch_failed(*found->second.raster_failure, title));
        return found->second.raster;
    }

    std::expected<raster::ExportTile, std::string> export_tile(std::uint64_t entry, const raster::SheetRaster& r,
                                                               std::uint32_t column, std::uint32_t row,
                                                               raster::FailureTitle title) override {
        ++tile_reads;
        // Runs before the script is looked up, so a failure or width the callback adds for this
        // place already applies to this tile. The counter has gone up by then: during the first
        // tile it reads 1.
        if (on_tile) on_tile(column, row);
        const ScriptedSheet& s = sheets.at(entry);
        if (auto failure = s.tile_failures.find({column, row}); failure != s.tile_failures.end())
            return std::unexpected(fetch_failed(failure->second, title));
        // Tile sizes come from the raster the caller passes in, not from the scripted one, and its
        // level list must not be empty.
        const auto& level = r.levels.front();
        auto tile = korvel_testkit::sheet_pattern::tile(level.width, level.height, column, row);
        if (auto width = s.tile_widths.find({column, row}); width != s.tile_widths.end()) {
            tile.width = width->second;
            // Three bytes per pixel. The buffer follows the new width, so the tile agrees with
            // itself and differs only from what its level calls for: 200 by 100 pixels needs
            // 60,000 bytes. The size_t operand keeps the product out of 32-bit arithmetic.
            tile.pixels.resize(std::size_t{tile.width} * tile.height * 3);
        }
        return tile;
    }

    std::expected<std::vector<display::ExportArea>, std::string> export_links(std::uint64_t entry,
                                                                             const raster::SetPages& pages,
                                                                             const raster::CancelCheck&,
                                                                             raster::FailureTitle title) override {
        // Stored before the scripted failure is looked at, so a test can inspect the pages after a
        // failed call as well. A later call overwrites them.
        seen_pages = pages;
        const ScriptedSheet& s = sheets.at(entry);
        if (s.links_failure) return std::unexpected(fetch_failed(*s.links_failure, title));
        return s.links;
    }

    std::expected<void, std::string> ensure_unchanged() override {
        if (changed) return std::unexpected(fetch_failed(*changed, std::nullopt));
        return {};
    }

    std::expected<std::optional<raster::ExportMarks>, std::string> export_marks(std::uint64_t entry,
                                                                                const raster::SheetRaster&) override {
        const ScriptedSheet& s = sheets.at(entry);
        // Returned as it is, with no log entry and no prefix. It appears in the log only if the
        // caller passes it on through record.
        if (s.marks_failure) return std::unexpected(*s.marks_failure);
        return s.marks;
    }

    std::string record(const raster::StepFailure& failure, raster::FailureTitle title) override {
        return fetch_failed(describe(failure), title);
    }

    raster::SetPages seen_pages;

private:
    std::string fetch_failed(std::string text, raster::FailureTitle title) {
        // The log keeps the text without the prefix, and copies the title into its own string so
        // that it outlives the caller's.
        recorded.push_back({text, title ? std::optional<std::string>(*title) : std::nullopt});
        return "recorded: " + text;
    }
};

}  // namespace export_fixture
