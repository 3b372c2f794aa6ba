/*
 * Runs a sheet export job from admission to result, as one sheet in PNG or PDF or as a set of
 * sheets in one PDF. run reserves the general admission first and then hands over to run_single or
 * run_set, which prepare what the writer pass needs and start it. Failures before the pass go
 * through recorded, and failures of the pass itself go through pass_failed, which also tells a
 * cancellation apart. Both paths set the progress total before the pass starts.
 */
#include "korvel_content/sheet_raster/run.hpp"

#include <limits>

#include "korvel_content/sheet_raster/export_pass.hpp"

namespace korvel_content::sheet_raster {

namespace {

using preparation_budget::PreparationBudget;

// A failure met before any pass ran: recorded, and ended on its text.
std::unexpected<RunFailure> recorded(std::string text) { return std::unexpected(RunFailure{false, std::move(text)}); }

// What a writer pass that failed ends with: a cancellation wins over the pass's own text.
std::unexpected<RunFailure> pass_failed(std::string text, const CancelCheck& cancelled) {
    // The passes hand over plain text here, so whether the user cancelled is found by asking the
    // check once more. An empty check counts as not cancelled.
    return std::unexpected(RunFailure{cancelled && cancelled(), std::move(text)});
}

std::expected<void, RunFailure> run_single(const SingleSheet& job, const PreparationBudget& budget,
                                           ExportSource& source, sheet_pdf::OutputSink& output,
                                           const CancelCheck& cancelled, ExportProgress& progress) {
    auto raster = source.sheet_raster(job.entry, std::nullopt);
    if (!raster) return recorded(std::move(raster.error()));
    auto grid = tile_grid(*raster);
    if (!grid) return recorded(source.record(grid.error(), std::nullopt));
    auto marks = source.export_marks(job.entry, *raster);
    if (!marks) return recorded(source.record(MarksUnavailable{std::move(marks.error())}, std::nullopt));
    // Points into the local marks, which outlives the pass. Null means the sheet has no marks to
    // draw.
    const ExportMarks* drawn = *marks ? &**marks : nullptr;

    // Progress counts tiles here, whereas a set counts sheets. tile_grid has already bounded this
    // product.
    progress.total.store(grid->columns * grid->rows);
    progress.done.store(0);
    const ReadingContext reading{source, job.entry, *raster, std::nullopt};

    if (job.format == ExportFormat::Png) {
        // The reservation stays in scope until the PNG pass returns, because the pass holds its
        // band for that long.
        auto strip = budget.reserve_host(row_budget(*grid));
        if (!strip) return recorded(source.record(strip.error(), std::nullopt));
        auto pass = export_pass(*grid, output, drawn, reading, cancelled, progress);
        if (!pass) return pass_failed(std::move(pass.error().message), cancelled);
        return {};
    }
    // Only the PDF needs the paper size. A raster that carries a note in place of a size fails
    // here, but does not stop a PNG for that reason.
    auto geometry = page_geometry(*raster);
    if (!geometry) return recorded(source.record(geometry.error(), std::nullopt));
    auto pass = sheet_pdf::export_pass_a(*geometry, output, drawn, reading, cancelled, progress);
    if (!pass) return pass_failed(std::move(pass.error()), cancelled);
    return {};
}

std::expected<void, RunFailure> run_set(const SheetSet& job, const PreparationBudget& budget, ExportSource& source,
                                        sheet_pdf::OutputSink& output, const CancelCheck& cancelled,
                                        ExportProgress& progress) {
    auto admitted = budget.reserve_host(limits::set_admission);
    if (!admitted) return recorded(source.record(admitted.error(), std::nullopt));
    // Tested before the cast below, which would otherwise cut the count down silently.
    if (job.sheets.size() > std::numeric_limits<std::uint32_t>::max())
        return recorded(source.record(
            ContentError(ContentErrorKind::Internal, std::string(sheet_pdf::integer_conversion_text)), std::nullopt));
    const auto count = static_cast<std::uint32_t>(job.sheets.size());

    SetPages pages;
    // Maps an entry to its page index. For an entry listed twice the later page wins: sheets A, B,
    // A leave A at 2.
    for (std::uint64_t i = 0; i < count; ++i) pages[job.sheets[i].entry] = i;
    sheet_pdf::SetOptions options = sheet_pdf::Plain{count};
    if (job.bookmarks) {
        sheet_pdf::Bookmarked bookmarked{count, {}, job.links.has_value(), job.links.value_or(sheet_pdf::LinkStyle{})};
        bookmarked.titles.reserve(count);
        for (const auto& sheet : job.sheets) bookmarked.titles.push_back(sheet.title);
        options = std::move(bookmarked);
    }
    // Links are passed on whether or not bookmarks were asked for; the link style travels only
    // with the bookmarks.
    const sheet_pdf::SetRequest request{job.sheets, source, job.links.has_value(), std::move(pages)};

    progress.total.store(count);
    progress.done.store(0);
    auto pass = sheet_pdf::export_(output, options, request, cancelled, progress, count);
    if (!pass) return pass_failed(std::move(pass.error()), cancelled);
    return {};
}

}  // namespace

std::expected<void, RunFailure> run(const SheetJob& job, const PreparationBudget& budget, ExportSource& source,
                                    sheet_pdf::OutputSink& output, const CancelCheck& cancelled,
                                    ExportProgress& progress) {
    // Reserved before the source is read and kept in scope until the chosen export returns. A set
    // reserves its own admission on top of it.
    auto admitted = budget.reserve_host(limits::export_admission);
    if (!admitted) return recorded(source.record(admitted.error(), std::nullopt));
    if (const auto* single = std::get_if<SingleSheet>(&job))
        return run_single(*single, budget, source, output, cancelled, progress);
    return run_set(std::get<SheetSet>(job), budget, source, output, cancelled, progress);
}

}  // namespace korvel_content::sheet_raster
