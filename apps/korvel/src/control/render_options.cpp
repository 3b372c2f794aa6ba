/*
 * Converts the four model optimisation preferences between the settings, a packed integer, JSON
 * and the arguments of a request. For an answer, `report` sets the renderer's own report beside
 * the preferences, which pass through `pack` and `requested_object`. For a change, `tri_states`
 * turns the arguments into bytes and `update` merges them into the settings; the two must agree on
 * the order of the array.
 */
#include "control/render_options.hpp"

#include "korvel_app/application/application.hpp"

namespace control::render_options {

namespace {

// A report that is not an object is treated like one without the key, so `report` answers with the
// same three members in either case.
korvel_base::json::Value member_or_null(const korvel_base::json::Value& report, std::string_view key) {
    if (const auto* object = report.if_object())
        if (const korvel_base::json::Value* found = object->find(key)) return *found;
    return korvel_base::json::Value(nullptr);
}

}  // namespace

// The byte positions are shared with `requested_object` and must change in both together.
// Instancing and mipmaps on with the rest off give 0x01000001.
std::uint32_t pack(const korvel_app::settings::ModelOptimizations& p) {
    return std::uint32_t{p.instancing} | std::uint32_t{p.frustum_culling} << 8 | std::uint32_t{p.occlusion_culling} << 16 |
           std::uint32_t{p.mipmaps} << 24;
}

korvel_base::json::Value requested_object(std::uint32_t packed) {
    korvel_base::json::Object out;
    out.reserve(4);
    out.insert_or_assign("frustum_culling", (packed >> 8 & 0xFF) != 0);
    out.insert_or_assign("instancing", (packed & 0xFF) != 0);
    out.insert_or_assign("mipmaps", (packed >> 24 & 0xFF) != 0);
    out.insert_or_assign("occlusion_culling", (packed >> 16 & 0xFF) != 0);
    return out;
}

korvel_base::json::Value report(const korvel_app::application::Application& app,
                                const korvel_base::json::Value& model_rendering) {
    korvel_base::json::Object out;
    out.reserve(3);
    out.insert_or_assign("effective", member_or_null(model_rendering, "optimizations"));
    out.insert_or_assign("occlusion_culling", member_or_null(model_rendering, "occlusion_culling"));
    out.insert_or_assign("requested", requested_object(pack(app.settings.model_optimizations)));
    return out;
}

// Instancing true, occlusion culling false and the others not given become {1, 2, 0, 2}.
TriStates tri_states(const korvel_control::render_options::RenderOptions& options) {
    const auto byte = [](const std::optional<bool>& v) -> std::uint8_t { return v ? std::uint8_t{*v} : omitted; };
    return {byte(options.instancing), byte(options.frustum_culling), byte(options.occlusion_culling), byte(options.mipmaps)};
}

void update(const TriStates& requested, korvel_app::application::Application& app) {
    // The command takes a whole settings value, so the change is made on a full copy; starting
    // from fresh settings would lose the other ones.
    korvel_app::settings::Settings changed = app.settings;
    auto& preferences = changed.model_optimizations;
    // The omitted value has to be tested first, since as a non-zero byte it would otherwise switch
    // the preference on. A request of {1, 2, 0, 2} over preferences that are all on turns off
    // occlusion culling alone.
    const auto merge = [](std::uint8_t request, bool& preference) {
        if (request != omitted) preference = request != 0;
    };
    merge(requested[0], preferences.instancing);
    merge(requested[1], preferences.frustum_culling);
    merge(requested[2], preferences.occlusion_culling);
    merge(requested[3], preferences.mipmaps);
    app.execute(korvel_app::application::commands::ApplySettings{std::move(changed)});
}

}  // namespace control::render_options
