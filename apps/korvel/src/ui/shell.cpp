/*
 * Paints one complete frame from the values in the view and keeps nothing between calls. The focus
 * mode and the theme are set first, because the colours chosen afterwards depend on the theme then
 * in force. The screen is filled with the background and split into a strip along the bottom and
 * the area above it; the strip shows the status text.
 */
#include "ui/shell.hpp"

#include "ui/focus.hpp"
#include "ui/theme.hpp"

namespace ui::shell {

namespace {

// Height of the strip and also of the text's box, which is what centres the text vertically in the
// strip.
constexpr float status_height = 32;
constexpr float status_margin = 24;

tk::Colour top_rule(tk::Theme t) { return t == tk::Theme::Light ? tk::Colour::rgb(0xCE, 0xD5, 0xDF) : tk::Colour::rgb(0x49, 0x51, 0x59); }
tk::Colour plain_text(tk::Theme t) { return t == tk::Theme::Light ? tk::Colour::rgb(0x56, 0x5F, 0x6A) : tk::Colour::rgb(0xB8, 0xC2, 0xCF); }

void status_line(tk::Ui& ui, const FrameView& view) {
    const tk::Theme theme = ui.ctx().theme();
    const tk::Rect bar = ui.max_rect();
    // The rule spans the full width of the bar; the side margins apply to the text alone.
    ui.painter().line({bar.min.x, bar.min.y}, {bar.max.x, bar.min.y}, tk::Stroke{1, top_rule(theme)});
    const tk::Rect inner{{bar.min.x + status_margin, bar.min.y}, {bar.max.x - status_margin, bar.max.y}};
    ui.child(inner, tk::Direction::LeftToRight, [&](tk::Ui& row) {
        // An error outranks a warning when both flags are set.
        const tk::Colour colour = view.error ? row.style().error : view.warning ? row.style().warning : plain_text(theme);
        tk::Galley g = row.layout_text(view.status_text, tk::TextStyle::Small);
        // The box is as wide as the text but no wider than the room left. A 400-point window
        // leaves 400 − 48 = 352 points, so a 500-point text is cut there; the lower bound of 0
        // keeps a window narrower than the margins from giving a negative width.
        const tk::Rect r = row.allocate({std::min(g.size.x, std::max(row.available().width(), 0.0f)), status_height});
        row.interact(r, row.id().with("status-text"), tk::Sense::hover(), tk::Role::Label, view.status_text);
        // Overlong text is clipped at the box, without an ellipsis. A text 14 points high starts
        // 16 − 7 = 9 points below the strip's top.
        row.painter().with_clip(r).text({r.min.x, r.center().y - g.size.y / 2}, g, colour);
    });
}

}  // namespace

tk::Colour background(tk::Theme theme) {
    return theme == tk::Theme::Light ? tk::Colour::rgb(0xFF, 0xFF, 0xFF) : tk::Colour::rgb(0x28, 0x2A, 0x2D);
}

void window_frame(tk::Ui& root, const FrameView& view) {
    refresh_focus_input_mode(root.ctx());
    theme::apply(root.ctx(), view.interface_scale, view.appearance, view.system_prefers_dark);
    const tk::Rect all = root.ctx().screen_rect();
    const tk::Theme theme = root.ctx().theme();
    root.painter().rect_filled(all, 0, background(theme));
    // The two areas share an edge and do not overlap: at a height of 800 the centre covers 0 to
    // 768 and the strip 768 to 800.
    const tk::Rect status{{all.min.x, all.max.y - status_height}, all.max};
    const tk::Rect central{all.min, {all.max.x, all.max.y - status_height}};
    root.id_scope("status-bar", [&](tk::Ui& ui) { ui.child(status, tk::Direction::LeftToRight, [&](tk::Ui& bar) { status_line(bar, view); }); });
    // The central panel holds the shell's pages; it is empty until they are part of this build.
    root.id_scope("central", [&](tk::Ui& ui) {
        ui.child(central, tk::Direction::TopDown, [&](tk::Ui& panel) { panel.painter().rect_filled(central, 0, background(theme)); });
    });
}

}  // namespace ui::shell
