// The number field (dragged, stepped or typed into), the text field and the integer slider.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "korvel_ui/tk.hpp"
#include "tk/engine.hpp"

namespace ui::tk {

namespace {

// Cap on the decimals that are tried or rounded to: it stands in for a missing maximum and cuts a
// larger one.
constexpr std::size_t most_decimals = 16;
// Relative tolerance of `decimal_text`: around 1000 a text may be off by about 0.0019. Near zero
// the same number serves as an absolute bound.
constexpr double close_enough = 1.0 / (1 << 19);  // 2^-19
constexpr float edit_padding = 4;
constexpr float caret_width = 1.5f;

// What a number field keeps between frames under its id.
struct DragMemory {
    // The text field uses this memory too; there it tells that the field had the focus at the end
    // of its last frame.
    bool editing = false;
    std::string text;             // the text being typed
    std::size_t caret = 0;        // byte offsets into `text`, on character boundaries
    // Equal to `caret` when nothing is selected. Either of the two may be the smaller, so users
    // sort them first.
    std::size_t anchor = 0;       // the other end of the selection
    double drag_start = 0;        // the value when the drag began
    // The value is worked out afresh from `drag_start` and this sum, so rounding in one frame
    // never swallows a slow drag.
    float drag_points = 0;        // how far the pointer has moved since
};

// Steps back one byte, then over continuation bytes (10xxxxxx). In "aé" (61 C3 A9) offset 3 passes
// A9 and stops at C3, giving 1. Offset 0 stays 0.
std::size_t previous_boundary(const std::string& s, std::size_t at) {
    if (at == 0) return 0;
    --at;
    while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
    return at;
}

// The mirror of `previous_boundary`: in "aé" offset 1 passes A9 and gives 3. An offset at or past
// the end gives the size, so deleting there removes nothing.
std::size_t next_boundary(const std::string& s, std::size_t at) {
    if (at >= s.size()) return s.size();
    ++at;
    while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) ++at;
    return at;
}

// Reads the whole text or nothing: "12px" and an empty text give no value, which the caller takes
// as "leave the number alone".
std::optional<double> plain_number(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // `std::from_chars` accepts a leading minus but no plus, so a plus is taken off first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double v = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}

// The typing of one frame into a field being edited. Returns whether editing ends, and whether
// the typed number is taken (Enter) or dropped (Escape).
struct Typed {
    bool end = false;
    bool accept = false;
};

// Characters (code points) of UTF-8 text.
std::size_t characters(std::string_view s) {
    // Continuation bytes are not counted, so "é" is one character though it takes two bytes.
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// The longest start of UTF-8 text with at most `count` characters.
std::string_view first_characters(std::string_view s, std::size_t count) {
    // Stops at the lead byte of the character after the last wanted one, so the cut never splits a
    // character: two characters of "aéb" end at byte 3, after both bytes of "é".
    std::size_t at = 0, seen = 0;
    while (at < s.size()) {
        if ((static_cast<unsigned char>(s[at]) & 0xC0) != 0x80) {
            if (seen == count) break;
            ++seen;
        }
        ++at;
    }
    return s.substr(0, at);
}

// `limit`: the most characters the text may hold; typing and pasting insert only what fits.
Typed type_into(DragMemory& m, std::vector<InputEvent>& events, Context& ctx, std::optional<std::size_t> limit = std::nullopt) {
    // Used events are erased from the caller's list and the rest stay in their order for whoever
    // reads the input next. The caret and anchor must be within `m.text` on entry, because they go
    // straight into `erase` and `insert`.
    Typed out;
    auto selection = [&] { return std::pair{std::min(m.caret, m.anchor), std::max(m.caret, m.anchor)}; };
    auto erase_selection = [&] {
        auto [a, b] = selection();
        m.text.erase(a, b - a);
        m.caret = m.anchor = a;
        return a != b;
    };
    // The selection goes first so that its characters no longer count towards the limit: with a
    // limit of 5 and "ell" selected in "hello", 2 characters are held and 3 more fit.
    auto insert = [&](std::string_view s) {
        erase_selection();
        std::string clean;
        // Drops control characters such as tab and carriage return. The cast matters: where `char`
        // is signed, the bytes of a multi-byte character are negative and would be dropped as
        // well.
        for (char c : s)
            if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) clean += c;
        if (limit) {
            const std::size_t held = characters(m.text);
            // The text can already be longer than the limit, since the caller may set it; without
            // the test the unsigned subtraction would wrap to a huge allowance.
            clean = std::string(first_characters(clean, held >= *limit ? 0 : *limit - held));
        }
        m.text.insert(m.caret, clean);
        m.caret = m.anchor = m.caret + clean.size();
    };
    for (auto it = events.begin(); it != events.end();) {
        bool used = true;
        if (auto* t = std::get_if<TextEvent>(&*it)) {
            insert(t->text);
        } else if (auto* p = std::get_if<PasteEvent>(&*it)) {
            // Only the first line of a paste is taken. Without a newline `find` gives `npos`, and
            // `substr` then keeps everything.
            insert(std::string_view(p->text).substr(0, p->text.find('\n')));
        } else if (std::holds_alternative<CopyEvent>(*it) || std::holds_alternative<CutEvent>(*it)) {
            auto [a, b] = selection();
            // With nothing selected nothing is copied, but the event still counts as used.
            if (a != b) ctx.copy_text(m.text.substr(a, b - a));
            if (std::holds_alternative<CutEvent>(*it)) erase_selection();
        } else if (auto* k = std::get_if<KeyEvent>(&*it); k && k->pressed) {
            const bool shift = k->modifiers.shift;
            switch (k->key) {
            case Key::Enter: out = {true, true}; break;
            case Key::Escape: out = {true, false}; break;
            case Key::Backspace:
                if (!erase_selection()) {
                    const std::size_t from = previous_boundary(m.text, m.caret);
                    m.text.erase(from, m.caret - from);
                    m.caret = m.anchor = from;
                }
                break;
            case Key::Delete:
                if (!erase_selection()) m.text.erase(m.caret, next_boundary(m.text, m.caret) - m.caret);
                break;
            case Key::Home:
                m.caret = 0;
                // With Shift the anchor stays behind and the selection grows or shrinks; without
                // it the anchor follows the caret and the selection is gone.
                if (!shift) m.anchor = m.caret;
                break;
            case Key::End:
                m.caret = m.text.size();
                if (!shift) m.anchor = m.caret;
                break;
            case Key::ArrowLeft:
                m.caret = previous_boundary(m.text, m.caret);
                if (!shift) m.anchor = m.caret;
                break;
            case Key::ArrowRight:
                m.caret = next_boundary(m.text, m.caret);
                if (!shift) m.anchor = m.caret;
                break;
            case Key::A:
                if (k->modifiers.ctrl || k->modifiers.command) {
                    m.anchor = 0;
                    m.caret = m.text.size();
                } else {
                    // Letters enter the text through `TextEvent`, so a plain A key press has
                    // nothing to do here.
                    used = false;
                }
                break;
            case Key::Tab: used = false; break;  // moves the focus, which takes the number
            // Other plain keys are swallowed while typing, so they do not act elsewhere;
            // combinations with Ctrl, Alt or Command are left in the list.
            default: used = !k->modifiers.ctrl && !k->modifiers.alt && !k->modifiers.command; break;
            }
        } else {
            used = false;
        }
        it = used ? events.erase(it) : it + 1;
        // Events after Enter or Escape are not part of the typing and stay in the list.
        if (out.end) break;
    }
    return out;
}

}  // namespace

// Tries more and more decimals until the text reads back close enough to the value:
// 0.30000000000000004 fails as "0" and passes as "0.3". When no try passes, the text with the most
// decimals is returned, so 3.14159 with at most 2 gives "3.14".
std::string decimal_text(double value, std::size_t min_decimals, std::optional<std::size_t> max_decimals) {
    const std::size_t hi = std::min(max_decimals.value_or(most_decimals), most_decimals);
    // A minimum above the maximum gives way to it, so the loop runs at least once.
    const std::size_t lo = std::min(min_decimals, hi);
    // Room for the longest case: a sign, the 309 integer digits of the largest double, the point
    // and 16 decimals.
    char buffer[400];
    std::string text;
    for (std::size_t d = lo; d <= hi; ++d) {
        const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, static_cast<int>(d));
        text.assign(buffer, error == std::errc() ? end : buffer);
        float read = 0;
        std::from_chars(text.data(), text.data() + text.size(), read);
        const double r = read, a = std::fabs(r), b = std::fabs(value);
        // The second test is for values near zero, where the relative tolerance shrinks along with
        // the value: 1e-9 shows as "0" when no decimals are required.
        if (std::fabs(r - value) <= close_enough * std::max(a, b) || (a <= close_enough && b <= close_enough)) return text;
    }
    return text;
}

// Works on a copy of the field's memory in one of two modes, typing or dragging and stepping.
// Changes by the user go through `write`, which keeps the range and notes the change; the painting
// comes after, so it shows this frame's value.
Response Ui::drag_value(Id id, const DragValueSpec& spec, Vec2 size) {
    Context& c = *ctx_;
    DragMemory m = c.get_temp<DragMemory>(id).value_or(DragMemory{});
    // The bounds may come in either order, but `std::clamp` needs the lower one first.
    const double lo = std::min(spec.min, spec.max), hi = std::max(spec.min, spec.max);
    auto clamp = [&](double v) { return std::isnan(v) ? v : std::clamp(v, lo, hi); };
    auto format = [&](double v) { return spec.formatter ? spec.formatter(v, spec.min_decimals, spec.max_decimals) : decimal_text(v, spec.min_decimals, spec.max_decimals); };
    auto parse = [&](std::string_view t) { return spec.parser ? spec.parser(t) : plain_number(t); };

    // The value it is given is kept inside the range.
    double value = spec.get();
    if (const double inside = clamp(value); inside != value && !std::isnan(value)) {
        // This correction does not mark the response as changed. The value is read back because
        // the setter may store something other than what it was given.
        spec.set(inside);
        value = spec.get();
    }
    bool changed = false;
    auto write = [&](double v) {
        v = clamp(v);
        // Rejecting NaN and equal values keeps `changed` for real changes, so typing the same
        // number again reports nothing.
        if (std::isnan(v) || v == value) return;
        spec.set(v);
        value = spec.get();
        changed = true;
    };

    const Rect rect = allocate(size);
    // While it is being typed into, Enter and Space are the text's, not an activation.
    Response r = interact(rect, id, m.editing ? Sense{false, false, true} : Sense::click_and_drag(), Role::SpinButton, {});
    // Disabling the field drops the typed text without taking it.
    if (!r.enabled) m.editing = false;
    auto begin_edit = [&] {
        m.editing = true;
        // The prefix and suffix are left out so that the text can be parsed again. All of it is
        // selected, so the first typed character replaces it.
        m.text = format(value);
        m.anchor = 0;
        m.caret = m.text.size();
    };
    // A press elsewhere ends the typing, as the loss of focus does.
    if (m.editing && r.has_focus && c.pointer_->pressed_now[0] && c.pointer_->pos && !rect.contains(*c.pointer_->pos)) {
        c.surrender_focus(id);
        // `r` was filled before the focus went, so it is corrected by hand; the branch below then
        // takes the number in this same frame.
        r.has_focus = false;
    }
    if (m.editing) {
        if (!r.has_focus) {
            // Losing the focus takes the number as Enter does. Text that does not parse leaves the
            // value as it was.
            if (auto v = parse(m.text)) write(*v);
            m.editing = false;
        } else {
            const Typed typed = type_into(m, c.input_.events_, c);
            if (typed.end) {
                if (typed.accept)
                    if (auto v = parse(m.text)) write(*v);
                m.editing = false;
            }
        }
    } else if (r.enabled) {
        if (r.drag_started) {
            m.drag_start = value;
            m.drag_points = 0;
        }
        if (r.dragged) {
            m.drag_points += r.drag_delta.x;
            // With a speed of 0.01, one decimal and a start of 5, 3 points give 5.03, shown as
            // 5.0, and 6 points give 5.06, rounded to 5.1. Adding each frame's movement to the
            // rounded value would stay at 5.0.
            double v = m.drag_start + static_cast<double>(m.drag_points) * spec.speed;
            if (spec.max_decimals) {
                const double scale = std::pow(10.0, static_cast<double>(std::min(*spec.max_decimals, most_decimals)));
                v = std::round(v * scale) / scale;
            }
            write(v);
        } else if (r.clicked || r.keyboard_activated || (r.gained_focus && c.pointer_->active != id)) {
            // Focus that arrives without a press on this field, such as by keyboard, starts the
            // typing at once. A press does not, because it may still become a drag; only its click
            // does.
            begin_edit();
            c.request_focus(id);
        }
        if (r.has_focus && !m.editing) {
            // Presses are summed and written once: two up and one down in a frame make a single
            // step up.
            int steps = 0;
            for (Key up : {Key::ArrowUp, Key::ArrowRight})
                while (c.input_.consume_key({}, up)) ++steps;
            for (Key down : {Key::ArrowDown, Key::ArrowLeft})
                while (c.input_.consume_key({}, down)) --steps;
            if (steps) write(value + steps * spec.speed);
        }
        if (r.accessibility_steps) write(value + r.accessibility_steps * spec.speed);
    }
    if (changed) r.mark_changed();

    const Painter p = painter();
    const Galley shown = layout_text(m.editing ? m.text : spec.prefix + format(value) + spec.suffix, TextStyle::Body);
    if (m.editing) {
        p.rect(rect, CornerRadius::same(style_->widgets.active.corner_radius), style_->extreme_background, style_->selection_stroke, StrokeKind::Inside);
        const Painter inside = p.with_clip(rect.shrink(2));
        const float x0 = rect.min.x + edit_padding, y0 = rect.center().y - shown.size.y / 2;
        // Measures the text before a byte offset, so the offset must lie on a character boundary.
        auto x_at = [&](std::size_t at) { return x0 + ctx_->text_size(std::string_view(m.text).substr(0, at), TextStyle::Body).x; };
        if (m.caret != m.anchor) {
            const float a = x_at(std::min(m.caret, m.anchor)), b = x_at(std::max(m.caret, m.anchor));
            inside.rect_filled(Rect{{a, y0}, {b, y0 + shown.size.y}}, 0, style_->selection_fill);
        }
        inside.text({x0, y0}, shown, widget_text_colour(*style_, style_->widgets.active, true));
        const float cx = x_at(m.caret);
        inside.line({cx, y0}, {cx, y0 + shown.size.y}, Stroke{caret_width, widget_text_colour(*style_, style_->widgets.active, true)});
    } else {
        const WidgetVisuals& v = visuals_for(r);
        p.rect(rect, CornerRadius::same(v.corner_radius), v.optional_fill, v.outline, StrokeKind::Inside);
        p.with_clip(rect).text({rect.center().x - shown.size.x / 2, rect.center().y - shown.size.y / 2}, shown, widget_text_colour(*style_, v, enabled_));
    }
    // The last entry may belong to another widget, so it is filled in only when it carries this
    // id.
    if (!c.access_.empty() && c.access_.back().id == id) {
        c.access_.back().label = shown.text;
        c.access_.back().value = value;
    }
    // `m` is a local copy; a change made after this line would be lost by the next frame.
    c.insert_temp(id, m);
    return r;
}

Response Ui::text_edit(Id id, std::string& text, const TextEditSpec& spec) {
    Context& c = *ctx_;
    DragMemory m = c.get_temp<DragMemory>(id).value_or(DragMemory{});
    const float height = spec.height.value_or(std::max(style_->interact_height, ctx_->text_size("0", TextStyle::Body).y));
    const Rect rect = allocate({spec.width, height});
    // While it has the focus, Enter and Space are the text's, not an activation.
    const Sense sense = c.focused_ == id ? Sense{false, false, true} : Sense::clickable();
    Response r = interact(rect, id, sense, Role::TextInput, spec.hint);
    // The field's memory keeps the caret; the text itself is the caller's.
    if (!m.editing) m.text = text;
    // The caller replaced the text while it was being edited, so the old offsets mean nothing and
    // the caret goes to the end.
    if (m.text != text) {
        m.text = text;
        m.caret = m.anchor = text.size();
    }
    // Text taken over while not editing may be shorter than before, and an offset past its end
    // would make `erase` or `insert` throw.
    m.caret = std::min(m.caret, m.text.size());
    m.anchor = std::min(m.anchor, m.text.size());
    auto give_up_focus = [&] {
        c.surrender_focus(id);
        if (c.focus_reported_ == id) c.focus_reported_.reset();
        r.has_focus = false;
        r.lost_focus = true;
    };
    // A press elsewhere ends the typing, unless the focus came to the field in this very frame.
    if (r.has_focus && c.focus_before_ == id && c.pointer_->pressed_now[0] && c.pointer_->pos && !rect.contains(*c.pointer_->pos))
        give_up_focus();
    if (r.has_focus) {
        if (r.gained_focus || !m.editing) {
            // Fresh focus selects the whole text, so typing replaces it.
            m.anchor = 0;
            m.caret = m.text.size();
        }
        m.editing = true;
        const std::string before = m.text;
        const Typed typed = type_into(m, c.input_.events_, c, spec.char_limit);
        // Comparing texts rather than counting events means that moving the caret, or typing over
        // a selection with the same characters, is no change.
        if (m.text != before) {
            text = m.text;
            r.mark_changed();
        }
        // Enter and Escape act alike here: the caller's text has followed each frame of typing,
        // and Escape does not bring the earlier text back.
        if (typed.end) give_up_focus();
    }
    if (!r.has_focus) m.editing = false;

    const Painter p = painter();
    Stroke outline = r.has_focus ? style_->selection_stroke : visuals_for(r).outline;
    if (spec.error_border) outline = Stroke{1, *spec.error_border};
    p.rect(rect, CornerRadius::same(style_->widgets.inactive.corner_radius), spec.fill.value_or(style_->extreme_background), outline,
           StrokeKind::Inside);
    const Painter inside = p.with_clip(rect.shrink(2));
    const float x0 = rect.min.x + edit_padding;
    const Colour ink = spec.text_colour.value_or(widget_text_colour(*style_, style_->widgets.inactive, enabled_));
    if (text.empty() && !spec.hint.empty()) {
        const Galley hint = layout_text(spec.hint, TextStyle::Body);
        inside.text({x0, rect.center().y - hint.size.y / 2}, hint, style_->weak_text);
    }
    const Galley shown = layout_text(text, TextStyle::Body);
    // The height comes from a fixed sample, so the caret and the baseline stay put when the text
    // is empty.
    const float line = ctx_->text_size("0", TextStyle::Body).y;
    const float y0 = rect.center().y - line / 2;
    if (!text.empty()) inside.text({x0, y0}, shown, ink);
    if (r.has_focus) {
        auto x_at = [&](std::size_t at) { return x0 + ctx_->text_size(std::string_view(m.text).substr(0, at), TextStyle::Body).x; };
        if (m.caret != m.anchor) {
            const float a = x_at(std::min(m.caret, m.anchor)), b = x_at(std::max(m.caret, m.anchor));
            inside.rect_filled(Rect{{a, y0}, {b, y0 + line}}, 0, style_->selection_fill);
            // The selection fill has just covered the text, so it is drawn again on top.
            inside.text({x0, y0}, shown, ink);
        }
        const float cx = x_at(m.caret);
        inside.line({cx, y0}, {cx, y0 + line}, Stroke{caret_width, ink});
    }
    if (!c.access_.empty() && c.access_.back().id == id) c.access_.back().focused = r.has_focus;
    c.insert_temp(id, m);
    return r;
}

Response Ui::slider(Id id, std::int64_t& value, const SliderSpec& spec) {
    Context& c = *ctx_;
    const std::int64_t lo = std::min(spec.min, spec.max), hi = std::max(spec.min, spec.max);
    const float height = std::max(style_->interact_height, ctx_->text_size("0", TextStyle::Body).y);
    const Rect rect = allocate({spec.width, height});
    Response r = interact(rect, id, Sense::click_and_drag(), Role::Slider, {});
    // Taken before the clamp, so pulling an out-of-range value into the range is reported as a
    // change.
    const std::int64_t before = value;
    value = std::clamp(value, lo, hi);
    const float radius = height / 2.5f;
    // The knob's centre travels between these two, which keeps the knob inside the rectangle. A
    // slider too narrow for it has no travel and ignores the pointer, which also avoids a division
    // by zero.
    const float left = rect.min.x + radius, right = rect.max.x - radius;
    if (r.enabled && (r.pressed || r.dragged || r.clicked) && c.pointer_->pos && right > left) {
        const double t = std::clamp(static_cast<double>((c.pointer_->pos->x - left) / (right - left)), 0.0, 1.0);
        // Rounds to the nearest integer: in the range -5 to 5, a pointer at 0.26 of the way gives
        // -2.4, so -2.
        value = std::clamp(static_cast<std::int64_t>(std::llround(static_cast<double>(lo) + t * static_cast<double>(hi - lo))), lo, hi);
    }
    if (r.has_focus && r.enabled) {
        for (Key up : {Key::ArrowUp, Key::ArrowRight})
            while (c.input_.consume_key({}, up)) value = std::min(value + 1, hi);
        for (Key down : {Key::ArrowDown, Key::ArrowLeft})
            while (c.input_.consume_key({}, down)) value = std::max(value - 1, lo);
    }
    if (r.accessibility_steps) value = std::clamp(value + r.accessibility_steps, lo, hi);
    if (value != before) r.mark_changed();

    // Equal bounds would divide by zero, so the knob then rests at the left end.
    const double t = hi > lo ? static_cast<double>(value - lo) / static_cast<double>(hi - lo) : 0.0;
    // The knob follows the integer value and not the pointer: -2 in the range -5 to 5 puts it at
    // 0.3 of the way, even with the pointer at 0.26.
    const float x = static_cast<float>((1 - t) * left + t * right);
    const float cy = rect.center().y, half = spec.rail_height / 2;
    const Painter p = painter();
    const WidgetVisuals& v = visuals_for(r);
    p.rect_filled(Rect{{rect.min.x, cy - half}, {rect.max.x, cy + half}}, half, style_->widgets.inactive.solid_fill);
    // Ends at the knob's centre; the knob is painted afterwards and hides the rounded end.
    if (spec.trailing_fill) p.rect_filled(Rect{{rect.min.x, cy - half}, {x, cy + half}}, half, style_->selection_fill);
    p.circle_filled({x, cy}, radius, v.solid_fill);
    p.circle_stroke({x, cy}, radius, v.foreground);
    if (!c.access_.empty() && c.access_.back().id == id) c.access_.back().value = static_cast<double>(value);
    return r;
}

}  // namespace ui::tk
