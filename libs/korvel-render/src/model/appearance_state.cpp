// A model's appearance on the GPU: texture images, materials and their shading.
#include "korvel_render/model/appearance.hpp"

#include <algorithm>
#include <cmath>

#include "korvel_content/resident.hpp"
#include "korvel_render/model/texture_image.hpp"

namespace korvel_render::model::appearance {

namespace {

using engine::Handle;
using engine::Image;
using engine::StandardMaterial;
using korvel_app::model::scene::Scene;

// An sRGB value; build_materials passes it through linear_from_srgb, so the fallback's base colour
// is about 0.448 in linear light.
constexpr float grey = 0.7f;

// The extra zero in the maximum keeps a colour with only negative components at 0. shading reads a
// result of 0, like a missing specular block, as no highlight.
float largest_specular(const ModelMaterial& m) {
    if (!m.specular) return 0.0f;
    const auto& s = m.specular->color;
    return std::max({s[0], s[1], s[2], 0.0f});
}

// Takes the fourth root of 2 / (shininess + 2): a shininess of 30 gives 0.0625 and so a roughness
// of 0.5, while 0 gives 1 and falls to the cap. A shininess below -2 makes the base negative and
// the root NaN, which must be tested first because std::min would not reliably replace it.
float gloss_roughness(float shininess, float cap) {
    const float r = std::pow(2.0f / (shininess + 2.0f), 0.25f);
    return std::isnan(r) ? cap : std::min(r, cap);
}

// Null stands for no appearance, an index past the list, an empty entry or an image of another
// type. upload_textures then steps over the entry and leaves its slot empty.
const korvel_content::resident::ResidentTexture* prepared_texture(const Scene& scene, std::uint64_t index) {
    if (!scene.appearance || index >= scene.appearance->texture_images.size()) return nullptr;
    return dynamic_cast<const korvel_content::resident::ResidentTexture*>(scene.appearance->texture_images[index].get());
}

// The alpha mode the material's texture asks for: blending when level 0 holds partial alpha, a
// cut-out when its alpha is only 0 or 255.
OpaqueMode texture_mode(const Scene& scene, const ModelMaterial& material) {
    if (!material.texture_binding) return OpaqueMode::Opaque;
    const auto* texture = prepared_texture(scene, *material.texture_binding);
    if (!texture) return OpaqueMode::Opaque;
    const auto& alpha = texture->assignment().alpha;
    // Partial alpha is tested first, so a texture with both flags set blends instead of being cut
    // out.
    if (alpha.partial) return OpaqueMode::Blend;
    if (alpha.translucent) return OpaqueMode::Mask;
    return OpaqueMode::Opaque;
}

}  // namespace

float linear_from_srgb(float v) {
    // Written as a negated comparison so that NaN, like zero and negative input, becomes 0 and
    // does not spread into a material's colour.
    if (!(v > 0.0f)) return 0.0f;
    if (v <= 0.04045f) return v / 12.92f;
    return std::pow((v + 0.055f) / 1.055f, 2.4f);
}

// Maps a material's highlight to roughness, reflectance and metallic. Enhanced shading lowers the
// roughness cap and raises the reflectance floor; metallic depends on neither, which is why
// update_shading can leave it alone.
Shading shading(const ModelMaterial& m, bool enhanced) {
    const float cap = enhanced ? 0.7f : 0.9f;
    const float floor = enhanced ? 0.5f : 0.0f;
    Shading out;
    const float x = largest_specular(m);
    // A material below full opacity is treated as having no highlight and takes the plain cap and
    // floor.
    out.specular_counts = m.specular && x > 0.0f && m.opacity >= 1.0f;
    if (out.specular_counts) {
        out.roughness = gloss_roughness(m.specular->shininess, cap);
        // Squeezes the highlight into the range from floor to 1: with the enhanced floor of 0.5, a
        // strength of 0.9 becomes 0.95; with floor 0 it stays 0.9.
        out.reflectance = x * (1.0f - floor) + floor;
        if (!m.texture_binding) {
            const auto& s = m.specular->color;
            const float least = std::min({s[0], s[1], s[2]});
            // Only a nearly neutral highlight counts as metal. For 0.9, 0.9, 0.7 the spread is 0.2
            // / 0.9, about 0.22, so it passes; with shininess 14 the factors are about 0.8 and 0.5
            // and metallic is about 0.4. The division is defined because specular_counts requires
            // x above zero.
            if ((x - least) / x <= 0.25f)
                out.metallic = std::clamp((x - 0.82f) / 0.10000002f, 0.0f, 1.0f) *
                               std::clamp((m.specular->shininess - 10.0f) * 0.125f, 0.0f, 1.0f);
        }
    } else {
        out.roughness = cap;
        out.reflectance = floor;
    }
    return out;
}

StandardMaterial convert(const ModelMaterial& m, std::array<float, 4> colour, std::optional<Handle<Image>> texture,
                         OpaqueMode mode, bool enhanced) {
    StandardMaterial out;
    out.base_colour = {linear_from_srgb(colour[0]), linear_from_srgb(colour[1]), linear_from_srgb(colour[2]),
                       std::clamp(colour[3], 0.0f, 1.0f)};
    out.base_colour_texture = texture;
    // Blending wins over a cut-out: an opacity below 1 blends whatever the texture asks for, and
    // the mask flags below are then left unset.
    const bool blend = colour[3] < 1.0f || mode == OpaqueMode::Blend;
    out.transparent = blend;
    // A cut-out texture: its alpha covers samples under multisampling, else cuts at the cutoff.
    if (!blend && mode == OpaqueMode::Mask) out.alpha_mask = out.alpha_to_coverage = true;
    const Shading s = shading(m, enhanced);
    out.perceptual_roughness = s.roughness;
    out.reflectance = s.reflectance;
    out.metallic = s.metallic;
    out.double_sided = m.double_sided;
    return out;
}

// Works through the images over several frames, with state.done as the place to resume. False
// means the frame's allowance is spent and the call must be repeated; true means the images are
// done and the materials exist. An error leaves state.done on the failing image, so the next call
// tries that one again.
std::expected<bool, std::string> upload_textures(AppearanceState& state, const Scene& scene, const Settings& settings,
                                                 engine::Assets<Image>& images,
                                                 engine::Assets<StandardMaterial>& materials) {
    const std::size_t total = scene.appearance ? scene.appearance->texture_images.size() : 0;
    if (state.images.size() != total && state.done == 0) state.images.assign(total, std::nullopt);
    // A change of detail or mipmaps rebuilds the images in place.
    if (state.done >= total && state.built && (settings.detail != state.detail || settings.mipmaps != state.mipmaps)) {
        // Reached only after a complete pass with materials built. A setting that changes halfway
        // through a pass waits until that pass has ended.
        state.done = 0;
        state.refreshing = true;
    }
    if (state.done == 0) {
        // The settings are fixed at the start of a pass and read from state from then on, so
        // images uploaded in different frames of one pass share the same detail and mipmaps.
        state.detail = settings.detail;
        state.mipmaps = settings.mipmaps;
    }
    std::size_t frame_count = 0;
    std::uint64_t frame_bytes = 0;
    while (state.done < total) {
        const auto* texture = prepared_texture(scene, state.done);
        if (texture) {
            const auto& prepared = texture->prepared();
            std::uint64_t bytes = 0;
            for (const auto& l : prepared.levels) bytes += l.size();
            // The first image of a frame is exempt from both limits. Without that, an image larger
            // than bytes_per_frame would be put off on each call and the pass would never end.
            if (frame_count > 0 && (frame_count >= limits::textures_per_frame || frame_bytes + bytes > limits::bytes_per_frame))
                return false;
            auto image = texture_image::build(prepared, state.detail, state.mipmaps, settings.max_side);
            if (!image) return std::unexpected(std::move(image).error());
            auto& slot = state.images[state.done];
            if (state.refreshing) {
                // A refresh writes under the existing handle, so the materials that refer to it
                // need no change. Slots that never got an image, or whose image has gone, are
                // passed over.
                if (slot && images.contains(*slot)) {
                    (void)images.insert(*slot, std::move(*image));
                    state.texture_uploads = korvel_render::completion::saturating_add(state.texture_uploads, 1);
                }
            } else {
                state.texture_bytes += texture_image::image_bytes(*image);
                slot = images.add(std::move(*image));
                ++state.made;
                state.texture_uploads = korvel_render::completion::saturating_add(state.texture_uploads, 1);
            }
            ++frame_count;
            frame_bytes += bytes;
        }
        ++state.done;
    }
    state.refreshing = false;
    // Must follow the loop, because build_materials copies the handles out of state.images. After
    // a refresh the materials already stand and are kept.
    if (!state.built) build_materials(state, scene, settings.enhanced, materials);
    return true;
}

// Makes exactly one MaterialSet for each scene material, in the same order, since material_for and
// update_shading use the material's index to find its set.
void build_materials(AppearanceState& state, const Scene& scene, bool enhanced, engine::Assets<StandardMaterial>& materials) {
    state.enhanced = enhanced;
    if (!state.fallback) {
        StandardMaterial fallback;
        fallback.base_colour = {linear_from_srgb(grey), linear_from_srgb(grey), linear_from_srgb(grey), 1.0f};
        fallback.perceptual_roughness = enhanced ? 0.7f : 0.9f;
        fallback.reflectance = enhanced ? 0.5f : 0.0f;
        fallback.metallic = 0.0f;
        state.fallback = materials.add(fallback);
    }
    state.sets.clear();
    const ResidentTexturePlan* plan = scene.resident_textures.get();
    if (scene.appearance) {
        for (const auto& m : scene.appearance->materials) {
            std::optional<Handle<Image>> texture;
            std::optional<AtlasRegion> region;
            // With a resident plan the binding is a slot number, and the slot names the texture
            // and the region within it. Without a plan, or past its slots, the binding is used
            // directly as an image index.
            if (m.texture_binding && plan && *m.texture_binding < plan->slots.size()) {
                // The slot's resident texture, and the rectangle of it that is this material's.
                const ResidentSlot& slot = plan->slots[static_cast<std::size_t>(*m.texture_binding)];
                if (slot.texture < state.images.size()) texture = state.images[slot.texture];
                if (slot.texture < plan->texture_count())
                    region = atlas_region(slot, plan->texture(slot.texture), state.detail, state.mipmaps);
            } else if (m.texture_binding && *m.texture_binding < state.images.size()) {
                texture = state.images[*m.texture_binding];
            }
            // Only a texture that is really there turns the colour white: a material whose image
            // is missing keeps its own colour.
            const std::array<float, 4> colour =
                texture ? std::array<float, 4>{1, 1, 1, m.opacity} : std::array<float, 4>{m.color[0], m.color[1], m.color[2], m.opacity};
            const OpaqueMode mode = texture ? texture_mode(scene, m) : OpaqueMode::Opaque;
            StandardMaterial main = convert(m, colour, texture, mode, enhanced);
            MaterialSet set;
            set.region = region;
            // An opaque material whose texture holds partial alpha is split in two: a blended
            // companion, and a main material cut out at mask_cutoff. At an opacity of 0.5 there is
            // no split and main alone blends.
            if (main.transparent && texture && colour[3] >= 1.0f) {
                // The companion is stored before main is altered, because it needs main's blended
                // form.
                set.companion = materials.add(main);
                main.transparent = false;
                main.alpha_mask = true;
                main.alpha_cutoff = limits::mask_cutoff;
            }
            set.main = materials.add(main);
            // Kept for batches whose mesh has no texture coordinates; it shows the material's own
            // colour instead of the white used under a texture.
            set.untextured = materials.add(
                convert(m, {m.color[0], m.color[1], m.color[2], m.opacity}, std::nullopt, OpaqueMode::Opaque, enhanced));
            state.sets.push_back(set);
        }
    }
    state.built = true;
}

void update_shading(AppearanceState& state, const Scene& scene, bool enhanced, engine::Assets<StandardMaterial>& materials) {
    if (!state.built || state.enhanced == enhanced) return;
    state.enhanced = enhanced;
    auto apply = [&](const Handle<StandardMaterial>& handle, float roughness, float reflectance) {
        // Compares through the read-only lookup first, so that get_mut is called only for a
        // material whose values really differ.
        const StandardMaterial* now = materials.get(handle);
        if (!now || (now->perceptual_roughness == roughness && now->reflectance == reflectance)) return;
        StandardMaterial* m = materials.get_mut(handle);
        m->perceptual_roughness = roughness;
        m->reflectance = reflectance;
    };
    // The shorter of the two lists bounds the loop, so neither index can run past its end.
    const std::size_t count = scene.appearance ? std::min(state.sets.size(), scene.appearance->materials.size()) : 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Shading s = shading(scene.appearance->materials[i], enhanced);
        apply(state.sets[i].main, s.roughness, s.reflectance);
        apply(state.sets[i].untextured, s.roughness, s.reflectance);
        if (state.sets[i].companion) apply(*state.sets[i].companion, s.roughness, s.reflectance);
    }
    if (state.fallback) apply(*state.fallback, enhanced ? 0.7f : 0.9f, enhanced ? 0.5f : 0.0f);
}

// Removes the images and materials that state holds handles to, then resets it, so that the next
// upload_textures call starts again at the first image.
void release(AppearanceState& state, engine::Assets<Image>& images, engine::Assets<StandardMaterial>& materials) {
    for (const auto& image : state.images)
        if (image) images.remove(*image);
    for (const auto& set : state.sets) {
        materials.remove(set.main);
        materials.remove(set.untextured);
        if (set.companion) materials.remove(*set.companion);
    }
    if (state.fallback) materials.remove(*state.fallback);
    // The replaced appearance's resident textures wait for the GPU beyond the release.
    const std::uint64_t uploads = state.texture_uploads;
    // Moved out before the reset below, which would otherwise destroy the entries while they still
    // wait. The upload count is carried over in the same way and so keeps rising across
    // appearances.
    auto retiring = std::move(state.retiring);
    state = AppearanceState{};
    state.texture_uploads = uploads;
    state.retiring = std::move(retiring);
}

// Picks the material for one batch. Any flag other than 1, or an index past the sets, gets the
// grey fallback; the result is empty only while no fallback has been made.
std::optional<Choice> material_for(const AppearanceState& state, const korvel_app::model::scene::SceneBatch& batch) {
    const bool coordinates = batch.mesh && !batch.mesh->texture_coordinates.empty();
    if (batch.material_flag == 1 && batch.material < state.sets.size()) {
        const auto& set = state.sets[static_cast<std::size_t>(batch.material)];
        if (coordinates) return Choice{set.main, set.companion, set.region};
        return Choice{set.untextured, std::nullopt, std::nullopt};
    }
    if (!state.fallback) return std::nullopt;
    return Choice{*state.fallback, std::nullopt, std::nullopt};
}

}  // namespace korvel_render::model::appearance
