// The home page's preview record reader over any bytes, expecting the revision "1-2-3-4-5".
//
// Invariants: an accepted record's picture has width × height × 3 bytes; writing the accepted
// preview again (picture re-encoded) gives a record that reads back as the same preview.

#include "fuzz_check.hpp"
#include "platform/recent_metadata/records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace rm = platform::recent_metadata;
    const std::span<const std::uint8_t> bytes(data, size);
    auto read = rm::parse_preview_record(bytes, "1-2-3-4-5");
    if (!read) {
        FUZZ_CHECK(!read.error().empty());
        return 0;
    }
    if (read->image)
        FUZZ_CHECK(read->image->pixels.size() == std::size_t{read->image->width} * read->image->height * 3);
    auto again = rm::preview_record_bytes("1-2-3-4-5", read->origin, read->title, read->image);
    if (!again) return 0;  // a title of invalid text is cut, an over-long record refused
    auto reread = rm::parse_preview_record(*again, "1-2-3-4-5");
    FUZZ_CHECK_MSG(reread.has_value(), reread ? std::string() : reread.error());
    FUZZ_CHECK(reread->origin == read->origin);
    FUZZ_CHECK(reread->image == read->image);
    return 0;
}
