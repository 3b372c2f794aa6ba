#pragma once
// The program's foldable section: a header with a turning 20-point chevron and a title, the body
// below it indented 28 points (or flush), closed at first.
#include <functional>

#include "korvel_ui/tk.hpp"

namespace ui {

// `salt` identifies the section within the region (the title does not, so a change of language
// folds nothing). Returns the header's response, what the body used when it was shown, and the
// openness.
tk::CollapsingResponse collapsible_section(tk::Ui& ui, std::string_view title, tk::Id salt, bool flush, const std::function<void(tk::Ui&)>& body);
tk::CollapsingResponse collapsible_section(tk::Ui& ui, std::string_view title, std::string_view salt, bool flush,
                                           const std::function<void(tk::Ui&)>& body);

// The chevron: ChevronRight when closed, ChevronDown when open, and between them the chevron's
// polyline turned by openness × 90°, in the header's foreground colour; `icon` holds the header's
// icon rectangle.
void collapsible_section_icon(tk::Ui& ui, float openness, const tk::Response& icon);

}  // namespace ui
