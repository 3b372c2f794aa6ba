// Resident model textures: admitted one by one against the memory budget and the receipt slots,
// re-laid out to whole blocks, moved through the ledger's stages as their uploads complete, and
// retired with the appearance they belong to.
#include <algorithm>
#include <limits>
#include <string>

#include "korvel_content/preparation_budget.hpp"
#include "korvel_render/model/appearance.hpp"
#include "korvel_render/model/texture_image.hpp"
#include "korvel_render/resource_memory.hpp"

namespace korvel_render::model::appearance {

namespace {

namespace mt = korvel_content::model_textures;
using korvel_content::reservation::Lease;
using korvel_content::reservation::ResourceCategory;
using korvel_content::reservation::ResourceLifetime;
using korvel_app::model::scene::Scene;

// Upload staging and host copies of textures.
constexpr auto texture_copies = static_cast<ResourceCategory>(5);

// A receipt slot is free when it is empty, its receipt is gone, or its receipt carries a serial.
std::size_t free_slots(const upload_receipt::UploadReceipts& slots) {
    std::size_t free = 0;
    for (const auto& slot : slots.slots) {
        const auto held = slot.lock();
        free += !held || held->acknowledged.load(std::memory_order_acquire) != 0;
    }
    return free;
}

// Picks the lowest free index by the same test as free_slots, so the two agree on what a free slot
// is. With slot 0 held by a live receipt whose serial is still 0 and slot 1 expired, it returns 1;
// with no free slot it returns nothing, which admit_one turns into an error.
std::optional<std::size_t> free_slot(const upload_receipt::UploadReceipts& slots) {
    for (std::size_t i = 0; i < slots.slots.size(); ++i) {
        const auto held = slots.slots[i].lock();
        if (!held || held->acknowledged.load(std::memory_order_acquire) != 0) return i;
    }
    return std::nullopt;
}

struct Chosen {
    std::uint32_t base = 0;   // the first source level kept
    std::uint32_t count = 0;  // levels kept
    mt::Extent extent;        // the block-aligned extent of the base level
};

// Clamps the requested detail to the last level, so a short chain still yields an image: 3 levels
// with detail 5 give base 2 and, with mipmaps, count 1, while 10 levels with detail 2 give base 2
// and count 8. A texture without levels passes through here with base 0 and is refused later by
// upload_data.
Chosen choose(const PreparedTexture& texture, std::uint8_t detail, bool mipmaps) {
    const auto levels = static_cast<std::uint32_t>(texture.levels.size());
    Chosen c;
    c.base = levels == 0 ? 0 : std::min<std::uint32_t>(levels - 1, detail);
    c.count = mipmaps ? levels - c.base : 1;
    c.extent = mt::block_aligned_extent(texture.extent, c.base);
    return c;
}

// The image of the kept levels: destination level i measures the extent halved i times (at least
// 1), counted in blocks (texels for Rgba8); its source is level base + i, each row copied with its
// last block repeated to the destination's width and the last row repeated below.
std::expected<engine::Image, std::string> upload_data(const PreparedTexture& texture, const Chosen& chosen) {
    const bool block = texture.encoding.is_block();
    const auto unit = static_cast<std::uint32_t>(texture.encoding.bytes_per_unit());
    // Sides are rounded up to whole 4-texel blocks, so a side of 5 texels takes 2 blocks and a
    // side of 1 still takes 1. Uncompressed texels are their own unit.
    const auto units = [&](std::uint32_t side) { return block ? (side + 3) / 4 : side; };
    engine::Image image;
    image.width = chosen.extent.width;
    image.height = chosen.extent.height;
    image.format = texture_image::format_of(texture.encoding);
    // This happens when the texture has no levels and mipmaps are on; with mipmaps off the count
    // is 1 and the level check in the loop refuses it instead.
    if (chosen.count == 0) return std::unexpected(std::string(texts::missing_mip));
    image.levels.reserve(chosen.count);
    for (std::uint32_t i = 0; i < chosen.count; ++i) {
        // The sum is taken in 64 bits so that it cannot wrap before the range check.
        const std::uint64_t level = std::uint64_t{chosen.base} + i;
        // Besides the missing level, this refuses level 32 and above. Since i never exceeds level,
        // the shifts of 32-bit sides by i below stay within their defined range.
        if (level >= texture.levels.size() || level >= 32) return std::unexpected(std::string(texts::missing_mip));
        const mt::Extent source = mt::level_extent(texture.extent, static_cast<std::uint32_t>(level));
        // The destination is halved from the aligned base extent, not from the source's own level,
        // so the two can differ and relayout has to bridge them. A chosen width of 12 gives 12, 6,
        // 3 and 1 texels, which is 3, 2, 1 and 1 blocks.
        const mt::Extent dest{std::max(1u, chosen.extent.width >> i), std::max(1u, chosen.extent.height >> i)};
        auto copied = texture_image::relayout(texture.levels[static_cast<std::size_t>(level)], units(source.width),
                                              units(source.height), units(dest.width), units(dest.height), unit);
        if (!copied) return std::unexpected(std::move(copied).error());
        image.levels.push_back(std::move(*copied));
    }
    return image;
}

// One texture's admission, steps from the device limit to the receipt; the problem text when it
// cannot be admitted.
std::expected<ResidentImage, std::string> admit_one(const PreparedTexture& texture, const Settings& settings,
                                                    ResidentContext& context, engine::Assets<engine::Image>& images) {
    const Chosen chosen = choose(texture, settings.detail, settings.mipmaps);
    // The aligned extent is what reaches the device, so that is what the limit applies to. Testing
    // it first means an oversized texture costs neither a reservation nor a copy.
    if (chosen.extent.width > settings.max_side || chosen.extent.height > settings.max_side)
        return std::unexpected(
            texture_image::device_limit_text(chosen.extent.width, chosen.extent.height, settings.max_side));
    const std::uint64_t copy_bytes = mt::host_copy_size(static_cast<std::uint32_t>(texture.levels.size()), settings.detail,
                                                        settings.mipmaps, texture.encoding, texture.extent);
    // The host copy is paid for before upload_data allocates it, so the ledger can refuse the
    // memory before it is in use.
    auto host_copy = korvel_content::preparation_budget::PreparationBudget(context.ledger).reserve(texture_copies, copy_bytes, 0);
    if (!host_copy) return std::unexpected(std::move(host_copy.error().message));
    auto image = upload_data(texture, chosen);
    if (!image) return std::unexpected(std::move(image).error());
    // Counted from the levels as they were laid out again, padding blocks included, so the
    // admission below is asked for the bytes that are really uploaded.
    std::uint64_t payload = 0;
    for (const auto& level : image->levels) payload += level.size();

    resource_memory::TextureDescription description;
    description.width = image->width;
    description.height = image->height;
    description.levels = static_cast<std::uint32_t>(image->levels.size());
    description.format = image->format;
    auto admitted = resource_memory::admit_stream_image(context.ledger, description, payload, settings.features);
    if (!admitted) return std::unexpected(std::move(admitted).error());
    auto receipt = upload_receipt::create(context.ledger, 1);
    if (!receipt) return std::unexpected(std::move(receipt).error());
    // The slot is looked up here but filled only after the image is in the store. Nothing between
    // the two may take a slot from the same table.
    const auto slot = free_slot(context.slots);
    if (!slot) return std::unexpected(std::string("Model upload receipt table is full; wait for GPU extraction"));

    // Every step that can refuse the texture comes before this line, so an early return leaves no
    // image in the store and no receipt in a slot.
    const auto handle = images.add(std::move(*image));
    (*receipt)->images.push_back(handle.identity());
    // The table does not own the receipt: free_slots has to lock an entry to read it. The owner is
    // the ResidentImage, and once the last owner lets go the slot counts as free again.
    context.slots.slots[*slot] = *receipt;
    return ResidentImage{handle, std::move(admitted->image), std::move(admitted->staging), std::move(*host_copy),
                         std::move(*receipt), payload};
}

}  // namespace

// The sum saturates, so an overflow stays at the largest value instead of wrapping to a small
// total that would look like room to spare.
std::uint64_t AppearanceState::resident_bytes() const {
    std::uint64_t total = 0;
    for (const auto& r : resident) total = completion::saturating_add(total, r.device_bytes);
    return total;
}

// A receipt is present from admit_one until complete_uploads resets it, so a non-null receipt is
// the mark of an unfinished upload.
bool AppearanceState::resident_in_flight() const {
    return std::any_of(resident.begin(), resident.end(), [](const ResidentImage& r) { return r.receipt != nullptr; });
}

std::optional<AtlasRegion> atlas_region(const ResidentSlot& slot, const PreparedTexture& texture, std::uint8_t detail,
                                        bool mipmaps) {
    // The slot's own level count bounds the shift, in the way choose bounds the base level. A slot
    // of 4 levels with detail 6 gives t = 3.
    const std::uint32_t t = slot.levels == 0 ? 0 : std::min<std::uint32_t>(slot.levels - 1, detail);
    AtlasRegion region;
    // Position and size shrink together, but only the size is kept at 1 or more, since 0 is a
    // valid position. With t = 3 the rectangle 256, 0, 64, 4 becomes 32, 0, 8, 1.
    region.rect = {slot.rect[0] >> t, slot.rect[1] >> t, std::max(slot.rect[2] >> t, 1u), std::max(slot.rect[3] >> t, 1u)};
    region.levels = mipmaps ? slot.levels - t : 1;
    region.sampling = texture.flags;
    const mt::Extent whole = mt::block_aligned_extent(texture.extent, t);
    const auto levels = static_cast<std::uint32_t>(std::min<std::size_t>(texture.levels.size(), 32));
    // Counts the levels the texture itself keeps at this detail: 10 levels with detail 2 leave 8.
    // It is compared below with what the slot keeps.
    const std::uint32_t own = levels == 0 ? 0 : levels - std::min<std::uint32_t>(levels - 1, detail);
    // A region is redundant when it has no sampling flags, starts at the origin, covers the whole
    // aligned image and, with mipmaps, keeps as many levels as the texture does. The caller then
    // gets no region at all.
    const bool says_nothing = region.sampling == 0 && region.rect[0] == 0 && region.rect[1] == 0 &&
                              region.rect[2] == whole.width && region.rect[3] == whole.height &&
                              (!mipmaps || own == region.levels);
    if (says_nothing) return std::nullopt;
    return region;
}

// Works across several calls: false means textures are still waiting and the call must be
// repeated, true means the whole plan is resident and the materials are built. The size of
// state.resident is the only cursor, so textures must be admitted in plan order.
std::expected<bool, std::string> admit_textures(AppearanceState& state, const Scene& scene, const Settings& settings,
                                                ResidentContext& context, engine::Assets<engine::Image>& images,
                                                engine::Assets<engine::StandardMaterial>& materials) {
    const ResidentTexturePlan* plan = scene.resident_textures.get();
    if (!plan) return std::unexpected(std::string(texts::missing_plan));
    // Recorded only while nothing is resident, so calls that continue a started plan leave the
    // recorded detail and mipmap choice alone.
    if (state.resident.empty()) {
        state.detail = settings.detail;
        state.mipmaps = settings.mipmaps;
    }
    // The plan comes with the scene: its indices are checked before they are followed.
    const std::size_t held = plan->set ? plan->set->textures.size() : 0;
    // A plan without a set has held = 0, so any texture index in it is refused here rather than
    // followed through a null set.
    for (std::size_t v = 0; v < plan->textures.size(); ++v)
        if (plan->textures[v] >= held)
            return std::unexpected(std::string(texts::inconsistent_plan) + "texture " + std::to_string(v) +
                                   " is not among its " + std::to_string(held) + " prepared textures");
    for (std::size_t i = 0; i < plan->slots.size(); ++i)
        if (plan->slots[i].texture >= plan->texture_count())
            return std::unexpected(std::string(texts::inconsistent_plan) + "slot " + std::to_string(i) +
                                   " names texture " + std::to_string(plan->slots[i].texture) + " of " +
                                   std::to_string(plan->texture_count()));

    std::uint64_t frame_bytes = 0;
    while (state.resident.size() < plan->texture_count()) {
        // The byte limit is tested before a texture and not against its size, so one large texture
        // can pass the limit but only ends this call's work. That way a texture bigger than the
        // limit is not held up for good.
        if (frame_bytes >= limits::bytes_per_frame || free_slots(context.slots) < limits::free_receipt_slots) return false;
        const PreparedTexture& texture = plan->texture(state.resident.size());
        if (texture.levels.size() > std::numeric_limits<std::uint32_t>::max())
            return std::unexpected(std::string(texts::mip_overflow));
        auto admitted = admit_one(texture, settings, context, images);
        if (!admitted) {
            // An upload in flight may give back what this one needs: it waits.
            if (state.resident_in_flight()) return false;
            // With no upload in flight, waiting would bring nothing back from this state, so the
            // refusal becomes final. An error that has nothing to do with memory also surfaces
            // only here, once earlier uploads have finished.
            return std::unexpected(std::string(texts::not_admitted) + std::move(admitted).error());
        }
        frame_bytes = completion::saturating_add(frame_bytes, admitted->device_bytes);
        state.images.push_back(admitted->image);
        ++state.made;
        state.texture_uploads = completion::saturating_add(state.texture_uploads, 1);
        // The record is moved last because the lines above still read its byte count and its
        // handle.
        state.resident.push_back(std::move(*admitted));
    }
    state.done = state.images.size();
    // Materials wait until the loop has admitted every texture, since only then does each plan
    // index have an image handle.
    if (!state.built) build_materials(state, scene, settings.enhanced, materials);
    return true;
}

// Finishes uploads in two steps: the receipt must carry a serial, and the clock must have released
// that serial. Entries without a receipt were finished by an earlier call and are skipped.
std::expected<void, std::string> complete_uploads(AppearanceState& state, const completion::GpuCompletion& clock) {
    for (auto& r : state.resident) {
        if (!r.receipt) continue;
        // Zero means the upload has not been acknowledged yet. The acquire load makes what the
        // acknowledging thread wrote before its release store visible here.
        const std::uint64_t serial = r.receipt->acknowledged.load(std::memory_order_acquire);
        if (serial == 0 || !clock.released(serial)) continue;
        // On a refusal the receipt stays in place, so this entry is tried again by the next call,
        // while entries finished earlier in the loop stay finished. The sweep of retired textures
        // below is then skipped for this call.
        if (auto moved = r.image_lease.advance(ResourceLifetime::Retained); !moved)
            return std::unexpected(std::move(moved.error().message));
        // Dropping the receipt marks the entry as finished for resident_in_flight; the staging
        // lease is no longer needed once the GPU has passed the upload.
        r.receipt.reset();
        r.staging.reset();
    }
    // Erasing an entry destroys the whole batch of images stored under that serial, together with
    // the leases it still holds.
    std::erase_if(state.retiring, [&](const auto& entry) { return clock.released(entry.first); });
    return {};
}

void retire_textures(AppearanceState& state, const completion::GpuCompletion& clock) {
    // Without this an empty batch would be queued for release on each repeated call.
    if (state.resident.empty()) return;
    for (auto& r : state.resident) {
        // A lease only moves forward; one already at a later stage stays where it is.
        (void)r.image_lease.advance(ResourceLifetime::PendingRelease);
        if (r.staging) (void)r.staging->advance(ResourceLifetime::PendingRelease);
        if (r.host_copy) (void)r.host_copy->advance(ResourceLifetime::PendingRelease);
        r.receipt.reset();
    }
    const std::uint64_t serial = clock.retire_serial();
    // The whole batch shares one serial and keeps its leases until complete_uploads sees that
    // serial released, so the memory stays accounted for while the GPU may still read it.
    state.retiring.emplace_back(serial, std::move(state.resident));
    // A moved-from vector has no promised content, and admit_textures relies on resident being
    // empty to start anew.
    state.resident.clear();
}

}  // namespace korvel_render::model::appearance
