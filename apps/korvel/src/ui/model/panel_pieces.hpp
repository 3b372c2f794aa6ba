#pragma once
// Fixed parts that the model's drawing panel runs inside its own area: its strip and its notice
// row. Each takes its inputs from its host and keeps nothing between frames.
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
