/*
 * Builds the tag rows from the application's tag record and draws a check box for each, ticked
 * when the tag is absent from the hidden set. Toggles are noted while the rows are drawn and leave
 * as one ShowTag command at the end, so the rows of a frame are drawn from the same record and
 * hidden set.
 */
#include "ui/model/tags.hpp"

#include <optional>
#include <set>
#include <utility>

#include "korvel_app/application/model_view.hpp"
#include "korvel_ui/focus_ring.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"

namespace ui::model {

namespace {
namespace commands = korvel_app::application::commands;
using localization::UiMessage;
}  // namespace

std::vector<TagRow> tag_rows(const korvel_app::application::Application::TagRecord& record, std::string untagged_label) {
    std::vector<TagRow> rows;
    if (record.untagged) rows.push_back({std::move(untagged_label), *record.untagged});
    // Skipping the untagged index keeps that tag from appearing twice: names A, B, C with untagged
    // 1 give tags 1, 0, 2.
    for (std::uint64_t i = 0; i < record.names.size(); ++i)
        if (!record.untagged || i != *record.untagged) rows.push_back({record.names[i], i});
    return rows;
}

void tags(korvel_app::application::Application& app, tk::Ui& ui) {
    const auto record = app.model_tag_record();
    if (!record) return;
    const std::set<std::uint64_t> hidden = korvel_app::application::element_query_for_tags(app);
    std::optional<std::pair<std::uint64_t, bool>> changed;
    for (const TagRow& row : tag_rows(*record, text(ui, UiMessage::text("ui-element-untagged")))) {
        // The index, unlike a name, is unique, so two tags with equal names keep separate widget
        // ids.
        ui.push_id(row.tag, [&](tk::Ui& line) {
            bool shown = !hidden.contains(row.tag);
            if (focus_ring(line, shown, row.label).changed) changed = std::pair{row.tag, shown};
        });
    }
    const auto& model = app.reading().resident_model;
    if (model && !model->views.empty()) {
        ui.add_space(4);
        ui.label(ui.label_layout(text(ui, UiMessage::text("ui-tags-scenes")), ui.ctx().format_of(tk::TextStyle::Small)),
                 theme::palette(ui).text_secondary);
    }
    if (changed) app.execute(commands::ShowTag{changed->first, static_cast<std::uint8_t>(changed->second ? 1 : 0)});
}

}  // namespace ui::model
