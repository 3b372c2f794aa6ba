#include "ui/measure/menus.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "korvel_ui/form_controls/choice_dropdown.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"

namespace ui::measure::menus {

namespace {

using localization::UiMessage;

constexpr float link_room = 96;         // what the caption column leaves for the link
constexpr float popup_min_width = 220;  // the units pop-up holds the long unit names
constexpr float popup_gap = 4;          // between the menu button and its pop-up
constexpr float popup_padding = 8;

std::string message(const tk::Ui& ui, std::string_view id) { return text(ui, UiMessage::text(id)); }

void heading(tk::Ui& ui, std::string_view id) { ui.label(message(ui, id), tk::TextStyle::Small); }

// What the menu button keeps between frames.
struct PopupMemory {
    bool open = false;
    float height = 0;  // the pop-up's height in the last frame
};

const UnitMenuEntry* entry_of(const std::vector<UnitMenuEntry>& entries, UnitChoice choice) {
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const UnitMenuEntry& e) { return e.choice == choice; });
    return found == entries.end() ? nullptr : &*found;
}

}  // namespace

bool same_scale(const ScaleChoice& a, const ScaleChoice& b) {
    if (a.kind() != b.kind()) return false;
    return std::visit(
        [&](const auto& left) {
            using K = std::decay_t<decltype(left)>;
            const auto& right = std::get<K>(b.value);
            if constexpr (std::is_same_v<K, ScaleChoice::Paper>)
                return true;
            else if constexpr (std::is_same_v<K, ScaleChoice::Drawing>)
                return left.denominator == right.denominator;
            else
                return std::bit_cast<std::uint64_t>(left.denominator) == std::bit_cast<std::uint64_t>(right.denominator);
        },
        a.value);
}

tk::Response shortcuts_row(tk::Ui& ui, const model::LabelText& caption) {
    tk::Response link;
    const tk::Rect avail = ui.available();
    const float column = std::max(avail.width() - link_room, link_room);
    const tk::Rect row{avail.min, {avail.min.x + std::max(avail.width(), column), avail.max.y}};
    const tk::Rect used = ui.child(row, tk::Direction::LeftToRight, [&](tk::Ui& line) {
        const tk::Rect at = line.available();
        const tk::Rect hint{at.min, {at.min.x + column, at.max.y}};
        const tk::Rect text_used = line.child(hint, tk::Direction::TopDown, [&](tk::Ui& col) {
            col.set_min_width(column);
            col.label(col.label_layout(caption.text, col.ctx().format_of(tk::TextStyle::Body)), caption.colour);
        });
        line.advance_past(tk::Rect{text_used.min, {hint.max.x, text_used.max.y}});
        link = line.link(line.id().with("measure-shortcuts"), message(line, "ui-measure-shortcuts"));
    });
    ui.advance_past(used);
    return link;
}

std::optional<ScaleMenuValue> scale_menu(tk::Ui& ui, float width, const std::vector<ScaleMenuEntry>& entries,
                                         const MenuSelection<ScaleChoice>& selection) {
    ui.set_width(width);
    heading(ui, "ui-measure-scale");
    std::vector<ScaleMenuEntry> all = entries;
    all.push_back({message(ui, "ui-measure-calibrate"), CalibrationEntry{}});

    form_controls::RowList<std::uint8_t> list;
    list.id = tk::Id::from(scale_menu_id);
    list.width = width;
    std::uint8_t current = 255;
    for (std::size_t i = 0; i < all.size() && i < 255; ++i) {
        list.option(all[i].text, static_cast<std::uint8_t>(i));
        const auto* scale = std::get_if<ScaleChoice>(&all[i].value);
        if (current == 255 && scale && same_scale(*scale, selection.current)) current = static_cast<std::uint8_t>(i);
    }
    std::string shown = selection.text ? *selection.text
                        : current != 255 ? all[current].text
                                         : message(ui, "ui-unavailable");
    const auto picked = form_controls::choice_dropdown(ui, form_controls::DropdownRequest<std::uint8_t>{std::move(shown), list, current});
    if (!picked || *picked >= all.size()) return std::nullopt;
    return all[*picked].value;
}

std::optional<UnitChoice> units_menu(tk::Ui& ui, float width, const std::vector<UnitMenuEntry>& entries,
                                     const MenuSelection<UnitChoice>& selection) {
    ui.set_width(width);
    heading(ui, "ui-measure-units");
    form_controls::RowList<std::uint8_t> list;
    list.id = tk::Id::from(units_menu_id);
    list.width = width;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i == 1) list.separator();
        list.option(entries[i].text, static_cast<std::uint8_t>(entries[i].choice));
    }
    const UnitMenuEntry* current = entry_of(entries, selection.current);
    std::string shown = selection.text ? *selection.text : current ? current->text : message(ui, "ui-unavailable");
    const auto value = static_cast<std::uint8_t>(selection.current);
    const auto picked = form_controls::choice_dropdown(ui, form_controls::DropdownRequest<std::uint8_t>{std::move(shown), list, value});
    if (!picked) return std::nullopt;
    return static_cast<UnitChoice>(*picked);
}

std::optional<UnitChoice> unit_choice(tk::Ui& ui, float width, const std::vector<UnitMenuEntry>& entries,
                                      UnitChoice current) {
    tk::Context& ctx = ui.ctx();
    const tk::Id id = ui.id().with("measure-unit-choice");
    PopupMemory memory = ctx.get_temp<PopupMemory>(id).value_or(PopupMemory{});
    const UnitMenuEntry* entry = entry_of(entries, current);
    const std::string shown = current == UnitChoice::Regional ? message(ui, "ui-measure-unit-regional-short")
                              : entry                         ? entry->text
                                                              : std::string();

    // The closed control looks like a drop-down field.
    tk::Response button;
    const theme::Palette& palette = theme::palette(ui);
    ui.style_scope([&](tk::Style& style) { form_controls::detail::dropdown_style(style, palette); }, [&](tk::Ui& field) {
        const tk::Rect rect = field.allocate({width, field.style().interact_height});
        button = field.interact(rect, id, tk::Sense::clickable(), tk::Role::ComboBox, shown);
        const tk::WidgetVisuals& look = memory.open ? field.style().widgets.open : field.visuals_for(button);
        const tk::Painter p = field.painter();
        p.rect(rect, tk::CornerRadius::same(look.corner_radius), look.optional_fill, look.outline, tk::StrokeKind::Inside);
        const float pad = field.style().button_padding.x, icon = field.style().icon_width;
        const tk::Rect marker = tk::Rect::from_min_size({rect.max.x - pad - icon, rect.center().y - icon / 2}, {icon, icon});
        const tk::Galley label = field.layout(shown, ctx.format_of(tk::TextStyle::Button),
                                              tk::TextWrap::elide(std::max(0.0f, marker.min.x - pad / 2 - rect.min.x - pad)));
        const tk::Colour ink = field.enabled() ? look.foreground.colour : look.foreground.colour.gamma_multiply(0.5f);
        p.with_clip(rect).text({rect.min.x + pad, rect.center().y - label.size.y / 2}, label, ink);
        form_controls::combo_icon(field, marker, look);
    });
    if (button.activated()) memory.open = !memory.open;
    if (!ui.enabled()) memory.open = false;

    std::optional<UnitChoice> picked;
    // While the units list inside the pop-up is open, Escape and clicks outside are its own.
    const bool inner_open = ctx.combo_open(tk::Id::from(units_menu_id));
    if (memory.open && !inner_open && ctx.input().consume_key({}, tk::Key::Escape)) {
        memory.open = false;
        ctx.request_focus(id);
    }
    if (memory.open) {
        const float popup_width = std::max(width, popup_min_width);
        const float expected = memory.height > 0 ? memory.height : 120;
        const tk::Vec2 at{button.rect.min.x, button.rect.max.y + popup_gap};
        tk::AreaSpec area{"measure-unit-menu#" + std::to_string(id.value), tk::Layer::Foreground,
                          tk::Rect::from_min_size(at, {popup_width, expected}), true, nullptr};
        const tk::Id area_id = tk::Id::from(area.name);
        tk::Rect frame;
        ctx.area(area, [&](tk::Ui& popup) {
            const tk::Painter pp = popup.painter();
            tk::Underlay under = pp.begin_underlay();
            const tk::Rect inner{{at.x + popup_padding, at.y + popup_padding}, {at.x + popup_width - popup_padding, at.y + 1e5f}};
            const tk::Rect used = popup.child(inner, tk::Direction::TopDown, [&](tk::Ui& content) {
                picked = units_menu(content, inner.width(), entries, {std::nullopt, current});
            });
            frame = tk::Rect{at, {at.x + popup_width, std::max(used.max.y, inner.min.y) + popup_padding}};
            const tk::Style& st = popup.style();
            pp.end_underlay(std::move(under), [&](const tk::Painter& below) {
                below.shadow(frame, tk::CornerRadius::same(st.menu_radius), st.popup_shadow);
                below.rect(frame, tk::CornerRadius::same(st.menu_radius), st.window_fill, st.window_stroke, tk::StrokeKind::Inside);
            });
        });
        ctx.resize_area(area_id, frame);
        if (memory.height != frame.height()) ctx.request_repaint();
        memory.height = frame.height();
        const auto pointer = ctx.input().pointer();
        const bool outside = !inner_open && ctx.input().any_click() && pointer && !button.rect.contains(*pointer) &&
                             !frame.contains(*pointer);
        if (picked || outside) {
            memory.open = false;
            ctx.request_repaint();
        }
    }
    ctx.insert_temp(id, memory);
    return picked;
}

}  // namespace ui::measure::menus
