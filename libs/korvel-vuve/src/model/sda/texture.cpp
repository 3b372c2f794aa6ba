/*
 * Turns the textures that a model's drawn materials refer to into prepared images, and binds each
 * material to its image by position. The used references are collected first, each texture's
 * aliases are followed to the stored texture behind them, and uses of the same stored texture are
 * grouped so that its payload is read once. A fault in one texture becomes a note on the model and
 * leaves its materials unbound, while cancellation or a lack of resources ends the whole run.
 * Binding has to come last, because it stores positions in the finished image list.
 */
#include "korvel_vuve/model/sda/texture.hpp"

#include <algorithm>
#include <bit>
#include <set>

#include "korvel_base/alloc.hpp"
#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"
#include "korvel_texture/basis_mips.hpp"
#include "korvel_texture/mip_stream.hpp"
#include "korvel_vuve/image.hpp"
#include "korvel_vuve/metadata/sda_helper.hpp"
#include "korvel_vuve/model/cancel.hpp"

namespace korvel_vuve::model::sda::texture {

namespace {

using korvel_sda::catalog::Texture;
using korvel_sda::catalog::TextureKind;
using korvel_sda::catalog::TextureVariant;

// Shared by the right and bottom checks of place_alias. It has no final period because
// texture_note adds one.
constexpr std::string_view outside_atlas = "Texture alias rectangle outside atlas";

// What a variant's encoding low byte says: its kind (the tie-breaker) and its class.
struct EncodingRow {
    // Compared with the low byte only; the high byte travels separately as encoding_high.
    std::uint8_t encoding = 0;
    // Lower wins between variants of equal preference. No two rows share a value, so only variants
    // with the same low byte can still tie.
    std::uint8_t kind = 0;
    // Handed to read_mip_slices, except for basis_class, which selects the path that reads a Basis
    // file.
    std::uint8_t class_code = 0;
};
// A low byte that is not in this table makes resolve skip the variant.
constexpr EncodingRow encodings[] = {
    {5, 2, 0}, {13, 5, 4}, {14, 6, 5}, {16, 7, 1}, {22, 3, 2}, {24, 4, 3}, {28, 0, basis_class}, {30, 1, basis_class},
};

// An encoding of 0x0110 finds the row for 16, since 0x10 is its low byte.
const EncodingRow* encoding_row(std::uint16_t encoding) {
    for (const EncodingRow& row : encodings)
        if (row.encoding == (encoding & 0xFF)) return &row;
    return nullptr;
}

// The preference of a candidate; lower is better.
std::uint8_t preference(const EncodingRow& row, std::uint8_t option_a) {
    // Every row ranks the same here, so kind alone decides and 28, then 30, come before the rest.
    if (option_a == 2) return 1;
    // Best rank of all, but resolve drops 16 beforehand unless option_b is 1, option_a is not 2
    // and the texture has neither a 14 nor a 24.
    if (row.encoding == 16) return 0;
    // Ranked last, so a Basis variant is taken only when no other usable one exists.
    if (row.class_code == basis_class) return 4;
    if (row.class_code == 0) return 2;
    // This is left for 13, 14, 22 and 24. An odd option_a puts them ahead of class 0, an even one
    // behind it: between variants 5 and 14, option_a 1 takes 14 (1 against 2) and option_a 0 takes
    // 5 (2 against 3).
    return option_a % 2 == 1 ? 1 : 3;
}

std::string texture_note(const ModelGuid& texture, std::string_view message) {
    return "Texture " + texture.text() + ": " + std::string(message) + ". Source color used.";
}

// The query holds the probe by reference, so the probe must outlive it.
korvel_texture::CancelQuery cancel_query(const CancelProbe& cancel) {
    return [&cancel] { return cancel.is_cancelled(); };
}

// A texture source's failure: a cancellation stays one, any other is the texture's malformation.
VuveError texture_source_failure(const korvel_texture::TextureError& error) {
    // The distinction matters to prepare_textures, which stops on Cancelled but turns Malformed
    // into a note.
    if (error.kind == korvel_texture::TextureErrorKind::Cancelled)
        return vuve_error(VuveErrorKind::Cancelled, std::string(loading_canceled_text));
    return vuve_error(VuveErrorKind::Malformed, error.message);
}

// Callers compare the length with the available extent first, which keeps pool_offset + length at
// or below the payload's end and so free of overflow.
VuveResult<korvel_sda::Bytes> read_variant(korvel_sda::pools::window::PoolWindows& windows, const TextureVariant& variant,
                                           std::uint64_t length) {
    auto bytes = korvel_sda::pools::window::read_window(windows, variant.pool, variant.pool_offset,
                                                        variant.pool_offset + length, length);
    if (!bytes) return std::unexpected(resident::vuve_failure(bytes.error()));
    return std::move(*bytes);
}

// One stored texture: its bytes read once under a working lease, every use's entry made over them,
// and the images the preparer makes of them appended to the model.
VuveResult<void> prepare_group(const std::vector<Usage>& usages, const PayloadIndex& index,
                               korvel_sda::pools::window::PoolWindows& windows, ResidentModel& model,
                               const resident::BuildContext& context, const CancelProbe& cancel) {
    // The group shares one direct texture, so the first use speaks for all of them. A group is
    // created only when a use is added, so front() always exists.
    const ResolvedTexture& resolved = usages.front().resolved;
    const TextureVariant& variant = resolved.variant;
    const std::uint64_t end = TRY(metadata::sda_helper(index, variant));
    // An end at or before the start counts as nothing available. Plain unsigned subtraction would
    // wrap: start 100 and end 90 would give a huge extent.
    const std::uint64_t available = end > variant.pool_offset ? end - variant.pool_offset : 0;

    OpenedSource opened = TRY(open_source(resolved, available));
    std::uint64_t length = 0;
    // A Basis file states its length in its own header, so two reads are needed. For the other
    // classes the layout already follows from the descriptor.
    if (std::holds_alternative<BasisData>(opened)) {
        if (available < limits::basis_header_bytes) return fail(VuveErrorKind::Malformed, "Truncated Basis header");
        ModelLease head_lease = TRY(context.memory.reserve(limits::basis_header_bytes));
        const korvel_sda::Bytes head = TRY(read_variant(windows, variant, limits::basis_header_bytes));
        length = TRY(basis_length(head));
        // Given back before the whole file is reserved, so the header is not charged on top of it.
        head_lease.release();
        // More than the texture sources take: refused here, before its bytes are reserved or read.
        if (length > limits::basis_file_bytes)
            return fail(VuveErrorKind::Malformed, "Basis extent differs from source descriptor");
    } else {
        // Bytes beyond the end of the last mip are neither reserved nor read.
        length = korvel_texture::mip_stream::last_mip_end(std::get<korvel_texture::MipLayout>(opened)).second;
    }
    // Has to stand before the reservation and the read, which both rely on the length fitting the
    // extent.
    if (length > available) return fail(VuveErrorKind::Malformed, "Truncated texture payload");

    // Declared before the bytes, so it is destroyed after them and covers them until the preparer
    // has finished.
    ModelLease lease = TRY(context.memory.reserve(length));
    const korvel_sda::Bytes bytes = TRY(read_variant(windows, variant, length));
    korvel_texture::MipLayout source;
    if (std::holds_alternative<BasisData>(opened)) {
        auto layout = korvel_texture::basis_mips::read_basis_mips(bytes, {resolved.direct.width, resolved.direct.height},
                                                                   cancel_query(cancel));
        if (!layout) return std::unexpected(texture_source_failure(layout.error()));
        source = std::move(*layout);
    } else {
        source = std::move(std::get<korvel_texture::MipLayout>(opened));
    }

    std::vector<TexturePreparationEntry> entries;
    // A failed allocation comes back as ResourceLimit, which prepare_textures does not reduce to a
    // note.
    if (auto room = korvel_base::alloc::reserve(entries, usages.size()); !room)
        return fail(VuveErrorKind::ResourceLimit, std::move(room.error()));
    for (const Usage& usage : usages) {
        auto entry = alias_rectangles(usage, source, bytes);
        if (!entry) {
            // A bad rectangle costs only this use its image. The note names the texture the
            // material refers to, not the stored one.
            add_note(model.appearance.notes, texture_note(usage.texture, entry.error()));
            continue;
        }
        entries.push_back(std::move(*entry));
    }
    TRY(check_canceled(cancel, loading_canceled_text));
    // Each refused use already has its note, so an empty list is a success with nothing to
    // prepare.
    if (entries.empty()) return {};
    std::vector<SharedTextureImage> images = TRY(context.texture_preparer.prepare(entries));
    auto& kept = model.appearance.texture_images;
    if (auto room = korvel_base::alloc::reserve(kept, kept.size() + images.size()); !room)
        return fail(VuveErrorKind::ResourceLimit, std::move(room.error()));
    // Null images are dropped here because bind_materials dereferences each one it looks at.
    // Positions therefore need not match the entries, and images are found by texture identity
    // instead.
    for (SharedTextureImage& image : images)
        if (image) kept.push_back(std::move(image));
    return {};
}

}  // namespace

// Maps material identity to texture identity, restricted to materials that some definition with
// UVs really draws. Range indexes refer to the resident materials, while the texture is named in
// the catalog's record, so the two are joined by identity.
UsedTextures used_references(std::span<const korvel_sda::catalog::Material> materials, const ResidentModel& model) {
    std::set<ModelGuid> drawn;
    const auto& resident = model.appearance.materials;
    for (const ModelDefinition& definition : model.definitions) {
        // Without UVs there is nothing to place a texture with; such a material still counts if
        // another definition draws it with UVs.
        if (definition.uvs.empty()) continue;
        for (const MaterialRange& range : definition.material_ranges)
            if (range.triangle_count != 0 && range.material < resident.size())
                drawn.insert(resident[range.material].identity);
    }
    UsedTextures used;
    for (const korvel_sda::catalog::Material& material : materials) {
        const ModelGuid identity{material.identity.bytes};
        const ModelGuid texture{material.texture.bytes};
        // Tests the second byte of the word: 0x0100 passes, 0x00FF does not.
        const bool flag_b = ((material.word >> 8) & 0xFF) != 0;
        // When two catalog records share an identity, the later one that passes the test wins.
        if (flag_b && !texture.is_nil() && drawn.contains(identity)) used.insert_or_assign(identity, texture);
    }
    return used;
}

TextureCatalog::TextureCatalog(std::span<const Texture> textures) : textures_(textures) {
    // emplace keeps the first record when textures share an identity. The map holds positions,
    // which find turns into addresses.
    for (std::size_t i = 0; i < textures.size(); ++i) by_identity_.emplace(ModelGuid{textures[i].identity.bytes}, i);
}

const Texture* TextureCatalog::find(const ModelGuid& identity) const {
    const auto found = by_identity_.find(identity);
    return found == by_identity_.end() ? nullptr : &textures_[found->second];
}

// Follows alias_source until a Direct texture is reached, then picks that texture's best variant.
// If A is an alias of B and B of the direct D, the chain is A, B and direct is D; alias_rectangles
// relies on that order.
VuveResult<ResolvedTexture> resolve(const TextureCatalog& textures, const ModelGuid& texture, std::uint8_t option_a,
                                    std::uint8_t option_b, const CancelProbe& cancel) {
    ResolvedTexture out;
    ModelGuid next = texture;
    for (;;) {
        TRY(check_canceled(cancel, loading_canceled_text));
        const Texture* found = textures.find(next);
        if (found == nullptr) return fail(VuveErrorKind::Malformed, "Missing texture descriptor in selected SDA");
        if (found->kind == TextureKind::Direct) {
            out.direct = *found;
            break;
        }
        out.chain.push_back(*found);
        // Tested after the push, so a successful chain is always shorter than the limit. A cycle
        // never reaches a Direct texture and ends here.
        if (out.chain.size() == limits::alias_chain)
            return fail(VuveErrorKind::Malformed, "Cyclic or overly deep texture reference");
        next = ModelGuid{found->alias_source.bytes};
    }
    if (auto size = korvel_vuve::texture::checked_rgba8_size(out.direct.width, out.direct.height); !size)
        return fail(VuveErrorKind::Malformed, std::move(size.error()));

    const auto& variants = out.direct.variants;
    // Looked up over the whole list beforehand, because a 14 or 24 may be listed after the 16 it
    // rules out.
    const bool native_alternative = std::any_of(variants.begin(), variants.end(), [](const TextureVariant& v) {
        return (v.encoding & 0xFF) == 14 || (v.encoding & 0xFF) == 24;
    });
    const TextureVariant* chosen = nullptr;
    const EncodingRow* chosen_row = nullptr;
    std::uint8_t chosen_preference = 0;
    for (const TextureVariant& variant : variants) {
        const EncodingRow* row = encoding_row(variant.encoding);
        if (row == nullptr) continue;
        if (row->encoding == 16 && (option_a == 2 || option_b != 1 || native_alternative)) continue;
        const std::uint8_t f = preference(*row, option_a);
        // With option_a 0, variants 24 and 22 both rank 3, and 22 wins by kind 3 against 4. Both
        // comparisons are strict, so the variant listed first stays on a full tie.
        if (chosen == nullptr || f < chosen_preference || (f == chosen_preference && row->kind < chosen_row->kind)) {
            chosen = &variant;
            chosen_row = row;
            chosen_preference = f;
        }
    }
    if (chosen == nullptr) return fail(VuveErrorKind::Unsupported, "Unsupported texture encoding");
    out.variant = *chosen;
    out.class_code = chosen_row->class_code;
    out.encoding_high = static_cast<std::uint8_t>(chosen->encoding >> 8);
    return out;
}

// Takes in the variants of the whole catalog, not only those in use. prepare_group hands the
// result to sda_helper to learn where a payload ends.
PayloadIndex payload_index(std::span<const Texture> textures, const korvel_sda::pools::window::PoolWindows& windows) {
    PayloadIndex index;
    for (const Texture& texture : textures)
        for (const TextureVariant& variant : texture.variants) index.offsets.insert({variant.pool.bytes, variant.pool_offset});
    for (const korvel_sda::pools::Pool& pool : windows.pools) index.decoded_sizes.emplace(pool.identity.bytes, pool.decoded_size);
    return index;
}

// No payload bytes are read here: a Basis texture gets only an empty marker, and the others a
// layout worked out from size, class and extent.
VuveResult<OpenedSource> open_source(const ResolvedTexture& texture, std::uint64_t available) {
    if (texture.class_code == basis_class) return OpenedSource(BasisData{});
    auto layout = korvel_texture::mip_stream::read_mip_slices(texture.class_code, texture.encoding_high,
                                                              {texture.direct.width, texture.direct.height}, available);
    if (!layout) return fail(VuveErrorKind::Malformed, std::move(layout.error()));
    return OpenedSource(std::move(*layout));
}

VuveResult<std::uint64_t> basis_length(std::span<const std::uint8_t> head) {
    if (head.size() < limits::basis_header_bytes) return fail(VuveErrorKind::Malformed, "Truncated Basis header");
    // The 32-bit little-endian number at offset 8 counts the bytes after the header, so the sum is
    // the whole file.
    return korvel_texture::basis_mips::limits::header_bytes + korvel_base::bytes::le32(head, 8);
}

// Checks one alias against its direct parent, in pixels of the largest level. In a parent 256
// wide, an alias 64 wide fits at x 192 (192 + 64 = 256) but not at 193.
std::expected<AliasPlacement, std::string> place_alias(std::uint32_t parent_width, std::uint32_t parent_height,
                                                       std::uint32_t parent_levels, const Texture& alias) {
    if (auto size = korvel_vuve::texture::checked_rgba8_size(alias.width, alias.height); !size)
        return std::unexpected(std::move(size.error()));
    std::uint32_t right = 0, bottom = 0;
    // Without the overflow test, x 4294967295 with width 2 would wrap to 1 and pass the bound.
    if (__builtin_add_overflow(alias.alias_x, alias.width, &right) || right > parent_width)
        return std::unexpected(std::string(outside_atlas));
    if (__builtin_add_overflow(alias.alias_y, alias.height, &bottom) || bottom > parent_height)
        return std::unexpected(std::string(outside_atlas));
    // The full mip count for the longer edge: 64 by 16 gives 7 levels, 64 down to 1. A parent with
    // 5 levels limits it to 5.
    const auto levels = static_cast<std::uint32_t>(std::bit_width(std::max(alias.width, alias.height)));
    return AliasPlacement{alias.width, alias.height, std::min(levels, parent_levels)};
}

std::expected<TexturePreparationEntry, std::string> alias_rectangles(const Usage& usage,
                                                                     const korvel_texture::MipLayout& source,
                                                                     std::span<const std::uint8_t> payload) {
    const auto [base, base_levels] = korvel_texture::MipLayout::base(source);
    std::uint32_t width = base.width, height = base.height, levels = base_levels;
    // A texture used without aliases keeps these zero offsets and the full source size.
    std::vector<std::array<std::uint32_t, 2>> offsets(levels, {0, 0});
    const auto& chain = usage.resolved.chain;
    // Walked backwards, from the alias next to the stored texture to the one in use, because each
    // rectangle is relative to its parent, whose size is held in width and height.
    for (auto alias = chain.rbegin(); alias != chain.rend(); ++alias) {
        auto placed = place_alias(width, height, levels, *alias);
        if (!placed) return std::unexpected(std::move(placed.error()));
        levels = std::min(levels, placed->level_count);
        for (std::uint32_t i = 0; i < levels; ++i) {
            // Each offset is shifted before it is added: x 5 and x 3 give 2 + 1 = 3 at level 1,
            // not 8 >> 1 = 4.
            offsets[i][0] += alias->alias_x >> i;
            offsets[i][1] += alias->alias_y >> i;
        }
        width = placed->width;
        height = placed->height;
    }
    offsets.resize(levels);
    for (std::uint32_t i = 0; i < levels; ++i) {
        // Fitting at level 0 does not ensure the smaller mips fit, since an edge never drops below
        // one pixel. An alias 1 wide at x 4 in a source 5 wide needs 1 + 2 = 3 at level 1, where
        // only 2 exist. The sum is 64-bit so that it cannot wrap.
        const std::uint64_t right = std::uint64_t{std::max(width >> i, 1u)} + offsets[i][0];
        const std::uint64_t bottom = std::uint64_t{std::max(height >> i, 1u)} + offsets[i][1];
        if (right > std::max(base.width >> i, 1u) || bottom > std::max(base.height >> i, 1u))
            return std::unexpected("Texture alias rectangle outside source mip " + std::to_string(i));
    }
    return TexturePreparationEntry{.mip_offsets = std::move(offsets),
                                   .source = source,
                                   .payload = payload,
                                   .texture = usage.texture,
                                   .direct_texture = ModelGuid{usage.resolved.direct.identity.bytes},
                                   .width = width,
                                   .height = height};
}

// Stores positions in texture_images, so that list must not be reordered or thinned out
// afterwards.
void bind_materials(ModelAppearance& appearance, const UsedTextures& used) {
    const auto& images = appearance.texture_images;
    for (ModelMaterial& material : appearance.materials) {
        // Cleared first, so a material whose texture failed ends up unbound instead of keeping an
        // earlier position.
        material.texture_binding.reset();
        const auto texture = used.find(material.identity);
        if (texture == used.end()) continue;
        const auto image = std::find_if(images.begin(), images.end(),
                                        [&](const SharedTextureImage& i) { return i->texture() == texture->second; });
        if (image != images.end()) material.texture_binding = static_cast<std::uint64_t>(image - images.begin());
    }
}

VuveResult<void> prepare_textures(const korvel_sda::catalog::Catalog& catalog,
                                  korvel_sda::pools::window::PoolWindows& windows, ResidentModel& model,
                                  const resident::BuildContext& context, const CancelProbe& cancel) {
    const UsedTextures used = used_references(catalog.materials, model);
    const TextureCatalog textures(catalog.textures);
    std::set<ModelGuid> seen;
    std::map<ModelGuid, std::vector<Usage>> groups;  // by the direct texture's identity
    for (const auto& [material, texture] : used) {
        // Materials may share a texture. It is resolved, and noted on failure, just once;
        // bind_materials still reaches every material through the full map.
        if (!seen.insert(texture).second) continue;
        TRY(check_canceled(cancel, loading_canceled_text));
        auto resolved = resolve(textures, texture, context.texture_option_a, context.texture_option_b, cancel);
        if (!resolved) {
            if (resolved.error().kind == VuveErrorKind::Cancelled) return std::unexpected(std::move(resolved.error()));
            add_note(model.appearance.notes, texture_note(texture, resolved.error().message));
            continue;
        }
        // Copied before the move on the next line, which may leave the resolved texture emptied.
        const ModelGuid direct{resolved->direct.identity.bytes};
        groups[direct].push_back(Usage{texture, std::move(*resolved)});
    }

    const PayloadIndex index = payload_index(catalog.textures, windows);
    const std::uint64_t count = groups.size();
    std::uint64_t done = 0;
    for (const auto& [direct, usages] : groups) {
        context.progress.report(1, done, count);
        TRY(check_canceled(cancel, loading_canceled_text));
        if (auto prepared = prepare_group(usages, index, windows, model, context, cancel); !prepared) {
            // These two kinds cost only this group its images, and the note names the stored
            // texture because all its uses are affected. Any other kind ends the run.
            const VuveErrorKind kind = prepared.error().kind;
            if (kind != VuveErrorKind::Malformed && kind != VuveErrorKind::Unsupported)
                return std::unexpected(std::move(prepared.error()));
            add_note(model.appearance.notes, texture_note(direct, prepared.error().message));
        }
        // Failed groups count as well, so the progress still reaches the total.
        ++done;
    }
    // The loop's last report is one short of the total, so completion is reported separately, also
    // when there are no groups.
    context.progress.report(1, count, count);
    bind_materials(model.appearance, used);
    return {};
}

}  // namespace korvel_vuve::model::sda::texture
