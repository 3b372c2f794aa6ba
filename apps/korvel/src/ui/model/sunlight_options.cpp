/*
 * Draws the study date and time with their slider, playback and status, and turns edits into
 * sunlight commands. `show` runs from top to bottom: it brings the texts to the current regional
 * format, refills them when the study instant has moved, draws the fields, and sends typed or slid
 * times through `apply_typed_time`, which parses both texts before it issues a command. The texts,
 * the last error and the playback cache sit in one `SunlightPanelState` that these steps share.
 * `status_text` empties them when the sunlight generation changes, and the next `show` fills them
 * again.
 */
#include "ui/model/sunlight_options.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "korvel_app/application/application.hpp"
#include "korvel_l10n/dates.hpp"
#include "korvel_sun/sun.hpp"
#include "korvel_ui/button.hpp"
#include "korvel_ui/floating_panel.hpp"
#include "korvel_ui/focus.hpp"
#include "korvel_ui/form_controls/labelled_row.hpp"
#include "korvel_ui/icons.hpp"
#include "korvel_ui/pieces.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"
#include "korvel_ui/tooltip.hpp"
#include "ui/model/compass.hpp"
#include "ui/model/resolution.hpp"
#include "ui/shell/status.hpp"

namespace ui::model::sunlight_options {

namespace {
constexpr float rail_height = 4;
constexpr float slider_height = 20;
constexpr float knob_stroke = 2;
}  // namespace

// Lets the toolkit's slider handle the input under a local style, then paints a knob of its own on
// top. The slider works on a signed 64-bit copy, which is written back to `value` after it has
// run.
tk::Response time_slider(tk::Ui& ui, std::uint32_t& value, std::uint32_t min, std::uint32_t max) {
    const theme::Palette& p = theme::palette(ui);
    tk::Response r;
    ui.scope([&](tk::Ui& scope) {
        scope.style_scope(
            [&](tk::Style& s) {
                s.interact_height = slider_height;
                s.selection_fill = p.accent;
                s.widgets.inactive.solid_fill = p.text_secondary;
            },
            [&](tk::Ui& styled) {
                std::int64_t v = value;
                r = styled.slider(styled.next_auto_id(), v, tk::SliderSpec{min, max, styled.available().width(), rail_height, true});
                value = static_cast<std::uint32_t>(v);
            });
    });
    // The knob, over the slider's own at the same place.
    const tk::Rect rect = r.rect;
    // At the slider's height of 20 the radius is 8, so the knob's centre runs from 8 points inside
    // the left edge to 8 points inside the right one and the knob never leaves the rectangle.
    const float radius = rect.height() / 2.5f;
    // Computed in double, so a value below `min` gives a negative number that clamps to 0 instead
    // of an unsigned wrap. An empty range puts the knob at the left end and avoids dividing by
    // zero.
    const double t = max > min ? std::clamp((static_cast<double>(value) - min) / (static_cast<double>(max) - min), 0.0, 1.0) : 0.0;
    const float x = static_cast<float>((1 - t) * (rect.min.x + radius) + t * (rect.max.x - radius));
    const tk::Painter painter = ui.painter();
    painter.circle_filled({x, rect.center().y}, radius, p.surface);
    painter.circle_stroke({x, rect.center().y}, radius, tk::Stroke{knob_stroke, p.accent});
    if (focus_input_mode(ui, r)) paint_focus_ring(painter, rect, p.accent);
    return r;
}

// Converts by way of the minute of the day: the text is parsed with the table it was written in,
// and that minute indexes the new table. 13:30 becomes 13 × 60 + 30 = 810, and the text becomes
// entry 810 of the new table.
void refresh_time_text(TimeEntry& entry, std::shared_ptr<const localization::RegionalFormatter> current) {
    if (entry.time_editing || !current) return;
    // Only an empty text can adopt a format here; a text with no known format stays as it is,
    // since there is no table to read it with.
    if (!entry.time_format) {
        if (entry.time_text.empty()) entry.time_format = std::move(current);
        return;
    }
    // Formatters are compared by tag and not by pointer, so another formatter object for the same
    // region rewrites nothing.
    if (entry.time_format->tag() == current->tag()) return;
    const auto time = localization::dates::parse_time(entry.time_format->time_table(), entry.time_text);
    if (!time) {
        // A text that does not read keeps the format it was written in.
        if (entry.time_text.empty()) entry.time_format = std::move(current);
        return;
    }
    const std::size_t minute = static_cast<std::size_t>(time->hour) * 60 + time->minute;
    // The table is taken before the move, because `current` is null afterwards.
    const localization::dates::TimeTable table = current->time_table();
    entry.time_format = std::move(current);
    if (minute < table.texts().size()) entry.time_text = table.texts()[minute];
}

std::string minute_label(const localization::dates::TimeTable& table, std::size_t minute, std::string_view literal) {
    const auto& texts = table.texts();
    return minute < texts.size() ? texts[minute] : std::string(literal);
}

namespace {

namespace app_ns = korvel_app::application;
namespace commands = app_ns::commands;
namespace action = app_ns::sunlight_action;
using localization::UiMessage;

// Where the rows stand below the origin.
namespace row {
// Offsets in points from the origin passed to `show`. `place` can only move downwards, so a row
// whose predecessor grew past its offset follows directly below it instead of overlapping.
constexpr float date_label = 68, date_field = 88, time_label = 144, time_row = 164, slider = 212, minute_labels = 240,
                time_options = 272, location = 312, end = 344;
}  // namespace row
constexpr float minute_strip_height = 17;
constexpr float block_gap = 8;

std::string message(const tk::Ui& ui, std::string_view id) { return text(ui, UiMessage::text(id)); }

// A local calendar date and its minute of the day.
struct LocalMinute {
    localization::dates::Date date{};
    std::uint32_t minute = 0;
};

// Splits an instant into date and minute at the given offset, dropping the seconds. Gives nothing
// when the conversion fails or the year lies outside 1901 to 2099.
std::optional<LocalMinute> from_instant(std::int64_t instant, std::int32_t offset) {
    const auto local = korvel_sun::instant_to_local(instant, offset);
    if (!local) return std::nullopt;
    // Flooring, not truncating, keeps the remainder positive before 1970: one second before the
    // epoch is 1969-12-31 with 86399 seconds, thus minute 1439.
    const auto days = std::chrono::floor<std::chrono::days>(*local);
    const localization::dates::Date date{days};
    if (int(date.year()) < 1901 || int(date.year()) > 2099) return std::nullopt;
    const auto seconds = (*local - days).count();
    return LocalMinute{date, static_cast<std::uint32_t>(seconds / 60)};
}

std::optional<LocalMinute> from_clock(const std::optional<korvel_app::reader::LocalDateTime>& clock) {
    if (!clock) return std::nullopt;
    const localization::dates::Date date{std::chrono::year{clock->year}, std::chrono::month{clock->month}, std::chrono::day{clock->day}};
    // Rejects dates that do not exist, such as 31 April.
    if (!date.ok()) return std::nullopt;
    return LocalMinute{date, static_cast<std::uint32_t>(clock->hour) * 60 + clock->minute};
}

// The study instant through the offset, else the local clock.
std::optional<LocalMinute> local_now(const app_ns::Application& app, std::int32_t offset) {
    // An instant that `from_instant` turns down, for example one in 2100, falls through to the
    // clock as if no instant were set.
    if (app.sunlight.instant_utc)
        if (auto local = from_instant(*app.sunlight.instant_utc, offset)) return local;
    return from_clock(app.sunlight.frame_local_time);
}

std::shared_ptr<const localization::RegionalFormatter> current_formats(const tk::Ui& ui) {
    return localization::regional_formatter_in(ContextLocalization(ui.ctx()));
}

// Without a formatter the table is a default one, so users of the table compare the minute with
// its size before indexing.
localization::dates::TimeTable table_of(const std::shared_ptr<const localization::RegionalFormatter>& formats) {
    return formats ? formats->time_table() : localization::dates::TimeTable{};
}

// Adds the space up to `target` below the origin (in 1/32 points), nothing when already there.
void place(tk::Ui& ui, float origin, float target) {
    // An empty `next_rect` gives the current vertical position. With the origin at 100, a target
    // of 88 and the position at 170, 18 points are added.
    const float d = origin + target - ui.next_rect({0, 0}).min.y;
    if (d > 0) ui.add_space(std::round(d * 32) / 32);
}

void section_label(tk::Ui& ui, std::string_view id) {
    ui.label(ui.label_layout(message(ui, id), tk::TextFormat{12, tk::FontFamily::proportional()}), theme::palette(ui).text_secondary);
}

std::string failure_text(const tk::Ui& ui, const korvel_app::failure::Failure& failure) {
    return localization::failure_text_in(ContextLocalization(ui.ctx()), ui::status::shown(failure));
}

void note(tk::Ui& ui, std::string_view id) {
    ui.label(ui.label_layout(message(ui, id), ui.ctx().format_of(tk::TextStyle::Small), tk::TextWrap{ui.available().width()}),
             theme::palette(ui).text_secondary);
}

}  // namespace

namespace detail {
SunlightPanelState& state_of(ShellContext& context) {
    // One scratch state per thread, shared by every context without a state of its own. Being
    // static, it keeps the returned reference valid and its contents last from one call to the
    // next.
    static thread_local SunlightPanelState unkept;
    return context.sunlight ? *context.sunlight : unkept;
}
}  // namespace detail
using detail::state_of;

// Needs a supported offset and a date that reads; without either the answer is no and the cache is
// left alone. The cache holds a single pair, so the sun is computed again only when the date or
// offset differs from the last one, or after `status_text` has emptied the cache.
bool playback_available(SunlightPanelState& state, const app_ns::Application& app) {
    const auto offset = app_ns::sunlight::solar_state(app.sunlight);
    const auto date = date_field::parse(state.date);
    if (!offset || !date) return false;
    PlaybackCache& cache = state.playback;
    if (cache.available && cache.date == *date && cache.offset == *offset) return *cache.available;
    cache.date = *date;
    cache.offset = *offset;
    cache.available = app_ns::sunlight::sun_for_instant(app.sunlight, *date).has_value();
    return *cache.available;
}

bool playback(ShellContext& context, std::int32_t offset, tk::Ui& ui) {
    SunlightPanelState& state = state_of(context);
    app_ns::Application& app = context.app;
    bool changed = false;
    ui.style_scope([](tk::Style& s) { s.item_spacing.x = 16; }, [&](tk::Ui& row) {
        tk::TextEditSpec spec;
        // 48 points are kept free for the spacing and the button; in a narrow panel the field
        // still gets 80.
        spec.width = std::max(row.available().width() - 48, 80.0f);
        const tk::Response field = row.text_edit(tk::Id::from("sunlight-time"), state.time.time_text, spec);
        // Read in the next frame by `refresh_time_text`, and by the refill in `show`, both of
        // which leave the text alone while the field has the focus.
        state.time.time_editing = field.has_focus;
        changed = field.changed;
        const bool running = app.sunlight.playback.has_value();
        Button b;
        b.icon_only = true;
        b.variant = ButtonVariant::Outline;
        b.label = message(row, running ? "ui-stop-sun-playback" : "ui-play-sun-playback");
        b.icon = running ? Icon::Square : Icon::Play;
        // Stop stays enabled whatever date is typed, so a running playback can always be ended;
        // only Play depends on sunrise and sunset.
        const bool enabled = running || playback_available(state, app);
        tk::Response pressed;
        row.disabled_scope(!enabled, [&](tk::Ui& scope) { pressed = b.show(scope); });
        if (enabled && pressed.activated()) {
            // With no study instant yet, the typed date and time are applied first, so that the
            // playback has them as its starting point.
            if (!running && !app.sunlight.instant_utc) tooltip::apply_typed_time(context, row.ctx(), offset);
            app.execute(commands::Sunlight{action::Playback{!running}});
            row.ctx().request_repaint();
        }
    });
    return changed;
}

// The controls edit local copies of the application's values. A command goes out only when a
// control reports a change and the copy really differs, so redrawing never issues one.
void playback_row(ShellContext& context, std::int32_t offset, tk::Ui& ui) {
    app_ns::Application& app = context.app;
    const auto& clock = app.sunlight.frame_local_time;
    form_controls::labelled_row_message(ui, "ui-playback-duration", [&](tk::Ui& value) {
        std::uint32_t seconds = app.sunlight.playback_seconds;
        if (pieces::playback_duration(value, seconds).changed && seconds != app.sunlight.playback_seconds)
            app.execute(commands::Sunlight{action::PlaybackSeconds{seconds}});
    });
    form_controls::labelled_row_message(ui, "ui-current-date-time", [&](tk::Ui& value) {
        Button now;
        now.label = message(value, "ui-now");
        now.min_width = 64;
        now.variant = ButtonVariant::Outline;
        tk::Response r;
        // Now needs the frame's local time, so without a clock the button is disabled, and the
        // check below also ignores its activation.
        value.disabled_scope(!clock, [&](tk::Ui& scope) { r = tooltip::attach(scope, now.show(scope), message(scope, "ui-set-study-now")); });
        if (clock && r.activated()) app.execute(commands::Sunlight{action::SetLocalTime{*clock}});
    });
    form_controls::labelled_row_message(ui, "ui-follow-current-time", [&](tk::Ui& value) {
        bool on = app.sunlight.following;
        // Both turning the mode on and turning it off need the clock, because the command carries
        // the local time; without one the switch has no effect.
        if (pieces::playback_switch(value, on, std::nullopt).changed && on != app.sunlight.following && clock)
            app.execute(commands::Sunlight{action::Follow{on, *clock}});
    });
    form_controls::labelled_row_message(ui, "ui-summer-time", [&](tk::Ui& value) {
        bool on = app.sunlight.summer_time;
        if (pieces::playback_switch(value, on, std::nullopt).changed && on != app.sunlight.summer_time) {
            // As with Play, a missing study instant is first made from the typed texts. This uses
            // the offset from before the switch, the one under which the user saw them.
            if (!app.sunlight.instant_utc) tooltip::apply_typed_time(context, value.ctx(), offset);
            app.execute(commands::Sunlight{action::SummerTime{on}});
        }
    });
}

namespace {

// Adds the lines that explain missing or unusual sunlight. The playback notice stands apart from
// the rest; the other lines depend on the typed error, the sunlight issue, the sun's altitude and
// the shadows.
void status_block(ShellContext& context, tk::Ui& ui) {
    SunlightPanelState& state = state_of(context);
    app_ns::Application& app = context.app;
    const theme::Palette& p = theme::palette(ui);
    if (!playback_available(state, app)) ui.label(message(ui, "ui-daylight-playback-unavailable"), tk::TextStyle::Body, p.text_secondary);
    const auto& sun = app.sunlight;
    // Without a sun direction there is no altitude, so the sun then does not count as below the
    // horizon.
    const std::optional<double> altitude =
        sun.sun.state == app_ns::SunDirection::None ? std::nullopt : std::optional<double>(sun.sun.altitude_geometric_degrees);
    const bool shadows_off = !app.model_summary().quality_from_settings;
    // An altitude of exactly 0 counts as below.
    const bool below = altitude && *altitude <= 0;
    // Leaves before the gap is added, so a panel with nothing to report keeps its spacing.
    if (state.error.empty() && !sun.issue && sun.geographic && !shadows_off && !below) return;
    ui.add_space(12);
    if (!state.error.empty())
        ui.label(ui.label_layout(state.error, tk::TextFormat{}, tk::TextWrap{ui.available().width()}), p.error);
    else if (sun.issue)
        ui.label(ui.label_layout(failure_text(ui, *sun.issue), tk::TextFormat{}, tk::TextWrap{ui.available().width()}));
    // The solar noon link is offered only under geographic lighting, where the sun follows from
    // the site and the study instant.
    if (below && sun.geographic) {
        ui.label(message(ui, "ui-sun-below-the-horizon"));
        if (ui.link(tk::Id::from("sunlight-solar-noon"), message(ui, "ui-solar-noon")).activated())
            app.execute(commands::Sunlight{action::Noon{}});
    }
    if (shadows_off) {
        ui.label(message(ui, "ui-shadows-are-off"));
        if (ui.link(tk::Id::from("sunlight-turn-on-shadows"), message(ui, "ui-turn-on-shadows")).activated()) {
            // Changes the shadows in a copy and passes both the copy and the current settings to
            // the merge, so that this edit alone is what differs between them.
            auto changed = app.settings;
            changed.shadows = static_cast<korvel_app::settings::ShadowQuality>(2);
            app.execute(commands::ApplySettings{korvel_app::settings::Settings::merge_changes(changed, app.settings)});
        }
    }
    // Shown only when neither an error nor an issue is, so at most one of the three explains the
    // lighting.
    if (!sun.geographic && !sun.issue && state.error.empty())
        note(ui, "ui-published-or-manual-lighting-choose-now-or-edit-time-to-simulate-sun");
}

}  // namespace

// Draws the panel in numbered steps whose order matters: formats are settled before texts are read
// or filled, and edits are applied before the slider reads the time. A missing site or an
// unsupported offset ends the panel early with its explanation.
void show(ShellContext& context, tk::Ui& ui, float origin) {
    SunlightPanelState& state = state_of(context);
    app_ns::Application& app = context.app;
    // 1. The sky preview moves every row down by its height and 8 points.
    if (state.sky.kind != SkyPreviewChoice::Kind::Disabled) {
        // The shift is measured, not assumed, because the block's height depends on its contents.
        // If it takes 60 points with its gap, the date label moves from 68 to 128 below the old
        // origin.
        const float before = ui.next_rect({0, 0}).min.y;
        sky::panel(state.sky, ui);
        ui.add_space(block_gap);
        origin += ui.next_rect({0, 0}).min.y - before;
    }
    // 2. Both fields follow the regional format.
    const auto formats = current_formats(ui);
    date_field::sync_format(state.date, formats);
    refresh_time_text(state.time, formats);
    // 3. No published site: its status and the help note.
    const auto& site = app.sunlight.site;
    if (!site.located) {
        if (site.context_issue) ui.label(failure_text(ui, *site.context_issue));
        note(ui, "ui-published-location-north-and-utc-offset-are-required-for-geographic");
        return;
    }
    // 4. The published offset.
    const auto offset = app_ns::sunlight::solar_state(app.sunlight);
    if (!offset) {
        ui.label(message(ui, "ui-the-published-time-offset-is-unsupported-existing-lighting-is-retain"));
        return;
    }
    // The table of the format the time text was written in, so that a text filled from it can be
    // parsed again by `apply_typed_time`.
    const localization::dates::TimeTable table = table_of(state.time.time_format ? state.time.time_format : formats);
    // 5. The texts follow the study instant without overwriting what is typed.
    if (state.cached_instant != app.sunlight.instant_utc || state.date.text.empty()) {
        // Remembering the instant keeps later frames from overwriting a half-typed date: the
        // refill happens once per new instant, or while the date is empty.
        state.cached_instant = app.sunlight.instant_utc;
        if (const auto local = local_now(app, *offset)) {
            date_field::write(state.date, local->date);
            // The date is written in any case, but the time is held back while its field has the
            // focus, or typing a time would replace the text under the cursor.
            if (!state.time.time_editing && local->minute < table.texts().size()) state.time.time_text = table.texts()[local->minute];
            state.error.clear();
        }
    }
    // 6. The date.
    place(ui, origin, row::date_label);
    section_label(ui, "ui-date");
    place(ui, origin, row::date_field);
    bool typed = date_field::show(state.date, ui);
    // The open calendar joins the frame's floating rectangles, in the same list as the other
    // overlays.
    if (state.date.popup_shown && context.overlays) context.overlays->push_back(state.date.popup_rect);
    // 7. The time.
    place(ui, origin, row::time_label);
    section_label(ui, "ui-time");
    place(ui, origin, row::time_row);
    // `playback` stands on the left of the `||` on purpose: the other way round, a changed date
    // would skip the call and the time row would vanish for that frame.
    ui.horizontal([&](tk::Ui& line) { typed = playback(context, *offset, line) || typed; });
    // 8.
    if (typed) tooltip::apply_typed_time(context, ui.ctx(), *offset);
    // 9. The minute slider and its labels.
    if (const auto local = local_now(app, *offset)) {
        place(ui, origin, row::slider);
        std::uint32_t minute = local->minute;
        // The slider covers the day's 1440 minutes, 0 to 1439. A reported change that ends on the
        // same minute is ignored.
        const bool moved = time_slider(ui, minute, 0, 1439).changed && minute != local->minute;
        place(ui, origin, row::minute_labels);
        const tk::Rect strip = ui.allocate({ui.available().width(), minute_strip_height});
        const tk::TextFormat small = ui.ctx().format_of(tk::TextStyle::Small);
        const tk::Colour muted = theme::palette(ui).text_secondary;
        const std::pair<std::size_t, std::string_view> marks[] = {{0, "00:00"}, {720, "12:00"}, {1439, "23:59"}};
        for (std::size_t i = 0; i < 3; ++i) {
            const tk::Galley g = ui.layout(minute_label(table, marks[i].first, marks[i].second), small);
            // The first label starts at the left edge, the second is centred and the third ends at
            // the right edge, so the outer two stay inside the strip.
            const float x = i == 0 ? strip.min.x : i == 1 ? strip.center().x - g.size.x / 2 : strip.max.x - g.size.x;
            ui.painter().text({x, strip.min.y}, g, muted);
        }
        // A slid minute takes the same path as a typed one: it becomes text and is parsed back
        // together with the date. Dragging to 810 writes the table's entry for 13:30 and sets that
        // time.
        if (moved) {
            if (minute < table.texts().size()) state.time.time_text = table.texts()[minute];
            tooltip::apply_typed_time(context, ui.ctx(), *offset);
        }
    }
    // 10. The time options.
    place(ui, origin, row::time_options);
    tk::CollapsingSpec options{tk::Id::from("sunlight-time-options"), message(ui, "ui-time-options"), false, true, {}};
    ui.collapsing(options, [&](tk::Ui& body) { playback_row(context, *offset, body); });
    // 11.
    status_block(context, ui);
    // 12. The location line.
    place(ui, origin, row::location);
    // The city is used only when the resident model has a scene and a city name that is not empty;
    // otherwise a general wording takes its place.
    const auto& model = app.reading().resident_model;
    std::string location;
    if (model && model->scene && model->scene->place.city && !model->scene->place.city->empty())
        location = *model->scene->place.city;
    else
        location = message(ui, "ui-published-location");
    ui.label(ui.label_layout(text(ui, UiMessage::text_value("ui-study-location", location)), tk::TextFormat{},
                             tk::TextWrap{ui.available().width()}),
             theme::palette(ui).text_secondary);
    ui.add_space(block_gap);
    // 13.
    place(ui, origin, row::end);
}

// Draws the badge only while the study follows the clock and the inspection mode is not 2, the
// mode its own link asks for.
void live_row(compass::CompassContext& context, tk::Context& ctx, float top, float right) {
    app_ns::Application& app = context.app;
    if (!app.sunlight.following || app.inspection.mode == 2) return;
    PanelOptions area;
    area.id = "sunlight-live";
    area.plain = true;
    if (app.settings.compass_dock == compass::CompassDock::UpperRight && context.compass_rect) {
        // Beside an upper-right compass the anchor lies 8 points left of it and the pivot of {1,
        // 0} makes the badge extend leftwards. Otherwise it starts 216 points before the right
        // edge: at 784 for an edge at 1000.
        area.position = {context.compass_rect->min.x - 8, top + 24};
        area.pivot = {1, 0};
    } else {
        area.position = {right - 216, top + 24};
    }
    bool pressed = false;
    const auto shown = floating_panel(ctx, area, [&](tk::Ui& inner) {
        pressed = inner.link(tk::Id::from("sunlight-live-link"), text(inner, UiMessage::text("ui-sunlight-live"))).activated();
    });
    // Recorded before the early return, so the badge's area counts as taken in every frame that
    // shows it and not just when it is pressed.
    context.taken.push_back(shown.response.rect);
    if (!pressed) return;
    // Page 0 is chosen before the tool command, so the panel opens on Sunlight even if Appearance
    // was used last.
    if (context.light_tab) *context.light_tab = 0;
    app.execute(commands::SetInspectTool{2});
}

}  // namespace ui::model::sunlight_options

namespace ui::model {

// Clears what was derived from the previous generation, including the playback cache, whose key
// holds only date and offset. The sky choice and the time format survive, as does the note of
// whether the time field has the focus.
void status_text(const korvel_app::application::Application& app, sunlight_options::SunlightPanelState& state) {
    if (app.sunlight.generation == state.generation) return;
    state.generation = app.sunlight.generation;
    state.cached_instant.reset();
    state.error.clear();
    state.date = DateField{};
    state.time.time_text.clear();
    state.playback = {};
}

}  // namespace ui::model

namespace ui::tooltip {

// Typed fields, the slider, Play and the summer time switch all come through here. After success
// the changed study instant makes `show` refill the texts, which also brings the typed date into
// its regular form.
void apply_typed_time(model::ShellContext& context, const tk::Context& ctx, std::int32_t offset) {
    namespace app_ns = korvel_app::application;
    using localization::UiMessage;
    auto& state = model::sunlight_options::detail::state_of(context);
    app_ns::Application& app = context.app;
    // Date and time are read before anything is issued: a typo leaves the study as it is.
    const auto date = date_field::parse(state.date);
    if (!date) {
        state.error = text(ctx, localization::message::DateInputHelp{date_field::example(state.date)});
        return;
    }
    // The text is read in the format it was written in; the current one serves only when none was
    // recorded.
    const auto formats = state.time.time_format ? state.time.time_format : localization::regional_formatter_in(ContextLocalization(ctx));
    const auto table = formats ? formats->time_table() : localization::dates::TimeTable{};
    const auto time = localization::dates::parse_time(table, state.time.time_text);
    if (!time) {
        // Minute 810 is 13 × 60 + 30, so the help shows half past one in the user's own format, or
        // "13:30" when the table is too short.
        state.error = text(ctx, UiMessage::text_value("ui-time-help", model::sunlight_options::minute_label(table, 810, "13:30")));
        return;
    }
    char date_text[16], time_text[8];
    // Builds fixed numeric forms that do not depend on the region, such as 2024-06-05 and 07:30,
    // for `parse_local`. Years are four digits wide and the other parts two, padded with zeros.
    std::snprintf(date_text, sizeof date_text, "%04d-%02u-%02u", int(date->year()), unsigned(date->month()), unsigned(date->day()));
    std::snprintf(time_text, sizeof time_text, "%02u:%02u", unsigned(time->hour), unsigned(time->minute));
    const auto instant = korvel_sun::daylight::parse_local(date_text, time_text, offset);
    // Two texts that each read can still give no instant together; the reason becomes the error
    // and no command is sent.
    if (!instant) {
        state.error = localization::failure_text_in(ContextLocalization(ctx), ui::status::shown(app_ns::sunlight::user_failure(instant.error())));
        return;
    }
    state.error.clear();
    // Following ends before the instant is set, so the new instant does not arrive while the study
    // still tracks the clock. Without a clock no Follow command can be formed, and only the
    // instant is sent.
    if (const auto& clock = app.sunlight.frame_local_time)
        app.execute(app_ns::commands::Sunlight{app_ns::sunlight_action::Follow{false, *clock}});
    app.execute(app_ns::commands::Sunlight{app_ns::sunlight_action::SetInstant{*instant}});
}

}  // namespace ui::tooltip
