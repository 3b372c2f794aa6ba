// The top bar's content: the logo, the content-browser toggle, the project title, the agents
// button and the menu button, with the bar's fixed gaps; and the project title itself.
#include <algorithm>

#include "host/record.hpp"
#include "host/services/menu.hpp"
#include "korvel_l10n/titles.hpp"
#include "korvel_ui/button.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/tooltip.hpp"
#include "ui/shell/shell.hpp"

namespace ui::shell {

namespace {

namespace commands = korvel_app::application::commands;
using korvel_app::application::Application;
using localization::UiMessage;

constexpr std::string_view product = "Tavlix";
constexpr float title_height = 32;
constexpr float title_size = 14;

void logo(tk::Ui& ui, const host::HostApp& record) {
    const tk::Rect rect = ui.allocate(host::ui::header_logo_size);
    const tk::Response response = ui.interact(rect, tk::Id::from("tavlix-logo"), tk::Sense::hover(), tk::Role::Image, product);
    ui.painter().image(record.header_logo.texture(ui.ctx().theme()), rect, tk::Rect{{0, 0}, {1, 1}}, tk::Colour::rgb(255, 255, 255));
    tooltip::attach(ui, response, product);
}

// The occurrence the title names: the resident model's while the model view is shown, else the
// sheet on view of the open session.
std::optional<std::uint64_t> titled_occurrence(const Application& app) {
    const auto& reading = app.reading();
    if (app.model_shown) {
        if (reading.resident_model) return reading.resident_model->identity;
        return std::nullopt;
    }
    if (reading.content_kind == korvel_app::reader::ContentKind::Sheet && reading.sheet_content) return reading.content_index;
    return std::nullopt;
}

std::string title_text(const tk::Context& ctx, const Application& app, const localization::LocalizationState* localization) {
    const auto& reader = *app.reader;
    const auto name = reader.project_name();
    if (!name || app.home_shown) return {};
    std::string text = *name;
    const auto occurrence = titled_occurrence(app);
    if (!occurrence || *occurrence >= reader.state().catalog.size()) return text;
    const std::string& title = reader.state().catalog[*occurrence].title;
    localization::TitleFields fields;
    if (!title.empty()) fields.title = title;
    const std::string shown = localization && localization->localization ? localization::occurrence_title(*localization, fields)
                                                                         : localization::occurrence_title_text(ContextLocalization(ctx), fields);
    return text + " / " + shown;
}

}  // namespace

void menu_button(host::HostUi& host, tk::Ui& bar) {
    ButtonSpec spec;
    spec.label = text(bar, UiMessage::text("ui-menu"));
    spec.id = tk::Id::from(menu::button_id);
    spec.icon_only = true;
    spec.kind = ButtonVariant::Quiet;
    spec.icon = Icon::Menu;
    spec.selected = host.shell.open_dialog == dialog::menu;
    const tk::Response response = button(bar, spec);
    const menu::MenuContext context = menu::context_for(host);
    const menu::MenuAction action = menu::show(host.shell.menu, context, bar, response);
    // The frame's own call of the services (with the menu's keys) applies the automatic quality
    // tier every frame; the entry hands over only what was chosen.
    if (action.chosen()) menu::main_menu_services(host, bar.ctx(), action.kind, action.payload);
}

void project_title(tk::Ui& ui, const host::HostApp& record, const localization::LocalizationState* localization, bool reserve_button) {
    const std::string text = title_text(ui.ctx(), record.app, localization);
    const float r = reserve_button ? 40.0f : 0.0f;
    const float width = std::max(ui.available().width() - 32 - 16 - r, 0.0f);
    const tk::Rect rect = ui.allocate({width, title_height});
    const tk::TextFormat format{title_size, tk::FontFamily::proportional()};
    const tk::Galley natural = ui.layout(text, format);
    const tk::Galley shown = ui.layout(text, format, tk::TextWrap::elide(width));
    const tk::Response response = ui.interact(rect, tk::Id::from("project-title"), tk::Sense::hover(), tk::Role::Label, text);
    ui.painter().with_clip(rect).text({rect.min.x, rect.center().y - shown.size.y / 2}, shown, ui.style().widgets.noninteractive.foreground.colour);
    if (natural.size.x > width) tooltip::attach(ui, response, text);
}

void top_bar_contents(host::HostUi& host, tk::Ui& bar) {
    host::HostApp& record = *host.app;
    Application& app = record.app;
    logo(bar, record);
    bar.add_space(24);
    if (!app.home_shown) {
        ButtonSpec toggle;
        toggle.label = text(bar, UiMessage::text("ui-content-browser"));
        toggle.id = tk::Id::from("content-browser-toggle");
        toggle.kind = ButtonVariant::Quiet;
        toggle.selected = app.browser_shown;
        if (button(bar, toggle).activated()) app.execute(commands::ShowBrowser{!app.browser_shown});
        bar.add_space(16);
    }
    project_title(bar, record, host.localization ? &*host.localization : nullptr,
                  host.bodies.agents_button && host.agents_panel.shown);
    bar.add_space(16);
    if (host.bodies.agents_button && host.bodies.agents_button(bar, host)) bar.add_space(8);
    menu_button(host, bar);
}

bool agents_button(tk::Ui& bar, host::HostUi& host) {
    ShellState& shell = host.shell;
    agents::AgentsPanelState& state = host.agents_panel;
    // The shell takes Escape for the pop-down before the top bar and clears its flag.
    if (!shell.agents_popup_open) state.popdown_open = false;
    bool blocked = false;
    agents::ButtonEnv env{state, blocked, shell.floating_rects, host.clock->now()};
    const bool shown = agents::button(env, bar);
    // The rest of the frame takes no input while the pop-down is open.
    shell.agents_popup_open = state.popdown_open;
    return shown;
}

}  // namespace ui::shell
