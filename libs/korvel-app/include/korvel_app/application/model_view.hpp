#pragma once
// What the model view shows, for the renderer and the panels: the hidden tags and element
// groups of the shown model, the snapshot of the model view the host hands the renderer every
// frame, and the published views.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "korvel_app/application/command.hpp"
#include "korvel_app/camera.hpp"
#include "korvel_app/reader.hpp"
#include "korvel_app/settings.hpp"

namespace korvel_app::application {

class Application;

// The model view as the renderer takes it, built fresh each frame.
struct ModelViewReport {
    // The loading model while one loads, else the shown one, else none.
    std::shared_ptr<const reader::ResidentModel> model;
    bool room_volumes = false;
    std::vector<std::uint8_t> visible_elements;  // one byte per element group: 1 hidden
    std::optional<reader::ElementKey> highlighted;
    camera::OrbitView camera;
    Lighting lighting;
    std::uint8_t shadow_quality = 2;
    bool quality_from_settings = false;  // else from the lighting's quality byte
    bool unlit = false;
    std::uint64_t load_generation = 0;
    bool model_closed = false;
    bool loading = false;
    // The settings the renderer uses.
    bool instancing = true;
    bool frustum_culling = true;
    bool occlusion_culling = true;
    bool mipmaps = true;
    bool glass_reflections = false;
    bool enhanced_shading = true;
    settings::SectionFill section_fill;
    std::uint8_t drawing_transparency = 45;
};

// The hidden tags of the shown model: the tag choice made for it, else its default set.
std::set<std::uint64_t> element_query_for_tags(const Application& app);
// The renderer's snapshot of the model view.
ModelViewReport poll_renderer_report(const Application& app);
// Applies published view `view` of the shown model (command tag 33).
void handler_tag_33(Application& app, std::uint64_t view);

namespace model_view {
// One byte per element group of `model`, 1 where the group is hidden by the hidden tags or a
// visibility list, 0 where shown; empty (all shown) when the model lists fewer than two tags.
std::vector<std::uint8_t> visible_elements(const Application& app, const reader::ResidentModel& model);
}  // namespace model_view

}  // namespace korvel_app::application
