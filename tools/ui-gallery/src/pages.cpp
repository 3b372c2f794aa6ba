// The gallery's pages.
#include "ui_gallery/pages.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "korvel_l10n/localization.hpp"
#include "korvel_ui/button.hpp"
#include "korvel_ui/collapsible_section.hpp"
#include "korvel_ui/date_calendar.hpp"
#include "korvel_ui/date_field.hpp"
#include "korvel_ui/dialog.hpp"
#include "korvel_ui/floating_panel.hpp"
#include "korvel_ui/form_controls/choice.hpp"
#include "korvel_ui/form_controls/headings.hpp"
#include "korvel_ui/form_controls/labelled_drop_down.hpp"
#include "korvel_ui/form_controls/labelled_row.hpp"
#include "korvel_ui/form_controls/reset.hpp"
#include "korvel_ui/form_controls/row_list.hpp"
#include "korvel_ui/form_controls/segmented.hpp"
#include "korvel_ui/form_controls/setting_row.hpp"
#include "korvel_ui/form_controls/stepper_row.hpp"
#include "korvel_ui/icons.hpp"
#include "korvel_ui/pictograms.hpp"
#include "korvel_ui/pieces.hpp"
#include "korvel_ui/preview_image.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"
#include "korvel_ui/tooltip.hpp"
#include "ui/agents/agents.hpp"
#include "ui/dialogs/buttons.hpp"
#include "ui/model/key_legend.hpp"
#include "ui/model/sunlight_options.hpp"
#include "ui/sheet/sheet_links.hpp"
#include "ui/shell/opening_progress.hpp"

namespace ui_gallery {

namespace {

using namespace ui::tk;

// Each value is paired with a message key and not with text; the wording comes from the catalogs
// stored in the context.
constexpr ui::form_controls::MessageOption<bool> lighting_table[] = {{false, "ui-lit"}, {true, "ui-unlit-inspection"}};
using ui::Button;
using ui::ButtonState;
using ui::ButtonVariant;

// The order has to match the pages array further down: draw_frame takes a name's index here and
// calls the function at the same index there. A new page needs its entry at the same place in
// both.
constexpr std::string_view names[] = {"marks", "choices", "rows", "panels", "progress", "agents", "calendar", "dialogs"};

// What a page function gets for one half of the frame. It is passed by value, but ui and probes
// are references, so a Page is only good during the draw_frame call that made it. Both halves
// append to the same probe list.
struct Page {
    Ui& ui;
    std::string half;  // "light" or "dark"
    Probes& probes;
    // The prefix keeps the halves apart, as in light/row-min and dark/row-min. The point is in the
    // coordinates of the whole frame, not counted from the half's corner.
    void probe(std::string_view name, Vec2 at) { probes.emplace_back(half + "/" + std::string(name), at); }
    // Paints the half's background and returns where its content starts.
    Vec2 start() const {
        // This covers the whole half, so a page has to call start before it draws anything else.
        // In a frame 1600 points wide the dark half begins at 800, and its content at (816, 16).
        ui.painter().rect_filled(ui.max_rect(), 0, ui::theme::palette(ui).surface);
        return ui.max_rect().min + Vec2{16, 16};
    }
};

// Paints at a position the caller works out, so these captions do not move the controls around
// them.
void text(const Painter& painter, const Ui& ui, Vec2 at, std::string_view s, Colour colour) {
    painter.text(at, ui.layout(s, TextFormat{12, FontFamily::proportional()}), colour);
}

// Icons at 48, 20 and 16 points with their numbers; pictograms at scales 1, 0.8 and 0.5; the
// button matrix of every variant (and a byte outside the set) in every state, selection,
// labelled and icon-only, with danger; a focus ring and a tooltip.
void marks(Page page) {
    Ui& ui = page.ui;
    const auto& p = ui::theme::palette(ui);
    const Painter painter = ui.painter();
    const Rect r = ui.max_rect();
    painter.rect_filled(r, 0, p.surface);
    const float x0 = r.min.x + 16;
    float y = r.min.y + 16;

    // Eleven cells of 70 points make a row: icon 13 lands in column 2 of row 1, 140 points across
    // and 92 down. The step after the loop leaves room for three rows, which holds the numbers 0
    // to 32; a further row would run into the pictograms.
    for (std::uint8_t v = 0; v < ui::icon_count; ++v) {
        const Vec2 cell{x0 + static_cast<float>(v % 11) * 70, y + static_cast<float>(v / 11) * 92};
        const auto icon = static_cast<ui::Icon>(v);
        ui::paint_icon(painter, icon, {cell.x + 10, cell.y}, p.text, 48);
        ui::paint_icon(painter, icon, {cell.x + 8, cell.y + 54}, p.text, 20);
        ui::paint_icon(painter, icon, {cell.x + 38, cell.y + 56}, p.text, 16);
        text(painter, ui, {cell.x + 10, cell.y + 76}, std::to_string(v), p.text_secondary);
        // The large icon starts 10 points into its cell and is 48 wide, so 24 more in both
        // directions is its centre.
        if (icon == ui::Icon::Minus) page.probe("icon-stroke", {cell.x + 10 + 24, cell.y + 24});
    }
    y += 3 * 92 + 8;

    // Two rows of three, each cell holding the three scales side by side: k = 4 goes to column 1
    // of row 1, 140 points across and 52 down.
    for (std::uint8_t k = 0; k < 6; ++k) {
        const Vec2 g{x0 + static_cast<float>(k % 3) * 140, y + static_cast<float>(k / 3) * 52};
        const auto which = static_cast<ui::Pictogram>(k);
        ui::pictogram(painter, which, g, p.text, 1);
        ui::pictogram(painter, which, {g.x + 58, g.y + 4}, p.text, 0.8f);
        ui::pictogram(painter, which, {g.x + 106, g.y + 11}, p.text, 0.5f);
    }
    {
        const Button focused{.label = "Focused", .variant = ButtonVariant::Outline};
        const auto layout = ui::button_layout(ui, focused);
        const Rect at = Rect::from_min_size({x0 + 450, y + 8}, layout.size);
        ui::paint_button(painter, p, at, focused, layout.label, ButtonState::Idle, true);
        // The ring runs outside the button, so the point lies 3 points left of the button's edge
        // and not on it.
        page.probe("focus-ring", {at.min.x - 3, at.center().y});
        const Button tip{.label = "Measure tool", .icon_only = true, .variant = ButtonVariant::Quiet, .selected = true, .icon = ui::Icon::Ruler};
        const Rect square = Rect::from_min_size({x0 + 600, y + 8}, {32, 32});
        // The square is set by hand and does not come from button_layout, so there is no laid-out
        // label to pass and an empty Galley takes its place.
        ui::paint_button(painter, p, square, tip, Galley{}, ButtonState::Idle, false);
        // Called directly, because the program feeds in no pointer that could rest on the button
        // and bring the tooltip up.
        ui::tooltip::draw(ui, ui.id().with("tooltip-sample"), square, tip.label);
    }
    y += 2 * 52 + 12;

    const std::pair<ButtonVariant, const char*> variants[] = {
        {ButtonVariant::Accent, "Accent"}, {ButtonVariant::Outline, "Outline"}, {ButtonVariant::Quiet, "Quiet"}, {static_cast<ButtonVariant>(7), "Byte 7"}};
    // Three cases, not two: nullopt is a button that has no selection at all, while false is one
    // that can be selected and is off.
    const std::pair<std::optional<bool>, const char*> selections[] = {{std::nullopt, "plain"}, {false, "off"}, {true, "on"}};
    const std::pair<ButtonState, const char*> states[] = {
        {ButtonState::Idle, "idle"}, {ButtonState::Hovered, "hovered"}, {ButtonState::Pressed, "pressed"}, {ButtonState::Disabled, "disabled"}};
    // The state is an argument and not the result of input, which is how hovered and pressed
    // buttons get into a still picture. The rectangle is returned so that probes can be placed
    // from the button's real edges.
    auto paint_at = [&](const Button& b, Vec2 at, ButtonState state) {
        const auto layout = ui::button_layout(ui, b);
        const Rect rect = Rect::from_min_size(at, layout.size);
        ui::paint_button(painter, p, rect, b, layout.label, state, false);
        return rect;
    };
    // Four variants times three selections give twelve rows of 38 points; y then stands at the
    // danger row below them.
    for (const auto& [variant, vname] : variants)
        for (const auto& [selected, sname] : selections) {
            text(painter, ui, {x0, y + 9}, std::string(vname) + ", " + sname, p.text_secondary);
            for (std::size_t s = 0; s < std::size(states); ++s) {
                const auto [state, state_name] = states[s];
                const float x = x0 + 110 + static_cast<float>(s) * 160;
                const Rect labelled = paint_at(Button{.label = "Apply", .variant = variant, .selected = selected, .icon = ui::Icon::Check}, {x, y}, state);
                paint_at(Button{.label = "Measure", .icon_only = true, .variant = variant, .selected = selected, .icon = ui::Icon::Ruler}, {x + 104, y}, state);
                // Only the plain buttons are probed. The key leaves the selection out, so probing
                // the off and on rows as well would give three points the same name.
                if (!selected) {
                    const std::string name = std::string(vname) + "-" + state_name;
                    std::string key = name;
                    // Turns "Byte 7-idle" into "byte-7-idle". The program prints each probe as
                    // fields separated by spaces, so a space within a name would shift the
                    // coordinates for whoever reads the line.
                    std::transform(key.begin(), key.end(), key.begin(), [](char c) { return c == ' ' ? '-' : static_cast<char>(std::tolower(c)); });
                    // Six points in is past the border and still before the icon and label; half a
                    // point in, used for the edge, falls in the outermost column of the button.
                    page.probe(key + "-fill", {labelled.min.x + 6, labelled.center().y});
                    page.probe(key + "-edge", {labelled.min.x + 0.5f, labelled.center().y});
                }
            }
            y += 38;
        }
    text(painter, ui, {x0, y + 9}, "Danger", p.text_secondary);
    for (std::size_t s = 0; s < std::size(states); ++s) {
        const float x = x0 + 110 + static_cast<float>(s) * 160;
        paint_at(Button{.label = "Delete", .danger = true, .variant = ButtonVariant::Outline, .icon = ui::Icon::Trash}, {x, y}, states[s].first);
        paint_at(Button{.label = "Delete", .icon_only = true, .danger = true, .variant = ButtonVariant::Quiet, .icon = ui::Icon::Trash}, {x + 104, y},
                 states[s].first);
    }
}

// The latest access record labelled `label` drawn so far in this frame.
std::optional<AccessNode> node(const Context& ctx, std::string_view label) {
    // Both halves draw the same labels within one frame, so the search runs from the back to find
    // the half being drawn. That works only when it is asked before another control with that
    // label is drawn. The record is returned as a copy, so it stays valid while later controls add
    // theirs.
    const auto& nodes = ctx.access_records();
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        if (it->label == label) return *it;
    return std::nullopt;
}

// The settings tabs with one option disabled, the List/Thumbnails switch, an open drop-down over
// a labelled drop-down row, and an idle drop-down.
void choices(Page page) {
    Ui& ui = page.ui;
    Context& ctx = ui.ctx();
    const auto [x0, y0] = page.start();
    using namespace ui::form_controls;

    // The fourth value, false, disables ui-storage; the other entries leave it at its default. The
    // second value is what choice compares with the selected one, here 1 for ui-drawings.
    static constexpr ChoiceOption tabs[] = {
        {"ui-general", 0}, {"ui-drawings", 1}, {"ui-models", 2}, {"ui-storage", 3, false}, {"ui-advanced", 4},
    };
    // Each control on the page gets a child with a fixed rectangle, so a control that changes its
    // size does not push its neighbours or their probes away.
    ui.child(Rect::from_min_size({x0, y0}, {700, 40}), Direction::TopDown, [&](Ui& row) { choice(row, 1, tabs); });
    // The lookup uses the English wording and not the key, so it depends on the catalog that
    // install_english stored. If the wording changes, no record is found and the two probes are
    // missing from the output.
    if (auto drawings = node(ctx, "Drawings")) {
        page.probe("tab-selected-fill", {drawings->rect.min.x + 4, drawings->rect.min.y + 6});
        page.probe("tab-underline", {drawings->rect.min.x + 14, drawings->rect.max.y - 2});
    }

    static constexpr Segment views[] = {{0, ui::Icon::List, "ui-list"}, {1, ui::Icon::Grid, "ui-thumbnails"}};
    ui.child(Rect::from_min_size({x0 + 280, y0 + 56}, {320, 40}), Direction::TopDown, [&](Ui& region) { segmented(region, 0, views, true); });
    if (auto list = node(ctx, "List")) page.probe("segment-selected-fill", {list->rect.min.x + 4, list->rect.center().y});

    // An idle drop-down.
    ui.child(Rect::from_min_size({x0 + 280, y0 + 112}, {200, 40}), Direction::TopDown, [&](Ui& region) {
        bool unlit = false;
        RowList<bool> lighting;
        lighting.id = region.id().with("lighting");
        lighting.width = 200;
        row_list(extend_options(std::move(lighting), std::span<const MessageOption<bool>>(lighting_table), ctx), region, unlit);
        // Matched by the id given to the list above, so this probe does not depend on the text the
        // drop-down shows.
        for (const auto& n : ctx.access_records())
            if (n.id == region.id().with("lighting")) page.probe("dropdown-idle-edge", {n.rect.min.x, n.rect.center().y});
    });

    // The open drop-down, its list over the labelled row below it.
    const Id theme_list = ui.id().with("theme");
    // Filled in while the column is drawn and read after it. It stays empty when no record
    // matches, and then the probe is left out.
    std::optional<Rect> field_below;
    ui.child(Rect::from_min_size({x0, y0 + 56}, {240, 400}), Direction::TopDown, [&](Ui& column) {
        std::uint8_t theme = 0;
        RowList<std::uint8_t> list;
        list.id = theme_list;
        list.width = 240;
        static constexpr MessageOption<std::uint8_t> themes[] = {{0, "ui-light"}, {1, "ui-dark"}, {2, "ui-system"}};
        // No click can open the list here, so it is opened by its id in each frame before it is
        // drawn. The id is derived from the half's own, so each half opens its own list.
        ctx.open_combo(theme_list, true);
        row_list(extend_options(std::move(list), std::span<const MessageOption<std::uint8_t>>(themes), ctx), column, theme);
        const DropDownOption magnifier[] = {{0, ui::text(ctx, localization::UiMessage::text("ui-measure-magnifier-beside"))},
                                            {1, ui::text(ctx, localization::UiMessage::text("ui-measure-magnifier-at-pointer"))}};
        // Each half passes a name of its own, so that the two drop-downs are not taken for the
        // same control.
        labelled_drop_down(column, 240, "ui-measure-magnifier", page.half == "light" ? "gallery-magnifier-light" : "gallery-magnifier-dark",
                           magnifier, 0, magnifier[0].label);
        // There is no break, so the last match wins. While the dark half is drawn, the light
        // half's field is already in the records, and stopping at the first match would probe the
        // wrong half.
        for (const auto& n : ctx.access_records())
            if (n.role == Role::ComboBox && n.label == magnifier[0].label) field_below = n.rect;
    });
    // The point lies inside the field's rectangle, at a place the open list covers, so its colour
    // tells which of the two was painted on top.
    if (field_below) page.probe("list-over-field", {field_below->min.x + 2, field_below->center().y});
}

// Labelled rows in two columns and stacked, steppers with their resets (one at its default), a
// section title, compact rows and the time slider at 0, 720 and 1439.
void rows(Page page) {
    Ui& ui = page.ui;
    Context& ctx = ui.ctx();
    const auto [x0, y0] = page.start();
    using namespace ui::form_controls;
    const auto l10n = ui::ContextLocalization(ctx).stored_localization();
    // Each half keeps its own values: they are drawn afresh every frame.
    std::uint16_t cache_limit = 12;
    // Opacity starts at 11, the same value its stepper gets as the default, so its reset has
    // nothing to do and is shown disabled. The cache limit starts at 12 with a default of 8, which
    // keeps its reset active. Changing a starting value or a default changes which state the page
    // shows.
    std::uint8_t theme = 2, opacity = 11, stacked_theme = 0;
    static constexpr SettingOption<std::uint8_t> themes[] = {{0, "ui-light"}, {1, "ui-dark"}, {2, "ui-system"}};

    ui.child(Rect::from_min_size({x0, y0}, {480, 300}), Direction::TopDown, [&](Ui& column) {
        section_title(column, ui::text(ctx, localization::UiMessage::text("ui-appearance")));
        labelled_row_with_unit(column, "ui-cache-limit-gib", [&](Ui& v, const NumberLabel& l) {
            // The bounds are 1 and 64, and 8 is the value the reset returns to. They are written
            // as std::uint16_t to have the same type as cache_limit.
            stepper_with_reset(v, l10n, cache_limit, std::uint16_t{1}, std::uint16_t{64}, StepSpec{1, 0, std::nullopt}, l.whole, l.unit, std::uint16_t{8}, l.message);
        });
        labelled_row_message(column, "ui-theme", [&](Ui& v) { choice_with_reset(v, "ui-theme", themes, theme, std::uint8_t{2}); });
    });
    // The number of shapes so far marks where the stacked column begins. The two-column stepper,
    // and the light half's when the dark one is drawn, have frames with the same corners and would
    // otherwise be found first.
    const std::size_t stacked_shapes = ctx.shapes().size();
    ui.child(Rect::from_min_size({x0 + 500, y0}, {260, 300}), Direction::TopDown, [&](Ui& column) {
        labelled_row_with_unit(column, "ui-opacity", [&](Ui& v, const NumberLabel& l) {
            stepper_with_reset(v, l10n, opacity, std::uint8_t{0}, std::uint8_t{100}, StepSpec{1, 0, std::nullopt}, l.whole, l.unit, std::uint8_t{11}, l.message);
        });
        labelled_row_message(column, "ui-theme", [&](Ui& v) { choice_with_reset(v, "ui-theme", themes, stacked_theme, std::uint8_t{0}); });
    });
    // The stacked stepper's frame starts on a whole point (the two-column one at 0.43 of the row).
    for (std::size_t i = stacked_shapes; i < ctx.shapes().size(); ++i) {
        const Shape& s = ctx.shapes()[i];
        // Shapes carry no name, so the frame is recognised by its kind and its 4-point corners.
        // The opacity row is drawn before the theme row, so the first match belongs to the
        // stepper.
        if (s.kind == Shape::RectStroke && s.corners == CornerRadius::same(4)) {
            page.probe("stepper-frame-edge", {s.rect.min.x, s.rect.center().y});
            break;
        }
    }
    // The button's label is put together from two messages, the field's name set into
    // ui-reset-field. Building it the same way here keeps the lookup right when the wording of
    // either message changes.
    const std::string reset_opacity = ui::text(ctx, localization::UiMessage::text_value("ui-reset-field", ui::text(ctx, localization::UiMessage::text("ui-opacity"))));
    if (auto n = node(ctx, reset_opacity)) page.probe("reset-disabled-fill", {n->rect.min.x + 3, n->rect.center().y});

    ui.child(Rect::from_min_size({x0, y0 + 320}, {320, 200}), Direction::TopDown, [&](Ui& column) {
        std::uint32_t duration = 30;
        bool follow = true, summer = false;
        setting_row(column, "ui-playback-duration", 80, [&](Ui& v) {
            whole_number_field(v, duration, " s", 1, 600);
            // The callback has to return a Response, as the checkbox rows below do; the number
            // field's row hands back an empty one.
            return Response{};
        });
        setting_row(column, "ui-follow-current-time", 18, [&](Ui& v) { return v.checkbox("follow", follow, ""); });
        setting_row(column, "ui-summer-time", 18, [&](Ui& v) { return v.checkbox("summer", summer, ""); });
    });

    // The playback's on/off switches, on and off, each named by its label.
    ui.child(Rect::from_min_size({x0 + 340, y0 + 320}, {260, 200}), Direction::TopDown, [&](Ui& column) {
        for (bool on : {true, false}) {
            // The switch works on a copy, so that on still says after the call which of the two
            // probes to place.
            bool flag = on;
            column.horizontal([&](Ui& row) {
                const Response label = ui::pieces::playback_label(row, on ? "ui-follow-current-time" : "ui-summer-time");
                const Response r = ui::pieces::playback_switch(row, flag, label.id);
                // At either end the knob's centre lies half the height in from the edge. The same
                // point at the left end therefore shows the bare track when the switch is on, with
                // the knob at the right, and the knob itself when it is off.
                const float radius = r.rect.height() / 2;
                if (on) page.probe("switch-on-track", {r.rect.min.x + radius, r.rect.center().y});
                else page.probe("switch-off-knob", {r.rect.min.x + radius, r.rect.center().y});
            });
        }
    });

    ui.child(Rect::from_min_size({x0, y0 + 520}, {480, 200}), Direction::TopDown, [&](Ui& column) {
        // Minutes of a day: the first one, noon, and 23:59, which is 23 * 60 + 59 = 1439.
        for (std::uint32_t minute : {0u, 720u, 1439u}) {
            std::uint32_t value = minute;
            const Response slider = ui::model::sunlight_options::time_slider(column, value, 0, 1439);
            if (minute == 720) {
                // The knob's centre moves between points one radius in from each end, not over the
                // full width. For a slider from 0 to 200 that is 20 high, the radius is 8, the
                // centre runs from 8 to 192, and minute 720 puts it at about 100.06.
                const float radius = slider.rect.height() / 2.5f;
                const double t = 720.0 / 1439.0;
                const float x = static_cast<float>((1 - t) * (slider.rect.min.x + radius) + t * (slider.rect.max.x - radius));
                // A quarter of the way along is left of the knob at the middle, so the point falls
                // on the trail and not on the rest of the track.
                page.probe("slider-trail", {slider.rect.min.x + slider.rect.width() / 4, slider.rect.center().y});
                page.probe("slider-knob", {x, slider.rect.center().y});
            }
        }
    });

    // The walking help's two columns while walking with gravity.
    ui.child(Rect::from_min_size({x0, y0 + 720}, {560, 240}), Direction::TopDown, [&](Ui& column) {
        ui::pieces::help_rows(column, ui::pieces::HelpRows::Columns, {true, true, 1});
    });
}

// A checkerboard picture for the preview.
TextureId preview_texture(Context& ctx) {
    // The picture is made on the first call and found by its name after that, so both halves and
    // the later frames share one texture.
    if (auto id = ctx.textures().find("gallery-preview")) return *id;
    ImageData image{100, 50, {}, {}};
    image.rgba.resize(100 * 50 * 4);
    for (std::uint32_t y = 0; y < 50; ++y)
        for (std::uint32_t x = 0; x < 100; ++x) {
            // Squares of 10 pixels, dark where column and row number add up to an even number:
            // pixel (25, 10) gives 2 + 1 = 3 and is light.
            const bool dark = ((x / 10) + (y / 10)) % 2 == 0;
            const std::uint8_t v = dark ? 0x5A : 0xC8;
            // Rows follow each other without padding, four bytes a pixel: (25, 10) starts at byte
            // (10 * 100 + 25) * 4 = 4100.
            std::uint8_t* px = &image.rgba[(y * 100 + x) * 4];
            // The highest sum is 200 + 30 = 230, so the casts back to a byte lose nothing. Alpha
            // 255 makes each pixel opaque.
            px[0] = v, px[1] = static_cast<std::uint8_t>(v + 20), px[2] = static_cast<std::uint8_t>(v + 30), px[3] = 255;
        }
    return ctx.textures().load("gallery-preview", std::move(image));
}

// Sections (one open), three floating panel frames, the agents header while waiting, a chooser
// with one faded row, and a preview on its shadow.
void panels(Page page) {
    Ui& ui = page.ui;
    Context& ctx = ui.ctx();
    const auto [x0, y0] = page.start();
    const auto& p = ui::theme::palette(ui);
    // The floating panels are made from the context and not from this half's Ui, so the half's
    // style has to be handed to them. One shared copy serves all three.
    const auto style = std::make_shared<const Style>(ui.style());

    ui.child(Rect::from_min_size({x0, y0}, {360, 300}), Direction::TopDown, [&](Ui& column) {
        // Opens the section before it is drawn, under the id made from the column's id and the
        // same key that the next line passes. The two strings have to stay equal.
        ctx.open_collapsing(column.id().with("gallery-open-section"), true);
        ui::collapsible_section(column, "Advanced lighting", "gallery-open-section", false, [](Ui& body) { body.label("Shadows from the sun"); });
        ui::collapsible_section(column, "Time options", "gallery-closed-section", true, [](Ui& body) { body.label("Hidden"); });
        ui::agents::header_row(column, 1, p);
        // Searched from the back, because the header row is the last thing drawn and its dot is
        // the newest circle. From the front, a circle drawn earlier in the frame could be taken
        // for it.
        for (auto it = ctx.shapes().rbegin(); it != ctx.shapes().rend(); ++it)
            if (it->kind == Shape::Circle) {
                page.probe("status-dot", it->rect.center());
                break;
            }
    });
    // The chooser on a whole point, so that its 1-point separators fill whole pixel rows.
    ui.child(Rect::from_min_size({x0, y0 + 180}, {360, 300}), Direction::TopDown, [&](Ui& column) {
        // The archived sheet, with both flags false, is the faded row that the probes below look
        // for by title. The last entry has no second text, which shows a row with a title alone.
        const ui::sheet_links::Destination destinations[] = {
            {"A-101 Ground floor", "Plan", true, true}, {"Archived sheet", "Not in this package", false, false}, {"Section A-A", std::nullopt, false, true}};
        // Shapes from this index on belong to this chooser. In the dark half the list already
        // holds the light half's chooser with the same titles.
        const std::size_t first = ctx.shapes().size();
        ui::sheet_links::chooser_body(column, column.id().with("gallery-links"), destinations);
        bool separator = false;
        for (std::size_t i = first; i < ctx.shapes().size(); ++i) {
            const Shape& s = ctx.shapes()[i];
            // The first separator lies on a whole point (rows below it may not).
            if (s.kind == Shape::Line && !separator) {
                page.probe("separator", {s.rect.center().x, s.rect.min.y});
                separator = true;
            }
            // Two corners are probed and not one point, since a single point could fall between
            // letters. With the title's whole rectangle known, the faded text can be compared with
            // the plain title below.
            if (s.kind == Shape::Text && s.text == "Archived sheet") {
                page.probe("faded-title-min", s.rect.min);
                page.probe("faded-title-max", s.rect.max);
            }
            if (s.kind == Shape::Text && s.text == "A-101 Ground floor") {
                page.probe("title-min", s.rect.min);
                page.probe("title-max", s.rect.max);
            }
        }
    });

    const Rect tile = Rect::from_min_size({x0 + 400, y0}, {224, 224});
    ui.painter().rect_filled(tile, 8, p.background);
    const ui::PreviewImage preview{preview_texture(ctx), {100, 50}};
    // Four bytes packed into one number, from the lowest: 1, 100, 12 and 12. The shifts bind
    // tighter than the ors, so no parentheses are needed.
    ui::preview_image(ui, preview, tile, 1u | 100u << 8 | 12u << 16 | 12u << 24);
    // Gives the rectangle the picture takes within the tile. The first probe lies 3 points under
    // its lower edge, where the shadow shows; the second lies in a corner of the tile, for the
    // plain background. With no rectangle both are left out.
    if (auto shown = ui::preview_rect(preview, tile)) {
        page.probe("below-preview", {shown->center().x, shown->max.y + 3});
        page.probe("tile", {tile.min.x + 6, tile.max.y - 6});
    }

    // Panel ids are not nested in the half's ids, so without the suffix both halves would ask for
    // the same panel. The results are names such as floating-navigation#light and
    // floating-navigation#dark.
    const std::string suffix = "#" + page.half;
    const std::pair<const char*, Vec2> frames[] = {{"floating-navigation", {x0 + 400, y0 + 260}}, {"model-tool-rail", {x0 + 400, y0 + 340}}, {"explore-hint", {x0 + 400, y0 + 420}}};
    for (const auto& [id, at] : frames) {
        const std::string name = id;
        // The id carries the suffix, but adjust_panel_frame gets the bare name, the same in both
        // halves. The callback captures that name by value, so it does not depend on the loop
        // variable.
        ui::floating_panel(ctx,
                           ui::PanelOptions{.id = name + suffix, .position = at, .adjust = [name](ui::Frame f) { return ui::adjust_panel_frame(name, f); }, .style = style},
                           [&](Ui& inner) { inner.label(name); });
    }
}

// The opening progress: the thin bar, the full row at 10 of 40 with its text over both halves,
// the indeterminate bar, and three agent activity rows.
void progress(Page page) {
    Ui& ui = page.ui;
    const auto [x0, y0] = page.start();
    using korvel_app::application::OpeningProgress;
    ui::opening_progress::thin_bar(ui, Rect::from_min_size({x0, y0}, {320, 4}), 0.5f);
    const Rect row = Rect::from_min_size({x0, y0 + 24}, {320, 28});
    ui::opening_progress::full_row(ui, row, OpeningProgress::with_count(2, 10, 40));
    // This repeats the 10 of 40 given to full_row as a quarter of the width: 80 of 320 points. If
    // the counts change, the divisor has to change with them, or the probe no longer marks where
    // the fill ends.
    const float fill_end = row.min.x + row.width() / 4;
    page.probe("row-min", row.min);
    page.probe("row-max", row.max);
    page.probe("fill-end", {fill_end, row.center().y});
    // 40 points in is well within the 80 that are filled, and 3 points below the top edge stays
    // above the text.
    page.probe("fill", {row.min.x + 40, row.min.y + 3});
    ui::opening_progress::thin_bar(ui, Rect::from_min_size({x0, y0 + 72}, {320, 4}), std::nullopt);
    ui.child(Rect::from_min_size({x0, y0 + 100}, {320, 200}), Direction::TopDown, [&](Ui& column) {
        // A fixed moment, 3600 seconds after zero, so the ages in the rows do not depend on the
        // clock: 150 and 900 seconds back are two and a half and fifteen minutes. It is large
        // enough for both subtractions to stay above zero.
        const korvel_base::Instant now = korvel_base::Instant::from_nanos(3'600'000'000'000);
        const ui::agents::AgentActivity list[] = {
            {now, ui::agents::ActivityKind::Open, "Tower.vuve", 0},
            {now - std::chrono::seconds(150), ui::agents::ActivityKind::Find, "", 12},
            {now - std::chrono::seconds(900), ui::agents::ActivityKind::Export, "Plans.pdf", 3},
        };
        ui::agents::recent_activity_rows(column, list, now, ui::theme::palette(column));
    });
}

// A dialog card as the modal frame draws it (window fill and stroke, 12-point corners, 24-point
// margins) at `at`, `content` points of content wide, with the body run by `body`; its rectangle.
Rect dialog_card(Ui& ui, Vec2 at, float content, float height, const std::function<void(ui::DialogBody&)>& body) {
    const Style& st = ui.style();
    // The width is given for the content and the height for the whole card. With margins of 24
    // points, 480 of content makes a card 528 wide, while a height of 200 stays 200.
    const Rect card = Rect::from_min_size(at, {content + 2 * st.window_margin, height});
    ui.painter().rect(card, CornerRadius::same(st.window_radius), st.window_fill, st.window_stroke, StrokeKind::Inside);
    ui.child(card.shrink(st.window_margin), Direction::TopDown, [&](Ui& inner) {
        // The body gets what is left between the margins, 200 - 48 = 152 points for the first
        // card, and the y at which its content starts.
        ui::DialogBody dialog(inner, height - 2 * st.window_margin, inner.available().min.y);
        body(dialog);
    });
    return card;
}

// The dialog variants: the clear-cache question with its action row on one line at 480 points
// and folded at 479, and a scrolling settings body with its thin solid bar.
void dialogs(Page page) {
    Ui& ui = page.ui;
    const auto [x0, y0] = page.start();
    // Shared by the first two cards, so that the width of the content is the only thing that can
    // make their action rows differ.
    auto question = [&](ui::DialogBody& body) {
        body.area.label(ui::text(body.area, localization::UiMessage::text("ui-clear-generated-drawing-cache")), TextStyle::Heading);
        body.area.label(ui::text(body.area, localization::UiMessage::text("ui-this-runs-immediately-separately-from-apply")),
                        TextStyle::Small);
        bool focus = false;
        // The first callback draws nothing; the row holds just the buttons that the second one
        // adds.
        body.actions([](Ui&) {}, [&](Ui& row) { return ui::buttons::clear_cache_actions(row, focus); });
    };
    const Rect wide = dialog_card(ui, {x0, y0}, 480, 200, question);
    page.probe("card-fill", {wide.min.x + 8, wide.center().y});
    // One point less than the card above is enough to fold the row. The card is 50 points taller
    // to hold the extra line, and it ends at 470, 20 points above the next one.
    const Rect narrow = dialog_card(ui, {x0, y0 + 220}, 479, 250, question);
    page.probe("folded-card-fill", {narrow.min.x + 8, narrow.center().y});

    const Rect body = dialog_card(ui, {x0, y0 + 490}, 480, 260, [&](ui::DialogBody& dialog) {
        dialog.scroll({"gallery-settings-content", std::nullopt}, true, 200,
                      [&](Ui& rows) {
                          // Sixteen rows are there to make the content taller than the space it
                          // scrolls in; with too few, there would be no track below the handle to
                          // probe.
                          for (int i = 0; i < 16; ++i) rows.label("Row " + std::to_string(i + 1));
                      },
                      ScrollBarStyle{6, 12, 4, true});
    });
    // The bar runs down the content's right edge: the track below the handle at the top.
    const float track_x = body.max.x - ui.style().window_margin - 3;
    // Nothing scrolls the content, so the handle stays at the top of the track: 4 points down lies
    // on the handle, and 180 points down on the bare track.
    page.probe("scroll-handle", {track_x, body.min.y + ui.style().window_margin + 4});
    page.probe("scroll-track", {track_x, body.min.y + ui.style().window_margin + 180});
}

// The agents button in its four glyph states, and the pop-down's two contents.
void agents(Page page) {
    Ui& ui = page.ui;
    const auto [x0, y0] = page.start();
    const auto& p = ui::theme::palette(ui);
    for (std::uint8_t state = 0; state < 4; ++state) {
        const Vec2 at{x0 + 48.0f * state, y0};
        ui::agents::paint_agent_glyph(ui.painter(), at.x + 6, at.y + 6, state, 0.35, p);
        text(ui.painter(), ui, {at.x + 12, at.y + 36}, std::to_string(state), p.text_secondary);
        // The glyph starts 6 points into its place, so this point is 10 points inside it. Only
        // state 3 has a star to probe.
        if (state == 3) page.probe("working-star", {at.x + 16, at.y + 16});
    }
    const korvel_base::Instant now = korvel_base::Instant::from_nanos(3'600'000'000'000);
    // The two panel states differ above all in agent_name: this one leaves it unset and has a
    // notice to show, the other has a name, a current activity and a past one. Both are drawn
    // against the same fixed now, so their ages stay the same in each run.
    ui::agents::AgentsPanelState waiting;
    waiting.enabled = true;
    waiting.client_path = "/opt/Tavlix Tools/tavlix-cli";
    waiting.notice = {ui::agents::NoticeKind::Unavailable, "the socket folder is missing"};
    ui.child(Rect::from_min_size({x0, y0 + 64}, {384, 460}), Direction::TopDown,
             [&](Ui& column) { ui::agents::popdown_body(waiting, column, now); });
    ui::agents::AgentsPanelState connected;
    connected.enabled = true;
    connected.agent_name = "Helper";
    connected.current_activity = ui::agents::AgentActivity{now, ui::agents::ActivityKind::Export, "Plans.pdf", 1};
    connected.recent_activities = {{now - std::chrono::seconds(150), ui::agents::ActivityKind::Find, "", 12}};
    ui.child(Rect::from_min_size({x0, y0 + 540}, {384, 420}), Direction::TopDown,
             [&](Ui& column) { ui::agents::popdown_body(connected, column, now); });
}

// The month calendar in two regional formats and the date field with its calendar open.
void calendar(Page page) {
    Ui& ui = page.ui;
    Context& ctx = ui.ctx();
    const auto [x0, y0] = page.start();
    // Kept for the whole run, because the regions below hold plain pointers from get() and the
    // calendars use the formatters anew in each frame.
    static const auto german = localization::regional_formatter("de-DE");
    static const auto american = localization::regional_formatter("en-US");
    // If either formatter is missing, the page shows only its background and adds no probes.
    if (!german || !american) return;
    const ui::CalendarDate value = *ui::CalendarDate::from_ymd(2026, 6, 10);
    const std::pair<const localization::RegionalFormatter*, const char*> regions[] = {{american->get(), "en"}, {german->get(), "de"}};
    for (std::size_t i = 0; i < 2; ++i) {
        const Rect area = Rect::from_min_size({x0 + 340.0f * i, y0}, {ui::date_calendar::limits::width, ui::date_calendar::limits::height});
        ui.child(area, Direction::TopDown, [&](Ui& column) {
            // The region's short name goes into the id, so that the two calendars in one half do
            // not share their state.
            ui::date_calendar::show({column.id().with(regions[i].second), regions[i].first, value, *ui::CalendarDate::from_ymd(2026, 6, 20),
                                     {1901, 2099}},
                                    column);
        });
        // 10 June: a Wednesday, in the second row of both grids (the German one starts on Monday).
        const float column_index = i == 0 ? 3 : 2;
        // The offsets repeat the calendar's own grid: 20 points of margin and 40 a column across,
        // 88 points of header and 40 a week down. For the English one, column 3 gives 20 + 120 +
        // 1.5 = 141.5 across and 88 + 40 + 16 = 144 down. They have to follow any change to that
        // grid.
        page.probe(std::string("value-bar-") + regions[i].second, {area.min.x + 20 + 40 * column_index + 1.5f, area.min.y + 88 + 40 + 16});
        page.probe(std::string("value-fill-") + regions[i].second, {area.min.x + 20 + 40 * column_index + 26, area.min.y + 88 + 40 + 4});
    }
    // The field has to live longer than a frame, and each half needs its own. A map does not move
    // its elements, so the reference below stays valid when the other half's field is added.
    static std::map<std::string, ui::DateField> fields;
    ui::DateField& field = fields[page.half];
    // An empty formatter marks a field that has not been set up, so this runs once for each half.
    // The formatter goes in before the date is written, because write is given only the field and
    // the date and finds the regional format there.
    if (!field.formatter) {
        field.formatter = *american;
        ui::date_field::write(field, {std::chrono::year(2026), std::chrono::October, std::chrono::day(31)});
        field.open = true;
    }
    ui.child(Rect::from_min_size({x0, y0 + 420}, {344, 40}), Direction::TopDown, [&](Ui& column) { ui::date_field::show(field, column); });
    (void)ctx;
    // Half a point in falls in the field's outermost column, where its border runs.
    page.probe("field-edge", {x0 + 0.5f, y0 + 420 + 16});
}

// The length is written out, so a missing entry would still compile and leave an empty function at
// the end, which throws when it is called.
const std::array<std::function<void(Page)>, 8> pages = {marks, choices, rows, panels, progress, agents, calendar, dialogs};

}  // namespace

// The span points at a static array and stays valid for the whole run.
std::span<const std::string_view> page_names() { return names; }

bool has_page(std::string_view name) { return std::find(std::begin(names), std::end(names), name) != std::end(names); }

// Each step needs the result of the one before: the formatter, the base catalogs loaded with it,
// and English built on that base. The first failure returns false before anything is stored, so
// the context is left as it was.
bool install_english(Context& ctx) {
    auto formatter = localization::regional_formatter("en-US");
    if (!formatter) return false;
    auto base = localization::Localization::load(*formatter);
    if (!base) return false;
    auto english = localization::Localization::for_language(**base, *formatter, "en");
    if (!english) return false;
    ui::store_localization(ctx, *english);
    return true;
}

// An unknown name returns before anything is drawn. Probes are added to whatever the list already
// holds, so a caller that draws several frames has to clear it between them.
bool draw_frame(Context& ctx, std::string_view name, Probes& probes) {
    const auto found = std::find(std::begin(names), std::end(names), name);
    if (found == std::end(names)) return false;
    // The index in names picks the function: rows is number 2 in both arrays.
    const auto& page = pages[static_cast<std::size_t>(found - std::begin(names))];
    ctx.root("ui-gallery", [&](Ui& root) {
        const Rect s = ctx.screen_rect();
        // Rounded so that the border between the halves lies on a whole point even for an odd
        // width: 1600 gives 800, and 1601 gives 801 instead of 800.5.
        const float middle = std::round(s.center().x);
        const std::pair<Rect, Theme> halves[] = {{{s.min, {middle, s.max.y}}, Theme::Light}, {{{middle, s.min.y}, s.max}, Theme::Dark}};
        for (const auto& [rect, theme] : halves) {
            // Both halves run the same page code and would get the same ids. The scope's name goes
            // into them, so an open list or a section in one half does not affect the other.
            root.id_scope(theme == Theme::Light ? "light" : "dark", [&](Ui& scoped) {
                scoped.child(rect, Direction::TopDown, [&](Ui& half) {
                    // Puts the theme's whole style in place for this half alone. The pages read
                    // their colours through the Ui they are given, so they need no theme argument.
                    half.style_scope([&](Style& st) { st = *ctx.style_of(theme); },
                                     [&](Ui& styled) { page(Page{styled, theme == Theme::Light ? "light" : "dark", probes}); });
                });
            });
        }
    });
    return true;
}

}  // namespace ui_gallery
