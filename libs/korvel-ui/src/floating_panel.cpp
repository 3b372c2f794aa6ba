/*
 * Shows a floating area and, unless it is plain, puts a frame around its content. The frame starts
 * from the style's default and is then changed either by the caller's own function or by a small
 * table keyed by panel id.
 */
#include "korvel_ui/floating_panel.hpp"

#include <array>

namespace ui {

namespace {

Frame round(Frame f, std::uint8_t radius) {
    f.radius = Corners::same(radius);
    return f;
}
Frame margin(Frame f, Margin m) {
    f.inner_margin = m;
    return f;
}

struct Adjustment {
    std::string_view id;
    Frame (*adjust)(Frame);
};
// Each entry changes one property and keeps the rest of the default frame. The ids are matched as
// exact text, so renaming a panel silently returns it to the default look.
constexpr std::array<Adjustment, 6> adjustments = {{
    {"floating-navigation", [](Frame f) { return round(f, 16); }},
    {"active-drawing-strip", [](Frame f) { return round(f, 16); }},
    {"model-tool-rail", [](Frame f) { return margin(f, Margin::same(8)); }},
    {"explore-help-chip", [](Frame f) { return margin(f, Margin::same(8)); }},
    {"explore-hint", [](Frame f) { return margin(f, Margin{16, 16, 12, 12}); }},
    {"agents-popdown", [](Frame f) { return margin(f, Margin::same(16)); }},
}};

}  // namespace

Frame default_panel_frame(const tk::Style& style) {
    Frame f;
    f.inner_margin = Margin::same(12);
    f.radius = Corners::same(10);
    f.stroke = style.window_stroke;
    f.shadow = style.popup_shadow;
    f.fill = style.window_fill;
    return f;
}

Frame adjust_panel_frame(std::string_view id, Frame frame) {
    for (const auto& a : adjustments)
        if (a.id == id) return a.adjust(frame);
    return frame;
}

namespace detail {
tk::Response show_floating(tk::Context& ctx, const PanelOptions& o, const std::function<void(tk::Ui&)>& content) {
    // The widths are the content's; the area takes the size of the frame around it.
    auto sized = [&](tk::Ui& ui) {
        // An exact width wins, and a minimum given with it is ignored. With a width of 200 and the
        // default margin of 12, the framed panel takes at least 224.
        if (o.exact_width)
            ui.set_width(*o.exact_width);
        else if (o.min_width)
            ui.set_min_width(*o.min_width);
        content(ui);
    };
    tk::FloatingSpec spec{o.id, o.position, o.pivot, o.constrain};
    spec.style = o.style;
    return ctx.floating(spec, [&](tk::Ui& ui) {
        if (o.plain) return sized(ui);
        const Frame base = default_panel_frame(ui.style());
        // A caller's `adjust` replaces the table lookup and is not combined with it.
        framed(ui, o.adjust ? o.adjust(base) : adjust_panel_frame(o.id, base), sized);
    });
}
}  // namespace detail

}  // namespace ui
