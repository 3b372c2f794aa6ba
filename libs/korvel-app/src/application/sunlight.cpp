// The geographic sun of the shown model: the Sunlight command, the per-frame rebuild and clock
// following, the daylight study and the shadow-quality rules.

#include "korvel_app/application/sunlight.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "application/handlers.hpp"
#include "korvel_base/overloaded.hpp"
#include "korvel_app/settings/values.hpp"

namespace korvel_app::application {

namespace sunlight {

namespace {

using failure::Failure;
using failure::UserFailure;
using korvel_sun::SunError;
using korvel_sun::SunErrorKind;

namespace limits {
inline constexpr std::uint32_t playback_seconds = 600;
// Half an hour on each side of the day: a sunrise at 06:00 and a sunset at 18:00 give a study
// running from 05:30 to 18:30.
inline constexpr std::int64_t window_margin_seconds = 1800;
// Both years are included; to_local refuses a date outside them before it does any calendar
// arithmetic.
inline constexpr std::int32_t first_year = 1901;
inline constexpr std::int32_t last_year = 2099;
inline constexpr std::int64_t nanos_per_second = 1'000'000'000;
}  // namespace limits

Failure date_unusable() { return Failure(UserFailure::SunDateUnusable); }

// The site's own reason for having no location wins over the general SunDataMissing, so the user
// sees the more specific cause when the publication gave one.
Failure site_failure(const SunlightState& state) {
    return state.site.context_issue.value_or(Failure(UserFailure::SunDataMissing));
}

// Rounds towards minus infinity, where plain division rounds towards zero. Seconds before 1970 are
// negative: second -1 belongs to minute -1, not to minute 0, so -1 / 60 = 0 is lowered to -1,
// while an exact -120 / 60 stays -2. The divisor must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// A local date and time as the solar-position service counts it, or why it names no time.
korvel_sun::SunResult<korvel_sun::LocalDateTime> to_local(const reader::LocalDateTime& t) {
    using namespace std::chrono;
    if (t.year < limits::first_year || t.year > limits::last_year)
        return std::unexpected(SunError{SunErrorKind::DateOutOfRange});
    // ok() catches days the month does not have, such as 30 February. Such a date gets the same
    // error kind as a bad clock time, and user_failure turns both into SunDateUnusable.
    const year_month_day date{year(t.year), month(t.month), day(t.day)};
    if (!date.ok() || t.hour > 23 || t.minute > 59 || t.second > 59)
        return std::unexpected(SunError{SunErrorKind::InvalidTimeOfDay});
    return local_days(date) + hours(t.hour) + minutes(t.minute) + seconds(t.second);
}

korvel_sun::Site service_site(const SunlightState& state, std::int32_t offset) {
    return korvel_sun::Site{state.site.latitude, state.site.longitude, offset};
}

// A local time at the site as an instant, with the effective offset.
std::expected<std::int64_t, Failure> instant_of_local(const SunlightState& state, const reader::LocalDateTime& t) {
    // The offset is asked for first, so a site without a location is reported as such even when
    // the date is unusable too.
    const auto offset = effective_offset(state);
    if (!offset) return std::unexpected(offset.error());
    const auto local = to_local(t);
    if (!local) return std::unexpected(user_failure(local.error()));
    const auto instant = korvel_sun::local_datetime_to_instant(*local, *offset);
    if (!instant) return std::unexpected(user_failure(instant.error()));
    return *instant;
}

// Adds a frame's time to the study's elapsed time. A negative frame time counts as zero, so the
// study never runs backwards, and a sum beyond the range stays at the largest value instead of
// wrapping.
StudyDuration add_saturating(StudyDuration d, std::chrono::nanoseconds add) {
    constexpr StudyDuration largest{std::numeric_limits<std::int64_t>::max(), 999'999'999};
    const std::int64_t n = std::max<std::int64_t>(add.count(), 0);
    std::int64_t seconds = 0;
    if (__builtin_add_overflow(d.seconds, n / limits::nanos_per_second, &seconds)) return largest;
    // Both parts are below one second, so at most one second is carried. For example 1 s
    // 900,000,000 ns plus 200,000,000 ns gives 1,100,000,000 ns here, which becomes 2 s
    // 100,000,000 ns.
    std::int64_t nanos = std::int64_t{d.nanos} + n % limits::nanos_per_second;
    if (nanos >= limits::nanos_per_second) {
        nanos -= limits::nanos_per_second;
        if (__builtin_add_overflow(seconds, 1, &seconds)) return largest;
    }
    return StudyDuration{seconds, static_cast<std::uint32_t>(nanos)};
}

// 128 bits are needed: the seconds may be any 64-bit value, and a billion times that no longer
// fits in 64 bits.
__int128 total_nanos(StudyDuration d) { return static_cast<__int128>(d.seconds) * limits::nanos_per_second + d.nanos; }

// Comparing seconds first and nanoseconds second is right only while nanos stays below one second,
// which add_saturating maintains by its carry.
bool less(StudyDuration a, StudyDuration b) {
    return a.seconds != b.seconds ? a.seconds < b.seconds : a.nanos < b.nanos;
}

// The whole seconds of `span` × `e` ÷ `duration`, exact; 0 when it does not fit.
std::int64_t study_offset(std::int64_t span, StudyDuration e, StudyDuration duration) {
    const __int128 d = total_nanos(duration);
    // A study without length is over at once, so it lands on the end of the span; this also keeps
    // the division below from dividing by zero.
    if (d <= 0) return span;
    __int128 product = 0;
    // Multiplying before dividing keeps the result exact to the second: a span of 43,200 s with 15
    // s elapsed of 60 s gives 10,800 s. Dividing first would give 0 for every moment before the
    // end.
    if (__builtin_mul_overflow(static_cast<__int128>(span), total_nanos(e), &product)) return 0;
    const __int128 quotient = product / d;
    if (quotient > std::numeric_limits<std::int64_t>::max()) return 0;
    return static_cast<std::int64_t>(quotient);
}

// Stops at the maximum instead of wrapping to 0, so a generation number never falls back to an
// earlier value.
void saturating_increment(std::uint64_t& n) {
    if (n != std::numeric_limits<std::uint64_t>::max()) ++n;
}

// Stores the reason for the user and returns false, so that callers can fail in a single return
// statement. The instant, the sun and the lighting are left as they were.
bool record(Application& app, const Failure& failure) {
    app.sunlight.issue = failure;
    return false;
}

}  // namespace

// ---- Shadow quality -------------------------------------------------------------------------

std::uint32_t shadow_map_size(settings::ShadowQuality quality, std::uint32_t device_limit) {
    using Q = settings::ShadowQuality;
    std::uint32_t requested = 2048;
    switch (quality) {
    case Q::Low:
    case Q::Medium: requested = 2048; break;
    case Q::High:
    case Q::VeryHigh: requested = 4096; break;
    case Q::Ultra: requested = 8192; break;
    case Q::Extreme: requested = 16384; break;
    }
    // The size is a power of two no larger than the device allows: Ultra asks for 8192, and a
    // device limit of 5000 brings that down to 4096. A reported limit of 0 is raised to 1, so the
    // result is never 0.
    return std::bit_floor(std::min(requested, std::max(device_limit, std::uint32_t{1})));
}

// The same six names the settings file uses.
std::optional<settings::ShadowQuality> quality_from_name(std::string_view name) {
    return settings::parse_shadow_quality(name);
}

// ---- The site -------------------------------------------------------------------------------

SunSite site_from_publication(const reader::PublishedSite& published) {
    const settings::SunState value = settings::sunlight_value(published.sun);
    SunSite site;
    // North and location are independent: a model may have a known north, which is enough for the
    // compass, and still lack the location that the sun needs.
    site.north_known = value.active;
    if (site.north_known) site.north_source_degrees = value.north_angle;
    site.located = value.complete;
    if (site.located) {
        // The two dereferences here rely on `complete` meaning that both the location and the
        // offset are present.
        site.latitude = value.location->latitude;
        site.longitude = value.location->longitude;
        site.fixed_offset_minutes = *value.utc_offset_minutes;
    } else {
        // Set only for a site without a location. site_failure and noon report it later, when
        // something asks for the sun.
        site.context_issue = value.failure.value_or(Failure(UserFailure::SunDataMissing));
    }
    return site;
}

std::expected<SiteFields, Failure> site_fields(const SunlightState& state) {
    if (!state.site.located) return std::unexpected(site_failure(state));
    return SiteFields{state.site.latitude, state.site.longitude, state.site.north_source_degrees,
                      state.site.fixed_offset_minutes};
}

// The site's fixed offset adjusted for the current summer time choice. Conversions between local
// time and instants go through this value, so it must be asked for again after summer_time
// changes; a copy held across that change is stale.
std::expected<std::int32_t, Failure> effective_offset(const SunlightState& state) {
    if (!state.site.located) return std::unexpected(site_failure(state));
    const auto offset = korvel_sun::utc_offset_minutes(state.site.fixed_offset_minutes, state.summer_time);
    if (!offset) return std::unexpected(user_failure(offset.error()));
    return *offset;
}

// The first and last instant of the daylight study on `date`: sunrise and sunset widened by the
// margin. A day without a sunrise or sunset has no window and ends as SunDateUnusable.
std::expected<std::pair<std::int64_t, std::int64_t>, Failure> playback_window(const SunlightState& state,
                                                                            korvel_sun::LocalDate date) {
    const auto offset = effective_offset(state);
    if (!offset) return std::unexpected(offset.error());
    const auto day = korvel_sun::daylight::sunrise_sunset(date, service_site(state, *offset));
    if (!day) return std::unexpected(user_failure(day.error()));
    const std::int64_t start = day->sunrise - limits::window_margin_seconds;
    const std::int64_t end = day->sunset + limits::window_margin_seconds;
    // The margin can push an end past what the service can express as local time, even when
    // sunrise and sunset themselves are fine. Checking both ends here refuses the study before it
    // starts.
    for (const std::int64_t end_point : {start, end})
        if (const auto back = korvel_sun::instant_to_local(end_point, *offset); !back)
            return std::unexpected(user_failure(back.error()));
    return std::pair{start, end};
}

std::expected<std::int32_t, Failure> solar_state(const SunlightState& state) { return effective_offset(state); }

std::expected<korvel_sun::daylight::SunriseSunset, Failure> sun_for_instant(const SunlightState& state,
                                                                           korvel_sun::LocalDate date) {
    const auto offset = effective_offset(state);
    if (!offset) return std::unexpected(offset.error());
    const auto day = korvel_sun::daylight::sunrise_sunset(date, service_site(state, *offset));
    if (!day) return std::unexpected(user_failure(day.error()));
    return *day;
}

// Offset and coordinate errors come from the site's data, so they read as missing sun data; the
// remaining kinds depend on the chosen date or time and read as an unusable date. The switch has
// no default, so a compiler that warns about unhandled enumerators can point out a new kind.
Failure user_failure(SunError error) {
    switch (error.kind) {
    case SunErrorKind::InvalidOffset:
    case SunErrorKind::InvalidCoordinates: return Failure(UserFailure::SunDataMissing);
    case SunErrorKind::DateOutOfRange:
    case SunErrorKind::InvalidTimeOfDay:
    case SunErrorKind::NoSolarNoon:
    case SunErrorKind::NoSunriseOrSunset: break;
    }
    return date_unusable();
}

// ---- Applying instants ----------------------------------------------------------------------

bool set_instant(Application& app, std::int64_t t) {
    // With no model shown this fails without recording an issue. The later failures do record one,
    // and they return before anything is written, so the last good sun stays in place.
    if (!app.model_shown) return false;
    auto& state = app.sunlight;
    if (!state.site.located) return record(app, site_failure(state));
    const auto at = korvel_sun::position(t, state.site.latitude, state.site.longitude);
    if (!at) return record(app, user_failure(at.error()));
    // There is no azimuth when the sun stands overhead. The lighting then keeps its previous
    // azimuth, and only the altitude changes.
    if (at->azimuth) {
        // Turns a compass azimuth into the model's own direction, which runs the other way round
        // from north. With north at 30 and the sun at 180 the difference is -150; fmod keeps that
        // sign, so 360 is added to give 210.
        double azimuth = std::fmod(state.site.north_source_degrees - *at->azimuth, 360.0);
        if (azimuth < 0) azimuth += 360.0;
        app.lighting.sun_azimuth = static_cast<float>(azimuth);
    }
    app.lighting.sun_altitude = static_cast<float>(at->altitude);
    state.instant_utc = t;
    state.sun = at->azimuth ? SunAtInstant{SunDirection::Known, *at->azimuth, at->altitude}
                            : SunAtInstant{SunDirection::Overhead, 0, at->altitude};
    // follow_clock compares this minute with the clock's to decide whether the sun has to move. It
    // is written only on success, so a failed minute is tried again on the next call.
    state.minute = floor_div(t, 60);
    state.geographic = true;
    state.issue.reset();
    return true;
}

bool set_local_time(Application& app, const reader::LocalDateTime& local) {
    const auto instant = instant_of_local(app.sunlight, local);
    if (!instant) return record(app, instant.error());
    return set_instant(app, *instant);
}

// Forgets everything tied to the model but keeps the user's study length. The generation goes on
// counting from its old value: starting again at zero would let a new state look like an earlier
// one.
void reset(SunlightState& state) {
    const std::uint32_t seconds = state.playback_seconds;
    const std::uint64_t generation = state.generation;
    const auto previous_frame = state.previous_frame_nanos;
    const auto frame_time = state.frame_local_time;
    state = SunlightState{};
    state.playback_seconds = seconds;
    state.generation = generation;
    saturating_increment(state.generation);
    // The frame hook's clock memory belongs to the hook, not to the model.
    state.previous_frame_nanos = previous_frame;
    state.frame_local_time = frame_time;
}

// ---- Per frame ------------------------------------------------------------------------------

namespace {

void rebuild(Application& app, std::shared_ptr<const void> source, SunContentKey key) {
    auto& state = app.sunlight;
    const auto& model = *app.reading().resident_model;
    saturating_increment(state.generation);
    state.site = site_from_publication(model.site);
    state.instant_utc.reset();
    state.minute.reset();
    state.sun = SunAtInstant{};
    state.issue.reset();
    state.playback.reset();
    state.following = false;
    state.geographic = false;
    state.summer_time = model.site.summer_time;
    // Holding the shared pointer keeps the source alive, so its address cannot be reused by
    // another object. The address comparison in rebuild_for_shown_model depends on that.
    state.model = std::move(source);
    state.content = key;
    if (!model.site.local_time) return;
    const auto instant = instant_of_local(state, *model.site.local_time);
    if (!instant) {
        state.issue = instant.error();
        return;
    }
    // The instant is kept even when the sun is not applied below, because noon, start_playback and
    // summer_time take their date from it. The lighting stays as published until set_instant
    // succeeds.
    state.instant_utc = *instant;
    if (model.site.sun_at_local_time) set_instant(app, *instant);
}

}  // namespace

// Cheap enough to call every frame: it rebuilds only when the source or the content key differs
// from the stored one. It must run before anything changes the sun state, otherwise a later
// rebuild would wipe that change.
void rebuild_for_shown_model(Application& app) {
    const auto& reading = app.reading();
    if (!app.model_shown || !reading.resident_model) return;
    const auto& model = reading.resident_model;
    // The publication record is preferred as identity, because a new section cut makes a new model
    // value. While the record stays the same, the user's chosen sun survives the cut; without a
    // record the model itself is the identity.
    std::shared_ptr<const void> source = model->publication ? model->publication : std::shared_ptr<const void>(model);
    const SunContentKey key{reading.document_open(), reading.document_open() ? reading.content_index : 0};
    if (app.sunlight.model.get() != source.get() || !(app.sunlight.content == key)) rebuild(app, std::move(source), key);
}

// Returns the seconds until the clock's next minute, so the caller knows when to ask again, or
// nothing when the clock is not being followed.
std::optional<std::int64_t> follow_clock(Application& app, const reader::LocalDateTime& now, bool allowed) {
    const auto& reading = app.reading();
    if (!app.model_shown || !reading.resident_model) return std::nullopt;
    rebuild_for_shown_model(app);
    auto& state = app.sunlight;
    if (!allowed || !state.following || reading.load_pending()) return std::nullopt;
    const auto instant = instant_of_local(state, now);
    if (!instant) return std::nullopt;
    // The sun moves at most once a minute: calls within the minute already applied only compute
    // the wait.
    if (!state.minute || *state.minute != floor_div(*instant, 60)) set_instant(app, *instant);
    // Lies between 1 and 60. At instant 125 the minute is 2 and 5 seconds have passed, so 55
    // remain; exactly on a minute it is 60.
    return 60 - (*instant - floor_div(*instant, 60) * 60);
}

void tick(Application& app, std::chrono::nanoseconds frame_time, bool allowed) {
    auto& state = app.sunlight;
    // The study is taken out of the state and put back only by the last line, so every early
    // return ends it. A load in progress, a disallowed frame or a failed instant therefore stops
    // the study rather than pausing it.
    std::optional<Playback> running = std::move(state.playback);
    state.playback.reset();
    if (!running || !allowed || !app.model_shown || app.reading().load_pending()) return;
    running->elapsed = add_saturating(running->elapsed, frame_time);
    const std::int64_t span = std::max<std::int64_t>(running->end - running->start, 0);
    // Elapsed time is capped at the duration, so a long last frame lands exactly on the window's
    // end and not beyond it.
    const StudyDuration e = less(running->elapsed, running->duration) ? running->elapsed : running->duration;
    std::int64_t at = 0;
    if (__builtin_add_overflow(running->start, study_offset(span, e, running->duration), &at)) return;
    if (!set_instant(app, at)) return;
    if (less(e, running->duration)) state.playback = std::move(running);
}

}  // namespace sunlight

// ---- The Sunlight command -------------------------------------------------------------------

namespace {

using failure::Failure;

void noon(Application& app) {
    auto& state = app.sunlight;
    // Cleared before the checks, so the clock stops driving the sun even when noon cannot be
    // found.
    state.following = false;
    if (!state.site.located) {
        state.issue = state.site.context_issue.value_or(Failure(failure::UserFailure::SunDataMissing));
        return;
    }
    if (!state.instant_utc) {
        state.issue = Failure(failure::UserFailure::SunDateUnusable);
        return;
    }
    const auto offset = sunlight::effective_offset(state);
    if (!offset) {
        state.issue = offset.error();
        return;
    }
    const auto local = korvel_sun::instant_to_local(*state.instant_utc, *offset);
    if (!local) {
        state.issue = sunlight::user_failure(local.error());
        return;
    }
    // The day is taken from local time, not UTC. At 23:30 UTC with an offset of +120 minutes it is
    // already 01:30 on the next day at the site, and that next day's noon is wanted.
    const auto at = korvel_sun::solar_noon(korvel_sun::LocalDate(std::chrono::floor<std::chrono::days>(*local)),
                                           korvel_sun::Site{state.site.latitude, state.site.longitude, *offset});
    if (!at) {
        state.issue = sunlight::user_failure(at.error());
        return;
    }
    sunlight::set_instant(app, *at);
}

void start_playback(Application& app) {
    auto& state = app.sunlight;
    const auto offset = sunlight::effective_offset(state);
    if (!offset) {
        state.issue = offset.error();
        return;
    }
    if (!state.instant_utc) {
        state.issue = Failure(failure::UserFailure::SunDateUnusable);
        return;
    }
    const auto local = korvel_sun::instant_to_local(*state.instant_utc, *offset);
    if (!local) {
        state.issue = sunlight::user_failure(local.error());
        return;
    }
    const auto window =
        sunlight::playback_window(state, korvel_sun::LocalDate(std::chrono::floor<std::chrono::days>(*local)));
    if (!window) {
        state.issue = window.error();
        return;
    }
    // Showing the first instant comes before the study is stored: if it fails, no study starts and
    // set_instant has recorded why.
    if (!sunlight::set_instant(app, window->first)) return;
    state.following = false;
    state.playback = Playback{window->first, window->second, {}, {static_cast<std::int64_t>(state.playback_seconds), 0}};
}

// Keeps the clock reading and moves the instant. With a fixed offset of 60 minutes and summer time
// making it 120, a local 12:00 goes from 11:00 UTC to 10:00 UTC.
void summer_time(Application& app, bool on) {
    auto& state = app.sunlight;
    state.following = false;
    if (!state.instant_utc) {
        state.issue = Failure(failure::UserFailure::SunDateUnusable);
        return;
    }
    const auto offset = sunlight::effective_offset(state);
    if (!offset) {
        state.issue = offset.error();
        return;
    }
    const auto local = korvel_sun::instant_to_local(*state.instant_utc, *offset);
    if (!local) {
        state.issue = sunlight::user_failure(local.error());
        return;
    }
    const auto fields = sunlight::site_fields(state);
    if (!fields) {
        state.issue = fields.error();
        return;
    }
    const auto changed = korvel_sun::utc_offset_minutes(fields->fixed_offset_minutes, on);
    if (!changed) {
        state.issue = sunlight::user_failure(changed.error());
        return;
    }
    const auto instant = korvel_sun::local_datetime_to_instant(*local, *changed);
    if (!instant) {
        state.issue = sunlight::user_failure(instant.error());
        return;
    }
    // Stored only after every conversion has succeeded, so a failure leaves the old choice and the
    // old instant matching each other.
    state.summer_time = on;
    sunlight::set_instant(app, *instant);
}

}  // namespace

// Brings the state up to the shown model first, then ends a running study whatever the action is;
// even a new study length stops it. Switching playback off therefore needs no code of its own.
void handler_tag_0(Application& app, const SunlightAction& action) {
    sunlight::rebuild_for_shown_model(app);
    auto& state = app.sunlight;
    state.playback.reset();
    std::visit(korvel_base::Overloaded{
                   [&](const sunlight_action::SetInstant& a) {
                       // Without this the next follow_clock would replace the chosen instant with
                       // the present time.
                       state.following = false;
                       sunlight::set_instant(app, a.unix_seconds);
                   },
                   [&](const sunlight_action::SetLocalTime& a) { sunlight::set_local_time(app, a.local); },
                   [&](const sunlight_action::Follow& a) {
                       // Following starts only once the present time has been applied
                       // successfully.
                       if (!a.on)
                           state.following = false;
                       else if (sunlight::set_local_time(app, a.now))
                           state.following = true;
                   },
                   [&](const sunlight_action::Noon&) { noon(app); },
                   [&](const sunlight_action::Playback& a) {
                       if (a.on) start_playback(app);
                   },
                   [&](const sunlight_action::PlaybackSeconds& a) {
                       // Keeps the length from 1 to 600 seconds: 0 becomes 1 and 900 becomes 600.
                       // A study already running was ended above, so the new length applies to the
                       // next one.
                       state.playback_seconds = a.seconds == 0 ? 1 : std::min(a.seconds, sunlight::limits::playback_seconds);
                   },
                   [&](const sunlight_action::SummerTime& a) { summer_time(app, a.on); },
               },
               action);
}

// ---- The compass ----------------------------------------------------------------------------

std::optional<double> Application::compass_heading() const {
    if (!model_shown) return std::nullopt;
    const auto& model = reading().resident_model;
    // A missing model, or a scale that is zero, negative or not finite, falls back to 1, so the
    // camera frame is still computed from a usable radius.
    const float radius = model && std::isfinite(model->scale) && model->scale > 0 ? model->scale : 1.0f;
    const camera::CameraFrame frame = camera::projection_extent(camera, radius, 1.0f);
    // Only the horizontal part of the line from the eye to the focus counts for a heading; the
    // height difference is left out.
    const float x = frame.focus[0] - frame.eye[0];
    const float z = frame.focus[2] - frame.eye[2];
    const std::optional<double> north =
        sunlight.site.north_known ? std::optional<double>(sunlight.site.north_source_degrees) : std::nullopt;
    return korvel_sun::north_heading(north, x, z);
}

}  // namespace korvel_app::application
