/*
 * Carries out the action chosen in the main menu and then decides where the keyboard focus goes.
 * Most actions become commands executed by the application, while others change the shell's state,
 * which also records the open dialog. After the switch that record is read again, because an
 * action may have replaced the menu with a dialog of its own. Actions that must skip this last
 * step return from inside the switch.
 */
#include "host/services/menu.hpp"

#include "host/record.hpp"
#include "korvel_app/settings/quality_tier.hpp"
#include "ui/model/help.hpp"
#include "ui/shell/shell.hpp"
#include "ui/dialogs/sheet_export/selector.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"

namespace ui::menu {

namespace {

namespace commands = korvel_app::application::commands;
using korvel_app::application::Application;
using localization::UiMessage;
namespace dialog = shell::dialog;

// Ends exploring and clears its companion and target with it, so that a later exploration does not
// start with leftovers.
void leave_explore(shell::ShellState& shell) {
    shell.explore.end();
    shell.explore_companion = 0;
    shell.explore_target.reset();
}

void drop_tile_work(host::HostUi& host) {
    if (host.tiles) host.tiles->reset(false);
}

}  // namespace

// The menu button is noted as the place for the focus to return to before the dialog opens.
void open_settings_dialog(host::HostUi& host, std::optional<std::uint8_t> tab) {
    host.shell.focus_return = tk::Id::from(button_id);
    // No device preset is matched on this platform, so the automatic quality keeps the view
    // settings as they are before the dialog takes its copies.
    shell::open_settings(host, tab);
}

MenuContext context_for(host::HostUi& host) {
    shell::ShellState& shell = host.shell;
    const Application& app = host.app->app;
    MenuContext context{app, shell.open_dialog, shell.dialog_was_open};
    const auto& window = host.app->window_state;
    // The missing window is tested first, since a headless session has nothing to ask about
    // fullscreen.
    context.fullscreen = !window ? fullscreen_state::headless : window->fullscreen() ? fullscreen_state::fullscreen : fullscreen_state::windowed;
    // An open file picker counts as busy too, not just the export dialog.
    context.export_busy = shell.open_dialog == dialog::sheet_export || shell.picker_open;
    // Like the "Model controls" button, the entry stays away while the view is too narrow for
    // the help.
    context.model_controls_available = app.model_on_view() && !shell.model_help.too_narrow;
    context.model_help_shown = ui::model::help::is_open(app);
    return context;
}

void main_menu_services(host::HostUi& host, tk::Context& ctx, std::uint8_t action, std::uint8_t payload) {
    // Runs before the test for an action, so the automatic quality is applied on calls without a
    // menu choice as well.
    korvel_app::settings::apply_automatic_quality_tier(host.app->app, host.app->app.automatic_quality_tier);
    if (action == kind::none) return;
    shell::ShellState& shell = host.shell;
    Application& app = host.app->app;
    switch (action) {
    case kind::open_level: {
        const MenuContext context = context_for(host);
        activate(shell.menu, context, action, payload);
        return;  // the menu stays open: no focus rule
    }
    case kind::project_home:
        // The order matters: loading is cancelled and the tiles are reset while the project is
        // still there, and only then is it closed.
        app.execute(commands::CancelLoading{});
        drop_tile_work(host);
        app.execute(commands::CloseProject{});
        break;
    case kind::open_file:
        // While a picker is open no second request is made, but the menu still closes through the
        // focus rule below.
        if (!shell.picker_open)
            shell.picker_request = platform::picker::OpenDialogRequest{text(ctx, UiMessage::text("ui-open-dialog-title")),
                                                                      text(ctx, UiMessage::text("ui-open-dialog-filter"))};
        break;
    case kind::export_drawings:
        // The export dialog opens when a draft of the open project can be made.
        if (sheet_export::selector::open(host.sheet_export, app)) {
            // This replaces the menu as the open dialog, and the return keeps the focus from going
            // back to the menu button. If no draft can be made, the break below closes the menu as
            // usual.
            shell.open_dialog = dialog::sheet_export;
            ctx.request_repaint();
            return;
        }
        break;
    case kind::history_step:
        leave_explore(shell);
        app.execute(commands::HistoryStep{payload});
        break;
    case kind::return_to_sheet: app.execute(commands::ShowHome{}); break;
    case kind::quit: ctx.send_close(); break;
    case kind::content_browser: app.execute(commands::ShowBrowser{!app.browser_shown}); break;
    // Choosing the tool already in use sends 255 instead of its mode: with mode 1 active, payload
    // 1 sends 255 and payload 2 sends 2.
    case kind::model_tool: app.execute(commands::SetInspectTool{app.inspection.mode == payload ? std::uint8_t{255} : payload}); break;
    case kind::fullscreen:
        if (auto& window = host.app->window_state) window->set_fullscreen(!window->fullscreen());
        break;
    case kind::theme: {
        // Payloads 0 to 2 reach the cast below; 3 or more leaves the settings untouched, though
        // the menu still closes.
        if (payload > 2) break;
        // The command takes a whole settings value, so a copy is changed in the theme alone and
        // the other settings keep their values.
        auto settings = app.settings;
        settings.theme = static_cast<korvel_app::settings::Theme>(payload);
        app.execute(commands::ApplySettings{settings});
        // Reads the settings back from the application after the command, so the look follows what
        // it now holds.
        theme::apply(ctx, app.settings.interface_scale, static_cast<std::uint8_t>(app.settings.theme), false);
        break;
    }
    case kind::settings: open_settings_dialog(host); break;
    case kind::model_controls:
        // Closed help is opened by a command, with the menu button noted first for the focus; open
        // help goes through its own toggle, which receives that noted place.
        if (!ui::model::help::is_open(app)) {
            shell.model_help_focus_return = tk::Id::from(button_id);
            app.execute(commands::NavigationHelp{2});
        } else {
            ui::model::help::HelpContext help{app, shell.model_help, shell.model_help_focus_return};
            ui::model::help::toggle(help, ctx);
        }
        break;
    case kind::shortcuts:
        information::open_shortcuts(ui::shell::information_slot(shell), shell.information, ctx, shell.information.shortcut_group);
        break;
    case kind::diagnostics: information::open(ui::shell::information_slot(shell), shell.information, ctx, information::view::diagnostics); break;
    case kind::about: information::open(ui::shell::information_slot(shell), shell.information, ctx, information::view::about); break;
    default: break;
    }
    // The information views and the settings dialog take the focus and give it back on closing.
    const std::uint8_t open = shell.open_dialog;
    if (open == dialog::diagnostics || open == dialog::shortcuts || open == dialog::about || open == dialog::settings) return;
    // The action left the menu open, so it is closed here. After a theme choice, for example, the
    // open dialog goes from menu to none and the button gets the focus.
    if (open == dialog::menu) {
        shell.open_dialog = dialog::none;
        ctx.request_focus(tk::Id::from(button_id));
        ctx.request_repaint();
        return;
    }
    // Reached when neither the menu nor one of the dialogs above is open; the open dialog is left
    // as it is.
    ctx.request_focus(tk::Id::from(button_id));
    ctx.request_repaint();
}

}  // namespace ui::menu
