/*
 * Finds the material and layer section of an archive by scanning for class records, works out the
 * slot number at which its objects begin, and reads from there through the definitions to the root
 * entities. `walk_archive` drives this: a trial read with a provisional base yields candidate
 * bases, and `attempt` reads the section again from its start for one candidate after another
 * until one succeeds. Each attempt has a new `LegacyArchive`, while the sink is shared between
 * attempts and told when one starts. An implausible definition or root count starts a search for a
 * better one instead of failing at once. Style colours are read last, from a camera record before
 * the section.
 */
#include "korvel_skp/decode/legacy/archive/walk.hpp"

#include <cstring>

#include "decode/legacy/archive/readers.hpp"
#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"
#include "korvel_skp/decode/legacy/archive/entity_list.hpp"
#include "korvel_skp/decode/legacy/archive/resources.hpp"

namespace korvel_skp::decode::legacy::archive::walk {

namespace {

constexpr std::uint64_t marker_search = 12;
constexpr std::uint64_t count_offsets[] = {1, 5, 9, 13, 17, 21, 25, 29};

}  // namespace

// Returns the position just behind an empty string: the marker FF FE FF and a zero length byte.
// With `position` 100 the marker may start at 100 to 111; found at 103, its length byte is at 106
// and the result is 107.
std::optional<std::uint64_t> find_empty_string(std::span<const std::uint8_t> bytes, std::uint64_t length,
                                               std::uint64_t position) {
    length = std::min<std::uint64_t>(length, bytes.size());
    for (std::uint64_t k = 0; k < marker_search; ++k) {
        const std::uint64_t at = position + k;
        // `at > length` is tested first, as the unsigned subtraction would wrap otherwise. Marker
        // and length byte together need four bytes.
        if (at > length || length - at < 4) break;
        if (bytes[at] == 0xFF && bytes[at + 1] == 0xFE && bytes[at + 2] == 0xFF) {
            // The first marker met decides: a string with text in it ends the search, even if an
            // empty one follows within reach.
            if (bytes[at + 3] != 0) return std::nullopt;
            return at + 4;
        }
    }
    return std::nullopt;
}

// Returns a count and the position of the first object after it. A number from 1 to `limit` is not
// enough, since small numbers are common in the data: an object must also start right behind it.
// With the empty string ending at 107 and no shift, the first try reads 108 to 111 and expects an
// object at 112.
std::optional<std::pair<std::uint32_t, std::uint64_t>> find_count(std::span<const std::uint8_t> bytes, std::uint64_t length,
                                                                  std::uint64_t position, std::uint32_t limit,
                                                                  const LegacyArchive& archive) {
    length = std::min<std::uint64_t>(length, bytes.size());
    const auto empty = find_empty_string(bytes, length, position);
    if (!empty) return std::nullopt;
    // Newer writers put one more byte before the count; files of those versions written as the
    // older ones were are read as before.
    for (const std::uint64_t shift : {std::uint64_t{1}, std::uint64_t{0}}) {
        if (shift == 1 && archive.version < limits::count_shifted_from) continue;
        for (const std::uint64_t offset : count_offsets) {
            const std::uint64_t at = *empty + offset + shift;
            // The offsets rise, so once one runs past the end the later ones would too; only the
            // inner loop ends, and the unshifted pass still gets its turn.
            if (at > length || length - at < 4) break;
            const std::uint32_t count = korvel_base::bytes::le32(bytes, at);
            if (count >= 1 && count <= limit && archive.object_start_at(at + 4)) return std::pair{count, at + 4};
        }
    }
    return std::nullopt;
}

}  // namespace korvel_skp::decode::legacy::archive::walk


namespace korvel_skp::decode::legacy::archive::walk {

namespace {

using korvel_base::bytes::le16;
using korvel_base::bytes::le32;

// Each of these arrays is the name's length as a little-endian 16-bit number, then the name: 09 00
// for the nine letters of CMaterial. `record_at` compares them whole, so a longer name with the
// same beginning does not match.
constexpr std::uint8_t material_record[] = {0x09, 0x00, 'C', 'M', 'a', 't', 'e', 'r', 'i', 'a', 'l'};
constexpr std::uint8_t layer_record[] = {0x06, 0x00, 'C', 'L', 'a', 'y', 'e', 'r'};
constexpr std::uint8_t camera_record[] = {0x07, 0x00, 'C', 'C', 'a', 'm', 'e', 'r', 'a'};
constexpr std::uint8_t definition_record[] = {0x14, 0x00, 'C', 'C', 'o', 'm', 'p', 'o', 'n', 'e', 'n', 't',
                                              'D', 'e', 'f', 'i', 'n', 'i', 't', 'i', 'o', 'n'};

DecodeError cancelled() { return DecodeError(DecodeErrorKind::Cancelled, "SketchUp reading cancelled"); }

// A class record FF FF, any schema, then the length and name bytes given.
template <std::size_t N>
bool record_at(std::span<const std::uint8_t> bytes, std::uint64_t at, const std::uint8_t (&name)[N]) {
    // The size test comes before any byte is read, and `at <= bytes.size()` keeps the subtraction
    // from wrapping.
    return at <= bytes.size() && bytes.size() - at >= 4 + N && bytes[at] == 0xFF && bytes[at + 1] == 0xFF &&
           std::memcmp(bytes.data() + at + 4, name, N) == 0;
}

// The first class record at or after `start` whose whole `window` bytes lie before `end`.
template <std::size_t N>
DecodeResult<std::optional<std::uint64_t>> scan_for(std::span<const std::uint8_t> bytes, std::uint64_t start, std::uint64_t end,
                                                    std::uint64_t window, const std::uint8_t (&name)[N],
                                                    const std::function<bool()>& cancel) {
    // Block by block, the cancel check at each block's start; inside a block only the bytes a
    // record can start with are tried.
    if (start > end || end - start < window) return std::optional<std::uint64_t>{};
    // `last` is itself tried. With `end` 100 and a window of 16 it is 84, and the window then
    // covers 84 to 99. The check above keeps this subtraction from going below zero.
    const std::uint64_t last = end - window;  // the last position tried
    for (std::uint64_t block = start; block <= last; block += limits::cancel_stride) {
        if (cancel && cancel()) return std::unexpected(cancelled());
        const std::uint64_t block_last = std::min(last, block + limits::cancel_stride - 1);
        for (std::uint64_t p = block; p <= block_last && p < bytes.size();) {
            // The length counts both ends, hence the `+ 1`. Only the first FF has to lie in this
            // block: `record_at` looks at the whole data, so a record that crosses into the next
            // block is still found.
            const void* hit = std::memchr(bytes.data() + p, 0xFF, static_cast<std::size_t>(std::min<std::uint64_t>(block_last, bytes.size() - 1) - p + 1));
            if (!hit) break;
            p = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(hit) - bytes.data());
            if (record_at(bytes, p, name)) return std::optional<std::uint64_t>(p);
            ++p;
        }
        if (block_last == last) break;
    }
    return std::optional<std::uint64_t>{};
}

// An archive placed at `start` whose numbering begins at `base`. Both must be set before the first
// object is read, because back-references are resolved by these numbers.
LegacyArchive fresh_archive(std::span<const std::uint8_t> bytes, std::int32_t major, const std::function<bool()>& cancel,
                            std::uint64_t start, std::uint64_t base) {
    LegacyArchive archive(bytes, major, cancel);
    archive.cursor.position = start;
    archive.next_slot = archive.premodel_limit = base;
    return archive;
}

// Finds the base when there are at least two materials. The class record of the first one takes
// the first number of the section, and the tag of the second names that class by the number the
// file gave it, so that number is the base. A tag of 0x8005 gives base 5.
DecodeResult<std::vector<std::uint64_t>> bootstrap(std::span<const std::uint8_t> bytes, std::int32_t major,
                                                   const std::function<bool()>& cancel, std::uint64_t start) {
    LegacyArchive archive = fresh_archive(bytes, major, cancel, start, limits::provisional_base);
    TRY(read_object(archive, "CMaterial"));
    if (archive.cursor.remaining() < 2) return std::unexpected(out_of_range(texts::exceeds_buffer));
    const auto tag = static_cast<std::int16_t>(le16(bytes, archive.cursor.position));
    // As a signed number, a class reference lies below -1. This turns away null and object
    // references, which are not negative, and FFFF, which opens a new class record and names no
    // number.
    if (tag >= -1) return std::unexpected(runtime("cannot bootstrap the slot base"));
    return std::vector<std::uint64_t>{static_cast<std::uint16_t>(tag) & 0x7FFFu};
}

// Finds candidates when fewer than two materials leave no second class reference to read. The
// layers are read under provisional numbers, then the reference behind them, which still carries
// the file's own number; the distance between the two gives the base.
DecodeResult<std::vector<std::uint64_t>> probe(std::span<const std::uint8_t> bytes, std::int32_t major,
                                               const std::function<bool()>& cancel, std::uint64_t start, std::uint32_t materials) {
    LegacyArchive archive = fresh_archive(bytes, major, cancel, start, limits::provisional_base);
    auto& cursor = archive.cursor;
    if (materials == 1) TRY(read_object(archive, "CMaterial"));
    TRY(cursor.read_u32());
    std::optional<std::uint32_t> count;
    if (major >= 17) {
        TRY(cursor.skip(1));
        count = TRY(cursor.read_u32());
    } else if (major >= 4) {
        count = TRY(cursor.read_u32());
    }
    // Zero layers are refused here, though `attempt` accepts them: without a layer there is no
    // slot to measure from.
    if (count && (*count == 0 || *count > limits::layers)) return std::unexpected(runtime("implausible layer count in base probe"));
    std::vector<std::uint64_t> slots;
    for (std::uint32_t i = 0; i < count.value_or(0); ++i) slots.push_back(TRY(read_object(archive, "CLayer")).slot);
    TRY(resources::read_layer_list(archive, true, &slots, nullptr));
    const ObjectRef anchor = TRY(read_object(archive));
    // The anchor must not resolve to anything read in this trial. The file's own numbers are
    // expected to lie below the provisional base, where nothing has been read yet.
    if (*anchor.class_name != "premodel")
        return std::unexpected(DecodeError(DecodeErrorKind::Runtime, "base probe: anchor resolved to " + *anchor.class_name));
    return slot_base_candidates(slots, anchor.slot);
}

// A definition opens with the full class record the first time and with a reference to the class's
// slot later, so both forms are tested. Before the archive knows the class, only the first can
// match.
bool definition_starts_at(const LegacyArchive& archive, std::uint64_t at) {
    if (record_at(archive.cursor.data, at, definition_record)) return true;
    const auto slot = archive.class_slot("CComponentDefinition");
    return slot && archive.class_ref_at(at, *slot);
}

// One reading of the section with slot base `base`.
DecodeResult<LegacyWalk> attempt(std::span<const std::uint8_t> bytes, std::int32_t major, const std::function<bool()>& cancel,
                                 std::uint64_t start, std::uint32_t material_count, std::uint64_t base,
                                 std::uint64_t& furthest, WalkSink* sink) {
    LegacyWalk walk{fresh_archive(bytes, major, cancel, start, base), {}, {}, {}, {}, base, 0, start};
    if (sink) sink->attempt_started();
    LegacyArchive& archive = walk.archive;
    auto& cursor = archive.cursor;
    // The steps sit in a lambda so that a failing `TRY` leaves only the lambda. The code after it
    // can then still tell the sink about a repeated read and report how far the cursor got.
    auto body = [&]() -> DecodeResult<void> {
        for (std::uint32_t i = 0; i < material_count; ++i) {
            const ObjectRef material = TRY(read_object(archive, "CMaterial"));
            const std::optional<SharedObject> record = material.object();
            // A material without an object is kept as an empty entry, so the list stays as long as
            // the count; layers without one are dropped below.
            walk.materials.emplace_back(material.slot, record ? std::optional<SharedObject>(*record) : std::nullopt);
        }
        TRY(cursor.read_u32());
        if (major > 16) TRY(cursor.skip(1));
        // Before major 4 no count is stored. This limit then only bounds the loop, which ends at
        // the first tag that is neither null nor has its high bit set.
        std::uint64_t layer_count = limits::layers_without_count;
        if (major >= 4) {
            layer_count = TRY(cursor.read_u32());
            if (layer_count > limits::layers) return std::unexpected(runtime("invalid layer count"));
        }
        while (walk.layers.size() < layer_count && cursor.remaining() >= 2) {
            const std::uint16_t tag = le16(bytes, cursor.position);
            // Null tags are passed over and do not count towards `layer_count`.
            if (tag == 0) {
                cursor.position += 2;
                continue;
            }
            if (!(tag & 0x8000)) break;
            const ObjectRef layer = TRY(read_object(archive, "CLayer"));
            if (const std::optional<SharedObject> record = layer.object()) walk.layers.emplace_back(layer.slot, *record);
        }
        TRY(resources::read_layer_list(archive, false, nullptr, &walk.layers));
        const ObjectRef current = TRY(read_object(archive));
        // This also tests the base: with a wrong one the file's number lands on a different slot,
        // and the attempt fails here before any definition is read.
        if (*current.class_name != "CLayer") return std::unexpected(runtime("definition anchor is not a layer"));
        if (sink) sink->resources_read(walk);
        // Each definition read, handed to the sink.
        auto definition = [&](std::optional<std::string_view> expected) -> DecodeResult<void> {
            // Taken before the read, so the sink can tell what this definition added to the
            // archive's stores.
            const StoreMarks before = archive.marks();
            const ObjectRef read = TRY(read_object(archive, expected));
            if (sink) sink->definition_read(walk, before, read);
            return {};
        };

        // Kept because the searches below start again from the count field, not from behind it.
        const std::uint64_t count_at = cursor.position;
        std::uint32_t definitions = TRY(cursor.read_u32());
        if (definitions > limits::definitions) {
            if (const auto found = seek_count(archive, count_at, limits::definitions)) {
                if (!definition_starts_at(archive, cursor.position)) {
                    // What follows the count found is no definition, so the count is taken as that
                    // of the root entities. The cursor goes back over its four bytes, and the root
                    // count below reads it again.
                    cursor.position -= 4;
                    definitions = 0;
                } else {
                    definitions = *found;
                }
            } else if (const auto resume = find_empty_definition_block(bytes, bytes.size(), count_at)) {
                cursor.position = *resume;
                definitions = 0;
            } else {
                return std::unexpected(runtime("invalid definition count"));
            }
        }
        for (std::uint32_t i = 0; i < definitions; ++i) TRY(definition("CComponentDefinition"));
        // Definitions may go on past the stated count, so reading continues while the next bytes
        // open another one.
        for (;;) {
            if (cursor.remaining() < 2) break;
            const auto slot = archive.class_slot("CComponentDefinition");
            // Slot 0x7FFF is left out because with the high bit set it would be FFFF, the mark of
            // a new class record.
            const bool reference = slot && *slot <= 0x7FFE && le16(bytes, cursor.position) == (*slot | 0x8000);
            if (!reference && !record_at(bytes, cursor.position, definition_record)) break;
            TRY(definition(std::nullopt));
        }
        const std::uint64_t root_at = cursor.position;
        std::uint32_t roots = TRY(cursor.read_u32());
        if (roots > limits::root_entities) {
            const auto found = seek_count(archive, root_at, limits::root_entities);
            if (!found) return std::unexpected(runtime("implausible root entity count"));
            roots = *found;
        }
        walk.root_entities = TRY(entity_list::read_entity_list(archive, roots, true));
        return {};
    };
    auto read = body();
    // Checked whether or not the reading succeeded, since `walk_archive` must reject even a
    // complete walk in this case.
    if (sink && archive.released_read) sink->read_again = true;
    if (!read) {
        furthest = cursor.position;
        return std::unexpected(read.error());
    }
    return walk;
}

}  // namespace

// The anchor names one of the layers, but not which, so each layer gives its own guess. If the
// provisional base is P, a layer at P + 3 and an anchor of 10 give base 7. Results outside 1 to P
// - 1 are dropped; equal ones are not merged.
std::vector<std::uint64_t> slot_base_candidates(const std::vector<std::uint64_t>& layer_slots, std::uint64_t anchor) {
    std::vector<std::uint64_t> out;
    for (const std::uint64_t s : layer_slots) {
        // Signed: a provisional slot far above the anchor gives no base.
        const std::int64_t c = static_cast<std::int64_t>(anchor) - (static_cast<std::int64_t>(s) - std::int64_t{limits::provisional_base});
        if (c >= 1 && c <= std::int64_t{limits::provisional_base} - 1) out.push_back(static_cast<std::uint64_t>(c));
    }
    return out;
}

// Recognises a file without definitions or root entities by 17 zero bytes behind an empty string.
// If that string ends at 100, bytes 100 to 116 must be zero and the result is 113, so the caller's
// next 32-bit read takes 113 to 116 as a root count of 0.
std::optional<std::uint64_t> find_empty_definition_block(std::span<const std::uint8_t> bytes, std::uint64_t length,
                                                         std::uint64_t position) {
    length = std::min<std::uint64_t>(length, bytes.size());
    const auto e = find_empty_string(bytes, length, position);
    if (!e || length - *e <= 16) return std::nullopt;
    for (std::uint64_t i = 0; i < 17; ++i)
        if (bytes[*e + i] != 0) return std::nullopt;
    return *e + 13;
}

DecodeResult<std::optional<std::uint64_t>> find_camera_record(std::span<const std::uint8_t> bytes, std::uint64_t end,
                                                              std::uint64_t start, const std::function<bool()>& cancel) {
    return scan_for(bytes, start, std::min<std::uint64_t>(end, bytes.size()), 14, camera_record, cancel);
}

// Reads two colours at a fixed distance behind the camera record. The result is empty unless the
// record header, the major version and the byte pattern after the camera all match, so an unknown
// layout gives no colours instead of wrong ones.
std::optional<std::pair<Rgb, Rgb>> read_style_colours(std::span<const std::uint8_t> bytes, std::uint64_t end, std::uint64_t camera,
                                                      std::int32_t major) {
    end = std::min<std::uint64_t>(end, bytes.size());
    constexpr std::uint8_t exact[] = {0xFF, 0xFF, 0x05, 0x00, 0x07, 0x00, 'C', 'C', 'a', 'm', 'e', 'r', 'a'};
    if (camera > end || end - camera < sizeof exact || std::memcmp(bytes.data() + camera, exact, sizeof exact) != 0)
        return std::nullopt;
    std::uint64_t a = 0;
    switch (major) {
    case 6: case 7: case 8: case 13: case 14: case 15: case 16: a = 63; break;
    case 17: case 18: a = 64; break;
    case 19: a = 65; break;
    case 20: a = 66; break;
    default: return std::nullopt;
    }
    // The data is cut at `end`, so skipping the camera cannot run on into the section behind it.
    LegacyCursor cursor(bytes.first(static_cast<std::size_t>(end)), camera + sizeof exact);
    if (!cursor.skip_camera(static_cast<std::uint32_t>(major))) return std::nullopt;
    const std::uint64_t q = cursor.position;
    static constexpr std::uint8_t older[] = {0, 0, 2, 0, 0, 0};
    static constexpr std::uint8_t newer[] = {0, 0, 0, 2, 0, 0, 0};
    const std::span<const std::uint8_t> pattern = major > 16 ? std::span<const std::uint8_t>(newer) : std::span<const std::uint8_t>(older);
    if (end - q < pattern.size() || std::memcmp(bytes.data() + q, pattern.data(), pattern.size()) != 0) return std::nullopt;
    // Two groups of four bytes are needed, of which the first three are used. For major 17 with
    // `q` 200, the colours are at 264 to 266 and 268 to 270, and `end` must be at least 272.
    if (q + a + 8 > end) return std::nullopt;
    const std::uint64_t at = q + a;
    return std::pair{Rgb{bytes[at], bytes[at + 1], bytes[at + 2]}, Rgb{bytes[at + 4], bytes[at + 5], bytes[at + 6]}};
}

}  // namespace korvel_skp::decode::legacy::archive::walk

namespace korvel_skp::decode::legacy::reader {

DecodeResult<LegacyWalk> walk_archive(std::span<const std::uint8_t> bytes, std::uint64_t length, std::int32_t major,
                                      std::uint64_t start, std::function<bool()> cancel, WalkSink* sink) {
    using namespace archive::walk;
    namespace walk_limits = archive::walk::limits;
    bytes = bytes.first(static_cast<std::size_t>(std::min<std::uint64_t>(length, bytes.size())));
    if (bytes.size() >= legacy::limits::archive_bytes)
        return std::unexpected(DecodeError(DecodeErrorKind::ResourceLimit, "legacy archive too large"));
    std::uint64_t section = 0;
    std::uint32_t materials = 0;
    std::vector<std::uint64_t> candidates;
    const auto material = TRY(scan_for(bytes, start, bytes.size(), 16, material_record, cancel));
    // The material count stands in the four bytes before the first class record, so a record
    // nearer the start than that cannot be used.
    if (material && *material >= 4) {
        materials = le32(bytes, *material - 4);
        if (materials > walk_limits::materials) return std::unexpected(archive::runtime("implausible material count"));
        section = *material;
        candidates = materials >= 2 ? TRY(bootstrap(bytes, major, cancel, section)) : TRY(probe(bytes, major, cancel, section, materials));
    } else {
        const auto layer = TRY(scan_for(bytes, start, bytes.size(), 13, layer_record, cancel));
        if (!layer) return std::unexpected(archive::runtime("no CMaterial or CLayer class record found"));
        // Steps back from the first layer over what `probe` reads before it: from major 17 on, 4 +
        // 1 + 4 = 9 bytes, and 8 without the single byte.
        const std::uint64_t back = major > 16 ? 9 : 8;
        if (*layer < back) return std::unexpected(archive::out_of_range(texts::truncated));
        section = *layer - back;
        candidates = TRY(probe(bytes, major, cancel, section, 0));
    }

    std::optional<DecodeError> kept;
    std::uint64_t kept_position = 0;
    std::size_t tried = 0;
    for (const std::uint64_t base : candidates) {
        if (tried == walk_limits::attempts) break;
        ++tried;
        std::uint64_t reached = 0;
        auto walk = attempt(bytes, major, cancel, section, materials, base, reached, sink);
        // Ends the whole walk, not just this attempt: further candidates are not tried, and a
        // finished walk is dropped.
        if (sink && sink->read_again) return std::unexpected(archive::runtime("given-back objects read again"));
        if (walk) {
            walk->attempts = tried;
            // The camera is looked for between `start` and the section. Not finding one leaves the
            // colours unset and the walk still succeeds; a cancel during the scan fails it.
            const auto camera = TRY(find_camera_record(bytes, section, start, cancel));
            if (camera) walk->style_colours = read_style_colours(bytes, section, *camera, major);
            return walk;
        }
        if (walk.error().kind() == DecodeErrorKind::Cancelled) return std::unexpected(walk.error());
        // Of several failures, the one that got furthest is reported, as its base was probably the
        // closest to right. If attempts reach 500, 800 and 800, the second one's error is kept.
        if (!kept || reached > kept_position) {
            kept = walk.error();
            kept_position = reached;
        }
    }
    if (kept) return std::unexpected(*kept);
    return std::unexpected(archive::runtime("no viable slot base candidate"));
}

}  // namespace korvel_skp::decode::legacy::reader
