#pragma once
// The one push button of the program's panels and dialogs: accent, outline or quiet, with an
// optional icon, icon-only (its label then being its tooltip), a toggle's selected look, a
// danger colour and a label cut to the room there is. Deciding the button's state and painting a
// rectangle in a state are separate steps, so that every state can be painted on purpose.
#include <cstdint>
#include <optional>
#include <string>

#include "korvel_ui/icons.hpp"
#include "korvel_ui/theme.hpp"
#include "korvel_ui/tk.hpp"

namespace ui {

// Any value other than these three paints as Quiet.
enum class ButtonVariant : std::uint8_t { Accent = 0, Outline = 1, Quiet = 2 };

struct Button {
    std::string label;             // shown, announced, and the tooltip of an icon-only button
    std::optional<tk::Id> id;      // none: the region's automatic id
    float min_width = 0;           // of a labelled button; 0 or not a number is none
    bool icon_only = false;        // a 32 by 32 square with the icon alone
    bool danger = false;
    bool elide = false;            // cut the label to one row of the room there is, ending in "…"
    ButtonVariant variant = ButtonVariant::Accent;
    std::optional<bool> selected;  // a toggle's state; none for a plain button
    std::optional<Icon> icon;

    // Allocates, describes, paints and (icon-only) attaches the tooltip; returns the response.
    tk::Response show(tk::Ui& ui) const;
};

// The same button as the shell's dialogs describe it: kind 0 primary, 1 secondary, 2 quiet are
// the variants Accent, Outline and Quiet; `truncate` is `elide`.
struct ButtonSpec {
    std::string label;
    std::optional<tk::Id> id;
    float min_width = 0;
    bool icon_only = false;
    bool danger = false;
    bool truncate = false;
    ButtonVariant kind = ButtonVariant::Accent;
    std::optional<bool> selected;
    std::optional<Icon> icon;
};
tk::Response button(tk::Ui& ui, ButtonSpec spec);

enum class ButtonState : std::uint8_t { Idle, Hovered, Pressed, Disabled };
ButtonState button_state(const tk::Response& response);

// Fill, 1-point inner outline (none where absent), content colour (label and icon) and whether the
// selection bar is drawn.
struct ButtonLook {
    std::optional<tk::Colour> fill;
    std::optional<tk::Colour> outline;
    tk::Colour content;
    bool selection_bar = false;
    bool operator==(const ButtonLook&) const = default;
};
ButtonLook button_look(const theme::Palette& palette, const Button& button, ButtonState state);

// The size a button asks for in the region, with its label laid out.
struct ButtonLayout {
    tk::Vec2 size;
    tk::Galley label;
};
ButtonLayout button_layout(const tk::Ui& ui, const Button& button);

// Paints the button into `rect` in `state`, with the focus ring when `focus_ring` is set.
void paint_button(const tk::Painter& painter, const theme::Palette& palette, tk::Rect rect, const Button& button,
                  const tk::Galley& label, ButtonState state, bool focus_ring);

}  // namespace ui
