/*
 * Decodes material records and locates texture data by combining an offsets buffer with the export
 * it describes. A directory parsed from the offsets buffer leads to tagged sections, and each
 * section becomes a list of id and offset rows only after its count agrees with an anchor in the
 * export. Materials are then read as fixed-size records, while textures are reported as byte
 * ranges whose ends depend on the next row or on the ELM anchor. Both lists stay in file order
 * while neighbouring offsets serve as bounds, and are sorted by id only at the end.
 */
#include "korvel_zres/appearance_source.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>

#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"
#include "korvel_base/utf8.hpp"

namespace korvel_zres::appearance_source {

using korvel_base::fail;
using korvel_base::bytes::le32;
using korvel_base::bytes::le64;

namespace {

constexpr std::uint32_t sentinel_id = 0xFFFFFFFF;
constexpr std::size_t name_bytes = 128;
// Descriptor layout: a 128-byte name, eight bytes at 128, two floats at 136 and seven 32-bit words
// from 144, so the last field read ends at 172.
constexpr std::size_t header_floats_at = 136;
constexpr std::size_t header_words_at = 144;
constexpr std::size_t header_words = 7;

Error truncated() { return Error{ErrorKind::Malformed, "truncated legacy geometry record"}; }
Error malformed(const char* text) { return Error{ErrorKind::Malformed, text}; }
Error nonfinite() { return malformed("nonfinite legacy material attribute"); }

float f32(std::span<const std::uint8_t> bytes, std::size_t at) { return std::bit_cast<float>(le32(bytes, at)); }

// The three letters of a tag, in reading order.
std::array<std::uint8_t, 3> letters(const offsets::Tag& tag) { return {tag[3], tag[2], tag[1]}; }

bool has_letters(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, 3>& t) {
    return bytes.size() >= 3 && bytes[0] == t[0] && bytes[1] == t[1] && bytes[2] == t[2];
}

// Guards the 64-bit sum, since a wrapped end would lie below its start and make a bad range look
// short.
Result<std::uint64_t> checked_end(std::uint64_t at, std::uint64_t length) {
    std::uint64_t end = 0;
    if (__builtin_add_overflow(at, length, &end)) return fail(malformed("legacy appearance range overflow"));
    return end;
}

Error prefixed(Error inner) { return Error{inner.kind, "legacy appearance: " + inner.message}; }

}  // namespace

// Accepts a name only if it is non-empty, valid UTF-8, ended by a NUL and zero-filled to byte 128,
// with the eight bytes after it zero as well. The size check covers those eight bytes, so the le64
// read stays in bounds.
bool empty_descriptor_name(std::span<const std::uint8_t> block) {
    if (block.size() < header_floats_at) return false;
    const auto name = block.first(name_bytes);
    const auto nul = std::find(name.begin(), name.end(), std::uint8_t{0});
    // A name that fills all 128 bytes has no NUL and is refused, as is one that starts with NUL.
    if (nul == name.end() || nul == name.begin()) return false;
    if (!std::all_of(nul, name.end(), [](std::uint8_t b) { return b == 0; })) return false;
    const std::string_view text(reinterpret_cast<const char*>(name.data()), static_cast<std::size_t>(nul - name.begin()));
    return korvel_base::utf8::is_valid(text) && le64(block, name_bytes) == 0;
}

// Decodes one record whose first word must repeat the id from the section row, which ties the row
// to the bytes it points at. Each field checks its own bounds, so a short record fails at the
// first field it cannot hold; the last word ends at byte 608.
Result<LegacyMaterial> read_material_record(std::uint32_t id, std::span<const std::uint8_t> record) {
    if (record.size() < 4) return fail(truncated());
    if (le32(record, 0) != id) return fail(malformed("legacy material identity mismatch"));
    auto number = [&](std::size_t at) -> Result<float> {
        if (record.size() < at + 4) return fail(truncated());
        const float value = f32(record, at);
        if (!std::isfinite(value)) return fail(nonfinite());
        return value;
    };
    auto word = [&](std::size_t at) -> Result<std::uint32_t> {
        if (record.size() < at + 4) return fail(truncated());
        return le32(record, at);
    };
    LegacyMaterial material;
    material.material_id = id;
    // Four groups of four floats lie back to back from 516 to 580, each 16 bytes long.
    for (std::size_t i = 0; i < 4; ++i) material.diffuse[i] = TRY(number(516 + 4 * i));
    for (std::size_t i = 0; i < 4; ++i) material.specular[i] = TRY(number(532 + 4 * i));
    for (std::size_t i = 0; i < 4; ++i) material.color_c[i] = TRY(number(548 + 4 * i));
    for (std::size_t i = 0; i < 4; ++i) material.color_d[i] = TRY(number(564 + 4 * i));
    material.transparency = TRY(number(580));
    material.shininess = TRY(number(584));
    material.scalar_588 = TRY(number(588));
    material.texture_id = TRY(word(592));
    material.word_596 = TRY(word(596));
    material.flag_600 = TRY(word(600));
    material.word_604 = TRY(word(604));
    // The id is kept even when it equals no_texture, so readers should test has_texture before
    // looking it up.
    material.has_texture = material.texture_id != limits::no_texture;
    return material;
}

// Turns one tagged section into rows sorted by strictly rising export offset, with unique ids. A
// tag missing from the directory, or a section with a zero count, yields an empty list and no
// error.
Result<std::vector<SectionRow>> read_section_rows(const offsets::OffsetDirectory& directory,
                                                  std::span<const std::uint8_t> offsets, source::Source& exported,
                                                  const offsets::Tag& tag, const Cancel& cancel) {
    const auto found = directory.find(tag);
    if (found == directory.end()) return std::vector<SectionRow>{};
    const auto t = letters(tag);
    const std::uint64_t h = found->second, len = offsets.size();
    // Testing h > len first keeps the unsigned len - h from wrapping.
    if (h > len || len - h < 4) return fail(truncated());
    const auto section = offsets.subspan(static_cast<std::size_t>(h));
    if (!has_letters(section, t) || section[3] != 1) return fail(malformed("legacy appearance section version"));
    if (section.size() < 8) return fail(truncated());
    // The count includes the sentinel in row 0, so m = 3 means two real records and 8 + 8 * 3 = 32
    // section bytes.
    const std::uint32_t m = le32(section, 4);
    if (m == 0) return std::vector<SectionRow>{};
    if (m > limits::section_rows)
        return fail(Error{ErrorKind::ResourceLimit, "legacy appearance record budget exceeded"});
    if (8 + 8ull * m > section.size()) return fail(truncated());
    if (le32(section, 8) != sentinel_id) return fail(malformed("legacy appearance sentinel"));
    // The sentinel's second word is not a record offset: it gives the position of the section's
    // anchor in the export.
    const std::uint64_t w = le32(section, 12);

    const Bytes anchor = TRY(source::read_range(exported, w, TRY(checked_end(w, limits::anchor_bytes)), cancel));
    const std::uint32_t k = le32(anchor, 3);
    // The anchor carries its own count straight after the three letters. With m = 3, a MAT anchor
    // must say exactly 2, while another tag may say 2 or more, up to anchor_records.
    if (!has_letters(anchor, t) || k > limits::anchor_records || k < m - 1 || (tag == offsets::mat_tag && k != m - 1))
        return fail(malformed("legacy appearance count/anchor mismatch"));

    std::vector<SectionRow> rows;
    rows.reserve(m - 1);
    std::set<std::uint32_t> seen;
    // Records must start after the anchor, so its end is the first offset allowed.
    std::uint64_t lowest = w + limits::anchor_bytes;
    for (std::uint32_t row = 1; row < m; ++row) {
        TRY(source::ensure_current(exported, cancel));
        const std::uint32_t id = le32(section, 8 + 8 * row);
        const std::uint64_t offset = le32(section, 8 + 8 * row + 4);
        // The rising order matters to callers, which take the next row's offset as the end of the
        // current record.
        if (!seen.insert(id).second || offset < lowest || offset >= exported.len())
            return fail(malformed("duplicate or invalid legacy appearance record"));
        rows.push_back(SectionRow{id, offset});
        // A record at 500 makes 501 the lowest offset for the next one, so two rows can't share a
        // start.
        lowest = offset + 1;
    }
    return rows;
}

// Walks backwards from region_end in header-sized steps, dropping trailing blocks that look like
// empty descriptors, and returns where the data stops. The caller must ensure region_end is not
// below header, or the unsigned difference wraps.
Result<std::uint64_t> texture_data_end(source::Source& exported, std::uint64_t header, std::uint64_t region_end,
                                       std::uint32_t& budget, const Cancel& cancel) {
    std::uint64_t end = region_end;
    // Requiring two header lengths protects the texture's own header. In a region of three
    // lengths, at most the last two blocks can be dropped, which leaves an empty data range.
    while (end - header >= 2 * limits::texture_header_bytes) {
        const Bytes block = TRY(source::read_range(exported, end - limits::texture_header_bytes, end, cancel));
        if (!empty_descriptor_name(block)) break;
        const float a = f32(block, header_floats_at), b = f32(block, header_floats_at + 4);
        // A nonfinite value under a matching name is an error, whereas the tests below merely end
        // the walk and leave the block as data.
        if (!std::isfinite(a) || !std::isfinite(b)) return fail(nonfinite());
        bool words = true;
        for (std::size_t i = 0; i < header_words; ++i) words = words && le32(block, header_words_at + 4 * i) <= 1;
        if (!(a > 0) || !(b > 0) || !words) break;
        if (budget == 0)
            return fail(Error{ErrorKind::ResourceLimit, "legacy empty texture descriptor work budget exceeded"});
        --budget;
        end -= limits::texture_header_bytes;
    }
    return end;
}

// Gives each texture the bytes between its header and the next row's offset. The last row has no
// successor, so the position of the ELM anchor closes it.
Result<std::vector<LegacyTexture>> read_texture_entries(const offsets::OffsetDirectory& directory,
                                                        std::span<const std::uint8_t> offsets,
                                                        source::Source& exported, const Cancel& cancel) {
    const std::vector<SectionRow> rows = TRY(read_section_rows(directory, offsets, exported, offsets::tex_tag, cancel));
    if (rows.empty()) return std::vector<LegacyTexture>{};
    const auto elm = directory.find(offsets::elm_tag);
    if (elm == directory.end()) return fail(malformed("missing ELM boundary"));
    if (elm->second > offsets.size() || offsets.size() - elm->second < 16) return fail(truncated());
    // Byte 12 of the ELM section is the second word of its row 0, the same slot read_section_rows
    // uses to find an anchor.
    const std::uint64_t boundary = le32(offsets, elm->second + 12);
    const Bytes anchor = TRY(source::read_range(exported, boundary, boundary + 3, cancel));
    if (!has_letters(anchor, {'E', 'L', 'M'})) return fail(malformed("legacy texture ELM boundary"));

    std::vector<LegacyTexture> textures;
    textures.reserve(rows.size());
    // One budget is shared by all textures in the call, so many small runs of empty descriptors
    // count together.
    std::uint32_t budget = limits::empty_descriptors;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::uint64_t f = rows[i].offset;
        const std::uint64_t e = i + 1 < rows.size() ? rows[i + 1].offset : boundary;
        // Rows already rise, so e < f can only happen when the last texture starts beyond the ELM
        // anchor.
        if (e < f || e - f < limits::texture_header_bytes)
            return fail(malformed("truncated legacy texture header"));
        const Bytes header = TRY(source::read_range(exported, f, f + limits::texture_header_bytes, cancel));
        if (!std::isfinite(f32(header, header_floats_at)) || !std::isfinite(f32(header, header_floats_at + 4)))
            return fail(nonfinite());
        const std::uint64_t data_end = TRY(texture_data_end(exported, f, e, budget, cancel));
        textures.push_back(LegacyTexture{f + limits::texture_header_bytes, data_end, rows[i].id});
    }
    return textures;
}

Result<LegacyAppearance> read_appearance(std::span<const std::uint8_t> offsets, source::Source& exported,
                                         const Cancel& cancel) {
    TRY(source::ensure_current(exported, cancel));
    if (offsets.size() > limits::input_bytes || exported.len() > limits::input_bytes)
        return fail(Error{ErrorKind::ResourceLimit, "legacy appearance input exceeds budget"});
    // Clamped to the export length, so an export under five bytes reaches check_profile as a short
    // head.
    const Bytes head = TRY(source::read_range(exported, 0, std::min<std::uint64_t>(exported.len(), 5), cancel));
    if (auto profile = offsets::check_profile(offsets, head); !profile) return fail(prefixed(std::move(profile.error())));
    auto parsed = offsets::parse_directory(offsets);
    if (!parsed) return fail(prefixed(std::move(parsed.error())));
    const offsets::OffsetDirectory& directory = *parsed;

    LegacyAppearance appearance;
    const std::vector<SectionRow> rows = TRY(read_section_rows(directory, offsets, exported, offsets::mat_tag, cancel));
    appearance.materials.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::uint64_t o = rows[i].offset;
        const std::uint64_t end = TRY(checked_end(o, limits::material_record_bytes));
        const Bytes record = TRY(source::read_range(exported, o, end, cancel));
        // Material records must touch: the next offset has to equal this record's end, with no gap
        // or overlap. The last record has no such check.
        if (i + 1 < rows.size() && rows[i + 1].offset != end)
            return fail(malformed("legacy material record boundary mismatch"));
        appearance.materials.push_back(TRY(read_material_record(rows[i].id, record)));
    }
    appearance.textures = TRY(read_texture_entries(directory, offsets, exported, cancel));
    // Sorting has to wait until here because the checks above rely on rows[i + 1] being the next
    // record in the file. Ids are unique within each list, so there are no ties.
    std::stable_sort(appearance.materials.begin(), appearance.materials.end(),
                     [](const LegacyMaterial& a, const LegacyMaterial& b) { return a.material_id < b.material_id; });
    std::stable_sort(appearance.textures.begin(), appearance.textures.end(),
                     [](const LegacyTexture& a, const LegacyTexture& b) { return a.texture_id < b.texture_id; });
    // A second check at the end lets a source that fails ensure_current during the reads turn the
    // result into an error.
    TRY(source::ensure_current(exported, cancel));
    return appearance;
}

}  // namespace korvel_zres::appearance_source
