// The viewer's floating panels: their table, placement and answers; the model tool rail and the
// adjustment panel's content.
#include "ui/shell/viewer.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "host/record.hpp"
#include "host/requests.hpp"
#include "host/services.hpp"
#include "host/services/menu.hpp"
#include "korvel_ui/button.hpp"
#include "korvel_ui/floating_panel.hpp"
#include "korvel_ui/form_controls/choice.hpp"
#include "korvel_ui/form_controls/headings.hpp"
#include "korvel_ui/pieces.hpp"
#include "korvel_ui/store.hpp"
#include "ui/element_info/panel.hpp"
#include "ui/measure/panel.hpp"
#include "ui/element_info/row_list.hpp"
#include "ui/sheet/element_panel.hpp"
#include "ui/model/appearance.hpp"
#include "ui/model/compass.hpp"
#include "ui/model/drawing.hpp"
#include "ui/model/sunlight_options.hpp"
#include "ui/model/explore_help.hpp"
#include "ui/model/help.hpp"
#include "ui/model/tags.hpp"
#include "ui/shell/sheet_popup.hpp"

namespace ui::shell {

namespace {

namespace commands = korvel_app::application::commands;
using korvel_app::application::Application;
using localization::UiMessage;

// The adjustment panel and the sheet's element panel start at top_offset too, so they line up with
// the tool rail.
constexpr float rail_offset_x = 64, top_offset = 24;
// The shortcuts dialog's groups: general, 2D drawings, measurement.
constexpr std::uint8_t measuring_shortcuts = 2;

// Clears the companion and the target together with Explore itself, so that neither is left over
// for the next start.
void leave_explore(ShellState& shell) {
    shell.explore.end();
    shell.explore_companion = 0;
    shell.explore_target.reset();
}

tk::Rect inset(tk::Rect viewer) { return viewer.shrink(panel_inset); }

// Missing and all-blank text both give an empty string. Once a first non-blank character is found,
// the search from the end must find one too, so e needs no test: " A1 " has b = 1 and e = 2, which
// gives "A1".
std::string trimmed(const std::optional<std::string>& text) {
    if (!text) return {};
    const auto b = text->find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = text->find_last_not_of(" \t\r\n");
    return text->substr(b, e - b + 1);
}

// The model shown with its resident data.
const korvel_app::reader::ResidentModel* shown_model(const Application& app) {
    // The pointer is borrowed; the reading keeps ownership. Callers must test it, as it is null
    // while no model is on view.
    return app.model_on_view() ? app.reading().resident_model.get() : nullptr;
}

// ---- Model ----

// The model help's window at the bottom centre, above the floating navigation.
void model_help_window(host::HostUi& host, tk::Context& ctx, tk::Rect viewer_rect) {
    ShellState& shell = host.shell;
    model::help::HelpContext help{host.app->app, shell.model_help, shell.model_help_focus_return};
    model::ShellContext context = model_context(host);
    model::help::show(help, ctx, viewer_rect, shell.floating_rects, shell.compass_rect, shell.viewer_focus, std::nullopt,
                      model::explore_available(context));
}

// Draws the prompt, the compass and the tool rail, then what the state calls for: the explore
// help, the inspected element's card or the adjustment panel. The rects of the rail and the
// adjustment panel are added to floating_rects here, while the other calls are handed the list or
// a context that points to it.
void model_floating_panels(host::HostUi& host, tk::Ui& ui, tk::Rect viewer_rect) {
    ShellState& shell = host.shell;
    Application& app = host.app->app;
    tk::Context& ctx = ui.ctx();
    const bool exploring = shell.explore.on();
    // The Inspect prompt first: the compass in the upper left stays below it.
    std::optional<tk::Rect> prompt;
    if (!exploring) {
        model::ShellContext context = model_context(host);
        // The prompt's call gives no rect back here, so a longer list is the sign that it was
        // drawn. With 2 rects before and 3 after, the third is the prompt's; with 2 after, prompt
        // stays empty and the compass gets no rect to avoid.
        const std::size_t before = shell.floating_rects.size();
        model::resolution::inspection_prompt(context, ctx, viewer_rect.min);
        if (shell.floating_rects.size() > before) prompt = shell.floating_rects.back();
    }
    {
        model::compass::CompassContext compass{app, shell.explore.state, shell.floating_rects, shell.compass_rect, shell.compass_drag,
                                               &shell.light_tab};
        // Shown before the help, the card and the adjustment panel, because those are placed with
        // shell.compass_rect, which the compass is handed here.
        model::compass::show(compass, ui, viewer_rect, prompt);
    }
    if (!exploring) {
        PanelOptions rail;
        rail.id = "model-tool-rail";
        rail.position = tool_rail_position(viewer_rect);
        rail.constrain = inset(viewer_rect);
        rail.exact_width = 32;
        const auto shown = floating_panel(ctx, rail, [&](tk::Ui& inner) { model_tool_rail(host, inner, true); });
        shell.floating_rects.push_back(shown.response.rect);
    }
    // Explore ends the function here, so the card and the adjustment panel stay away even if the
    // inspection mode would call for one.
    if (exploring) {
        model::ShellContext context = model_context(host);
        model::explore_help::show(context, ctx, viewer_rect, shell.compass_rect, host.clock->now());
        return;
    }
    {
        model::ShellContext context = model_context(host);
        // The inspected element's card.
        if (app.inspection.mode == 1) {
            const auto action = element_info::model_panel(app, ctx, viewer_rect, shell.compass_rect, shell.floating_rects);
            using Kind = element_info::PanelAction::Kind;
            // Closing ends the whole inspection, while ClearInspection is a command to the
            // application. A link is not opened here but left in the host record as a request.
            if (action.kind == Kind::Close) model::resolution::end_inspection(context, ctx, false);
            if (action.kind == Kind::ClearInspection) app.execute(commands::ClearInspection{});
            if (action.kind == Kind::OpenLink) host.app->host_request = host::request::OpenLink{action.link};
        }
    }
    // Read after the card's answer, so a change of mode made there already counts in this frame.
    const std::uint8_t tool = app.inspection.mode;
    // Modes 2 to 4 have an adjustment panel. Modes 0 and 1 belong to Inspect, and 255 is what the
    // rail sends to switch a tool off; all of these stop here.
    if (tool < 2 || tool > 4) return;
    const AdjustmentPlacement placement = adjustment_placement(viewer_rect, tool, shell.compass_rect);
    PanelOptions panel;
    panel.id = "model-adjustment-panel";
    panel.position = placement.position;
    panel.constrain = inset(viewer_rect);
    panel.exact_width = placement.width;
    // The lambda refers to locals of this call, tool and ui among them, so the options must not be
    // kept beyond it.
    panel.adjust = [&](Frame f) {
        const theme::Palette& p = theme::palette(ui);
        if (tool == 2) {
            f.stroke = {1, ui.style().dark_mode ? tk::Colour::rgb(0x56, 0x5F, 0x6A) : tk::Colour::rgb(0xB8, 0xC2, 0xCF)};
            f.inner_margin = Margin::same(15);
        } else {
            f.stroke = {1, p[7]};
            f.inner_margin = Margin::same(12);
        }
        return f;
    };
    const auto shown = floating_panel(ctx, panel, [&](tk::Ui& inner) {
        // The scroll area gets a finite height in every case; 1e6 takes the place of an infinite
        // limit and in practice does not restrict the content.
        const float limit = std::isfinite(placement.height_limit) ? placement.height_limit : 1e6f;
        inner.scroll_area(tk::Id::from("model-adjustment-scroll"), limit, [&](tk::Ui& body) { tool_panel(host, body, tool); });
    });
    shell.floating_rects.push_back(shown.response.rect);
}

// The model's floating panels, then the model help's window above the navigation, then the
// compass's context menu over everything else.
void model_panels(host::HostUi& host, tk::Ui& ui, tk::Rect viewer_rect) {
    // Runs first because it fills floating_rects, which the help window is handed next.
    model_floating_panels(host, ui, viewer_rect);
    ShellState& shell = host.shell;
    model_help_window(host, ui.ctx(), viewer_rect);
    if (!shell.explore.on()) {
        model::ShellContext context = model_context(host);
        model::drawing::active_strip(context, ui, viewer_rect);
    }
    model::compass::CompassContext compass{host.app->app, shell.explore.state, shell.floating_rects, shell.compass_rect, shell.compass_drag,
                                           &shell.light_tab};
    model::compass::context_menu(compass, ui.ctx(), viewer_rect);
}

// ---- Sheet ----

void selection_reaction(host::HostUi& host) {
    ShellState& shell = host.shell;
    Application& app = host.app->app;
    std::optional<ShellState::RememberedSelection> current;
    // The document revision is stored with the links, so the same element picked in another
    // document counts as a new selection.
    if (app.link_choice && app.sheet_on_view())
        current = ShellState::RememberedSelection{app.link_choice->links, app.reading().document_revision};
    const auto& catalog = app.reading().catalog;
    const bool models = std::ranges::any_of(catalog, [](const auto& e) { return e.model && !e.unreadable && !e.failed; });
    // Testing current first keeps the later reads of its elements valid. The command below relies
    // on this as well: selection_changed returns true just for an eligible selection, which has
    // exactly one element.
    const bool eligible = current && current->elements.size() == 1 && !app.home_shown && !app.model_shown && !catalog.empty() &&
                          app.reading().sheet_links && models;
    if (selection_changed(shell.remembered_selection, current, eligible))
        app.execute(commands::RankModels{app.reading().content_index, current->elements.front()});
}

void zone_card(host::HostUi& host, tk::Ui& ui, tk::Rect viewer_rect) {
    ShellState& shell = host.shell;
    Application& app = host.app->app;
    tk::Context& ctx = ui.ctx();
    const auto hint = korvel_app::application::status::hint(app);
    const auto& image = app.reading().sheet_image;
    if (!hint || !hint->zone || !image) return;
    // The zone's rectangle is its box, else its stamp. A zone without a box must therefore carry a
    // stamp.
    const auto& box = hint->zone->box ? *hint->zone->box : *hint->zone->stamp;
    // Repeats the sheet view's zoom, centre and fit, so the zone's rectangle in sheet coordinates
    // lands where the zone appears in the viewer.
    SheetMapping mapping;
    mapping.sheet_width = static_cast<float>(image->width);
    mapping.sheet_height = static_cast<float>(image->height);
    mapping.zoom = app.sheet_view.zoom;
    mapping.center = app.sheet_view.center;
    mapping.fitted = app.sheet_view.fitted;
    mapping.pixels_per_point = ctx.pixels_per_point();
    const tk::Rect zone = map_sheet_rect(viewer_rect, mapping, tk::Rect{{box[0], box[1]}, {box[2], box[3]}});
    // The card's size is known only after its content is laid out, but its position is needed
    // before. The size stored at the end of the previous showing is used, and 320 by 160 the first
    // time.
    const auto remembered = ctx.get_temp<tk::Vec2>(tk::Id::from("zone-info-card").with("size")).value_or(tk::Vec2{320, 160});
    PanelOptions card;
    card.id = "zone-info-card";
    card.position = zone_card_position(viewer_rect, zone, remembered);
    card.constrain = inset(viewer_rect);
    bool closed = false;
    const auto shown = floating_panel(ctx, card, [&](tk::Ui& inner) {
        const std::string title = trimmed(hint->zone->name);
        std::string detail;
        // Joins the parts that are not blank: number "12" and category "Office" give "12 ·
        // Office", and a lone part gets no separator.
        for (const auto& part : {trimmed(hint->zone->number), trimmed(hint->zone->category)})
            if (!part.empty()) detail += (detail.empty() ? "" : " \u00B7 ") + part;
        tk::TwoSidedSpec row;
        row.mode = tk::TwoSidedMode::ShrinkLeft;
        inner.two_sided(
            row,
            [&](tk::Ui& left) {
                left.vertical([&](tk::Ui& texts) {
                    texts.label(title.empty() ? text(texts, UiMessage::text("ui-zone")) : title, tk::TextStyle::Button);
                    if (!detail.empty()) texts.label(detail, tk::TextStyle::Small, texts.style().weak_text);
                });
            },
            [&](tk::Ui& right) { closed = pieces::close_button(right, tk::Id::from("zone-info-close")); });
        if (!hint->zone->properties.empty()) {
            inner.separator();
            inner.style_scope([](tk::Style& s) { s.item_spacing.y = 6; }, [&](tk::Ui& rows) {
                for (const auto& item : hint->zone->properties)
                    rows.label(trimmed(item.name) + (item.value ? ": " + trimmed(item.value) : std::string{}), tk::TextStyle::Small);
            });
        }
    });
    ctx.insert_temp(tk::Id::from("zone-info-card").with("size"), shown.response.rect.size());
    shell.floating_rects.push_back(shown.response.rect);
    const auto pointer = ctx.input().pointer();
    // Clicks meant for something above or beside the card must not dismiss it: an open modal, an
    // open popup or the sheet panel under the pointer each rule out an outside click.
    const bool outside_click = ctx.input().primary_click() && pointer && !shown.response.rect.contains(*pointer) &&
                               ctx.modals().open.empty() && !shell.sheet_panel.hovered && !ctx.popup_open();
    if (closed) {
        // The focus record is made from the work request's index, so it has to come before
        // ClearWorkRequest.
        if (app.work_request.kind == 1) shell.sheet_panel.focus = focus_record(app, item_kind::zone, app.work_request.index);
        ctx.request_focus(tk::Id::from("plan-canvas"));
        app.execute(commands::ClearWorkRequest{});
    } else if (outside_click) {
        // Unlike the close button, a click outside leaves the keyboard focus alone.
        app.execute(commands::ClearWorkRequest{});
    }
}

// The measure panel over the sheet on view; its Shortcuts link opens the shortcuts dialog on its
// measuring group.
void measure_panel(host::HostUi& host, tk::Ui& ui, tk::Rect viewer_rect) {
    ShellState& shell = host.shell;
    if (!host.app->app.sheet_on_view()) return;
    measure::PanelContext context{host.measure_panel, host.app->app, shell.floating_rects, {}};
    if (!measure::panel_host(ui, viewer_rect, context)) return;
    shell.open_dialog = dialog::shortcuts;
    shell.shortcuts_group = measuring_shortcuts;
}

void sheet_panels(host::HostUi& host, tk::Ui& ui, tk::Rect viewer_rect) {
    // Compared first, so a RankModels command for a new selection has gone out before the link
    // popup is built in the same frame.
    selection_reaction(host);
    sheet_link_popup(host, ui, viewer_rect);
    sheet_element_panel(host, ui, viewer_rect);
    // Follows the element panel because the card reads shell.sheet_panel.hovered to judge clicks
    // outside it.
    zone_card(host, ui, viewer_rect);
    measure_panel(host, ui, viewer_rect);
}

}  // namespace

// ---- Placement ----

AdjustmentPlacement adjustment_placement(tk::Rect viewer, std::uint8_t tool, std::optional<tk::Rect> compass) {
    AdjustmentPlacement out;
    const float w = tool == 2 ? 344.0f : 320.0f;
    const float g = tool == 2 ? 0.0f : 24.0f;
    // Shrinks the panel in a narrow viewer, but not below 160: at a viewer width of 400 it is 280
    // wide, at 200 it is 160.
    out.width = std::min(w, std::max(viewer.width() - 120, 160.0f));
    // A compass in the left half cannot meet the panel, which hangs from the right edge, and is
    // ignored.
    const bool compass_right = compass && compass->center().x > viewer.center().x;
    float o = top_offset;
    // A compass at the top right pushes the panel down to 16 below it. If the compass ends 120
    // below the viewer's top, the panel starts at 136.
    if (compass_right && compass->min.y <= viewer.min.y + top_offset) o = std::max(top_offset, compass->max.y + 16 - viewer.min.y);
    // The differing widths and gaps cancel out at full size: in a viewer from x 0 to 1000, tool 2
    // gives 1000 - 80 - 344 and tool 3 gives 1000 - 80 - 320 - 24, both 576. In a narrow viewer
    // the left inset wins.
    out.position = {std::max(viewer.min.x + panel_inset, viewer.max.x - 80 - out.width - g), viewer.min.y + o};
    float limit = std::numeric_limits<float>::infinity();
    // Covers a compass further down, which limits the height instead; after a push down by the
    // step above, this condition cannot hold. With the panel at 24 and the compass at 400 below
    // the viewer's top, 400 - 16 - 24 - 24 = 336 remain.
    if (compass_right && compass->min.y > viewer.min.y + o) limit = compass->min.y - 16 - (viewer.min.y + o) - 24;
    // A viewer 800 high with the panel at 24 allows 616, so a compass limit of 336 wins. The floor
    // of 100 applies last and holds even where that overlaps something.
    out.height_limit = std::max(100.0f, std::min(viewer.height() - o - 160, limit));
    return out;
}

tk::Vec2 zone_card_position(tk::Rect viewer, tk::Rect zone, tk::Vec2 card) {
    const tk::Rect room = inset(viewer);
    float x = zone.max.x + 8;
    // Switches to the zone's left side when the right has no room. With the room ending at 984, a
    // zone from 800 to 900 and a card 320 wide, 908 + 320 is too far, so the card goes to 800 - 8
    // - 320 = 472.
    if (x + card.x > room.max.x) x = zone.min.x - 8 - card.x;
    // The lower bound is applied last, so a card wider than the room keeps its left edge visible.
    // The y value below follows the same rule with the top edge.
    x = std::max(room.min.x, std::min(x, room.max.x - card.x));
    float y = std::min(zone.min.y, room.max.y - card.y);
    y = std::max(y, room.min.y);
    return {x, y};
}

tk::Rect map_sheet_rect(tk::Rect viewer, const SheetMapping& m, tk::Rect r) {
    float scale;
    // A fitted sheet keeps 16 free on each side and takes the tighter axis: a 2000 by 1000 sheet
    // in a 1032 by 432 viewer gets min(0.5, 0.4) = 0.4. The floors of 1 avoid a division by zero
    // and a negative scale.
    if (m.fitted) {
        const float sx = std::max(viewer.width() - 32, 1.0f) / std::max(m.sheet_width, 1.0f);
        const float sy = std::max(viewer.height() - 32, 1.0f) / std::max(m.sheet_height, 1.0f);
        scale = std::min(sx, sy);
    } else {
        // Zoom counts device pixels per sheet pixel, while the result is in points: zoom 1 at 2
        // pixels per point gives a scale of 0.5.
        scale = m.zoom / std::max(m.pixels_per_point, 1e-6f);
    }
    const tk::Vec2 c = viewer.center();
    // The sheet is centred in the viewer and then moved against m.center, which is in points here,
    // as no scale is applied to it.
    tk::Vec2 origin{c.x - m.center[0] - m.sheet_width * scale / 2, c.y - m.center[1] - m.sheet_height * scale / 2};
    if (m.fitted || m.zoom == 1) {
        const float ppp = std::max(m.pixels_per_point, 1e-6f);
        // Rounds the origin to whole device pixels when fitted or at zoom 1: 10.3 at 2 pixels per
        // point becomes 21 / 2 = 10.5. At other zooms the origin keeps its fraction.
        origin = {std::round(origin.x * ppp) / ppp, std::round(origin.y * ppp) / ppp};
    }
    return {{origin.x + r.min.x * scale, origin.y + r.min.y * scale}, {origin.x + r.max.x * scale, origin.y + r.max.y * scale}};
}

tk::Vec2 tool_rail_position(tk::Rect viewer) { return {viewer.max.x - rail_offset_x, viewer.min.y + top_offset}; }
tk::Vec2 element_panel_position(tk::Rect viewer) { return {viewer.max.x - 368, viewer.min.y + top_offset}; }
// With its start 24 below the viewer's top, a panel of this height leaves 80 free at the bottom.
float element_panel_max_height(tk::Rect viewer) { return viewer.height() - 104; }
// Meant for a panel with the pivot {0.5, 1}: the point is the panel's bottom centre, not its top
// left corner.
tk::Vec2 navigation_anchor(tk::Rect viewer) { return {viewer.center().x, viewer.max.y - 24}; }
float navigation_min_width(tk::Rect viewer) { return std::max(viewer.width() - 32, 100.0f); }

bool selection_changed(std::optional<ShellState::RememberedSelection>& remembered,
                       const std::optional<ShellState::RememberedSelection>& current, bool eligible) {
    // Without a selection the memory is emptied, so picking the same element again afterwards
    // counts as a change.
    if (!current) {
        remembered.reset();
        return false;
    }
    const bool changed = remembered != current;
    // Stored whether eligible or not, and after the comparison. A selection first seen while
    // ineligible therefore reports no change later on, even once it would be eligible.
    remembered = current;
    return changed && eligible;
}

// ---- The viewer ----

void viewer_layout(tk::Ui& ui, host::HostUi& host) { viewer(host, ui, host.shell.viewer_rect); }

// Draws the navigation first and then the panels of the model or the sheet, so the navigation's
// rect is already in floating_rects when those panels get the list.
void viewer(host::HostUi& host, tk::Ui& ui, tk::Rect viewer_rect) {
    ShellState& shell = host.shell;
    tk::Context& ctx = ui.ctx();
    // Filled once, from the host's preview flag, and kept from then on. model_context does the
    // same, so it does not matter which of the two runs first.
    if (!shell.sunlight_panel) shell.sunlight_panel = model::sky::preview_flag(host.app->sky_preview);
    model::status_text(host.app->app, *shell.sunlight_panel);
    // The model's navigation: Fit and Reset view while Explore is off, the explore control and
    // the model help's button.
    if (host.app->app.model_on_view()) {
        PanelOptions navigation;
        navigation.id = "floating-navigation";
        navigation.position = navigation_anchor(viewer_rect);
        navigation.pivot = {0.5f, 1.0f};
        navigation.constrain = inset(viewer_rect);
        const auto shown = floating_panel(ctx, navigation, [&](tk::Ui& inner) {
            horizontal(inner, [&](tk::Ui& row) {
                model::ShellContext context = model_context(host);
                if (!shell.explore.on()) model::resolution::view_buttons(context, row);
                model::explore_speed(context, row);
                model::help::HelpContext help{host.app->app, shell.model_help, shell.model_help_focus_return};
                model::help::show(help, row);
            });
        });
        shell.floating_rects.push_back(shown.response.rect);
    }
    if (host.bodies.navigation_content && host.app->app.sheet_on_view()) {
        PanelOptions navigation;
        navigation.id = "floating-navigation";
        navigation.position = navigation_anchor(viewer_rect);
        navigation.pivot = {0.5f, 1.0f};
        navigation.constrain = inset(viewer_rect);
        navigation.min_width = navigation_min_width(viewer_rect);
        const auto shown = floating_panel(ctx, navigation, [&](tk::Ui& inner) { navigation_row(host, inner); });
        shell.floating_rects.push_back(shown.response.rect);
    }
    // The sheet branch also runs with neither a model nor a sheet on view, which is why
    // selection_reaction and measure_panel test sheet_on_view themselves.
    if (host.app->app.model_on_view())
        model_panels(host, ui, viewer_rect);
    else
        sheet_panels(host, ui, viewer_rect);
}

// ---- The rail and its panels ----

std::vector<RailButton> rail_buttons(const Application& app) {
    const auto* model = shown_model(app);
    if (!model) return {};
    // The first number is the inspection mode sent with SetInspectTool, the second is cast to Icon
    // by the rail, and the last text is the key of the button's id, so the keys must differ.
    // Inspect and the light tool are there for every model; the two below need drawings or tags.
    std::vector<RailButton> out{{0, "ui-inspect", 18, "Inspect"}, {2, "ui-light-appearance", 6, "Sunlight"}};
    if (model->scene && !model->scene->drawings.empty()) out.push_back({3, "ui-drawing-section", 7, "Drawing & section"});
    if (!model->tags.empty()) out.push_back({4, "ui-tags", 29, "Tags"});
    return out;
}

tk::Id rail_button_id(std::string_view key) { return tk::Id::from("model-tool").with(key); }

void model_tool_rail(host::HostUi& host, tk::Ui& ui, bool icon_form) {
    Application& app = host.app->app;
    const std::uint8_t open = app.inspection.mode;
    for (const RailButton& b : rail_buttons(app)) {
        // Mode 1, with the inspected element's card open, still belongs to the Inspect button,
        // whose own number is 0.
        const bool selected = open == b.tool || (b.tool == 0 && open == 1);
        ButtonSpec spec;
        spec.label = text(ui, UiMessage::text(std::string(b.message)));
        spec.kind = ButtonVariant::Quiet;
        if (icon_form) {
            spec.icon_only = true;
            // The cast is unchecked, so the numbers in rail_buttons have to follow the Icon
            // enumeration.
            spec.icon = static_cast<Icon>(b.icon);
            spec.id = rail_button_id(b.key);
            spec.selected = selected;
        }
        const tk::Response response = button(ui, spec);
        if (!response.activated()) continue;
        // Remembered so that close_tool can give the focus back to the button that opened the
        // tool.
        host.shell.tool_rail_focus = response.id;
        leave_explore(host.shell);
        // Pressing the selected button switches its tool off by sending 255; with mode 3 open,
        // button 3 sends 255 and button 4 sends 4.
        app.execute(commands::SetInspectTool{selected ? std::uint8_t{255} : b.tool});
    }
}

void close_tool(host::HostUi& host, tk::Context& ctx) {
    model::ShellContext context = model_context(host);
    model::resolution::end_inspection(context, ctx, false);
    // The focus returns to the rail button unless viewer_focus is set or no rail button has been
    // used yet.
    if (!host.shell.viewer_focus && host.shell.tool_rail_focus) ctx.request_focus(*host.shell.tool_rail_focus);
}

// Gathers what the model's panels need from the shell and the host record. The context holds
// pointers into both, so callers build a new one where they need it and must not keep it beyond
// the host's lifetime.
model::ShellContext model_context(host::HostUi& host) {
    ShellState& shell = host.shell;
    host::HostApp& record = *host.app;
    Application& app = record.app;
    model::ShellContext context{app, shell.explore, false, shell.render_target_size, false, shell.viewer_focus, &shell.floating_rects,
                                &shell.light_tab};
    context.presents_current = app.model_on_view() && host::services::report_state(record.model_view, app).state == 1;
    context.explore_blocked = shell.open_dialog != dialog::none || shell.dialog_was_open;
    context.clock = host.clock.get();
    if (!shell.sunlight_panel) shell.sunlight_panel = model::sky::preview_flag(record.sky_preview);
    // Points into the optional, which must hold a value first; hence the fill just before.
    context.sunlight = &*shell.sunlight_panel;
    context.choosing_drawing = &shell.choosing_drawing;
    context.drawing_style_pending = &shell.drawing_style_pending;
    context.compass = shell.compass_rect;
    return context;
}

void open_quality_settings(host::HostUi& host) {
    ShellState& shell = host.shell;
    Application& app = host.app->app;
    // While the flag is set, the section fill held in the settings is sent as a command before the
    // dialog opens. Clearing the flag first means it is sent once.
    if (shell.browser_layout_dirty) {
        shell.browser_layout_dirty = false;
        const auto& fill = app.settings.section_fill;
        app.execute(commands::SetSectionFill{app.settings.drawing_transparency,
                                             {static_cast<std::uint8_t>(fill.rainbow ? 1 : 0), fill.color.red, fill.color.green, fill.color.blue},
                                             true});
    }
    menu::open_settings_dialog(host, settings::tab::models);
}

void tool_panel(host::HostUi& host, tk::Ui& ui, std::uint8_t tool) {
    tk::Context& ctx = ui.ctx();
    // The sunlight options place their rows from above the header.
    const float origin = ui.next_rect({0, 0}).min.y - 16;
    // Used by the header of tools 3 and 4. Tool 2 draws its own header, whose true answer leads to
    // the same close_tool.
    auto close_button = [&](tk::Ui& row) {
        if (pieces::close_button(row, tk::Id::from("tool-panel-close"))) close_tool(host, ctx);
    };
    if (tool == 3 || tool == 4) {
        tk::TwoSidedSpec row;
        row.mode = tk::TwoSidedMode::ShrinkLeft;
        ui.two_sided(
            row,
            [&](tk::Ui& left) {
                const auto heading = form_controls::semibold(text(left, UiMessage::text(tool == 3 ? "ui-drawing-section" : "ui-tags")), 16);
                left.label(left.layout(heading.text, heading.format));
            },
            close_button);
    } else if (tool == 2) {
        ui.add_space(-4);
        model::ShellContext context = model_context(host);
        if (model::tool_rail_section(context, ui)) close_tool(host, ctx);
    }
    // tool is a copy made by the caller, so when the header has just closed the tool, its body is
    // still laid out for the rest of this frame.
    ui.separator();
    if (tool == 4) model::tags(host.app->app, ui);
    if (tool == 3) {
        model::ShellContext context = model_context(host);
        model::drawing::panel(context, ui);
    }
    if (tool == 2) {
        model::ShellContext context = model_context(host);
        // Light tab 0 shows the sunlight options if the model supports them; any other case falls
        // to the appearance panel, whose true answer opens the quality settings. origin was
        // measured before the header moved the layout on.
        if (model::supports_sunlight(host.app->app) && host.shell.light_tab == 0)
            model::sunlight_options::show(context, ui, origin);
        else if (model::appearance::panel(context, ui))
            open_quality_settings(host);
    }
}

void element_panel_answer(host::HostUi& host, tk::Context& ctx, const ElementPanelAnswer& answer) {
    Application& app = host.app->app;
    switch (answer.kind) {
    case ElementPanelAnswer::Kind::Close:
        ctx.request_focus(tk::Id::from("plan-canvas"));
        app.execute(commands::CloseElementInfo{});
        break;
    case ElementPanelAnswer::Kind::BackToList:
        // Keeps the row's position until take_schedule_row_focus collects it, so the focus can
        // return to the row the user came from.
        host.shell.schedule_row_choice = answer.position;
        app.execute(commands::PickSheetElement{0, 0, answer.row_set});
        break;
    case ElementPanelAnswer::Kind::OpenLink: host.app->host_request = host::request::OpenLink{answer.link}; break;
    }
}

std::optional<std::size_t> take_schedule_row_focus(ShellState& shell, std::optional<std::size_t> chosen) {
    // The remembered row wins over the flag, and both are cleared on the way out, so the focus is
    // handed over once. With position 4 stored and the flag set, this call returns 4 and the next
    // returns nothing.
    if (auto remembered = std::exchange(shell.schedule_row_choice, std::nullopt)) {
        shell.schedule_row_focus = false;
        return remembered;
    }
    // The flag is used up even when chosen is empty, in which case the result is empty too.
    if (std::exchange(shell.schedule_row_focus, false)) return chosen;
    return std::nullopt;
}

tk::Id schedule_row_id(std::size_t position) { return element_info::row_list::entry_id(tk::Id::from("element-info-panel"), position); }

void top_bar_row(host::HostUi& host, tk::Ui& ui) {
    horizontal(ui, [&](tk::Ui& row) { top_bar_contents(host, row); });
}

void navigation_row(host::HostUi& host, tk::Ui& ui) {
    horizontal(ui, [&](tk::Ui& row) {
        // Without a body the row stays empty. viewer tests this before it opens the panel, but the
        // row does not depend on that.
        if (host.bodies.navigation_content) host.bodies.navigation_content(row, host);
    });
}

}  // namespace ui::shell
