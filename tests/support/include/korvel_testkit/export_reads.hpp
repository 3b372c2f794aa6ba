#pragma once
// Scripted reads of an open document for the export tests above the content layer: sheets with
// raster descriptions and the synthetic pattern's tiles, and application failures placed where a
// test wants them. Header only, for tests that link the application core.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "korvel_app/reader/export.hpp"
#include "korvel_testkit/sheet_pattern.hpp"

namespace korvel_testkit::export_reads {

namespace raster = korvel_content::sheet_raster;
using korvel_app::failure::Failure;

struct Sheet {
    raster::SheetRaster raster;
    std::optional<Failure> raster_failure;
    std::map<std::pair<std::uint32_t, std::uint32_t>, Failure> tile_failures;
    std::vector<korvel_content::display::ExportArea> links;
    std::optional<Failure> links_failure;
    std::optional<raster::ExportMarks> marks;
    std::optional<std::string> marks_failure;
};

class ScriptedReads final : public korvel_app::reader::export_::SheetReads {
public:
    std::map<std::uint64_t, Sheet> sheets;
    std::optional<Failure> changed;
    // Called when the export asks whether the file is unchanged.
    std::function<void()> on_unchanged_check;
    // Called before each tile is handed out (from the export's thread).
    std::function<void(std::uint32_t column, std::uint32_t row)> on_tile;
    mutable std::atomic<std::uint64_t> tile_reads = 0;

    std::expected<void, Failure> ensure_unchanged() const override {
        if (on_unchanged_check) on_unchanged_check();
        if (changed) return std::unexpected(*changed);
        return {};
    }
    std::expected<raster::SheetRaster, Failure> raster_source(std::uint64_t entry) const override {
        const Sheet& s = sheets.at(entry);
        if (s.raster_failure) return std::unexpected(*s.raster_failure);
        return s.raster;
    }
    std::expected<raster::ExportTile, Failure> read_tile(std::uint64_t entry, const raster::SheetRaster& r,
                                                          std::uint32_t column, std::uint32_t row) const override {
        ++tile_reads;
        if (on_tile) on_tile(column, row);
        const Sheet& s = sheets.at(entry);
        if (auto failure = s.tile_failures.find({column, row}); failure != s.tile_failures.end())
            return std::unexpected(failure->second);
        return sheet_pattern::tile(r.levels.front().width, r.levels.front().height, column, row);
    }
    std::expected<std::vector<korvel_content::display::ExportArea>, Failure> sheet_links(
        std::uint64_t entry, const raster::SetPages&, const raster::CancelCheck&) const override {
        const Sheet& s = sheets.at(entry);
        if (s.links_failure) return std::unexpected(*s.links_failure);
        return s.links;
    }
    std::expected<std::optional<raster::ExportMarks>, std::string> measurement_labels(
        std::uint64_t entry, const raster::SheetRaster&) const override {
        const Sheet& s = sheets.at(entry);
        if (s.marks_failure) return std::unexpected(*s.marks_failure);
        return s.marks;
    }
};

}  // namespace korvel_testkit::export_reads
