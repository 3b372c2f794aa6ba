#pragma once
// Thin helpers over the UI layer that panels call by name; they hold no logic of their own.
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

#include "korvel_ui/tk.hpp"

namespace ui {

// Adds one widget through `add`, shown and treated as disabled when `enabled` is false, without
// disabling the rest of the region; returns what `add` returned (as a rule its response).
template <class Add>
auto add_enabled(tk::Ui& ui, bool enabled, Add&& add) {
    decltype(add(ui)) result{};
    ui.disabled_scope(!enabled, [&](tk::Ui& scope) { result = add(scope); });
    return result;
}

// The result of content run in a child region, with the region's response.
template <class T>
struct ChildResult {
    T inner;
    tk::Response response;
};
template <>
struct ChildResult<void> {
    tk::Response response;
};

// Reserves a region of `size` at the next place of the parent's layout, lays it out in
// `direction` with items placed across it by `cross`, runs `content` in it and moves the parent's
// cursor past what the content used. The response covers that rectangle and senses hovering.
template <class Content>
auto child_ui(tk::Ui& ui, tk::Vec2 size, tk::Direction direction, tk::Align cross, Content&& content) {
    using R = std::invoke_result_t<Content&, tk::Ui&>;
    const tk::Rect region = ui.next_rect(size);
    ChildResult<R> out{};
    const tk::Rect used = ui.child(
        region, direction,
        [&](tk::Ui& child) {
            if constexpr (std::is_void_v<R>)
                content(child);
            else
                out.inner = content(child);
        },
        cross);
    ui.advance_past(used);
    out.response = ui.interact(used, ui.next_auto_id(), tk::Sense::hover());
    return out;
}

// A row across the available width at the interactive height: left to right, or right to left
// where the parent prefers it, items centred vertically.
template <class Content>
auto horizontal(tk::Ui& ui, Content&& content) {
    const tk::Direction direction = ui.prefers_right_to_left() ? tk::Direction::RightToLeft : tk::Direction::LeftToRight;
    return child_ui(ui, {ui.available().width(), ui.style().interact_height}, direction, tk::Align::Centre, std::forward<Content>(content));
}

// A frame around content: stroke, shadow, inner margin, fill, corner radii and outer margin.
// Margins are signed points (left, right, top, bottom), radii unsigned points (top-left,
// top-right, bottom-left, bottom-right).
struct Margin {
    std::int8_t left = 0, right = 0, top = 0, bottom = 0;
    static constexpr Margin same(std::int8_t v) { return {v, v, v, v}; }
};
struct Corners {
    std::uint8_t nw = 0, ne = 0, sw = 0, se = 0;
    static constexpr Corners same(std::uint8_t v) { return {v, v, v, v}; }
    constexpr tk::CornerRadius radius() const { return {float(nw), float(ne), float(sw), float(se)}; }
};
struct Frame {
    tk::Stroke stroke;
    tk::Shadow shadow;
    Margin inner_margin;
    Corners radius;
    tk::Colour fill;
    Margin outer_margin;
};

namespace detail {
// Where the frame's content goes, and the frame around what the content used.
tk::Rect frame_content_region(const tk::Ui& ui, const Frame& frame);
tk::Rect frame_around(tk::Rect content, const Frame& frame);
tk::Rect frame_outer(tk::Rect frame_rect, const Frame& frame);
void paint_frame(const tk::Painter& painter, tk::Rect frame_rect, const Frame& frame);
}  // namespace detail

// Runs `content` in the frame's inner region (the parent's layout) and paints the frame around
// what it used, beneath it; the parent's cursor moves past the frame and its outer margin.
// Returns the content's result with the frame's response.
template <class Content>
auto framed(tk::Ui& ui, const Frame& frame, Content&& content) {
    using R = std::invoke_result_t<Content&, tk::Ui&>;
    ChildResult<R> out{};
    const tk::Painter painter = ui.painter();
    tk::Underlay under = painter.begin_underlay();
    const tk::Rect used = ui.child(
        detail::frame_content_region(ui, frame), ui.direction(),
        [&](tk::Ui& inner) {
            if constexpr (std::is_void_v<R>)
                content(inner);
            else
                out.inner = content(inner);
        },
        ui.cross());
    const tk::Rect rect = detail::frame_around(used, frame);
    painter.end_underlay(std::move(under), [&](const tk::Painter& p) { detail::paint_frame(p, rect, frame); });
    ui.advance_past(detail::frame_outer(rect, frame));
    out.response = ui.interact(rect, ui.next_auto_id(), tk::Sense::hover());
    return out;
}

// The two-sided row container (see `tk::TwoSidedSpec`).
inline tk::TwoSidedResponse two_sided_row(tk::Ui& ui, const tk::TwoSidedSpec& spec, const std::function<void(tk::Ui&)>& left,
                                          const std::function<void(tk::Ui&)>& right) {
    return ui.two_sided(spec, left, right);
}

}  // namespace ui
