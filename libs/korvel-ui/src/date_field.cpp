/*
 * Runs a date entry made of a text box and a calendar popup, with all lasting state in the
 * caller's DateField. Each frame, show() first takes the typed text, then reads it as a date, and
 * hands that date to the calendar; a day picked there is written back as text. The regional
 * formatter decides how text is read and written. Without one, typing still works with two fixed
 * forms, but the calendar is not offered.
 */
#include "korvel_ui/date_field.hpp"

#include "korvel_ui/date_calendar.hpp"
#include "korvel_ui/focus.hpp"
#include "korvel_ui/form_controls/widget_info.hpp"
#include "korvel_ui/helpers.hpp"
#include "korvel_ui/icons.hpp"
#include "korvel_ui/pieces.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"
#include "korvel_ui/widgets.hpp"

namespace ui::date_field {
namespace {

using localization::dates::Date;

constexpr std::string_view fallback_message = "Enter a valid date, such as 31 Oct 2026 or 2026-10-31";

// Returns a view into the caller's text, which must outlive it. Line breaks are not trimmed.
std::string_view trim_spaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Falls back to the day-month-year form without a formatter and also when the regional pattern
// cannot write the date.
std::string written(const std::shared_ptr<const localization::RegionalFormatter>& formatter, Date date) {
    if (formatter) {
        auto text = localization::dates::format_date(formatter->date_pattern(), date, formatter->numbers());
        if (text) return std::move(*text);
    }
    return localization::dates::format_day_month_year(date);
}

// Compares tags and not pointers, so a newly built formatter for the same region does not cause
// the text to be rewritten. Two missing formatters are equal; one missing is a difference.
bool same_format(const std::shared_ptr<const localization::RegionalFormatter>& a,
                 const std::shared_ptr<const localization::RegionalFormatter>& b) {
    if (!a || !b) return !a && !b;
    return a->tag() == b->tag();
}

// One press outside both rectangles is enough; releases do not count.
bool pressed_this_frame(const tk::Context& ctx, tk::Rect inside_a, tk::Rect inside_b) {
    for (const tk::InputEvent& event : ctx.input().raw_events())
        if (const auto* e = std::get_if<tk::PointerButtonEvent>(&event); e && e->pressed)
            if (!inside_a.contains(e->pos) && !inside_b.contains(e->pos)) return true;
    return false;
}

bool escape_pressed(const tk::Context& ctx) {
    for (const tk::InputEvent& event : ctx.input().raw_events())
        if (const auto* e = std::get_if<tk::KeyEvent>(&event); e && e->pressed && e->key == tk::Key::Escape) return true;
    return false;
}

}  // namespace

// With a formatter just its own pattern counts, and its error text goes to the caller. The two
// fixed forms are tried solely when there is no formatter.
std::expected<Date, std::string> parse(const DateField& field) {
    if (field.formatter) {
        auto date = localization::dates::parse_date(field.formatter->date_pattern(), field.text, field.formatter->numbers());
        if (!date) return std::unexpected(std::move(date.error().text));
        return *date;
    }
    std::string_view text = trim_spaces(field.text);
    if (auto date = localization::dates::read_day_month_year(text)) return *date;
    if (auto date = localization::dates::read_iso_date(text)) return *date;
    return std::unexpected(std::string(fallback_message));
}

// Sets text and date together so that they cannot disagree after a pick or a change of format.
void write(DateField& field, Date date) {
    field.text = written(field.formatter, date);
    field.date = date;
}

void sync_format(DateField& field, const std::shared_ptr<const localization::RegionalFormatter>& current) {
    // The text is not rewritten under the user's cursor; the new format waits until a call finds
    // the field without focus.
    if (field.editing || same_format(field.formatter, current)) return;
    // Has to happen before the formatter is replaced, since the text is still in the old format.
    // Going from a day-first to a month-first pattern, 03/04/2026 is read as 3 April and rewritten
    // as 04/03/2026.
    auto parsed = parse(field);
    // Text that cannot be read stays as typed together with the old formatter, and a later call
    // tries again. An empty text takes the new formatter and stays empty.
    if (!parsed && !field.text.empty()) return;
    field.formatter = current;
    if (parsed) write(field, *parsed);
}

std::string example(const DateField& field) {
    using namespace std::chrono;
    // A day above 12 cannot be mistaken for a month, so the example shows the order of the parts.
    return written(field.formatter, Date{year(2026), month(10), day(31)});
}

// Returns true when the text was edited or a day was picked. The caller's field carries the
// popup's state from one frame to the next.
bool show(DateField& field, tk::Ui& ui) {
    tk::Context& ctx = ui.ctx();
    const theme::Palette& p = theme::palette(ui);
    const tk::Id field_id = ui.id().with("date-field");
    const float width = ui.available().width();
    bool changed = false;

    // 1. The frame and the text.
    Frame frame;
    frame.stroke = tk::Stroke{1, p.text_secondary};
    frame.inner_margin = Margin::same(1);
    frame.radius = Corners::same(6);
    frame.fill = p.surface;
    const auto shown = framed(ui, frame, [&](tk::Ui& inner) {
        // The row is 2 points narrower than the width, which leaves room for the frame's 1-point
        // margin on each side.
        date_field_row(inner, width, [&](tk::Ui& row) {
            // The calendar button lies over the row's right end, beside the text.
            const pieces::CalendarFieldResponse edit = pieces::calendar_field(row, field_id.with("text"), field.text);
            changed = edit.changed;
            field.editing = edit.focused;
        });
    });
    const tk::Rect field_rect = shown.response.rect;
    const auto pointer = ctx.input().pointer();
    field.hovered = pointer && field_rect.contains(*pointer);
    if (field.hovered) ui.painter().rect(field_rect, tk::CornerRadius::same(6), tk::transparent, tk::Stroke{2, p.accent}, tk::StrokeKind::Inside);

    // 2. The typed date; a text that does not read keeps the last one.
    if (auto parsed = parse(field)) field.date = *parsed;

    // 3. The calendar needs the regional formats and a date.
    const auto value = CalendarDate::from(field.date);
    // Clearing both flags keeps the popup from reappearing by itself once a formatter and a date
    // are there again.
    if (!field.formatter || !value) {
        field.open = false;
        field.popup_shown = false;
        return changed;
    }

    // 4, 5. The calendar button.
    const tk::Id button_id = field_id.with("calendar");
    // A 40 by 32 point area at the right end, 1 point inside the frame's edge.
    const tk::Rect button_rect{{field_rect.max.x - 41, field_rect.min.y}, {field_rect.max.x - 1, field_rect.min.y + 32}};
    const tk::Response button = ui.interact(button_rect, button_id, tk::Sense::clickable());
    form_controls::widget_info(ui, button, [&] {
        return tk::WidgetInfo::of(tk::WidgetKind::Button, button.enabled, text(ui, localization::UiMessage::text("ui-open-calendar")));
    });
    paint_icon(ui.painter(), Icon::ChevronDown, button_rect.center() - tk::Vec2{10, 10}, p.text, 20);
    if (focus_input_mode(ui, button))
        ui.painter().rect(button_rect, tk::CornerRadius::same(6), tk::transparent, tk::Stroke{2, p.accent}, tk::StrokeKind::Inside);
    if (button.activated()) {
        field.open = !field.open;
        // The calendar keeps its month under the button's id. Forgetting it on opening makes the
        // calendar start at the field's date and not at the month last browsed.
        if (field.open) date_calendar::forget_month(ctx, button_id);
    }

    // 6, 7. The popup with the calendar, below the button and extending to its left.
    std::optional<CalendarDate> picked;
    bool drawn = false;
    // Escape closes the popup, as it does every pop-up.
    const bool escape = escape_pressed(ctx);
    if (field.open && escape) field.open = false;
    if (field.open) {
        tk::FloatingSpec spec;
        // The button's id in the name keeps the popups of several date fields apart.
        spec.name = "popup-" + std::to_string(button_id.value);
        spec.position = {button_rect.max.x, button_rect.max.y + 4};
        spec.pivot = {1, 0};
        spec.constrain = ctx.screen_rect();
        // The calendar's width plus the 10-point margin on both sides.
        spec.exact_width = date_calendar::limits::width + 20;
        spec.style = std::make_shared<const tk::Style>(ui.style());
        // The request borrows the formatter's raw pointer; field.formatter keeps it alive while
        // the popup is drawn.
        const date_calendar::DateCalendarRequest request{
            button_id, field.formatter.get(), *value, local_today(), {limits::first_year, limits::last_year}};
        const tk::Response popup = ctx.floating(spec, [&](tk::Ui& area) {
            Frame surface;
            surface.inner_margin = Margin::same(10);
            surface.radius = Corners::same(10);
            surface.fill = p.surface;
            framed(area, surface, [&](tk::Ui& inner) { picked = date_calendar::show(request, inner); });
        });
        drawn = true;
        // The button's rectangle is left out of the outside test below because the button toggles
        // the popup itself; otherwise a press could close the popup and the click then open it
        // again.
        field.popup_rect = popup.rect;
        // A press outside the popup and the button closes it.
        if (pressed_this_frame(ctx, popup.rect, button_rect)) field.open = false;
    }
    // 8. What the caller may treat as the popup's own.
    const bool was_shown = field.popup_shown;
    field.popup_shown = drawn;

    // 9. A picked day becomes the text.
    if (picked) {
        // Picking the day already set also returns true. The popup closes and the focus goes to
        // the text, so typing can go on from there.
        write(field, picked->date());
        field.open = false;
        ctx.request_focus(field_id.with("text"));
        return true;
    }
    // 10. Escape that took the popup away gives the focus back to the calendar button; an Escape
    // meant for anything else leaves the focus where it is.
    if (!drawn && escape && was_shown) ctx.request_focus(button_id);
    return changed;
}

}  // namespace ui::date_field
