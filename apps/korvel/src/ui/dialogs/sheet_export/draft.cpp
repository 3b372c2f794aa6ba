/*
 * Turns the open project into an export draft, keeps the draft's typed range and its set of
 * positions in step, and turns the finished draft into an export request. A draft starts in
 * from_application; apply_range_text then edits it from the text side and toggle_position from the
 * position side. request reduces it to a RequestSpec and hands that to a RequestBuilder, once the
 * project revision proves to be the one the draft was made from. Typed positions count from 1,
 * stored ones from 0, and catalog entries are a third numbering reached through draft.sheets.
 */
#include "ui/dialogs/sheet_export/draft.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include "korvel_app/application/application.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "korvel_base/io.hpp"
#include "korvel_base/unicode.hpp"

namespace ui::sheet_export {

namespace {

using korvel_app::failure::Failure;
using korvel_app::failure::UserFailure;
namespace export_ = korvel_app::reader::export_;

// A number of the range grammar: one or more ASCII digits that fit in 64 bits.
std::optional<std::uint64_t> position_number(std::string_view text) {
    // Trimming here is what allows blanks around numbers and dashes; a blank inside, as in "1 2",
    // still fails the digit test. Leading zeros pass, so "007" is 7.
    text = korvel_base::unicode::trim(text);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since unsigned overflow would wrap silently to a small,
        // plausible position. With 1844674407370955161 read so far, a digit 5 still fits and a
        // digit 6 is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The first "-" or "–" of a piece: where it is and how many bytes it takes.
std::optional<std::pair<std::size_t, std::size_t>> first_dash(std::string_view piece) {
    static constexpr std::string_view en_dash = "\xE2\x80\x93";
    const std::size_t hyphen = piece.find('-');
    const std::size_t dash = piece.find(en_dash);
    if (hyphen == std::string_view::npos && dash == std::string_view::npos) return std::nullopt;
    // npos is the largest size_t, so each search result is checked against it before the two
    // offsets are compared. The length matters because the en dash takes three bytes: in "2–4" it
    // sits at byte 1 and the second number starts at byte 4.
    if (dash == std::string_view::npos || (hyphen != std::string_view::npos && hyphen < dash)) return std::pair{hyphen, std::size_t{1}};
    return std::pair{dash, en_dash.size()};
}

// Custom with every one of at least two positions selected becomes All.
void switch_to_all_when_complete(ExportDraft& draft) {
    // Comparing sizes is enough because the set holds no duplicates and its positions stay below
    // sheets.size(). A project with one sheet stays in Custom, where request_spec makes a
    // one-sheet request of it.
    if (draft.mode == ExportMode::Custom && draft.sheets.size() >= 2 && draft.selection.size() == draft.sheets.size())
        draft.mode = ExportMode::All;
}

}  // namespace

namespace draft {

bool exportable(const korvel_app::reader::CatalogEntry& entry) { return entry.sheet && !entry.unreadable && !entry.failed; }

std::optional<ExportDraft> from_application(const korvel_app::application::Application& app) {
    const auto& reading = app.reading();
    if (!reading.document_open()) return std::nullopt;
    ExportDraft draft;
    // Entries are added in ascending catalog order, so ascending positions also give ascending
    // entries.
    for (std::uint64_t i = 0; i < reading.catalog.size(); ++i)
        if (exportable(reading.catalog[i])) draft.sheets.push_back(i);
    // The sheet on view is not looked up in draft.sheets; request tests it with exportable before
    // anything is built.
    draft.has_current = reading.content_kind == korvel_app::reader::ContentKind::Sheet && app.sheet_on_view();
    if (draft.has_current) draft.current = reading.content_index;
    const auto listed = [&](std::uint64_t entry) { return std::ranges::find(draft.sheets, entry) != draft.sheets.end(); };
    if (draft.has_current)
        draft.preview_sheet = draft.current;
    else if (reading.browser_selection && listed(*reading.browser_selection))
        draft.preview_sheet = *reading.browser_selection;
    else if (!draft.sheets.empty())
        draft.preview_sheet = draft.sheets.front();
    else
        return std::nullopt;
    // A Custom draft starts with an empty selection, which request refuses until a position is
    // chosen.
    draft.mode = draft.has_current ? ExportMode::Current : ExportMode::Custom;
    // request compares this with the project's revision, because the entries stored above are
    // plain indices that mean nothing in another catalog.
    draft.document_generation = reading.document_revision;
    return draft;
}

bool every_position_selected(const ExportDraft& draft) {
    // The flag is tested as well as the sizes: after a text that does not parse, the selection is
    // still the last valid one and may be complete.
    return draft.mode == ExportMode::Custom && !draft.range_invalid && draft.sheets.size() >= 2 &&
           draft.selection.size() == draft.sheets.size();
}

bool every_sheet_chosen(const ExportDraft& draft) { return draft.mode == ExportMode::All || every_position_selected(draft); }

std::vector<std::uint64_t> selected_sheets(const ExportDraft& draft) {
    switch (draft.mode) {
    case ExportMode::Current: return {draft.current};
    case ExportMode::All: return draft.sheets;
    case ExportMode::Custom: break;
    }
    if (every_position_selected(draft)) return draft.sheets;
    std::vector<std::uint64_t> out;
    // The set iterates in ascending order, so the typed order is lost: with sheets {4, 7, 9}, both
    // "1, 3" and "3, 1" give entries 4 and 9.
    for (const std::uint64_t position : draft.selection)
        if (position < draft.sheets.size()) out.push_back(draft.sheets[position]);
    return out;
}

std::optional<std::uint64_t> single_sheet(const ExportDraft& draft) {
    if (draft.mode == ExportMode::Current) return draft.has_current ? std::optional(draft.current) : std::nullopt;
    if (draft.mode == ExportMode::Custom && draft.selection.size() == 1 && *draft.selection.begin() < draft.sheets.size())
        return draft.sheets[*draft.selection.begin()];
    return std::nullopt;
}

std::optional<std::set<std::uint64_t>> parse_range(std::string_view text, std::uint64_t count) {
    text = korvel_base::unicode::trim(text);
    std::set<std::uint64_t> out;
    if (text.empty()) return out;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string_view piece = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // A piece without a dash is a range of one: "5" is read as 5 to 5. Only the first dash
        // splits, so in "1-2-3" the second half is "2-3", which is no number, and the whole text
        // fails.
        std::string_view first = piece, last = piece;
        if (const auto dash = first_dash(piece)) {
            first = piece.substr(0, dash->first);
            last = piece.substr(dash->first + dash->second);
        }
        const auto a = position_number(first);
        const auto b = position_number(last);
        // One bad piece rejects the whole text. That covers 0, a reversed range such as "5-3", an
        // end above count, and the empty piece left by a trailing or doubled comma.
        if (!a || !b || *a < 1 || *a > count || *b < *a || *b > count) return std::nullopt;
        pieces.emplace_back(*a, *b);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // Sorting by start lets one running end, covered, describe everything taken so far.
    std::ranges::sort(pieces);
    std::uint64_t covered = 0;  // positions 1 to `covered` are taken
    for (const auto& [a, b] : pieces) {
        // Starting past covered visits each position once, however often ranges overlap. For "2-5,
        // 1-3" the sorted pieces are 1-3 and 2-5: the first inserts 0, 1 and 2, the second starts
        // at 4 and inserts 3 and 4.
        for (std::uint64_t p = std::max(a, covered + 1); p <= b; ++p) out.insert(p - 1);
        covered = std::max(covered, b);
    }
    return out;
}

std::string range_text_of(const std::set<std::uint64_t>& selection) {
    std::string out;
    for (auto it = selection.begin(); it != selection.end();) {
        const std::uint64_t first = *it;
        std::uint64_t last = first;
        // Extends the run while the next position follows directly, leaving the iterator at the
        // start of the next run. {0, 1, 2, 4} becomes "1-3, 5".
        for (++it; it != selection.end() && *it == last + 1; ++it) last = *it;
        if (!out.empty()) out += ", ";
        out += std::to_string(first + 1);
        if (last != first) out += "-" + std::to_string(last + 1);
    }
    return out;
}

void apply_range_text(ExportDraft& draft) {
    auto parsed = parse_range(draft.range_text, draft.sheets.size());
    if (!parsed) {
        draft.range_invalid = true;
        return;
    }
    // The typed text is left as it is, so "3,1" is not rewritten under the user's cursor;
    // toggle_position does rewrite it.
    draft.selection = std::move(*parsed);
    draft.range_invalid = false;
    switch_to_all_when_complete(draft);
}

void toggle_position(ExportDraft& draft, std::uint64_t position, bool selected) {
    if (position >= draft.sheets.size()) return;
    if (selected)
        draft.selection.insert(position);
    else
        draft.selection.erase(position);
    draft.range_text = range_text_of(draft.selection);
    draft.range_invalid = false;
    switch_to_all_when_complete(draft);
}

RequestSpec request_spec(const ExportDraft& draft, bool links_included) {
    // This comes first so that a complete Custom selection gives the same request as mode All. It
    // is the one case that passes links_included on.
    if (every_sheet_chosen(draft)) return {RequestSpec::Set{std::nullopt, links_included}};
    if (draft.mode == ExportMode::Current && draft.has_current) return {RequestSpec::One{draft.current, draft.format}};
    // Reached with a single Custom position; draft.format is ignored here and the sheet is
    // exported as PDF.
    if (const auto one = single_sheet(draft)) return {RequestSpec::One{*one, ExportFormat::Pdf}};
    return {RequestSpec::Set{selected_sheets(draft), false}};
}

RequestBuilder project_request_builder() {
    return [](const korvel_app::application::Application& app,
              const RequestSpec& spec) -> std::expected<export_::ExportRequest, Failure> {
        // The cast gives null for a reader of another type and also when there is no reader, so
        // both end in the same failure.
        const auto* reader = dynamic_cast<const korvel_app::reader::ProjectReader*>(app.reader.get());
        if (!reader) return std::unexpected(Failure(UserFailure::ExportNothing));
        // Without links a page carries none, whatever its sheet links to.
        const export_::LinkPlacement no_links = [](const export_::SheetLink&, const export_::sheet_raster::SetPages&)
            -> std::optional<korvel_content::display::ExportArea> { return std::nullopt; };
        if (const auto* one = std::get_if<RequestSpec::One>(&spec.what))
            return export_::request_for_sheet(*reader, one->entry, one->format == ExportFormat::Png ? 1 : 0, no_links);
        const auto& set = std::get<RequestSpec::Set>(spec.what);
        return export_::request_for_sheets(*reader, set.sheets,
                                           set.links ? export_::LinkPlacement(export_::place_link) : no_links);
    };
}

std::expected<export_::ExportRequest, Failure> request(const ExportDraft& draft,
                                                       const korvel_app::application::Application& app,
                                                       bool links_included, const RequestBuilder& builder) {
    const auto& reading = app.reading();
    // An empty std::function throws when called, so a missing builder is turned into a failure
    // here.
    if (!reading.document_open() || reading.document_revision != draft.document_generation || !builder)
        return std::unexpected(Failure(UserFailure::ExportNothing));
    const RequestSpec spec = request_spec(draft, links_included);
    const auto still_exportable = [&](std::uint64_t entry) {
        return entry < reading.catalog.size() && exportable(reading.catalog[entry]);
    };
    if (const auto* one = std::get_if<RequestSpec::One>(&spec.what)) {
        if (!still_exportable(one->entry)) return std::unexpected(Failure(UserFailure::ExportNothing));
    } else if (const auto& sheets = std::get<RequestSpec::Set>(spec.what).sheets) {
        // Tested only when the set lists its sheets. A set without a list stands for every sheet
        // and goes to the builder unchecked, while one stale entry in a list refuses the whole
        // export.
        if (sheets->empty() || !std::ranges::all_of(*sheets, still_exportable))
            return std::unexpected(Failure(UserFailure::ExportNothing));
    }
    return builder(app, spec);
}

std::expected<std::filesystem::path, Failure> check_agent_destination(const std::filesystem::path& path) {
    if (!path.is_absolute())
        return std::unexpected(Failure::with_detail(UserFailure::ExportDestinationUnavailable,
                                                    "Use an absolute path; " + path.string() + " is relative"));
    struct stat st {};
    // lstat does not follow a final symbolic link, so a link to nothing still counts as taken;
    // stat would report it as absent.
    if (::lstat(path.c_str(), &st) == 0)
        return std::unexpected(Failure::with_detail(
            UserFailure::ExportDestinationUnavailable,
            path.string() + " already exists; Tavlix never overwrites files, choose another name"));
    // Only absence leaves the name free: a folder that cannot be searched, or a file where a
    // folder should be, says nothing about what lies there.
    if (errno != ENOENT)
        return std::unexpected(Failure::with_detail(UserFailure::ExportNotSaved, korvel_base::IoError::last_os_error().text()));
    return path;
}

}  // namespace draft

TitledSelection fill_titles(TitledSelection selection, const std::vector<korvel_app::reader::CatalogEntry>& catalog,
                            const std::function<std::string(const korvel_app::reader::CatalogEntry&)>& title_of) {
    // The bounds test comes before title_of, which is therefore called only with an entry that
    // exists.
    const auto title = [&](std::uint64_t index) { return index < catalog.size() ? title_of(catalog[index]) : std::string(); };
    if (auto* single = std::get_if<SingleSelection>(&selection)) {
        single->title = title(single->index);
    } else {
        for (auto& entry : std::get<std::vector<TitledEntry>>(selection)) entry.title = title(entry.index);
    }
    return selection;
}

}  // namespace ui::sheet_export
