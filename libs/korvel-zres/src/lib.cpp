/*
 * Reads the resource directory at the tail of a ZRES member and turns it into a list of named,
 * non-overlapping byte ranges. open_store calls read_directory, which works backwards from the
 * member's end, from trailer to slot table, and then checks each used slot for name, range and
 * kind. The resulting ranges are absolute positions in the source, not offsets within the member.
 * One bad slot fails the entire read, so a Store gets a complete inventory or is not built.
 */
#include "korvel_zres/lib.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>

#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"
#include "korvel_base/utf8.hpp"

namespace korvel_zres {

using korvel_base::fail;

namespace {

Error malformed(const char* message) { return Error{ErrorKind::Malformed, message}; }

constexpr std::array<std::pair<std::string_view, ResourceKind>, 5> known_names = {{
    {"settings.bin", ResourceKind::Settings},
    {"export.bin", ResourceKind::Export},
    {"offsets.bin", ResourceKind::Offsets},
    {"pvrtex.bin", ResourceKind::PvrTex},
    {"gallery", ResourceKind::Gallery},
}};

bool all_zero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

using Range = std::pair<std::uint64_t, std::uint64_t>;

// Sorting by start puts neighbours side by side, so one pass comparing each start with the
// previous end finds an overlap. Ranges 0 to 10 and 10 to 20 pass; 0 to 10 and 9 to 20 fail
// because 9 is below 10. Empty entries are dropped here, so an empty resource may share a position
// with another.
Result<void> check_overlaps(const std::vector<Entry>& entries, std::uint64_t start) {
    std::vector<Range> ranges;
    ranges.reserve(entries.size());
    for (const Entry& entry : entries)
        if (entry.start < entry.end) ranges.emplace_back(entry.start, entry.end);
    std::sort(ranges.begin(), ranges.end());
    std::uint64_t running_end = start;
    for (const auto& [a, b] : ranges) {
        if (a < running_end) return fail(malformed("overlapping ZRES resources"));
        running_end = b;
    }
    return {};
}

}  // namespace

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

ResourceKind resource_kind(std::string_view name) {
    const std::string lower = ascii_lower(name);
    for (const auto& [known, kind] : known_names)
        if (lower == known) return kind;
    return ResourceKind::Other;
}

Result<std::string> parse_slot_name(std::span<const std::uint8_t> slot) {
    const auto field = slot.first(std::min<std::size_t>(slot.size(), limits::name_field_bytes));
    // The NUL must lie inside the field, so a name that fills it completely is refused. After the
    // first NUL the rest has to be zero: abc followed by zeros gives abc, while abc, zero, x
    // fails.
    const auto nul = std::find(field.begin(), field.end(), 0);
    if (nul == field.end()) return fail(malformed("unterminated ZRES resource name"));
    if (nul == field.begin() || !all_zero({nul, field.end()}))
        return fail(malformed("empty or invalid zero-padded ZRES name"));
    const std::string_view name = korvel_base::bytes::as_text({field.begin(), nul});
    if (!korvel_base::utf8::is_valid(name)) return fail(Error{ErrorKind::Unsupported, "ZRES resource name is not UTF-8"});
    return std::string(name);
}

Result<std::vector<Entry>> read_directory(source::Source& source, std::uint64_t start, std::uint64_t end,
                                          const Cancel& cancel) {
    TRY(source::ensure_current(source, cancel));
    // The first test must come before the subtraction, which would wrap for an end smaller than
    // the trailer.
    if (end < limits::trailer_bytes || end - limits::trailer_bytes < start || end > source.len())
        return fail(malformed("ZRES member range outside source or truncated trailer"));
    const Bytes trailer = TRY(source::read_range(source, end - limits::trailer_bytes, end, cancel));
    if (trailer.size() != limits::trailer_bytes || korvel_base::bytes::as_text(std::span(trailer).subspan(4)) != "ZRES")
        return fail(Error{ErrorKind::Unsupported, "need ZRES trailer"});
    const std::uint32_t slot_count = korvel_base::bytes::le32(trailer, 0);
    if (slot_count > limits::slots) return fail(Error{ErrorKind::ResourceLimit, "ZRES directory slot budget exceeded"});
    // Widening before the multiplication keeps the product from wrapping at 32 bits.
    const std::uint64_t directory_bytes = std::uint64_t{slot_count} * limits::slot_bytes;
    const std::uint64_t trailer_start = end - limits::trailer_bytes;
    if (directory_bytes > trailer_start || trailer_start - directory_bytes < start)
        return fail(malformed("ZRES directory outside member"));
    const std::uint64_t directory_start = trailer_start - directory_bytes;
    const Bytes directory = TRY(source::read_range(source, directory_start, trailer_start, cancel));

    std::vector<Entry> entries;
    entries.reserve(slot_count);
    std::unordered_set<std::string> names;
    for (std::uint32_t i = 0; i < slot_count; ++i) {
        TRY(source::ensure_not_canceled(cancel));
        const auto slot = std::span(directory).subspan(i * limits::slot_bytes, limits::slot_bytes);
        // Blank slots are skipped wherever they occur, so an index into the result is not a slot
        // number.
        if (all_zero(slot)) continue;
        Entry entry;
        entry.name = TRY(parse_slot_name(slot));
        // Names are compared in lower case, so Gallery and gallery count as duplicates, though the
        // entry keeps its original spelling.
        if (!names.insert(ascii_lower(entry.name)).second) return fail(malformed("duplicate ZRES resource name"));
        const std::uint32_t offset = korvel_base::bytes::le32(slot, limits::name_field_bytes);
        const std::uint32_t length = korvel_base::bytes::le32(slot, limits::name_field_bytes + 4);
        // With start 100, offset 20 and length 30 the entry covers 120 up to 150, end excluded. It
        // may end exactly where the directory begins. Subtracting from the maximum first means
        // that the sums below cannot wrap.
        if (offset > UINT64_MAX - start) return fail(malformed("ZRES member offset overflow"));
        entry.start = start + offset;
        if (length > UINT64_MAX - entry.start || entry.start + length > directory_start)
            return fail(malformed("ZRES resource extends outside payload"));
        entry.end = entry.start + length;
        entry.kind = resource_kind(entry.name);
        entries.push_back(std::move(entry));
    }
    TRY(check_overlaps(entries, start));
    TRY(source::ensure_current(source, cancel));
    return entries;
}

// The Store holds a plain pointer to the source, so the source must outlive it.
Result<Store> open_store(source::Source& source, std::uint64_t start, std::uint64_t end, const Cancel& cancel) {
    return Store{TRY(read_directory(source, start, end, cancel)), &source};
}

}  // namespace korvel_zres
