// A model scene built from bytes, taken by the renderer: checked, laid out, built into meshes and
// zone outlines, batched into draws, and its texture made into an image. The input, byte by byte:
// vertex count, index count, flags (bit 0 normals, bit 1 coordinates, bit 2 one normal short,
// bit 3 one coordinate extra, bit 4 the mesh is a zone, bit 5 it has an outline, bit 6 two-byte
// indices, bit 7 a second batch sharing the geometry), outline point count; then per vertex a
// position (three signed bytes) and, with normals, a normal (three raw little-endian floats); the
// indices; the outline points (three signed bytes each); then the texture: encoding, width,
// height, level count, texture detail and per level a signed byte added to its right size; then
// the texture's use as an atlas slot: its origin (two bytes), its size (two bytes) and its level
// count.
//
// Invariants: a scene that passes the check lays out, builds and batches every mesh without
// failure, its index width 2 bytes exactly when every index is below 65,536 and its normals packed
// exactly when every one has a finite, positive length; an outline mesh holds its points as a line
// list; a texture image either fails with one of the known texts or holds, per level, whole blocks
// of its extent; the same texture admitted as a resident one through the scene's plan either
// fails with the admission's text or holds whole blocks with a host copy of exactly its bytes,
// and retiring it gives everything back once the GPU is past its serial.

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_check.hpp"
#include "korvel_content/resident.hpp"
#include "korvel_render/model/appearance.hpp"
#include "korvel_render/model/texture_image.hpp"
#include "korvel_render/model/upload.hpp"

namespace {

namespace upload = korvel_render::model::upload;
namespace scene_ns = korvel_app::model::scene;
namespace mt = korvel_content::model_textures;

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    float raw_float() {
        std::uint32_t bits = 0;
        for (int k = 0; k < 4; ++k) bits |= std::uint32_t{byte()} << (8 * k);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    float small() { return static_cast<float>(static_cast<std::int8_t>(byte())) / 8.0f; }
};

#define FUZZ_CHECK(condition, detail) \
    do {                                                                                  \
        if (!(condition)) korvel_fuzz::check_failed(#condition, __FILE__, __LINE__, detail); \
    } while (false)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    const std::size_t vertices = in.byte() % 65;
    const std::size_t indices = in.byte() % 97;
    const std::uint8_t flags = in.byte();
    const std::size_t points = in.byte() % 33;

    auto mesh = std::make_shared<scene_ns::SceneMesh>();
    for (std::size_t v = 0; v < vertices; ++v) {
        mesh->positions.push_back({in.small(), in.small(), in.small()});
        if (flags & 1) mesh->normals.push_back({in.raw_float(), in.raw_float(), in.raw_float()});
        if (flags & 2) mesh->texture_coordinates.push_back({0.5f, 0.5f});
    }
    if ((flags & 4) && !mesh->normals.empty()) mesh->normals.pop_back();
    if (flags & 8) mesh->texture_coordinates.push_back({0, 0});
    for (std::size_t i = 0; i < indices; ++i) {
        std::uint32_t index = in.byte();
        if (flags & 64) index = index << 8 | in.byte();
        mesh->indices.push_back(index);
    }
    scene_ns::OutlinePoints outline;
    for (std::size_t p = 0; p < points; ++p) outline.push_back({in.small(), in.small(), in.small()});

    auto scene = std::make_shared<korvel_app::model::scene::Scene>();
    std::vector<scene_ns::SceneBatch> batches(1);
    batches[0].mesh = mesh;
    batches[0].element_identity.bytes[0] = 9;
    if (flags & 128) batches.push_back(batches[0]);
    scene->instances = std::make_shared<const std::vector<scene_ns::SceneBatch>>(batches);
    auto zones = std::make_shared<scene_ns::SceneZones>();
    if (flags & 16) zones->identities.insert(batches[0].element_identity);
    if (flags & 32) zones->outlines[{batches[0].definition_identity, batches[0].part_identity}] = outline;
    scene->zones = zones;

    // The texture.
    const auto encodings = std::array{mt::TextureEncoding::bc1(), mt::TextureEncoding::bc3(), mt::TextureEncoding::etc_rgb(),
                                      mt::TextureEncoding::encoded(mt::EncodedFormat::Bc7), mt::TextureEncoding::rgba8()};
    const auto encoding = encodings[in.byte() % encodings.size()];
    const mt::Extent extent{1u + in.byte() % 40, 1u + in.byte() % 40};
    const std::uint32_t level_count = in.byte() % 5;
    const std::uint8_t detail = in.byte() % 5;
    const korvel_content::reservation::ResourceLedger ledger = korvel_content::reservation::ResourceLedger::unbounded();
    const korvel_content::preparation_budget::PreparationBudget budget{ledger};
    auto table = std::make_shared<mt::PreparedTextureSet>();
    std::vector<std::vector<std::uint8_t>> levels;
    for (std::uint32_t l = 0; l < level_count; ++l) {
        const std::uint64_t right = mt::level_units(encoding, mt::level_extent(extent, l)) * encoding.bytes_per_unit();
        const auto delta = static_cast<std::int8_t>(in.byte());
        const std::uint64_t length = delta < -64 || delta > 64 ? right : static_cast<std::uint64_t>(std::max<std::int64_t>(0, static_cast<std::int64_t>(right) + delta));
        levels.emplace_back(length, static_cast<std::uint8_t>(l + 1));
    }
    auto lease = mt::admit(budget, 1024);
    if (!lease) return 0;
    table->textures.push_back(mt::PreparedTexture{levels, std::move(*lease), extent, 0, encoding});
    auto alpha_lease = mt::admit(budget, 256);
    if (!alpha_lease) return 0;
    table->assignments.push_back(mt::TextureAssignment{.alpha = {.lease = std::move(*alpha_lease)}, .texture = 0});
    {
        auto& use = table->assignments[0];
        const std::uint32_t x = in.byte(), y = in.byte();
        use.origin = std::pair{x, y};
        use.alpha.extent = {in.byte() % 64u, in.byte() % 64u};
        use.alpha.levels = in.byte() % 6u;
    }
    auto appearance = std::make_shared<korvel_vuve::model::ModelAppearance>();
    korvel_vuve::model::ModelMaterial material;
    material.texture_binding = 0;
    appearance->materials.push_back(material);
    appearance->texture_images.push_back(std::make_shared<korvel_content::resident::ResidentTexture>(
        korvel_vuve::model::ModelGuid{}, std::shared_ptr<const mt::PreparedTextureSet>(table), 0));
    scene->appearance = appearance;

    // The image of the texture, checked or not.
    auto image = korvel_render::model::texture_image::build(table->textures[0], detail, true, 32);
    if (image) {
        const auto layout = korvel_render::resource_memory::block_layout(image->format);
        FUZZ_CHECK(layout.has_value(), "a sampled format");
        for (std::size_t l = 0; l < image->levels.size(); ++l) {
            const std::uint32_t w = std::max(1u, image->width >> l), h = std::max(1u, image->height >> l);
            const std::uint64_t blocks = std::uint64_t{(w + layout->width - 1) / layout->width} * ((h + layout->height - 1) / layout->height);
            FUZZ_CHECK(image->levels[l].size() == blocks * layout->bytes, "whole blocks per level");
        }
    } else {
        const std::string& t = image.error();
        FUZZ_CHECK(t == "Invalid source mip layout" || t == "Missing source mip" || t.starts_with("Texture extent ["), t);
    }

    // The same texture as the scene's resident texture plan, admitted against a device side of 32.
    {
        namespace shown = korvel_render::model::appearance;
        auto resident = std::make_shared<korvel_app::model::scene::Scene>(*scene);
        resident->resident_textures = korvel_content::resident::resident_plan(appearance->texture_images);
        FUZZ_CHECK(resident->resident_textures && resident->resident_textures->slots.size() == 1, "a plan of one slot");
        korvel_render::upload_receipt::UploadReceipts slots;
        korvel_render::engine::Assets<korvel_render::engine::Image> images;
        korvel_render::engine::Assets<korvel_render::engine::StandardMaterial> materials;
        shown::AppearanceState state;
        shown::ResidentContext context{ledger, slots};
        const auto before = ledger.snapshot(false);
        const auto admitted = shown::admit_textures(state, *resident, {.detail = detail, .max_side = 32}, context,
                                                         images, materials);
        if (admitted) {
            FUZZ_CHECK(*admitted && state.resident.size() == 1 && state.sets.size() == 1, "admitted and dressed");
            const auto* made = images.get(state.resident[0].image);
            FUZZ_CHECK(made != nullptr, "the image in the store");
            const auto layout = korvel_render::resource_memory::block_layout(made->format);
            std::uint64_t bytes = 0;
            for (std::size_t l = 0; l < made->levels.size(); ++l) {
                const std::uint32_t w = std::max(1u, made->width >> l), h = std::max(1u, made->height >> l);
                const std::uint64_t blocks = std::uint64_t{(w + layout->width - 1) / layout->width} * ((h + layout->height - 1) / layout->height);
                FUZZ_CHECK(made->levels[l].size() == blocks * layout->bytes, "whole blocks per resident level");
                bytes += made->levels[l].size();
            }
            FUZZ_CHECK(state.resident[0].host_copy->host_bytes() == bytes, "the host copy is the upload's bytes");
            FUZZ_CHECK(state.resident[0].device_bytes == bytes, "the image's device bytes");
        } else {
            const std::string& t = admitted.error();
            const std::string prefix = "Resident model texture cannot be admitted: ";
            FUZZ_CHECK(t.starts_with(prefix), t);
            const std::string problem = t.substr(prefix.size());
            FUZZ_CHECK(problem == "Invalid source mip layout" || problem == "Missing source mip" ||
                           problem.starts_with("Texture extent [") || problem == "Stream image payload does not match allocation",
                       t);
        }
        korvel_render::completion::GpuCompletion clock;
        shown::retire_textures(state, clock);
        shown::release(state, images, materials);
        clock.completed->store(clock.wake_at->load());
        FUZZ_CHECK(shown::complete_uploads(state, clock).has_value(), "completion");
        const auto after = ledger.snapshot(false);
        FUZZ_CHECK(before && after && before->host_used == after->host_used && before->device_used == after->device_used,
                   "everything given back");
    }

    const auto checked = upload::check_scene(*scene);
    if (!checked) {
        FUZZ_CHECK(checked.error().starts_with(upload::texts::inconsistent), checked.error());
        return 0;
    }
    const auto layout = upload::mesh_layout(*mesh);
    FUZZ_CHECK(layout.has_value(), "a layout for a checked mesh");
    bool below = true, finite = !mesh->normals.empty();
    for (auto i : mesh->indices) below = below && i < 65'536;
    for (const auto& n : mesh->normals) {
        const float sq = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
        finite = finite && std::isfinite(sq) && sq > 0.0f;
    }
    FUZZ_CHECK(layout->u16_indices == below, "index width");
    FUZZ_CHECK(layout->packed_normals == finite, "normal packing");
    auto built = upload::build_mesh(*mesh, *layout);
    FUZZ_CHECK(built.has_value(), built ? "" : built.error());
    const auto lines = upload::build_outline(outline);
    FUZZ_CHECK(lines.data.positions.size() == outline.size() * 3 &&
                   lines.data.topology == korvel_render::engine::device::Topology::Lines,
               "outline as a line list");

    korvel_render::engine::World world;
    korvel_render::engine::Assets<korvel_render::engine::Mesh> meshes;
    korvel_render::engine::Assets<korvel_render::engine::StandardMaterial> materials;
    upload::Upload state;
    korvel_render::model::appearance::build_materials(state.appearance, *scene, false, materials);
    upload::BatchContext context{world, meshes, materials};
    auto batched = upload::batch(state, *scene, context);
    FUZZ_CHECK(batched.has_value(), batched ? "" : batched.error());
    FUZZ_CHECK(state.admitted_draws == batches.size(), "every unit admitted");
    FUZZ_CHECK(meshes.size() == 1 + ((flags & 32) && !outline.empty() ? 1u : 0u), "one mesh per geometry and outline");
    return 0;
}
