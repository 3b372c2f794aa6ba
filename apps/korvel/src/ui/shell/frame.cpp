// The window frame (background, status line, central panel) and the shell root that fills the
// central panel: window-wide shortcuts, the top bar, the content browser's place, the central
// area, explore synchronisation and the repaint rule.
#include <algorithm>
#include <cmath>
#include <utility>

#include "host/record.hpp"
#include "host/services.hpp"
#include "host/services/menu.hpp"
#include "korvel_ui/button.hpp"
#include "korvel_ui/focus.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"
#include "ui/dialogs/settings/dialog.hpp"
#include "ui/dialogs/sheet_export/selector.hpp"
#include "ui/sheet/plan_canvas_measuring.hpp"
#include "ui/shell/history.hpp"
#include "ui/shell/shell.hpp"
#include "ui/model/preparing_view.hpp"
#include "ui/shell/viewer.hpp"

namespace ui::shell {

namespace {

namespace commands = korvel_app::application::commands;
using korvel_app::application::Application;
using localization::UiMessage;

constexpr float top_bar_height = 64;
constexpr float top_bar_inset_x = 24;
constexpr float top_bar_inset_y = 16;
constexpr float browser_margin = 16;
constexpr float box_width = 440;
constexpr float box_height = 180;
constexpr float box_gap = 12;

// Leaving explore mode clears its companion byte and target too.
void leave_explore(ShellState& shell) {
    shell.explore.end();
    shell.explore_companion = 0;
    shell.explore_target.reset();
}

// The application keeps two explore flags (exploring, paused); they follow the shell's mode.
void sync_explore(ShellState& shell, Application& app) {
    const bool exploring = shell.explore.on();
    if (exploring != app.explore_help.help_shown) app.execute(commands::ExploreHelp{static_cast<std::uint8_t>(exploring ? 4 : 5)});
    const bool paused = shell.explore.state == explore::paused;
    if (exploring && paused != app.explore_help.help_paused)
        app.execute(commands::ExploreHelp{static_cast<std::uint8_t>(paused ? 7 : 8)});
}

bool has_catalog(const Application& app) { return app.reading().document_open() && !app.reading().catalog.empty(); }
bool opening_in_progress(const Application& app) { return app.reading().opening.has_value(); }
bool opening_shows_content(const Application& app) { return app.sheet_on_view() || app.model_on_view(); }

void reset_tiles(host::HostUi& host, bool release = false) {
    if (host.tiles) host.tiles->reset(release);
}

void global_shortcuts(host::HostUi& host, tk::Context& ctx) {
    ShellState& shell = host.shell;
    auto& input = ctx.input();
    if (input.consume_key(tk::Modifiers{}, tk::Key::F11)) {
        if (auto& window = host.app->window_state) window->set_fullscreen(!window->fullscreen());
    }
    if (shell.open_dialog != dialog::settings && input.consume_key(tk::Modifiers{}, tk::Key::F1)) {
        if (shell.open_dialog != dialog::shortcuts)
            information::open(information_slot(shell), shell.information, ctx, information::view::shortcuts);
        else
            information::close(information_slot(shell), shell.information, ctx);
        shell.dialog_was_open = true;
    }
    if (shell.open_dialog != dialog::settings) {
        tk::Modifiers command;
        command.ctrl = command.command = true;
        if (input.consume_key(command, tk::Key::O)) {
            leave_explore(shell);
            if (shell.open_dialog == dialog::menu) shell.open_dialog = dialog::none;
            if (!shell.picker_open)
                shell.picker_request = platform::picker::OpenDialogRequest{text(ctx, UiMessage::text("ui-open-dialog-title")),
                                                                          text(ctx, UiMessage::text("ui-open-dialog-filter"))};
        }
    }
}

// The dialogs that take Escape themselves: the cascade leaves it to them while one is on top.
bool handles_own_escape(tk::Id layer) {
    for (std::string_view id : {"clear-history-dialog", "sheet-export-selector", "sheet-export-feedback"})
        if (layer == tk::Id::from(id)) return true;
    return false;
}

// Escape: the first step that applies.
void escape_cascade(host::HostUi& host, tk::Context& ctx) {
    ShellState& shell = host.shell;
    Application& app = host.app->app;
    if (ctx.popup_open()) return;
    if (auto top = ctx.modals().top(); top && handles_own_escape(*top)) return;
    // A text field with the keyboard takes Escape first (it ends the typing there).
    if (ctx.text_input_focused()) return;
    if (!ctx.input().consume_key(tk::Modifiers{}, tk::Key::Escape)) return;
    if (shell.explore.state == explore::paused) {
        // The paused dialog's resume: the host captures the pointer again.
        shell.explore.state = explore::resume_requested;
        shell.explore.notice.reset();
        shell.paused_title.reset();
        shell.paused_text.reset();
        return;
    }
    if (shell.explore.on()) {
        leave_explore(shell);
        return;
    }
    if (shell.open_dialog <= dialog::about) {
        information::close(information_slot(shell), shell.information, ctx);
        return;
    }
    if (settings::close_clear_confirmation(host.settings_dialog, ctx)) return;
    if (shell.open_dialog == dialog::settings) {
        shell.open_dialog = dialog::none;
        return;
    }
    if (app.model_on_view() && model::help::is_open(app) && !shell.model_help.too_narrow) {
        model::help::HelpContext help{app, shell.model_help, shell.model_help_focus_return};
        model::help::toggle(help, ctx);
        return;
    }
    if (app.model_on_view() && app.inspection.mode <= 4) {
        // Steps back from an inspected element, else closes the panel; the focus goes to the
        // remembered viewport, or back to the rail button that opened the tool.
        model::ShellContext context = model_context(host);
        if (model::resolution::end_inspection(context, ctx, true) && !shell.viewer_focus && shell.tool_rail_focus)
            ctx.request_focus(*shell.tool_rail_focus);
        return;
    }
    if (plan_canvas::escape_measuring(app, [&app](korvel_app::application::Command c) { app.execute(std::move(c)); })) return;
    SheetPanelContext panel = sheet_panel_context(host);
    if (app.link_choice) {
        ctx.request_focus(tk::Id::from("plan-canvas"));
        if (!app.link_choice->links.empty()) shell.sheet_panel.focus = focus_record(app, 0, app.link_choice->links.front());
        app.execute(commands::CloseLinkChoice{});
        return;
    }
    if (leave_selection(panel, ctx) || leave_zone(panel, ctx) || take_item_focus(panel)) return;
    app.execute(commands::CancelLoading{});
    shell.picker_request.reset();
    reset_tiles(host);
}

// Back and forward by keys and the pointer's extra buttons, left alone while a dialog holds the
// input; a step leaves explore mode.
void history_shortcuts(host::HostUi& host, tk::Ui& ui) {
    ShellState& shell = host.shell;
    history::navigation_shortcuts(host.app->app, [&shell] { leave_explore(shell); }, shell.dialog_was_open, ui);
}

void top_bar(host::HostUi& host, tk::Ui& ui) {
    const tk::Rect bar = ui.allocate({ui.available().width(), top_bar_height});
    const tk::Rect content{{bar.min.x + top_bar_inset_x, bar.min.y + top_bar_inset_y}, {bar.max.x - top_bar_inset_x, bar.max.y - top_bar_inset_y}};
    ui.child(content, tk::Direction::LeftToRight, [&](tk::Ui& row) {
        row.style_scope([](tk::Style& s) { s.item_spacing = {0, 0}; }, [&](tk::Ui& inner) { top_bar_contents(host, inner); });
    }, tk::Align::Centre);
    ui.painter().line({bar.min.x, bar.max.y - 0.5f}, {bar.max.x, bar.max.y - 0.5f}, tk::Stroke{1, border(ui.ctx().theme())});
}

// A catalogue is open but neither a model nor a sheet of it is shown.
void centred_box(host::HostUi& host, tk::Ui& ui, tk::Rect area) {
    Application& app = host.app->app;
    const float w = std::min(area.width(), box_width);
    const tk::Vec2 c = area.center();
    const tk::Rect box{{c.x - w / 2, c.y - box_height / 2}, {c.x + w / 2, c.y + box_height / 2}};
    ui.child(box, tk::Direction::TopDown, [&](tk::Ui& inner) {
        if (app.entry_failure) {
            inner.label(text(inner, UiMessage::text("ui-content-open-failure")), tk::TextStyle::Heading);
            inner.add_space(box_gap);
            inner.label(localization::failure_text_in(ContextLocalization(inner.ctx()), status::shown(*app.entry_failure)));
            inner.add_space(box_gap);
            ButtonSpec retry;
            retry.label = text(inner, UiMessage::text("ui-try-again"));
            retry.id = tk::Id::from("content-try-again");
            if (button(inner, retry).activated()) app.execute(commands::ActivateEntry{});
        } else {
            inner.label(text(inner, UiMessage::text("ui-content-choose")), tk::TextStyle::Heading);
        }
        inner.add_space(box_gap);
        inner.label(text(inner, UiMessage::text("ui-content-open-guidance")));
    });
}

// What the browser gets of the shell: items take no input while a dialog or the agents pop-up is
// open; an opened entry asks for the viewer's focus; the width handle marks the layout changed.
browser::Env browser_env(host::HostUi& host) {
    ShellState& shell = host.shell;
    const bool blocked = shell.open_dialog != dialog::none || shell.agents_popup_open;
    return browser::Env{shell.browser, host.app->app, blocked, shell.focus_viewer_requested, {}, &shell.browser_layout_dirty};
}

}  // namespace

std::optional<std::uint64_t> render_batches(const Application& app) {
    if (!app.model_on_view()) return std::nullopt;
    const auto& model = app.reading().resident_model;
    if (!model || !model->scene || !model->scene->instances) return std::nullopt;
    return model->scene->instances->size();
}

namespace {

// What the information dialog's views read of the host.
information::InformationEnv information_env(host::HostUi& host) {
    information::InformationEnv env;
    host::HostApp& record = *host.app;
    env.app = &record.app;
    env.renderer = host.renderer_summary;
    env.renderer.frames_per_second = record.frames_per_second;
    env.memory = &host.memory_texts;
    env.pending_request = &host.shell.about_request;
    env.header_light = record.about_logo.texture(tk::Theme::Light);
    env.header_dark = record.about_logo.texture(tk::Theme::Dark);
    env.render_batches = render_batches(record.app);
    return env;
}

void central_area(host::HostUi& host, tk::Ui& ui, tk::Rect area) {
    ShellState& shell = host.shell;
    Application& app = host.app->app;
    shell.viewer_rect = area;
    host.app->view_area = area;
    auto run = [&](const std::function<void(tk::Ui&, host::HostUi&)>& body) {
        if (body) ui.child(area, tk::Direction::TopDown, [&](tk::Ui& inner) { body(inner, host); });
    };
    if (!opening_in_progress(app) || opening_shows_content(app)) {
        if (app.model_on_view()) {
            reset_tiles(host);
            run(host.bodies.model_view);
        } else if (app.home_shown) {
            reset_tiles(host);
            run(host.bodies.home_page);
        } else if (!has_catalog(app) || app.sheet_on_view()) {
            run(host.bodies.plan_canvas);
        } else {
            centred_box(host, ui, area);
        }
        if (!app.home_shown) run(host.bodies.viewer_layout);
    } else {
        shell.render_target_size = render_target_size(area.size(), ui.ctx().pixels_per_point(),
                                                      static_cast<std::uint8_t>(app.settings.render_scale), host.app->render_scale.current);
        reset_tiles(host);
        run(host.bodies.opening_progress);
    }
}

}  // namespace

void open_settings(host::HostUi& host, std::optional<std::uint8_t> tab) {
    settings::commit_drawing_style(host.app->app, host.shell.drawing_style_pending);
    settings::open(host.settings_dialog, host.app->app, tab, host.tiles.get());
    host.shell.open_dialog = dialog::settings;
}

void content_browser(tk::Ui& panel, host::HostUi& host) {
    browser::Env env = browser_env(host);
    browser::published_content(panel, env);
}

tk::Colour background(tk::Theme theme) {
    return theme == tk::Theme::Light ? tk::Colour::rgb(0xFF, 0xFF, 0xFF) : tk::Colour::rgb(0x28, 0x2A, 0x2D);
}

tk::Colour border(tk::Theme theme) { return status::top_rule(theme); }

float render_scale_factor(std::uint8_t render_scale, float adaptive_scale) {
    return render_scale == 0 ? adaptive_scale : render_scale == 1 ? 1.0f : render_scale == 2 ? 0.75f : 0.5f;
}

std::pair<std::uint32_t, std::uint32_t> render_target_size(tk::Vec2 area, float pixels_per_point, std::uint8_t render_scale,
                                                           float adaptive_scale) {
    const float scale = render_scale_factor(render_scale, adaptive_scale);
    auto side = [&](float points) {
        const double v = std::round(static_cast<double>(std::max(1.0f, points)) * pixels_per_point * scale);
        if (!(v >= 1)) return std::uint32_t{1};
        return v >= 4294967295.0 ? std::uint32_t{4294967295u} : static_cast<std::uint32_t>(v);
    };
    return {side(area.x), side(area.y)};
}

bool compact_tool_rail(float screen_width, float view_width) { return screen_width <= 1200 || view_width < 720; }

void show(float item_spacing, host::HostUi& host, tk::Ui& central) {
    central.style_scope([&](tk::Style& s) { s.item_spacing.y = item_spacing; }, [&](tk::Ui& ui) {
        ShellState& shell = host.shell;
        Application& app = host.app->app;
        tk::Context& ctx = ui.ctx();
        // 1. The dialog flag of the frame.
        shell.dialog_was_open = shell.open_dialog != dialog::none;
        // 2. The application menu's keys come before anything else of the frame.
        {
            const menu::MenuContext context = menu::context_for(host);
            const menu::MenuAction action = menu::handle_keys(shell.menu, context, ctx);
            // Every frame, chosen or not: the services also apply the automatic quality tier.
            menu::main_menu_services(host, ctx, action.kind, action.payload);
        }
        // 3. Window-wide shortcuts.
        global_shortcuts(host, ctx);
        // 4. The agents pop-up takes Escape first.
        if (shell.agents_popup_open && ctx.input().consume_key(tk::Modifiers{}, tk::Key::Escape)) {
            shell.agents_popup_open = false;
            ctx.request_focus(tk::Id::from("agents-button"));
        }
        // 5-7.
        escape_cascade(host, ctx);
        history_shortcuts(host, ui);
        sync_explore(shell, app);
        // 8. Per-frame lists.
        shell.floating_rects.clear();
        shell.viewer_response.reset();
        // 9. The top bar.
        top_bar(host, ui);
        // 10. The content browser on the left.
        tk::Rect rest = ui.available();
        if (!app.home_shown && app.browser_shown && has_catalog(app)) {
            const float width = std::min(static_cast<float>(app.settings.browser_width), rest.width() / 2);
            const tk::Rect panel{rest.min, {rest.min.x + width, rest.max.y}};
            if (host.bodies.browser_section)
                ui.child(panel.shrink(browser_margin), tk::Direction::TopDown, [&](tk::Ui& inner) { host.bodies.browser_section(inner, host); });
            browser::Env env = browser_env(host);
            browser::resize(env, ui, rest);
            rest.min.x += width;
        }
        // 11. The central area.
        central_area(host, ui, rest);
        // 13. The dialogs.
        information::show(ctx, information_slot(shell), shell.information, information_env(host));
        settings::show(ctx, host.settings_dialog, shell.open_dialog,
                       settings::Env{app, host.localization ? &*host.localization : nullptr, host.tiles.get(), host::services::device_facts(host)});
        {
            sheet_export::DialogEnv env{app, host.requests.pickers.get(), host.app->host_request,
                                        host.localization ? &*host.localization : nullptr, &shell.browser.thumbnails,
                                        &shell.open_dialog};
            sheet_export::selector::dialog(host.sheet_export, env, ctx);
        }
        // 14. Focus goes back where it came from once no dialog holds it.
        if ((shell.open_dialog == dialog::none || shell.open_dialog == dialog::menu || shell.open_dialog >= dialog::sheet_export) &&
            shell.focus_return)
            ctx.request_focus(*std::exchange(shell.focus_return, std::nullopt));
        // 16. Any dialog leaves explore mode.
        if (shell.open_dialog != dialog::none) leave_explore(shell);
        // 17. The viewer's focus and input.
        const auto viewer_response = std::exchange(shell.viewer_response, std::nullopt);
        if (shell.focus_viewer_requested && !opening_in_progress(app)) {
            shell.focus_viewer_requested = false;
            // The viewer's surface: the model viewport for a model, else the plan canvas.
            ctx.request_focus(app.model_on_view() ? model::viewport_id() : tk::Id::from("plan-canvas"));
        }
        if (viewer_response) viewer_input(host, ui, *viewer_response);
        // 18. Explore synchronisation again, after the viewer's input.
        sync_explore(shell, app);
        // 19. The browser's new width is committed once the drag ends.
        if (shell.browser_layout_dirty && !ctx.input().primary_down()) {
            shell.browser_layout_dirty = false;
            const auto& fill = app.settings.section_fill;
            app.execute(commands::SetSectionFill{app.settings.drawing_transparency,
                                                 {static_cast<std::uint8_t>(fill.rainbow ? 1 : 0), fill.color.red, fill.color.green, fill.color.blue},
                                                 true});
        }
        // 20. Frames follow at once while work is pending or the file picker is involved.
        if (app.reading().load_pending() || shell.picker_open || shell.picker_result_pending) ctx.request_repaint();
    });
}

void window_frame(host::HostUi& host, tk::Ui& root) {
    tk::Context& ctx = root.ctx();
    host::HostApp& record = *host.app;
    const auto& settings = record.app.settings;
    if (host.localization) store_localization(ctx, host.localization->localization);
    refresh_focus_input_mode(ctx);
    theme::apply(ctx, settings.interface_scale, static_cast<std::uint8_t>(settings.theme), false);
    const tk::Rect all = ctx.screen_rect();
    ctx.set_clear_colour(background(ctx.theme()));
    const float spacing = root.style().item_spacing.y;
    root.style_scope([](tk::Style& s) { s.item_spacing.y = 0; }, [&](tk::Ui& ui) {
        const tk::Rect bar{{all.min.x, all.max.y - status::bar_height}, all.max};
        const tk::Rect central{all.min, {all.max.x, all.max.y - status::bar_height}};
        status::StatusView view{record.app};
        view.localization = host.localization ? &*host.localization : nullptr;
        view.picker_open = host.shell.picker_open;
        view.frames_per_second = record.frames_per_second;
        if (host.tiles) {
            view.sheet = host.tiles->status();
            view.sheet_warning = host.tiles->warning();
        }
        view.cache = host.cache_figure;
        ui.id_scope("status-bar", [&](tk::Ui& scope) {
            scope.child(tk::Rect{{bar.min.x + status::side_margin, bar.min.y}, {bar.max.x - status::side_margin, bar.max.y}},
                        tk::Direction::LeftToRight, [&](tk::Ui& line) { status::status_line(line, view); });
        });
        ui.id_scope("central", [&](tk::Ui& scope) {
            // The root's background already lies under the central panel.
            scope.child(central, tk::Direction::TopDown, [&](tk::Ui& panel) { show(spacing, host, panel); });
        });
    });
}

}  // namespace ui::shell
