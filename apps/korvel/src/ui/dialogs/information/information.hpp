#pragma once
// The information dialog: one modal dialog with three views, one at a time (what is running and
// how memory is used; every key and pointer control; which build this is), and the memory texts
// the host keeps current every frame from its memory report.
//
//     ui::information::open(slot, state, ctx, view::about);          // a menu entry
//     ui::information::show(ctx, slot, state, env);                  // every frame, by the shell
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvel_app/failure.hpp"
#include "korvel_base/clock.hpp"
#include "korvel_ui/tk.hpp"

namespace korvel_app::application {
class Application;
}

namespace ui::information {

// The dialog's view byte, shared with the shell's open-dialog byte: 0 to 2 are this dialog's
// views; 3 (the application menu) and 4 (settings) send the focus back to "main-menu".
namespace view {
inline constexpr std::uint8_t diagnostics = 0;
inline constexpr std::uint8_t shortcuts = 1;
inline constexpr std::uint8_t about = 2;
inline constexpr std::uint8_t menu = 3;
inline constexpr std::uint8_t settings = 4;
inline constexpr std::uint8_t closed = 255;
}  // namespace view

inline constexpr std::string_view window_id = "information-dialog";

// The slot over the shell's fields: the view byte, where focus returns on closing and whether
// the next drawn frame puts the focus on the close button.
struct InformationDialogSlot {
    std::uint8_t& view;
    std::optional<tk::Id>& return_focus;
    bool& just_opened;
};

// A document shipped beside the program: 0 the licence agreement, 1 the third-party notices.
using DocumentKind = std::uint8_t;

struct InformationState {
    std::vector<DocumentKind> documents;        // found beside the program, in kind order
    std::optional<std::string> memory_snapshot;  // the counters the user copied; none until taken
    std::uint8_t shortcut_group = 0;             // 0 to 4
};

// Opens `shown` (none: closes an open dialog, leaves a closed one closed).
void open(InformationDialogSlot slot, InformationState& state, tk::Context& ctx, std::optional<std::uint8_t> shown);
// Opens the shortcuts view on a group (0 general, 1 2D drawings, 2 measurement, 3 3D model, 4 explore).
void open_shortcuts(InformationDialogSlot slot, InformationState& state, tk::Context& ctx, std::uint8_t group);
// Closes a shown view and drops the memory snapshot.
void close(InformationDialogSlot slot, InformationState& state, tk::Context& ctx);

// ---- Memory report and texts ----

// What the driver says about memory, one of five kinds.
struct DriverMemoryReading {
    enum class Kind : std::uint8_t { Unavailable, SharedAllowance, SharedWithRecommendation, DeviceWide, ProcessBudget };
    Kind kind = Kind::Unavailable;
    std::uint64_t recommended = 0;                  // shared with recommendation
    std::uint64_t total = 0, usage = 0, available = 0;  // device-wide (usage also: process budget)
    std::uint64_t budget = 0;                       // process budget
    bool operator==(const DriverMemoryReading&) const = default;
};

enum class MemoryPolicy : std::uint8_t { Conservative, Adaptive, Pressure };
std::string_view policy_name(MemoryPolicy policy);

struct LedgerTotals {
    std::uint64_t committed_cpu_bytes = 0, committed_gpu_bytes = 0;
    std::uint64_t reserved_cpu_bytes = 0, reserved_gpu_bytes = 0;
    std::uint64_t retiring_cpu_bytes = 0, retiring_gpu_bytes = 0;
    std::optional<std::uint64_t> cpu_limit_bytes, gpu_limit_bytes;
    bool operator==(const LedgerTotals&) const = default;
};

struct TileCaches {
    std::string source;  // the current sheet source, as the tile renderer names it
    std::string state = "Fully cached";  // "Paused for pressure", "Preparing" or "Fully cached"
    std::uint64_t active_tiles = 0;
    std::optional<std::uint64_t> required_tiles;
    std::uint64_t active_gpu_bytes = 0, total_gpu_bytes = 0, gpu_budget_bytes = 0;
    std::uint64_t ram_rgb_bytes = 0, ram_budget_bytes = 0, pending_gpu_bytes = 0;
    std::optional<std::uint64_t> complete_sheet_gpu_bytes;
    bool speculate = false, rings_enabled = false;
    std::uint64_t queued = 0, worker_remaining = 0;
    bool deferred_upload = false;
    MemoryPolicy policy = MemoryPolicy::Conservative;
    bool operator==(const TileCaches&) const = default;
};

struct MemoryReport {
    std::optional<LedgerTotals> ledger;  // none while the resource ledger does not report
    TileCaches tiles;
    DriverMemoryReading device;
    bool operator==(const MemoryReport&) const = default;

    // ram_rgb + 2 × (total_gpu + pending_gpu), saturating.
    std::uint64_t ram_cache_bytes() const;
};

// committed − reserved − retiring, saturating at 0.
std::uint64_t resident_bytes(std::uint64_t committed, std::uint64_t reserved, std::uint64_t retiring);

// n / 1,048,576 rounded half up, then " MiB".
std::string mib_text(std::uint64_t bytes);
// The value's MiB text, with " / " and the limit's when there is one.
std::string mib_with_limit(std::uint64_t bytes, std::optional<std::uint64_t> limit);
std::string device_text(const DriverMemoryReading& reading);
std::string residency_text(const TileCaches& tiles);
std::string summary_text(const MemoryReport& report);
std::string detail_text(const MemoryReport& report);

struct MemoryTexts {
    std::optional<std::string> summary;
    std::string detail;
    korvel_base::Instant stored_at{};
    std::optional<MemoryReport> report;  // the last report handed over
};

// Keeps the report and stores new texts at most every 3 seconds; returns the delay after which
// the caller repaints so that held-back texts appear.
std::optional<korvel_base::Duration> update_memory_texts(MemoryTexts& texts, MemoryReport report, korvel_base::Instant now);
// The texts as shown: the stored ones, else computed from the kept report (none without one).
std::string shown_summary(const MemoryTexts& texts);
std::string shown_detail(const MemoryTexts& texts);
// The memory row's value: the shown summary with every " MiB" written "M".
std::string memory_row_value(const MemoryTexts& texts);

// ---- Version block ----

namespace build {
std::string_view version();
std::string_view revision();  // 40 zeros: a development build
inline constexpr std::string_view date = "2026-12-08";
inline constexpr std::string_view system = "Linux";
std::string_view processor();
inline constexpr std::string_view rights_holder = "the Tavlix developers";
inline constexpr std::string_view support_page = "https://tavlix.example.org/support";
// Whether the build carries a real source revision.
bool has_commit(std::string_view revision);
}  // namespace build

// The renderer as the host describes it: its name ("OpenGL") and an optional description.
struct RendererSummary {
    std::string name;
    std::optional<std::string> description;
    std::optional<double> frames_per_second;
};

struct VersionLines {
    std::string a, b;
};
VersionLines version_lines(const tk::Context& ctx, const RendererSummary& summary, std::string_view revision = build::revision());
// The five lines put on the clipboard by "Copy version info".
std::string version_info_text(std::string_view renderer_name, std::string_view revision = build::revision());

// ---- Shortcuts ----

struct ShortcutRow {
    std::string_view action;  // message id
    bool literal = false;     // the key text is shown as it stands
    std::string_view key;     // literal text or message id
};
struct ShortcutGroup {
    std::string_view label;
    std::span<const ShortcutRow> rows;
    std::string_view note;
};
std::span<const ShortcutGroup> shortcut_groups();
// The rows of one group (0 general ... 4 explore; any other number draws nothing) without spacing
// between them: the action and its keys, a literal key text as it stands in every language.
void shortcut_list(std::uint8_t category, tk::Ui& ui);

// ---- About view pieces ----

// A platform request of the link list.
struct AboutRequest {
    std::variant<std::string, DocumentKind> target;  // a web link, or a document beside the program
    bool operator==(const AboutRequest&) const = default;
};
struct AboutAction {
    std::string_view label;
    AboutRequest request;
};
std::vector<AboutAction> about_actions(std::span<const DocumentKind> documents);

// Where the banner's dimensioned illustration lies for the box `l`: the three level lines' y,
// the horizontal chain's y and the vertical chain's x (points).
struct IllustrationGeometry {
    std::array<float, 3> levels;
    float chain_y;
    float chain_x;
};
IllustrationGeometry illustration_geometry(tk::Rect l);
void about_illustration(const tk::Painter& painter, const tk::Context& ctx, tk::Rect r, tk::Rect l, bool dark);

// ---- Numbers ----

// round(rate × 10) / 10.
double frame_rate_shown(double rate);
// A corner as "[x, y, z]", each the shortest round-trip decimal with at least one fractional digit.
std::string corner_text(const std::array<double, 3>& corner);

// ---- The dialog ----

// What the views read but do not own.
struct InformationEnv {
    const korvel_app::application::Application* app = nullptr;
    RendererSummary renderer;
    const MemoryTexts* memory = nullptr;
    // The slot for one pending platform request; a click in the link list replaces it.
    std::optional<AboutRequest>* pending_request = nullptr;
    std::optional<tk::TextureId> header_light, header_dark;
    // The settings and recent-file stores' failure texts, when present.
    std::optional<std::string> settings_failure, recent_failure;
    // The viewer warning the status line shows, when one is held.
    std::optional<korvel_app::failure::Failure> viewer_warning;
    // The draw batch count of the model on view (none without one).
    std::optional<std::uint64_t> render_batches;
};

// Draws the dialog for this frame when a view is shown.
void show(tk::Context& ctx, InformationDialogSlot slot, InformationState& state, const InformationEnv& env);

// The views, inside the dialog body.
void show_diagnostics(tk::Ui& ui, InformationState& state, const InformationEnv& env);
void show_shortcuts(tk::Ui& ui, InformationState& state);
void show_banner(tk::Ui& ui, bool dark, std::optional<tk::TextureId> header);
void show_about(tk::Ui& ui, const InformationState& state, const RendererSummary& renderer, std::optional<AboutRequest>* pending);
void show_version_block(tk::Ui& ui, const VersionLines& lines);
void show_copy_version_button(tk::Ui& ui, std::string_view renderer_name);
// A label-and-value row: 54 % label, 46 % value in size 12 and the secondary colour, 32 high,
// a border rule along its bottom.
void value_row(tk::Ui& ui, std::string_view label, std::string_view value);

}  // namespace ui::information
