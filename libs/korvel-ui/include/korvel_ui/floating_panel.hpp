#pragma once
// The frames and floating areas of the panels over the viewer: one default frame, adjusted per
// panel by its area's id, around content the panel hands over.
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include "korvel_ui/helpers.hpp"
#include "korvel_ui/tk.hpp"

namespace ui {

struct PanelOptions {
    std::string id;  // the floating area's id
    tk::Vec2 position;
    tk::Vec2 pivot{0, 0};
    std::optional<tk::Rect> constrain;
    std::optional<float> exact_width, min_width;  // of the content
    bool plain = false;  // no frame: the adjustment is dropped
    // The frame adjustment; none: the one the panels' table gives the id.
    std::function<Frame(Frame)> adjust;
    std::shared_ptr<const tk::Style> style;  // none: the context's
};

// Inner margin 12, corner radius 10, no outer margin; the style's window stroke, pop-up shadow and
// window fill.
Frame default_panel_frame(const tk::Style& style);
// The panels' adjustments, by area id ("floating-navigation" radius 16, "model-tool-rail" margin 8,
// …); other ids leave the frame unchanged.
Frame adjust_panel_frame(std::string_view id, Frame frame);

namespace detail {
tk::Response show_floating(tk::Context& ctx, const PanelOptions& options, const std::function<void(tk::Ui&)>& content);
}

// Shows `content` in the floating area, inside the panel's frame unless plain; returns the area's
// response with the content's result.
template <class Content>
auto floating_panel(tk::Context& ctx, const PanelOptions& options, Content&& content) {
    using R = std::invoke_result_t<Content&, tk::Ui&>;
    ChildResult<R> out{};
    out.response = detail::show_floating(ctx, options, [&](tk::Ui& ui) {
        if constexpr (std::is_void_v<R>)
            content(ui);
        else
            out.inner = content(ui);
    });
    return out;
}

}  // namespace ui
