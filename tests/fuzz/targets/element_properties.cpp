// The element properties reader and the type class on one document, for the element GUID
// 00000000-0000-0000-0000-000000000001.
//
// Invariants: failures have a text; a record keeps the whole document, and every extra fragment
// is a piece of it that starts on a character boundary, at or after the record's own element;
// the type class is given only for the expected identity with one of the known codes.

#include "fuzz_check.hpp"
#include "korvel_base/utf8.hpp"
#include "korvel_vuve/metadata/properties.hpp"
#include "vuve_checks.hpp"

namespace metadata = korvel_vuve::metadata;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const korvel_vuve::Guid expected = *korvel_vuve::Guid::parse("00000000-0000-0000-0000-000000000001");
    const std::string_view text = korvel_fuzz::as_text(data, size);
    const auto read = metadata::properties::read_element_properties(text);
    const auto type_class = metadata::read_element_class(text, expected);
    if (!read) {
        korvel_fuzz::check_failure(read.error());
        FUZZ_CHECK(!type_class || read.error().kind == korvel_vuve::VuveErrorKind::Malformed);
        return 0;
    }
    if (!*read) {
        FUZZ_CHECK(!type_class);
        return 0;
    }
    const metadata::ElementProperties& element = **read;
    FUZZ_CHECK(element.source_text == text);
    for (const metadata::ExtraFragment& fragment : element.extra_fragments) {
        FUZZ_CHECK(!fragment.location.empty());
        FUZZ_CHECK(korvel_base::utf8::is_valid(fragment.xml));
        FUZZ_CHECK_MSG(text.find(fragment.xml) != std::string_view::npos, fragment.xml);
    }
    if (type_class) {
        FUZZ_CHECK(element.id == expected);
        FUZZ_CHECK(*type_class >= -1 && *type_class <= 2);
        FUZZ_CHECK(element.type == "ROOM" || element.type == "WIND" || element.type == "DOOR" || element.type == "CWAL" ||
                   element.type == "WAL2" || element.type == "CEIL");
    }
    return 0;
}
