/*
 * Builds the JSON record of the application's lighting and carries out two control commands, one
 * for the model environment and one for the geographic sun. Both commands follow the same path:
 * check reads a const Application and returns either a planned change or a refusal text, and apply
 * executes the plan only after an accepting check, so a refused command has changed nothing.
 * Changes reach the application through Application::execute. The environment plan is built on
 * copies of the lighting and the settings, while the sunlight plan is a single action whose
 * outcome is read back from the application afterwards.
 */
#include "control/environment.hpp"

#include <bit>
#include <cmath>
#include <variant>

#include "control/json.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/application/environment.hpp"
#include "korvel_app/application/sunlight.hpp"
#include "korvel_sun/sun.hpp"
#include "korvel_ui/button.hpp"
#include "korvel_ui/store.hpp"

namespace control::environment {

namespace {

using korvel_app::application::Application;
using korvel_app::application::Lighting;

constexpr std::array<std::string_view, 6> background_names{"white", "black", "gray", "sky", "gradient", "environment"};
constexpr float degrees_to_radians = 0.017453292f;

constexpr std::string_view expected_environment = "Expected environment operation";
constexpr std::string_view needs_model = "Environment requires an active model";
constexpr std::string_view no_environment_image = "This model has no environment background";
constexpr std::string_view bad_quality =
    "Shadow quality must be low, medium, high, very-high, ultra or extreme (numeric aliases: 2048, 4096, 8192, 16384)";
constexpr std::string_view bad_lighting = "Invalid environment angles or brightness";

// The protocol lists gradient before sky; the core's enumeration has them the other way round.
constexpr std::array<std::uint8_t, 6> core_background{0, 1, 2, 4, 3, 5};
// Compared with the core's value, after core_background has mapped the protocol's choice. It has
// to stay the index of "environment" in background_names.
constexpr std::uint8_t environment_background = 5;

// Copies the text into an owned string; the sunlight checks further down use it too.
std::unexpected<std::string> refuse(std::string_view text) { return std::unexpected(std::string(text)); }

}  // namespace

std::string_view background_name(std::uint8_t background) {
    return background < background_names.size() ? background_names[background] : background_names[0];
}

std::array<float, 3> sun_direction_render(float azimuth_degrees, float altitude_degrees) {
    const float a = azimuth_degrees * degrees_to_radians;
    const float h = altitude_degrees * degrees_to_radians;
    // The squares of the three parts sum to 1, so no normalizing is needed. Azimuth 90 at altitude
    // 0 gives about [0, 0, -1], and altitude 90 gives about [0, 1, 0] whatever the azimuth.
    return {std::cos(h) * std::cos(a), std::sin(h), -std::cos(h) * std::sin(a)};
}

korvel_base::json::Value record(const korvel_app::application::LightingSummary& summary, std::uint32_t shadow_map_limit) {
    namespace enc = control::json::record_serializers;
    // An index past the table is reported as row 2, "high"; this keeps both the table access and
    // the cast below in range.
    const std::uint8_t quality = summary.shadow_quality < shadow_qualities.size() ? summary.shadow_quality : 2;
    const ShadowQualityRow& row = shadow_qualities[quality];
    const std::uint32_t size = korvel_app::application::sunlight::shadow_map_size(
        static_cast<korvel_app::settings::ShadowQuality>(quality), shadow_map_limit);
    korvel_base::json::Object out;
    out.reserve(13);
    out.insert_or_assign("ambient", enc::encode(summary.ambient));
    out.insert_or_assign("background", background_name(summary.background));
    out.insert_or_assign("enhanced_shading", summary.enhanced_shading);
    out.insert_or_assign("illuminance_lux", enc::encode(summary.illuminance));
    out.insert_or_assign("shadow_cascades", row.cascades);
    out.insert_or_assign("shadow_map_limit", shadow_map_limit);
    // Limited means that the size granted under the device's limit is below the one the row asks
    // for: if "high" asks for 4096 and gets 2048, this is true and both sizes are in the record.
    out.insert_or_assign("shadow_map_limited", size < row.requested_size);
    out.insert_or_assign("shadow_map_requested_size", row.requested_size);
    out.insert_or_assign("shadow_map_size", size);
    // Name, cascades and sizes are filled in even while shadows are off, so they must be read
    // together with "shadows".
    out.insert_or_assign("shadow_quality", row.name);
    // Shadows are on while the settings name a quality.
    out.insert_or_assign("shadows", summary.quality_from_settings);
    out.insert_or_assign("sun_degrees", enc::encode(std::array<float, 2>{summary.sun_azimuth, summary.sun_altitude}));
    out.insert_or_assign("sun_direction_render", enc::encode(sun_direction_render(summary.sun_azimuth, summary.sun_altitude)));
    return out;
}

korvel_base::json::Value record(const korvel_app::application::Application& app, std::uint32_t shadow_map_limit) {
    return record(app.model_summary(), shadow_map_limit);
}

std::optional<std::uint8_t> quality_index(const korvel_control::shadow::ShadowQuality& quality) {
    using Quality = korvel_control::shadow::ShadowQuality;
    if (const auto* name = std::get_if<Quality::Name>(&quality.value)) {
        const auto parsed = korvel_app::application::sunlight::quality_from_name(name->text);
        if (!parsed) return std::nullopt;
        return static_cast<std::uint8_t>(*parsed);
    }
    const std::uint32_t size = std::get<Quality::Resolution>(quality.value).value;
    // Refuses 0 and sizes that are not a power of two. Without this, 6144 (3 times 2048) would
    // pass as low, because it also has 11 trailing zero bits.
    if (!std::has_single_bit(size)) return std::nullopt;
    // 4096 has 12 trailing zeros and gives index 2. Medium and very-high request the same sizes as
    // low and high, so indices 1 and 3 can be reached by name only.
    switch (std::countr_zero(size)) {
    case 11: return 0;
    case 12: return 2;
    case 13: return 4;
    case 14: return 5;
    default: return std::nullopt;
    }
}

std::expected<Change, std::string> check(const korvel_control::Command& command, const Application& app) {
    const auto* op = std::get_if<korvel_control::Command::Environment>(&command.value);
    if (!op) return refuse(expected_environment);
    if (!app.model_on_view()) return refuse(needs_model);
    const auto* model = app.reading().resident_model.get();

    // The starting point for the fields below, which are laid over it: reset together with a sun
    // gives the published lighting with that sun. Reset does not touch the shadow and shading
    // settings.
    Lighting lighting = op->reset ? korvel_app::application::environment::published_lighting(model) : app.lighting;
    if (op->background) {
        // The protocol's value 3, gradient, becomes the core's 4 here, and its 4, sky, becomes 3.
        const std::uint8_t background = core_background[static_cast<std::size_t>(*op->background)];
        // An image already in the lighting is kept. Only when there is none is the model's
        // published one fetched, and a model that publishes none refuses the whole command.
        if (background == environment_background && !lighting.environment_image_set) {
            const Lighting published = korvel_app::application::environment::published_lighting(model);
            if (!model || !published.environment_image_set) return refuse(no_environment_image);
            lighting.environment_image_set = true;
            lighting.environment_image = published.environment_image;
        }
        lighting.background = background;
    }
    // The pair is azimuth, then altitude; it is taken as given and judged with the rest of the
    // lighting at the end.
    if (op->sun) {
        lighting.sun_azimuth = (*op->sun)[0];
        lighting.sun_altitude = (*op->sun)[1];
    }

    const korvel_app::settings::Settings unchanged = app.settings;
    korvel_app::settings::Settings changed = app.settings;
    // Naming a quality also switches shadows on, because a filled shadows setting is what "on"
    // means.
    if (op->quality) {
        const auto index = quality_index(*op->quality);
        if (!index) return refuse(bad_quality);
        changed.shadows = static_cast<korvel_app::settings::ShadowQuality>(*index);
    }
    // Must follow the quality step, so that an explicit false wins: ultra with shadows false ends
    // up off. Shadows true keeps a quality that is already set, such as ultra, and falls back to
    // High only when there is none.
    if (op->shadows) {
        if (!*op->shadows)
            changed.shadows.reset();
        else if (!changed.shadows)
            changed.shadows = korvel_app::settings::ShadowQuality::High;
    }
    if (op->enhanced_shading) changed.enhanced_shading = *op->enhanced_shading;
    // Judges the finished lighting, including values the command did not name. A refusal here also
    // drops the settings change, since nothing has been issued yet.
    if (!korvel_app::application::environment::lighting_valid(lighting)) return refuse(bad_lighting);

    Change change{lighting, std::nullopt};
    // Stays empty when the command only repeats the current preferences, so that issue then leaves
    // the settings alone.
    if (!changed.same_as(unchanged)) change.settings = korvel_app::settings::Settings::merge_changes(changed, unchanged);
    return change;
}

void issue(Change change, Application& app) {
    namespace commands = korvel_app::application::commands;
    // Runs for each accepted command, even one that changes only shadows or shading; the lighting
    // is then the current one again.
    app.execute(commands::SetLighting{change.lighting});
    if (change.settings) app.execute(commands::ApplySettings{std::move(*change.settings)});
}

std::expected<void, std::string> apply(const korvel_control::Command& command, Application& app) {
    auto change = check(command, app);
    if (!change) return std::unexpected(std::move(change.error()));
    issue(std::move(*change), app);
    return {};
}

// Only draws the button and reports its activation; restoring the defaults is left to the caller.
// The id is a fixed string, so it does not depend on the translated label.
bool restore_defaults_button(::ui::tk::Ui& ui) {
    ::ui::ButtonSpec spec;
    spec.label = ::ui::text(ui, localization::UiMessage::text("ui-restore-all-defaults"));
    spec.id = ::ui::tk::Id::from("restore-all-defaults");
    spec.kind = ::ui::ButtonVariant::Quiet;
    return ::ui::button(ui, std::move(spec)).activated();
}

}  // namespace control::environment

namespace control::sunlight {

namespace {

constexpr std::string_view expected_sunlight = "Expected Sunlight command";
constexpr std::string_view one_action = "Choose exactly one Sunlight action: instant, follow, now or noon";
constexpr std::string_view needs_site = "Sunlight requires an active model with published location, north and UTC offset";
constexpr std::string_view outside_calendar = "date outside 1901-2099";
constexpr std::string_view no_clock = "Computer clock unavailable";

}  // namespace

std::expected<korvel_app::application::SunlightAction, std::string> check(const korvel_control::Command& command,
                                                                          const korvel_app::application::Application& app) {
    namespace app_sun = korvel_app::application::sunlight;
    namespace actions = korvel_app::application::sunlight_action;
    const auto* op = std::get_if<korvel_control::Command::Sunlight>(&command.value);
    if (!op) return environment::refuse(expected_sunlight);
    // The optional fields count by presence, not by value: follow false is an action of its own,
    // and together with noon it makes 2 and is refused. An empty command makes 0 and is refused as
    // well.
    const int count = int{op->instant.has_value()} + int{op->follow.has_value()} + int{op->summer_time.has_value()} +
                      int{op->now} + int{op->noon};
    if (count != 1) return environment::refuse(one_action);
    // The site of the shown model's own publication: the core's sunlight state follows the shown
    // model only from its next frame on.
    const auto& model = app.reading().resident_model;
    // The view test comes first because the model is dereferenced right after it.
    if (!app.model_on_view() || !app_sun::site_from_publication(model->site).located) return environment::refuse(needs_site);

    // The computer clock as the sunlight's frame step last read it.
    const auto& clock = app.sunlight.frame_local_time;
    if (op->instant) {
        // The conversion serves only as a range test; its result is dropped and the action carries
        // the instant as it was given.
        if (!korvel_sun::instant_to_utc(*op->instant)) return environment::refuse(outside_calendar);
        return actions::SetInstant{*op->instant};
    }
    if (op->follow) {
        // Follow carries the local time whether it is switched on or off, so both need the clock;
        // an instant, summer time and noon do without it.
        if (!clock) return environment::refuse(no_clock);
        return actions::Follow{*op->follow, *clock};
    }
    if (op->summer_time) return actions::SummerTime{*op->summer_time};
    if (op->now) {
        if (!clock) return environment::refuse(no_clock);
        return actions::SetLocalTime{*clock};
    }
    // Reached by elimination: exactly one action is set and the other four have returned. A new
    // action needs a place in the count and a branch above this line.
    return actions::Noon{};
}

std::expected<void, std::string> apply(const korvel_control::Command& command, korvel_app::application::Application& app) {
    auto action = check(command, app);
    if (!action) return std::unexpected(std::move(action.error()));
    const auto* follow = std::get_if<korvel_app::application::sunlight_action::Follow>(&*action);
    const bool stops_following = follow && !follow->on;
    // Passes a copy, since follow still points into action.
    app.execute(korvel_app::application::commands::Sunlight{*action});
    // Stopping the following records no outcome: the slot still holds whatever an earlier action
    // left there, and the stop itself took effect.
    if (stops_following) return {};
    // Read after the execution, as the action itself may fill the slot. Unlike a refusal from
    // check, an error here comes from an action that has already been handed to the application.
    if (const auto& issue = app.sunlight.issue) return std::unexpected(issue->fmt());
    return {};
}

}  // namespace control::sunlight
