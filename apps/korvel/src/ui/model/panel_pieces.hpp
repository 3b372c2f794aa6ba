#pragma once
// Fixed parts the model's panels run inside their own areas: the drawing panel's strip and its
// notice row, a tool panel's heading, and the notice over the model view while it is prepared.
// Each takes its inputs from its host and keeps nothing between frames.
#include <cstdint>
#include <functional>
#include <string_view>

#include "korvel_app/application/application.hpp"
#include "korvel_ui/tk.hpp"

namespace ui::panel_pieces {

// What the drawing panel hands its strip.
struct DrawingStrip {
    korvel_app::application::Application& app;
    std::uint64_t drawing = 0;  // the placed drawing
    bool& cut;                  // the panel's cut flag
    std::uint8_t& style_unsaved;  // the drawing style panel's unsaved flag
    std::function<void(tk::Ui&)> status_rows;
};

// The entry icon, the host's status rows, a separator, the "Cut" check box (a change places the
// drawing again with the new flag), the drawing style panel and the "Clear" button (placement 2).
void drawing_strip(tk::Ui& ui, DrawingStrip& strip);

// The drawing panel's highlighted notice: the heading and the message in max(available − 96, 80)
// points, and the host's button at the row's right end; `clicked` is set when it was activated.
struct NoticeRow {
    std::string_view heading;
    tk::Colour heading_colour;
    std::string_view message;
    tk::Colour message_colour;
    std::string_view button_message_id;
    bool& clicked;
};
void drawing_notice_row(tk::Ui& ui, const NoticeRow& row);

}  // namespace ui::panel_pieces

namespace ui {

// The heading of a model tool panel by its index (0 Inspect … 4 Tags).
void tool_heading(tk::Ui& ui, std::uint8_t tool);

namespace model {
// A foreground area over the model view's rectangle running the "Preparing 3D view…" notice
// (`notice`, or the notice text centred when none is given).
void preparing_view_host(tk::Context& ctx, tk::Rect view, const std::function<void(tk::Ui&)>& notice = {});
}  // namespace model

}  // namespace ui
