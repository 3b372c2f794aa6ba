// The application framework: entities, commands between chain entries, asset handles, run
// conditions asked once, and the render world drawing a scene on the fake device.
#include <gtest/gtest.h>

#include <cmath>

#include "fakes.hpp"
#include "render_app.hpp"
#include "korvel_render/engine/fake_device.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/host.hpp"
#include "korvel_render/model/environment.hpp"
#include "korvel_render/model/plugin.hpp"

namespace engine_test {
namespace {

namespace engine = korvel_render::engine;

// Two entities carry the same component type on purpose, so that single() can be seen to fail in
// both ways: with two holders first, and with none once the despawn of the parent has taken the
// child along. Its error text begins with the name passed in, here q.
TEST(Entities, GenerationsParentsAndSingle) {
    engine::World w;
    const auto a = w.spawn();
    const auto child = w.spawn();
    w.insert(a, engine::Msaa{4});
    w.insert(child, engine::Msaa{2});
    w.set_parent(child, a);
    w.set_parent(a, child);  // would make a cycle: refused
    EXPECT_EQ(w.parent(child), a);
    EXPECT_FALSE(w.parent(a));
    EXPECT_EQ(engine::single<engine::Msaa>(w, "q").error(), "q: more than one entity");
    w.despawn(a);
    EXPECT_FALSE(w.alive(child)) << "children go with their parent";
    EXPECT_EQ(engine::single<engine::Msaa>(w, "q").error(), "q: no entity");
    // Spawned after the despawn, so that a freed index is there to be taken up again. Entities are
    // compared whole, not by index alone, which is what tells a stale one from its successor.
    const auto again = w.spawn();
    EXPECT_NE(again, a) << "a reused index has a new generation";
    EXPECT_EQ(w.get<engine::Msaa>(a), nullptr) << "a stale entity finds nothing";
}

// A side-by-side walk: every entity with the first component once, in index order, each
// optional component where the entity has it, despawned entities and their components gone.
TEST(Entities, EachWalksTheTablesSideBySide) {
    engine::World world;
    std::vector<engine::Entity> es;
    for (int i = 0; i < 6; ++i) es.push_back(world.spawn());
    // The int is the entity's own index, so a visited value names its entity. Entity 1 gets only a
    // float and entity 4 nothing, so neither may be visited; entity 2 has an int and a float,
    // entity 3 an int and a string, and entity 5 is despawned before the walk.
    for (int i : {0, 2, 3, 5}) world.insert(es[i], i);
    for (int i : {1, 2, 5}) world.insert(es[i], static_cast<float>(i) / 2);
    world.insert(es[3], std::string("three"));
    world.despawn(es[5]);
    std::vector<std::string> seen;
    // The first type decides which entities are visited and comes as a reference; the others come
    // as pointers, null where the entity lacks them.
    world.each<int, float, std::string>([&](engine::Entity e, int& value, const float* half, const std::string* name) {
        // The reference has to be the stored component itself: with a copy, the increment below
        // would be lost.
        EXPECT_EQ(world.get<int>(e), &value);
        // The text is built before the increment, so it shows the value as inserted: entity 2
        // holds 2 and 2 / 2 = 1.0, entity 3 holds 3 and its string.
        seen.push_back(std::to_string(value) + (half ? "/" + std::to_string(*half) : "") + (name ? " " + *name : ""));
        ++value;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"0", "2/" + std::to_string(1.0f), "3 three"}));
    // Entity 2 began with 2, so a single visit leaves 3; a second visit would leave 4.
    EXPECT_EQ(*world.get<int>(es[2]), 3) << "the first component is handed over for writing";
    // Nothing in this world has ever held a double, so the walk and the count below both have to
    // cope with a type that has no table.
    world.each<double>([](engine::Entity, double&) { ADD_FAILURE() << "no table, no call"; });
    EXPECT_EQ(world.count<int>(), 3u) << "the despawned entity's component is gone";
    EXPECT_EQ(world.count<double>(), 0u);
    // Each world has its own tables, whichever types another world made first.
    engine::World other;
    // Giving a second world its first double must not make a table or a count appear in the first
    // one, which is asked again below.
    other.insert(other.spawn(), 2.5);
    EXPECT_EQ(other.count<double>(), 1u);
    EXPECT_EQ(other.count<int>(), 0u);
    EXPECT_EQ(world.count<double>(), 0u);
    EXPECT_EQ(*world.get<int>(es[0]), 1);
}

TEST(Schedules, CommandsReachTheNextChainEntryAndAConditionIsAskedOnce) {
    engine::App app;
    int asked = 0;
    bool seen = false;
    // The condition passes each time it is asked; its use is the counter. Two systems hang under
    // it, so a condition asked once per system would leave the counter at 2.
    app.add(engine::Schedule::PostUpdate,
            engine::gated("set", "once", [&](engine::App&) { return ++asked > 0; },
                          {engine::system("spawn",
                                          [](engine::App& a) {
                                              // The spawn and the insert are only queued here. The
                                              // next system in the chain can see the entity only
                                              // if the queue is applied between the two, not at
                                              // the end of the schedule.
                                              auto& c = a.world().commands();
                                              c.insert(c.spawn(), engine::Msaa{8});
                                              return engine::Result{};
                                          }),
                           engine::system("see",
                                          [&](engine::App& a) {
                                              // single() has a value for exactly one holder, so
                                              // this also fails if the queued commands were
                                              // applied twice.
                                              seen = engine::single<engine::Msaa>(a.world(), "q").has_value();
                                              return engine::Result{};
                                          })}));
    app.add(engine::Schedule::PostUpdate,
            engine::gated("off", "never", [](engine::App&) { return false; }, {engine::system("skipped", [](engine::App&) {
                              return engine::Result{};
                          })}));
    app.add_system(engine::Schedule::PostUpdate, "fails", [](engine::App&) { return engine::Result{std::unexpected("no")}; });
    app.run_schedule(engine::Schedule::PostUpdate);
    EXPECT_TRUE(seen);
    EXPECT_EQ(asked, 1);
    // The list holds the systems that ran, in running order: one that returned an error is still
    // named, one whose condition said no is not.
    EXPECT_EQ(app.executed(), (std::vector<std::string>{"spawn", "see", "fails"}));
}

TEST(Assets, HandlesEventsAndRefusals) {
    using H = engine::Handle<engine::Image>;
    engine::Assets<engine::Image> store;
    // Reserving gives out a handle with no value behind it yet; the insert below fills it and
    // counts as Added, not as Modified.
    const H strong = store.reserve_handle();
    const H id = H::uuid({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_NE(strong, id) << "a strong handle never equals an identifier handle, even of the same bits";
    EXPECT_NE(strong.identity(), id.identity());
    ASSERT_TRUE(store.insert(strong, engine::Image{2, 2, true, {}}));
    // This store never gave out such a strong handle, so the insert is refused, and the refusal
    // must leave no trace in the events below.
    EXPECT_FALSE(store.insert(H::strong({9, 0}), engine::Image{}));
    ASSERT_TRUE(store.insert(id, engine::Image{}));
    (void)store.get(strong);
    // The plain get above records nothing. Asking for write access is what records the Modified
    // event.
    store.get_mut(strong)->width = 4;
    store.remove(id);
    std::vector<engine::AssetEvent> events;
    // Only the kinds are kept, in the order they were recorded: two inserts, one write access, one
    // removal.
    for (const auto& e : store.take_events()) events.push_back(e.event);
    EXPECT_EQ(events, (std::vector{engine::AssetEvent::Added, engine::AssetEvent::Added, engine::AssetEvent::Modified,
                                   engine::AssetEvent::Removed}));
}

// A value handed out shared is the store's own, and stays as it was while the store changes or
// drops it.
TEST(Assets, ASharedValueStaysAsItWasWhileTheStoreChangesIt) {
    engine::Assets<engine::Mesh> store;
    const auto h = store.add(engine::Mesh{{{0, 0, 0, 1, 0, 0, 0, 1, 0}, {}}});
    // Holding this pointer is what forces the copy below; were it dropped first, the write would
    // go to the very same value.
    const auto shared = store.share(h);
    ASSERT_EQ(shared.get(), store.get(h)) << "no copy while nobody changes it";
    // With a second holder alive, the store puts a copy in place of its value before handing it
    // out for writing. From here the two differ: 0 in the shared mesh, 5 in the store's.
    store.get_mut(h)->data.positions[0] = 5;
    EXPECT_EQ(shared->data.positions[0], 0) << "the store's change is made on a copy of its own";
    EXPECT_EQ(store.get(h)->data.positions[0], 5);
    // The earlier pointer still holds the first value, but the store's copy has no second holder,
    // so the same address comes back and nothing is copied.
    EXPECT_EQ(store.get_unchanged(h), store.get(h)) << "once alone, the store's value is changed in place";
    // Shared again just before the removal, so that the value has a second holder when remove
    // gives it out, and both must stay usable.
    const auto again = store.share(h);
    const auto removed = store.remove(h);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->data.positions[0], 5);
    EXPECT_EQ(again->data.positions.size(), 9u) << "what was handed out outlives its removal";
    EXPECT_FALSE(store.share(h));
    std::size_t seen = 0;
    // A mesh left behind would add its nine floats to the sum.
    for (const auto& [handle, mesh] : store.all()) seen += mesh.data.positions.size();
    EXPECT_EQ(seen, 0u);
}

// The render world sees each mesh as the store holds it, a child placed and hidden through its
// parent, and the mesh allocator following the meshes that come and go, frame by frame.
TEST(RenderWorld, MeshesTransformsAndVisibilityReachTheRenderWorld) {
    engine::App app;
    auto device = std::make_shared<engine::device::FakeDevice>();
    auto queue = std::make_shared<korvel_render::fakes::FakeQueue>();
    korvel_content::reservation::ResourceLedger ledger{1'000'000'000, 2'000'000'000, false};
    korvel_render::completion::GpuCompletion clock;
    ASSERT_TRUE(korvel_render::testing::install_renderer(app, device, ledger, clock, queue));
    auto& meshes = app.get<engine::Assets<engine::Mesh>>();
    // The offset moves the first and third corner to x and the second to x + 1, so the three
    // meshes of this test differ in their vertices.
    auto triangle = [](float x) { return engine::Mesh{{{x, 0, 0, x + 1, 0, 0, x, 1, 0}, {}}}; };
    const auto a = meshes.add(triangle(0));
    const auto b = meshes.add(triangle(1));
    const auto material = app.get<engine::Assets<engine::StandardMaterial>>().add({{0.5f, 0.5f, 0.5f, 1}, false});
    auto& world = app.world();
    // Elements 12 and 13 are the x and y translation of a column-major matrix, the places where
    // the extracted model matrices are read below.
    auto translated = [](float x, float y) {
        engine::Transform t;
        t.matrix[12] = x;
        t.matrix[13] = y;
        return t;
    };
    // The parent has a transform but no mesh: it is there to place and hide its child.
    const auto parent = world.spawn();
    world.insert(parent, translated(1, 0));
    const auto child = world.spawn();
    world.insert(child, translated(0, 2));
    // The child takes the second mesh and the other entity the first, so the list of handed
    // meshes, expected in the order of adding, cannot merely follow the entities.
    world.insert(child, engine::Mesh3d{b});
    world.insert(child, engine::MeshMaterial{material});
    world.set_parent(child, parent);
    // This entity gets neither a transform nor a visibility, and is still expected among the
    // extracted items.
    const auto alone = world.spawn();
    world.insert(alone, engine::Mesh3d{a});
    world.insert(alone, engine::MeshMaterial{material});

    auto& render = *app.render_app();
    // What the render world was handed, seen once its assets are prepared.
    std::vector<const engine::Mesh*> handed;
    // The list has to be read in the middle of the frame: it is emptied by the time the frame is
    // done, so a look from outside would find nothing.
    render.add_after(engine::Phase::PrepareAssets, engine::steps::prepare_assets,
                     engine::system("handed", [&](engine::App& r) {
                         handed.clear();
                         // Plain pointers are kept, for comparing addresses only. Keeping the
                         // shared ones would add a holder to each mesh and force a copy on the
                         // in-place change further down.
                         for (const auto& change : r.get<engine::ExtractedAssets>().meshes) handed.push_back(change.second.get());
                         return engine::Result{};
                     }));
    auto frame = [&] { korvel_render::testing::run_frame(app, *queue); };
    // The pointer leads into the list of the latest frame, so it is asked for anew after each
    // frame and not kept across one.
    auto item_of = [&](engine::Entity e) -> const engine::ExtractedItem* {
        for (const auto& item : render.get<engine::ExtractedItems>().items)
            if (item.entity == e) return &item;
        return nullptr;
    };
    const auto& allocator = render.get<engine::MeshAllocator>();
    // The rule to keep after each change of meshes: the allocator holds as many as there are
    // prepared meshes, so none is leaked and none is missing.
    auto in_step = [&] {
        EXPECT_EQ(allocator.held_count(), render.get<engine::PreparedMeshes>().entries.size());
    };
    frame();
    EXPECT_EQ(handed, (std::vector<const engine::Mesh*>{meshes.get(a), meshes.get(b)})) << "the store's own meshes, not copies";
    EXPECT_TRUE(render.get<engine::ExtractedAssets>().meshes.empty()) << "let go once the frame is done";
    ASSERT_TRUE(item_of(child));
    // The parent gives x = 1 and the child y = 2, each leaving the other at 0, so a transform left
    // out shows in exactly one of these two numbers.
    EXPECT_EQ(item_of(child)->model[12], 1.0f);
    EXPECT_EQ(item_of(child)->model[13], 2.0f) << "the parent's transform, then its own";
    ASSERT_TRUE(item_of(alone));
    EXPECT_TRUE(allocator.holds(a.identity()) && allocator.holds(b.identity()));
    in_step();

    world.insert(parent, engine::Visibility{false});
    // The parent moves in the same frame that hides it, while the child is not drawn. Once shown
    // again the child must stand at 3 + 0 = 3, not at the 1 last extracted.
    world.insert(parent, translated(3, 0));
    frame();
    EXPECT_FALSE(item_of(child)) << "hidden with its parent";
    world.insert(parent, engine::Visibility{true});
    frame();
    ASSERT_TRUE(item_of(child));
    EXPECT_EQ(item_of(child)->model[12], 3.0f) << "the parent's move is followed";

    // A mesh removed and another added in the same frame, then one changed in place.
    meshes.remove(a);
    // The new mesh may take the place the removed one left, so the checks go by identity. The
    // handles to the removed mesh, here and on its entity, do not keep it in the allocator.
    const auto c = meshes.add(triangle(2));
    frame();
    EXPECT_FALSE(allocator.holds(a.identity()));
    EXPECT_TRUE(allocator.holds(b.identity()) && allocator.holds(c.identity()));
    in_step();
    // The address is taken before the write, as a copy would show only as a change of address. It
    // stays the same because the render world let go of its share at the end of the frame.
    const auto* before = meshes.get(b);
    meshes.get_mut(b)->data.positions[0] = 7;
    EXPECT_EQ(meshes.get(b), before) << "changed in place: nobody else holds it between frames";
    frame();
    EXPECT_TRUE(allocator.holds(b.identity()));
    in_step();
    // Two are left, the changed mesh and the added one: the removed mesh's upload is released, and
    // the changed mesh's new upload replaces the old one instead of joining it.
    EXPECT_EQ(device->meshes(), 2u);
}

// The installed renderer on the fake device with one mesh on the model view's layer.
TEST(RenderWorld, AModelMeshDrawsOnceItsPipelineIsBuiltAndThenCountsAsPresented) {
    engine::App app;
    auto device = std::make_shared<engine::device::FakeDevice>();
    // Keeps the pipeline in its creating state for a while, so that the first frame has to pass
    // without items; the two frames after it give the pipeline time to become ready.
    device->creating_polls = 2;
    auto queue = std::make_shared<korvel_render::fakes::FakeQueue>();
    korvel_content::reservation::ResourceLedger ledger{1'000'000'000, 2'000'000'000, false};
    korvel_render::completion::GpuCompletion clock;
    ASSERT_TRUE(korvel_render::testing::install_renderer(app, device, ledger, clock, queue));

    auto& bridge = app.get<korvel_render::model::bridge::ModelBridge>();
    // The test plays the application's part: scene, active view, viewport and sample count are set
    // before the first frame, because that frame already creates the target with four samples.
    bridge.scene = std::make_shared<korvel_render::model::bridge::Scene>();
    bridge.view_active = true;
    bridge.viewport = {320, 200};
    bridge.samples = 4;
    const auto mesh = app.get<engine::Assets<engine::Mesh>>().add(engine::Mesh{{{0, 0, 0, 1, 0, 0, 0, 1, 0}, {}}});
    const auto material = app.get<engine::Assets<engine::StandardMaterial>>().add({{0.5f, 0.5f, 0.5f, 1}, false});
    auto& world = app.world();
    const auto e = world.spawn();
    world.insert(e, engine::Mesh3d{mesh});
    world.insert(e, engine::MeshMaterial{material});
    world.insert(e, engine::Transform{});
    // The mesh needs the model view's layer to be drawn by the model camera; without it the item
    // counts below would not be reached.
    world.insert(e, engine::RenderLayers::layer(2));

    auto frame = [&] {
        korvel_render::testing::run_frame(app, *queue);
    };
    const auto& target = app.get<korvel_render::model::target::ModelTarget>();
    frame();
    // The target is there from the first frame on, although nothing can be drawn into it yet.
    ASSERT_TRUE(device->target());
    EXPECT_EQ(device->target()->samples, 4u);
    EXPECT_EQ(device->meshes(), 1u);
    EXPECT_FALSE(target.is_presented()) << "the pipeline is still being built";
    // The camera's pass is handed to the device even while it is empty, so front() has an element
    // to look at.
    EXPECT_TRUE(device->last_frame().front().items.empty()) << "items wait for their pipeline";
    frame();
    frame();
    EXPECT_TRUE(target.is_presented());
    ASSERT_EQ(device->last_frame().size(), 1u);
    EXPECT_EQ(device->last_frame().front().items.size(), 2u) << "depth prepass and opaque";
    auto pixels = device->read_colour();
    ASSERT_TRUE(pixels);
    // The sky background's white clear colour (the fake device draws no sky over it).
    EXPECT_EQ((std::vector<std::uint8_t>(pixels->begin(), pixels->begin() + 4)), (std::vector<std::uint8_t>{255, 255, 255, 255}));
    // The model view is lit by the model's sun (towards its back axis) and the camera's ambient
    // light, both at the camera's exposure, and tone-mapped as the camera says.
    const auto& light = device->last_frame().front().lighting;
    EXPECT_TRUE(light.lit);
    // Sun and camera are found by their marker components. Exactly one of each is required first,
    // as front() would otherwise pick one of several, or read an empty list.
    const auto suns = world.with<korvel_render::model::environment::ModelSun>();
    ASSERT_EQ(suns.size(), 1u);
    const auto& sun = *world.get<engine::DirectionalLight>(suns.front());
    // Elements 8 to 10 are the matrix's third column, its back axis. A light shines along the
    // opposite direction, so this axis points towards the sun.
    const auto& axis = world.get<engine::Transform>(suns.front())->matrix;
    const auto cameras = world.with<korvel_render::model::target::ModelCamera>();
    ASSERT_EQ(cameras.size(), 1u);
    const auto* exposure = world.get<engine::Exposure>(cameras.front());
    // A camera without an exposure component counts as 9.7. Then 2^9.7 is about 832, times 1.2
    // about 998, and the scale about 0.001.
    const float ev100 = exposure ? exposure->ev100 : 9.7f;
    const float scale = 1.0f / (1.2f * std::exp2(ev100));
    const auto& ambient = *world.get<engine::AmbientLight>(cameras.front());
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(light.towards_sun[i], axis[8 + i], 1e-5f);
        // The device is given light already multiplied by the exposure scale, so the numbers are
        // small, and the tolerance is tighter than for the direction.
        EXPECT_NEAR(light.sun[i], sun.colour[i] * sun.illuminance * scale, 1e-6f);
        EXPECT_NEAR(light.ambient[i], ambient.colour[i] * ambient.brightness * scale, 1e-6f);
    }
    EXPECT_FLOAT_EQ(light.exposure, scale);
    ASSERT_TRUE(world.get<engine::Tonemapping>(cameras.front()));
    // Compared as numbers, so the component's values and the device's must keep the same
    // numbering.
    EXPECT_EQ(static_cast<int>(light.tone_map), static_cast<int>(*world.get<engine::Tonemapping>(cameras.front())));
    // The report is read one frame after the target was found presented.
    frame();
    EXPECT_TRUE(app.get<korvel_render::model::bridge::ModelReport>().image) << "the application is given the target";
    // The device culls nothing on the GPU: the report says so, and the camera asks for no occlusion culling.
    const auto& diagnostics = app.get<korvel_render::model::bridge::ModelReport>().diagnostics;
    // The outer entry is asserted before the next line looks inside it, as that line follows its
    // result without asking again.
    ASSERT_TRUE(diagnostics.get("occlusion_culling"));
    const auto* reason = diagnostics.get("occlusion_culling")->get("reason");
    ASSERT_TRUE(reason && reason->if_string());
    EXPECT_EQ(*reason->if_string(), "GPU culling unavailable or disabled by host");
    EXPECT_TRUE(world.with<engine::OcclusionCulling>().empty());

}

TEST(RenderWorld, ARenderWorldOnlyImageGivesItsPixelsToTheDeviceOnce) {
    engine::App app;
    auto device = std::make_shared<engine::device::FakeDevice>();
    auto queue = std::make_shared<korvel_render::fakes::FakeQueue>();
    korvel_content::reservation::ResourceLedger ledger{1'000'000'000, 2'000'000'000, false};
    korvel_render::completion::GpuCompletion clock;
    ASSERT_TRUE(korvel_render::testing::install_renderer(app, device, ledger, clock, queue));
    auto frame = [&] {
        korvel_render::testing::run_frame(app, *queue);
    };
    auto& images = app.get<engine::Assets<engine::Image>>();
    // A two-level single-channel cube kept for the render world only, beside an ordinary image.
    auto cube = [](std::uint8_t value) {
        engine::Image image;
        image.width = image.height = 2;
        image.layers = 6;
        image.format = korvel_render::resource_memory::TextureFormat::R8Unorm;
        // Each level holds all six faces in one run of bytes, one byte per texel: 2 * 2 * 6 = 24
        // for the first level, 1 * 1 * 6 = 6 for the second.
        image.levels = {std::vector<std::uint8_t>(2 * 2 * 6, value), std::vector<std::uint8_t>(6, value)};
        image.render_world_only = true;
        return image;
    };
    const auto only = images.add(cube(7));
    engine::Image plain;
    plain.rgba = {1, 2, 3, 4};
    // The ordinary image is the control: it goes through the same frames and must keep its pixels
    // in the main world.
    const auto kept = images.add(plain);
    // Goes from the handle's identity to the prepared entry and from there to the device's image.
    // It is looked up afresh after each frame, since new pixels may come with another device
    // image.
    auto on_device = [&](const engine::Handle<engine::Image>& handle) -> const engine::device::ImageData* {
        const auto& entries = app.render_app()->get<engine::PreparedImages>().entries;
        const auto it = entries.find(handle.identity());
        return it == entries.end() ? nullptr : device->image(it->second.id);
    };
    frame();
    const auto* gpu = on_device(only);
    ASSERT_TRUE(gpu);
    EXPECT_EQ(gpu->layers, 6u);
    ASSERT_EQ(gpu->levels.size(), 2u);
    EXPECT_EQ(gpu->levels[0], std::vector<std::uint8_t>(24, 7));
    // The main world keeps the image's size and format, not its pixels; the ordinary one keeps all.
    EXPECT_TRUE(images.get(only)->levels.empty());
    EXPECT_EQ(images.get(only)->width, 2u);
    EXPECT_EQ(images.get(only)->layers, 6u);
    EXPECT_EQ(images.get(kept)->rgba, plain.rgba);
    // A change that finds no pixels leaves the device's copy; new pixels replace it, and of two
    // changes in one frame the device receives the last value.
    (void)images.get_mut(only);
    // The write access above marks the image as changed although its levels were already given
    // away. Uploading what is left would replace 24 bytes by none.
    frame();
    ASSERT_TRUE(on_device(only));
    EXPECT_EQ(on_device(only)->levels[0], std::vector<std::uint8_t>(24, 7));
    // Two changes fall into one frame, the insert and the write access after it. If handling the
    // first took the pixels and the second then found none, the 9s would be lost.
    ASSERT_TRUE(images.insert(only, cube(9)));
    (void)images.get_mut(only);
    frame();
    ASSERT_TRUE(on_device(only));
    EXPECT_EQ(on_device(only)->levels[0], std::vector<std::uint8_t>(24, 9));
    EXPECT_TRUE(images.get(only)->levels.empty());
    images.remove(only);
    frame();
    EXPECT_FALSE(on_device(only));
}

TEST(RenderWorld, AFailedPipelineBecomesTheClocksFailureText) {
    engine::App app;
    auto device = std::make_shared<engine::device::FakeDevice>();
    // The key is the pipeline to refuse and the value the reason, which must come back word for
    // word inside the clock's text.
    device->failing["korvel_render::engine::forward"] = "OpenGL 4.5 is needed for the model view; the driver offers 3.3";
    korvel_content::reservation::ResourceLedger ledger{1'000'000'000, 2'000'000'000, false};
    korvel_render::completion::GpuCompletion clock;
    // The renderer is put together by hand here. The order matters: the render world has to exist
    // before the queue can be inserted into it, and Startup runs once everything is installed.
    engine::add_asset_plugins(app);
    engine::add_render_plugins(app, device);
    ASSERT_TRUE(korvel_render::host::plugin_build(app, {ledger, clock, nullptr}));
    app.render_app()->insert(korvel_render::host::RenderQueue{std::make_shared<korvel_render::fakes::FakeQueue>()});
    app.run_schedule(engine::Schedule::Startup);
    const auto mesh = app.get<engine::Assets<engine::Mesh>>().add(engine::Mesh{{{0, 0, 0, 1, 0, 0, 0, 1, 0}, {}}});
    const auto material = app.get<engine::Assets<engine::StandardMaterial>>().add({});
    const auto e = app.world().spawn();
    app.world().insert(e, engine::Mesh3d{mesh});
    app.world().insert(e, engine::MeshMaterial{material});
    // Each turn takes a frame's steps one by one, the main world's schedule before the render
    // world's run, so that what is extracted is up to date.
    for (int i = 0; i < 2; ++i) {
        app.run_schedule(engine::Schedule::PostUpdate);
        app.run_render_world();
        app.finish_render_world();
        app.end_frame();
    }
    EXPECT_EQ(clock.pipeline_failure(),
              "Shader pipeline failed: OpenGL 4.5 is needed for the model view; the driver offers 3.3; previous view retained");
}

// Blended items reach the device back to front, whatever order they were spawned in: the
// farthest first by the view depth of their bounds' centre, a material's depth bias moving an
// item nearer.
TEST(RenderWorld, BlendedItemsAreDrawnBackToFront) {
    engine::App app;
    auto device = std::make_shared<engine::device::FakeDevice>();
    auto queue = std::make_shared<korvel_render::fakes::FakeQueue>();
    korvel_content::reservation::ResourceLedger ledger{1'000'000'000, 2'000'000'000, false};
    korvel_render::completion::GpuCompletion clock;
    ASSERT_TRUE(korvel_render::testing::install_renderer(app, device, ledger, clock, queue));
    auto& bridge = app.get<korvel_render::model::bridge::ModelBridge>();
    bridge.scene = std::make_shared<korvel_render::model::bridge::Scene>();
    bridge.view_active = true;
    bridge.viewport = {320, 200};
    // The corners span -1 to 1 in x and y at z = 0, so the bounds' centre is the origin. An item's
    // sorting depth is therefore the depth of its translation alone, which is what the test
    // computes below.
    const auto mesh = app.get<engine::Assets<engine::Mesh>>().add(engine::Mesh{{{-1, -1, 0, 1, -1, 0, 0, 1, 0}, {}}});
    auto& world = app.world();
    // Spread along every axis, so that whichever way the model camera looks the depths differ;
    // the last one's bias is large enough to put it after every other.
    const std::array<std::array<float, 3>, 5> at{{{0, 0, 0}, {3, 2, 1}, {-2, -3, 4}, {1, 4, -3}, {-4, 1, -2}}};
    for (std::size_t i = 0; i < at.size(); ++i) {
        // Each entity gets a material of its own, half transparent and blended, so that its items
        // land in the transparent pass.
        engine::StandardMaterial m{{0.1f * float(i + 1), 0, 0, 0.5f}, true};
        if (i == 4) m.depth_bias = 1000.0f;
        const auto material = app.get<engine::Assets<engine::StandardMaterial>>().add(m);
        const auto e = world.spawn();
        world.insert(e, engine::Mesh3d{mesh});
        world.insert(e, engine::MeshMaterial{material});
        engine::Matrix t = engine::identity;
        t[12] = at[i][0];
        t[13] = at[i][1];
        t[14] = at[i][2];
        world.insert(e, engine::Transform{t});
        world.insert(e, engine::RenderLayers::layer(2));
        // The camera's direction is not fixed by this test, so culling could drop some of the five
        // and spoil the count below.
        world.insert(e, engine::NoFrustumCulling{});
    }
    auto frame = [&] {
        korvel_render::testing::run_frame(app, *queue);
    };
    // Several frames are run so that the pipelines are ready; only the last one is looked at.
    for (int i = 0; i < 4; ++i) frame();
    ASSERT_FALSE(device->last_frame().empty());
    const auto& pass = device->last_frame().back();
    std::vector<float> depths;
    for (const auto& item : pass.items) {
        // Items of other passes are not bound to this order and would mix foreign depths into the
        // list.
        if (item.pass != engine::device::Pass::Transparent) continue;
        const auto& v = pass.view;
        const auto& m = item.model;
        // The third row of the view matrix applied to the item's translation gives its view-space
        // z. The camera looks along negative z, so farther means smaller: an item at -10 has to
        // come before one at -5.
        depths.push_back(v[2] * m[12] + v[6] * m[13] + v[10] * m[14] + v[14]);
    }
    ASSERT_EQ(depths.size(), at.size());
    // The spawn order is not already back to front.
    bool spawned_sorted = true;
    // With five entities i runs from 0 to 2 and compares the pairs 0-1, 1-2 and 2-3, leaving out
    // the biased fifth, which is not placed by its depth alone.
    for (std::size_t i = 0; i + 2 < at.size(); ++i) {
        const auto& v = pass.view;
        auto z = [&](const std::array<float, 3>& p) { return v[2] * p[0] + v[6] * p[1] + v[10] * p[2] + v[14]; };
        spawned_sorted = spawned_sorted && z(at[i]) <= z(at[i + 1]);
    }
    // Had the spawn order been back to front already, the check below would pass without any
    // sorting.
    ASSERT_FALSE(spawned_sorted);
    // The same bound as above: the last item is there because of its bias, so its plain depth need
    // not fit the order.
    for (std::size_t i = 0; i + 2 < depths.size(); ++i) EXPECT_LE(depths[i], depths[i + 1]) << "item " << i << " before " << i + 1;
    // The x values 0, 3, -2, 1 and -4 all differ, so x alone tells which entity an item belongs
    // to.
    EXPECT_EQ(pass.items.back().model[12], at[4][0]) << "the biased item comes last";
}
}  // namespace
}  // namespace engine_test
