#pragma once
// Thin helpers over the UI layer that panels call by name; they hold no logic of their own.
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

}  // namespace ui
