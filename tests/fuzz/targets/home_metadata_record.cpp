// The home page's metadata record reader over any text, expecting the revision "1-2-3-4-5".
//
// Invariants: an accepted record's values are at most 256 scalar values each, and the record the
// writer makes of them reads back as the same metadata.

#include "fuzz_check.hpp"
#include "platform/recent_metadata/records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace rm = platform::recent_metadata;
    auto read = rm::parse_metadata_record(korvel_fuzz::as_text(data, size), "1-2-3-4-5");
    if (!read) {
        FUZZ_CHECK(!read.error().empty());
        return 0;
    }
    for (const auto* value : {&read->title, &read->project, &read->author})
        if (*value) FUZZ_CHECK((*value)->size() <= 4 * rm::limits::metadata_value_chars);
    const std::string text = rm::metadata_record_text("1-2-3-4-5", *read);
    FUZZ_CHECK(text.size() <= rm::limits::metadata_record_bytes);
    auto reread = rm::parse_metadata_record(text, "1-2-3-4-5");
    FUZZ_CHECK_MSG(reread.has_value(), reread ? std::string() : reread.error());
    FUZZ_CHECK(*reread == *read);
    return 0;
}
