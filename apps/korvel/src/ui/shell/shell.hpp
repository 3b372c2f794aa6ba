#pragma once
// The window's frame and the shell inside it, laid out once per frame in the window and in the
// headless session alike: the status line along the bottom edge, the top bar, the window-wide
// shortcuts, the content browser's place and the central area. The shell reads the application
// state and turns every action into an application command; what it keeps between frames lives
// in `ShellState` inside the host's UI resource.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/reservations.hpp"
#include "korvel_app/settings.hpp"
#include "korvel_ui/tk.hpp"
#include "platform/picker.hpp"
#include "ui/browser/browser.hpp"
#include "ui/dialogs/information/information.hpp"
#include "ui/menu/menu.hpp"
#include "ui/model/explore_state.hpp"
#include "ui/model/help.hpp"
#include "ui/model/sunlight_options.hpp"
#include "ui/shell/opening_progress.hpp"
#include "ui/shell/sheet_panel.hpp"
#include "ui/shell/status.hpp"

namespace host {
struct HostUi;
struct HostApp;
}  // namespace host

namespace ui::shell {

// The open dialog's kind; none is 255.
namespace dialog {
inline constexpr std::uint8_t diagnostics = 0;
inline constexpr std::uint8_t shortcuts = 1;
inline constexpr std::uint8_t about = 2;
inline constexpr std::uint8_t menu = 3;
inline constexpr std::uint8_t settings = 4;
inline constexpr std::uint8_t sheet_export = 6;
inline constexpr std::uint8_t none = 255;
}  // namespace dialog

// Explore mode's states (see ui/model/explore_state.hpp).
namespace explore = ::ui::model::explore;

// What the shell keeps between frames.
struct ShellState {
    std::uint8_t open_dialog = dialog::none;
    bool dialog_was_open = false;
    std::optional<tk::Id> focus_return;
    bool focus_viewer_requested = false;
    bool picker_open = false;            // the open-file dialog is showing
    bool picker_result_pending = false;  // its answer has not been taken yet
    std::optional<platform::picker::OpenDialogRequest> picker_request;
    bool browser_layout_dirty = false;   // the content browser's width is being dragged
    bool agents_popup_open = false;
    // The drawing-style panel changed the style without committing it yet.
    bool drawing_style_pending = false;
    model::ExploreState explore;
    std::uint8_t explore_companion = 0;
    std::optional<std::uint64_t> explore_target;
    std::optional<std::string> paused_title, paused_text;
    tk::Rect viewer_rect;
    std::pair<std::uint32_t, std::uint32_t> render_target_size{1, 1};
    std::vector<tk::Rect> floating_rects;
    std::optional<tk::Response> viewer_response;
    // The model viewport's widget, remembered when Enter inspected from it; the focus goes back
    // to it when the Inspect panel closes.
    std::optional<tk::Id> viewer_focus;
    std::uint64_t document_generation_seen = 0;
    // The opening-progress card's memory of the opening under way.
    opening_progress::Memory opening_memory;
    // The content browser's view of the open project.
    browser::BrowserView browser;
    // The application menu's navigation, kept while the window lives.
    menu::MenuNavigation menu;
    // The information dialog's shortcuts view opens on this group (0 general).
    std::uint8_t shortcuts_group = 0;
    // The information dialog: its first-frame flag and what its views keep.
    bool information_just_opened = false;
    information::InformationState information;
    // A link-list choice of the about view, for the host to carry out after the frame.
    std::optional<information::AboutRequest> about_request;
    // Where the focus goes once the model help closes.
    std::optional<tk::Id> model_help_focus_return;
    // The model tool rail button last pressed; the focus returns to it when its panel closes.
    std::optional<tk::Id> tool_rail_focus;
    // The Light & appearance panel's page: 0 Sunlight, 1 Appearance.
    std::uint8_t light_tab = 0;
    // The sunlight options' memory, made on the first frame from the host's sky preview switch.
    std::optional<model::sunlight_options::SunlightPanelState> sunlight_panel;
    // The Drawing & section panel lists the drawings although one is placed.
    bool choosing_drawing = false;
    // The compass's rectangle in the previous frame.
    std::optional<tk::Rect> compass_rect;
    // The compass's grab offset while it is dragged.
    std::optional<tk::Vec2> compass_drag;
    // The model help's timing, narrowness and focus of the last frame.
    model::help::HelpUiState model_help;
    // The last single sheet selection the viewer reacted to, with its sheet revision.
    struct RememberedSelection {
        std::vector<std::uint64_t> elements;
        std::uint64_t revision = 0;
        bool operator==(const RememberedSelection&) const = default;
    };
    std::optional<RememberedSelection> remembered_selection;
    std::optional<std::size_t> schedule_row_choice;
    bool schedule_row_focus = false;
    // The sheet items on the plan canvas, and the link pop-up's one-shot focus request.
    SheetPanelState sheet_panel;
    bool popup_focus_requested = false;
};

// What the shell asks of the sheet tile renderer; the host holds one while the renderer exists.
class SheetTiles {
public:
    virtual ~SheetTiles() = default;
    // Drops all pending tile work and residency; with `release`, the GPU images too.
    virtual void reset(bool release) = 0;
    virtual void trim() = 0;
    virtual void set_pause(bool paused) = 0;
    virtual void set_ring_count(std::uint8_t rings) = 0;
    // A tile request, a disk lookup or an upload is in flight.
    virtual bool work_pending() const = 0;
    virtual std::size_t resident_count() const = 0;
    // The sheet's detail state (none: fully shown) and the warning flag (reduced or failed).
    virtual std::optional<status::SheetStatus> status() const = 0;
    virtual bool warning() const = 0;
    // The memory the tile state needs and its sizing figures (none: it sizes nothing), and the
    // reservation totals sized for it in this frame with the steady-viewing flag.
    virtual std::optional<host::reservations::TileMemoryNeed> memory_need() const { return std::nullopt; }
    virtual void store_reservations(std::uint64_t host, std::uint64_t device, bool steady) {
        (void)host, (void)device, (void)steady;
    }
    // The tile caches' figures for the memory report (none: the renderer reports none yet).
    virtual std::optional<information::TileCaches> cache_figures() const { return std::nullopt; }
};

// The information dialog's slot over the shell's open-dialog byte and focus target.
inline information::InformationDialogSlot information_slot(ShellState& shell) {
    return {shell.open_dialog, shell.focus_return, shell.information_just_opened};
}

// The content browser's section in its panel.
void content_browser(tk::Ui& panel, host::HostUi& host);

// The floating panels over the viewer, laid over the central area (see ui/shell/viewer.hpp).
void viewer_layout(tk::Ui& ui, host::HostUi& host);
// The opening-progress card over the central area, fed from the application and the host; its
// Cancel stops the opening, drops the pending launch request and resets the sheet tiles.
void opening_progress_view(tk::Ui& area, host::HostUi& host);

// The top bar's agents button over the host's agents panel state.
bool agents_button(tk::Ui& bar, host::HostUi& host);

// The bodies that later parts of the shell place where the layout gives them room; an empty one
// draws nothing.
void home_page_view(tk::Ui& ui, host::HostUi& host);

struct ShellBodies {
    std::function<void(tk::Ui&, host::HostUi&)> home_page = home_page_view;
    std::function<void(tk::Ui&, host::HostUi&)> plan_canvas;
    std::function<void(tk::Ui&, host::HostUi&)> model_view;
    std::function<void(tk::Ui&, host::HostUi&)> opening_progress = opening_progress_view;
    std::function<void(tk::Ui&, host::HostUi&)> viewer_layout = shell::viewer_layout;
    // The floating navigation's content (the model's or the sheet's navigation controls).
    std::function<void(tk::Ui&, host::HostUi&)> navigation_content;
    std::function<void(tk::Ui&, host::HostUi&)> browser_section = content_browser;
    // The agents button of the top bar; answers whether the gap after it is drawn.
    std::function<bool(tk::Ui&, host::HostUi&)> agents_button = shell::agents_button;
};

// Opens the settings dialog (from the menu's Settings… with no tab, keeping the one last shown;
// from the model appearance panel's link on the Models tab): a pending drawing style is
// committed first.
void open_settings(host::HostUi& host, std::optional<std::uint8_t> tab);

// The viewer's input of the frame (the sheet viewer's keys and pointer), given the viewer
// surface's response, unless a dialog, a pop-up, the file chooser or a floating panel is in the way.
void viewer_input(host::HostUi& host, tk::Ui& ui, const tk::Response& response);
// The sheet panel over the host's state and application for this frame.
SheetPanelContext sheet_panel_context(host::HostUi& host);

// Lays out the whole frame over the root region.
void window_frame(host::HostUi& host, tk::Ui& root);

// The shell root: runs in the central panel with the style's own vertical item spacing.
void show(float item_spacing, host::HostUi& host, tk::Ui& central);

// The top bar's content, left to right: the logo, the content-browser toggle, the title, the
// agents button and the menu button, with the bar's fixed gaps.
void top_bar_contents(host::HostUi& host, tk::Ui& bar);

// The "main-menu" button at the top bar's end, with the application menu it opens.
void menu_button(host::HostUi& host, tk::Ui& bar);

// The project's name and the occurrence on view, cut to the room left of the top bar's trailing
// buttons (40 more points are kept when `reserve_button`).
void project_title(tk::Ui& ui, const host::HostApp& app, const localization::LocalizationState* localization,
                   bool reserve_button);

// The compact sheet tool rail: a screen at most 1200 points wide, or a view under 720 wide.
bool compact_tool_rail(float screen_width, float view_width);

// The draw batch count of the model on view, which the diagnostics view shows; none without one.
std::optional<std::uint64_t> render_batches(const korvel_app::application::Application& app);

// The model render target's pixels per physical pixel of the view: the adaptive scale when the
// render-scale setting is automatic (0), else 1, 0.75 or 0.5.
float render_scale_factor(std::uint8_t render_scale, float adaptive_scale);
// The model render target in pixels for an area of `width` × `height` points.
std::pair<std::uint32_t, std::uint32_t> render_target_size(tk::Vec2 area, float pixels_per_point, std::uint8_t render_scale,
                                                           float adaptive_scale);

// Before the frame's application work, and after it.
void prepare_frame(host::HostUi& host, tk::Context& ctx);
void frame_upkeep(host::HostUi& host, tk::Context& ctx);

// The shell's sheet cache indicators and the 16 ms repaint while anything is in flight.
void tile_cache_indicators(host::HostUi& host, tk::Context& ctx);

// Background of the frame and its status line, by theme.
tk::Colour background(tk::Theme theme);
// The rule under the top bar, by theme.
tk::Colour border(tk::Theme theme);

}  // namespace ui::shell
