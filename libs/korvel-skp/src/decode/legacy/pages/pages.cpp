/*
 * Finds the run of scene pages in a legacy file and reads it strictly, so one failed step gives up
 * the whole list. read_scene_pages searches for a page class record from where the archive walk
 * stopped, takes the page count from the four bytes before it and runs read_page that many times
 * on one cursor. The pages share one PageClassTable, since a class declared in one page can be
 * referred to by number in the next. Reference lists stay raw until the closing tag is checked,
 * then they are resolved or filtered against the walked archive.
 */
#include "korvel_skp/decode/legacy/pages.hpp"

#include <bit>
#include <cstring>

#include "korvel_base/bytes.hpp"
#include "korvel_skp/geometry.hpp"

namespace korvel_skp::decode::legacy::pages {

namespace {

using korvel_base::bytes::le32;

// The class name as stored in the record: a little-endian u16 length of 9, then nine characters
// with no terminator.
constexpr std::uint8_t page_name[] = {0x09, 0x00, 'C', 'V', 'i', 'e', 'w', 'P', 'a', 'g', 'e'};
constexpr std::uint32_t flag_limit = 0x1FF;

// Each step of a page answers whether it could be read; the first that cannot fails the list.
bool skip(LegacyCursor& c, std::uint64_t n) { return c.skip(n).has_value(); }
bool skip_string(LegacyCursor& c) { return c.read_string().has_value(); }
// One byte taken as a bit set, then one more byte for each set bit: 0x05 has two bits set, so
// three bytes are consumed in all.
bool skip_flag_bytes(LegacyCursor& c) {
    const auto b = c.read_u8();
    return b && skip(c, static_cast<std::uint64_t>(std::popcount(*b)));
}

// The CViewPage class record of a schema this reader knows: 12, 13 and 15, and 9 of the oldest
// files, whose pages are laid out as those of schema 12.
bool page_record_at(std::span<const std::uint8_t> bytes, std::uint64_t p) {
    // No bounds check here: the caller must guarantee 15 bytes from p, which are two of 0xFF, two
    // of schema, two of length and nine of name.
    const std::uint8_t schema = bytes[p + 2];
    return bytes[p] == 0xFF && bytes[p + 1] == 0xFF && (schema == 0x09 || schema == 0x0C || schema == 0x0D || schema == 0x0F) &&
           bytes[p + 3] == 0x00 && std::memcmp(bytes.data() + p + 4, page_name, sizeof page_name) == 0;
}

bool is_object(const ArchiveTag& tag) {
    return tag.kind == ArchiveTag::Kind::NewClass || tag.kind == ArchiveTag::Kind::ClassReference;
}

std::optional<Point3> point_of(LegacyCursor& c) {
    const auto words = c.read_triple();
    if (!words) return std::nullopt;
    return as_point(*words);
}

// The fields have no markers between them, so the sizes and their order are what keep the cursor
// aligned for everything after the camera.
bool read_camera_body(LegacyCursor& c, ScenePage& page) {
    page.eye = point_of(c);
    page.target = point_of(c);
    page.up = point_of(c);
    if (!page.eye || !page.target || !page.up || !skip(c, 16)) return false;
    const auto projection = c.read_u8();
    const auto fov = c.read_f64();
    const auto extent = c.read_f64();
    if (!projection || !fov || !extent) return false;
    page.parallel = *projection == 0;
    page.field_of_view = *fov;
    page.camera_value = *extent;
    // The u16 only has to be readable; a value of zero passes too.
    return skip(c, 32) && c.read_u16() && skip_string(c) && skip(c, 33);
}

// Schema 15 announces the camera with flag bit 0 and has no CDib. The older schemas always store a
// camera tag and a CDib tag, and a tag that is not an object means that the body is absent, which
// is no failure.
bool read_page_camera(LegacyCursor& c, PageClassTable& table, std::uint32_t schema, std::uint32_t flags, ScenePage& page) {
    if (schema == 15) {
        if (!(flags & 1)) return true;
        const auto tag = c.read_tag();
        if (!tag || !is_object(*tag) || !expect_page_class(table, c, *tag, "CCamera")) return false;
        return read_camera_body(c, page);
    }
    const auto camera = c.read_tag();
    if (!camera) return false;
    if (is_object(*camera) && (!expect_page_class(table, c, *camera, "CCamera") || !read_camera_body(c, page))) return false;
    const auto dib = c.read_tag();
    if (!dib) return false;
    if (is_object(*dib) && (!expect_page_class(table, c, *dib, "CDib") || !c.read_dib())) return false;
    return schema <= 12 || skip(c, 1);
}

// Consumes exactly one page, so that the cursor ends on the tag of the next page or on the closing
// tag. Schema 9 takes the same branches as 12, because the tests only ask for above 12 or for 15.
bool read_page(LegacyCursor& c, PageClassTable& table, std::int32_t major, ScenePage& page) {
    const auto tag = c.read_tag();
    if (!tag) return false;
    const auto schema = expect_page_class(table, c, *tag, "CViewPage");
    if (!schema) return false;
    const auto zero = c.read_u16();
    if (!zero || *zero != 0) return false;
    if (*schema > 12 && !skip_flag_bytes(c)) return false;
    auto name = c.read_string();
    if (!name || !skip_string(c)) return false;
    page.name = std::move(*name);
    const auto flags = c.read_u32();
    if (!flags || *flags > flag_limit) return false;
    if (!read_page_camera(c, table, *schema, *flags, page)) return false;
    // The optional sections are stored in ascending order of their flag bits, so each one present
    // must be consumed in full before the next is tested.
    if ((*flags & 0x2) && !reader::read_rendering_options(c, table, major, *schema)) return false;
    if (*flags & 0x4) {
        if (!skip(c, *schema > 12 ? 3 : 2) || !c.read_u32() || !skip(c, 1) || !skip_string(c) || !skip_string(c) || !skip(c, 60))
            return false;
    }
    if ((*flags & 0x8) && !skip(c, *schema > 12 ? 112 : 111)) return false;
    if (*flags & 0x10) {
        auto refs = read_ref_list(c);
        if (!refs) return false;
        page.object_refs = std::move(*refs);
        // Below 0x80 neither of the two upper bits is set and both markers become true; otherwise
        // each follows its own bit. Flags 0x10 give true and true, 0x90 gives true and false,
        // 0x110 gives false and true.
        page.object_refs_first = *flags < 0x80 || (*flags & 0x80);
        page.object_refs_second = *flags < 0x80 || (*flags & 0x100);
    }
    if (*flags & 0x20) {
        auto refs = read_ref_list(c);
        if (!refs) return false;
        page.hidden_layers = std::move(*refs);
    }
    if (*flags & 0x40) {
        auto refs = read_ref_list(c);
        if (!refs) return false;
        page.extra_refs = std::move(*refs);
    }
    // Schema 15 ends in a fixed tail; the others end in a block that carries its own byte length,
    // where zero is valid and skips nothing.
    if (*schema == 15) return skip(c, 21);
    if (!skip(c, 22)) return false;
    const auto thumbnail = c.read_u32();
    return thumbnail && skip(c, *thumbnail);
}

// Tags that do not resolve are dropped, so the result can be shorter than the input, but the order
// is kept.
std::vector<std::uint64_t> resolved(const std::vector<std::uint64_t>& tags, const LegacyArchive& archive) {
    std::vector<std::uint64_t> out;
    for (const std::uint64_t tag : tags)
        if (const auto slot = archive.resolve_object_tag(static_cast<std::int64_t>(tag))) out.push_back(*slot);
    return out;
}

}  // namespace

// CCamera and CDib start with a schema, because pages may refer to these classes by number without
// declaring them after the point where reading starts. CViewPage has none, so its declaration must
// come first.
PageClassTable page_class_table() { return PageClassTable{{{"CCamera", 5}, {"CDib", 3}}, {}}; }

// Returns the schema of the expected class and leaves the cursor at the start of the object body.
// A declaration stores or replaces the schema for that name; a reference relies on one already in
// the table.
std::optional<std::uint32_t> expect_page_class(PageClassTable& table, LegacyCursor& cursor, const ArchiveTag& tag,
                                               std::string_view expected) {
    const std::string name(expected);
    if (tag.kind == ArchiveTag::Kind::NewClass) {
        const auto schema = cursor.read_u16();
        const auto length = schema ? cursor.read_u16() : schema;
        if (!schema || !length) return std::nullopt;
        const auto bytes = cursor.take(*length);
        if (!bytes || korvel_base::bytes::as_text(*bytes) != expected) return std::nullopt;
        table.schemas[name] = *schema;
    } else if (tag.kind == ArchiveTag::Kind::ClassReference) {
        // The first reference fixes the number of this class, and a later one with another number
        // fails. If CCamera is first seen as slot 40, slot 41 is refused from then on.
        const auto [at, inserted] = table.numbers.try_emplace(name, tag.slot);
        if (!inserted && at->second != tag.slot) return std::nullopt;
    } else {
        return std::nullopt;
    }
    const auto schema = table.schemas.find(name);
    if (schema == table.schemas.end()) return std::nullopt;
    return schema->second;
}

std::optional<std::vector<std::uint64_t>> read_ref_list(LegacyCursor& cursor) {
    const auto count = cursor.read_u32();
    // Bounds the count before the list is read, at two bytes or more per reference: with 100 bytes
    // left, 50 passes and 51 fails.
    if (!count || *count > cursor.remaining() / 2) return std::nullopt;
    auto refs = geometry::back_reference(cursor, *count);
    if (!refs) return std::nullopt;
    return std::move(*refs);
}

// Unlike resolved, this takes the values as slot numbers directly and keeps those whose entry is a
// CLayer object, not the class itself.
std::vector<std::uint64_t> keep_layer_slots(const std::vector<std::uint64_t>& values, const LegacyArchive& archive) {
    std::vector<std::uint64_t> out;
    for (const std::uint64_t v : values) {
        const SlotEntry* entry = archive.entry(v);
        if (entry && !entry->is_class() && entry->class_name && *entry->class_name == "CLayer") out.push_back(v);
    }
    return out;
}

// An empty list means that there are no pages; nullopt means that pages seem to be there but could
// not be read as a whole.
std::optional<std::vector<ScenePage>> read_scene_pages(std::span<const std::uint8_t> bytes, std::uint64_t length,
                                                       const LegacyWalk& walk) {
    length = std::min<std::uint64_t>(length, bytes.size());
    const std::uint64_t s = std::min<std::uint64_t>(walk.archive.cursor.position, length);
    std::optional<std::uint64_t> found;
    // The record starts with 0xFF: only those bytes are tried.
    for (std::uint64_t p = s; p + 15 <= length;) {
        // Covers just the start positions that leave room for a full 15-byte record, the last
        // being length - 15.
        const void* hit = std::memchr(bytes.data() + p, 0xFF, static_cast<std::size_t>(length - 15 - p + 1));
        if (!hit) break;
        p = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(hit) - bytes.data());
        if (page_record_at(bytes, p)) {
            found = p;
            break;
        }
        ++p;
    }
    if (!found) {
        // The bare class name without an accepted record around it still points to pages, so the
        // answer is a failure and not an empty list.
        if (length - s >= 9 && ::memmem(bytes.data() + s, static_cast<std::size_t>(length - s), page_name + 2, 9)) return std::nullopt;
        return std::vector<ScenePage>{};
    }
    if (*found < 4) return std::nullopt;
    const std::uint32_t count = le32(bytes, *found - 4);
    if (count < 1 || count > limits::pages) return std::nullopt;
    // The view is cut at the end only, so cursor positions remain offsets into the whole buffer.
    LegacyCursor cursor(bytes.first(static_cast<std::size_t>(length)), *found);
    PageClassTable table = page_class_table();
    std::vector<ScenePage> pages(count);
    for (ScenePage& page : pages)
        if (!read_page(cursor, table, walk.archive.version, page)) return std::nullopt;
    // After the last page a tag that is not an object must follow. Another object here would mean
    // that the count or the alignment was wrong.
    const auto closing = cursor.read_tag();
    if (!closing || is_object(*closing)) return std::nullopt;
    for (ScenePage& page : pages) {
        page.object_refs = resolved(page.object_refs, walk.archive);
        if (page.extra_refs) page.extra_refs = resolved(*page.extra_refs, walk.archive);
        page.hidden_layers = keep_layer_slots(page.hidden_layers, walk.archive);
    }
    return pages;
}

}  // namespace korvel_skp::decode::legacy::pages

namespace korvel_skp::decode::legacy::reader {

// Skips the options block and the style that may follow it; nothing is stored. It uses helpers
// from the unnamed namespace above, so it has to stay in this translation unit.
bool read_rendering_options(LegacyCursor& c, pages::PageClassTable& table, std::int32_t major, std::uint32_t schema) {
    std::uint64_t fixed = 0;
    if (major >= 14 && major <= 17) fixed = 206;
    else if (major == 18) fixed = 211;
    else if (major == 19) fixed = 212;
    else if (major == 20) fixed = 213;
    else return false;
    // The size depends on both versions: major 18 with page schema 15 skips 211 + 3 = 214 bytes.
    if (!pages::skip(c, fixed + (schema > 14 ? 3 : 0))) return false;
    const auto tag = c.read_tag();
    if (!tag) return false;
    if (!pages::is_object(*tag)) return true;
    const auto style_schema = pages::expect_page_class(table, c, *tag, "CSkpStyle");
    if (!style_schema) return false;
    const auto attributes = c.read_u16();
    if (!attributes || *attributes != 0) return false;
    if (*style_schema >= 2 && (!pages::skip(c, 2) || !pages::skip_flag_bytes(c))) return false;
    if (!pages::skip(c, 16) || !pages::skip_string(c) || !c.read_u32() || !pages::skip_string(c) || !pages::skip_string(c))
        return false;
    const auto groups = c.read_u32();
    if (!groups) return false;
    // The counts are not checked beforehand; one larger than the data ends at the first read that
    // fails.
    for (std::uint32_t g = 0; g < *groups; ++g) {
        if (!c.read_u32()) return false;
        const auto values = c.read_u32();
        if (!values) return false;
        for (std::uint32_t v = 0; v < *values; ++v) {
            const auto type = c.read_u32();
            if (!type) return false;
            std::uint64_t size = 0;
            // The type alone gives the size of the value, so an unknown type has to fail: the
            // start of the next value could not be found.
            switch (*type) {
            case 1: size = 1; break;
            case 3: size = 2; break;
            case 4: case 5: case 6: size = 4; break;
            case 7: size = 8; break;
            default: return false;
            }
            if (!pages::skip(c, size)) return false;
        }
    }
    return true;
}

}  // namespace korvel_skp::decode::legacy::reader
