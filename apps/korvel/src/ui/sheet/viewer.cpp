/*
 * Turns keyboard and pointer input on the sheet canvas into view commands. Both entry points stop
 * when no sheet picture is shown, build a viewport from the sheet's size and the canvas, and offer
 * input to the measuring hooks before their own panning. The item hooks come after measuring.
 * Commands leave through issue, which prefers the view's callback to the application itself.
 */
#include "ui/sheet/viewer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace ui {

ZoomInput take_zoom_input(tk::Context& ctx) {
    auto& input = ctx.input();
    ZoomInput out;
    out.scroll = input.take_scroll_delta();
    out.zoom = input.zoom_factor();
    out.shift = input.modifiers().shift;
    return out;
}

}  // namespace ui

namespace ui::viewer {

namespace {

namespace commands = application::commands;
namespace action = application::sheet_action;
using korvel_app::sheet::view::Viewport;

constexpr float zoom_epsilon = 1.1920929e-7f;
// Bounds one frame's scroll. At 200 per factor of e, the limit of 1000 allows at most e^5, about
// 148 times, in either direction.
constexpr float scroll_limit = 1000;
constexpr float scroll_per_e = 200;

// The sheet's size in source pixels, when a sheet with a picture is shown.
std::optional<tk::Vec2> sheet_size(const application::Application& app) {
    // A zero width or height counts as no picture, which keeps empty sizes out of the viewports
    // built from this result.
    if (!app.sheet_on_view()) return std::nullopt;
    const auto& image = app.reading().sheet_image;
    if (!image || image->width == 0 || image->height == 0) return std::nullopt;
    return tk::Vec2{static_cast<float>(image->width), static_cast<float>(image->height)};
}

Viewport viewport(tk::Vec2 sheet, tk::Rect canvas, float pixels_per_point) {
    return {sheet.x, sheet.y, canvas.width(), canvas.height(), pixels_per_point};
}

// With a callback set, the application is not called from here, so the callback is responsible for
// carrying the command out.
void issue(CanvasView& view, application::Command command) {
    if (view.issue)
        view.issue(std::move(command));
    else
        view.app.execute(std::move(command));
}

void sheet_action(CanvasView& view, application::SheetViewAction a) { issue(view, commands::ChangeSheetView{std::move(a)}); }

// Key presses matched logically: Shift and Alt may be held, Ctrl (or the command key) may not.
// Every press of the key is taken; the count is returned.
std::size_t take_presses(tk::Context& ctx, tk::Key key) {
    std::size_t presses = 0;
    ctx.input().take_keys([&](const tk::KeyEvent& e) {
        // The match ignores whether the key went down or up, so releases are taken too but not
        // counted.
        const bool match = e.key == key && !e.modifiers.ctrl && !e.modifiers.command && !e.modifiers.mac_cmd;
        if (match && e.pressed) ++presses;
        return match;
    });
    return presses;
}

// Tables without a single zone that has regions count as having none, and the Z key is then left
// alone.
bool sheet_has_zones(const application::Application& app) {
    const auto& tables = app.reading().sheet_tables;
    return tables && !korvel_app::sheet_items::zones_with_regions(*tables).empty();
}

bool sheet_has_labels(const application::Application& app) {
    const auto& tables = app.reading().sheet_tables;
    return tables && !korvel_app::sheet_items::described_labels(*tables).empty();
}

}  // namespace

void keyboard_navigation(CanvasView& view, tk::Ui& ui, tk::Rect canvas, tk::Id canvas_id) {
    (void)canvas_id;
    tk::Context& ctx = ui.ctx();
    const auto size = sheet_size(view.app);
    if (!size) return;
    const Viewport port = viewport(*size, canvas, ctx.pixels_per_point());

    // A claim by measuring withholds only the arrow and page keys. The zoom and toggle keys below
    // still work during it.
    const bool claimed = view.measuring.keys_first && view.measuring.keys_first(ui);
    if (!claimed) {
        // Arrows (Shift variants included, so they are taken together) pan by one key step.
        const std::pair<tk::Key, std::array<float, 2>> pans[] = {{tk::Key::ArrowLeft, {key_pan, 0}},
                                                                 {tk::Key::ArrowRight, {-key_pan, 0}},
                                                                 {tk::Key::ArrowUp, {0, key_pan}},
                                                                 {tk::Key::ArrowDown, {0, -key_pan}}};
        // Sends one command per press, so several presses within a frame all count. The signs are
        // those of a drag: ArrowLeft moves the picture right, which shows more of its left side.
        for (const auto& [key, distance] : pans)
            for (std::size_t n = take_presses(ctx, key); n > 0; --n) sheet_action(view, action::Pan{port, distance});
        for (std::size_t n = take_presses(ctx, tk::Key::PageUp); n > 0; --n) issue(view, commands::StepSheet{1});
        for (std::size_t n = take_presses(ctx, tk::Key::PageDown); n > 0; --n) issue(view, commands::StepSheet{0});
    }

    // Several presses in one frame act once here, unlike the panning keys.
    auto fires = [&](tk::Key key) { return take_presses(ctx, key) > 0; };
    if (fires(tk::Key::F)) sheet_action(view, action::Fit{});
    if (fires(tk::Key::Num1)) sheet_action(view, action::OneToOne{});
    // Plus and Equals are tested separately, so zooming in works with or without Shift on layouts
    // where they share a key.
    if (fires(tk::Key::Plus)) sheet_action(view, action::Step{0, port});
    if (fires(tk::Key::Equals)) sheet_action(view, action::Step{0, port});
    if (fires(tk::Key::Minus)) sheet_action(view, action::Step{1, port});

    if (view.measuring.keys_after) view.measuring.keys_after(ui);

    // The zone test must come first: fires takes the key, and without zones Z should stay in the
    // input for others.
    if (sheet_has_zones(view.app) && fires(tk::Key::Z))
        issue(view, commands::ShowSheetZones{!view.app.settings.show_sheet_zones});
    if (sheet_has_labels(view.app) && fires(tk::Key::L))
        issue(view, commands::ShowSheetLabels{!view.app.settings.show_sheet_labels});

    // Runs last, so the items see only the keys that nothing above has taken.
    if (view.items.keys) view.items.keys(ui);
}

void pointer_input(CanvasView& view, tk::Ui& ui, const tk::Response& response, tk::Rect canvas) {
    tk::Context& ctx = ui.ctx();
    const auto size = sheet_size(view.app);
    if (!size) return;
    const Viewport port = viewport(*size, canvas, ctx.pixels_per_point());

    // Measuring may turn a drag into an edit; the picture must not pan under it then.
    const bool edits = view.measuring.pointer_edits && view.measuring.pointer_edits(ui, response, canvas);
    if (!edits && response.dragged && ctx.input().primary_down()) {
        ctx.request_focus(response.id);
        // A held but motionless pointer sends no command, though the canvas still gets the focus.
        if (response.drag_delta.x != 0 || response.drag_delta.y != 0)
            sheet_action(view, action::Pan{port, {response.drag_delta.x, response.drag_delta.y}});
    }

    const bool used = view.measuring.click && view.measuring.click(ui, response, canvas);
    if (!used && response.clicked && view.items.click) {
        view.items.click(ui, response, used);
        // What the click opened (a pop-up beside the item) is laid out in the next frame.
        ctx.request_repaint();
    }
    const auto pointer = ctx.input().pointer();
    if (!used && response.clicked && response.double_clicked && pointer) {
        // The anchor is measured from the canvas centre: a pointer at (500, 250) with the centre
        // at (400, 300) gives (100, -50).
        const tk::Vec2 anchor = *pointer - canvas.center();
        sheet_action(view, action::ZoomAt{2, {anchor.x, anchor.y}, port});
    }

    // Must stay ahead of take_zoom_input, so that scrolling elsewhere is not taken by the canvas.
    if (!response.hovered || !pointer) return;
    const ZoomInput input = take_zoom_input(ctx);
    // Shift turns scrolling into panning. The return keeps the same scroll from zooming as well.
    if (input.shift && (input.scroll.x != 0 || input.scroll.y != 0)) {
        sheet_action(view, action::Pan{port, {input.scroll.x, input.scroll.y}});
        return;
    }
    if (input.scroll.y != 0 || std::fabs(input.zoom - 1) > zoom_epsilon) {
        const float s = std::clamp(input.scroll.y, -scroll_limit, scroll_limit);
        // Pinch and scroll multiply into one factor. A scroll of 200 zooms by e, about 2.72, and
        // -200 by its inverse, so equal scrolls up and down cancel out. A zoom of 1.1 with a
        // scroll of 100 gives about 1.81.
        const float factor = input.zoom * std::exp(s / scroll_per_e);
        const tk::Vec2 anchor = *pointer - canvas.center();
        sheet_action(view, action::ZoomAt{factor, {anchor.x, anchor.y}, port});
    }
}

}  // namespace ui::viewer
