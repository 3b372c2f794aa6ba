#pragma once
// The element information card of the model view: the heading with the element's title, the
// scrolling body that follows the inspection's state (the prompt, the busy line, the facts and
// properties, the notice of nothing published, the failure) with the technical details, and the
// "Clear inspection" footer. The card returns an action; its caller carries it out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvel_app/application/application.hpp"
#include "korvel_ui/tk.hpp"

namespace ui::element_info {

// The inspection as the card shows it.
struct InspectionView {
    enum class State : std::uint8_t { Idle, Inspecting, Ready, NoInformation, Failed } state = State::Idle;
    const korvel_app::element_links::ElementRecord* record = nullptr;  // Ready
    std::optional<korvel_app::failure::Failure> failure;               // Failed
};
InspectionView inspection_view(const korvel_app::application::Application& app);
// The information of a sheet element as the card shows it: loading, the reading's reply, or the
// failure of the whole reading.
InspectionView inspection_view(const korvel_app::application::ElementInfo& info);

struct PanelContent {
    std::string title, subtitle;
    std::optional<std::string> identity;
    InspectionView state;
    bool without_footer = false;
    // The heading carries "Back to the list" (an element opened from a schedule row's list).
    bool list_mode = false;
};

struct PanelAction {
    enum class Kind : std::uint8_t { None, Close, BackToList, ClearInspection, OpenLink } kind = Kind::None;
    std::string link;  // OpenLink
};

// The first value, trimmed and not blank, of a property named exactly `name`.
std::optional<std::string> find_by_name(const korvel_app::element_links::ElementRecord& record, std::string_view name);

// A value split into plain texts and web links written "[text](address)".
struct Segment {
    std::string text;
    std::optional<std::string> link;  // the accepted address
    bool operator==(const Segment&) const = default;
};
std::vector<Segment> value_segments(std::string_view value);

namespace properties {
// A fact's label and value texts in the current language.
std::pair<std::string, std::string> fact_text(const tk::Ui& ui, const korvel_app::element_links::ElementFact& fact);
// The facts, the picked face's facts under "Face" and the property groups with their units, or
// the notice that nothing is published; the web link activated in this frame.
std::optional<std::string> facts(tk::Ui& ui, const korvel_app::element_links::ElementRecord& record);
}  // namespace properties

// The model card's top-left corner and its height H, beside a control at the viewport's top.
struct ModelPanelPlacement {
    tk::Vec2 position;
    float height = 0;
};
ModelPanelPlacement model_panel_placement(tk::Rect viewport, std::optional<tk::Rect> control);
// The scrolling body's most height: max(H − 150, 80).
float body_max_height(float card_height);

// The scrolling content: the state's texts, facts and properties, and the technical details;
// none, or the web link activated.
PanelAction panel(tk::Ui& ui, const PanelContent& content, tk::Id base);

// The heading row of list mode: "Back to the list", the title over the subtitle, and Close; when
// both buttons act in one frame, BackToList.
PanelAction back_to_list(tk::Ui& ui, tk::Id base, std::string_view title, std::string_view subtitle, tk::Colour text,
                         tk::Colour muted);

// The card's content over the available height `height`.
PanelAction body(tk::Ui& ui, tk::Id base, const PanelContent& content, float height);

// The model view's card ("model-element-info") over `viewport`; its rectangle goes into `taken`.
PanelAction model_panel(const korvel_app::application::Application& app, tk::Context& ctx, tk::Rect viewport,
                        std::optional<tk::Rect> control, std::vector<tk::Rect>& taken);

}  // namespace ui::element_info
