// The agents button of the top bar and its pop-down.
#include <algorithm>
#include <chrono>
#include <memory>

#include "korvel_base/unicode.hpp"
#include "korvel_base/utf8.hpp"
#include "korvel_ui/focus.hpp"
#include "korvel_ui/focus_ring.hpp"
#include "korvel_ui/form_controls/headings.hpp"
#include "korvel_ui/form_controls/widget_info.hpp"
#include "korvel_ui/helpers.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/tooltip.hpp"
#include "korvel_ui/widgets.hpp"
#include "ui/agents/agents.hpp"
#include "ui/agents/button_style.hpp"

namespace ui::agents {

namespace {

using localization::UiMessage;
using localization::message::NamedValue;

const tk::TwoSidedSpec shrink_left{std::nullopt, std::nullopt, tk::TwoSidedMode::ShrinkLeft};

std::string message(const tk::Ui& ui, std::string_view id) { return text(ui, UiMessage::text(id)); }

void semibold_label(tk::Ui& ui, std::string text, std::optional<float> width = std::nullopt) {
    const form_controls::StyledText styled = form_controls::semibold(std::move(text), 16);
    if (width)
        ui.label(ui.label_layout(styled.text, styled.format, tk::TextWrap::elide(*width)));
    else
        ui.label(ui.label_layout(styled.text, styled.format));
}

// The wrap width is kept at 1 or more, as the room left may be zero or negative.
void wrapped(tk::Ui& ui, std::string_view text, tk::Colour colour, float size = 14) {
    ui.label(ui.label_layout(text, tk::TextFormat{size, tk::FontFamily::proportional()}, tk::TextWrap::at(std::max(ui.available().width(), 1.0f))),
             colour);
}

// The prompt box and the activity box: 1-point border, the surface fill, radius 6, margins 12
// left and right and 8 top and bottom.
Frame box(const theme::Palette& p) {
    Frame frame;
    frame.stroke = tk::Stroke{1, p.border};
    frame.fill = p.surface;
    frame.radius = Corners::same(6);
    frame.inner_margin = Margin{12, 12, 8, 8};
    return frame;
}

// Looks at this frame's raw presses. A press on the button itself must not count: it would close
// the pop-down, and an activation in a later frame would then open it again.
bool pressed_outside(const tk::Context& ctx, tk::Rect a, tk::Rect b) {
    for (const tk::InputEvent& event : ctx.input().raw_events())
        if (const auto* e = std::get_if<tk::PointerButtonEvent>(&event); e && e->pressed && !a.contains(e->pos) && !b.contains(e->pos))
            return true;
    return false;
}

// The elapsed time ends the display, not the flag, which stays set. At exactly copied_for the
// label is already back to normal.
bool copied_shown(const AgentsPanelState& state, double now) { return state.copied && now - state.copied_at < limits::copied_for; }

// The activity is first turned into its own localized text, then placed as the second value of the
// tooltip message beside the agent's name.
std::string hover_text(const AgentsPanelState& state, const tk::Ui& ui) {
    if (!state.agent_name) return message(ui, "ui-agents");
    if (!state.current_activity) return text(ui, UiMessage::text_value("ui-agents-connected", *state.agent_name));
    const std::string doing = text(ui, present_message(*state.current_activity));
    return text(ui, NamedValue{"ui-agents-tooltip-working", *state.agent_name, doing, 0});
}

// Tells whether a character can stand unquoted in a shell word. ASCII punctuation outside the list
// below, such as a space, a dollar sign or a quote, makes shell_word quote the whole path.
bool shell_safe(char32_t c) {
    // Must come first: it also keeps the cast to char below within ASCII, where no bits are lost.
    if (c >= 0x80) return !korvel_base::unicode::is_white_space(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("@%+=:,./-_").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

// Only Find and Export carry a count, and only Open and Export a name; the other kinds are fixed
// texts. Both the tooltip and the working box use this text.
localization::UiMessage present_message(const AgentActivity& a) {
    switch (a.kind) {
    case ActivityKind::Open: return NamedValue{"ui-agents-doing-open", a.name, "", 0};
    case ActivityKind::Show: return UiMessage::text("ui-agents-doing-show");
    case ActivityKind::View: return UiMessage::text("ui-agents-doing-view");
    case ActivityKind::Measure: return UiMessage::text("ui-agents-doing-measure");
    case ActivityKind::Find: return NamedValue{"ui-agents-doing-find", "", "", a.count};
    case ActivityKind::Look: return UiMessage::text("ui-agents-doing-look");
    case ActivityKind::Export: return NamedValue{"ui-agents-doing-export", a.name, "", a.count};
    case ActivityKind::Light: return UiMessage::text("ui-agents-doing-light");
    case ActivityKind::Render: return UiMessage::text("ui-agents-doing-render");
    }
    // Reached only by a value outside the listed kinds; it reads as Show.
    return UiMessage::text("ui-agents-doing-show");
}

// Returns the path as one shell word, unchanged if every character is plain and otherwise in
// single quotes. A path /opt/a b becomes '/opt/a b'.
std::string shell_word(std::string_view path) {
    // An empty path counts as not plain, so it comes out as '' and stays a word instead of
    // vanishing from the command.
    bool plain = !path.empty();
    for (std::string_view rest = path; plain && !rest.empty();) {
        const auto decoded = korvel_base::utf8::decode_one(rest);
        // Bytes that are not valid UTF-8 force quoting and are then copied as they are.
        if (!decoded) {
            plain = false;
            break;
        }
        plain = shell_safe(decoded->value);
        rest.remove_prefix(decoded->length);
    }
    if (plain) return std::string(path);
    std::string out = "'";
    for (char c : path) {
        // Nothing can be escaped inside single quotes, so a quote closes the string, adds an
        // escaped quote and opens it again: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Builds the same prompt that the panel shows, without the invisible directional isolates U+2068
// and U+2069. Pasted into a shell, they would become part of the words they surround.
std::string copied_prompt(const tk::Ui& ui, std::string_view client_path) {
    std::string prompt = text(ui, UiMessage::text_value("ui-agents-install-prompt", shell_word(client_path)));
    // After an erase the search goes on from the same place, so that marks standing side by side
    // are all found.
    for (std::string_view mark : {"\u2068", "\u2069"})
        for (auto at = prompt.find(mark); at != std::string::npos; at = prompt.find(mark, at)) prompt.erase(at, mark.size());
    return prompt;
}

// Works on a copy of the flag and only queues an event; state.enabled itself is not changed here.
// Both forms of the pop-down use it, so the switch acts alike with and without an agent.
void enable_switch(AgentsPanelState& state, tk::Ui& ui) {
    bool value = state.enabled;
    if (focus_ring(ui, value, message(ui, "ui-agents-enable")).changed && value != state.enabled) {
        state.events.push_back(value ? events::switch_on : events::switch_off);
        // Agent control takes the event in the next frame, which a still window would not draw.
        ui.ctx().request_repaint();
    }
}

void availability(const AgentsPanelState& state, tk::Ui& ui) {
    const theme::Palette& p = theme::palette(ui);
    switch (state.notice.kind) {
    case NoticeKind::None: return;
    case NoticeKind::AnotherWindow: wrapped(ui, message(ui, "ui-agents-another-window"), p.warning); return;
    case NoticeKind::Unavailable:
        wrapped(ui, text(ui, UiMessage::text_value("ui-agents-unavailable", state.notice.reason)), p.warning);
        return;
    case NoticeKind::NotSaved:
        wrapped(ui, text(ui, UiMessage::text_value("ui-agents-not-saved", state.notice.reason)), p.warning);
        return;
    }
}

// The pop-down without an agent. The intro shows only while the switch is off, and the connect
// part only while it is on and the client path is known.
void panel(AgentsPanelState& state, tk::Ui& ui) {
    const theme::Palette& p = theme::palette(ui);
    two_sided_row(
        ui, shrink_left, [&](tk::Ui& left) { semibold_label(left, message(left, "ui-agents")); },
        [&](tk::Ui& right) {
            if (!state.enabled) return;
            // Laid out from the right edge: the dot ends the row.
            status_dot(right, p);
            right.label(right.label_layout(message(right, "ui-agents-waiting"), tk::TextFormat{12, tk::FontFamily::proportional()}),
                        p.text_secondary);
        });
    if (!state.enabled) wrapped(ui, message(ui, "ui-agents-intro"), p.text_secondary);
    enable_switch(state, ui);
    availability(state, ui);
    if (!state.client_path || !state.enabled) return;

    ui.separator();
    semibold_label(ui, message(ui, "ui-agents-connect"));
    wrapped(ui, message(ui, "ui-agents-connect-hint"), p.text_secondary);
    const double now = ui.ctx().input().time();
    // Read before the click is handled, so the frame of the click still draws the Copy label and
    // icon.
    const bool copied = copied_shown(state, now);
    Button copy;
    copy.label = message(ui, copied ? "ui-agents-copied" : "ui-agents-copy");
    copy.id = ui.id().with("agents-copy");
    copy.variant = ButtonVariant::Quiet;
    copy.icon = copied ? Icon::Check : Icon::Copy;
    // This text is only for display and may hold isolate marks. The clipboard gets its own text
    // from copied_prompt.
    const std::string prompt = text(ui, UiMessage::text_value("ui-agents-install-prompt", shell_word(*state.client_path)));
    bool clicked = false;
    framed(ui, box(p), [&](tk::Ui& inner) { copy_row(inner, prompt, copy, clicked); });
    if (clicked) {
        ui.ctx().copy_text(copied_prompt(ui, *state.client_path));
        state.copied = true;
        state.copied_at = now;
    }
    // A still window would otherwise keep the Copied label. Frames that still show it ask again,
    // so the wake-ups go on until the label has changed back.
    if (clicked || copied) ui.ctx().request_repaint_after(std::chrono::seconds(2));
}

// Lays out the status dot, the agent's name and the Disconnect button in one row 32 points high. A
// long name is shortened so that the button keeps its place.
void connected_header(AgentsPanelState& state, tk::Ui& ui) {
    const theme::Palette& p = theme::palette(ui);
    const std::string disconnect = message(ui, "ui-agents-disconnect");
    // The button's text is measured up front in the button format, because the name is laid out
    // before the button and must leave room for it.
    const float w = ui.layout(disconnect, ui.ctx().format_of(tk::TextStyle::Button)).size.x;
    const tk::Rect row = ui.allocate({ui.available().width(), 32});
    ui.child(row, tk::Direction::LeftToRight, [&](tk::Ui& r) {
        status_dot(r, p);
        // With 300 points left after the dot, a text 70 wide and a spacing of 8, the name gets 300
        // - 96 - 8 = 196. In a very narrow row it gets 0, never a negative width.
        const float name_width = std::max(r.available().width() - (w + 24 + 2) - r.style().item_spacing.x, 0.0f);
        semibold_label(r, text(r, UiMessage::text_value("ui-agents-connected", state.agent_name.value_or(""))), name_width);
        Button b;
        b.label = disconnect;
        b.id = r.id().with("agents-disconnect");
        b.variant = ButtonVariant::Quiet;
        // Only queues the event. The agent's name is not cleared here, so this row stays until the
        // state changes elsewhere.
        if (b.show(r).activated()) {
            state.events.push_back(events::disconnect);
            r.ctx().request_repaint();
        }
    }, tk::Align::Centre);
}

void working_box(const AgentActivity& activity, tk::Ui& ui) {
    const theme::Palette& p = theme::palette(ui);
    framed(ui, box(p), [&](tk::Ui& inner) {
        // Stretches the box over the full width, however short the activity text is.
        inner.set_min_width(inner.available().width());
        inner.style_scope([](tk::Style& s) { s.item_spacing.y = 2; }, [&](tk::Ui& column) {
            column.label(column.label_layout(message(column, "ui-agents-working-now"), tk::TextFormat{12, tk::FontFamily::proportional()}),
                         p.yellow_deep);
            wrapped(column, text(column, present_message(activity)), p.text);
        });
    });
}

void connected_row(AgentsPanelState& state, tk::Ui& ui, korvel_base::Instant now) {
    connected_header(state, ui);
    if (state.current_activity) working_box(*state.current_activity, ui);
    if (!state.recent_activities.empty()) recent_activity_rows(ui, state.recent_activities, now, theme::palette(ui));
    ui.separator();
    enable_switch(state, ui);
    availability(state, ui);
}

void popdown_body(AgentsPanelState& state, tk::Ui& ui, korvel_base::Instant now) {
    const tk::Style& style = ui.style();
    Frame frame;
    frame.stroke = style.window_stroke;
    frame.shadow = style.popup_shadow;
    frame.inner_margin = Margin::same(12);
    // The cast drops any fraction of the style's radius.
    frame.radius = Corners::same(static_cast<std::uint8_t>(style.menu_radius));
    frame.fill = style.window_fill;
    framed(ui, frame, [&](tk::Ui& inner) {
        // With the margin of 12 on both sides this makes popdown_width + 24, the exact width that
        // button() gives the floating area. Change the margin and that sum together.
        inner.set_width(limits::popdown_width);
        if (state.agent_name)
            connected_row(state, inner, now);
        else
            panel(state, inner);
    });
}

// Draws the button and, while open, its pop-down, and returns whether the button is shown at all.
// The open flag lives in the shared state, so it lasts from frame to frame.
bool button(ButtonEnv& env, tk::Ui& ui) {
    AgentsPanelState& state = env.state;
    if (!state.shown) {
        // Closed along with the button, so that the pop-down is not open when the button comes
        // back.
        state.popdown_open = false;
        return false;
    }
    tk::Context& ctx = ui.ctx();
    const theme::Palette& p = theme::palette(ui);
    const tk::Rect rect = ui.allocate({limits::button_side, limits::button_side});
    const tk::Response r = ui.interact(rect, tk::Id::from("agents-button"), tk::Sense::clickable());
    form_controls::widget_info(ui, r, [&] { return tk::WidgetInfo::of(tk::WidgetKind::Button, r.enabled, message(ui, "ui-agents")); });

    const std::uint32_t interaction = r.pressed ? 2 : r.hovered ? 1 : 0;
    // Packs the state as button_icon reads it, with checked standing for an open pop-down. Open
    // and hovered gives 0x10101.
    const std::uint32_t look = 1u | (state.popdown_open ? 1u << 8 : 0u) | (interaction << 16);
    const tk::Painter painter = ui.painter();
    painter.rect_filled(rect, 6, button_icon(p, 2, look, true).fill);
    const std::uint8_t glyph = glyph_state(state);
    paint_agent_glyph(painter, rect.center().x - 10, rect.center().y - 10, glyph, ctx.input().time(), p);
    // Keeps the glyph moving at about 30 frames a second while the agent works and 15 while it is
    // idle. Without an agent the glyph is still and asks for no frames.
    if (state.agent_name) ctx.request_repaint_after(std::chrono::milliseconds(state.current_activity ? 33 : 66));
    if (focus_input_mode(ui, r)) painter.rect(rect, tk::CornerRadius::same(6), tk::transparent, tk::Stroke{2, p.accent}, tk::StrokeKind::Outside);
    tooltip::attach(ui, r, hover_text(state, ui));

    if (r.activated()) {
        state.popdown_open = !state.popdown_open;
        // The button was painted above with the old open flag, so another frame is needed to show
        // the new one.
        ctx.request_repaint();
    }
    if (!state.popdown_open) return true;

    // Set only while the pop-down is open; this function never clears it.
    env.interaction_blocked = true;
    tk::FloatingSpec spec;
    spec.name = "agents-popdown";
    spec.position = {rect.max.x, limits::popdown_top};
    spec.pivot = {1, 0};
    spec.layer = tk::Layer::Foreground;
    // Its width is fixed, so that it lies at its place from the first frame on.
    spec.exact_width = limits::popdown_width + 24;
    // A copy, so that the wider spacing holds for the pop-down and leaves the surrounding style
    // alone.
    auto style = std::make_shared<tk::Style>(ui.style());
    style->item_spacing.y = 12;
    spec.style = std::move(style);
    const tk::Response area = ctx.floating(spec, [&](tk::Ui& body) { popdown_body(state, body, env.now); });
    env.popup_rects.push_back(area.rect);
    // Can only be tested once the area is laid out and its rectangle known. The body is already
    // drawn by then, so the pop-down goes away in the next frame.
    if (pressed_outside(ctx, rect, area.rect)) state.popdown_open = false;
    return true;
}

}  // namespace ui::agents
