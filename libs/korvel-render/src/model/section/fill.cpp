// The section fill's values, entity and material.
#include "korvel_render/model/section/fill.hpp"

#include <memory>

#include "korvel_render/model/section/programs.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <string>

#include "korvel_render/engine/device.hpp"
#include "korvel_render/model/upload.hpp"

namespace korvel_render::model::section::fill {

// Packs the fill programs' uniform block: four vec4s, 64 bytes, with no std140 padding between
// them. The loop's order (plane, color, ramp, mode) is the block's layout and must match its GLSL
// declaration.
std::array<std::uint8_t, 64> uniform_bytes(const Fill& fill) {
    std::array<std::uint8_t, 64> out{};
    std::size_t at = 0;
    for (const auto* v : {&fill.plane, &fill.color, &fill.ramp, &fill.mode})
        for (float f : *v) {
            const auto bits = std::bit_cast<std::uint32_t>(f);
            // Low byte first: 1.0f is 0x3F800000 and goes out as 00 00 80 3F.
            for (std::size_t b = 0; b < 4; ++b) out[at++] = static_cast<std::uint8_t>(bits >> (8 * b));
        }
    return out;
}

engine::Mesh fill_mesh() {
    engine::Mesh mesh;
    // One oversized triangle in clip coordinates. Its long edge runs along x + y = 2, through the
    // corner (1, 1), so the view's whole square lies inside it.
    mesh.data.positions = {-1, -1, 0, 3, -1, 0, -1, 3, 0};
    return mesh;
}

Fill fill_values(const korvel_app::model::RendererPlane& plane, const std::array<std::uint8_t, 4>& style,
                 const korvel_app::model::Bounds& bounds, bool debug) {
    Fill out;
    out.plane = plane;
    for (std::size_t i = 0; i < 3; ++i)
        out.color[i] = engine::device::decode_srgb(static_cast<float>(style[i + 1]) / 255.0f);
    // The fourth component is a switch, not an alpha: the shader tests it against 0.5 to choose
    // the rainbow over the plain colour.
    out.color[3] = (style[0] & 1) != 0 ? 1.0f : 0.0f;
    const double dx = bounds.max[0] - bounds.min[0];
    const double dy = bounds.max[1] - bounds.min[1];
    const double dz = bounds.max[2] - bounds.min[2];
    // The model's z is up; the renderer's y is up and its z the model's −y.
    int axis = 0;
    float sign = 1;
    double e = dx;
    // The ramp follows the longest side; x wins ties, then the model's y. Sides of 10, 4 and 20
    // pick the model's z, which is the renderer's y, with a slope of 1/20 = 0.05 unless
    // least_extent is larger.
    if (!(dx >= dy && dx >= dz)) {
        if (dy < dz) {
            axis = 1;
            e = dz;
        } else {
            axis = 2;
            e = dy;
            sign = -1;
        }
    }
    const float extent = std::max(static_cast<float>(e), least_extent);
    // The offset puts 0.5 at the renderer's origin; half an extent to either side reaches 0 and 1,
    // and the shader clamps beyond that.
    out.ramp = {0, 0, 0, 0.5f};
    out.ramp[static_cast<std::size_t>(axis)] = sign / extent;
    out.mode = {debug ? 1.0f : 0.0f, 0, 0, 0};
    return out;
}

// Presence alone counts: a variable set to "0" still turns debug on. install reads it once and
// keeps the answer in FillDraw.
bool debug_requested() { return std::getenv(std::string(texts::debug_variable).c_str()) != nullptr; }

void sync(SyncContext c) {
    // 1.
    std::optional<korvel_app::model::RendererPlane> plane;
    if (c.bridge.scene) plane = korvel_app::model::scene::plane_or_default(*c.bridge.scene);
    std::optional<Fill> values;
    if (plane) values = fill_values(*plane, c.bridge.fill_style, c.bridge.scene->bounds, c.draw.debug);
    // 2.
    const bool hidden = !plane || !c.count.image;
    const std::optional<engine::Handle<engine::Image>> wanted = hidden ? std::nullopt : c.count.image;
    // 3.
    if (plane && !c.draw.material) {
        // The first plane makes the material and the entity even when there is no count image yet;
        // the entity then starts hidden. Keeping both handles in draw stops later calls from
        // spawning a second one.
        const auto mesh = c.meshes.add(fill_mesh());
        const auto material = c.materials.add(FillMaterial{*values, wanted});
        auto& commands = c.world.commands();
        const engine::Entity e = commands.spawn();
        commands.insert(e, upload::Name{std::string(texts::entity_name)});
        commands.insert(e, engine::Mesh3d{mesh});
        commands.insert(e, FillMaterialOf{material});
        commands.insert(e, engine::Transform{});
        commands.insert(e, engine::Visibility{!hidden});
        // The mesh is in clip coordinates, so a frustum test of its bounds as world positions
        // would say nothing about whether it shows.
        commands.insert(e, engine::NoFrustumCulling{});
        commands.insert(e, engine::NoAutomaticBatching{});
        commands.insert(e, upload::NotShadowCaster{});
        commands.insert(e, engine::RenderLayers::layer(model_layer));
        c.draw.entity = e;
        c.draw.material = material;
        return;
    }
    // 4.
    if (!c.draw.material) return;
    // 5.
    if (plane)
        if (const FillMaterial* held = c.materials.get(*c.draw.material);
            held && (held->fill != *values || held->count_texture != wanted)) {
            // The read-only get above does the comparison, so mutable access is asked for just
            // when the fill or its texture differs. Without a plane the old values stay and step 6
            // hides the entity.
            FillMaterial* material = c.materials.get_mut(*c.draw.material);
            material->fill = *values;
            material->count_texture = wanted;
        }
    // 6.
    if (c.draw.entity)
        if (auto* visibility = c.world.get<engine::Visibility>(*c.draw.entity); visibility && visibility->visible == hidden)
            visibility->visible = !hidden;
}

engine::Result sync_system(engine::App& app) {
    sync(SyncContext{app.world(), app.get<bridge::ModelBridge>(), app.get<count::CutCount>(), app.get<FillDraw>(),
                     app.get<engine::Assets<engine::Mesh>>(), app.get<engine::Assets<FillMaterial>>()});
    return {};
}

// An existing material store is kept, since replacing it would lose what its handles refer to. The
// render side is set up just when there is a render world, and Extracted goes in before the
// extractor, which expects to find it.
void install(engine::App& app) {
    if (!app.contains<engine::Assets<FillMaterial>>()) app.insert(engine::Assets<FillMaterial>{});
    app.insert(FillDraw{std::nullopt, std::nullopt, debug_requested()});
    if (engine::App* render_world = app.render_app()) {
        render_world->insert(render::Extracted{});
        render_world->insert(render::Prepared{});
        app.add_extractor(render::extract);
    }
}

namespace render {

engine::Handle<engine::StandardMaterial> device_handle(const engine::Handle<FillMaterial>& material) {
    return engine::tagged_render_handle(material_tag, material);
}

engine::StandardMaterial device_record(const FillMaterial& material) {
    engine::StandardMaterial record;
    record.unlit = true;
    record.double_sided = true;
    auto program = std::make_shared<engine::MaterialProgram>();
    program->main = programs::fill_pipeline();
    program->depth = programs::fill_prepass_pipeline();
    const auto bytes = uniform_bytes(material.fill);
    program->block.assign(bytes.begin(), bytes.end());
    program->images[0] = material.count_texture;
    record.program = std::move(program);
    return record;
}

void extract(engine::App& main, engine::App& render) {
    auto* store = main.find<engine::Assets<FillMaterial>>();
    if (!store) return;
    auto& out = render.get<Extracted>();
    auto* assets = render.find<engine::ExtractedAssets>();
    auto* items = render.find<engine::ExtractedItems>();
    // Each event is answered with the store's present value. A handle whose value is gone is sent
    // as empty, which prepare takes as a removal.
    for (const auto& change : store->take_events()) {
        const FillMaterial* value = store->get(change.handle);
        out.materials.emplace_back(change.handle, value ? std::optional<FillMaterial>(*value) : std::nullopt);
        if (assets)
            assets->materials.emplace_back(device_handle(change.handle),
                                           value ? std::optional<engine::StandardMaterial>(device_record(*value)) : std::nullopt);
    }
    if (!items) return;
    const auto& world = main.world();
    // Items are collected on each call, whether materials changed or not. They use the same
    // device_handle as the records above, so that an item names the record made from its material.
    for (engine::Entity e : world.query<FillMaterialOf, engine::Mesh3d>())
        if (auto item = engine::extract_item(world, e, device_handle(world.get<FillMaterialOf>(e)->material)))
            items->items.push_back(*item);
}

void prepare(Extracted& extracted, Prepared& prepared, const gpu::PreparedImages& images) {
    // Both maps forget the handle before the new value starts to wait, so an old bind group does
    // not outlive its material. With duplicates the last entry wins.
    for (auto& [handle, value] : extracted.materials) {
        prepared.bind_groups.erase(handle);
        prepared.waiting.erase(handle);
        if (value) prepared.waiting.insert_or_assign(handle, std::move(*value));
    }
    extracted.materials.clear();
    for (auto it = prepared.waiting.begin(); it != prepared.waiting.end();) {
        const FillMaterial& material = it->second;
        std::optional<gpu::AssetId> image;
        if (material.count_texture) {
            image = material.count_texture->identity();
            // A material waits here, call after call, until its count image is prepared; one
            // without an image gets its bind group at once. The increment belongs to this branch
            // alone, since erase returns the next position.
            if (!images.prepared(*image)) {
                ++it;
                continue;
            }
        }
        prepared.bind_groups.insert_or_assign(it->first, BindGroup{uniform_bytes(material.fill), image});
        it = prepared.waiting.erase(it);
    }
}

engine::Result prepare_system(engine::App& render) {
    prepare(render.get<Extracted>(), render.get<Prepared>(), render.get<engine::PreparedImages>());
    return {};
}

}  // namespace render

}  // namespace korvel_render::model::section::fill
