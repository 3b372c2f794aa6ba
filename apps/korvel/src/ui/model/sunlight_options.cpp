#include "ui/model/sunlight_options.hpp"

#include <algorithm>

#include "korvel_l10n/dates.hpp"
#include "korvel_ui/focus.hpp"
#include "korvel_ui/theme.hpp"

namespace ui::model::sunlight_options {

namespace {
constexpr float rail_height = 4;
constexpr float slider_height = 20;
constexpr float knob_stroke = 2;
}  // namespace

tk::Response time_slider(tk::Ui& ui, std::uint32_t& value, std::uint32_t min, std::uint32_t max) {
    const theme::Palette& p = theme::palette(ui);
    tk::Response r;
    ui.scope([&](tk::Ui& scope) {
        scope.style_scope(
            [&](tk::Style& s) {
                s.interact_height = slider_height;
                s.selection_fill = p.accent;
                s.widgets.inactive.solid_fill = p.text_secondary;
            },
            [&](tk::Ui& styled) {
                std::int64_t v = value;
                r = styled.slider(styled.next_auto_id(), v, tk::SliderSpec{min, max, styled.available().width(), rail_height, true});
                value = static_cast<std::uint32_t>(v);
            });
    });
    // The knob, over the slider's own at the same place.
    const tk::Rect rect = r.rect;
    const float radius = rect.height() / 2.5f;
    const double t = max > min ? std::clamp((static_cast<double>(value) - min) / (static_cast<double>(max) - min), 0.0, 1.0) : 0.0;
    const float x = static_cast<float>((1 - t) * (rect.min.x + radius) + t * (rect.max.x - radius));
    const tk::Painter painter = ui.painter();
    painter.circle_filled({x, rect.center().y}, radius, p.surface);
    painter.circle_stroke({x, rect.center().y}, radius, tk::Stroke{knob_stroke, p.accent});
    if (focus_input_mode(ui, r)) paint_focus_ring(painter, rect, p.accent);
    return r;
}

void refresh_time_text(TimeEntry& entry, std::shared_ptr<const localization::RegionalFormatter> current) {
    if (entry.time_editing || !current) return;
    if (!entry.time_format) {
        if (entry.time_text.empty()) entry.time_format = std::move(current);
        return;
    }
    if (entry.time_format->tag() == current->tag()) return;
    const auto time = localization::dates::parse_time(entry.time_format->time_table(), entry.time_text);
    if (!time) {
        // A text that does not read keeps the format it was written in.
        if (entry.time_text.empty()) entry.time_format = std::move(current);
        return;
    }
    const std::size_t minute = static_cast<std::size_t>(time->hour) * 60 + time->minute;
    const localization::dates::TimeTable table = current->time_table();
    entry.time_format = std::move(current);
    if (minute < table.texts().size()) entry.time_text = table.texts()[minute];
}

}  // namespace ui::model::sunlight_options
