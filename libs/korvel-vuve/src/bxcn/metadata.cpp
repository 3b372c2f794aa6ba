// An item's metadata stream: u32 compression method, one QuickLZ block holding the string pool
// (and, for a raster sheet, its resolution array), then binary records that refer into the pool.
// Only one fixed shape of records is understood; everything else in them is carried, not read.

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"
#include "korvel_base/unicode.hpp"
#include "korvel_base/utf8.hpp"
#include "korvel_qlz/qlz.hpp"
#include "korvel_vuve/bxcn.hpp"

namespace korvel_vuve::bxcn {

namespace {

using Span = std::span<const std::uint8_t>;

using korvel_base::bytes::le16;

// The caller must have made sure that eight bytes lie at `at`. Any bit pattern is accepted, so the
// result may be NaN or infinite and callers test it before use.
double f64_at(Span bytes, std::size_t at) { return std::bit_cast<double>(korvel_base::bytes::le64(bytes, at)); }

// Both parts are views into the stream passed to `unwrap_pool`, so its bytes must outlive them.
struct Unwrapped {
    Span block;
    Span records;
};

// Splits the stream after the compression method into the pool block, whose size its own header
// gives, and the record section behind it.
VuveResult<Unwrapped> unwrap_pool(Span stream) {
    if (stream.size() < 4) return fail(VuveErrorKind::Malformed, "truncated BXCN integer");
    if (TRY(storage::read_u32_le(stream, 0)) != 1)
        return fail(VuveErrorKind::Unsupported, "unsupported BXCN metadata compression");
    const Span rest = stream.subspan(4);
    if (rest.empty()) return fail(VuveErrorKind::Malformed, "missing BXCN metadata pool");
    std::uint64_t block_size;
    // The first byte's flag tells whether the block size is a 32-bit number or a single byte. The
    // size counts from that flag byte: if a short header gives 40, the block is bytes 4 to 43 of
    // the stream and the records start at byte 44.
    if (rest[0] & korvel_qlz::flag::long_header) {
        if (rest.size() < 5) return fail(VuveErrorKind::Malformed, "truncated BXCN integer");
        block_size = TRY(storage::read_u32_le(rest, 1));
    } else {
        if (rest.size() < 2) return fail(VuveErrorKind::Malformed, "truncated BXCN pool");
        block_size = rest[1];
    }
    // Must precede the split, because `first` and `subspan` may not be given more bytes than there
    // are.
    if (block_size > rest.size()) return fail(VuveErrorKind::Malformed, "truncated BXCN metadata pool");
    return Unwrapped{rest.first(block_size), rest.subspan(block_size)};
}

struct Pool {
    std::vector<std::string> strings;
    // Set only when the pool ends in a resolution array; its presence is what marks the item as a
    // raster sheet.
    std::optional<std::vector<double>> resolutions;
};

// Each string is a zero byte, a 32-bit length and the text. "ab" takes seven bytes, so `at` goes
// from 0 to 5 and then to 7, where the next marker byte is looked at.
VuveResult<Pool> parse_pool(Span pool) {
    Pool out;
    std::size_t at = 0;
    while (at < pool.size() && pool[at] == 0) {
        if (out.strings.size() == limits::metadata_strings)
            return fail(VuveErrorKind::ResourceLimit, "BXCN metadata string count exceeded");
        const std::uint32_t length = TRY(storage::read_u32_le(pool, at + 1));
        at += 5;
        // Compares with the bytes left, so `at + length` is formed only once it is known to fit.
        if (length > pool.size() - at) return fail(VuveErrorKind::Malformed, "truncated BXCN metadata string");
        std::string text(pool.begin() + at, pool.begin() + at + length);
        // One invalid string refuses the whole pool, even if no record refers to it.
        if (!korvel_base::utf8::is_valid(text)) return fail(VuveErrorKind::Malformed, "invalid BXCN metadata UTF-8");
        out.strings.push_back(std::move(text));
        at += length;
    }
    // Any byte but 2 after the strings ends what is understood of the pool.
    if (at == pool.size() || pool[at] != 2) return out;

    const std::size_t left = pool.size() - at;
    if (left < 5) return fail(VuveErrorKind::Malformed, "truncated BXCN integer");
    const std::uint64_t count = TRY(storage::read_u32_le(pool, at + 1));
    // `count` is in bytes, not in numbers, and the array must fill the pool exactly to its end.
    // Two resolutions give a count of 16 and 21 bytes left: the marker, the four count bytes and
    // the 16 of data.
    if (count % 8 != 0 || count < 8 || count > limits::resolution_array_bytes || count + 5 != left)
        return fail(VuveErrorKind::Unsupported, "unsupported BXCN sheet resolution array");
    std::vector<double> dpis;
    for (std::size_t i = 0; i < count / 8; ++i) {
        const double dpi = f64_at(pool, at + 5 + 8 * i);
        // Finiteness is tested first because NaN would slip through both range comparisons.
        // Duplicates are found by exact equality.
        if (!std::isfinite(dpi) || dpi < 1 || dpi > limits::max_dpi ||
            std::find(dpis.begin(), dpis.end(), dpi) != dpis.end())
            return fail(VuveErrorKind::Malformed, "invalid or duplicate BXCN DPI");
        dpis.push_back(dpi);
    }
    out.resolutions = std::move(dpis);
    return out;
}

// Each record is a 16-bit little-endian size followed by that many bytes. The results are views
// into `section`. A size of zero gives an empty record, and the loop still advances by the two
// size bytes.
VuveResult<std::vector<Span>> split_records(Span section) {
    std::vector<Span> records;
    std::size_t at = 0;
    while (at < section.size()) {
        if (records.size() == limits::metadata_records)
            return fail(VuveErrorKind::ResourceLimit, "BXCN metadata record count exceeded");
        if (section.size() - at < 2) return fail(VuveErrorKind::Malformed, "truncated BXCN record size");
        const std::size_t size = le16(section, at);
        at += 2;
        if (size > section.size() - at) return fail(VuveErrorKind::Malformed, "truncated BXCN metadata record");
        records.push_back(section.subspan(at, size));
        at += size;
    }
    return records;
}

// Needs at least nine records, which the caller checks first. Only sizes are compared, never
// content. Accepting just 84 or 36 bytes for record 8 also ensures that the two references read
// from it, which end at byte 24, lie inside it.
bool has_item_profile(const std::vector<Span>& records) {
    auto size = [&](std::size_t i) { return records[i].size(); };
    if (size(0) != 83 && size(0) != 47) return false;
    if (size(1) != 36) return false;
    for (std::size_t i = 2; i <= 7; ++i)
        if (size(i) != 4) return false;
    return size(8) == 84 || size(8) == 36;
}

// References count from one: 3 means `strings[2]`, and 0 means an empty text. The returned view
// points into the pool and must not outlive it.
VuveResult<std::string_view> string_ref(const Pool& pool, std::uint32_t ref) {
    if (ref == 0) return std::string_view();
    if (ref > pool.strings.size()) return fail(VuveErrorKind::Malformed, "invalid BXCN string reference");
    return std::string_view(pool.strings[ref - 1]);
}

// floor(inches × dpi) as a pixel edge of 1 to 2^32 - 1.
std::optional<std::uint32_t> pixel_edge(double inches, double dpi) {
    // The range is tested before the cast, since converting a double that does not fit is
    // undefined. 8.5 inches at 300 dpi give 2550; half an inch at 1 dpi rounds down to 0 and is
    // refused.
    const double pixels = std::floor(inches * dpi);
    if (!std::isfinite(pixels) || pixels < 1 || pixels > 4'294'967'295.0) return std::nullopt;
    return static_cast<std::uint32_t>(pixels);
}

}  // namespace

// Unwraps and decodes the pool, splits the records, and then takes the title from record 8 and,
// for a sheet, the canvas from the last record.
VuveResult<BxcnItemMetadata> read_item_records(BxcnStorage& storage, SourceRange range) {
    const source::Bytes stream = TRY(storage::read_index_bytes(storage, range.start, range.end));
    const Unwrapped parts = TRY(unwrap_pool(stream));

    auto decoded = korvel_qlz::decode(parts.block, limits::metadata_pool_bytes);
    if (!decoded) return fail(VuveErrorKind::Malformed, "BXCN metadata: " + decoded.error().text());
    // Compared before subtracting, so the budget cannot fall below zero. It belongs to the
    // storage, so items read through the same storage share it.
    if (storage.decoded_metadata_budget < decoded->size())
        return fail(VuveErrorKind::ResourceLimit, "aggregate BXCN decoded metadata limit exceeded");
    storage.decoded_metadata_budget -= decoded->size();

    const Pool pool = TRY(parse_pool(*decoded));
    const std::vector<Span> records = TRY(split_records(parts.records));
    if (records.size() < 9) return fail(VuveErrorKind::Malformed, "missing BXCN publishing record");
    if (!has_item_profile(records)) return fail(VuveErrorKind::Unsupported, "unsupported BXCN item record profile");

    const Span publishing = records[8];
    const std::uint32_t ref_a = TRY(storage::read_u32_le(publishing, 16));
    const std::uint32_t ref_b = TRY(storage::read_u32_le(publishing, 20));
    const std::string_view a = TRY(string_ref(pool, ref_a));
    const std::string_view b = TRY(string_ref(pool, ref_b));
    BxcnItemMetadata metadata;
    // The second reference goes in front: "Plan" as `a` and "A-1" as `b` give "A-1 Plan". Trimming
    // removes the joining space when either is empty.
    metadata.title = std::string(korvel_base::unicode::trim(std::string(b) + " " + std::string(a)));
    if (!pool.resolutions) return metadata;

    // If there are exactly nine records this is the publishing record again, whose 84 or 36 bytes
    // fail the size test below.
    const Span canvas = records.back();
    if (canvas.size() != 20) return fail(VuveErrorKind::Unsupported, "unsupported BXCN canvas record");
    // Two doubles fill the first 16 bytes; the last four are not read. The sizes are in inches, as
    // `pixel_edge` multiplies them by dots per inch.
    const double width = f64_at(canvas, 0);
    const double height = f64_at(canvas, 8);
    if (!std::isfinite(width) || !(width > 0) || !std::isfinite(height) || !(height > 0))
        return fail(VuveErrorKind::Malformed, "invalid BXCN canvas dimensions");
    metadata.canvas = std::pair{width, height};
    metadata.resolutions = pool.resolutions;
    return metadata;
}

// Opens its own storage, and so starts with its own budgets, then reads the metadata records again
// to work out the pixel size of every resolution level.
VuveResult<SheetCanvas> read_sheet_canvas(const source::ByteSource& source, const BxpkMember& member) {
    // Nine bytes reach just to the end of the page size: marker, version and the 32-bit number at
    // 5.
    const source::Bytes head = TRY(source::read_range(source, 0, 9, 9));
    const std::uint32_t page_size = TRY(storage::read_u32_le(head, 5));
    BxcnStorage storage = TRY(storage::open(source, page_size));
    // The metadata member is direct; a stream member would be located through its own storage.
    const SourceRange range = TRY(member_range(source, member));
    const BxcnItemMetadata metadata = TRY(read_item_records(storage, range));
    if (!metadata.resolutions) return fail(VuveErrorKind::Unsupported, "missing BXCN sheet resolutions");
    if (!metadata.canvas) return fail(VuveErrorKind::Unsupported, "missing BXCN canvas dimensions");

    SheetCanvas canvas;
    canvas.width = metadata.canvas->first;
    canvas.height = metadata.canvas->second;
    // A single level outside the pixel range refuses the whole canvas; none is skipped.
    for (std::size_t i = 0; i < metadata.resolutions->size(); ++i) {
        const double dpi = (*metadata.resolutions)[i];
        const auto width = pixel_edge(canvas.width, dpi);
        const auto height = width ? pixel_edge(canvas.height, dpi) : std::nullopt;
        if (!width || !height)
            return fail(VuveErrorKind::ResourceLimit, "sheet edge exceeds coordinate range or is below one pixel");
        // Levels keep the order of the stored array, and `i` records each one's place in it.
        canvas.levels.push_back(SourceResolution{i, dpi, *width, *height});
    }
    return canvas;
}

}  // namespace korvel_vuve::bxcn
