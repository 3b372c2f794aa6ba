#include "korvel_app/reader/sketchup_publication.hpp"

#include "korvel_content/sketchup_prepared.hpp"
#include "korvel_skp/elements.hpp"

namespace korvel_app::reader {

namespace {

namespace sp = korvel_content::sketchup_prepared;
using Groups = std::vector<korvel_skp::SkpVisibilityGroup>;

// One entry per visibility group: 1 where the group lies under an entity of `kind` (0 faces, 1
// instances) whose persistent id is in `ids`. None when there is no set.
std::optional<VisibilityOverride> hidden_groups(const Groups& groups, std::uint8_t kind, const korvel_skp::HiddenSet& ids) {
    if (!ids) return std::nullopt;
    auto list = std::make_shared<std::vector<std::uint8_t>>(groups.size(), 0);
    for (std::size_t g = 0; g < groups.size(); ++g)
        for (const auto& [k, id] : groups[g].hidden)
            if (k == kind && ids->contains(id)) (*list)[g] = 1;
    return VisibilityOverride(std::move(list));
}

// The view's camera in metres, as the home camera is given; none without eye and target or
// with a direction that cannot be found.
std::optional<camera::PublishedPose> pose_of(const sp::PreparedView& view) {
    if (!view.eye || !view.target) return std::nullopt;
    korvel_skp::decode::ModelCamera camera;
    camera.eye = *view.eye;
    camera.target = *view.target;
    if (view.up) camera.up = *view.up;
    camera.field_of_view = view.field_of_view;
    camera.parallel = view.parallel;
    const auto metres = korvel_skp::elements::saved_view_camera(camera);
    if (!metres) return std::nullopt;
    return camera::PublishedPose{static_cast<std::uint8_t>(metres->field_of_view ? 0 : 1),
                                 metres->field_of_view.value_or(0), metres->position, metres->direction};
}

}  // namespace

void add_sketchup_publication(ResidentModel& model, const model::scene::Scene& scene) {
    const auto tags = std::static_pointer_cast<const sp::TagRecord>(scene.sketchup_records);
    const auto views = std::static_pointer_cast<const sp::ViewData>(scene.sketchup_view);
    static const Groups no_groups;
    const Groups& groups = tags ? tags->groups : no_groups;
    if (tags) {
        model.tags = tags->names;
        model.tag_table.untagged.reset();
        if (tags->has_layer0) model.tag_table.untagged = tags->layer0_index;
        model.tag_table.hidden_at_start.assign(tags->flagged.begin(), tags->flagged.end());
        // Layers are recorded only beside another than "Layer0"; without them no group has tags.
        model.tag_table.group_tags.clear();
        if (!tags->names.empty())
            for (const auto& group : groups) model.tag_table.group_tags.emplace_back(group.layers.begin(), group.layers.end());
        model.element_groups.clear();
        model.element_groups.reserve(model.elements.size());
        for (const auto& element : model.elements) {
            const auto found = tags->element_groups.find(element.guid);
            model.element_groups.push_back(found == tags->element_groups.end() ? 0 : found->second);
        }
        model.default_overrides = {hidden_groups(groups, 0, tags->hidden[0]), hidden_groups(groups, 1, tags->hidden[1])};
    }
    if (!views) return;
    model.lighting.environment_images = views->environments.size();
    model.lighting.environment_names.clear();
    for (const auto& environment : views->environments) model.lighting.environment_names.push_back(environment.name);
    for (std::size_t i = 0; i < views->views.size(); ++i) {
        const sp::PreparedView& view = views->views[i];
        PublishedView out;
        out.name = view.name;
        if (view.environment) {
            out.environment_mode = 2;
            out.environment_image = *view.environment;
        }
        out.camera = pose_of(view);
        out.hidden_tags = model.tag_table.hidden_at_start;
        // The saved views and the scenes' visibility come from the same pages, in the same order.
        if (tags && i < tags->scenes.size()) {
            const auto& hides = tags->scenes[i];
            out.hidden_tags.clear();
            for (const std::uint64_t position : hides.hidden_layer_positions)
                if (position < model.tags.size()) out.hidden_tags.push_back(position);
            out.overrides = {hidden_groups(groups, 0, hides.hidden_geometry), hidden_groups(groups, 1, hides.hidden_objects)};
        }
        model.view_names.push_back(view.name);
        model.views.push_back(std::move(out));
    }
}

}  // namespace korvel_app::reader
