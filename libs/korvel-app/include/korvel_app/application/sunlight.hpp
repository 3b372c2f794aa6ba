#pragma once
// The geographic sun of the shown model: the site its publication gives, the studied instant
// and the sun's direction then, following the computer's clock and the daylight study; and the
// shadow-quality rules the lighting shares. The astronomy is korvel_sun's; this module decides
// when it is asked, what is kept and which failure the user sees.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "korvel_app/application/command.hpp"
#include "korvel_app/failure.hpp"
#include "korvel_app/reader.hpp"
#include "korvel_app/settings.hpp"
#include "korvel_sun/sun.hpp"

namespace korvel_app::application {

class Application;

// The site of the shown model, built from its publication and then only read.
struct SunSite {
    bool north_known = false;
    double north_source_degrees = 0;  // the published north in the model's degrees, [0, 360)
    // North is known and the publication gives a usable location and fixed UTC offset.
    bool located = false;
    double latitude = 0;
    double longitude = 0;
    std::int32_t fixed_offset_minutes = 0;
    // Why the site is not located (sun.data_missing); absent when it is.
    std::optional<failure::Failure> context_issue;
};

// Where the sun stood at the studied instant.
enum class SunDirection : std::uint8_t { None = 0, Overhead = 1, Known = 2 };  // Overhead: no azimuth
struct SunAtInstant {
    SunDirection state = SunDirection::None;
    double azimuth_true_degrees = 0;  // clockwise from true north, [0, 360)
    double altitude_geometric_degrees = 0;
    bool operator==(const SunAtInstant&) const = default;
};

// A duration of whole seconds and nanoseconds (below one second).
struct StudyDuration {
    std::int64_t seconds = 0;
    std::uint32_t nanos = 0;
    bool operator==(const StudyDuration&) const = default;
};

// A running daylight study: the sun moves from `start` to `end` (Unix seconds) over `duration`.
struct Playback {
    std::int64_t start = 0;
    std::int64_t end = 0;
    StudyDuration elapsed;
    StudyDuration duration;
    bool operator==(const Playback&) const = default;
};

// Which content the state was built for: whether a document is open and then its content index.
struct SunContentKey {
    bool document_open = false;
    std::uint64_t content_index = 0;
    bool operator==(const SunContentKey&) const = default;
};

struct SunlightState {
    SunSite site;
    std::optional<std::int64_t> instant_utc;
    SunContentKey content;
    std::optional<std::int64_t> minute;  // instant ÷ 60, rounded down, of the instant last applied
    SunAtInstant sun;
    std::optional<failure::Failure> issue;  // the last sunlight failure
    std::optional<Playback> playback;
    std::uint32_t playback_seconds = 20;  // 1 to 600; survives resets and model changes
    bool following = false;   // the instant follows the computer's clock
    bool geographic = false;  // the lighting comes from the site sun
    bool summer_time = false;
    std::uint64_t generation = 0;  // rebuilds and resets, saturating
    // The publication record (or the model itself) the state was built for.
    std::shared_ptr<const void> model;
    // The frame hook's own memory: the local time of the last frame and that frame's instant on
    // the monotonic clock.
    std::optional<reader::LocalDateTime> frame_local_time;
    std::optional<std::int64_t> previous_frame_nanos;
};

namespace sunlight {

// ---- Shadow quality and lighting values ----

// The shadow map edge for a quality: 2048, 2048, 4096, 4096, 8192 or 16384 from low to extreme,
// no larger than the device's limit (0 counts as 1), rounded down to a power of two.
std::uint32_t shadow_map_size(settings::ShadowQuality quality, std::uint32_t device_limit);
// The quality named exactly "low", "medium", "high", "very-high", "ultra" or "extreme".
std::optional<settings::ShadowQuality> quality_from_name(std::string_view name);

// ---- The site and its time ----

// The site of a publication (the settings' sun value of its sun data).
SunSite site_from_publication(const reader::PublishedSite& site);

struct SiteFields {
    double latitude = 0;
    double longitude = 0;
    double north = 0;
    std::int32_t fixed_offset_minutes = 0;
};
std::expected<SiteFields, failure::Failure> site_fields(const SunlightState& state);
// The fixed offset with the summer-time hour when it is on; sun.data_missing when the site is
// not located or the result leaves −1439 to 1439 minutes.
std::expected<std::int32_t, failure::Failure> effective_offset(const SunlightState& state);
// The study window of a local date: sunrise − 30 min to sunset + 30 min, Unix seconds.
std::expected<std::pair<std::int64_t, std::int64_t>, failure::Failure> playback_window(const SunlightState& state,
                                                                                     korvel_sun::LocalDate date);
// What the panels read: the effective offset, and sunrise and sunset of a date at the site.
std::expected<std::int32_t, failure::Failure> solar_state(const SunlightState& state);
std::expected<korvel_sun::daylight::SunriseSunset, failure::Failure> sun_for_instant(const SunlightState& state,
                                                                                    korvel_sun::LocalDate date);
// The user failure a solar-position failure is shown as.
failure::Failure user_failure(korvel_sun::SunError error);

// ---- Changes ----

// Applies an instant; true when the sun was computed and applied to the lighting.
bool set_instant(Application& app, std::int64_t unix_seconds);
// A wall-clock time at the site, turned into an instant with the effective offset and applied.
bool set_local_time(Application& app, const reader::LocalDateTime& local);
// Forgets the model and everything derived from it; `playback_seconds` stays.
void reset(SunlightState& state);
// Builds the state again from the shown model's publication when it was built for another
// model or content. The frame hook does it every frame; commands that read the site do it first,
// so that a command carried out before the first frame of a newly shown model finds its site.
void rebuild_for_shown_model(Application& app);
// The per-frame rebuild for a newly shown model and the clock following; a result asks for a
// repaint after that many seconds.
std::optional<std::int64_t> follow_clock(Application& app, const reader::LocalDateTime& now, bool allowed);
// Advances a running daylight study by the frame time.
void tick(Application& app, std::chrono::nanoseconds frame_time, bool allowed);

}  // namespace sunlight

// The Sunlight command.
void handler_tag_0(Application& app, const SunlightAction& action);

}  // namespace korvel_app::application
