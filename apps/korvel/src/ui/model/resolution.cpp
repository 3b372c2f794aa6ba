// The model viewport's gestures and keys, the floating navigation's view buttons, the Inspect
// prompt and the end of an inspection, each action one command through the application.
#include "ui/model/resolution.hpp"

#include <algorithm>
#include <cmath>

#include "korvel_ui/button.hpp"
#include "korvel_ui/floating_panel.hpp"
#include "korvel_ui/form_controls/choice.hpp"
#include "korvel_ui/form_controls/headings.hpp"
#include "korvel_ui/pieces.hpp"
#include "korvel_ui/helpers.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/tooltip.hpp"

namespace ui::model {

namespace {

namespace commands = korvel_app::application::commands;
namespace camera = korvel_app::camera;
using korvel_app::application::Application;
using localization::UiMessage;

// A drag of 100 points orbits by 0.8.
constexpr float orbit_per_point = 0.008f;
constexpr float key_orbit = 0.15f;
// In the same unit as a drag's pan, a share of the viewport's height: one press pans as far as
// dragging 60 points in a viewport 600 high.
constexpr float key_pan = 0.1f;
// The two zoom factors multiply to 1, so a step in and a step out cancel.
constexpr float key_zoom_in = 1.25f;
constexpr float key_zoom_out = 0.8f;

// Modes 0 and 1 both count as inspecting; a larger value means the tool is off.
bool inspecting(const Application& app) { return app.inspection.mode <= 1; }

// Each camera command carries the aspect ratio of the render target as it stands when the command
// is sent.
void move(ShellContext& context, camera::Operation operation) {
    context.app.execute(commands::MoveCamera{aspect_ratio(context.target_size), std::move(operation)});
}

// Takes every press of the key with these modifiers (one command per frame, however many
// presses and repeats the frame holds).
bool take_all(tk::InputState& input, tk::Modifiers modifiers, tk::Key key) {
    // Stopping at the first press would leave the others in the input for whatever reads it next.
    bool any = false;
    while (input.consume_key(modifiers, key)) any = true;
    return any;
}

tk::Modifiers shift() {
    tk::Modifiers m;
    m.shift = true;
    return m;
}

// Enter on the viewport: a press left in the input, or the one the viewport's own keyboard
// activation took in this frame.
bool enter_pressed(tk::InputState& input, const tk::Response& viewport) {
    // A keyboard activation alone is not enough: the raw events must also hold an Enter press
    // without modifiers.
    bool pressed = take_all(input, tk::Modifiers{}, tk::Key::Enter);
    if (viewport.keyboard_activated)
        for (const auto& event : input.raw_events())
            if (const auto* key = std::get_if<tk::KeyEvent>(&event);
                key && key->pressed && key->key == tk::Key::Enter && !key->modifiers.any())
                pressed = true;
    return pressed;
}

}  // namespace

float aspect_ratio(std::pair<std::uint32_t, std::uint32_t> target) {
    // A target without height counts as 1 pixel high, which avoids a division by zero; 1600 by 900
    // gives about 1.78.
    const auto height = target.second == 0 ? 1u : target.second;
    return static_cast<float>(target.first) / static_cast<float>(height);
}

bool drawing_lock(const Application& app) {
    const auto& reading = app.reading();
    // An opening that places a drawing locks the view only while a job is running or queued as
    // well.
    const bool job = reading.running_job || reading.queued_request;
    return job && reading.opening && reading.opening->places_drawing;
}

bool explore_available(const ShellContext& context) {
    const Application& app = context.app;
    // Explore is refused while a load is pending or the host blocks it, and below until the
    // resident model has geometry and the view presents it.
    if (!app.model_on_view() || app.reading().load_pending() || context.explore_blocked) return false;
    const auto& model = app.reading().resident_model;
    return model && model->geometry && context.presents_current;
}

// The exponential makes equal scrolls multiply: 200 points zoom by about 2.72, and 200 back undo
// it. The clamp limits the scroll's part to about 148 times either way, and without scrolling only
// the pinch factor remains.
float wheel_zoom(float scroll_y, float pinch) { return std::exp(std::clamp(scroll_y, -1000.0f, 1000.0f) / 200.0f) * pinch; }

bool supports_sunlight(const Application& app) {
    if (!app.model_on_view()) return false;
    const auto& model = app.reading().resident_model;
    return model && model->lighting.sun.has_value();
}

bool tool_rail_section(ShellContext& context, tk::Ui& ui) {
    // Set inside the layout callback and returned afterwards; closing the panel is left to the
    // caller.
    bool closed = false;
    ui.scope([&](tk::Ui& region) {
        tk::TwoSidedSpec row;
        row.mode = tk::TwoSidedMode::ShrinkLeft;
        region.two_sided(
            row,
            [&](tk::Ui& left) {
                if (supports_sunlight(context.app)) {
                    // Stands in when the host keeps no tab. It starts at 0 on each call, so a
                    // choice then lasts only for that call.
                    std::uint8_t kept = 0;
                    std::uint8_t& tab = context.light_tab ? *context.light_tab : kept;
                    const form_controls::ChoiceOption options[] = {{"ui-sunlight", 0}, {"ui-appearance", 1}};
                    tab = form_controls::choice(left, tab, options);
                } else {
                    const auto heading = form_controls::semibold(text(left, UiMessage::text("ui-appearance")), 16);
                    left.label(left.layout(heading.text, heading.format));
                }
            },
            [&](tk::Ui& right) { closed = pieces::close_button(right, tk::Id::from("tool-panel-close")); });
    });
    return closed;
}

namespace resolution {

void viewport_input(ShellContext& context, tk::Ui& ui, const tk::Response& viewport) {
    // 1. Explore owns the input while it is requested, active or paused.
    if (context.explore.on()) return;
    tk::Context& ctx = ui.ctx();
    tk::InputState& input = ctx.input();
    Application& app = context.app;
    // 2. A click (pointer or keyboard) or any drag gives the viewport the focus.
    if (viewport.clicked || viewport.keyboard_activated || viewport.dragged) ctx.request_focus(viewport.id);
    const bool focused = ctx.focused() == viewport.id;
    // 3. While a drawing is placed only the keys act.
    if (!drawing_lock(app)) {
        // 4. Inspect click.
        const auto pointer = input.pointer();
        // The pointer is optional and may hold NaN coordinates, so both are ruled out before a
        // position is worked out from it.
        if (viewport.clicked && inspecting(app) && pointer && !std::isnan(pointer->x) && !std::isnan(pointer->y) &&
            context.presents_current) {
            // The command takes the point as shares of the viewport: a pointer at x = 300 over a
            // viewport from 100 to 500 gives 0.5. An empty side is divided by 1 instead.
            const tk::Rect r = viewport.rect;
            const float w = r.width() > 0 ? r.width() : 1.0f;
            const float h = r.height() > 0 ? r.height() : 1.0f;
            app.execute(commands::InspectAtPoint{aspect_ratio(context.target_size), {(pointer->x - r.min.x) / w, (pointer->y - r.min.y) / h}});
        }
        // 5. Drags.
        const float h = std::max(viewport.rect.height(), 1.0f);
        // Both axes are divided by the height below, so a pan covers the same distance per point
        // sideways and up.
        const tk::Vec2 d = viewport.drag_delta;
        if (viewport.dragged) {
            // Shift turns a primary drag from orbit into pan, while the middle button pans with or
            // without it. A drag with another button takes the focus but does not move the camera.
            const bool shift_held = input.modifiers().shift;
            if (viewport.drag_button == tk::PointerButton::Middle ||
                (viewport.drag_button == tk::PointerButton::Primary && shift_held))
                move(context, camera::Pan{d.x / h, d.y / h});
            else if (viewport.drag_button == tk::PointerButton::Primary)
                move(context, camera::Orbit{-orbit_per_point * d.x, orbit_per_point * d.y});
        }
        // 6. The wheel, taken out of the input so that nothing else scrolls with it; the command
        //    goes out on every frame the pointer is over the viewport.
        if (viewport.hovered) {
            // With Shift held the scroll pans on both axes and the pinch is not used.
            const tk::Vec2 s = input.take_scroll_delta();
            if (input.modifiers().shift)
                move(context, camera::Pan{s.x / h, s.y / h});
            else
                move(context, camera::Zoom{wheel_zoom(s.y, input.zoom_factor())});
        }
    }
    // 7. E requests Explore.
    if (focused && explore_available(context) && input.consume_unmodified_key(tk::Key::E)) {
        // The focus and availability tests come before the key is consumed, so an E that cannot
        // start Explore stays in the input. The inspect tool is switched off first, and the return
        // keeps the view keys from acting in the same frame.
        app.execute(commands::SetInspectTool{255});
        context.explore.state = explore::requested;
        context.explore.notice.reset();
        return;
    }
    // 8. The keys of the focused viewport.
    if (focused) view_keys(context, ui, viewport);
}

void view_keys(ShellContext& context, tk::Ui& ui, const tk::Response& viewport) {
    tk::InputState& input = ui.ctx().input();
    Application& app = context.app;
    // Taken before the lock is tested, so Enter is used up even while a drawing is being placed.
    const bool enter = enter_pressed(input, viewport);
    if (enter && !drawing_lock(app)) {
        // Remembered so that end_inspection can give the focus back to the viewport. With no
        // pointer position to use, Enter inspects the centre, and unlike a click it does not need
        // the inspect tool to be on.
        context.viewer_focus = viewport.id;
        if (context.presents_current) app.execute(commands::InspectAtPoint{aspect_ratio(context.target_size), {0.5f, 0.5f}});
    }
    struct Arrow {
        tk::Key key;
        camera::Operation shifted, plain;
    };
    // An arrow has the sign of a drag the opposite way: ArrowLeft pans by +0.1 and orbits by
    // -0.15, as a drag to the right pans positively and orbits negatively.
    const Arrow arrows[] = {
        {tk::Key::ArrowLeft, camera::Pan{key_pan, 0}, camera::Orbit{-key_orbit, 0}},
        {tk::Key::ArrowRight, camera::Pan{-key_pan, 0}, camera::Orbit{key_orbit, 0}},
        {tk::Key::ArrowUp, camera::Pan{0, key_pan}, camera::Orbit{0, key_orbit}},
        {tk::Key::ArrowDown, camera::Pan{0, -key_pan}, camera::Orbit{0, -key_orbit}},
    };
    for (const Arrow& a : arrows) {
        // The shifted press wins. Plain presses of the same arrow are taken and dropped, so an
        // arrow moves the camera at most once a frame.
        if (take_all(input, shift(), a.key)) {
            take_all(input, tk::Modifiers{}, a.key);
            move(context, a.shifted);
        } else if (take_all(input, tk::Modifiers{}, a.key)) {
            move(context, a.plain);
        }
    }
    if (take_all(input, tk::Modifiers{}, tk::Key::F)) move(context, camera::Fit{});
    if (take_all(input, tk::Modifiers{}, tk::Key::R)) move(context, camera::Reset{});
    // Plus and Equals are separate keys that both zoom in; a frame holding both sends two
    // commands, about 1.56 times together.
    const bool plus = take_all(input, tk::Modifiers{}, tk::Key::Plus);
    const bool equals = take_all(input, tk::Modifiers{}, tk::Key::Equals);
    if (plus) move(context, camera::Zoom{key_zoom_in});
    if (equals) move(context, camera::Zoom{key_zoom_in});
    if (take_all(input, tk::Modifiers{}, tk::Key::Minus)) move(context, camera::Zoom{key_zoom_out});
}

void view_buttons(ShellContext& context, tk::Ui& row) {
    Application& app = context.app;
    const auto& model = app.reading().resident_model;
    // Without a model on view that has geometry the buttons are still drawn, but disabled.
    const bool usable = app.model_on_view() && model && model->geometry;
    row.disabled_scope(!usable, [&](tk::Ui& inner) {
        ButtonSpec fit;
        fit.label = text(inner, UiMessage::text("ui-fit"));
        fit.id = tk::Id::from("model-fit");
        fit.kind = ButtonVariant::Quiet;
        const tk::Response fitted = tooltip::attach(inner, button(inner, fit), text(inner, UiMessage::text("ui-fit-model-f-keep-orientation")));
        // Sends the same operation as the F key, but without needing the viewport's focus.
        if (fitted.activated()) move(context, camera::Fit{});
        ButtonSpec reset;
        reset.label = text(inner, UiMessage::text("ui-reset-view"));
        reset.id = tk::Id::from("model-reset-view");
        reset.kind = ButtonVariant::Quiet;
        const tk::Response was_reset = tooltip::attach(
            inner, button(inner, reset), text(inner, UiMessage::text("ui-reset-view-r-restore-opening-camera-and-clear-drawing-cut")));
        if (was_reset.activated()) move(context, camera::Reset{});
    });
}

void inspection_prompt(ShellContext& context, tk::Context& ctx, tk::Vec2 viewport_corner) {
    if (!inspecting(context.app)) return;
    PanelOptions prompt;
    prompt.id = "inspection-prompt";
    prompt.position = {viewport_corner.x + 24, viewport_corner.y + 24};
    // Only recorded while the panel is laid out; the inspection ends after the panel is finished
    // and its rectangle is noted.
    bool done = false;
    const auto shown = floating_panel(ctx, prompt, [&](tk::Ui& inner) {
        horizontal(inner, [&](tk::Ui& row) {
            row.label(text(row, UiMessage::text("ui-inspect-click-a-model-surface")));
            ButtonSpec spec;
            spec.label = text(row, UiMessage::text("ui-done"));
            spec.id = tk::Id::from("inspection-prompt-done");
            spec.kind = ButtonVariant::Quiet;
            done = button(row, spec).activated();
        });
    });
    // Hosts that collect overlay rectangles get the prompt's area for this frame.
    if (context.overlays) context.overlays->push_back(shown.response.rect);
    // Without stepping back, Done leaves the tool at once, even from mode 1.
    if (done) end_inspection(context, ctx, false);
}

bool end_inspection(ShellContext& context, tk::Context& ctx, bool step_back) {
    // From mode 1 a step back only clears the inspection and returns false, because the tool stays
    // on; a further call from another mode leaves it and returns true.
    if (step_back && context.app.inspection.mode == 1) {
        context.app.execute(commands::ClearInspection{});
        return false;
    }
    context.app.execute(commands::SetInspectTool{255});
    // The focus moves only if a widget was remembered; otherwise it stays where it is.
    if (context.viewer_focus) ctx.request_focus(*context.viewer_focus);
    return true;
}

}  // namespace resolution

}  // namespace ui::model
