// Texts, linear dimensions, construction lines and points, section planes, and the connection
// records that texts and dimensions carry.

#include "korvel_skp/decode/legacy/archive/annotations.hpp"

#include <cmath>

#include "decode/legacy/archive/readers.hpp"
#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"
#include "korvel_base/vecmath.hpp"
#include "korvel_skp/decode/legacy/archive/topology.hpp"

namespace korvel_skp::decode::legacy::archive {

namespace {

using korvel_base::bytes::le16;
using korvel_base::bytes::le32;

// A line parameter of this size or above means that the line has no end on that side.
constexpr double unbounded_parameter = 1e20;
// The whole pattern must lie within this many bytes from the cursor: with its 14 bytes, the last
// start tried is 498.
constexpr std::uint64_t text_search = 512;
constexpr std::uint64_t text_pattern = 14;

DecodeError exceeds() { return out_of_range(texts::exceeds_buffer); }

// One path element of a connection at `p`; moves `p` behind it.
DecodeResult<ConnectionRef> read_path_element(LegacyArchive& archive, std::uint64_t& p) {
    const auto data = archive.cursor.data;
    if (p > data.size() || data.size() - p < 2) return std::unexpected(runtime(texts::truncated));
    const std::uint16_t tag = le16(data, p);
    std::uint64_t minimum_end = 0;
    // A null reference still counts as an element, so a path holding only this one is not empty.
    if (tag == 0) {
        p += 2;
        return ConnectionRef{};
    }
    // The number behind 0x7FFF decides: from 0 up it is a slot, and a negative one (top bit set)
    // announces an object stored inline.
    if (tag == 0x7FFF) {
        if (data.size() - p < 6) return std::unexpected(runtime(texts::truncated));
        const auto value = static_cast<std::int32_t>(le32(data, p + 2));
        if (value >= 0) {
            p += 6;
            return ConnectionRef{ConnectionRef::Kind::EntitySlot, static_cast<std::uint64_t>(value)};
        }
        minimum_end = p + 6;
    } else if (tag == 0xFFFF || (tag & 0x8000)) {
        minimum_end = p + 2;
    } else {
        p += 2;
        return ConnectionRef{ConnectionRef::Kind::EntitySlot, tag};
    }
    // `p` still stands at the tag, which read_object reads for itself.
    archive.cursor.position = p;
    const ObjectRef object = TRY(read_object(archive));
    const std::uint64_t end = archive.cursor.position;
    // The object must cover at least its own tag, 6 bytes in the wide form and 2 in the short one,
    // and must end inside the data.
    if (end < minimum_end || end > data.size()) return std::unexpected(runtime("invalid inline connection object extent"));
    p = end;
    return ConnectionRef{ConnectionRef::Kind::InlineObject, object.slot};
}

DecodeResult<std::vector<ConnectionRef>> read_path(LegacyArchive& archive, std::uint64_t& p) {
    const auto data = archive.cursor.data;
    if (p > data.size() || data.size() - p < 4) return std::unexpected(runtime(texts::truncated));
    const std::uint32_t count = le32(data, p);
    // Checked before the reserve, so that a damaged count cannot ask for a huge allocation.
    if (count > limits::connection_path) return std::unexpected(runtime("implausible dimension path length"));
    p += 4;
    std::vector<ConnectionRef> path;
    path.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) path.push_back(TRY(read_path_element(archive, p)));
    return path;
}

// The caller guarantees 14 bytes. Bytes 4 and 5 are not tested and byte 6 may be 0 to 8. The
// closing FF FE FF is the mark that opens a Unicode string.
bool text_pattern_at(std::span<const std::uint8_t> d) {
    return d[0] == 0x01 && d[1] == 0 && d[2] == 0 && d[3] == 0 && d[6] <= 8 && d[7] == 0 && d[8] == 0 && d[9] == 0 &&
           d[10] == 0x01 && d[11] == 0xFF && d[12] == 0xFE && d[13] == 0xFF;
}

DecodeResult<Point> read_point(LegacyCursor& cursor) { return as_point(TRY(cursor.read_triple())); }

Point along(const Point& p, double t, const Point& d) { return {p[0] + t * d[0], p[1] + t * d[1], p[2] + t * d[2]}; }

}  // namespace

// Reads a leading reference and two paths from `position`. Unlike a path element, the leading
// reference may not be an inline object. The cursor is not kept in step: inline objects in the
// paths move it, so the caller must set it from `end`.
DecodeResult<DimensionConnection> read_dimension_connection(LegacyArchive& archive, std::uint64_t position) {
    const auto data = archive.cursor.data;
    std::uint64_t p = position;
    DimensionConnection out;
    if (p > data.size() || data.size() - p < 2) return std::unexpected(runtime(texts::truncated));
    const std::uint16_t tag = le16(data, p);
    if (tag == 0x7FFF) {
        if (data.size() - p < 6) return std::unexpected(runtime(texts::truncated));
        const auto value = static_cast<std::int32_t>(le32(data, p + 2));
        if (value < 0) return std::unexpected(runtime("entity ref is a new object"));
        out.leading = static_cast<std::uint64_t>(value);
        p += 6;
    } else if (tag == 0xFFFF || (tag & 0x8000)) {
        return std::unexpected(runtime("entity ref is a new object"));
    } else {
        // A short tag of 0 leaves `leading` unset, which read_connection needs to tell an empty
        // connection.
        if (tag != 0) out.leading = tag;
        p += 2;
    }
    out.first_path = TRY(read_path(archive, p));
    out.second_path = TRY(read_path(archive, p));
    out.end = p;
    return out;
}

// True when the connection is empty: no leading reference and no element in either path.
DecodeResult<bool> read_connection(LegacyArchive& archive) {
    const DimensionConnection connection = TRY(read_dimension_connection(archive, archive.cursor.position));
    archive.cursor.position = connection.end;
    // While a list of inline slots is open, an inline object that begins a path is added to the
    // innermost one; those further along a path are not.
    if (!archive.inline_slots.empty()) {
        for (const auto* path : {&connection.first_path, &connection.second_path})
            if (!path->empty() && path->front().kind == ConnectionRef::Kind::InlineObject)
                archive.inline_slots.back().push_back(path->front().value);
    }
    return !connection.leading && connection.first_path.empty() && connection.second_path.empty();
}

// Passes over wide references, 6 bytes each. A number with its top bit set announces an object, so
// the cursor stays in front of it for the next reader.
void skip_long_backrefs(LegacyArchive& archive) {
    auto& cursor = archive.cursor;
    while (cursor.remaining() >= 6 && le16(cursor.data, cursor.position) == 0x7FFF &&
           !(le32(cursor.data, cursor.position + 2) & 0x8000'0000u))
        cursor.position += 6;
}

namespace annotations {

// Every part is read whatever `f` says, so that the cursor stands right for what follows. When the
// connection is not empty, the point and the reference just read are dropped and a default end is
// returned.
DecodeResult<DimensionEnd> read_dimension_end(LegacyArchive& archive) {
    auto& cursor = archive.cursor;
    const std::uint32_t f = TRY(cursor.read_u32());
    if (cursor.remaining() < 4) return std::unexpected(exceeds());
    cursor.position += 4;
    const Point point = TRY(read_point(cursor));
    std::optional<std::uint64_t> reference;
    const std::uint64_t tag_at = cursor.position;
    const std::uint16_t tag = TRY(cursor.read_u16());
    // For 0x7FFF this stays false until the wide number behind it has been read.
    bool object_follows = tag == 0xFFFF || (tag != 0x7FFF && (tag & 0x8000));
    if (tag == 0x7FFF) {
        const std::uint32_t wide = TRY(cursor.read_u32());
        if (wide & 0x8000'0000u)
            object_follows = true;
        else
            reference = wide;
    } else if (!object_follows && tag != 0) {
        reference = tag;
    }
    if (object_follows) {
        // Back to the tag, which read_object must read again.
        cursor.position = tag_at;
        reference = TRY(read_object(archive)).slot;
    }
    if (!TRY(read_connection(archive))) return DimensionEnd{};
    DimensionEnd end;
    // The point counts only where `f` is 1; the reference is kept in both cases.
    end.attached = f == 1;
    if (end.attached) end.point = point;
    end.reference = reference;
    return end;
}

// Finds how many bytes follow a construction line by looking for a tag behind each candidate
// length, without moving the cursor. The order decides when several places look like a tag. At
// position 100, version 17 tries 107, 100 and 104, other versions 104, 100 and 107; then all try
// 104, 100 and 107 with the flag set. Without a hit the answer is 4.
std::uint64_t trailer_length_probe(const LegacyArchive& archive) {
    const std::uint64_t p = archive.cursor.position;
    const bool version_17 = archive.version == 17;
    const std::uint64_t a = version_17 ? 7 : 4, b = version_17 ? 4 : 7;
    if (archive.tag_at(p + a, false)) return a;
    if (archive.tag_at(p, false)) return 0;
    if (archive.tag_at(p + b, false)) return b;
    if (archive.tag_at(p + 4, true)) return 4;
    if (archive.tag_at(p, true)) return 0;
    if (archive.tag_at(p + 7, true)) return 7;
    return 4;
}

}  // namespace annotations

// The string has no fixed place behind the font, so the bytes in between are searched for the
// pattern that leads up to it and are not parsed.
DecodeResult<void> read_text(LegacyArchive& archive, LegacyObject& object, std::uint64_t) {
    auto& cursor = archive.cursor;
    TRY(skip_entity_header(archive));
    TRY(topology::read_drawbase_layer(archive, object));
    TRY(read_object(archive, "CSkFont"));
    if (cursor.remaining() >= 24) {
        const auto at = cursor.data.subspan(static_cast<std::size_t>(cursor.position));
        const std::uint32_t kind = le32(at, 20), count = le32(at, 16);
        // No tag announces this block; it is recognised by the 4 at offset 20 and a count of 2 to
        // 15 at offset 16. Its connection is read only to get past it, and whether it is empty
        // does not matter here.
        if (kind == 4 && count >= 2 && count <= 15) {
            TRY(cursor.skip(48));
            const ArchiveTag tag = TRY(cursor.read_tag());
            if (tag.kind == ArchiveTag::Kind::NewClass || tag.kind == ArchiveTag::Kind::ClassReference)
                return std::unexpected(runtime("entity ref is a new object"));
            TRY(read_connection(archive));
        }
    }
    const std::uint64_t left = cursor.remaining();
    if (left < text_pattern) return std::unexpected(runtime("text delimiter not found"));
    const auto at = cursor.data.subspan(static_cast<std::size_t>(cursor.position));
    std::optional<std::uint64_t> found;
    // The first match wins, and the bound keeps all 14 bytes of the pattern inside the data.
    for (std::uint64_t k = 0; k + text_pattern <= std::min(left, text_search); ++k)
        if (text_pattern_at(at.subspan(static_cast<std::size_t>(k)))) {
            found = k;
            break;
        }
    if (!found) return std::unexpected(runtime("text delimiter not found"));
    // Only 11 of the pattern's 14 bytes are passed, because the last three belong to the string
    // and read_string needs them: a match at 20 moves the cursor by 31.
    cursor.position += *found + 11;
    object.more().text = TRY(cursor.read_string());
    TRY(cursor.skip(5));
    skip_long_backrefs(archive);
    return {};
}

DecodeResult<void> read_dimension(LegacyArchive& archive, LegacyObject& object, std::uint64_t) {
    auto& cursor = archive.cursor;
    TRY(skip_entity_header(archive));
    TRY(topology::read_drawbase_layer(archive, object));
    object.more().text = TRY(cursor.read_string());
    // Before version 6 the record has neither the font nor the five bytes behind it, and its tail
    // below is 8 bytes instead of 12.
    if (archive.version >= 6) {
        TRY(read_object(archive, "CSkFont"));
        TRY(cursor.skip(5));
    }
    LegacyDimension dimension;
    dimension.first_end = TRY(annotations::read_dimension_end(archive));
    dimension.second_end = TRY(annotations::read_dimension_end(archive));
    const Point first_axis = TRY(read_point(cursor));
    const Point second_axis = TRY(read_point(cursor));
    const std::uint32_t t = TRY(cursor.read_u32());
    const double s = TRY(cursor.read_f64());
    TRY(cursor.skip(archive.version >= 6 ? 12 : 8));
    const Point& a = first_axis;
    const Point& b = second_axis;
    // `t` picks the direction of the offset and `s` its length factor; with another `t` the offset
    // keeps its default. For a = (1, 0, 0), b = (0, 1, 0) and s = 2, a `t` of 1 gives (0, 0, 2)
    // and a `t` of 2 gives (0, -2, 0).
    if (t == 1) dimension.offset = korvel_base::vecmath::scale(korvel_base::vecmath::cross(a, b), s);
    if (t == 2) dimension.offset = Point{s * -b[0], s * -b[1], s * -b[2]};
    dimension.second_axis = second_axis;
    dimension.first_axis = first_axis;
    dimension.scale = s;
    dimension.first_end_reference = dimension.first_end.reference;
    dimension.second_end_reference = dimension.second_end.reference;
    object.more().dimension = std::make_shared<const LegacyDimension>(std::move(dimension));
    return {};
}

DecodeResult<void> read_construction_line(LegacyArchive& archive, LegacyObject& object, std::uint64_t) {
    auto& cursor = archive.cursor;
    TRY(skip_entity_header(archive));
    TRY(topology::read_drawbase_layer(archive, object));
    // Position and direction must be stored first, as both ends are computed from them: position
    // (1, 0, 0), direction (0, 1, 0) and a parameter of -3 give (1, -3, 0).
    object.more().position = TRY(read_point(cursor));
    object.more().direction = TRY(read_point(cursor));
    const double t1 = TRY(cursor.read_f64());
    // A NaN fails this comparison too and leaves the start unset, like an unbounded parameter.
    if (std::fabs(t1) < unbounded_parameter) object.more().start_point = along(object.more().position, t1, object.more().direction);
    const double t2 = TRY(cursor.read_f64());
    if (std::fabs(t2) < unbounded_parameter) object.more().end_point = along(object.more().position, t2, object.more().direction);
    // The length found for the first line holds for the later ones of the archive. The probe still
    // runs each time, since value_or evaluates its argument, but its answer is then ignored.
    const std::uint64_t trailer = archive.trailer_length.value_or(annotations::trailer_length_probe(archive));
    TRY(cursor.skip(trailer));
    // Stored only after the skip has succeeded, so that a line that fails does not fix the length
    // for the rest.
    archive.trailer_length = trailer;
    return {};
}

DecodeResult<void> read_construction_point(LegacyArchive& archive, LegacyObject& object, std::uint64_t) {
    TRY(skip_entity_header(archive));
    TRY(topology::read_drawbase_layer(archive, object));
    object.more().position = TRY(read_point(archive.cursor));
    // The skip's result is the record's: if it fails, the record fails although its position is
    // already stored.
    return archive.cursor.skip(25);
}

DecodeResult<void> read_section_plane(LegacyArchive& archive, LegacyObject& object, std::uint64_t) {
    auto& cursor = archive.cursor;
    TRY(skip_entity_header(archive));
    TRY(topology::read_drawbase_layer(archive, object));
    // The look ahead below reads 8 bytes without the cursor's own check.
    if (cursor.remaining() < 8) return std::unexpected(exceeds());
    // Looks at the next 8 bytes as the plane's first coefficient. A size above 1.0001 cannot
    // belong to a unit normal, rounding allowed for, so an object is taken to stand in front of
    // the plane and is read first.
    if (std::fabs(std::bit_cast<double>(korvel_base::bytes::le64(cursor.data, cursor.position))) > 1.0001) TRY(read_object(archive));
    {
        const auto plane = TRY(cursor.read_f64s<4>());
        object.more_lists(archive.object_lists).write_plane().assign(plane.begin(), plane.end());
    }
    // The names are optional, but only the first one's mark is tested: once it is there, the
    // second string must follow or the record fails.
    if (cursor.at_unicode_marker()) {
        object.more().name = TRY(cursor.read_string());
        object.more().second_name = TRY(cursor.read_string());
    }
    return {};
}

}  // namespace korvel_skp::decode::legacy::archive
