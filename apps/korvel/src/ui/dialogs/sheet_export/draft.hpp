#pragma once
// What the export dialog is choosing: the exportable sheets of the open project, the set choice
// (the current sheet, a custom selection or all sheets), the custom selection both as the typed
// range text and as a set of positions, the format of a one-sheet export and the sheet shown in
// the preview. Positions are the 1-based places in the draft's sheet list that the user types and
// sees; the draft exports the catalog entries at those places.
//
//     auto draft = ui::sheet_export::draft::from_application(app);   // none: nothing opens
//     draft->range_text = "1-3, 5";
//     ui::sheet_export::draft::apply_range_text(*draft);
//     draft::selected_sheets(*draft);                                 // entries of 1, 2, 3 and 5
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvel_app/failure.hpp"
#include "korvel_app/reader.hpp"
#include "korvel_app/reader/export.hpp"

namespace korvel_app::application {
class Application;
}

namespace ui::sheet_export {

enum class ExportFormat : std::uint8_t { Pdf = 0, Png = 1 };
enum class ExportMode : std::uint8_t { Current = 0, Custom = 1, All = 2 };

namespace limits {
inline constexpr std::size_t range_characters = 32'768;  // of the range field
}  // namespace limits

struct ExportDraft {
    bool has_current = false;
    std::uint64_t current = 0;           // the catalog entry of the sheet on view (with has_current)
    std::vector<std::uint64_t> sheets;   // the exportable sheets' entries, in project order
    std::string range_text;
    std::uint64_t document_generation = 0;
    std::uint64_t preview_sheet = 0;     // a catalog entry
    std::set<std::uint64_t> selection;   // 0-based positions, each below sheets.size()
    ExportFormat format = ExportFormat::Pdf;
    bool range_invalid = false;          // the text did not parse; the selection is the last valid one
    ExportMode mode = ExportMode::Current;
    bool operator==(const ExportDraft&) const = default;
};

namespace draft {

// Whether a catalog entry can be exported: a sheet that could be read.
bool exportable(const korvel_app::reader::CatalogEntry& entry);

// A new draft for the open project; none without a project, or with neither a sheet on view
// nor an exportable sheet.
std::optional<ExportDraft> from_application(const korvel_app::application::Application& app);

// Custom with a valid text, at least two sheets and every position selected.
bool every_position_selected(const ExportDraft& draft);
// Every sheet is chosen: mode All, or the custom selection above.
bool every_sheet_chosen(const ExportDraft& draft);
// The catalog entries the draft exports, in position order.
std::vector<std::uint64_t> selected_sheets(const ExportDraft& draft);
// The one sheet of a one-sheet export (the current sheet, or one custom position); none for a set.
std::optional<std::uint64_t> single_sheet(const ExportDraft& draft);

// The positions a range text selects among `count` sheets ("1-3, 5", "2–4"; white space around
// numbers and dashes is allowed), or none when the text breaks the grammar. An empty text (or
// white space only) selects nothing.
std::optional<std::set<std::uint64_t>> parse_range(std::string_view text, std::uint64_t count);
// The range text of a selection: runs as "a-b", lone positions as numbers, joined by ", ".
std::string range_text_of(const std::set<std::uint64_t>& selection);

// Parses the draft's range text into its selection; on failure only marks the text invalid.
void apply_range_text(ExportDraft& draft);
// Selects or deselects one position and rewrites the range text from the selection.
void toggle_position(ExportDraft& draft, std::uint64_t position, bool selected);

// What the reader is asked to build: one sheet in a format, or a set (every exportable sheet
// when `sheets` is none), with or without its sheet links.
struct RequestSpec {
    struct One {
        std::uint64_t entry = 0;
        ExportFormat format = ExportFormat::Pdf;
        bool operator==(const One&) const = default;
    };
    struct Set {
        std::optional<std::vector<std::uint64_t>> sheets;
        bool links = false;
        bool operator==(const Set&) const = default;
    };
    std::variant<One, Set> what;
    bool operator==(const RequestSpec&) const = default;
};
// The request the draft stands for; `links_included` counts only when every sheet is chosen.
RequestSpec request_spec(const ExportDraft& draft, bool links_included);

// Builds export requests over the open project (the program's reader; tests script it).
using RequestBuilder = std::function<std::expected<korvel_app::reader::export_::ExportRequest,
                                                   korvel_app::failure::Failure>(
    const korvel_app::application::Application& app, const RequestSpec& spec)>;
// The builder over the program's project reader: export.nothing when the application reads
// through anything else.
RequestBuilder project_request_builder();

// The request for the draft, or export.nothing when the project no longer has what it names.
std::expected<korvel_app::reader::export_::ExportRequest, korvel_app::failure::Failure> request(
    const ExportDraft& draft, const korvel_app::application::Application& app, bool links_included,
    const RequestBuilder& builder);

// The destination an agent named: absolute, and nothing there (not even a dangling link);
// otherwise export.destination.unavailable, or export.not_saved with the system's text when the
// path's metadata cannot be read for any reason but its absence.
std::expected<std::filesystem::path, korvel_app::failure::Failure> check_agent_destination(
    const std::filesystem::path& path);

}  // namespace draft

// An export selection as titles are filled in: one occurrence, or a list of entries with their
// titles.
struct TitledEntry {
    std::uint64_t index = 0;
    std::string title;
    bool operator==(const TitledEntry&) const = default;
};
struct SingleSelection {
    std::uint64_t index = 0;
    std::string title;
    bool operator==(const SingleSelection&) const = default;
};
using TitledSelection = std::variant<SingleSelection, std::vector<TitledEntry>>;
// Gives each entry of the selection the display title of its catalog occurrence (`title_of`),
// or an empty title when its index lies outside the catalog; nothing else changes.
TitledSelection fill_titles(TitledSelection selection, const std::vector<korvel_app::reader::CatalogEntry>& catalog,
                            const std::function<std::string(const korvel_app::reader::CatalogEntry&)>& title_of);

}  // namespace ui::sheet_export
