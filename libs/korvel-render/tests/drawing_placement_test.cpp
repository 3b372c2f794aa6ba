// A published drawing placed in the model, frame by frame on the fake GPU side: the old drawing
// stays until the new one's image is on the GPU, a parked drawing comes back without a new
// upload, and every lease is back in the ledger once the GPU has passed its retire serial.
#include <gtest/gtest.h>

#include "fakes.hpp"
#include "ledger_state.hpp"
#include "korvel_render/model/drawing.hpp"

namespace drawing_placement_test {
namespace {

namespace drawing = korvel_render::model::drawing;
namespace pub = korvel_render::resource_memory_publication;
namespace engine = korvel_render::engine;
using korvel_content::reservation::ResourceLedger;

// These tests drive the drawing's prepare, mark_ready and sync steps by hand over plain asset
// stores, a ledger and an entity world, without an installed renderer. A test sets Rig's request
// and runs frames: prepare makes the image, mark_ready asks PreparedAll whether it counts as on
// the GPU, and sync places, swaps, parks or retires drawings. The steps share upload, ready,
// report, ledger and clock, so their order inside frame() matters. Every test but the one that
// poisons its ledger ends in expect_drained(), which must come last because it also drops the mesh
// queue's lease.
std::shared_ptr<const drawing::DrawingImage> picture(std::uint8_t fill) {
    auto image = std::make_shared<drawing::DrawingImage>();
    image->content_width = 6;
    image->content_height = 5;
    image->texture_width = 8;
    image->texture_height = 8;
    image->levels = 1;
    image->format = 2;
    // The 6 × 5 content is padded to whole 4 × 4 blocks, so the 8 × 8 texture has 2 × 2 blocks of
    // 16 bytes, 64 bytes in all. RefusedAdmissionKeepsThePreviousDrawing takes one byte off to
    // break this match.
    image->pixels.assign(4 * 16, fill);
    return image;
}

// A horizontal 6 × 5 quad at y = height with the normal pointing up. The offset is minus the
// height, so normal · corner + offset is 0 at every corner: for height 3, 1 × 3 − 3 = 0.
drawing::Placement placement(float height) {
    return {{{{0, height, 0}, {6, height, 0}, {6, height, -5}, {0, height, -5}}}, {0, 1, 0}, -height};
}

// A scene object of its own for every publication, as the application makes them.
std::optional<drawing::ShownScene> scene(std::shared_ptr<const drawing::DrawingImage> image, drawing::Placement where) {
    return drawing::ShownScene{std::make_shared<int>(0), drawing::RequestedDrawing{std::move(image), where}};
}
// A scene that is present but holds no drawing, unlike the empty request that expect_drained()
// sets.
std::optional<drawing::ShownScene> bare_scene() { return drawing::ShownScene{std::make_shared<int>(0), std::nullopt}; }

// Counts an image as prepared from the moment the asset store holds it, unless holding is set. It
// reads the store through a pointer, so the store must outlive it and an image removed from the
// store stops being prepared.
struct PreparedAll final : korvel_render::gpu::PreparedImages {
    explicit PreparedAll(const engine::Assets<drawing::StreamImage>& images) : store(&images) {}
    const engine::Assets<drawing::StreamImage>* store;
    bool holding = false;  // the GPU copies are still being made
    bool prepared(const korvel_render::gpu::AssetId& id) const override {
        if (holding) return false;
        for (const auto& [handle, image] : store->all())
            if (handle.identity() == id) return true;
        return false;
    }
};

// Members are initialised in the order they are declared, and publisher, sheet and gpu are built
// from members above them, so that order must stay.
struct Rig {
    ResourceLedger ledger = ResourceLedger::unbounded();
    korvel_render::completion::GpuCompletion clock;
    engine::World world;
    pub::MeshUploads uploads;
    korvel_render::upload_receipt::UploadReceipts receipts;
    engine::Assets<engine::Mesh> meshes;
    pub::MeshPublisher publisher{uploads, receipts, meshes, clock};
    engine::Assets<drawing::StreamImage> images;
    engine::Assets<drawing::Material> materials;
    drawing::SheetAssets sheet{world, publisher, images, materials};
    drawing::DrawingUpload upload;
    drawing::prepare::DrawingReady ready;
    korvel_render::model::bridge::ModelReport report;
    PreparedAll gpu{images};
    // Counted in frame() only; a direct call to prepare does not add to it.
    std::size_t images_made = 0;

    std::optional<drawing::ShownScene> request;
    bool trace = false;
    std::uint8_t transparency = 0;

    // One frame: prepare, the render world's copy and acknowledgement, sync, then the frame's end.
    void frame() {
        // Only a change to a different, non-empty image counts as one made. Keeping the same image
        // or clearing it leaves the count alone, which is how the tests tell reuse from a second
        // upload.
        const auto had = ready.image;
        drawing::prepare::prepare(request, ledger, ~0ull, upload, ready, images, report, clock);
        if (ready.image && ready.image != had) ++images_made;
        drawing::prepare::mark_ready(ready, gpu);
        // Stands in for the render world: a receipt still at 0 is acknowledged with the serial of
        // the next submission, for example 5 when 4 are submitted. Receipts that already have a
        // serial keep it. Because this runs before sync, an upload that sync adds is acknowledged
        // in the next frame at the earliest.
        for (auto& record : uploads.uploads)
            if (auto* receipt = std::get_if<1>(&record.serial))
                if ((*receipt)->acknowledged.load() == 0) (*receipt)->acknowledged.store(clock.submitted->load() + 1);
        drawing::sync(request, trace, transparency, ledger, report, upload, ready, sheet, clock);
        // Queued entity changes are applied before the frame ends, so queries made after frame()
        // see what this frame's sync did.
        world.apply_commands();
        pub::release(uploads, clock);
        clock.advance_finished_turn();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Leaves out hidden drawings, which still carry a Name; a test that must also count a parked
    // one queries Name directly. Each named entity needs a Visibility, since the pointer is used
    // unchecked.
    std::vector<engine::Entity> shown_entities() const {
        std::vector<engine::Entity> out;
        for (auto e : world.with<drawing::Name>())
            if (world.get<engine::Visibility>(e)->visible) out.push_back(e);
        return out;
    }
    // Gives the address of the source picture, so tests compare identity and not pixels. It is
    // null when nothing is placed; a placed drawing's image must still be in the store.
    const drawing::DrawingImage* current_image() const {
        if (!upload.current) return nullptr;
        return images.get(upload.current->image)->source.get();
    }
    std::pair<std::uint64_t, std::uint64_t> used() const {
        const auto s = *ledger.snapshot(false);
        return {s.host_used, s.device_used};
    }
    // With nothing requested and the GPU past every retire serial, everything is given back.
    void expect_drained() {
        request.reset();
        // A set trace keeps the replaced drawing parked, so it has to be off for the parked one to
        // be retired as well.
        trace = false;
        // Retire serials lie two submissions ahead, so one frame cannot finish the job; five leave
        // room for the retirement and the release after it.
        frames(5);
        EXPECT_FALSE(upload.current);
        EXPECT_FALSE(upload.parked);
        EXPECT_TRUE(upload.retiring.empty());
        EXPECT_TRUE(upload.retiring_staging.empty());
        EXPECT_TRUE(uploads.uploads.empty());
        EXPECT_EQ(images.size(), 0u);
        EXPECT_EQ(materials.size(), 0u);
        EXPECT_EQ(meshes.size(), 0u);
        EXPECT_TRUE(world.with<drawing::Name>().empty());
        // The mesh queue holds this lease even when it has no records left, so it is dropped by
        // hand before the ledger is compared with zero.
        uploads.queue_lease.reset();
        EXPECT_EQ(used(), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
    }
};

TEST(DrawingPlacement, APlacedDrawingHasItsQuadMaterialAndEntity) {
    Rig rig;
    const auto a = picture(1);
    rig.request = scene(a, placement(3));
    rig.frame();
    EXPECT_FALSE(rig.report.drawing_ready) << "the image is made this frame and placed in a later one";
    EXPECT_TRUE(rig.upload.prepared);
    rig.frame();
    ASSERT_TRUE(rig.upload.current);
    EXPECT_TRUE(rig.report.drawing_ready);
    EXPECT_EQ(rig.current_image(), a.get());
    const auto* image = rig.images.get(rig.upload.current->image);
    EXPECT_EQ(image->description.format, korvel_render::resource_memory::TextureFormat::Bc7Srgb);
    EXPECT_EQ(image->sampler.lod_max, 32.0f);
    const auto* mesh = rig.meshes.get(rig.upload.current->mesh);
    ASSERT_TRUE(mesh);
    // Six vertices of three floats: two triangles written out in full, which is why the index list
    // is empty.
    EXPECT_EQ(mesh->data.positions.size(), 18u);
    // Read in pairs, these follow the corners 0, 1, 2 and then 0, 2, 3. Corner 0 has v = 1 and
    // corner 3 has v = 0, so the image's top edge lies at z = −5.
    EXPECT_EQ(mesh->data.uvs, (std::vector<float>{0, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 0}));
    EXPECT_TRUE(mesh->data.indices.empty());
    const auto* material = rig.materials.get(rig.upload.current->material);
    EXPECT_EQ(material->sheet.plane, (std::array<float, 4>{0, 1, 0, -3}));
    // Content size first, then the padded texture size, so the material can tell the picture from
    // its padding.
    EXPECT_EQ(material->sheet.dimensions, (std::array<float, 4>{6, 5, 8, 8}));
    EXPECT_EQ(material->opacity, 1.0f);
    const auto entity = rig.upload.current->entity;
    EXPECT_EQ(rig.world.get<drawing::Name>(entity)->value, "Published drawing overlay");
    EXPECT_EQ(rig.world.get<engine::RenderLayers>(entity)->mask, 1u << 2);
    EXPECT_TRUE(rig.world.has<drawing::NoShadowCaster>(entity));
    EXPECT_EQ(rig.shown_entities().size(), 1u);
    rig.expect_drained();
}

TEST(DrawingPlacement, TheOldDrawingStaysUntilTheNewImageIsOnTheGpu) {
    Rig rig;
    const auto a = picture(1), b = picture(2);
    rig.request = scene(a, placement(0));
    rig.frames(2);
    // This answers false for A too, yet A stays, because it was placed before the hold began.
    rig.gpu.holding = true;
    rig.request = scene(b, placement(0));
    // One frame more than a drawing normally needs, so the delay comes from the missing GPU copy.
    rig.frames(3);
    EXPECT_EQ(rig.current_image(), a.get()) << "B has no GPU copy yet";
    // Readiness speaks of the requested drawing, so it is false although A is still shown.
    EXPECT_FALSE(rig.report.drawing_ready);
    rig.gpu.holding = false;
    rig.frames(2);
    EXPECT_EQ(rig.current_image(), b.get());
    EXPECT_EQ(rig.shown_entities().size(), 1u);
    rig.expect_drained();
}

TEST(DrawingPlacement, ChangesOfTheSameDrawing) {
    struct Case {
        std::string_view name;
        drawing::Placement next;
        bool rebuilt;
        float plane_w;  // the material's plane offset afterwards
    };
    // The corners stay at y = 2 while the offset becomes −2.5, so they miss the given plane by 2 −
    // 2.5 = −0.5. The plane is then laid through the first corner, −(1 × 2) = −2, which is the
    // offset expected below.
    auto plane_only = placement(2);
    plane_only.offset = -2.5f;  // the corners as before
    const Case cases[] = {
        {"moved corners rebuild", placement(4), true, -4},
        {"a plane-only change does not", plane_only, false, -2},
    };
    for (const auto& c : cases) {
        Rig rig;
        const auto a = picture(1);
        rig.request = scene(a, placement(2));
        rig.frames(2);
        // The mesh handle is kept for comparison: a different one afterwards means that the quad
        // was built again.
        const auto mesh = rig.upload.current->mesh;
        rig.request = scene(a, c.next);
        rig.frames(2);
        ASSERT_TRUE(rig.upload.current) << c.name;
        EXPECT_EQ(rig.upload.current->mesh != mesh, c.rebuilt) << c.name;
        EXPECT_EQ(rig.images_made, 1u) << c.name << ": the image is not uploaded again";
        EXPECT_EQ(rig.materials.size(), 1u) << c.name;
        EXPECT_EQ(rig.materials.get(rig.upload.current->material)->sheet.plane[3], c.plane_w) << c.name;
        EXPECT_EQ(rig.shown_entities().size(), 1u) << c.name;
        rig.expect_drained();
    }
}

TEST(DrawingPlacement, AParkedDrawingReturnsWithoutASecondUpload) {
    Rig rig;
    // With the trace on, the drawing that is replaced gets parked and hidden instead of retired.
    rig.trace = true;
    const auto a = picture(1), b = picture(2);
    rig.request = scene(a, placement(0));
    rig.frames(2);
    rig.request = scene(b, placement(0));
    rig.frames(2);
    EXPECT_EQ(rig.current_image(), b.get());
    ASSERT_TRUE(rig.upload.parked);
    EXPECT_EQ(rig.shown_entities().size(), 1u) << "A is hidden";
    rig.request = scene(a, placement(0));
    // A single frame is enough here, where a drawing with a new image takes two.
    rig.frame();
    EXPECT_EQ(rig.current_image(), a.get()) << "back at once";
    EXPECT_TRUE(rig.report.drawing_ready);
    EXPECT_EQ(rig.images_made, 2u) << "no second upload of A";
    EXPECT_EQ(rig.shown_entities().size(), 1u);

    // Clearing the trace retires the parked drawing. B went when A came back, so it is made again
    // once its memory is given back.
    rig.request = scene(b, placement(0));
    rig.frames(4);
    EXPECT_EQ(rig.current_image(), b.get());
    ASSERT_TRUE(rig.upload.parked);
    rig.trace = false;
    rig.frame();
    EXPECT_FALSE(rig.upload.parked);
    // Counts by Name and not by visibility, so it shows that the parked entity is gone and not
    // merely hidden.
    EXPECT_EQ(rig.world.with<drawing::Name>().size(), 1u);
    rig.expect_drained();
}

TEST(DrawingPlacement, ANewDrawingWaitsWhileEarlierImageMemoryRetires) {
    Rig rig;
    const auto a = picture(1), b = picture(2);
    rig.request = scene(a, placement(0));
    rig.frames(2);
    // The scene drops its drawing: A retires, two submissions ahead.
    rig.request = bare_scene();
    rig.frame();
    EXPECT_FALSE(rig.upload.current);
    ASSERT_EQ(rig.upload.retiring.size(), 1u);
    // Hold the GPU back so that the retirement cannot complete.
    rig.clock.completed->store(rig.clock.submitted->load());
    rig.request = scene(b, placement(0));
    // prepare is called alone because a whole frame would also advance the clock, and the
    // retirement could then complete.
    drawing::prepare::prepare(rig.request, rig.ledger, ~0ull, rig.upload, rig.ready, rig.images, rig.report, rig.clock);
    EXPECT_FALSE(rig.upload.prepared) << "B waits while A's image memory is retiring";
    EXPECT_FALSE(rig.report.drawing_ready);
    rig.frames(3);
    EXPECT_EQ(rig.current_image(), b.get());
    rig.expect_drained();
}

TEST(DrawingPlacement, TransparencyAppliesToEveryDrawingMaterial) {
    struct Case {
        std::uint8_t transparency;
        float opacity;
    };
    for (const auto& c : {Case{0, 1.0f}, Case{50, 0.5f}, Case{100, 0.0f}, Case{150, 0.0f}}) {
        Rig rig;
        rig.request = scene(picture(1), placement(0));
        rig.frames(2);
        // Set after the drawing is placed, so the existing material has to follow. Opacity is 1 −
        // min(transparency, 100) / 100: 50 gives 0.5, and 150 is held at 100 and gives 0.
        rig.transparency = c.transparency;
        rig.frame();
        EXPECT_FLOAT_EQ(rig.materials.get(rig.upload.current->material)->opacity, c.opacity) << int(c.transparency);
        rig.expect_drained();
    }
}

TEST(DrawingPlacement, RefusedAdmissionKeepsThePreviousDrawing) {
    Rig rig;
    const auto a = picture(1);
    rig.request = scene(a, placement(0));
    rig.frames(2);
    auto odd = std::make_shared<drawing::DrawingImage>(*picture(2));
    // Leaves 63 bytes where the 8 × 8 texture needs 64.
    odd->pixels.pop_back();
    rig.request = scene(odd, placement(0));
    rig.frames(2);
    EXPECT_EQ(rig.report.failure, "Stream image payload does not match allocation");
    EXPECT_EQ(rig.current_image(), a.get());
    auto unknown = std::make_shared<drawing::DrawingImage>(*picture(3));
    unknown->format = 9;
    rig.request = scene(unknown, placement(0));
    rig.frame();
    EXPECT_EQ(rig.report.failure, "Unsupported stream texture format");
    EXPECT_EQ(rig.current_image(), a.get());
    rig.expect_drained();
}

TEST(DrawingPlacement, AFailedRetirementStillWaitsForTheGpu) {
    Rig rig;
    rig.request = scene(picture(1), placement(0));
    rig.frames(2);
    ASSERT_TRUE(rig.upload.current);
    const auto entity = rig.upload.current->entity;
    korvel_content::detail::LedgerAccess::poison(rig.ledger);  // every stage move fails from here on
    rig.request = bare_scene();
    rig.report.drawing_ready = true;
    // sync runs alone so that the clock stands still and the retire serial can be compared exactly
    // below.
    drawing::sync(rig.request, false, 0, rig.ledger, rig.report, rig.upload, rig.ready, rig.sheet, rig.clock);
    rig.world.apply_commands();
    ASSERT_TRUE(rig.report.failure);
    EXPECT_FALSE(rig.report.failure->empty());
    EXPECT_FALSE(rig.upload.current);
    EXPECT_FALSE(rig.world.alive(entity));
    ASSERT_EQ(rig.upload.retiring.size(), 1u) << "the image's memory is not given back while frames may read it";
    // The usual distance of two submissions applies even though the ledger's stage move failed.
    EXPECT_EQ(rig.upload.retiring[0].first, rig.clock.submitted->load() + 2);
    EXPECT_TRUE(rig.upload.retiring[0].second->holds_ledger());
}

}  // namespace
}  // namespace drawing_placement_test
