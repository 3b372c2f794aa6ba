#pragma once
// The home page's project facts: the selected file's title, project name and author as fact rows.
#include <optional>
#include <string>
#include <string_view>

#include "korvel_ui/tk.hpp"

namespace ui {

namespace home {
// Title, Project Name and Author as fact rows, without spacing between them.
void project_facts(tk::Ui& ui, const std::optional<std::string>& title, const std::optional<std::string>& project_name,
                   const std::optional<std::string>& author);
}  // namespace home

}  // namespace ui
