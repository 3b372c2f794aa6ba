/*
 * Decodes the fixed table of section offsets and recognises which legacy format variant a pair of
 * inputs has. parse_directory maps four-byte tags to offsets, load_directory adds the rule that
 * the tags must be known, and check_profile compares the headers of both inputs. The directory
 * functions do not look at the header, so signature and version are established by check_profile
 * alone.
 */
#include "korvel_zres/offsets.hpp"

#include <algorithm>

#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"

namespace korvel_zres::offsets {

using korvel_base::fail;
using korvel_base::bytes::le32;

namespace {

Error truncated() { return Error{ErrorKind::Malformed, "truncated legacy geometry record"}; }
Error unsupported_profile() { return Error{ErrorKind::Unsupported, "need OFS 1 / VBE 228, 229 or 231 legacy profile"}; }

bool begins_with(std::span<const std::uint8_t> bytes, std::string_view text) {
    return bytes.size() >= text.size() && std::equal(text.begin(), text.end(), bytes.begin(),
                                                     [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

}  // namespace

Result<OffsetDirectory> parse_directory(std::span<const std::uint8_t> offsets) {
    if (offsets.size() < limits::directory_end) return fail(truncated());
    OffsetDirectory directory;
    for (std::size_t i = 0; i < limits::directory_entries; ++i) {
        const auto entry = offsets.subspan(limits::header_bytes + i * limits::entry_bytes, limits::entry_bytes);
        // An all-zero entry is an unused place in the table, and used ones may follow it.
        if (std::all_of(entry.begin(), entry.end(), [](std::uint8_t b) { return b == 0; })) continue;
        const Tag tag{entry[0], entry[1], entry[2], entry[3]};
        if (!directory.emplace(tag, le32(entry, 4)).second)
            return fail(Error{ErrorKind::Malformed, "duplicate legacy offset section"});
    }
    return directory;
}

Result<OffsetDirectory> load_directory(std::span<const std::uint8_t> offsets) {
    OffsetDirectory directory = TRY(parse_directory(offsets));
    for (const auto& [tag, offset] : directory)
        if (tag != elm_tag && tag != mat_tag && tag != tex_tag)
            return fail(Error{ErrorKind::Unsupported, "unknown legacy offset section"});
    return directory;
}

Result<Profile> check_profile(std::span<const std::uint8_t> offsets, std::span<const std::uint8_t> head) {
    if (head.size() < 4 || offsets.size() < limits::header_bytes) return fail(truncated());
    if (!begins_with(offsets, "OFS") || offsets[3] != 1 || le32(offsets, 4) != limits::directory_entries ||
        le32(offsets, 8) != limits::entry_bytes || !begins_with(head, "VBE"))
        return fail(unsupported_profile());
    // The length is tested again after the signature, so a four-byte head that starts with VBE is
    // truncated, while four wrong bytes are an unsupported profile.
    if (head.size() < 5) return fail(truncated());
    if (head[4] != 0) return fail(unsupported_profile());
    // The accepted numbers have a gap: 229 gives profile 1, 231 gives 2, and 230 is refused.
    switch (head[3]) {
    case 228: return Profile{0};
    case 229: return Profile{1};
    case 231: return Profile{2};
    default: return fail(unsupported_profile());
    }
}

}  // namespace korvel_zres::offsets
