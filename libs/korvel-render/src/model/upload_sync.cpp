// The model upload state and its per-frame system: release, gate, transition, appearance, camera,
// batch and acknowledgement.
#include <algorithm>
#include <cmath>

#include "korvel_base/trace.hpp"
#include "korvel_render/model/upload.hpp"

namespace korvel_render::model::upload {

namespace {

namespace trace = korvel_base::trace;
using engine::App;
using korvel_app::model::scene::Scene;

constexpr std::string_view trace_target = "korvel_render::model::upload";
// The camera gets this layer mask once the model may be seen and 0 until then.
constexpr std::uint32_t layer_model = 1u << 2;

// A free receipt slot: empty, its receipt gone, or its receipt already stamped with a serial.
std::optional<std::size_t> free_slot(const upload_receipt::UploadReceipts& slots) {
    // A slot only observes its receipt; Upload::receipts owns it. A stamped receipt frees its slot
    // at once, although sync keeps the receipt itself until the GPU has released that serial.
    for (std::size_t i = 0; i < slots.slots.size(); ++i) {
        auto held = slots.slots[i].lock();
        if (!held || held->acknowledged.load(std::memory_order_acquire) != 0) return i;
    }
    return std::nullopt;
}

void reset_camera(engine::World& world, engine::Entity camera) {
    world.insert(camera, engine::RenderLayers{0});
    world.insert(camera, engine::Transform{});
    world.insert(camera, engine::Projection{});
}

}  // namespace

// ---- The state ---------------------------------------------------------------------------------

bool Upload::in_flight() const {
    // True while a batch receipt, something held from an earlier scene, or a texture upload or
    // retirement is still outstanding.
    return !receipts.empty() || !retiring.empty() || appearance.resident_in_flight() || !appearance.retiring.empty();
}

// The figure that admitted_draws must reach. With 1000 instances in 40 groups it is 40; without a
// grouping it is 1000.
std::uint64_t Upload::target_units(const Scene& scene) const {
    if (regional) return regional->groups.size();
    return scene.instances ? scene.instances->size() : 0;
}

// Compares the scene by address, so an equal copy is not current. Even with every unit admitted
// this stays false until the receipts are released and kept draws have been re-dressed. The
// generation is not used.
bool Upload::complete_and_current(const Scene& scene, std::uint64_t) const {
    return current.get() == &scene && appearance_ready && admitted_draws >= target_units(scene) && receipts.empty() &&
           !redress;
}

std::vector<gpu::AssetId> Upload::image_identities() const {
    std::vector<gpu::AssetId> out;
    for (const auto& image : appearance.images)
        if (image) out.push_back(image->identity());
    return out;
}

// The sources may name the same material more than once; sorting first is what lets std::unique
// drop every repeat.
std::vector<gpu::AssetId> Upload::material_identities() const {
    std::vector<gpu::AssetId> out;
    for (const auto& set : appearance.sets) {
        out.push_back(set.main.identity());
        out.push_back(set.untextured.identity());
        if (set.companion) out.push_back(set.companion->identity());
    }
    if (appearance.fallback) out.push_back(appearance.fallback->identity());
    for (const auto& [reference, pair] : materials) {
        out.push_back(pair.first.identity());
        out.push_back(pair.second.identity());
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

korvel_base::json::Value Upload::statistics(const Scene* scene) const {
    korvel_base::json::Object o;
    o.insert_or_assign("draws", static_cast<std::uint64_t>(draws.size()));
    o.insert_or_assign("admitted_draws", admitted_draws);
    // Without a scene the total is 0, while the other figures still describe what the upload
    // holds.
    o.insert_or_assign("draws_total", scene ? target_units(*scene) : 0);
    o.insert_or_assign("unique_meshes", static_cast<std::uint64_t>(shared_meshes.size() + zone_outlines.size()) + merged_meshes);
    o.insert_or_assign("textures", static_cast<std::uint64_t>(appearance.made));
    o.insert_or_assign("gpu_texture_bytes", appearance.resident_bytes());
    o.insert_or_assign("mesh_uploads", mesh_uploads);
    o.insert_or_assign("mesh_removals", mesh_removals);
    o.insert_or_assign("texture_uploads", appearance.texture_uploads);
    return korvel_base::json::Value(std::move(o));
}

korvel_base::json::Value Upload::whole_model(const Scene& scene) const { return statistics(&scene); }

// Drops the draws and everything counted from them. The current scene, the receipts and the
// appearance are left alone: receipts may still be in flight, and sync decides separately whether
// the appearance can stay.
void Upload::reset(engine::World& world, engine::Assets<engine::Mesh>& meshes) {
    for (const auto& draw : draws) {
        world.despawn(draw.entity);
        meshes.remove(draw.mesh);
    }
    draws.clear();
    shared_meshes.clear();
    zone_outlines.clear();
    merged_meshes = 0;
    regional.reset();
    // All uploads so far count as removed, so both figures in statistics are equal after a reset.
    mesh_removals = mesh_uploads;
    admitted_draws = 0;
    redress = false;
    ++counter_value;
}

// Clears appearance_ready as well, so the upload does not count as complete until sync has
// prepared an appearance again. Where textures are to be retired, sync does that before calling
// this.
void Upload::release_materials(engine::Assets<engine::Image>& images, engine::Assets<engine::StandardMaterial>& store) {
    appearance::release(appearance, images, store);
    for (const auto& [reference, pair] : materials) {
        store.remove(pair.first);
        store.remove(pair.second);
    }
    materials.clear();
    appearance_ready = false;
}

// Marks the generation as failed, which makes the gate in sync skip its scene in later frames
// until the bridge moves to another generation.
void Upload::record_failure(std::uint64_t generation, std::string text, bridge::ModelReport& report) {
    failed_generation = generation;
    report.failure = std::move(text);
    report.failure_generation = generation;
}

// Gives draws kept across an appearance change their new materials without uploading a mesh again.
// sync calls it only once the new appearance is ready.
void redress(Upload& upload, const Scene& scene, engine::World& world) {
    if (!scene.instances) return;
    for (const auto& draw : upload.draws) {
        // The unit is read here as an instance index. That holds because sync keeps draws under a
        // new appearance only when there is no regional grouping, where a unit would be a group
        // instead.
        if (draw.outline || draw.unit >= scene.instances->size()) continue;
        const SceneBatch& unit = (*scene.instances)[static_cast<std::size_t>(draw.unit)];
        if (is_zone(scene, unit)) continue;
        auto choice = appearance::material_for(upload.appearance, unit);
        if (!choice) continue;
        world.insert(draw.entity, engine::MeshMaterial{choice->material});
        // The surface record names the material a second time, so it must change together with the
        // component; the refresh flag marks it as altered.
        if (auto* surface = world.get<SourceSurface>(draw.entity)) {
            surface->base_material = choice->material;
            surface->material = choice->material;
            surface->region = choice->region;
            surface->refresh = true;
        }
        // The companion follows its draw: re-dressed when the new appearance has one, else gone.
        for (engine::Entity child : world.children(draw.entity)) {
            if (!world.has<AlphaCompanion>(child)) continue;
            if (!choice->companion) {
                world.despawn(child);
                continue;
            }
            world.insert(child, engine::MeshMaterial{*choice->companion});
            if (auto* surface = world.get<SourceSurface>(child)) {
                surface->base_material = *choice->companion;
                surface->material = *choice->companion;
                surface->refresh = true;
            }
        }
    }
    // complete_and_current and the presentation step both wait for this flag to clear.
    upload.redress = false;
}

CameraPose camera_pose(const bridge::ModelBridge& bridge, const Scene& scene) {
    CameraPose pose;
    // A height of 0 would divide by zero, so the smallest divisor is 1. A viewport of 1920 by 1080
    // gives an aspect of about 1.78.
    const float height = bridge.viewport.height < 2 ? 1.0f : static_cast<float>(bridge.viewport.height);
    pose.aspect = static_cast<float>(bridge.viewport.width) / height;
    const auto frame = korvel_app::camera::projection_extent(bridge.camera, scene.scale, pose.aspect);
    std::array<float, 3> forward{frame.focus[0] - frame.eye[0], frame.focus[1] - frame.eye[1], frame.focus[2] - frame.eye[2]};
    const float length = std::sqrt(forward[0] * forward[0] + forward[1] * forward[1] + forward[2] * forward[2]);
    // The negated test catches a NaN length as well as zero. When eye and focus coincide there is
    // no direction to normalize, and the camera looks along −Z.
    if (!(length > 0.0f) || !std::isfinite(length))
        forward = {0, 0, -1};
    else
        forward = {forward[0] / length, forward[1] / length, forward[2] / length};
    // Up as close to +Y as the forward direction allows.
    std::array<float, 3> up{0, 1, 0};
    // Within about 0.08 degrees of vertical, +Y is almost parallel to the view and no longer fixes
    // the roll. Looking up then uses +Z and looking straight down uses −Z.
    if (std::abs(forward[1]) > 0.999999f) up = forward[1] > 0 ? std::array<float, 3>{0, 0, 1} : std::array<float, 3>{0, 0, -1};
    // One unit ahead of the eye, since only the direction matters for the orientation.
    const std::array<float, 3> target{frame.eye[0] + forward[0], frame.eye[1] + forward[1], frame.eye[2] + forward[2]};
    pose.transform = engine::look_at(frame.eye, target, up);
    pose.projection = engine::Projection{frame.vertical_fov, frame.near};
    return pose;
}

// ---- The system ----------------------------------------------------------------------------------

engine::Result sync(App& app) {
    // An early return of {} ends the work of this frame only; the next call continues from the
    // state kept in Upload. The returned error is for the camera lookup, while upload failures go
    // to the report through record_failure.
    auto& bridge = app.get<bridge::ModelBridge>();
    auto& report = app.get<bridge::ModelReport>();
    auto& upload = app.get<Upload>();
    auto& meshes = app.get<engine::Assets<engine::Mesh>>();
    auto& materials = app.get<engine::Assets<engine::StandardMaterial>>();
    auto& images = app.get<engine::Assets<engine::Image>>();
    auto& target = app.get<target::ModelTarget>();
    auto& clock = app.get<completion::GpuCompletion>();
    auto& slots = app.get<upload_receipt::UploadReceipts>();
    engine::World& world = app.world();

    // 1. Release what the GPU is done with.
    std::erase_if(upload.receipts, [&](const auto& r) {
        // Serial 0 means the receipt has not been stamped yet, so it must stay. These releases
        // stand before the gate and therefore go on even for a failed generation or while a
        // drawing is awaited.
        const std::uint64_t s = r->acknowledged.load(std::memory_order_acquire);
        return s != 0 && clock.released(s);
    });
    std::erase_if(upload.retiring, [&](const auto& r) { return r.first != 0 && clock.released(r.first); });

    // 2. Resident texture uploads the GPU has completed.
    if (auto completed = appearance::complete_uploads(upload.appearance, clock); !completed)
        upload.record_failure(bridge.generation, std::move(completed).error(), report);

    // 3. Gate.
    const auto scene = bridge.scene;
    // The gate applies only when there is a scene, so that taking the scene away still clears the
    // upload after a failure.
    if (scene) {
        // A scene without a drawing placed in it has nothing to wait for.
        if (!report.drawing_ready && scene->overlay) return {};
        if (upload.failed_generation == bridge.generation) return {};
    }
    // 4. The one model camera.
    auto found = engine::single<target::ModelCamera>(world, "model::upload::sync::ModelCamera");
    if (!found) return std::unexpected(found.error());
    const engine::Entity camera = *found;

    // 5. No scene.
    if (!scene) {
        // Dropping current below could let go of the last reference to the old scene. What the GPU
        // may still use moves to retiring first, under a serial that step 1 of a later frame
        // checks.
        if (upload.current) {
            for (auto* held : {&upload.current->resident, &upload.current->sketchup_records})
                if (*held) upload.retiring.emplace_back(clock.retire_serial(), *held);
        }
        appearance::retire_textures(upload.appearance, clock);
        upload.reset(world, meshes);
        upload.release_materials(images, materials);
        upload.current.reset();
        report.presented_scene.reset();
        reset_camera(world, camera);
        return {};
    }

    // 6. Transition. With resident textures a new texture detail or mipmaps switch is one too.
    const std::pair<std::uint8_t, bool> inputs{bridge.texture_detail, bridge.mipmaps};
    const bool resident = scene->resident_textures != nullptr;
    // Without resident textures a changed detail or mipmaps setting alone starts no transition.
    const bool inputs_unchanged = !resident || upload.appearance_inputs == inputs;
    if (upload.current != scene || !inputs_unchanged) {
        // The scene is checked where the renderer takes it; one that fails is never current.
        if (auto checked = check_scene(*scene); !checked) {
            // The previous scene stays current and its draws stay in place; the recorded
            // generation stops further attempts at this scene.
            upload.record_failure(bridge.generation, std::move(checked).error(), report);
            target.clear_presented();
            return {};
        }
        const bool same_appearance =
            inputs_unchanged && upload.current && upload.current->appearance == scene->appearance;
        const bool same_meshes = upload.current && upload.current->instances == scene->instances;
        // fetch_add returns the old value, so 1 is added to get this transition's own number.
        // trace_render watches the same counter.
        const std::uint64_t number = clock.transition->fetch_add(1, std::memory_order_acq_rel) + 1;
        if (trace::enabled(trace_target, trace::Level::Debug))
            trace::debug(trace_target, "Model transition: begin",
                         {{"transition", number},
                          {"generation", bridge.generation},
                          {"meshes", static_cast<std::uint64_t>(scene->instances ? scene->instances->size() : 0)},
                          {"same_meshes", same_meshes},
                          {"same_appearance", same_appearance},
                          {"drawing", scene->overlay ? std::to_string(scene->overlay->drawing) : std::string("none")},
                          {"viewport", std::to_string(bridge.viewport.width) + "x" + std::to_string(bridge.viewport.height)},
                          {"lighting", bridge.lighting == bridge::Lighting::Lit ? "Lit" : "Unlit"},
                          {"shadows", bridge.environment.shadows},
                          {"submitted", clock.submitted->load(std::memory_order_acquire)},
                          {"completed", clock.completed->load(std::memory_order_acquire)}});
        // Whether draws survive: a new scene object with the same instances and appearance keeps
        // them all. A new appearance alone keeps them only without zones and without a grouping. A
        // change of instances, or of the inputs with resident textures, rebuilds them.
        const bool zones = scene->zones && !scene->zones->identities.empty();
        // A grouping depends on the materials too: a new appearance with one uploads everything anew.
        const bool keep = inputs_unchanged && same_meshes && (same_appearance || (!zones && !upload.regional));
        if (!keep) {
            // reset must come first, as it clears the old grouping. If the new one is null, each
            // instance is uploaded as its own unit.
            upload.reset(world, meshes);
            upload.regional = regions::build_regional_sources(*scene, bridge.ledger);
        }
        if (!same_appearance) {
            // Runs while current still names the old scene, whose held resources have to outlast
            // the GPU work already submitted.
            if (upload.current)
                for (auto* held : {&upload.current->resident, &upload.current->sketchup_records})
                    if (*held) upload.retiring.emplace_back(clock.retire_serial(), *held);
            appearance::retire_textures(upload.appearance, clock);
            upload.release_materials(images, materials);
            // Kept draws wait for the new appearance and are then re-dressed.
            if (keep && !upload.draws.empty()) upload.redress = true;
        }
        // Set only now, because the comparisons and retirements above read the old values.
        upload.current = scene;
        upload.appearance_inputs = {bridge.texture_detail, bridge.mipmaps};
        // When draws are kept, the presented scene stays recorded, and step 8 can go on showing
        // the model while the new appearance is prepared.
        if (!keep) report.presented_scene.reset();
        target.clear_presented();
        ++upload.counter_value;
    }

    // 7. Appearance.
    appearance::Settings settings{bridge.texture_detail, bridge.mipmaps, bridge.environment.enhanced_shading,
                                  bridge.max_texture_side};
    // Three outcomes: an error fails the generation, false means the appearance is not ready yet,
    // and true lets the batch step run.
    std::expected<bool, std::string> made = false;
    if (resident) {
        // The formats the model device samples; without a device nothing refuses one.
        if (App* render = app.render_app())
            if (const auto* device = render->find<engine::RenderDevice>(); device && device->device)
                settings.features = device->device->sampled_features();
        appearance::ResidentContext context{bridge.ledger, slots};
        const std::size_t before = upload.appearance.resident.size();
        made = appearance::admit_textures(upload.appearance, *scene, settings, context, images, materials);
        // admit_textures works with the receipt slots through the context; a changed number of
        // resident entries is the sign that the resource must be marked as changed.
        if (upload.appearance.resident.size() != before) app.mark_changed<upload_receipt::UploadReceipts>();
        if (!made) {
            upload.record_failure(bridge.generation, std::move(made).error(), report);
            target.clear_presented();
            return {};
        }
    } else {
        made = appearance::upload_textures(upload.appearance, *scene, settings, images, materials);
        if (!made) {
            upload.record_failure(bridge.generation, "Resident model texture cannot be admitted: " + std::move(made).error(),
                                  report);
            return {};
        }
    }
    const bool ready = *made;
    appearance::update_shading(upload.appearance, *scene, bridge.environment.enhanced_shading, materials);
    upload.appearance_ready = ready;
    // Waits for readiness because material_for reads the new appearance.
    if (ready && upload.redress) redress(upload, *scene, world);

    // 8. Camera pose.
    const std::uint64_t units = upload.target_units(*scene);
    // With 40 units, 39 admitted leave the camera on mask 0. An earlier presentation stands in for
    // readiness, which avoids a blank view while kept draws await new materials.
    const bool shown = (ready || report.presented_scene) && upload.admitted_draws >= units;
    const CameraPose pose = camera_pose(bridge, *scene);
    world.insert(camera, engine::RenderLayers{shown ? layer_model : 0u});
    world.insert(camera, pose.transform);
    world.insert(camera, pose.projection);

    // 9. Batch.
    if (!ready) {
        target.clear_presented();
        return {};
    }
    // Limits the batches in flight. At the limit no new one starts until step 1 has released a
    // receipt.
    if (upload.admitted_draws < units && upload.receipts.size() < limits::receipts) {
        const auto slot = free_slot(slots);
        if (!slot) return {};  // every receipt slot is in use: the next frame tries again
        auto receipt = upload_receipt::create(bridge.ledger, upload_receipt::limits::dependencies);
        if (!receipt) {
            upload.record_failure(bridge.generation, std::move(receipt).error(), report);
            return {};
        }
        // batch appends to draws, so the change in size tells whether the receipt has anything to
        // cover.
        const std::size_t before = upload.draws.size();
        BatchContext context{world, meshes, materials, receipt->get(), upload_receipt::limits::dependencies};
        // The instance memory is optional; without it the context carries no instance part.
        if (app.contains<instance_memory::InstanceMemory>())
            context.instances.emplace(BatchContext::Instances{app.get<instance_memory::InstanceMemory>(), clock,
                                                              bridge.ledger, world.count<engine::Mesh3d>()});
        auto batched = batch(upload, *scene, context);
        if (upload.draws.size() < before) {
            upload.record_failure(bridge.generation, std::string(texts::receipt_range), report);
        } else if (upload.draws.size() > before) {
            // The slot is set before the move, which leaves the local receipt empty. If no draw
            // was added, the receipt is not published and ends with this scope.
            slots.slots[*slot] = *receipt;
            upload.receipts.push_back(std::move(*receipt));
            app.mark_changed<upload_receipt::UploadReceipts>();
        }
        // Checked after the receipt is stored, so draws added before an error still have their
        // receipt tracked.
        if (!batched) upload.record_failure(bridge.generation, std::move(batched).error(), report);
        // The batch that admits the last unit shows the model in its own frame: the render world
        // prepares the batch's meshes in this frame, so a camera that waited for the next one would
        // draw the whole scene once more before the presentation could be acknowledged.
        else if (upload.failed_generation != bridge.generation && upload.admitted_draws >= units)
            world.insert(camera, engine::RenderLayers{layer_model});
        // New draws make any earlier presentation outdated. Returning here leaves the
        // acknowledgement to a later frame.
        target.clear_presented();
        return {};
    }

    // 10. Presentation, for a scene the target does not present itself.
    if (!scene->instance_bounds && upload.admitted_draws >= units && upload.receipts.empty() && target.is_presented() &&
        !upload.redress) {
        // Reached only with all units admitted, no receipt left and nothing to re-dress. From now
        // on step 8 may show the model even while an appearance is being prepared.
        report.presented_scene = scene;
        if (bridge.transition_trace)
            trace::debug(trace_target, "Model transition: presentation acknowledged", {{"generation", bridge.generation}});
        report.presented_generation = bridge.generation;
    }
    return {};
}

}  // namespace korvel_render::model::upload

namespace korvel_render::completion {

// Writes one line for each change of the transition number it sees; the caller keeps last between
// calls. If the counter goes from 3 to 5 between two calls, there is a single line, for 5.
void trace_render(const GpuCompletion& clock, std::uint64_t& last) {
    const std::uint64_t now = clock.transition->load(std::memory_order_acquire);
    if (now == last) return;
    last = now;
    korvel_base::trace::debug("korvel_render::completion", "Model transition: encoding GPU work",
                              {{"transition", now}, {"previous_pipelines_ready", clock.pipelines_ready->load(std::memory_order_acquire)}});
}

}  // namespace korvel_render::completion
