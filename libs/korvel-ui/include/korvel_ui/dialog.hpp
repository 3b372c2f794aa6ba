#pragma once
// The one modal dialog frame of the window: a modal layer over the whole window with a darkening
// backdrop that takes every pointer event, a centred card with its header (title and close
// button) or a floating close button, a content width and a content height budget that follow
// the window, and Escape for the topmost dialog only. Inside the card the content works on a
// `DialogBody`: a scrolling region that takes the height left in the budget, and the action row
// under a rule that folds onto two lines in narrow dialogs.
//
// A dialog exists exactly in the frames in which its owner calls `dialog_window`; the card's
// size and the scroll offsets live in the toolkit's per-id memory.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "korvel_ui/tk.hpp"

namespace ui {

namespace dialog_limits {
inline constexpr float window_margin = 80;      // kept free around the card, both axes
inline constexpr float card_margin = 24;        // the card's inner margin on each side
inline constexpr float narrowest_content = 160;
inline constexpr float least_budget = 80;
inline constexpr float reserve_without_close = 61;
inline constexpr float close_side = 32;
inline constexpr float title_height = 32;
inline constexpr float title_size = 20;
inline constexpr float one_line_actions = 480;  // an action row at least this wide is one line
}  // namespace dialog_limits

// The description of one dialog, built anew by its owner in every frame it is shown.
struct DialogWindow {
    std::optional<std::string> title;        // localised; present: the dialog has a header
    std::optional<std::string> close_label;  // localised; present: a close button with this tooltip
    std::string id;                          // fixed id string: the modal layer and the card's memory
    std::optional<tk::Rect> bounds;          // kept inside, and measured from; none: the window
    float width = 520;                       // wanted content width
    bool focus_close = false;                // the close button takes keyboard focus in this frame
    bool close_on_escape = false;

    // The defaults: no title, no close label, no bounds, width 520, neither flag.
    static DialogWindow make(std::string id) {
        DialogWindow w;
        w.id = std::move(id);
        return w;
    }
};

// The content width for a wanted width in an available width: the wanted width, at most the
// available width less 128, at least 160 (a wanted or available width that is not a number
// gives way to the other).
float dialog_content_width(float wanted, float available);
// The content height budget for an available height, the header's height and whether the
// dialog has a close label: at least 80.
float dialog_budget(float available_height, float header_height, bool has_close_label);

// The scroll region's key: a fixed name, with the byte of the view or tab when each keeps its
// own scroll position.
struct ScrollKey {
    std::string_view name;
    std::optional<std::uint8_t> view;
};

// What the content function works on: the card's inner area (content width fixed), the height
// budget and where the content starts.
class DialogBody {
public:
    DialogBody(tk::Ui& area, float budget, float top) : area(area), budget(budget), top(top) {}
    tk::Ui& area;
    float budget;
    float top;

    // The budget not used by what was drawn above the cursor, at least 80.
    float remaining() const;
    // The content in a vertical scroll region: with `fixed` exactly min(height, remaining) high,
    // else as high as the content up to the remaining height.
    // `bar`: the scroll bar's look (none: the toolkit's).
    void scroll(ScrollKey key, bool fixed, float height, const std::function<void(tk::Ui&)>& content,
                std::optional<tk::ScrollBarStyle> bar = std::nullopt);
    // The rule and the action row: `leading` from the left, `trailing` from the right edge
    // leftwards (its first button is the rightmost); one line at 480 points or more, else the
    // leading part on its own line and the trailing part 8 points below it. Returns what
    // `trailing` returned.
    template <class Leading, class Trailing>
    auto actions(Leading&& leading, Trailing&& trailing) {
        using R = std::invoke_result_t<Trailing&, tk::Ui&>;
        if constexpr (std::is_void_v<R>) {
            action_row(leading, [&](tk::Ui& ui) { trailing(ui); });
        } else {
            R result{};
            action_row(leading, [&](tk::Ui& ui) { result = trailing(ui); });
            return result;
        }
    }

private:
    void action_row(const std::function<void(tk::Ui&)>& leading, const std::function<void(tk::Ui&)>& trailing);
};

// Draws the close button (quiet, icon-only, the cross) with `label` as its tooltip and name; it
// takes keyboard focus when the description asks. True when activated in this frame.
bool dialog_close_button(const DialogWindow& window, tk::Ui& area, std::string_view label);

template <class T>
struct DialogResult {
    bool close_requested = false;
    T content{};
};
template <>
struct DialogResult<void> {
    bool close_requested = false;
};

namespace detail {
bool show_dialog(const DialogWindow& window, tk::Context& ctx, const std::function<void(DialogBody&)>& content);
}  // namespace detail

// Shows the dialog for this frame; `content` runs exactly once inside the card.
template <class Content>
auto dialog_window(const DialogWindow& window, tk::Context& ctx, Content&& content) {
    using R = std::invoke_result_t<Content&, DialogBody&>;
    DialogResult<R> out;
    if constexpr (std::is_void_v<R>) {
        out.close_requested = detail::show_dialog(window, ctx, [&](DialogBody& body) { content(body); });
    } else {
        out.close_requested = detail::show_dialog(window, ctx, [&](DialogBody& body) { out.content = content(body); });
    }
    return out;
}

// The space to add for a stated gap: max(gap − the region's vertical item spacing, 0), to the
// nearest 1/32 point.
float gap_space(const tk::Ui& ui, float gap);
void add_gap(tk::Ui& ui, float gap);

}  // namespace ui
