/*
 * Helpers for references in legacy archives: one reads a run of back-reference tags into slot
 * numbers, the other turns a signed material number into an id and notes the material's name.
 */
#include "korvel_base/result.hpp"
#include "korvel_skp/geometry.hpp"

namespace korvel_skp::geometry {

decode::legacy::DecodeResult<std::vector<std::uint64_t>> back_reference(decode::legacy::LegacyCursor& cursor,
                                                                        std::uint64_t count) {
    using decode::legacy::ArchiveTag;
    std::vector<std::uint64_t> numbers;
    // The list grows with the tags actually read, so a huge count reserves nothing ahead. The
    // first tag of another kind ends the call with an error, with the cursor already past it.
    for (std::uint64_t i = 0; i < count; ++i) {
        const ArchiveTag tag = TRY(cursor.read_tag());
        if (tag.kind != ArchiveTag::Kind::BackReference)
            return std::unexpected(DecodeError(DecodeErrorKind::Runtime, "expected a back-ref"));
        numbers.push_back(tag.slot);
    }
    return numbers;
}

std::optional<std::uint64_t> decode_helper(std::int64_t material, const decode::legacy::LegacyArchive& archive,
                                           std::map<std::uint64_t, std::string>& material_names) {
    // A negative number means no material. Any other comes back as an id even if the archive has
    // no material there; only the name is then left out.
    if (material < 0) return std::nullopt;
    const auto id = static_cast<std::uint64_t>(material);
    if (const auto* entry = archive.entry(id)) {
        const auto object = entry->value.object();
        if (object && *object && (*object)->kind == decode::legacy::kinds::material)
            material_names.insert_or_assign(id, (*object)->details().name);
    }
    return id;
}

}  // namespace korvel_skp::geometry
