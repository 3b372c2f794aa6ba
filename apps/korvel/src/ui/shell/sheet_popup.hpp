#pragma once
// The pop-up beside a selected sheet link: where it leads, a preview of the destination, and
// "Open in 2D" or "Show in 3D"; for several links at one place, the list of them. Each answer
// becomes its commands followed by the one that clears the selection.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvel_app/application/application.hpp"
#include "korvel_ui/tk.hpp"
#include "ui/sheet/sheet_links.hpp"
#include "ui/sheet/sheet_preview_tile.hpp"
#include "ui/shell/sheet_panel.hpp"
#include "ui/shell/sheet_texts.hpp"

namespace host {
struct HostUi;
}

namespace ui::shell {

inline constexpr tk::Vec2 popup_default_size{320, 260};
inline constexpr float popup_gap = 8;
inline constexpr float popup_width = 296;
inline constexpr float preview_height = 148;

// What the pop-up shows, built every frame.
struct PopupDescription {
    std::vector<std::uint64_t> links;  // the item's
    std::string heading;
    std::optional<std::string> subheading;
    // The destination sheet whose preview is shown, and the target region on it (0..1 of its
    // page, y from the top), for a single link that leads to a page region.
    std::optional<std::uint64_t> preview_entry;
    std::optional<std::array<double, 4>> region;
    std::vector<sheet_links::Destination> rows;  // several links: one per link
    sheet_links::SheetLinkTargets targets;        // one link
    std::vector<std::uint64_t> sheet_destinations;  // the entries behind `targets.sheets`
    bool can_show_3d = false;
};

struct ChooserAnswer {
    enum class Kind : std::uint8_t { None, Dismiss, Open2d, Show3d, Open2dFor, Show3dFor } kind = Kind::None;
    bool chosen = false;     // a destination picked from the list
    std::size_t index = 0;   // that destination's, or the linked element's
    bool operator==(const ChooserAnswer&) const = default;
};

// The item of the current view that the selection names: first one whose links equal it, else
// one that holds its first link.
std::optional<SheetItem> selected_item(std::span<const SheetItem> items, const std::vector<std::uint64_t>& selection);

// Where the pop-up's top-left corner goes beside the item's screen rectangle.
tk::Vec2 popup_position(tk::Rect viewer, tk::Rect item, tk::Vec2 size);

PopupDescription describe_popup(const tk::Context& ctx, const application::Application& app, const SheetItem& item);

// Where the destination's preview comes from: the content browser's thumbnails (drawing one adds
// its entry to those it prepares). Without it the preview box says it is loading.
struct PreviewSource {
    ThumbnailView* thumbnails = nullptr;
    const application::Application* app = nullptr;
};

// The target region's rectangle on the preview drawn at `drawn`; none when it would be less than
// a point wide or high.
std::optional<tk::Rect> region_rect(tk::Rect drawn, const std::array<double, 4>& region);

// The pop-up's content and its answer in this frame.
ChooserAnswer sheet_link_chooser(tk::Ui& ui, const PopupDescription& description, const PreviewSource& preview = {});

// Carries out an answer: its commands, then the one that clears the selection. `pressed_outside`
// is a press outside the pop-up with no item hovered and no toolkit pop-up open.
void carry_out(SheetPanelContext& panel, tk::Context& ctx, const PopupDescription& description, const ChooserAnswer& answer,
               bool pressed_outside);

// The pop-up in the viewer layout, when a sheet is shown and one of its items is selected.
void sheet_link_popup(host::HostUi& host, tk::Ui& ui, tk::Rect viewer_rect);

}  // namespace ui::shell
