#include "korvel_ui/dialog.hpp"

#include <algorithm>
#include <cmath>

#include "korvel_ui/button.hpp"
#include "korvel_ui/form_controls/headings.hpp"
#include "korvel_ui/theme.hpp"

namespace ui {

namespace {

using namespace dialog_limits;

// What the toolkit keeps per dialog id: the card's size in the last frame, so that the card is
// centred on what it will use.
struct CardMemory {
    tk::Vec2 size;
};

constexpr float action_fold_gap = 8;
constexpr float close_overhang = 8;  // the floating close button reaches this far into the margins

float nearest_32nd(float v) { return std::round(v * 32) / 32; }

// The card's top-left corner: centred in the available rectangle, and kept inside the bounds
// where it fits.
tk::Vec2 card_origin(tk::Rect available, tk::Vec2 size, bool constrained) {
    tk::Vec2 at = available.center() - size * 0.5f;
    if (constrained) {
        at.x = std::max(available.min.x, std::min(at.x, available.max.x - size.x));
        at.y = std::max(available.min.y, std::min(at.y, available.max.y - size.y));
    }
    return at;
}

// Step 6: the header row; returns whether its close button was activated.
bool header(const DialogWindow& window, tk::Ui& card) {
    bool clicked = false;
    const tk::Direction direction = card.prefers_right_to_left() ? tk::Direction::RightToLeft : tk::Direction::LeftToRight;
    const float row_height = card.style().interact_height;
    const tk::Rect row = card.next_rect({card.available().width(), std::max(row_height, title_height)});
    const tk::Rect used = card.child(row, direction, [&](tk::Ui& r) {
        const float title_width = std::max(r.available().width() - (window.close_label ? close_side + card.style().item_spacing.x : 0.0f), 0.0f);
        const tk::Rect title_rect = r.allocate({title_width, title_height});
        const auto styled = form_controls::semibold(*window.title, title_size);
        const tk::Galley galley = r.layout(styled.text, styled.format, tk::TextWrap::elide(title_width));
        r.painter().with_clip(title_rect).text({title_rect.min.x, title_rect.center().y - galley.size.y / 2}, galley,
                                               theme::palette(r).text);
        r.ctx().describe(r.id().with("dialog-title"), title_rect, tk::WidgetInfo::of(tk::WidgetKind::Label, true, styled.text));
        if (window.close_label) {
            const tk::Rect rest = r.available();
            r.child(rest, tk::Direction::RightToLeft, [&](tk::Ui& close) { clicked = dialog_close_button(window, close, *window.close_label); },
                    tk::Align::Centre);
        }
    }, tk::Align::Centre);
    card.advance_past(tk::Rect{row.min, {row.max.x, std::max(used.max.y, row.max.y)}});
    add_gap(card, 12);
    return clicked;
}

}  // namespace

float gap_space(const tk::Ui& ui, float gap) { return nearest_32nd(std::max(gap - ui.style().item_spacing.y, 0.0f)); }
void add_gap(tk::Ui& ui, float gap) { ui.add_space(gap_space(ui, gap)); }

float dialog_content_width(float wanted, float available) {
    const float room = available - window_margin - 2 * card_margin;
    // The smaller of two values, where a NaN on one side yields the other.
    float w = std::isnan(wanted) ? room : std::isnan(room) ? wanted : std::min(wanted, room);
    if (std::isnan(w) || w < narrowest_content) w = narrowest_content;
    return w;
}

float dialog_budget(float available_height, float header_height, bool has_close_label) {
    const float reserve = has_close_label ? 0.0f : reserve_without_close;
    const float budget = available_height - window_margin - 2 * card_margin - header_height - reserve;
    return std::isnan(budget) ? least_budget : std::max(budget, least_budget);
}

bool dialog_close_button(const DialogWindow& window, tk::Ui& area, std::string_view label) {
    ButtonSpec spec;
    spec.label = std::string(label);
    spec.id = tk::Id::from(window.id).with("dialog-close");
    spec.icon_only = true;
    spec.kind = ButtonVariant::Quiet;
    spec.icon = Icon::Close;
    if (window.focus_close) area.ctx().request_focus(*spec.id);
    return button(area, spec).activated();
}

float DialogBody::remaining() const {
    const float used = area.available().min.y - top;
    return std::max(budget - used, least_budget);
}

void DialogBody::scroll(ScrollKey key, bool fixed, float height, const std::function<void(tk::Ui&)>& content,
                        std::optional<tk::ScrollBarStyle> bar) {
    const float room = remaining();
    const float max_height = fixed ? std::min(height, room) : room;
    const float min_height = fixed ? max_height : std::min(64.0f, max_height);
    tk::Id id = area.id().with(key.name);
    if (key.view) id = id.with(std::uint64_t{*key.view});
    tk::ScrollSpec spec{id, min_height, max_height, std::nullopt, bar};
    // A non-fixed region is as high as its content: its minimum applies only once it scrolls.
    if (!fixed) {
        const auto last = area.ctx().get_temp<tk::ScrollState>(id);
        if (!last || last->content_height <= max_height) spec.min_height = 0;
    }
    area.scroll_area(spec, content);
}

void DialogBody::action_row(const std::function<void(tk::Ui&)>& leading, const std::function<void(tk::Ui&)>& trailing) {
    tk::Ui& ui = area;
    add_gap(ui, 16);
    const tk::Rect rule = ui.allocate({ui.available().width(), 1});
    ui.painter().line({rule.min.x, rule.center().y}, {rule.max.x, rule.center().y}, tk::Stroke{1, theme::palette(ui).border});
    add_gap(ui, 12);
    const float width = ui.available().width();
    const float height = ui.style().interact_height;
    if (width >= one_line_actions) {
        const tk::Rect row = ui.next_rect({width, height});
        tk::Rect used = ui.child(row, tk::Direction::LeftToRight, [&](tk::Ui& r) {
            leading(r);
            const tk::Rect rest = r.available();
            r.advance_past(r.child(rest, tk::Direction::RightToLeft, trailing, tk::Align::Centre));
        }, tk::Align::Centre);
        ui.advance_past(tk::Rect{row.min, {row.max.x, std::max(row.max.y, used.max.y)}});
        return;
    }
    const tk::Direction direction = ui.prefers_right_to_left() ? tk::Direction::RightToLeft : tk::Direction::LeftToRight;
    const tk::Rect first = ui.next_rect({width, height});
    const tk::Rect used_first = ui.child(first, direction, leading, tk::Align::Centre);
    ui.advance_past(tk::Rect{first.min, {first.max.x, std::max(first.max.y, used_first.max.y)}});
    ui.add_space(action_fold_gap);
    const tk::Rect second = ui.next_rect({width, height});
    const tk::Rect used_second = ui.child(second, tk::Direction::RightToLeft, trailing, tk::Align::Centre);
    ui.advance_past(tk::Rect{second.min, {second.max.x, std::max(second.max.y, used_second.max.y)}});
}

namespace detail {

bool show_dialog(const DialogWindow& window, tk::Context& ctx, const std::function<void(DialogBody&)>& content) {
    const tk::Rect screen = ctx.screen_rect();
    // 1-2. The available rectangle and the content width.
    const tk::Rect available = window.bounds.value_or(screen);
    const float w = dialog_content_width(window.width, available.width());
    // 3. The modal layer, on top of the dialogs opened before it.
    const tk::Id layer = tk::Id::from(window.id);
    ctx.modals().keep(layer);
    const bool topmost = ctx.modals().top() == layer;
    const bool popup = ctx.popup_open();
    const CardMemory memory = ctx.get_temp<CardMemory>(layer).value_or(CardMemory{{w + 2 * card_margin, 0}});

    bool close_requested = false;
    ctx.area(tk::AreaSpec{window.id, tk::Layer::Modal, screen, true}, [&](tk::Ui& root) {
        const theme::Palette& palette = theme::palette(root);
        // 4. The backdrop darkens the whole window and takes every click and drag.
        root.painter().rect_filled(screen, 0, palette.shadow_strong);

        // 5. The card: its clicks and drags stay on it.
        const tk::Vec2 size{w + 2 * card_margin, memory.size.y};
        const tk::Vec2 origin = card_origin(available, size, window.bounds.has_value());
        const tk::Painter painter = root.painter();
        tk::Underlay under = painter.begin_underlay();
        const tk::Rect inner{{origin.x + card_margin, origin.y + card_margin}, {origin.x + card_margin + w, screen.max.y + 1e5f}};
        tk::Rect used{inner.min, inner.min};
        root.child(inner, tk::Direction::TopDown, [&](tk::Ui& card) {
            card.set_width(w);
            // 6. The header.
            const float before = card.available().min.y;
            if (window.title) close_requested |= header(window, card);
            const float header_height = window.title ? card.available().min.y - before : 0.0f;
            // 7-8. The budget and the content.
            const float budget = dialog_budget(available.height(), header_height, window.close_label.has_value());
            const float top = card.available().min.y;
            DialogBody body(card, budget, top);
            content(body);
            // 9. The floating close button, on top of the content.
            if (!window.title && window.close_label) {
                const tk::Rect square{{inner.min.x + w - close_side + close_overhang, top - close_overhang},
                                      {inner.min.x + w + close_overhang, top + close_side - close_overhang}};
                card.child(square, tk::Direction::LeftToRight, [&](tk::Ui& close) {
                    close_requested |= dialog_close_button(window, close, *window.close_label);
                });
            }
            used = card.used_rect();
        });
        const float content_height = std::max(used.max.y - inner.min.y, 0.0f);
        const tk::Rect frame = tk::Rect::from_min_size(origin, {w + 2 * card_margin, content_height + 2 * card_margin});
        const tk::Style& style = root.style();
        painter.end_underlay(std::move(under), [&](const tk::Painter& p) {
            p.shadow(frame, tk::CornerRadius::same(12), style.window_shadow);
            p.rect(frame, tk::CornerRadius::same(12), style.window_fill, style.window_stroke, tk::StrokeKind::Inside);
        });
        // The card and the backdrop sense clicks and drags after the content, so that the
        // content's widgets take a press first; what they leave never reaches the window below.
        root.interact(frame, layer.with("card"), tk::Sense{true, true, false});
        root.interact(screen, layer.with("backdrop"), tk::Sense{true, true, false});
        if (!(frame.size() == memory.size)) {
            ctx.insert_temp(layer, CardMemory{frame.size()});
            ctx.request_repaint();
        }
        ctx.describe(layer, frame, tk::WidgetInfo::of(tk::WidgetKind::Window, true, window.title.value_or(std::string{})));
    });

    // 10. Escape closes only the topmost dialog, and only while no pop-up is open.
    if (window.close_on_escape && topmost && !popup && ctx.input().consume_key(tk::Modifiers{}, tk::Key::Escape))
        close_requested = true;
    return close_requested;
}

}  // namespace detail

}  // namespace ui
