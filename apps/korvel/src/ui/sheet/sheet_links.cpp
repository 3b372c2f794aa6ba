/*
 * Draws the controls through which a sheet link offers its targets: destination rows with two
 * action buttons, titled groups of such rows, and split buttons with a drop-down menu. The drawing
 * is immediate mode: a call lays out, paints and reports what was activated in that same frame, so
 * callers repeat it every frame and act on the result at once. What must outlast a frame, a menu's
 * open flag and its last height, sits in the context's temporary store under ids derived from the
 * button's id, which therefore must be stable and distinct.
 */
#include "ui/sheet/sheet_links.hpp"

#include <algorithm>
#include <cmath>

#include "korvel_ui/button.hpp"
#include "korvel_ui/focus.hpp"
#include "korvel_ui/menu_row.hpp"
#include "korvel_ui/theme.hpp"
#include "korvel_ui/tooltip.hpp"

namespace ui::sheet_links {

namespace {
constexpr float row_min_height = 50;
constexpr float actions_room = 80;
constexpr float narrowest_text = 40;
constexpr float title_top = 6;
constexpr float small = 12;
constexpr float faded = 0.55f;
constexpr float icon_box_width = 20, icon_box_height = 34;
constexpr float close_room = 32 + 8;

// A one-line label cut with "…", with the full text as its tooltip when cut.
void one_line(tk::Ui& ui, std::string_view text, tk::TextFormat format, tk::Colour colour) {
    // The cut is made at the width available now, so the caller has to set the column's width
    // before calling.
    const tk::Galley g = ui.layout(text, format, tk::TextWrap::elide(ui.available().width()));
    const tk::Response r = ui.label(g, colour);
    if (g.elided) tooltip::attach(ui, r, text);
}

tk::Response action_button(tk::Ui& ui, std::string_view message, Icon icon, bool enabled) {
    const Button button{.label = text(ui, localization::UiMessage::text(message)), .icon_only = true, .variant = ButtonVariant::Quiet, .icon = icon};
    tk::Response r;
    // The response leaves the nested closures through r, which is filled by the time the scope
    // returns.
    ui.scope([&](tk::Ui& scope) { scope.disabled_scope(!enabled, [&](tk::Ui& inner) { r = button.show(inner); }); });
    return r;
}
}  // namespace

RowAction row_layout(tk::Ui& ui, const Destination& d, tk::Colour title, tk::Colour subtitle) {
    ui.set_min_height(row_min_height);
    float w = ui.available().width() - actions_room;
    // The negated comparison also catches a NaN width. With 300 points available the text gets
    // 220; with 100 only 20 would remain, so it gets 40.
    if (!(w > narrowest_text)) w = narrowest_text;
    child_ui(ui, {w, row_min_height}, tk::Direction::TopDown, tk::Align::Min, [&](tk::Ui& column) {
        column.set_width(w);
        // Without item spacing the subtitle sits directly under the title; the style change ends
        // with this scope.
        column.style_scope([](tk::Style& s) { s.item_spacing.y = 0; },
                           [&](tk::Ui& text_column) {
                               text_column.add_space(title_top);
                               one_line(text_column, d.title, text_column.ctx().format_of(tk::TextStyle::Body), title);
                               if (d.subtitle) one_line(text_column, *d.subtitle, tk::TextFormat{small, tk::FontFamily::proportional()}, subtitle);
                           });
    });
    RowAction result = RowAction::None;
    ui.scope([&](tk::Ui& actions) {
        // Both buttons are run before either result is looked at, so both are drawn in every frame
        // whichever one was activated.
        const bool show = action_button(actions, "ui-show-in-3d", Icon::Box, d.can_show_3d).activated();
        const bool open = action_button(actions, "ui-open-in-2d", Icon::File, d.can_open_2d).activated();
        result = open ? RowAction::Open2d : show ? RowAction::Show3d : RowAction::None;
    });
    return result;
}

std::pair<tk::Colour, tk::Colour> row_colours(const tk::Ui& ui, const Destination& d) {
    const theme::Palette& p = theme::palette(ui);
    if (!d.can_open_2d && !d.can_show_3d) {
        // This changes the text colours only; row_layout disables the two buttons from the same
        // flags.
        const tk::Colour dim = p.text_secondary.gamma_multiply(faded);
        return {dim, dim};
    }
    return {p.text, p.text_secondary};
}

RowAction row_body(tk::Ui& ui, const Destination& d) {
    const auto colours = row_colours(ui, d);
    // row_layout puts the text column and then the buttons along its parent's direction, so it
    // needs a horizontal parent; group_rows supplies one too.
    return horizontal(ui, [&](tk::Ui& row) { return row_layout(row, d, colours.first, colours.second); }).inner;
}

std::optional<Chosen> chooser_body(tk::Ui& ui, tk::Id list, std::span<const Destination> destinations) {
    std::optional<Chosen> result;
    if (destinations.empty()) return result;
    const tk::Colour border = theme::palette(ui).border;
    ui.style_scope([](tk::Style& s) { s.item_spacing.y = 0; },
                   [&](tk::Ui& rows) {
                       for (std::size_t i = 0; i < destinations.size(); ++i) {
                           if (i > 0) {
                               // The separator takes one point of layout height of its own, and as
                               // spacing is zero nothing else lies between rows. Three
                               // destinations get two lines, none above the first or below the
                               // last.
                               const tk::Rect strip = rows.allocate({rows.available().width(), 1});
                               rows.painter().line({strip.min.x, strip.center().y}, {strip.max.x, strip.center().y}, tk::Stroke{1, border});
                           }
                           // Each row holds the same two buttons, so the index is what keeps their
                           // ids apart. The ids follow the position, not the destination:
                           // reordering the list moves widget state to other rows.
                           rows.scope_with_id(list.with(static_cast<std::uint64_t>(i)), [&](tk::Ui& row) {
                               const RowAction a = row_body(row, destinations[i]);
                               // The loop goes on after a hit because the remaining rows still
                               // have to be drawn.
                               if (a != RowAction::None) result = Chosen{a, i};
                           });
                       }
                   });
    return result;
}

bool target_row_content(tk::Ui& ui, const TargetRowContent& c) {
    const tk::Rect box = ui.allocate({icon_box_width, icon_box_height});
    paint_icon(ui.painter(), c.icon, box.min, c.text, 20);
    // Keeps room for the close button that follows. With 200 points left after the icon the text
    // gets 160; with 60 it gets the minimum of 40 instead of 20.
    const float w = std::max(ui.available().width() - close_room, narrowest_text);
    child_ui(ui, {w, icon_box_height}, tk::Direction::TopDown, tk::Align::Min, [&](tk::Ui& column) {
        column.set_width(w);
        column.style_scope([](tk::Style& s) { s.item_spacing.y = 0; },
                           [&](tk::Ui& text_column) {
                               text_column.label(text_column.label_layout(c.title.text, c.title.format), c.text);
                               // An empty subtitle counts as none, so it adds no blank second
                               // line.
                               if (c.subtitle && !c.subtitle->empty())
                                   text_column.label(text_column.label_layout(*c.subtitle, tk::TextFormat{small, tk::FontFamily::proportional()}), c.text_secondary);
                           });
    });
    const Button close{.label = text(ui, localization::UiMessage::text("ui-close")), .icon_only = true, .variant = ButtonVariant::Quiet, .icon = Icon::Close};
    return close.show(ui).activated();
}

bool target_row(tk::Ui& ui, Icon icon, std::string_view title, std::optional<std::string_view> subtitle) {
    const theme::Palette& p = theme::palette(ui);
    TargetRowContent content{form_controls::semibold(std::string(title), 14), icon, p.text, p.text_secondary,
                             subtitle ? std::optional<std::string>(std::string(*subtitle)) : std::nullopt};
    return child_ui(ui, {ui.available().width(), ui.style().interact_height}, tk::Direction::LeftToRight, tk::Align::Min,
                    [&](tk::Ui& row) { return target_row_content(row, content); })
        .inner;
}

bool group_rows(tk::Ui& ui, const LinkGroup& group, std::optional<Chosen>* chosen) {
    // The member rows keep their colours whatever the region's own text colours are.
    const theme::Palette& set = ui.style().dark_mode ? theme::dark_palette() : theme::light_palette();
    bool clicked = false;
    ui.style_scope([](tk::Style& s) { s.item_spacing = limits::group_spacing; },
                   [&](tk::Ui& area) {
                       area.set_width(limits::group_width);
                       clicked = target_row(area, group.icon, group.title, group.subtitle);
                       // Leaves only this closure: clicked is already set, and a group without
                       // members gets no empty child area below its header.
                       if (group.members.empty()) return;
                       child_ui(area, {area.available().width(), 0}, tk::Direction::TopDown, tk::Align::Min, [&](tk::Ui& members) {
                           members.style_scope([](tk::Style& s) { s.item_spacing.y = limits::group_member_spacing; },
                                               [&](tk::Ui& rows) {
                                                   // The index scopes the ids, since every member row
                                                   // contains the same two buttons.
                                                   for (std::size_t i = 0; i < group.members.size(); ++i)
                                                       rows.push_id(static_cast<std::uint64_t>(i), [&](tk::Ui& row) {
                                                           horizontal(row, [&](tk::Ui& line) {
                                                               // Calls row_layout directly to pass the theme's own
                                                               // colours; unlike in row_body, a member that allows
                                                               // neither action is not faded.
                                                               const RowAction a = row_layout(line, group.members[i], set.text, set.text_secondary);
                                                               // Written only when an action occurs and never
                                                               // cleared here, so the caller must reset it before
                                                               // each call to tell a new choice from an old one.
                                                               if (chosen && a != RowAction::None) *chosen = Chosen{a, i};
                                                           });
                                                       });
                                               });
                       });
                   });
    return clicked;
}

std::pair<ActionDescription, ActionDescription> menu_actions(const tk::Ui& ui) {
    const tk::TextFormat format{14, tk::FontFamily::proportional()};
    // Measures the localized label alone: the width follows the language and includes neither icon
    // nor padding.
    auto width = [&](std::string_view message) { return ui.layout(text(ui, localization::UiMessage::text(message)), format).size.x; };
    return {ActionDescription{width("ui-open-in-2d"), tk::Id::from("open-2d"), Icon::File, "ui-open-in-2d", "ui-sheet-link-choose-sheet"},
            ActionDescription{width("ui-show-in-3d"), tk::Id::from("show-3d"), Icon::Box, "ui-show-in-3d", "ui-sheet-link-choose-model"}};
}

}  // namespace ui::sheet_links

// ---- Chooser button ----

namespace ui::sheet_links {

namespace {

// The field order is significant: chooser_colours fills this struct by position, and as all fields
// share one type, swapping two of them would exchange colours in both themes without a compile
// error.
struct ChooserColours {
    tk::Colour accent, accent_hovered, accent_pressed, soft, pressed, page, disabled_fill, text, secondary, on_accent, disabled_text;
};

ChooserColours chooser_colours(bool dark) {
    // Splits 0xRRGGBB into bytes: 0x036E78 gives 3, 110, 120. The red shift needs no mask because
    // the literals have nothing above 24 bits.
    auto c = [](std::uint32_t rgb) { return tk::Colour::rgb(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF); };
    if (dark)
        return {c(0x82D3DE), c(0x8BD6E1), c(0x93D8E3), c(0x004046), c(0x15585E), c(0x282A2D), c(0x181C20), c(0xEDF4FF), c(0xB8C2CF),
                c(0x17202A), c(0x81858C)};
    return {c(0x036E78), c(0x056973), c(0x08636D), c(0xD8F3F7), c(0xC3E6EA), c(0xFFFFFF), c(0xEEF1F6), c(0x212B35), c(0x565F6A),
            c(0xFFFFFF), c(0x9BA0A4)};
}

// How one part of the button is painted; ink colours both its label and its icon.
struct PartLook {
    tk::Colour fill = tk::transparent;
    tk::Stroke outline;
    tk::Colour ink;
};

// The order of the tests sets the priority: disabled beats everything, and pressed beats hovered
// because a pressed part is usually hovered as well. Outlined and quiet buttons look the same
// while pressed or hovered and differ only at rest.
PartLook look_of(const ChooserColours& k, std::uint8_t style, bool enabled, const tk::Response& r) {
    if (!enabled) return {k.disabled_fill, {}, k.disabled_text};
    const bool pressed = r.pressed, hovered = r.hovered;
    if (style == 0) return {pressed ? k.accent_pressed : hovered ? k.accent_hovered : k.accent, {}, k.on_accent};
    if (pressed) return {k.pressed, {1, k.accent}, k.text};
    if (hovered) return {k.soft, {1, k.accent}, k.text};
    if (style == 1) return {k.page, {1, k.secondary}, k.text};
    return {tk::transparent, {}, k.text};
}

// 35 % of the primary text colour with 65 % of the accent, per channel, rounded.
tk::Colour divider(const ChooserColours& k) {
    // The weights add up to 1, so the result stays within a byte. For the light theme's green
    // channel, 43 and 110 give 15.05 + 71.5 = 86.55, rounded to 87.
    auto mix = [](std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>(std::lround(a * 0.35 + b * 0.65)); };
    return tk::Colour::rgb(mix(k.text.r, k.accent.r), mix(k.text.g, k.accent.g), mix(k.text.b, k.accent.b));
}

constexpr float corner = 6;
constexpr float menu_min_width = 200;
constexpr float menu_margin = 4;
constexpr float menu_radius = 10;
constexpr float menu_gap = 4;

}  // namespace

// The same id identifies the menu part for interaction and focus, keys the open flag, and is the
// base of the popup's name and of the key for its height, so a change here moves all of them
// together.
tk::Id chooser_menu_id(tk::Id main) { return main.with("menu"); }

ChooserResult chooser_button(const ChooserButtonSpec& spec, tk::Ui& ui) {
    tk::Context& ctx = ui.ctx();
    const std::string label = text(ui, localization::UiMessage::text(spec.label));
    const float width = std::max(spec.width, chooser_min_width);
    const tk::Rect area = ui.allocate({width, chooser_height});
    // A single choice leaves nothing to pick from, so the button then stays whole and can only
    // report Main.
    const bool split = spec.choices.size() >= 2;
    // At a width of 200 the main part gets 168 and the menu part 32; at the minimum of 64 both get
    // 32.
    const tk::Rect main = split ? tk::Rect{area.min, {area.max.x - chooser_menu_part, area.max.y}} : area;
    const tk::Rect part{{area.max.x - chooser_menu_part, area.min.y}, area.max};
    const tk::Id menu_id = chooser_menu_id(spec.id);

    ChooserResult result;
    // Without a split menu_response keeps its default value, which the focus loop further down
    // still reads.
    tk::Response main_response, menu_response;
    ui.disabled_scope(!spec.enabled, [&](tk::Ui& inner) {
        main_response = inner.interact(main, spec.id, tk::Sense::clickable(), tk::Role::Button, label);
        if (split)
            menu_response = inner.interact(part, menu_id, tk::Sense::clickable(), tk::Role::Button,
                                           text(inner, localization::UiMessage::text(spec.chooser_label)));
    });

    // Painting follows the interaction because the looks depend on this frame's responses.
    const ChooserColours k = chooser_colours(ui.style().dark_mode);
    const PartLook main_look = look_of(k, spec.style, spec.enabled, main_response);
    const tk::Painter painter = ui.painter();
    // When split, each half keeps two corners square. No outline is passed here, as one is drawn
    // around the whole button later.
    painter.rect(main, split ? tk::CornerRadius{corner, 0, corner, 0} : tk::CornerRadius::same(corner), main_look.fill, {},
                 tk::StrokeKind::Inside);
    if (split) {
        const PartLook part_look = look_of(k, spec.style, spec.enabled, menu_response);
        painter.rect(part, tk::CornerRadius{0, corner, 0, corner}, part_look.fill, {}, tk::StrokeKind::Inside);
        // Two accent fills side by side would run together, so only the enabled filled style gets
        // a dividing line.
        if (spec.style == 0 && spec.enabled)
            painter.line({part.min.x, part.min.y}, {part.min.x, part.max.y}, tk::Stroke{1, divider(k)});
        // Half of the 16-point icon is subtracted to centre it.
        paint_icon(painter, Icon::ChevronDown, part.center() - tk::Vec2{8, 8}, part_look.ink, 16);
    }
    // Drawn after both fills so that neither covers it. It follows the main part's state alone:
    // hovering over the menu part changes that part's fill, not this outline.
    if (main_look.outline.visible()) painter.rect(area, tk::CornerRadius::same(corner), tk::transparent, main_look.outline, tk::StrokeKind::Inside);

    const tk::Galley galley = ui.layout(label, tk::TextFormat{14, tk::FontFamily::proportional()});
    // The 28 points are the 20-point icon and a gap of 8 before the label.
    const float content = galley.size.x + 28;
    // Centres icon and label in the main part, but never closer than 12 to the left edge. In a
    // main part 168 wide, a 60-point label starts its icon at 84 - 44 = 40; a 160-point label
    // would give -10 and is held at 12.
    const float x = std::max((area.min.x + main.max.x) / 2 - content / 2, area.min.x + 12);
    paint_icon(painter, spec.icon, {x, main.center().y - 10}, main_look.ink, 20);
    // A label too long for the main part is clipped rather than shortened, so it cannot run into
    // the menu part; intersecting with the current clip keeps any outer clipping in force.
    if (!label.empty())
        painter.with_clip(main.shrink(2).intersect(painter.clip()))
            .text({x + 28, main.center().y - galley.size.y / 2}, galley, main_look.ink);
    // A negative shrink grows the rectangle, so the ring lies 2 points outside the focused part.
    for (const auto* r : {&main_response, &menu_response})
        if (r->has_focus && focus_input_mode(ctx, *r))
            painter.rect_stroke(r->rect.shrink(-2), corner, tk::Stroke{2, k.accent});

    if (main_response.activated()) result = {ChooserResult::Kind::Main, 0};
    if (!split) return result;

    // The menu part: its tooltip, and the menu it opens below it.
    tooltip::attach(ui, menu_response, text(ui, localization::UiMessage::text(spec.chooser_label)));
    bool open = ctx.get_temp<bool>(menu_id).value_or(false);
    if (menu_response.activated()) open = !open;
    // Disabling the button closes its menu, even one stored as open by an earlier frame.
    if (!spec.enabled) open = false;
    // The key is consumed only while the menu is open; otherwise Escape stays available to other
    // handlers. Focus goes back to the part that opened the menu.
    if (open && ctx.input().consume_key({}, tk::Key::Escape)) {
        open = false;
        ctx.request_focus(menu_id);
    }
    if (open) {
        const float menu_width = std::max(width, menu_min_width);
        const tk::Vec2 at{area.min.x, area.max.y + menu_gap};
        // The popup needs a rectangle before its rows are laid out, so last frame's height stands
        // in, or 120 the first time.
        const float remembered = ctx.get_temp<float>(menu_id.with("height")).value_or(120);
        // The id in the name keeps the popups of several choosers apart.
        tk::AreaSpec spec_area{"chooser-menu#" + std::to_string(menu_id.value), tk::Layer::Foreground,
                               tk::Rect::from_min_size(at, {menu_width, remembered}), true, nullptr, true};
        const tk::Id area_id = tk::Id::from(spec_area.name);
        std::optional<std::size_t> picked;
        tk::Rect frame;
        ctx.area(spec_area, [&](tk::Ui& popup) {
            const tk::Painter pp = popup.painter();
            // The frame belongs beneath the rows, yet its height is known only once they are laid
            // out. The underlay is therefore opened before the rows and filled after them.
            tk::Underlay under = pp.begin_underlay();
            // The bottom is set far away so that the height does not limit the rows; the frame is
            // later cut to what they used.
            const tk::Rect inner{{at.x + menu_margin, at.y + menu_margin}, {at.x + menu_width - menu_margin, at.y + 1e5f}};
            const tk::Rect used = popup.child(inner, tk::Direction::TopDown, [&](tk::Ui& body) {
                picked = chooser_menu(inner.width(), spec.choices, body);
            });
            // Rows ending 100 points below the top give a height of 104. The maximum keeps both
            // margins, 8 points in all, if nothing was used.
            frame = {at, {at.x + menu_width, std::max(used.max.y, inner.min.y) + menu_margin}};
            const tk::Style& st = popup.style();
            pp.end_underlay(std::move(under), [&](const tk::Painter& below) {
                below.shadow(frame, tk::CornerRadius::same(menu_radius), st.popup_shadow);
                below.rect(frame, tk::CornerRadius::same(menu_radius), st.window_fill, st.window_stroke, tk::StrokeKind::Inside);
            });
        });
        ctx.resize_area(area_id, frame);
        // Another frame is requested only when the estimate was off; an unconditional request
        // would repaint for as long as the menu is open.
        if (remembered != frame.height()) ctx.request_repaint();
        ctx.insert_temp(menu_id.with("height"), frame.height());
        const auto pointer = ctx.input().pointer();
        // The menu part is excluded because its click has already toggled open above; counted as
        // outside, the click that opens the menu would close it at once. A click on the main part
        // does close it.
        const bool outside = ctx.input().any_click() && pointer && !part.contains(*pointer) && !frame.contains(*pointer);
        // A pick replaces a Main result of the same frame and moves focus to the main part,
        // whereas Escape returns it to the menu part.
        if (picked) {
            result = {ChooserResult::Kind::Picked, *picked};
            open = false;
            ctx.request_focus(spec.id);
        } else if (outside) {
            open = false;
        }
    }
    // Stored last, after the toggle, Escape, pick and outside click have all had their say, for
    // the next frame to read.
    ctx.insert_temp(menu_id, open);
    return result;
}

std::optional<std::size_t> chooser_menu(float width, std::span<const Choice> choices, tk::Ui& ui) {
    std::optional<std::size_t> picked;
    ui.set_width(width);
    ui.style_scope([](tk::Style& s) { s.item_spacing.y = 0; }, [&](tk::Ui& rows) {
        for (std::size_t i = 0; i < choices.size(); ++i) {
            menu_row::RowRecord record;
            record.min_width = width;
            record.ticked = choices[i].current;
            // The id comes from the index, so choices with equal texts remain separate rows.
            const tk::Response r = menu_row::paint(rows, true, record, choices[i].text, false, rows.id().with("choice").with(i));
            if (r.activated()) picked = i;
        }
    });
    return picked;
}

// ---- The sheet-link action row ----

float natural_width(float label_width, std::size_t destinations) { return label_width + 52 + (destinations > 1 ? 32 : 0); }

// Surplus is shared equally, a shortage in proportion. With natural widths 120 and 160, 308
// available leaves 300 after the gap and gives 130 and 170; 148 leaves 140 and gives 60 and 80.
// chooser_button still raises anything below 64.
std::pair<float, float> action_widths(float available, float first, float second) {
    const float a = available - 8;
    const float t = first + second;
    // The negated test catches a zero, negative or NaN total, which could not serve as the divisor
    // below.
    if (!std::isfinite(a) || !(t > 0)) return {a / 2, a / 2};
    if (a >= t) return {first + (a - t) / 2, second + (a - t) / 2};
    return {first * a / t, second * a / t};
}

// Deriving the id from the parent lets several action rows exist at once, each with its own menu
// state.
tk::Id button_id(tk::Id parent, bool open_2d) { return parent.with(open_2d ? "open-2d" : "show-3d"); }

SheetLinkChoice menu(tk::Ui& ui, tk::Id parent, const SheetLinkTargets& targets) {
    const tk::TextFormat format{14, tk::FontFamily::proportional()};
    auto label_width = [&](std::string_view id) { return ui.layout(text(ui, localization::UiMessage::text(id)), format).size.x; };
    // The count adds room for the menu part under the same condition by which chooser_button
    // splits: two or more choices.
    const float w1 = natural_width(label_width("ui-open-in-2d"), targets.sheets.size());
    const float w2 = natural_width(label_width("ui-show-in-3d"), targets.models.size());
    const auto [first, second] = action_widths(ui.available().width(), w1, w2);
    ChooserResult open, show;
    child_ui(ui, {ui.available().width(), ui.style().interact_height}, tk::Direction::LeftToRight, tk::Align::Min, [&](tk::Ui& row) {
        // This spacing must equal the 8 that action_widths subtracts, or the two buttons would not
        // fill the row exactly.
        row.style_scope([](tk::Style& s) { s.item_spacing.x = 8; }, [&](tk::Ui& inner) {
            // The specification is filled by position, in the field order of ChooserButtonSpec;
            // the 0 makes this the filled button, the 1 below the outlined one.
            open = chooser_button({"ui-open-in-2d", "ui-sheet-link-choose-sheet", targets.sheets, button_id(parent, true), first, Icon::File, 0,
                                   targets.sheets_enabled},
                                  inner);
            show = chooser_button({"ui-show-in-3d", "ui-sheet-link-choose-model", targets.models, button_id(parent, false), second, Icon::Box, 1,
                                   targets.models_enabled},
                                  inner);
        });
    });
    auto choice = [](std::uint8_t kind, const ChooserResult& r) {
        // The index is meaningful only for a pick; for the main part it is set to 0 and chosen
        // stays false.
        return SheetLinkChoice{kind, r.kind == ChooserResult::Kind::Picked, r.kind == ChooserResult::Kind::Picked ? r.index : 0};
    };
    // Both buttons have been drawn by now; should both report in one frame, opening in 2D wins.
    if (open.kind != ChooserResult::Kind::Nothing) return choice(1, open);
    if (show.kind != ChooserResult::Kind::Nothing) return choice(2, show);
    return {};
}

}  // namespace ui::sheet_links
