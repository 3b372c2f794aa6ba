#pragma once
// The Tags panel of the model tool rail: one check box per tag of the shown model, which shows or
// hides the elements of that tag. It keeps nothing: every frame starts from the application's
// hidden-tag set, and a change is one tag command.
#include <cstdint>
#include <string>
#include <vector>

#include "korvel_app/application/application.hpp"
#include "korvel_ui/tk.hpp"

namespace ui::model {

// One row of the panel: its label (a tag name, or the localised "Untagged") and the tag index.
struct TagRow {
    std::string label;
    std::uint64_t tag = 0;
    bool operator==(const TagRow&) const = default;
};
// The rows of a tag record: "Untagged" first for the tag that holds untagged elements, then every
// other tag in order.
std::vector<TagRow> tag_rows(const korvel_app::application::Application::TagRecord& record, std::string untagged_label);

// The panel's body.
void tags(korvel_app::application::Application& app, tk::Ui& ui);

}  // namespace ui::model
