/*
 * Answers a read-only query about the model on view with one page of its materials and one of its
 * textures. The answer function checks the request, then cuts both lists with the same offset and
 * limit, so a single request walks them in step and the shorter list simply runs out first.
 * Entries carry figures and identities but no pixels, and their indexes count from the start of
 * the whole list.
 */
#include "control/appearance.hpp"

#include <algorithm>

#include "control/control.hpp"
#include "control/json.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/model/scene.hpp"
#include "korvel_content/model_textures.hpp"
#include "korvel_content/resident.hpp"

namespace control::appearance {

namespace {

using korvel_base::json::Array;
using korvel_base::json::Object;
using korvel_base::json::Value;
namespace enc = control::json::record_serializers;

constexpr std::string_view stale_session = "Stale document session";
constexpr std::string_view page_limit = "Page limit must be 1..100";
constexpr std::string_view no_model = "No matching active model";
constexpr std::string_view past_inventory = "Appearance page exceeds inventory";

// The positions [first, end) of one page of a list of `size` entries.
std::pair<std::uint64_t, std::uint64_t> page_range(std::uint64_t size, std::uint64_t offset, std::uint64_t limit) {
    // Clamping the offset first keeps size - first from wrapping, and the limit is compared with
    // what is left, so offset + limit is never formed and cannot overflow. Size 250, offset 200
    // and limit 100 give [200, 250); size 5 and offset 9 give the empty range [5, 5).
    const std::uint64_t first = std::min(offset, size);
    return {first, first + std::min(limit, size - first)};
}

// The bytes of `levels` RGBA levels of a width × height texture, each level halving down to 1.
std::uint64_t rgba_bytes(std::uint32_t width, std::uint32_t height, std::uint32_t levels) {
    std::uint64_t total = 0;
    // Sides of 32 bits reach 1 within 32 levels, so the cap bounds the loop whatever level count
    // is given. A 4 × 2 texture with 3 levels sums 32 + 8 + 4 = 44 bytes; zero levels give 0.
    for (std::uint32_t i = 0; i < levels && i < 32; ++i) {
        const auto level = korvel_content::model_textures::level_extent({width, height}, i);
        total += std::uint64_t{level.width} * level.height * 4;
    }
    return total;
}

// Builds one entry in three degrees: a null image keeps an empty source_id and zero figures, an
// image of another type adds its source_id, and only a ResidentTexture fills in size, levels and
// alpha.
Value texture_entry(const korvel_vuve::model::SharedTextureImage& image, std::uint64_t index) {
    std::uint32_t width = 0, height = 0, levels = 0;
    bool alpha = false, translucency = false;
    std::string source_id;
    if (image) {
        source_id = control::json::element_identity(image->texture().bytes);
        if (const auto* prepared = dynamic_cast<const korvel_content::resident::ResidentTexture*>(image.get())) {
            const auto& use = prepared->assignment().alpha;
            const auto& texture = prepared->prepared();
            // Both sides must be set for the use's rectangle to count; otherwise width and height
            // are both taken from the prepared texture, never one from each. The level count falls
            // back on its own, by the same idea.
            const bool use_known = use.extent.width > 0 && use.extent.height > 0;
            width = use_known ? use.extent.width : texture.extent.width;
            height = use_known ? use.extent.height : texture.extent.height;
            levels = use.levels > 0 ? use.levels : static_cast<std::uint32_t>(texture.levels.size());
            alpha = use.translucent;
            translucency = use.partial;
        }
    }
    Object out;
    out.reserve(9);
    out.insert_or_assign("decoded_rgba_bytes", rgba_bytes(width, height, levels));
    out.insert_or_assign("has_alpha", alpha);
    out.insert_or_assign("has_translucency", translucency);
    out.insert_or_assign("height", height);
    out.insert_or_assign("index", index);
    out.insert_or_assign("mips", levels);
    out.insert_or_assign("source_id", std::move(source_id));
    out.insert_or_assign("variant", texture_variant);
    out.insert_or_assign("width", width);
    return out;
}

}  // namespace

Array textures_page(std::span<const korvel_vuve::model::SharedTextureImage> textures, std::uint64_t offset,
                    std::uint64_t limit) {
    const auto [first, end] = page_range(textures.size(), offset, limit);
    Array out;
    out.reserve(end - first);
    for (std::uint64_t i = first; i < end; ++i) out.push_back(texture_entry(textures[i], i));
    return out;
}

Array materials_page(std::span<const korvel_vuve::model::ModelMaterial> materials, std::uint64_t offset,
                     std::uint64_t limit, const korvel_app::model::scene::Scene* scene) {
    const auto [first, end] = page_range(materials.size(), offset, limit);
    // One walk over the placed meshes counts the page's materials only.
    std::vector<std::uint64_t> bindings(end - first, 0);
    // Only batches with material_flag 1 are counted by their material number. The test against
    // first comes before the subtraction, which would otherwise wrap: on the page [100, 200),
    // material 130 adds to slot 30 and material 40 is passed over. Without a scene or instances
    // every count stays 0.
    if (scene && scene->instances)
        for (const auto& batch : *scene->instances)
            if (batch.material_flag == 1 && batch.material >= first && batch.material < end) ++bindings[batch.material - first];
    Array out;
    out.reserve(end - first);
    for (std::uint64_t i = first; i < end; ++i) {
        const auto& material = materials[i];
        Object entry;
        entry.reserve(6);
        entry.insert_or_assign("double_sided", material.double_sided);
        entry.insert_or_assign("index", i);
        entry.insert_or_assign("mesh_bindings", bindings[i - first]);
        entry.insert_or_assign("rgba", enc::encode(std::array<float, 4>{material.color[0], material.color[1],
                                                                         material.color[2], material.opacity}));
        entry.insert_or_assign("source_id", control::json::element_identity(material.identity.bytes));
        entry.insert_or_assign("texture", enc::encode(material.texture_binding));
        out.push_back(std::move(entry));
    }
    return out;
}

std::expected<Value, std::string> answer(const korvel_control::Command::Appearance& op,
                                         const korvel_app::application::Application& app) {
    const auto& reading = app.reading();
    if (!reading.document_open() || reading.document_revision != op.session) return std::unexpected(std::string(stale_session));
    if (op.limit == 0 || op.limit > control::limits::page) return std::unexpected(std::string(page_limit));
    const auto& model = reading.resident_model;
    // model_on_view is asked first, so the model is dereferenced only when one is shown.
    if (!app.model_on_view() || model->identity != op.occurrence) return std::unexpected(std::string(no_model));
    const auto* scene = model->scene.get();
    const auto* inventory = scene ? scene->appearance.get() : nullptr;
    // Stands in for a model without an inventory, so the code below needs no null checks. It is
    // static because the reference bound next must outlive the expression. Both totals are then 0,
    // and only offset 0 gets past the inventory check.
    static const korvel_vuve::model::ModelAppearance none;
    const auto& appearance = inventory ? *inventory : none;
    const std::uint64_t materials = appearance.materials.size();
    const std::uint64_t textures = appearance.texture_images.size();
    // An offset equal to the larger count is accepted and gives two empty pages. With 250
    // materials and 40 textures, offset 100 and limit 100 give materials 100 to 199 and no
    // textures, while offset 251 is refused.
    if (op.offset > std::max(materials, textures)) return std::unexpected(std::string(past_inventory));

    Object out;
    out.reserve(9);
    out.insert_or_assign("fallbacks", control::json::string_array(appearance.notes));
    out.insert_or_assign("material_total", materials);
    out.insert_or_assign("materials", materials_page(appearance.materials, op.offset, op.limit, scene));
    out.insert_or_assign("occurrence", static_cast<std::uint64_t>(op.occurrence));
    out.insert_or_assign("offset", static_cast<std::uint64_t>(op.offset));
    out.insert_or_assign("provenance", provenance);
    out.insert_or_assign("session", op.session);
    out.insert_or_assign("texture_total", textures);
    out.insert_or_assign("textures", textures_page(appearance.texture_images, op.offset, op.limit));
    return Value(std::move(out));
}

}  // namespace control::appearance
