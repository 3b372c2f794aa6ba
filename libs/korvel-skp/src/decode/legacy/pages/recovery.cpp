/*
 * Recovers pages by pattern instead of by walking the list: recover_pages tries each offset that
 * holds a string marker, and try_page accepts it only if name, flags, camera, CDib and layer list
 * all fit. A candidate that fails is passed over, so damage to one page does not cost the others.
 * The candidates share one LegacyArchive, in which expect_class looks up class references and
 * registers newly declared classes, so a declaration met in one page can serve a later one.
 */
#include "korvel_skp/decode/legacy/pages/recovery.hpp"

#include "decode/legacy/archive/readers.hpp"
#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"
#include "korvel_base/utf8.hpp"

namespace korvel_skp::decode::legacy::pages::recovery {

namespace {

using korvel_base::bytes::le16;
using korvel_base::bytes::le32;

constexpr std::uint32_t plain_flags = 0xC00;
// The same value as plain_flags plus bit 0x20, which announces a list of hidden layers.
constexpr std::uint32_t with_layers = 0xC20;
constexpr std::uint64_t name_units = 40;

// The caller must guarantee three readable bytes at this position.
bool marker_at(std::span<const std::uint8_t> b, std::uint64_t at) { return b[at] == 0xFF && b[at + 1] == 0xFE && b[at + 2] == 0xFF; }

// The page name decodes like any legacy string: unpaired surrogates become U+FFFD.
std::string name_of(std::span<const std::uint8_t> units) {
    std::vector<std::uint8_t> marked = {0xFF, 0xFE, 0xFF, static_cast<std::uint8_t>(units.size() / 2)};
    marked.insert(marked.end(), units.begin(), units.end());
    LegacyCursor string_cursor(marked);
    return string_cursor.read_string().value_or(std::string());
}

DecodeResult<void> skip_camera_body(LegacyCursor& cursor, std::int32_t major) {
    // A negative version is raised to 0 first, as the cast would otherwise turn it into a huge
    // unsigned number.
    return cursor.skip_camera(static_cast<std::uint32_t>(std::max(major, 0)));
}

DecodeResult<void> skip_dib(LegacyCursor& cursor) {
    if (cursor.remaining() < 4) return std::unexpected(archive::out_of_range(texts::exceeds_buffer));
    cursor.position += 4;
    if (cursor.remaining() < 4) return std::unexpected(archive::out_of_range(texts::exceeds_buffer));
    const std::uint64_t n = TRY(cursor.read_u32());
    // A size beyond the whole buffer is implausible, one that merely passes the end is truncated:
    // in a buffer of 1000 bytes with 100 left, 2000 gives the first error and 500 the second.
    if (n > cursor.length()) return std::unexpected(archive::runtime(texts::implausible_dib));
    if (n > cursor.remaining()) return std::unexpected(archive::out_of_range(texts::truncated));
    cursor.position += n;
    return {};
}

// The page whose head is at `u`, or nothing when a check fails.
std::optional<ScenePage> try_page(std::span<const std::uint8_t> bytes, std::uint64_t u, std::int32_t major, LegacyArchive& context) {
    const std::uint64_t length = bytes.size();
    if (length - u < 4) return std::nullopt;
    const std::uint64_t units = bytes[u + 3];
    if (units < 1 || units > name_units) return std::nullopt;
    const std::uint64_t text_at = u + 4;
    // The lengths are compared by subtraction from what is left, each check relying on the one
    // before it to keep the difference from wrapping.
    if (length - text_at < 2 * units) return std::nullopt;
    const std::uint64_t after = text_at + 2 * units;
    if (length - after < 8) return std::nullopt;
    if (!marker_at(bytes, after) || bytes[after + 3] != 0) return std::nullopt;
    const std::uint32_t flags = le32(bytes, after + 4);
    if (flags != plain_flags && flags != with_layers) return std::nullopt;
    ScenePage page;
    page.name = name_of(bytes.subspan(static_cast<std::size_t>(text_at), static_cast<std::size_t>(2 * units)));
    LegacyCursor cursor(bytes, after + 8);
    if (!reader::expect_class(context, cursor, "CCamera", [&](LegacyCursor& c) { return skip_camera_body(c, major); })) return std::nullopt;
    if (!reader::expect_class(context, cursor, "CDib", skip_dib)) return std::nullopt;
    if (flags == plain_flags) return page;
    // The layer list has no count: u16 values are taken while they name a CLayer object, and the
    // first other value must begin a u32 equal to 1. With layers in slots 5 and 7, the bytes 05 00
    // 07 00 01 00 00 00 give two hidden layers.
    for (;;) {
        if (cursor.remaining() < 2) return std::nullopt;
        // Only looks ahead; the position moves once the value is known to be a layer, so that the
        // closing u32 is read from its first byte.
        const std::uint16_t v = le16(bytes, cursor.position);
        const SlotEntry* entry = context.entry(v);
        if (entry && !entry->is_class() && entry->class_name && *entry->class_name == "CLayer") {
            cursor.position += 2;
            page.hidden_layers.push_back(v);
            continue;
        }
        const auto marker = cursor.read_u32();
        if (!marker || *marker != 1) return std::nullopt;
        return page;
    }
}

}  // namespace

// Finding nothing gives an empty list, and reaching limits::pages ends the scan without an error;
// cancellation is the one failure returned here.
DecodeResult<std::vector<ScenePage>> recover_pages(std::span<const std::uint8_t> bytes, std::uint64_t length, std::uint64_t start,
                                                   std::int32_t major, LegacyArchive& context, const std::function<bool()>& cancel) {
    bytes = bytes.first(static_cast<std::size_t>(std::min<std::uint64_t>(length, bytes.size())));
    std::vector<ScenePage> pages;
    // Moves on by one byte even after a page was accepted, so the pages come out in the order of
    // their offsets.
    for (std::uint64_t p = start; p + 3 <= bytes.size() && pages.size() < limits::pages; ++p) {
        if ((p - start) % limits::cancel_stride == 0 && cancel && cancel())
            return std::unexpected(DecodeError(DecodeErrorKind::Cancelled, "SketchUp reading cancelled"));
        if (!marker_at(bytes, p)) continue;
        if (auto page = try_page(bytes, p, major, context)) pages.push_back(std::move(*page));
    }
    return pages;
}

}  // namespace korvel_skp::decode::legacy::pages::recovery

namespace korvel_skp::decode::legacy::reader {

// Handles the tag in front of an object and runs body only when an object of the expected class
// follows.
DecodeResult<void> expect_class(LegacyArchive& context, LegacyCursor& cursor, std::string_view expected,
                                const std::function<DecodeResult<void>(LegacyCursor&)>& body) {
    if (cursor.remaining() < 2) return std::unexpected(archive::out_of_range(texts::truncated));
    const std::uint16_t tag = korvel_base::bytes::le16(cursor.data, cursor.position);
    // Must be tested before the 0x8000 bit, which 0xFFFF has set as well.
    if (tag == 0xFFFF) {
        cursor.position += 2;
        TRY(cursor.read_u16());  // the schema
        const std::uint16_t length = TRY(cursor.read_u16());
        if (length > legacy::limits::class_name_bytes) return std::unexpected(archive::runtime("implausible class name length"));
        const auto bytes = TRY(cursor.take(length));
        const std::string name = korvel_base::utf8::decode_lossy(korvel_base::bytes::as_text(bytes));
        if (name != expected)
            return std::unexpected(DecodeError(DecodeErrorKind::Runtime, "expected " + std::string(expected) + " decl, got " + name));
        // A class that already has a slot keeps it, so a repeated declaration does not shift the
        // numbering.
        if (!context.class_slot(name)) {
            const std::uint64_t slot = context.allocate_slot(SlotEntry::of_class(context.keep_name(name)));
            context.register_class_name(name, slot);
        }
        return body(cursor);
    }
    if (tag & 0x8000) {
        // The low 15 bits are the slot of the class: 0x8012 refers to slot 18.
        const SlotEntry* entry = context.entry(tag & 0x7FFF);
        if (!entry || !entry->is_class() || !entry->class_name || *entry->class_name != expected)
            return std::unexpected(DecodeError(DecodeErrorKind::Runtime, "unexpected " + std::string(expected) + " class-ref"));
        cursor.position += 2;
        return body(cursor);
    }
    // A tag that neither declares nor refers to a class has no body after it, so it is consumed
    // and counts as success.
    cursor.position += 2;
    return {};
}

}  // namespace korvel_skp::decode::legacy::reader
