/*
 * Stores calendar dates as single 32-bit numbers and draws a month grid from which a day can be
 * picked. The drawing runs anew each frame; what lasts between frames is the month shown, kept as
 * a packed date in the context's temporary data under the request's id. The month steps change
 * that month before it is stored and before the grid is built, so a click on an arrow shows in the
 * same frame. The packed number also gives each day cell its id.
 */
#include "korvel_ui/date_calendar.hpp"

#include <time.h>

#include <chrono>

#include "korvel_ui/button.hpp"
#include "korvel_ui/focus.hpp"
#include "korvel_ui/form_controls/headings.hpp"
#include "korvel_ui/form_controls/widget_info.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"

namespace ui {

namespace {

namespace chr = std::chrono;
using localization::dates::Date;

constexpr int min_year = -32767;
constexpr int max_year = 32767;

bool leap(int year) { return chr::year(year).is_leap(); }

unsigned days_in(int year) { return leap(year) ? 366 : 365; }

}  // namespace

// Packs the year from bit 13 up, the day of the year in bits 4 to 12 and the leap flag in bit 0.
// 31 October 2026 is day 304 of a common year: 2026 * 8192 + 304 * 16 + 0 = 16601856. Dates that
// do not exist, such as 30 February, give no value.
std::optional<CalendarDate> CalendarDate::from(Date date) {
    if (!date.ok()) return std::nullopt;
    const int y = static_cast<int>(date.year());
    if (y < min_year || y > max_year) return std::nullopt;
    const auto ordinal = (chr::sys_days(date) - chr::sys_days(chr::year(y) / chr::January / 1)).count() + 1;
    const std::uint32_t packed = (static_cast<std::uint32_t>(y) << 13) | (static_cast<std::uint32_t>(ordinal) << 4) |
                                 (leap(y) ? 1u : 0u);
    return CalendarDate(packed);
}

std::optional<CalendarDate> CalendarDate::from_ymd(int year, unsigned month, unsigned day) {
    if (year < min_year || year > max_year) return std::nullopt;
    return from(Date{chr::year(year), chr::month(month), chr::day(day)});
}

// Accepts just the numbers that from() can produce, so a stored value that is damaged or foreign
// is dropped. Day 366 of 2026 fails, as does a leap flag that disagrees with the year.
std::optional<CalendarDate> CalendarDate::from_packed(std::uint32_t packed) {
    const int y = static_cast<std::int32_t>(packed) >> 13;
    const unsigned ordinal = (packed >> 4) & 0x1FF;
    const unsigned flags = packed & 0xF;
    if (y < min_year || y > max_year || ordinal < 1 || ordinal > days_in(y) || flags != (leap(y) ? 1u : 0u))
        return std::nullopt;
    return CalendarDate(packed);
}

// The shift is done on the signed value so that years before 0 keep their sign.
int CalendarDate::year() const { return static_cast<std::int32_t>(packed_) >> 13; }

Date CalendarDate::date() const {
    const unsigned ordinal = (packed_ >> 4) & 0x1FF;
    // The day of the year counts from 1, hence the subtraction: day 1 is 1 January itself.
    return Date{chr::sys_days(chr::year(year()) / chr::January / 1) + chr::days(ordinal - 1)};
}

unsigned CalendarDate::month() const { return static_cast<unsigned>(date().month()); }
unsigned CalendarDate::day() const { return static_cast<unsigned>(date().day()); }

// Counts from Monday = 0 to Sunday = 6, the numbering that grid_days() and the weekday header rely
// on. 31 October 2026, a Saturday, gives 5.
unsigned CalendarDate::weekday() const { return chr::weekday(chr::sys_days(date())).iso_encoding() - 1; }

// The result can be dereferenced unchecked: the year and month come from a valid date, and every
// month has a day 1.
CalendarDate CalendarDate::first_of_month() const { return *from_ymd(year(), month(), 1); }

std::optional<CalendarDate> CalendarDate::add_days(int days) const {
    return from(Date{chr::sys_days(date()) + chr::days(days)});
}

// Gives the first day of the target month, so the length of the month cannot matter.
std::optional<CalendarDate> CalendarDate::add_months(int months) const {
    // Months are counted from January of year 0. One month before January 2026 is 2026 * 12 + 0 -
    // 1 = 24311, which splits into year 2025 and month 12.
    const long index = static_cast<long>(year()) * 12 + static_cast<long>(month()) - 1 + months;
    // Rounds down for negative counts too, where plain division would round towards zero: -1
    // becomes year -1, and the next line then gives month 12.
    const long y = index >= 0 ? index / 12 : -((-index + 11) / 12);
    const long m = index - y * 12 + 1;
    if (y < min_year || y > max_year) return std::nullopt;
    return from_ymd(static_cast<int>(y), static_cast<unsigned>(m), 1);
}

// Today in the computer's local time zone, or nothing when the clock or the conversion fails. The
// year is checked as a long before it is narrowed.
std::optional<CalendarDate> local_today() {
    const time_t now = time(nullptr);
    struct tm local {};
    if (now == static_cast<time_t>(-1) || !localtime_r(&now, &local)) return std::nullopt;
    if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday < 1) return std::nullopt;
    const long year = static_cast<long>(local.tm_year) + 1900;
    if (year < min_year || year > max_year) return std::nullopt;
    return CalendarDate::from_ymd(static_cast<int>(year), static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday));
}

namespace date_calendar {

namespace {

using localization::UiMessage;

struct Colours {
    tk::Colour primary, secondary, accent, soft, hover, pressed, separator;
};

Colours colours(const theme::Palette& p) {
    return {p.text, p.text_secondary, p.accent, p.tint, p.tint_strong, p.tint_pressed, p.border};
}

// Both ends of the range are included.
bool in_years(int year, std::pair<int, int> years) { return year >= years.first && year <= years.second; }

// An icon-only quiet button in a square of the calendar; true when activated.
bool step_button(tk::Ui& ui, tk::Rect square, tk::Id id, Icon icon, std::string_view message) {
    bool activated = false;
    ui.child(square, tk::Direction::LeftToRight, [&](tk::Ui& cell) {
        Button b;
        // The message is not drawn on the button; it serves as its tooltip and its widget
        // information.
        b.label = text(cell, UiMessage::text(message));
        b.id = id;
        b.icon_only = true;
        b.variant = ButtonVariant::Quiet;
        b.icon = icon;
        activated = b.show(cell).activated();
    });
    return activated;
}

// Without regional formats, or when the label cannot be formatted, the name is empty.
std::string day_name(const localization::RegionalFormatter* regional, CalendarDate d) {
    if (!regional) return {};
    auto label = localization::dates::format_day_label(*regional, d.date());
    return label ? std::move(*label) : std::string();
}

// One day cell (step 8 of a frame); true when it was activated.
bool day_cell(tk::Ui& ui, const DateCalendarRequest& request, const localization::dates::RegionalDates* labels,
              const Colours& c, tk::Rect cell, CalendarDate d, CalendarDate shown, bool first_display) {
    // The id follows the date and not the cell's position, so a day seen in two neighbouring
    // months' grids has the same id in both.
    const tk::Id id = request.id.with(static_cast<std::uint64_t>(d.packed()));
    const bool is_value = d == request.value;
    const tk::Response r = ui.interact(cell, id, tk::Sense::clickable());
    form_controls::widget_info(ui, r, [&] { return tk::WidgetInfo::of(tk::WidgetKind::Button, r.enabled, day_name(request.regional, d), is_value); });
    const tk::Painter painter = ui.painter();
    if (painter.clip().intersect(cell).is_positive()) {
        const bool in_month = d.year() == shown.year() && d.month() == shown.month();
        // The chosen day keeps the accent colour even when it lies outside the month shown.
        const tk::Colour colour = is_value ? c.accent : in_month ? c.primary : c.secondary;
        std::optional<tk::Colour> fill;
        if (r.pressed)
            fill = c.pressed;
        else if (r.hovered)
            fill = is_value ? c.hover : c.soft;
        else if (is_value)
            fill = c.soft;
        if (fill) painter.rect_filled(cell, 6, *fill);
        const float cy = cell.center().y;
        if (is_value) painter.rect_filled(tk::Rect{{cell.min.x, cy - 8}, {cell.min.x + 3, cy + 8}}, 1, colour);
        const std::string number = labels ? labels->day_labels[d.day() - 1] : std::to_string(d.day());
        const tk::Galley g = ui.layout(number, tk::TextFormat{14, tk::FontFamily::proportional()});
        painter.text(cell.center() - g.size * 0.5f, g, colour);
        // The negative shrink widens the 32-point cell to 36, which still fits the 40-point
        // spacing of the grid.
        if (focus_input_mode(ui, r)) painter.rect_stroke(cell.shrink(-2), 6, tk::Stroke{2, c.accent});
    }
    // Stands outside the clip test, so the chosen day gets the focus even when its cell is not
    // painted.
    if (first_display && is_value) ui.ctx().request_focus(id);
    return r.activated();
}

}  // namespace

std::vector<CalendarDate> grid_days(CalendarDate shown, std::uint8_t first_weekday) {
    const CalendarDate first = shown.first_of_month();
    // Days to step back from the 1st to the start of its week; the added 7 keeps the difference
    // from going below zero. 1 October 2026 is a Thursday (3): a Monday start (0) gives 3 and 28
    // September, a Sunday start (6) gives 4 and 27 September.
    const int back = static_cast<int>((first.weekday() + 7 - first_weekday % 7) % 7);
    const CalendarDate start = first.add_days(-back).value_or(first);
    std::vector<CalendarDate> days;
    days.reserve(42);
    for (int i = 0; i < 42; ++i) {
        auto d = start.add_days(i);
        // At the very end of the supported years the grid holds fewer than 42 days, so callers
        // must go by its size.
        if (!d) break;
        days.push_back(*d);
    }
    return days;
}

std::optional<CalendarDate> show(const DateCalendarRequest& request, tk::Ui& ui) {
    tk::Context& ctx = ui.ctx();
    const tk::Rect area = ui.allocate({limits::width, limits::height});
    const float x0 = area.min.x, y0 = area.min.y, x1 = area.max.x;
    const Colours c = colours(theme::palette(ui));

    // 1. The month shown: the remembered one, else the value's.
    bool first_display = false;
    std::optional<CalendarDate> remembered;
    if (auto packed = ctx.get_temp<std::uint32_t>(request.id)) remembered = CalendarDate::from_packed(*packed);
    CalendarDate shown = remembered.value_or(request.value.first_of_month());
    // Without a usable remembered month the calendar counts as newly opened, and day_cell() then
    // gives the focus to the chosen day. Step 4 stores the month, so later frames leave the focus
    // alone.
    if (!remembered) first_display = true;

    // 2, 3. Month steps, absent where they would leave the dates or the years.
    if (auto previous = shown.add_months(-1); previous && in_years(previous->year(), request.years))
        if (step_button(ui, {{x0 + 8, y0 + 12}, {x0 + 40, y0 + 44}}, request.id.with("previous"), Icon::ChevronLeft, "ui-previous-month"))
            shown = *previous;
    // Starts from the month that the backward step may just have set.
    if (auto next = shown.add_months(1); next && in_years(next->year(), request.years))
        if (step_button(ui, {{x0 + 272, y0 + 12}, {x0 + 304, y0 + 44}}, request.id.with("next"), Icon::ChevronRight, "ui-next-month"))
            shown = *next;

    // 4. Remembered every frame.
    ctx.insert_temp<std::uint32_t>(request.id, shown.packed());

    const tk::Painter painter = ui.painter();
    // 5. The title.
    std::string title;
    if (request.regional)
        if (auto t = localization::dates::format_month_title(*request.regional, shown.year(), shown.month())) title = std::move(*t);
    const tk::Galley title_galley = ui.layout(title, tk::TextFormat{16, tk::FontFamily::named(std::string(form_controls::semibold_family))});
    painter.text(tk::Vec2{(x0 + x1) / 2, y0 + 28} - title_galley.size * 0.5f, title_galley, c.primary);

    // 6. The weekday header from the week start.
    std::optional<localization::dates::RegionalDates> regional_dates;
    if (request.regional) regional_dates = request.regional->calendar_dates();
    // Points into regional_dates, which therefore has to live until the grid is drawn. When it is
    // null, the week starts on Monday, the header is blank and the days show plain numbers.
    const localization::dates::RegionalDates* labels = regional_dates ? &*regional_dates : nullptr;
    const std::uint8_t first_weekday = labels ? labels->first_weekday : 0;
    for (int k = 0; k < 7; ++k) {
        // Wraps round the week: with a Sunday start (6), column 0 takes label 6 and column 1 takes
        // label 0.
        const std::size_t weekday = static_cast<std::size_t>((first_weekday + k) % 7);
        const std::string label = labels ? labels->weekday_labels[weekday] : std::string();
        const tk::Galley g = ui.layout(label, tk::TextFormat{12, tk::FontFamily::proportional()});
        // Column k is centred on 36 + 40k, the middle of the 32-point cells that start at 20 +
        // 40k.
        painter.text(tk::Vec2{x0 + 36 + 40.0f * k, y0 + 72.5f} - g.size * 0.5f, g, c.secondary);
    }

    // 7, 8. The grid.
    std::optional<CalendarDate> picked;
    const std::vector<CalendarDate> days = grid_days(shown, first_weekday);
    for (std::size_t i = 0; i < days.size(); ++i) {
        const float col = static_cast<float>(i % 7), row = static_cast<float>(i / 7);
        const tk::Rect cell = tk::Rect::from_min_size({x0 + 20 + 40 * col, y0 + 88 + 40 * row}, {32, 32});
        // The loop goes on after a pick because the remaining cells still have to be drawn in this
        // frame.
        if (day_cell(ui, request, labels, c, cell, days[i], shown, first_display)) picked = days[i];
    }

    // 9. The separator and the outline.
    painter.rect_filled({{x0 + 16, y0 + 336}, {x0 + 296, y0 + 337}}, 0, c.separator);
    painter.rect(area, tk::CornerRadius::same(10), tk::transparent, tk::Stroke{1, c.secondary}, tk::StrokeKind::Inside);

    // 10. Today, unless a day was picked.
    if (!picked && request.today && in_years(request.today->year(), request.years)) {
        ui.child({{x0 + 16, y0 + 344}, {x0 + 296, y0 + 376}}, tk::Direction::LeftToRight, [&](tk::Ui& row) {
            Button b;
            b.label = text(row, UiMessage::text("ui-today"));
            b.id = request.id.with("today");
            // As wide as the row itself (296 - 16); a label too long for it is elided.
            b.min_width = 280;
            b.elide = true;
            b.variant = ButtonVariant::Quiet;
            if (b.show(row).activated()) picked = request.today;
        });
    }
    return picked;
}

// Makes the next show() start again at the month of the request's value, with the focus on that
// day.
void forget_month(tk::Context& ctx, tk::Id id) { ctx.remove_temp<std::uint32_t>(id); }

}  // namespace date_calendar
}  // namespace ui
