#pragma once
// Thin helpers over the UI layer that panels call by name; they hold no logic of their own.
#include <type_traits>
#include <utility>

#include "ui/tk.hpp"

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

}  // namespace ui
