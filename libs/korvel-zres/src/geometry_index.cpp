/*
 * Locates the element geometry inside an export and builds the sorted list of element start
 * offsets. read_elm_lookup works from the offsets buffer alone and yields the lookup rows plus a
 * half-open byte range; collect_element_offsets reduces those rows to distinct offsets within that
 * range. build_element_index joins the two and checks the result against the ELM and MAT anchors
 * read from the export. The element and mesh totals come from the ELM anchor, so the offset list
 * may be shorter than the element count.
 */
#include "korvel_zres/geometry_index.hpp"

#include <algorithm>

#include "korvel_base/alloc.hpp"
#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"

namespace korvel_zres::geometry_index {

using korvel_base::fail;
using korvel_base::bytes::le32;

namespace {

constexpr std::uint32_t sentinel_index = 0xFFFFFFFF;
constexpr std::uint64_t row_bytes = 8;

Error truncated() { return Error{ErrorKind::Malformed, "truncated legacy geometry record"}; }
Error malformed(const char* text) { return Error{ErrorKind::Malformed, text}; }

// Compares only the letters, because in the export the bytes after them hold counts. The caller
// must pass at least three letters.
bool is_anchor(std::span<const std::uint8_t> bytes, std::string_view letters) {
    return bytes.size() >= 3 && bytes[0] == static_cast<std::uint8_t>(letters[0]) &&
           bytes[1] == static_cast<std::uint8_t>(letters[1]) && bytes[2] == static_cast<std::uint8_t>(letters[2]);
}
// Sections in the offsets buffer carry a version byte of 1 after the letters, which export anchors
// do not.
bool is_section_magic(std::span<const std::uint8_t> bytes, std::string_view letters) {
    return bytes.size() >= 4 && is_anchor(bytes, letters) && bytes[3] == 1;
}

// A row is empty only if both its words are zero; index 0 with a nonzero offset still counts as
// populated.
bool empty_row(std::span<const std::uint8_t> rows, std::uint64_t k) {
    const auto row = rows.subspan(static_cast<std::size_t>(k * row_bytes), row_bytes);
    return std::all_of(row.begin(), row.end(), [](std::uint8_t b) { return b == 0; });
}

Result<void> poll(std::uint64_t k, const Cancel& cancel) {
    if (k % limits::rows_per_cancel_poll == 0) TRY(source::ensure_not_canceled(cancel));
    return {};
}

}  // namespace

// Checks the ELM and MAT sections and derives the geometry range from their sentinel rows. Only
// the export's length is used here, so the anchors themselves still have to be checked by
// build_element_index.
Result<ElmLookup> read_elm_lookup(std::span<const std::uint8_t> offsets, std::uint64_t export_len) {
    const offsets::OffsetDirectory directory = TRY(offsets::load_directory(offsets));
    const auto elm = directory.find(offsets::elm_tag);
    if (elm == directory.end()) return fail(malformed("missing ELM offsets"));
    const auto mat = directory.find(offsets::mat_tag);
    if (mat == directory.end()) return fail(malformed("missing MAT offsets"));
    const std::uint64_t o = elm->second, m = mat->second, len = offsets.size();

    // The section ends at the nearest directory offset above its own, or at the end of the buffer.
    // With ELM at 100, other sections at 40 and 900 and a length of 2000, it ends at 900.
    std::uint64_t section_end = len;
    for (const auto& [tag, offset] : directory)
        if (offset > o) section_end = std::min<std::uint64_t>(section_end, offset);
    // Once o is within the buffer, section_end can't be below it, so the subtraction for the
    // subspan does not wrap.
    if (o > len) return fail(malformed("invalid legacy ELM lookup section range"));
    // A later section named beyond the end of Offsets.bin bounds nothing past its bytes.
    const auto section = offsets.subspan(static_cast<std::size_t>(o), static_cast<std::size_t>(section_end - o));
    if (section.size() <= 3) return fail(truncated());
    if (!is_section_magic(section, "ELM")) return fail(malformed("invalid legacy section anchor"));
    if (m + 4 > len) return fail(truncated());
    if (!is_section_magic(offsets.subspan(static_cast<std::size_t>(m)), "MAT"))
        return fail(malformed("invalid legacy section anchor"));

    if (section.size() < 8) return fail(truncated());
    const std::uint64_t g = le32(section, 4);
    // g comes from a 32-bit word held in 64 bits, so the product can't overflow, and an oversized
    // table is refused before its rows are read.
    if (row_bytes * g > limits::elm_lookup_bytes)
        return fail(Error{ErrorKind::ResourceLimit, "legacy ELM lookup exceeds 4 MiB"});
    // g counts the sentinel, so 2 is the smallest table that names an element.
    if (g < 2) return fail(malformed("legacy ELM lookup needs a sentinel and a row"));
    if (8 + row_bytes * g > section.size()) return fail(truncated());
    const auto rows = section.subspan(8, static_cast<std::size_t>(row_bytes * g));
    if (le32(rows, 0) != sentinel_index) return fail(malformed("missing ELM sentinel"));
    // The sentinel's offset word is the ELM anchor's position in the export; geometry starts right
    // behind that anchor.
    const std::uint64_t l = le32(rows, 4);

    if (m + 16 > len) return fail(truncated());
    // Byte 12 of the MAT section holds the matching position of the MAT anchor, which closes the
    // geometry range.
    const std::uint64_t p = le32(offsets, static_cast<std::size_t>(m + 12));
    // The three MAT letters must fit in the export too. An empty range passes here and is turned
    // down by build_element_index.
    if (l + limits::elm_anchor_bytes > p || p + 3 > export_len) return fail(malformed("invalid legacy geometry span"));
    return ElmLookup{rows, l + limits::elm_anchor_bytes, p};
}

Result<std::uint64_t> geometry_span(std::span<const std::uint8_t> offsets, std::uint64_t export_len) {
    const ElmLookup lookup = TRY(read_elm_lookup(offsets, export_len));
    return lookup.end - lookup.start;
}

// Makes two passes over the rows: the first proves the indices unique and the populated rows
// contiguous, the second gathers their offsets. With start 100 and end 900, offsets 500, 100, 500
// and 900 give 100 and 500.
Result<std::vector<std::uint32_t>> collect_element_offsets(std::span<const std::uint8_t> rows, std::uint64_t start,
                                                           std::uint64_t end, const Cancel& cancel) {
    if (rows.size() < row_bytes) return fail(malformed("missing ELM sentinel"));
    const std::uint64_t count = rows.size() / row_bytes;
    // One list serves both passes: the indices, then the offsets.
    std::vector<std::uint32_t> collected;
    // At least one full row is present, so count - 1 can't wrap; it leaves out the sentinel.
    if (auto reserved = korvel_base::alloc::reserve(collected, count - 1); !reserved)
        return fail(Error{ErrorKind::ResourceLimit, "cannot allocate legacy ELM index: " + reserved.error()});

    bool seen_empty = false;
    for (std::uint64_t k = 0; k + 1 < count; ++k) {
        TRY(poll(k, cancel));
        const std::uint64_t row = k + 1;
        if (empty_row(rows, row)) {
            seen_empty = true;
            continue;
        }
        // Empty rows may only trail, which lets the second pass treat the first populated rows as
        // the complete set.
        if (seen_empty) return fail(malformed("populated legacy element index after empty slots"));
        collected.push_back(le32(rows, static_cast<std::size_t>(row * row_bytes)));
    }
    std::sort(collected.begin(), collected.end());
    if (std::adjacent_find(collected.begin(), collected.end()) != collected.end())
        return fail(malformed("duplicate legacy element index"));

    const std::size_t populated = collected.size();
    // Clearing a vector keeps its capacity, so the second pass needs no further allocation.
    collected.clear();
    for (std::uint64_t k = 0; k < populated; ++k) {
        TRY(poll(k, cancel));
        const std::uint32_t offset = le32(rows, static_cast<std::size_t>((k + 1) * row_bytes + 4));
        // An offset equal to end is accepted but adds no element start; anything else outside the
        // range is an error.
        if (offset == end) continue;
        if (offset < start || offset >= end) return fail(malformed("legacy element offset outside ELM section"));
        collected.push_back(offset);
    }
    std::sort(collected.begin(), collected.end());
    // Repeated offsets are merged, unlike repeated indices, which fail above.
    collected.erase(std::unique(collected.begin(), collected.end()), collected.end());
    TRY(source::ensure_not_canceled(cancel));
    return collected;
}

// Reads only the head and the two anchors from the export; the elements in between are left to the
// caller.
Result<ElementIndex> build_element_index(std::span<const std::uint8_t> offsets, source::Source& exported,
                                         const Cancel& cancel) {
    const Bytes head = TRY(source::read_range(exported, 0, std::min<std::uint64_t>(exported.len(), 5), cancel));
    const offsets::Profile profile = TRY(offsets::check_profile(offsets, head));
    const ElmLookup lookup = TRY(read_elm_lookup(offsets, exported.len()));

    // start was formed by adding elm_anchor_bytes, so subtracting it again can't go below zero.
    const Bytes anchor = TRY(source::read_range(exported, lookup.start - limits::elm_anchor_bytes, lookup.start, cancel));
    if (anchor.size() < 3) return fail(truncated());
    if (!is_anchor(anchor, "ELM")) return fail(malformed("ELM export anchor mismatch"));
    const Bytes mat = TRY(source::read_range(exported, lookup.end, lookup.end + 3, cancel));
    if (!is_anchor(mat, "MAT")) return fail(malformed("MAT export anchor mismatch"));

    const std::uint32_t elements = le32(anchor, 3);
    // The range test comes first so the unsigned difference can't wrap. The division caps the
    // count at the number of minimum-size records that fit.
    if (lookup.start >= lookup.end || elements == 0 ||
        elements > (lookup.end - lookup.start) / limits::element_record_bytes)
        return fail(malformed("legacy element count outside ELM span"));
    const std::uint32_t meshes = le32(anchor, 7);
    if (meshes > limits::meshes) return fail(Error{ErrorKind::ResourceLimit, "legacy mesh budget exceeded"});

    std::vector<std::uint32_t> starts = TRY(collect_element_offsets(lookup.rows, lookup.start, lookup.end, cancel));
    // The first element must begin right after the anchor. Fewer offsets than elements is allowed,
    // more is not.
    if (starts.empty() || starts.front() != lookup.start || starts.size() > elements)
        return fail(malformed("legacy element count/anchor mismatch"));
    return ElementIndex{std::move(starts), lookup.start, lookup.end, elements, meshes, profile};
}

}  // namespace korvel_zres::geometry_index
