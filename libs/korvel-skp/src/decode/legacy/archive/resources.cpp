// Layers, materials, bitmaps, fonts and the texture both materials and layers carry.

#include "korvel_skp/decode/legacy/archive/resources.hpp"

#include <cstring>

#include "decode/legacy/archive/readers.hpp"
#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"

namespace korvel_skp::decode::legacy::archive {

namespace {

using korvel_base::bytes::le16;

// The size block of a texture begins at the first string marker within these many bytes.
constexpr std::uint64_t size_block_search = 26;
// Counts the positions tried after the byte that follows a layer's name; with no marker among
// them, `read_layer` goes on from the eighth.
constexpr std::uint64_t layer_marker_search = 7;

DecodeResult<std::array<std::uint8_t, 4>> four_bytes(LegacyCursor& cursor) {
    const auto bytes = TRY(cursor.take(4));
    return std::array<std::uint8_t, 4>{bytes[0], bytes[1], bytes[2], bytes[3]};
}

// A slot registered for a class fails here even when that class is CLayer: the number has to stand
// for an object.
bool is_layer_object(const LegacyArchive& archive, std::uint64_t slot) {
    const SlotEntry* entry = archive.entry(slot);
    return entry && !entry->is_class() && entry->class_name && *entry->class_name == "CLayer";
}

// Works on a copy of the cursor, so that a search can look ahead without moving the archive's own
// position.
bool marker_at(const LegacyCursor& cursor, std::uint64_t position) {
    LegacyCursor probe = cursor;
    probe.position = position;
    return probe.at_unicode_marker();
}

// Twelve zero bytes with a layer 16 bytes on, and a layer reference written twice: the two
// places where a layer's bytes hold more than its fields.
void skip_layer_padding(LegacyArchive& archive, std::uint64_t own_slot) {
    auto& cursor = archive.cursor;
    const auto data = cursor.data;
    if (cursor.remaining() >= 12) {
        const auto ahead = data.subspan(static_cast<std::size_t>(cursor.position), 12);
        // The four bytes after the zeros are passed over unexamined, so the jump rests on a layer
        // starting right behind them; zeros alone move nothing.
        if (std::all_of(ahead.begin(), ahead.end(), [](std::uint8_t b) { return b == 0; }) &&
            resources::layer_start_at(archive, cursor.position + 16, true))
            cursor.position += 16;
    }
    if (cursor.remaining() < 4) return;
    const std::uint16_t e = le16(data, cursor.position), g = le16(data, cursor.position + 2);
    // Object references in short form run from 1 to 32766: 0 is null, 0x7FFF announces a long tag
    // and higher values are class tags. The two slots may differ, but both have to hold layers,
    // and the first may not be the layer being read. Only the first is passed, which leaves the
    // second at the cursor.
    if (e >= 1 && e <= 32766 && e != own_slot && is_layer_object(archive, e) && g >= 1 && g <= 32766 &&
        is_layer_object(archive, g))
        cursor.position += 2;
}

}  // namespace

namespace resources {

// The number comes before the flag that says whether it counts, so nine bytes are consumed either
// way; a zero flag gives 0.0.
DecodeResult<double> read_optional_f64(LegacyArchive& archive) {
    const double value = TRY(archive.cursor.read_f64());
    const std::uint8_t flag = TRY(archive.cursor.read_u8());
    return flag != 0 ? value : 0.0;
}

// Expects the cursor just behind the caller's two-byte texture field. Before version 6 the bitmap
// follows inline and is copied into the record; from version 6 it is an object reference, and only
// its slot is kept.
DecodeResult<void> read_texture(LegacyArchive& archive, LegacyObject& record) {
    auto& cursor = archive.cursor;
    if (archive.version < 6) {
        const auto bitmap = TRY(cursor.read_dib());
        record.more().image_bytes = std::make_shared<const std::vector<std::uint8_t>>(bitmap.begin(), bitmap.end());
        record.more().has_image = true;
    } else {
        // The texture begins with the second byte of the caller's two-byte field.
        cursor.position -= 1;
        TRY(skip_entity_header(archive));
        record.more().texture_image = TRY(read_object(archive, "CDib")).slot;
    }
    // The first marker found decides: one at offset 3 fails the read even if another stands at 16,
    // and so does finding none.
    std::optional<std::uint64_t> marker;
    for (std::uint64_t offset = 0; offset < size_block_search; ++offset)
        if (marker_at(cursor, cursor.position + offset)) {
            marker = offset;
            break;
        }
    if (marker != 16u && marker != 20u) return std::unexpected(runtime("texture size block misaligned"));
    // Width and height take 16 bytes and have to end where the name's marker begins. With the
    // marker at 20, skipping 4 leaves exactly those 16; at 16 there is nothing to skip.
    if (*marker == 20) TRY(cursor.skip(4));
    record.more().texture_width = TRY(cursor.read_f64());
    record.more().texture_height = TRY(cursor.read_f64());
    record.more().texture_name = TRY(cursor.read_string());
    TRY(cursor.skip(5));
    const auto color = TRY(four_bytes(cursor));
    // Three channels are replaced; the fourth keeps what the record already held.
    record.more().color = {color[0], color[1], color[2], record.more().color[3]};
    TRY(cursor.read_string());
    // Both mode fields are judged by their low byte alone: 0x0102 counts as 2 here.
    record.more().texture_alt_mode = (TRY(cursor.read_u32()) & 0xFF) == 2;
    record.more().texture_mode = (TRY(cursor.read_u32()) & 0xFF) == 1 ? 1 : 0;
    record.more().opacity = TRY(read_optional_f64(archive));
    return {};
}

// Looks without reading. A layer starts with a new-class tag spelling out CLayer, with a reference
// to the registered layer class or, under `any_class`, with any short class reference.
bool layer_start_at(const LegacyArchive& archive, std::uint64_t position, bool any_class) {
    const auto data = archive.cursor.data;
    // The first test keeps the unsigned subtraction in the second from wrapping round.
    if (position > data.size() || data.size() - position < 2) return false;
    constexpr std::uint8_t name[] = {0x06, 0x00, 'C', 'L', 'a', 'y', 'e', 'r'};
    // Twelve bytes are the tag's two, two that are not compared, and the eight of the
    // length-prefixed name.
    if (data.size() - position >= 12 && data[position] == 0xFF && data[position + 1] == 0xFF &&
        std::memcmp(data.data() + position + 4, name, sizeof name) == 0)
        return true;
    if (const auto layer = archive.layer_class_slot(); layer && archive.class_ref_at(position, *layer)) return true;
    const std::uint16_t tag = le16(data, position);
    return any_class && tag >= 0x8000 && tag <= 0xFFFE;
}

// Reads layers until something else stands at the cursor, which is left there for the caller.
// Either output may be null; after a failure they keep the layers gathered so far.
DecodeResult<void> read_layer_list(LegacyArchive& archive, bool any_class, std::vector<std::uint64_t>* slots,
                                   std::vector<std::pair<std::uint64_t, SharedObject>>* layers) {
    auto& cursor = archive.cursor;
    while (cursor.remaining() >= 2) {
        // Null references between layers are passed over and do not end the list.
        if (le16(cursor.data, cursor.position) == 0) {
            cursor.position += 2;
            continue;
        }
        if (!layer_start_at(archive, cursor.position, any_class)) break;
        const ObjectRef layer = TRY(read_object(archive, "CLayer"));
        if (const std::optional<SharedObject> record = layer.object()) {
            if (slots) slots->push_back(layer.slot);
            if (layers) layers->emplace_back(layer.slot, *record);
        }
    }
    return {};
}

}  // namespace resources

DecodeResult<void> read_layer(LegacyArchive& archive, LegacyObject& object, std::uint64_t slot) {
    auto& cursor = archive.cursor;
    if (archive.version >= 4) {
        const EntityHeader header = TRY(read_entity_header(archive));
        if (header.present) object.set_attribute_container(header.slot);
    }
    object.more().name = TRY(cursor.read_string());
    // Without a marker right behind the name, one byte is kept and the next string is searched
    // for. With `start` at 100, positions 101 to 107 are tried, and 108 is taken if none has a
    // marker.
    if (!cursor.at_unicode_marker()) {
        const std::uint64_t start = cursor.position;
        object.element_byte_a = TRY(cursor.read_u8());
        std::optional<std::uint64_t> marker;
        for (std::uint64_t k = 1; k <= layer_marker_search; ++k)
            if (marker_at(cursor, start + k)) {
                marker = start + k;
                break;
            }
        const std::uint64_t to = marker.value_or(start + 8);
        // Checked before the cursor moves, since the fallback position may lie past the end of the
        // data.
        if (to > cursor.length()) return std::unexpected(out_of_range(texts::truncated));
        cursor.position = to;
    }
    TRY(cursor.read_string());
    if (cursor.remaining() < 2) return std::unexpected(out_of_range(texts::exceeds_buffer));
    // Only the first byte decides. Both are passed, and `read_texture` steps back over the second
    // where it belongs to the texture.
    const std::uint8_t textured = cursor.data[cursor.position];
    cursor.position += 2;
    if (textured != 0) {
        TRY(resources::read_texture(archive, object));
        TRY(cursor.skip(4));
        return {};
    }
    const auto color = TRY(four_bytes(cursor));
    object.more().color = {color[0], color[1], color[2], object.more().color[3]};
    TRY(cursor.read_string());
    TRY(cursor.skip(archive.version < 4 ? 17 : 21));
    // Has to come after the last field, because it judges the bytes at the cursor; a textured
    // layer returns earlier and never gets here.
    skip_layer_padding(archive, slot);
    return {};
}

DecodeResult<void> read_material(LegacyArchive& archive, LegacyObject& object, std::uint64_t) {
    auto& cursor = archive.cursor;
    if (archive.version >= 4) TRY(skip_entity_header(archive));
    object.more().name = TRY(cursor.read_string());
    const std::uint16_t textured = TRY(cursor.read_u16());
    // Either byte being nonzero selects the texture, whose reader also fills in colour and
    // opacity, so nothing is left to read here.
    if (textured != 0) return resources::read_texture(archive, object);
    const auto color = TRY(four_bytes(cursor));
    // All four bytes are kept here, the fourth included, unlike the colours of layers and
    // textures.
    object.more().color = {color[0], color[1], color[2], color[3]};
    TRY(cursor.read_string());
    TRY(cursor.skip(8));
    object.more().opacity = TRY(resources::read_optional_f64(archive));
    return {};
}

DecodeResult<void> read_dib(LegacyArchive& archive, LegacyObject& object, std::uint64_t) {
    const auto bitmap = TRY(archive.cursor.read_dib());
    // The record holds its own copy of the bytes, shared by pointer.
    object.more().image_bytes = std::make_shared<const std::vector<std::uint8_t>>(bitmap.begin(), bitmap.end());
    return {};
}

// Keeps nothing of the font: the fields are read only to bring the cursor to the byte behind them,
// and a font cut short still fails.
DecodeResult<void> read_font(LegacyArchive& archive, LegacyObject&, std::uint64_t) {
    TRY(skip_entity_header(archive));
    TRY(archive.cursor.read_string());
    return archive.cursor.skip(15);
}

}  // namespace korvel_skp::decode::legacy::archive
