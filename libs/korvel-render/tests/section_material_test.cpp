// The section material: its uniform block byte for byte, its key and definitions, the
// specialisation of its pipelines, and its bind group (fallbacks, the retry, the sampler check).
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "korvel_render/engine/fake_device.hpp"
#include "korvel_render/model/section/material.hpp"
#include "korvel_render/model/section/sky.hpp"

namespace section_material_test {
namespace {

namespace engine = korvel_render::engine;
namespace section = korvel_render::model::section;
using bridge_type = korvel_render::model::bridge::ModelBridge;

// Reads four bytes, lowest first, whatever the host's byte order: 00 00 80 3F gives 0x3F800000.
// The offset must leave four bytes inside the block, since nothing checks it.
std::uint32_t u32_at(const section::SectionData& d, std::size_t at) {
    return std::uint32_t{d[at]} | std::uint32_t{d[at + 1]} << 8 | std::uint32_t{d[at + 2]} << 16 | std::uint32_t{d[at + 3]} << 24;
}
// Reinterprets the bits instead of converting the number, so 0x3F800000 reads as 1.0 and not as
// 1065353216.
float f32_at(const section::SectionData& d, std::size_t at) { return std::bit_cast<float>(u32_at(d, at)); }

// Sets the uniform values but leaves the region, the atlas, mirror and sky handles and the two
// shader flags at their defaults. The byte test relies on the missing region and the bind group
// test on the missing handles.
section::Section full() {
    section::Section s;
    s.plane = {0.5f, -1, 2, 3};
    s.enhanced = true;
    s.daylight = {0.13f, 0.17f, 0.24f};
    s.mirror_plane = {0, 1, 0, -4};
    s.sky_origin = {-8, -2, -8, 0.5f};
    s.sky_size = {32, 16, 32, 0};
    return s;
}

// Pins the layout the shader reads: plane at 0, region rectangle at 16, its two further integers
// at 32 and 36, the enhanced flag at 40, daylight at 48, mirror plane at 64, sky origin at 80 and
// sky size at 96. Moving a field in the block means changing these offsets and the shader's block
// together.
TEST(SectionData, GoldenBytesWithAndWithoutARegion) {
    section::Section s = full();
    const auto bare = section::section_data(s);
    // Hand-checked: 0.5 is 0x3F000000, −1 0xBF800000, 2 0x40000000, 3 0x40400000.
    const std::uint8_t plane_bytes[16] = {0, 0, 0, 0x3F, 0, 0, 0x80, 0xBF, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40};
    EXPECT_EQ(std::memcmp(bare.data(), plane_bytes, 16), 0);
    // Without a region its six integers, 24 bytes from 16 up to 40, are written as zeros rather
    // than left undefined.
    for (std::size_t at = 16; at < 40; ++at) EXPECT_EQ(bare[at], 0) << "no region at " << at;
    // The flag takes a whole 32-bit integer, 1 or 0, and four bytes of padding then bring the next
    // vector to offset 48.
    EXPECT_EQ(u32_at(bare, 40), 1u);
    EXPECT_EQ(u32_at(bare, 44), 0u) << "padding";
    EXPECT_FLOAT_EQ(f32_at(bare, 48), 0.13f);
    EXPECT_FLOAT_EQ(f32_at(bare, 52), 0.17f);
    EXPECT_FLOAT_EQ(f32_at(bare, 56), 0.24f);
    // Daylight has three floats, ending at 60; this word fills its slot up to 16 bytes so that the
    // mirror plane starts at 64.
    EXPECT_EQ(u32_at(bare, 60), 0u) << "padding";
    // Each vector is checked at components that tell its position: 68 is 64 + 4, the mirror
    // plane's y, and 76 is 64 + 12, its w.
    EXPECT_EQ(f32_at(bare, 68), 1.0f);
    EXPECT_EQ(f32_at(bare, 76), -4.0f);
    EXPECT_EQ(f32_at(bare, 80), -8.0f);
    EXPECT_EQ(f32_at(bare, 92), 0.5f);
    EXPECT_EQ(f32_at(bare, 96), 32.0f);
    EXPECT_EQ(f32_at(bare, 100), 16.0f);
    EXPECT_EQ(f32_at(bare, 108), 0.0f);

    // All six integers differ, so two swapped fields would fail the checks below.
    s.region = section::AtlasRegion{{64, 128, 32, 16}, 3, 2};
    const auto with = section::section_data(s);
    EXPECT_EQ(u32_at(with, 16), 64u);
    EXPECT_EQ(u32_at(with, 20), 128u);
    EXPECT_EQ(u32_at(with, 24), 32u);
    EXPECT_EQ(u32_at(with, 28), 16u);
    EXPECT_EQ(u32_at(with, 32), 3u);
    EXPECT_EQ(u32_at(with, 36), 2u);
    // Setting a region must change nothing outside bytes 16 to 39. The block at 32 is shared
    // between the region's last integers and the enhanced flag, so the comparison there starts at
    // 40 and covers only 16 − 8 = 8 bytes, up to 48.
    for (std::size_t at : {0u, 40u, 48u, 64u, 80u, 96u})
        EXPECT_EQ(std::memcmp(bare.data() + at, with.data() + at, 16 - (at == 40 ? 8 : 0)), 0) << at;

    s.enhanced = false;
    EXPECT_EQ(u32_at(section::section_data(s), 40), 0u);
    // A default section is all zeros except the plane's w, whose 1.0 is 0x3F800000 and so puts 80
    // 3F in bytes 14 and 15.
    EXPECT_EQ(section::section_data(section::Section{}), ([] {
                  section::SectionData d{};
                  d[12] = 0x00, d[13] = 0x00, d[14] = 0x80, d[15] = 0x3F;  // plane (0, 0, 0, 1)
                  return d;
              }()));
}

TEST(SectionKey, FlagsDefinitionsAndWhatChangesThePipeline) {
    section::Section s;
    EXPECT_EQ(section::key_of(s), section::SectionKey{});
    EXPECT_TRUE(section::definitions_of(section::key_of(s)).empty());
    s.region = section::AtlasRegion{};  // no atlas: the flag is still set
    s.zone_fill = true;
    s.glazing = true;
    const auto key = section::key_of(s);
    // One byte for each flag, in the order region, zone fill, glazing; the definitions follow the
    // same order.
    EXPECT_EQ(key.bytes(), (std::array<std::uint8_t, 3>{1, 1, 1}));
    const auto defs = section::definitions_of(key);
    ASSERT_EQ(defs.size(), 3u);
    EXPECT_EQ(defs[0].name, "TAVLIX_ATLAS_REGION");
    EXPECT_EQ(defs[1].name, "TAVLIX_ZONE_FILL");
    EXPECT_EQ(defs[2].name, "TAVLIX_GLAZING");
    for (const auto& d : defs) EXPECT_TRUE(d.value);
    // Flags that are off are left out of the list instead of being listed as false, so glazing
    // comes first when it is alone.
    EXPECT_EQ(section::definitions_of({false, false, true}).front().name, "TAVLIX_GLAZING");

    // The copy changes only values that travel in the uniform block. If one of them entered the
    // key, moving the cutting plane would ask for another pipeline.
    section::Section moved = s;
    moved.plane = {1, 0, 0, -2};
    moved.daylight = {1, 1, 1};
    moved.enhanced = false;
    moved.sky_size = {4, 4, 4, 0};
    EXPECT_EQ(section::key_of(moved), key) << "uniform values keep the pipeline";
    moved.glazing = false;
    EXPECT_NE(section::key_of(moved), key);
}

TEST(SectionPipelines, TheFragmentStagesAreReplacedAndADepthOnlyPipelineGainsOne) {
    EXPECT_EQ(section::fragment_stage(section::Pass::Main).shader, "embedded://korvel/render/model/section.wesl");
    EXPECT_EQ(section::fragment_stage(section::Pass::Prepass).shader, "embedded://korvel/render/model/section_depth.wesl");
    EXPECT_EQ(section::fragment_stage(section::Pass::Main).entry, "fragment");

    // This pipeline starts with no fragment stage at all, the usual shape when only depth is
    // written.
    section::PipelineSpec depth_only{{"standard_vertex", "vertex", {{"SKINNED", true}}, false}, std::nullopt};
    // The key's three values are region, zone fill and glazing, so only the zone fill definition
    // is added here.
    section::specialise(depth_only, {false, true, false});
    ASSERT_TRUE(depth_only.fragment);
    EXPECT_EQ(depth_only.fragment->shader, section::shaders::section_depth);
    // The added stage exists only to run the depth shader's fragment code, so it must not declare
    // colour outputs that the pass does not have.
    EXPECT_FALSE(depth_only.fragment->colour_targets);
    ASSERT_EQ(depth_only.fragment->definitions.size(), 2u);
    EXPECT_EQ(depth_only.fragment->definitions[0].name, "SKINNED") << "the vertex stage's definitions first";
    EXPECT_EQ(depth_only.fragment->definitions[1].name, "TAVLIX_ZONE_FILL");

    // Here a fragment stage is already present, so its own definitions must survive: MSAA stays at
    // index 0 and the two from the key are appended, giving three.
    section::PipelineSpec main{{"standard_vertex", "vertex", {}, true}, section::fragment_stage(section::Pass::Main)};
    main.fragment->definitions.push_back({"MSAA", true});
    section::specialise(main, {true, false, true});
    const auto& d = main.fragment->definitions;
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[1].name, "TAVLIX_ATLAS_REGION");
    EXPECT_EQ(d[2].name, "TAVLIX_GLAZING");
    EXPECT_EQ(main.fragment->shader, section::shaders::section);

    // Handles depend only on the shader's path: asking twice gives the same handle, and the two
    // shaders never share one.
    EXPECT_EQ(section::shader_handle(section::shaders::section), section::shader_handle(section::shaders::section));
    EXPECT_NE(section::shader_handle(section::shaders::section), section::shader_handle(section::shaders::section_depth));
}

TEST(SectionBindGroup, FallbacksRetryAndTheSamplerCheck) {
    engine::Assets<engine::Image> images;
    section::sky::VolumeImages volumes;
    // The assets themselves are empty because only their handles matter; whether an image is ready
    // is decided by the lookups below.
    const auto atlas = images.add({}), mirror = images.add({});
    const auto sky = volumes.add({});
    std::map<engine::Handle<engine::Image>, section::PreparedImage> prepared;
    std::optional<section::PreparedImage> prepared_sky;
    // Captures the map by reference, so each entry the test adds or alters later is seen by the
    // next build. An absent entry means the image is not prepared yet.
    const section::ImageLookup lookup = [&](const engine::Handle<engine::Image>& h) -> std::optional<section::PreparedImage> {
        auto it = prepared.find(h);
        return it == prepared.end() ? std::nullopt : std::optional(it->second);
    };
    const section::VolumeLookup volume_lookup = [&](const engine::Handle<section::sky::VolumeImage>& h) {
        return h == sky ? prepared_sky : std::nullopt;
    };
    // The first fallback serves the two flat textures and the second the volume; the ids 901 and
    // 902 cannot be confused with the prepared ids 11 to 13.
    const section::Fallbacks fallbacks{{901, section::ImageFormat::Rgba8Srgb}, {902, section::ImageFormat::R8Unorm}};

    section::Section s = full();
    // No handle is set, so the fallbacks are used at once and the build succeeds although neither
    // lookup has anything to offer.
    auto bare = section::build_bind_group(s, lookup, volume_lookup, fallbacks, false);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->region_texture, 901u);
    EXPECT_EQ(bare->mirror_texture, 901u);
    EXPECT_EQ(bare->sky_volume, 902u);
    EXPECT_EQ(bare->data, section::section_data(s));

    s.atlas = atlas;
    s.mirror = mirror;
    s.sky = sky;
    // A handle that is set but not prepared does not get the fallback: the build reports a retry,
    // so the caller can tell waiting from having no image.
    auto waiting = section::build_bind_group(s, lookup, volume_lookup, fallbacks, false);
    ASSERT_FALSE(waiting);
    EXPECT_TRUE(std::holds_alternative<section::RetryNextUpdate>(waiting.error()));

    prepared[atlas] = {11, section::ImageFormat::Rgba8Srgb};
    prepared[mirror] = {12, section::ImageFormat::Rgba16Float};
    // Two of the three images are ready now, which is still not enough; a group is never returned
    // half filled.
    EXPECT_TRUE(std::holds_alternative<section::RetryNextUpdate>(
        section::build_bind_group(s, lookup, volume_lookup, fallbacks, false).error()))
        << "the volume is not prepared yet";
    prepared_sky = {13, section::ImageFormat::R8Unorm};
    auto ready = section::build_bind_group(s, lookup, volume_lookup, fallbacks, false);
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->region_texture, 11u);
    EXPECT_EQ(ready->mirror_texture, 12u);
    EXPECT_EQ(ready->sky_volume, 13u);

    enum Field { Sky, Mirror, Atlas };
    struct Case {
        Field image;
        section::ImageFormat format;
        // Decides the two R32Float rows: the same format is refused at binding 55 when false and
        // accepted when true.
        bool float32_filterable;
        std::optional<std::uint32_t> binding;  // none: builds
        section::SampleType found;
    } cases[] = {
        {Sky, section::ImageFormat::Depth32Float, false, 55, section::SampleType::Depth},
        {Mirror, section::ImageFormat::Depth32Float, false, 53, section::SampleType::Depth},
        {Mirror, section::ImageFormat::Depth24Stencil8, false, 53, section::SampleType::None},
        {Sky, section::ImageFormat::R32Uint, false, 55, section::SampleType::Uint},
        {Sky, section::ImageFormat::R8Sint, false, 55, section::SampleType::Sint},
        {Sky, section::ImageFormat::R32Float, false, 55, section::SampleType::UnfilterableFloat},
        {Sky, section::ImageFormat::R32Float, true, std::nullopt, {}},
        {Atlas, section::ImageFormat::Depth32Float, false, std::nullopt, {}},  // 51 has no sampler
    };
    for (const auto& c : cases) {
        // Each case starts from the state where everything is prepared and spoils the format of a
        // single image, so a failure can only come from that image.
        auto held = prepared;
        const auto held_sky = prepared_sky;
        if (c.image == Sky) prepared_sky->format = c.format;
        else prepared[c.image == Mirror ? mirror : atlas].format = c.format;
        // The format is checked against the sampler only once the image is found, so these errors
        // need prepared entries; an absent one would give the retry instead.
        auto got = section::build_bind_group(s, lookup, volume_lookup, fallbacks, c.float32_filterable);
        if (!c.binding) {
            EXPECT_TRUE(got) << static_cast<int>(c.format);
        } else {
            ASSERT_FALSE(got);
            // The error is a variant that can also hold the retry, so a null pointer here means
            // the build failed for the other reason.
            const auto* bad = std::get_if<section::InvalidSamplerType>(&got.error());
            ASSERT_NE(bad, nullptr);
            EXPECT_EQ(bad->binding, *c.binding);
            EXPECT_EQ(bad->found, c.found);
            EXPECT_EQ(bad->expected, section::SampleType::FilterableFloat);
        }
        // The lookups read these variables by reference, so without the restore a bad format would
        // leak into the next case.
        prepared = held;
        prepared_sky = held_sky;
    }
    EXPECT_EQ((section::InvalidSamplerType{55, section::SampleType::Depth}).message(),
              "Invalid sampler type at binding 55: found depth, expected filterable float");
}

// The engine carries a section material as its standard record under a render identity of its
// own: prepared on the device, drawn, batched with its kind and released with it.
// A camera five units before an 8 × 8 target, and the mesh of a triangle in its view.
auto camera_and_triangle(engine::App& app) {
    // Needs the asset and render plugins added first, since it fetches the image and mesh stores
    // from the App. Returns the mesh handle and leaves it to the caller to spawn entities that use
    // it.
    engine::Image target;
    target.render_target = true;
    target.width = target.height = 8;
    const auto image = app.get<engine::Assets<engine::Image>>().add(target);
    auto& world = app.world();
    const auto camera = world.spawn();
    world.insert(camera, engine::Camera{true, 0, {image}, engine::Colour{0, 0, 0, 1}});
    // The camera stands at z = 5 and looks at the origin, where the triangle lies in the plane z =
    // 0.
    world.insert(camera, engine::Transform{engine::look_at({0, 0, 5}, {0, 0, 0}, {0, 1, 0})});
    engine::Mesh m;
    m.data.positions = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
    return app.get<engine::Assets<engine::Mesh>>().add(m);
}

TEST(SectionMaterialEngine, TheStandardRecordIsPreparedAndDrawnUnderItsOwnIdentity) {
    auto device = std::make_shared<engine::device::FakeDevice>();
    engine::App app;
    engine::add_asset_plugins(app);
    engine::add_render_plugins(app, device);
    section::register_shaders(app);
    auto& world = app.world();
    const auto mesh = camera_and_triangle(app);
    section::SectionMaterial made;
    made.base.base_colour = {0, 1, 0, 1};
    made.base.emissive = {0, 0.1f, 0.1f, 1};
    const auto material = app.get<section::SectionMaterials>().add(made);
    // One whole frame in order: the main world settles its transforms and visibility, the render
    // world runs and finishes, then the frame is closed. A change to the assets shows on the
    // device only after such a pass.
    auto frame = [&] {
        app.run_schedule(engine::Schedule::PostUpdate);
        app.run_render_world();
        app.finish_render_world();
        app.end_frame();
    };
    // Both entities share mesh and material, which is what allows them to be batched into one
    // draw.
    for (int i = 0; i < 2; ++i) {
        const auto e = world.spawn();
        world.insert(e, engine::Mesh3d{mesh});
        world.insert(e, section::SectionMeshMaterial{material});
        world.insert(e, engine::Transform{});
    }
    frame();
    frame();
    const auto& prepared = app.render_app()->get<engine::PreparedMaterials>();
    // The prepared records are keyed by the identity derived from the section handle, so the
    // lookup has to go through render_handle and not use the section handle's own identity.
    ASSERT_TRUE(prepared.contains(engine::render_handle(material).identity()));
    ASSERT_FALSE(device->last_frame().empty());
    // An item without an instance list counts as one object and an instanced one as its list's
    // length, so a single draw with two instances adds 2. Other passes are skipped, or the same
    // objects could be counted twice.
    std::size_t drawn = 0;
    for (const auto& pass : device->last_frame())
        for (const auto& item : pass.items)
            if (item.pass == engine::device::Pass::Opaque) drawn += std::max<std::size_t>(1, item.instances.size());
    EXPECT_EQ(drawn, 2u) << "one instanced draw of both";
    const auto* data = device->material(prepared.entries.at(engine::render_handle(material).identity()).id);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->base_colour, made.base.base_colour);
    EXPECT_EQ(data->emissive, made.base.emissive);

    // Dropping the asset is not enough by itself; the following frame carries the removal over and
    // releases the prepared record.
    app.get<section::SectionMaterials>().remove(material);
    frame();
    EXPECT_FALSE(app.render_app()->get<engine::PreparedMaterials>().contains(engine::render_handle(material).identity()));
}

// A section material naming a volume that arrives in the same frame is on the device in that
// frame: the volume's image is made before the materials that name it, so its draws are in the
// first frame rather than a frame late.
TEST(SectionSky, AMaterialNamingANewVolumeIsPreparedInTheSameFrame) {
    namespace sky = section::sky;
    auto device = std::make_shared<engine::device::FakeDevice>();
    engine::App app;
    engine::add_asset_plugins(app);
    engine::add_render_plugins(app, device);
    section::register_shaders(app);
    // Adds the volume store that is fetched a few lines below, so it must come before that.
    sky::install(app);
    auto& world = app.world();
    const auto mesh = camera_and_triangle(app);
    sky::VolumeImage cells;
    cells.extent = {2, 2, 2};
    // One byte per cell: 2 · 2 · 2 = 8, matching the extent.
    cells.data.assign(8, 255);
    const auto volume = app.get<sky::VolumeImages>().add(cells);
    section::SectionMaterial made;
    made.extension.sky = volume;
    made.extension.sky_size = {2, 2, 2, 0};
    const auto material = app.get<section::SectionMaterials>().add(made);
    const auto e = world.spawn();
    world.insert(e, engine::Mesh3d{mesh});
    world.insert(e, section::SectionMeshMaterial{material});
    world.insert(e, engine::Transform{});

    // Exactly one frame is run. A second one would hide a material that was prepared a frame late.
    app.run_schedule(engine::Schedule::PostUpdate);
    app.run_render_world();
    app.finish_render_world();
    app.end_frame();
    const auto& prepared = app.render_app()->get<engine::PreparedMaterials>();
    ASSERT_TRUE(prepared.contains(engine::render_handle(material).identity()));
    const auto* data = device->material(prepared.entries.at(engine::render_handle(material).identity()).id);
    ASSERT_NE(data, nullptr);
    EXPECT_NE(data->images[2], 0u) << "the volume's device image";
}

// The section sky: one image per volume object, none (and zeros) for a volume whose length does
// not match, and materials written only when their values differ.
TEST(SectionSky, OneImagePerVolumeAndWritesOnlyOnChange) {
    namespace sky = section::sky;
    bridge_type bridge{korvel_content::reservation::ResourceLedger::unbounded()};
    sky::VolumeImages images;
    section::SectionMaterials materials;
    sky::SectionSkyState state;
    // Added before the first sync, so it must pick up the volume's values although it never names
    // a volume itself.
    const auto first = materials.add({});
    auto volume = std::make_shared<sky::Volume>();
    volume->counts = {3, 4, 5};
    // 3 · 4 · 5 = 60 values, the length the counts call for.
    volume->values.assign(60, 200);
    volume->origin = {-1, -2, -3};
    volume->cell = 0.5f;
    auto scene = std::make_shared<korvel_app::model::scene::Scene>();
    scene->sky_visibility = volume;
    bridge.scene = scene;

    auto run = sky::sync(bridge, images, materials, state);
    EXPECT_TRUE(run.image_changed);
    EXPECT_EQ(run.written, 1u);
    ASSERT_TRUE(state.image);
    const auto* image = images.get(*state.image);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->extent, (std::array<std::uint32_t, 3>{3, 4, 5}));
    EXPECT_EQ(image->format, section::ImageFormat::R8Unorm);
    EXPECT_EQ(image->data.size(), 60u);
    const auto& e = materials.get(first)->extension;
    // The cell size travels in the origin's fourth component, and the size vector holds the counts
    // of cells, not lengths: 3 rather than 3 · 0.5 = 1.5.
    EXPECT_EQ(e.sky_origin, (std::array<float, 4>{-1, -2, -3, 0.5f}));
    EXPECT_EQ(e.sky_size, (std::array<float, 4>{3, 4, 5, 0}));
    EXPECT_EQ(e.sky, state.image);

    // The same volume object: no new image, nothing written; a new material gets the values.
    const auto kept = *state.image;
    // Drains the events left by adding the material and by the first write, so the check below
    // sees only the second sync.
    materials.take_events();
    run = sky::sync(bridge, images, materials, state);
    EXPECT_FALSE(run.image_changed);
    EXPECT_EQ(run.written, 0u);
    EXPECT_TRUE(materials.events().empty());
    const auto second = materials.add({});
    // Only the new material differs from the current values, so one write is counted, not two.
    EXPECT_EQ(sky::sync(bridge, images, materials, state).written, 1u);
    EXPECT_EQ(materials.get(second)->extension.sky, kept);

    // A volume whose data length differs: the earlier image goes, no new one, zeros.
    auto broken = std::make_shared<sky::Volume>(*volume);
    // 59 values for 60 cells.
    broken->values.pop_back();
    auto next = std::make_shared<korvel_app::model::scene::Scene>(*scene);
    next->sky_visibility = broken;
    bridge.scene = next;
    run = sky::sync(bridge, images, materials, state);
    EXPECT_TRUE(run.image_changed);
    EXPECT_FALSE(state.image);
    // The old image is removed from the store as well as from the state, so replaced volumes do
    // not pile up.
    EXPECT_FALSE(images.contains(kept));
    // Both materials held the earlier image and its values, so both have to be cleared.
    EXPECT_EQ(run.written, 2u);
    for (auto h : {first, second}) {
        EXPECT_EQ(materials.get(h)->extension.sky, std::nullopt);
        EXPECT_EQ(materials.get(h)->extension.sky_size, (std::array<float, 4>{0, 0, 0, 0}));
        EXPECT_EQ(materials.get(h)->extension.sky_origin, (std::array<float, 4>{0, 0, 0, 0}));
    }
    // Counts whose product leaves 64 bits, and a zero count, give no image either.
    sky::Volume huge;
    // Two of these factors still fit, (2^32 − 1)^2 being just under 2^64, and the third overflows.
    // The product must be checked as it grows, or a wrapped result could be taken for a real
    // length.
    huge.counts = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    EXPECT_FALSE(sky::image_of(huge));
    sky::Volume empty;
    EXPECT_FALSE(sky::image_of(empty));
    // No scene: nothing changes for materials already at zero.
    bridge.scene.reset();
    run = sky::sync(bridge, images, materials, state);
    EXPECT_EQ(run.written, 0u);
}

}  // namespace
}  // namespace section_material_test
